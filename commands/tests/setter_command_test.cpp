#include "commands/setter_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "blocks/testing/panel_checks.h"
#include "blocks/testing/test_document.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

// A command text as the pages send it, split as the dispatcher splits every
// command, read into its typed form and run through the setter table; a word
// that is no setter kind's is refused as the dispatcher's row refuses it.
bool RunText(CTestSetterHost& host, const CString& text, std::span<const SSetter> table)
{
    CCommandArgs args;
    args.command = text;
    SplitFields(text, u';', args.fields);
    SSetterCommand command;
    if (!ParseSetterCommand(args, command)) {
        host.LogRefused(text, u"not a setter command");
        return false;
    }
    return DispatchSetterCommand(host, command, table);
}

// ---- A table with one setter of each kind, as the panels label them ----

struct SCall {
    int setter;
    CBlock* block;
    SSetterArgs args;
};
std::vector<SCall> g_calls;

// Records the call and marks the block for a render as every setter does.
template <int N>
void RecordCall(CBlock& block, const SSetterArgs& args)
{
    g_calls.push_back({N, &block, args});
    MarkAfterSet(block, args);
}

// The plain double setter stores into a field of its own.
double g_thickness = 0.0;
void SetThickness(CBlock& block, const SSetterArgs& args)
{
    g_calls.push_back({3, &block, args});
    SetBlockField(block, args, g_thickness, args.value);
}

// The per-curve and per-point setters store into the points' width.
void SetCurveWidth(CBlock& block, const SSetterArgs& args)
{
    g_calls.push_back({4, &block, args});
    SetCurvePointValues(block, args, &CCurvePoint::width, args.value);
}

void SetPointWidth(CBlock& block, const SSetterArgs& args)
{
    g_calls.push_back({5, &block, args});
    SetPointValue(block, args, &CCurvePoint::width, args.value);
}

const SSetter kKinds[] = {
    {BlockTypeEyebrow, u"Eyebrow::LoadDefault", ESetterKind::kNone, RecordCall<0>},
    {BlockTypeHair, u"Hair::SetFillBackground", ESetterKind::kBool, RecordCall<1>},
    {BlockTypeHair, u"Hair::SetLayerCount", ESetterKind::kInt, RecordCall<2>},
    {BlockTypeEyebrow, u"Eyebrow::SetStartThicknessRate", ESetterKind::kDouble, SetThickness},
    {BlockTypeEyebrow, u"Eyebrow::SetLengthCurve", ESetterKind::kPointerDouble, SetCurveWidth},
    {BlockTypeEyebrow, u"Eyebrow::SetLengthPoint", ESetterKind::kPointerPointerDouble, SetPointWidth},
    {BlockTypeHair, u"Hair::SetPartLineWidthSegment", ESetterKind::kPointerIntDouble, RecordCall<6>},
    {BlockTypeHair, u"Hair::SetPartLineWidthPoint", ESetterKind::kPointerPointerIntDouble, RecordCall<7>},
};

enum {
    kLoadDefault,
    kFillBackground,
    kLayerCount,
    kStartThickness,
    kLengthCurve,
    kLengthPoint,
    kSegment,
    kSide
};

// An eyebrow and a hair block in a document, each with curves and points;
// the hair's first curve has a break point, so it has two segments.
struct CFixture {
    CTestDocument document;
    CTestSetterHost host{document};
    CBlock* eyebrow = document.AddNewBlock(BlockTypeEyebrow);
    CBlock* hair = document.AddNewBlock(BlockTypeHair);
    CCurve* eyebrowCurve = AddCurve(*eyebrow, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}}, true);
    CCurve* eyebrowOther = AddCurve(*eyebrow, {{0.5, 0.5}, {0.6, 0.6}}, true);
    CCurve* hairCurve = AddCurve(*hair, {{0.1, 0.5}, {0.3, 0.6}, {0.5, 0.5}, {0.7, 0.6}}, true);

    CFixture()
    {
        g_calls.clear();
        hairCurve->points.head->next->breakPoint = 1;
    }

    const SSetter& Setter(int i) const { return kKinds[i]; }
    CString Command(int i, CBlock* block, const CCurve* curve = nullptr, const CCurvePoint* point = nullptr,
                    int32_t index = 0) const
    {
        return FormatSetterCommand(kKinds, kKinds[i], *block, curve, point, index);
    }
    bool Dispatch(const CString& command) { return RunText(host, command, kKinds); }
};

// The fields of a command text between its ";".
std::vector<CString> Fields(const CString& text)
{
    std::vector<CString> fields;
    int start = 0;
    for (int end; (end = text.Find(u';', start)) >= 0; start = end + 1)
        fields.push_back(text.Mid(start, end - start));
    fields.push_back(text.Mid(start));
    return fields;
}

const void* Id(const CStreamObject* object)
{
    return StreamIdField(object);
}

