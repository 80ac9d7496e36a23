/*
 * Turns panel controls into command texts and runs the commands that come back. Formatting writes
 * a block's stream id and a setter's place in the table into a text; dispatching resolves those
 * ids again, checks that they belong together, and calls the setter through the host. The setter
 * stores its value and marks what must render, the host renders it, and then the change goes into
 * the undo history. Formatter and dispatcher must use the same table, since a setter's id has
 * meaning only as a place in it.
 */
#include "blocks/panel/setter_table.h"

#include <array>
#include <cstdint>
#include <vector>

#include "blocks/block.h"
#include "blocks/block_type.h"
#include "blocks/document_services.h"
#include "platform/format.h"

namespace {

// The order of the block types and of their setters decides every id, so a setter inserted in the
// middle shifts the ids of all that come after it.
std::vector<SSetter> BuildTable()
{
    std::vector<SSetter> table;
    for (const CBlockTypeInfo* type : BlockTypes())
        table.insert(table.end(), type->setters.begin(), type->setters.end());
    return table;
}

// An id printed in the "0x%p" form of the command texts.
const void* AsPointerField(uint64_t id)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(id));
}

} // namespace

std::span<const SSetter> AllSetters()
{
    // Built on the first call and never changed afterwards, so pointers to its entries stay valid
    // and SetterId can compare addresses.
    static const std::vector<SSetter> table = BuildTable();
    return table;
}

const SSetter* FindSetter(uint64_t id)
{
    return FindSetter(id, AllSetters());
}

const SSetter* FindSetter(uint64_t id, std::span<const SSetter> table)
{
    // Id 1 is table[0], and in a table of 20 setters id 20 is the last. Id 0 is kept for "no
    // setter", and testing it first also keeps id - 1 from wrapping around.
    if (id == 0 || id > table.size())
        return nullptr;
    return &table[id - 1];
}

uint64_t SetterId(const SSetter* setter)
{
    return SetterId(setter, AllSetters());
}

uint64_t SetterId(const SSetter* setter, std::span<const SSetter> table)
{
    // Compared by address within the table's storage; no other pointer is
    // ever subtracted.
    for (size_t i = 0; i < table.size(); ++i) {
        // Only the entry itself matches. A copy with the same label and kind gives id 0, and a
        // command with that id is refused by the dispatcher.
        if (setter == &table[i])
            return static_cast<uint64_t>(i) + 1;
    }
    return 0;
}

const SSetter* FindSetter(int32_t blockType, const char16_t* label)
{
    if (label == nullptr)
        return nullptr;
    for (const SSetter& setter : AllSetters()) {
        // The labels are compared by their text, not by address, so a panel may pass its own
        // literal. If a type had the same label twice, the first entry would win.
        if (setter.blockType == blockType && CString(setter.label) == CString(label))
            return &setter;
    }
    return nullptr;
}

// Apart from the leading "#", each word here has to equal the one in kKindFields, since
// FindSetterKind looks the word up there.
const char16_t* SetterCommandHead(ESetterKind kind)
{
    switch (kind) {
    case ESetterKind::kNone:
        return u"#this_call;0x%p;0x%p;";
    case ESetterKind::kBool:
        return u"this_call_bool;0x%p;0x%p;";
    case ESetterKind::kInt:
        return u"#this_call_int;0x%p;0x%p;";
    case ESetterKind::kDouble:
        return u"#this_call_double;0x%p;0x%p;";
    case ESetterKind::kPointerDouble:
        return u"#this_call_pointer_double;0x%p;0x%p;";
    case ESetterKind::kPointerPointerDouble:
        return u"#this_call_pointer_pointer_double;0x%p;0x%p;";
    case ESetterKind::kPointerIntDouble:
        return u"#this_call_pointer_int_double;0x%p;0x%p;";
    case ESetterKind::kPointerPointerIntDouble:
        return u"#this_call_pointer_pointer_int_double;0x%p;0x%p;";
    }
    return u"";
}