const void* SetterField(int i)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(SetterId(&kKinds[i], kKinds)));
}

} // namespace

// Each kind's command text is its template with the ids of the block, the
// setter, the curve and the point in place of addresses, byte for byte.
TEST(SetterCommand, CommandTextsFollowTheTemplates)
{
    CFixture f;
    CCurvePoint* point = f.eyebrowCurve->points.head->next;
    CCurvePoint* hairPoint = f.hairCurve->points.tail;
    struct Case {
        int setter;
        CBlock* block;
        CCurve* curve;
        CCurvePoint* point;
        int32_t index;
        const char16_t* pattern;
    } cases[] = {
        {kLoadDefault, f.eyebrow, nullptr, nullptr, 0, u"#this_call;0x%p;0x%p;Eyebrow::LoadDefault;"},
        {kFillBackground, f.hair, nullptr, nullptr, 0, u"this_call_bool;0x%p;0x%p;Hair::SetFillBackground;"},
        {kLayerCount, f.hair, nullptr, nullptr, 0, u"#this_call_int;0x%p;0x%p;Hair::SetLayerCount;"},
        {kStartThickness, f.eyebrow, nullptr, nullptr, 0,
         u"#this_call_double;0x%p;0x%p;Eyebrow::SetStartThicknessRate;"},
        {kLengthCurve, f.eyebrow, f.eyebrowCurve, nullptr, 0,
         u"#this_call_pointer_double;0x%p;0x%p;Eyebrow::SetLengthCurve;0x%p;"},
        {kLengthPoint, f.eyebrow, f.eyebrowCurve, point, 0,
         u"#this_call_pointer_pointer_double;0x%p;0x%p;Eyebrow::SetLengthPoint;0x%p;0x%p;"},
        {kSegment, f.hair, f.hairCurve, nullptr, 1,
         u"#this_call_pointer_int_double;0x%p;0x%p;Hair::SetPartLineWidthSegment;0x%p;%d;"},
        {kSide, f.hair, f.hairCurve, hairPoint, 4,
         u"#this_call_pointer_pointer_int_double;0x%p;0x%p;Hair::SetPartLineWidthPoint;0x%p;0x%p;%d;"},
    };
    for (const Case& c : cases) {
        CString expected;
        if (c.point != nullptr)
            expected =
                FormatText(c.pattern, Id(c.block), SetterField(c.setter), Id(c.curve), Id(c.point), c.index);
        else if (c.curve != nullptr)
            expected = FormatText(c.pattern, Id(c.block), SetterField(c.setter), Id(c.curve), c.index);
        else
            expected = FormatText(c.pattern, Id(c.block), SetterField(c.setter));
        EXPECT_EQ(f.Command(c.setter, c.block, c.curve, c.point, c.index), expected) << c.setter;
    }
    // An id prints as 16 upper-case hexadecimal digits after "0x", never an
    // address: the setter's field is its place in the table.
    EXPECT_EQ(f.Command(kStartThickness, f.eyebrow).Find(u";0x0000000000000004;"), 36);
    // A label the block's type does not have gives no command.
    EXPECT_TRUE(FormatSetterCommand(u"Eyebrow::LoadDefault", *f.hair).IsEmpty());
}

// The page appends the values (and the flag) to a control's command; the
// dispatcher reads them back, calls the setter with them and records the
// change under the label, the ids and the values but the flag.
TEST(SetterCommand, CommandsCallTheirSetterWithTheirValues)
{
    CFixture f;
    CCurvePoint* point = f.eyebrowCurve->points.head->next;
    CCurvePoint* hairPoint = f.hairCurve->points.tail;
    const CString eyebrow = IdText(*f.eyebrow), hair = IdText(*f.hair);
    const CString curve = IdText(*f.eyebrowCurve), hairCurve = IdText(*f.hairCurve);
    auto setter = [](int i) { return FormatText(u"0x%p", SetterField(i)); };
    struct Case {
        CString command;
        const char16_t* values;
        int setter;
        CBlock* block;
        CCurve* curve;
        CCurvePoint* point;
        int32_t index;
        bool boolValue;
        int32_t intValue;
        double value;
        EUpdateUrgency urgency;
        CString recorded; // empty: no history entry
    } cases[] = {
        {f.Command(kLoadDefault, f.eyebrow), u"", kLoadDefault, f.eyebrow, nullptr, nullptr, 0, false, 0, 0.0,
         UpdateUrgencyFull, u"Eyebrow::LoadDefault;" + eyebrow + u";" + setter(kLoadDefault)},
        {f.Command(kFillBackground, f.hair), u"1", kFillBackground, f.hair, nullptr, nullptr, 0, true, 1, 0.0,
         UpdateUrgencyFull, u"Hair::SetFillBackground;" + hair + u";" + setter(kFillBackground) + u";1"},
        {f.Command(kFillBackground, f.hair), u"0;", kFillBackground, f.hair, nullptr, nullptr, 0, false, 0,
         0.0, UpdateUrgencyFull, u"Hair::SetFillBackground;" + hair + u";" + setter(kFillBackground) + u";0"},
        {f.Command(kLayerCount, f.hair), u"7;0", kLayerCount, f.hair, nullptr, nullptr, 0, false, 7, 0.0,
         UpdateUrgencyDragPreview, u"Hair::SetLayerCount;" + hair + u";" + setter(kLayerCount) + u";7"},
        {f.Command(kStartThickness, f.eyebrow), u"0.25;1", kStartThickness, f.eyebrow, nullptr, nullptr, 0,
         false, 0, 0.25, UpdateUrgencyFull,
         u"Eyebrow::SetStartThicknessRate;" + eyebrow + u";" + setter(kStartThickness) + u";0.25"},
        {f.Command(kStartThickness, f.eyebrow), u"0.75;0", kStartThickness, f.eyebrow, nullptr, nullptr, 0,
         false, 0, 0.75, UpdateUrgencyDragPreview, CString()},
        {f.Command(kLengthCurve, f.eyebrow, f.eyebrowCurve), u"0.5;1", kLengthCurve, f.eyebrow,
         f.eyebrowCurve, nullptr, 0, false, 0, 0.5, UpdateUrgencyFull,
         u"Eyebrow::SetLengthCurve;" + eyebrow + u";" + setter(kLengthCurve) + u";" + curve + u";0.5"},
        {f.Command(kLengthPoint, f.eyebrow, f.eyebrowCurve, point), u"0.125;2", kLengthPoint, f.eyebrow,
         f.eyebrowCurve, point, 0, false, 0, 0.125, UpdateUrgencyFull,
         u"Eyebrow::SetLengthPoint;" + eyebrow + u";" + setter(kLengthPoint) + u";" + curve + u";" +
             IdText(*point) + u";0.125"},
        {f.Command(kSegment, f.hair, f.hairCurve, nullptr, 1), u"0.3;1", kSegment, f.hair, f.hairCurve,
         nullptr, 1, false, 0, 0.3, UpdateUrgencyFull,
         u"Hair::SetPartLineWidthSegment;" + hair + u";" + setter(kSegment) + u";" + hairCurve + u";1;0.3"},
        {f.Command(kSide, f.hair, f.hairCurve, hairPoint, 4), u"0.9;0", kSide, f.hair, f.hairCurve, hairPoint,
         4, false, 0, 0.9, UpdateUrgencyDragPreview, CString()},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        f.host.history.clear();
        f.document.notifications.clear();
        const CString text = c.command + c.values;
        ASSERT_TRUE(f.Dispatch(text)) << CStringA(text).GetString();
        ASSERT_EQ(g_calls.size(), 1u);
        const SCall& call = g_calls[0];
        EXPECT_EQ(call.setter, c.setter);
        EXPECT_EQ(call.block, c.block);
        EXPECT_NE(call.args.change, nullptr);
        EXPECT_EQ(call.args.curve, c.curve);
        EXPECT_EQ(call.args.point, c.point);
        EXPECT_EQ(call.args.index, c.index);
        EXPECT_EQ(call.args.boolValue, c.boolValue);
        EXPECT_EQ(call.args.intValue, c.intValue);
        EXPECT_EQ(call.args.value, c.value);
        EXPECT_EQ(call.args.urgency, c.urgency);
        if (c.setter == kStartThickness) {
            EXPECT_EQ(g_thickness, c.value);
        }
        ASSERT_EQ(f.document.notifications.size(), 1u);
        EXPECT_EQ(f.document.notifications[0].urgency, c.urgency);
        EXPECT_EQ(f.document.notifications[0].block, c.block);
        EXPECT_EQ(f.document.notifications[0].curve, c.curve);
        if (c.recorded.IsEmpty()) {
            EXPECT_TRUE(f.host.history.empty()) << CStringA(text).GetString();
        } else {
            ASSERT_EQ(f.host.history.size(), 1u);
            EXPECT_EQ(f.host.history[0], c.recorded);
        }
        EXPECT_TRUE(f.host.refused.empty());
    }
}