CString FormatSetterCommand(const SSetter& setter, const CBlock& block, const CCurve* curve,
                            const CCurvePoint* point, int32_t index)
{
    return FormatSetterCommand(AllSetters(), setter, block, curve, point, index);
}

CString FormatSetterCommand(std::span<const SSetter> table, const SSetter& setter, const CBlock& block,
                            const CCurve* curve, const CCurvePoint* point, int32_t index)
{
    // The setter's id is its place in the table passed in, so the command must later be dispatched
    // against that same table.
    CString text = FormatText(SetterCommandHead(setter.kind), AsPointerField(block.GetStreamId()),
                              AsPointerField(SetterId(&setter, table)));
    text += setter.label;
    text += u";";
    // A missing curve or point is written as id 0 instead of being left out, so the fields after
    // it keep their places.
    const void* curveField = AsPointerField(curve != nullptr ? curve->GetStreamId() : 0);
    const void* pointField = AsPointerField(point != nullptr ? point->GetStreamId() : 0);
    // The fields follow the order curve, point, index. A pointer_pointer_int_double command ends
    // in label, curve, point and side code, while the none, bool, int and double kinds end after
    // the label.
    switch (setter.kind) {
    case ESetterKind::kPointerDouble:
        text += FormatText(u"0x%p;", curveField);
        break;
    case ESetterKind::kPointerPointerDouble:
        text += FormatText(u"0x%p;0x%p;", curveField, pointField);
        break;
    case ESetterKind::kPointerIntDouble:
        text += FormatText(u"0x%p;%d;", curveField, index);
        break;
    case ESetterKind::kPointerPointerIntDouble:
        text += FormatText(u"0x%p;0x%p;%d;", curveField, pointField, index);
        break;
    default:
        break;
    }
    return text;
}

CString FormatSetterCommand(const char16_t* label, const CBlock& block, const CCurve* curve,
                            const CCurvePoint* point, int32_t index)
{
    // Searching under the block's own type code means that a setter found here also passes the
    // dispatcher's type check for this block.
    const SSetter* setter = FindSetter(block.typeCode, label);
    if (setter == nullptr)
        return CString();
    return FormatSetterCommand(*setter, block, curve, point, index);
}

// ---- The dispatcher ----

namespace {

// The curve, point and index columns must agree with the fields FormatSetterCommand writes for the
// kind, and they decide what ResolveReferences checks. Each row with a point or an index also has
// a curve, which those checks rely on.
constexpr SSetterKindFields kKindFields[] = {
    {ESetterKind::kNone, u"this_call", false, false, false, ESetterValue::kNone, false},
    {ESetterKind::kBool, u"this_call_bool", false, false, false, ESetterValue::kBool, false},
    {ESetterKind::kInt, u"this_call_int", false, false, false, ESetterValue::kInt, true},
    {ESetterKind::kDouble, u"this_call_double", false, false, false, ESetterValue::kDouble, true},
    {ESetterKind::kPointerDouble, u"this_call_pointer_double", true, false, false, ESetterValue::kDouble,
     true},
    {ESetterKind::kPointerPointerDouble, u"this_call_pointer_pointer_double", true, true, false,
     ESetterValue::kDouble, true},
    {ESetterKind::kPointerIntDouble, u"this_call_pointer_int_double", true, false, true,
     ESetterValue::kDouble, true},
    {ESetterKind::kPointerPointerIntDouble, u"this_call_pointer_pointer_int_double", true, true, true,
     ESetterValue::kDouble, true},
};

constexpr int32_t kFirstSideCode = 1;
constexpr int32_t kLastSideCode = 4;

// Only addresses are compared, and the curve passed in is never read. A live curve of another
// block is therefore turned down here.
bool CurveOfBlock(const CBlock& block, const CCurve* curve)
{
    for (CCurve* c = block.head; c != nullptr; c = TList<CCurve>::GetNext(c)) {
        if (c == curve)
            return true;
    }
    return false;
}

bool PointOfCurve(const CCurve& curve, const CCurvePoint* point)
{
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        if (p == point)
            return true;
    }
    return false;
}