// A setter reaches no document: it only marks what changed, and the host's
// RunSetter asks for the one render of that mark after the call returned.
// A host that brackets the call sees the render inside its bracket.
TEST(SetterCommand, SettersMarkAndTheHostRendersOnceAfterTheCall)
{
    struct CBracketHost : CTestSetterHost {
        using CTestSetterHost::CTestSetterHost;
        void RunSetter(CBlock& block, const std::function<void(SSetterChange&)>& call) override
        {
            SSetterChange change;
            call(change);
            marks.push_back(change);
            rendersDuringCall = document.notifications.size();
            RenderMarkedChange(GetBlockDocument(), change);
            (void)block;
        }
        CTestDocument& document = *static_cast<CTestDocument*>(GetBlockDocument());
        std::vector<SSetterChange> marks;
        size_t rendersDuringCall = 99;
    };
    CFixture f;
    CBracketHost host(f.document);
    const CString command = f.Command(kLengthCurve, f.eyebrow, f.eyebrowCurve) + u"0.5;0";
    ASSERT_TRUE(RunText(host, command, kKinds));
    ASSERT_EQ(host.marks.size(), 1u);
    EXPECT_TRUE(host.marks[0].marked);
    EXPECT_EQ(host.marks[0].urgency, UpdateUrgencyDragPreview);
    EXPECT_EQ(host.marks[0].block, f.eyebrow);
    EXPECT_EQ(host.marks[0].curve, f.eyebrowCurve);
    EXPECT_EQ(host.rendersDuringCall, 0u);
    ASSERT_EQ(f.document.notifications.size(), 1u);
    EXPECT_EQ(f.document.notifications[0].urgency, UpdateUrgencyDragPreview);
    EXPECT_EQ(f.document.notifications[0].block, f.eyebrow);
    EXPECT_EQ(f.document.notifications[0].curve, f.eyebrowCurve);

    // Nothing marked, nothing rendered; without a document nothing either.
    RenderMarkedChange(&f.document, SSetterChange{});
    SSetterChange marked;
    marked.MarkForRender(UpdateUrgencyFull, f.hair);
    RenderMarkedChange(nullptr, marked);
    EXPECT_EQ(f.document.notifications.size(), 1u);
}

// The flag decides between a drag preview and a final value: flag 0 gives
// urgency 4, no history entry and leaves the block's tree icon alone; flag 1
// gives urgency 2, clears the tree icon flag and is recorded. The int kind is
// recorded either way; the none and bool kinds are always final.
TEST(SetterCommand, FinalFlagDecidesUrgencyHistoryAndTreeIcon)
{
    struct Case {
        int setter;
        const char16_t* values;
        EUpdateUrgency urgency;
        bool recorded;
        bool iconCleared;
    } cases[] = {
        {kStartThickness, u"0.5;0", UpdateUrgencyDragPreview, false, false},
        {kStartThickness, u"0.5;1", UpdateUrgencyFull, true, true},
        {kStartThickness, u"0.5;-3", UpdateUrgencyFull, true, true},
        {kStartThickness, u"0.5", UpdateUrgencyDragPreview, false, false}, // no flag: not final
        {kLayerCount, u"3;0", UpdateUrgencyDragPreview, true, false},
        {kLayerCount, u"3;1", UpdateUrgencyFull, true, true},
        {kFillBackground, u"0", UpdateUrgencyFull, true, true},
        {kLoadDefault, u"", UpdateUrgencyFull, true, true},
    };
    for (const Case& c : cases) {
        CFixture f;
        CBlock* block = kKinds[c.setter].blockType == BlockTypeHair ? f.hair : f.eyebrow;
        ASSERT_TRUE(f.Dispatch(f.Command(c.setter, block) + c.values)) << c.setter;
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].args.urgency, c.urgency) << c.setter;
        EXPECT_EQ(f.host.history.size(), c.recorded ? 1u : 0u) << c.setter;
        EXPECT_EQ(block->treeIconCurrent, !c.iconCleared) << c.setter;
    }
}

// An int value while the user drags goes to the history as a drag value (the
// values of one drag share an entry); its final value and every final value
// of the other kinds as a change of their own; other kinds' drag values not at
// all.
TEST(SetterCommand, IntValuesWhileDraggingAreRecordedAsDragValues)
{
    struct CDragHost : CTestSetterHost {
        using CTestSetterHost::CTestSetterHost;
        void RecordDragHistory(const CString& text) override { drags.push_back(text); }
        std::vector<CString> drags;
    };
    CFixture f;
    CDragHost host(f.document);
    for (const char16_t* values : {u"4;0", u"3;0", u"3;1"})
        ASSERT_TRUE(RunText(host, f.Command(kLayerCount, f.hair) + values, kKinds));
    ASSERT_TRUE(RunText(host, f.Command(kStartThickness, f.eyebrow) + u"0.5;0", kKinds));
    const CString layers =
        CString(u"Hair::SetLayerCount;") + IdText(*f.hair) + FormatText(u";0x%p;", SetterField(kLayerCount));
    EXPECT_EQ(host.drags, (std::vector<CString>{layers + u"4", layers + u"3"}));
    EXPECT_EQ(host.history, std::vector<CString>{layers + u"3"});
}

// A per-curve setter stores into the follow root of every point: where the
// curve's points follow points of another curve, those points change (and
// the other curve shows the value), the followers' own fields stay.
TEST(SetterCommand, PerCurveSetterChangesFollowedPoints)
{
    CFixture f;
    CCurvePoint* first = f.eyebrowCurve->points.head;
    CCurvePoint* second = first->next;
    CCurvePoint* followedA = f.hairCurve->points.head;
    CCurvePoint* followedB = f.eyebrowOther->points.tail;
    first->followed = followedA;
    second->followed = followedB;
    ASSERT_TRUE(f.Dispatch(f.Command(kLengthCurve, f.eyebrow, f.eyebrowCurve) + u"0.875;1"));
    EXPECT_EQ(followedA->width, 0.875);
    EXPECT_EQ(followedB->width, 0.875);
    EXPECT_EQ(f.eyebrowCurve->points.tail->width, 0.875);
    EXPECT_EQ(first->width, 0.5);
    EXPECT_EQ(second->width, 0.5);
    EXPECT_EQ(f.hairCurve->points.tail->width, 0.5);
    EXPECT_DOUBLE_EQ(MeanOfPointValues(*f.eyebrowCurve, &CCurvePoint::width), 0.875);

    // A per-point setter on a follower changes the point it follows.
    ASSERT_TRUE(f.Dispatch(f.Command(kLengthPoint, f.eyebrow, f.eyebrowCurve, second) + u"0.25;1"));
    EXPECT_EQ(followedB->width, 0.25);
    EXPECT_EQ(second->width, 0.5);
    EXPECT_DOUBLE_EQ(MeanOfPointValues(*f.eyebrowCurve, &CCurvePoint::width), (0.875 * 2 + 0.25) / 3);
}