template <class T>
T* FindLiveOf(uint32_t id)
{
    // An id with no live object and an id of an object of another class both end as null, because
    // dynamic_cast passes null through.
    return dynamic_cast<T*>(CStreamObject::FindLive(id));
}

// Resolves the curve, the point and the index of a command against its
// block; the reason for a refusal, or null.
const char16_t* ResolveReferences(const SSetterCommand& command, CBlock& block, SSetterArgs& args)
{
    // The curve is resolved first because both later checks read it: the point is searched in its
    // list and the segment index is measured against its segments.
    const SSetterKindFields& kind = SetterKindFields(command.kind);
    if (kind.curve) {
        args.curve = FindLiveOf<CCurve>(command.curveId);
        if (args.curve == nullptr || !CurveOfBlock(block, args.curve))
            return u"the curve is not one of the block's curves";
    }
    if (kind.point) {
        args.point = FindLiveOf<CCurvePoint>(command.pointId);
        if (args.point == nullptr || !PointOfCurve(*args.curve, args.point))
            return u"the point is not one of the curve's points";
    }
    if (kind.index) {
        args.index = command.index;
        // With a point the index is a side code from 1 to 4; without one it is a segment index
        // counted from 0. On a curve with 3 segments, 0 to 2 pass and 3 is refused.
        if (kind.point) {
            if (args.index < kFirstSideCode || args.index > kLastSideCode)
                return u"the side code is not 1 to 4";
        } else if (args.index < 0 || args.index >= args.curve->SplitSegments(nullptr, nullptr, -2)) {
            return u"the segment index is not one of the curve's segments";
        }
    }
    return nullptr;
}

// Resolves every name of the command: the setter, or null with the reason.
const SSetter* Resolve(CSetterHost& host, const SSetterCommand& command, std::span<const SSetter> table,
                       CBlock*& block, SSetterArgs& args, const char16_t*& reason)
{
    // The block comes first, since the setter's type is compared with the block's and the curve is
    // searched in the block's list.
    block = host.FindLiveBlock(command.blockId);
    if (block == nullptr) {
        reason = u"no live block of the document has this id";
        return nullptr;
    }
    const SSetter* setter = FindSetter(command.setterId, table);
    if (setter == nullptr) {
        reason = u"no setter has this id";
        return nullptr;
    }
    // Ids run through the setters of all block types, so a valid id may still name a setter of
    // another type.
    if (setter->blockType != block->typeCode) {
        reason = u"the setter is not one of the block type's setters";
        return nullptr;
    }
    // The command's kind decides which references are resolved, but the setter reads its arguments
    // by its own kind. If the two differed, a curve setter could be called with a null curve.
    if (setter->kind != command.kind) {
        reason = u"the setter is of another kind than the command";
        return nullptr;
    }
    reason = ResolveReferences(command, *block, args);
    return reason == nullptr ? setter : nullptr;
}

// The none, bool and int kinds are recorded whatever the flag.
bool RecordedAlways(ESetterKind kind)
{
    return kind == ESetterKind::kNone || kind == ESetterKind::kBool || kind == ESetterKind::kInt;
}

} // namespace

const SSetterKindFields* FindSetterKind(const CString& word)
{
    for (const SSetterKindFields& fields : kKindFields) {
        if (word == fields.word)
            return &fields;
    }
    return nullptr;
}

const SSetterKindFields& SetterKindFields(ESetterKind kind)
{
    // A kind without a row gets the first one, the none kind, which asks for no curve, point or
    // index.
    for (const SSetterKindFields& fields : kKindFields) {
        if (fields.kind == kind)
            return fields;
    }
    return kKindFields[0];
}