// A per-curve setter on a curve without points changes nothing, yet the
// block and the curve are still marked for rendering.
TEST(SetterCommand, PerCurveSetterOnACurveWithoutPoints)
{
    CFixture f;
    CCurve* empty = AddCurve(*f.eyebrow, {}, true);
    f.eyebrow->renderBuffer.state = BufferRendered;
    f.eyebrow->iconBuffer.state = BufferRendered;
    ASSERT_TRUE(f.Dispatch(f.Command(kLengthCurve, f.eyebrow, empty) + u"0.1;1"));
    ASSERT_EQ(f.document.notifications.size(), 1u);
    EXPECT_EQ(f.document.notifications[0].block, f.eyebrow);
    EXPECT_EQ(f.document.notifications[0].curve, empty);
    EXPECT_EQ(f.eyebrow->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(f.eyebrow->iconBuffer.state, BufferMustRender);
    EXPECT_EQ(MeanOfPointValues(*empty, &CCurvePoint::width), 0.0);
    for (CCurve* c : {f.eyebrowCurve, f.eyebrowOther})
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
            EXPECT_EQ(p->width, 0.5);
}

// Nothing runs unless every name resolves; each refusal is logged with the
// command and changes nothing.
TEST(SetterCommand, RefusedCommandsRunNothingAndAreLogged)
{
    CFixture f;
    CCurvePoint* point = f.eyebrowCurve->points.head;
    CCurvePoint* otherPoint = f.eyebrowOther->points.head;
    // A block that lives but is not in the document (like an icon prototype).
    CBlockEyebrow outside;
    AddCurve(outside, {{0.1, 0.1}, {0.2, 0.2}}, true);
    // A deleted block and its curve.
    CBlock* deleted = f.document.AddNewBlock(BlockTypeEyebrow);
    CCurve* deletedCurve = AddCurve(*deleted, {{0.1, 0.1}, {0.2, 0.2}}, true);
    const CString deletedCommand = f.Command(kStartThickness, deleted) + u"0.5;1";
    const CString deletedCurveCommand = f.Command(kLengthCurve, f.eyebrow, deletedCurve) + u"0.5;1";
    f.document.blocks.Delete(deleted);

    const CString startThickness = f.Command(kStartThickness, f.eyebrow);
    const CString blockField = IdText(*f.eyebrow);
    const CString lastSetter = FormatText(u"0x%p", reinterpret_cast<const void*>(uintptr_t{9}));
    const CString hugeId = u"0xFFFFFFFFFFFFFFFF";
    const CString commands[] = {
        deletedCommand,
        deletedCurveCommand,
        f.Command(kStartThickness, &outside) + u"0.5;1",
        // A setter of another block type (the hair's on the eyebrow).
        FormatText(u"#this_call_int;%s;0x%p;Hair::SetLayerCount;3;1", blockField, SetterField(kLayerCount)),
        // A setter whose kind is not the command's.
        FormatText(u"#this_call_int;%s;0x%p;Eyebrow::SetStartThicknessRate;3;1", blockField,
                   SetterField(kStartThickness)),
        // Unknown setter ids.
        FormatText(u"#this_call_double;%s;%s;Eyebrow::SetStartThicknessRate;0.5;1", blockField, lastSetter),
        FormatText(u"#this_call_double;%s;0x0000000000000000;X;0.5;1", blockField),
        FormatText(u"#this_call_double;%s;%s;X;0.5;1", blockField, hugeId),
        // A curve of another block, a point of another curve, a point given
        // as the curve, a curve given as the point.
        f.Command(kLengthCurve, f.eyebrow, f.hairCurve) + u"0.5;1",
        f.Command(kLengthPoint, f.eyebrow, f.eyebrowCurve, otherPoint) + u"0.5;1",
        FormatText(u"#this_call_pointer_double;%s;0x%p;Eyebrow::SetLengthCurve;%s;0.5;1", blockField,
                   SetterField(kLengthCurve), IdText(*point)),
        FormatText(u"#this_call_pointer_pointer_double;%s;0x%p;Eyebrow::SetLengthPoint;%s;%s;0.5;1",
                   blockField, SetterField(kLengthPoint), IdText(*f.eyebrowCurve), IdText(*f.eyebrowOther)),
        // Segment indices and side codes out of range.
        f.Command(kSegment, f.hair, f.hairCurve, nullptr, 2) + u"0.5;1",
        f.Command(kSegment, f.hair, f.hairCurve, nullptr, -1) + u"0.5;1",
        f.Command(kSide, f.hair, f.hairCurve, f.hairCurve->points.head, 0) + u"0.5;1",
        f.Command(kSide, f.hair, f.hairCurve, f.hairCurve->points.head, 5) + u"0.5;1",
        // Garbage and damaged texts.
        u"",
        u";;;;",
        u"this_call_double",
        u"#this_call_doubles;0x1;0x1;X;0.5;1",
        u"#This_call_double;0x1;0x1;X;0.5;1",
        startThickness.Left(startThickness.Find(u';')),
        u"#this_call_double;" + blockField,
        u"#this_call_double;" + blockField + u";nonsense;X;0.5;1",
        u"#this_call_double;garbage;0x0000000000000004;X;0.5;1",
        FormatText(u"#this_call_pointer_double;%s;0x%p;Eyebrow::SetLengthCurve;", blockField,
                   SetterField(kLengthCurve)),
    };
    for (const CString& command : commands) {
        f.host.refused.clear();
        EXPECT_FALSE(f.Dispatch(command)) << CStringA(command).GetString();
        ASSERT_EQ(f.host.refused.size(), 1u) << CStringA(command).GetString();
        EXPECT_EQ(f.host.refused[0].first, command);
        EXPECT_FALSE(f.host.refused[0].second.IsEmpty());
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(f.host.history.empty());
    EXPECT_TRUE(f.document.notifications.empty());
    EXPECT_TRUE(f.eyebrow->treeIconCurrent);
    EXPECT_TRUE(f.hair->treeIconCurrent);
    EXPECT_TRUE(outside.treeIconCurrent);
}

// A value field that does not parse stays 0; the command still runs, as the
// names in it resolve.
TEST(SetterCommand, UnreadableValuesAreZero)
{
    CFixture f;
    ASSERT_TRUE(f.Dispatch(f.Command(kStartThickness, f.eyebrow) + u"abc;1"));
    ASSERT_TRUE(f.Dispatch(f.Command(kLayerCount, f.hair) + u";"));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].args.value, 0.0);
    EXPECT_EQ(g_calls[0].args.urgency, UpdateUrgencyFull);
    EXPECT_EQ(g_calls[1].args.intValue, 0);
    EXPECT_EQ(g_calls[1].args.urgency, UpdateUrgencyDragPreview);
}

// A block type's member setters of every signature, each keeping what it
// received.
class CKindsBlock : public CBlockSolid {
public:
    struct SReceived {
        ESetterKind kind;
        SSetterArgs args;
    };
    void None(SSetterChange& d) { Keep(ESetterKind::kNone, {&d}); }
    void Bool(SSetterChange& d, bool v) { Keep(ESetterKind::kBool, {.change = &d, .boolValue = v}); }
    void Int(SSetterChange& d, int32_t v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kInt, {.change = &d, .intValue = v, .urgency = u});
    }
    void Double(SSetterChange& d, double v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kDouble, {.change = &d, .value = v, .urgency = u});
    }
    void Curve(SSetterChange& d, CCurve* c, double v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kPointerDouble, {.change = &d, .curve = c, .value = v, .urgency = u});
    }
    void Point(SSetterChange& d, CCurve* c, CCurvePoint* p, double v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kPointerPointerDouble,
             {.change = &d, .curve = c, .point = p, .value = v, .urgency = u});
    }
    void Segment(SSetterChange& d, CCurve* c, int32_t i, double v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kPointerIntDouble,
             {.change = &d, .curve = c, .index = i, .value = v, .urgency = u});
    }
    void Side(SSetterChange& d, CCurve* c, CCurvePoint* p, int32_t i, double v, EUpdateUrgency u)
    {
        Keep(ESetterKind::kPointerPointerIntDouble,
             {.change = &d, .curve = c, .point = p, .index = i, .value = v, .urgency = u});
    }
    void Keep(ESetterKind kind, const SSetterArgs& args) { received.push_back({kind, args}); }
    std::vector<SReceived> received;
};