bool DispatchSetterCommand(CSetterHost& host, const SSetterCommand& command)
{
    return DispatchSetterCommand(host, command, AllSetters());
}

bool DispatchSetterCommand(CSetterHost& host, const SSetterCommand& command, std::span<const SSetter> table)
{
    CBlock* block = nullptr;
    SSetterArgs args;
    const char16_t* reason = nullptr;
    // Resolve fills in the curve, the point and the index. The values and the urgency are added
    // below, once the command is accepted, so a refused command has touched nothing in the block.
    const SSetter* setter = Resolve(host, command, table, block, args, reason);
    if (setter == nullptr) {
        host.LogRefused(command.text, reason);
        return false;
    }
    const ESetterKind kind = setter->kind;
    // The bool kind has no value field of its own in the command: its 0 or 1 arrives in intValue,
    // and anything but 0 counts as true.
    args.boolValue = kind == ESetterKind::kBool && command.intValue != 0;
    args.intValue = command.intValue;
    args.value = command.value;
    args.urgency = command.final ? UpdateUrgencyFull : UpdateUrgencyDragPreview;
    if (command.final)
        block->treeIconCurrent = false;
    // The lambda holds references to locals of this call, so the host must run it before RunSetter
    // returns. The change it receives belongs to the host, which reads the mark from it
    // afterwards.
    host.RunSetter(*block, [&](SSetterChange& change) {
        args.change = &change;
        setter->call(*block, args);
    });
    // Recorded only after the setter has run. A double slider dragged through five values and then
    // released gives one record, for the final value; an int slider also hands each dragged value
    // to RecordDragHistory.
    if (command.final)
        host.RecordHistory(command.history);
    else if (RecordedAlways(kind))
        host.RecordDragHistory(command.history);
    return true;
}

// ---- Setter plumbing ----

void RenderMarkedChange(CBlockDocument* document, const SSetterChange& change)
{
    // A mark with a null block is still passed on, as the document is then asked only for the
    // notification that goes with the urgency.
    if (document != nullptr && change.marked)
        document->InvalidateAndRender(change.urgency, change.block, change.curve);
}

void MarkAfterSet(CBlock& block, const SSetterArgs& args)
{
    // Without a change object the value stays stored and no render is asked for.
    if (args.change != nullptr)
        args.change->MarkForRender(args.urgency, &block, args.curve);
}

void StoreCurvePointValues(CCurve& curve, double CCurvePoint::*member, double value)
{
    // Writing to the follow root also changes what every other point following that root shows.
    for (CCurvePoint* root : curve.GetFollowRoots())
        root->*member = value;
}

void SetCurvePointValues(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value)
{
    // A null curve stores nothing, yet the block is still marked for a render.
    if (args.curve != nullptr)
        StoreCurvePointValues(*args.curve, member, value);
    MarkAfterSet(block, args);
}

void SetPointValue(CBlock& block, const SSetterArgs& args, double CCurvePoint::*member, double value)
{
    // Only this point's root is written, but the mark carries the whole curve, whose outlines
    // depend on its points.
    if (args.point != nullptr)
        args.point->GetFollowRoot()->*member = value;
    MarkAfterSet(block, args);
}

double MeanOfPointValues(const CCurve& curve, double CCurvePoint::*member)
{
    const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
    // Without this test an empty curve would divide 0 by 0 and the control would show no number.
    if (roots.empty())
        return 0.0;
    double sum = 0.0;
    for (const CCurvePoint* root : roots)
        sum += root->*member;
    // Roots holding 0.2, 0.4 and 0.9 give 0.5. After StoreCurvePointValues they all hold the same
    // value, so the control shows what was set, up to rounding.
    return sum / static_cast<double>(roots.size());
}

const void* StreamIdField(const CStreamObject* object)
{
    // Uses the same conversion as FormatSetterCommand, so an element id and a command name an
    // object by the same number.
    return AsPointerField(object != nullptr ? object->GetStreamId() : 0);
}