// A table entry made from a member setter takes its kind from the setter's
// signature and hands the setter the fields of that kind.
TEST(SetterCommand, MemberSettersTakeTheFieldsOfTheirKind)
{
    constexpr SSetter table[] = {
        MakeSetter<&CKindsBlock::None>(BlockTypeSolid, u"Kinds::None"),
        MakeSetter<&CKindsBlock::Bool>(BlockTypeSolid, u"Kinds::Bool"),
        MakeSetter<&CKindsBlock::Int>(BlockTypeSolid, u"Kinds::Int"),
        MakeSetter<&CKindsBlock::Double>(BlockTypeSolid, u"Kinds::Double"),
        MakeSetter<&CKindsBlock::Curve>(BlockTypeSolid, u"Kinds::Curve"),
        MakeSetter<&CKindsBlock::Point>(BlockTypeSolid, u"Kinds::Point"),
        MakeSetter<&CKindsBlock::Segment>(BlockTypeSolid, u"Kinds::Segment"),
        MakeSetter<&CKindsBlock::Side>(BlockTypeSolid, u"Kinds::Side"),
    };
    SSetterChange change;
    CKindsBlock block;
    CCurve* curve = AddCurve(block, {{0.1, 0.1}, {0.2, 0.2}});
    const SSetterArgs args{.change = &change,
                           .curve = curve,
                           .point = curve->points.tail,
                           .index = 3,
                           .boolValue = true,
                           .intValue = 17,
                           .value = 0.625,
                           .urgency = UpdateUrgencyDragPreview};
    const ESetterKind kinds[] = {ESetterKind::kNone,
                                 ESetterKind::kBool,
                                 ESetterKind::kInt,
                                 ESetterKind::kDouble,
                                 ESetterKind::kPointerDouble,
                                 ESetterKind::kPointerPointerDouble,
                                 ESetterKind::kPointerIntDouble,
                                 ESetterKind::kPointerPointerIntDouble};
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(table[i].kind, kinds[i]);
        block.received.clear();
        table[i].call(block, args);
        ASSERT_EQ(block.received.size(), 1u);
        const SSetterArgs& got = block.received[0].args;
        const ESetterKind kind = block.received[0].kind;
        EXPECT_EQ(kind, kinds[i]);
        EXPECT_EQ(got.change, &change);
        const bool curveKind = kind >= ESetterKind::kPointerDouble;
        const bool pointKind =
            kind == ESetterKind::kPointerPointerDouble || kind == ESetterKind::kPointerPointerIntDouble;
        const bool indexKind =
            kind == ESetterKind::kPointerIntDouble || kind == ESetterKind::kPointerPointerIntDouble;
        EXPECT_EQ(got.curve, curveKind ? curve : nullptr);
        EXPECT_EQ(got.point, pointKind ? curve->points.tail : nullptr);
        EXPECT_EQ(got.index, indexKind ? 3 : 0);
        EXPECT_EQ(got.boolValue, kind == ESetterKind::kBool);
        EXPECT_EQ(got.intValue, kind == ESetterKind::kInt ? 17 : 0);
        EXPECT_EQ(got.value, kind >= ESetterKind::kDouble ? 0.625 : 0.0);
        EXPECT_EQ(got.urgency, kind >= ESetterKind::kInt ? UpdateUrgencyDragPreview : UpdateUrgencyFull);
    }
}

// The panels' own setters: every block type's labels are distinct (a panel
// finds its setter by label), and each has the type it is listed under.
TEST(SetterCommand, PanelSettersHaveDistinctLabelsPerType)
{
    std::set<std::pair<int32_t, std::u16string>> seen;
    for (const SSetter& setter : AllSetters()) {
        EXPECT_TRUE(seen.insert({setter.blockType, std::u16string(setter.label)}).second);
        EXPECT_EQ(FindSetter(setter.blockType, setter.label), &setter);
        EXPECT_EQ(FindSetter(SetterId(&setter)), &setter);
        EXPECT_NE(setter.call, nullptr);
    }
    EXPECT_EQ(FindSetter(uint64_t{0}), nullptr);
    EXPECT_EQ(FindSetter(AllSetters().size() + 1), nullptr);
}

// Random commands made of live, stale and made-up ids and random fields:
// the dispatcher never crashes, and whatever it runs names a live block of
// the document, a setter of the block's type and kind, and a curve and point
// of that block.
TEST(SetterCommand, RandomAndStaleIdsNeverRunAnythingUnresolved)
{
    CFixture f;
    std::vector<CString> ids;
    for (CBlock* block : {f.eyebrow, f.hair})
        ids.push_back(IdText(*block));
    for (CCurve* curve : {f.eyebrowCurve, f.eyebrowOther, f.hairCurve}) {
        ids.push_back(IdText(*curve));
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
            ids.push_back(IdText(*p));
    }
    {
        // Stale ids: a block, its curve and its point, all deleted.
        CBlock* gone = f.document.AddNewBlock(BlockTypeEyebrow);
        CCurve* goneCurve = AddCurve(*gone, {{0.1, 0.1}, {0.2, 0.3}}, true);
        ids.push_back(IdText(*gone));
        ids.push_back(IdText(*goneCurve));
        ids.push_back(IdText(*goneCurve->points.head));
        f.document.blocks.Delete(gone);
    }
    for (int i = 0; i <= 9; ++i)
        ids.push_back(FormatText(u"0x%p", reinterpret_cast<const void*>(static_cast<uintptr_t>(i))));
    ids.insert(ids.end(), {u"", u"0x", u"zz", u"0xFFFFFFFFFFFFFFFFFF", u"-1", u"0x-5", u"1e9"});
    const CString values[] = {u"0", u"1",   u"-1",    u"0.5", u"2", u"4",
                              u"5", u"nan", u"1e308", u"",    u"x", u"99999999999"};
    const char16_t* words[] = {u"#this_call",
                               u"this_call_bool",
                               u"#this_call_int",
                               u"#this_call_double",
                               u"#this_call_pointer_double",
                               u"#this_call_pointer_pointer_double",
                               u"#this_call_pointer_int_double",
                               u"#this_call_pointer_pointer_int_double",
                               u"this_call_x",
                               u"#"};

    std::mt19937 random(12345);
    auto pick = [&](auto& list) -> const auto&
    {
        return list[random() % std::size(list)];
    };
    // Half the commands start from a panel's command of a random setter and
    // have some fields swapped for random ones; the others are random
    // throughout.
    const CString wellFormed[] = {
        f.Command(kLoadDefault, f.eyebrow),
        f.Command(kFillBackground, f.hair) + u"1",
        f.Command(kLayerCount, f.hair) + u"2;1",
        f.Command(kStartThickness, f.eyebrow) + u"0.5;0",
        f.Command(kLengthCurve, f.eyebrow, f.eyebrowOther) + u"0.5;1",
        f.Command(kLengthPoint, f.eyebrow, f.eyebrowCurve, f.eyebrowCurve->points.tail) + u"0.5;1",
        f.Command(kSegment, f.hair, f.hairCurve, nullptr, 1) + u"0.5;1",
        f.Command(kSide, f.hair, f.hairCurve, f.hairCurve->points.head, 2) + u"0.5;1",
    };
    int ran = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        CString command;
        if (random() % 2 == 0) {
            std::vector<CString> fields = Fields(pick(wellFormed));
            for (size_t k = 1; k < fields.size(); ++k) {
                if (random() % 4 == 0)
                    fields[k] = random() % 2 != 0 ? pick(ids) : pick(values);
            }
            if (random() % 8 == 0)
                fields.pop_back();
            command = fields[0];
            for (size_t k = 1; k < fields.size(); ++k)
                command += u";" + fields[k];
        } else {
            command = pick(words);
            command += u";" + pick(ids) + u";" + pick(ids) + u";Label";
            const int extra = static_cast<int>(random() % 7);
            for (int k = 0; k < extra; ++k)
                command += u";" + (random() % 2 != 0 ? pick(ids) : pick(values));
        }
        g_calls.clear();
        f.host.refused.clear();
        const bool result = f.Dispatch(command);
        ASSERT_EQ(result, g_calls.size() == 1) << CStringA(command).GetString();
        ASSERT_EQ(result, f.host.refused.empty()) << CStringA(command).GetString();
        if (!result)
            continue;
        ++ran;
        const SCall& call = g_calls[0];
        ASSERT_TRUE(call.block == f.eyebrow || call.block == f.hair);
        EXPECT_EQ(kKinds[call.setter].blockType, call.block->typeCode);
        if (call.args.curve != nullptr) {
            EXPECT_TRUE(call.block == f.hair
                            ? call.args.curve == f.hairCurve
                            : call.args.curve == f.eyebrowCurve || call.args.curve == f.eyebrowOther);
        }
        if (call.args.point != nullptr) {
            bool found = false;
            for (CCurvePoint* p = call.args.curve->points.head; p != nullptr; p = p->next)
                found |= p == call.args.point;
            EXPECT_TRUE(found);
        }
    }
    // Many commands hit: the loop covers the running path as well.
    EXPECT_GT(ran, 400);
    EXPECT_EQ(f.document.blocks.count, 2);
}
