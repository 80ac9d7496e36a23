// The property panels and panel setters of the eyebrow, eyelash and hair
// blocks: whole panels pinned as golden texts (thumbnails hashed, object and
// setter ids named), the values and thumbnails the sliders show, the panels
// that are refused, disabled panels, and the setters reached through their
// table entries.
#include "blocks/types/strand_panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/panel_checks.h"
#include "blocks/testing/test_document.h"
#include "blocks/types/eyebrow_block.h"
#include "blocks/types/eyelash_block.h"
#include "blocks/types/hair_block.h"
#include "platform/critical_section.h"
#include "platform/format.h"

namespace {

// ---------------------------------------------------------------------------
// Reading panel texts

std::string Utf8(const CString& text)
{
    // The std::string copies the characters before the temporary text returned by ToUtf8 is
    // destroyed at the end of the statement, so the result stands on its own.
    return std::string(ToUtf8(text).GetString());
}

// FNV-1a of the text, 16 hexadecimal digits.
std::string HashText(const std::string& text)
{
    // An empty text skips the loop and gives the start value itself, "cbf29ce484222325". The
    // golden files hold these hashes, so a change to either constant or to the order of the two
    // steps in the loop makes each pinned thumbnail differ.
    uint64_t hash = 0xcbf29ce484222325ull;
    // The bytes are read as unsigned char because a signed char of 0x80 or more would be
    // sign-extended and flip the upper 56 bits in the XOR. The hash would then depend on the
    // platform's char type.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    // Sixteen digits and the terminating zero. The cast in the next statement makes the argument
    // match %llx on platforms where uint64_t is unsigned long.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// Every "data:" URI replaced by "icon:" and a hash of the whole URI (the
// form the strand panels' golden files pin).
std::string HashIcons(std::string text)
{
    // The next search starts at the replacement itself, which is fine because "icon:" and
    // hexadecimal digits contain no "data:". The loop therefore moves on to the next URI and ends.
    for (size_t at = text.find("data:"); at != std::string::npos; at = text.find("data:", at)) {
        // A URI runs up to the closing quote of its attribute or script argument, and that quote
        // stays in the text. If no quote follows, substr takes the rest of the text as the URI.
        const size_t end = text.find('"', at);
        const std::string uri = text.substr(at, end - at);
        text.replace(at, uri.size(), "icon:" + HashText(uri));
    }
    return text;
}

// The ids of the block, its curves and points and its type's setters, by
// name: "block", "c1" (first curve), "c1p2" (its second point), the labels;
// in the order of their id fields, the name given last kept for an id field
// met twice.
std::vector<std::pair<CString, CString>> NamedIds(const CBlock& block)
{
    // The map sorts by id text, and assignment through operator[] overwrites. That gives the order
    // and the rule for repeated ids promised above: curves and points are entered after the block,
    // setters after them, and a later entry replaces an earlier one with the same id.
    std::map<CString, CString> names;
    names[IdText(block)] = u"block";
    int c = 1;
    for (CCurve* curve = block.head; curve != nullptr; curve = block.GetNext(curve), ++c) {
        // Curves and points are numbered from 1 in list order, so a golden text names a point by
        // its place in the block. Reordering the default shape's curves changes these names even
        // if the panel itself is the same.
        names[IdText(*curve)] = FormatText(u"c%d", c);
        int p = 1;
        for (const CCurvePoint* point = curve->points.head; point != nullptr; point = point->next, ++p)
            names[IdText(*point)] = FormatText(u"c%dp%d", c, p);
    }
    // Setters of other block types are left out, so an id of a foreign setter in a panel would
    // stay unnamed in the golden text and show up as a difference.
    for (const SSetter& setter : AllSetters()) {
        if (setter.blockType == block.typeCode)
            names[SetterIdText(setter.blockType, setter.label)] = setter.label;
    }
    return {names.begin(), names.end()};
}

// The panel's HTML and script with thumbnails hashed and ids named: a text
// that stays the same from run to run.
std::string GoldenText(const CPanelText& panel, const CBlock& block)
{
    // Thumbnails are hashed before ids are named. The naming then works on a text without image
    // data, and a chance match inside a URI cannot alter what gets hashed.
    const std::string text =
        HashIcons("HTML\n" + Utf8(panel.GetHtml()) + "\nSCRIPT\n" + Utf8(panel.GetScript()) + "\n");
    // The length is passed along with the characters, and the result goes back to UTF-8 because
    // golden texts are compared as std::string.
    return Utf8(NameIdFields(FromUtf8(text.c_str(), static_cast<int>(text.size())), NamedIds(block)));
}

// The arguments of one script call, split at the top-level commas with the
// quotes removed.
std::vector<std::string> CallArguments(const std::string& call)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // The text between the first opening and the last closing parenthesis is scanned, so
    // parentheses inside arguments survive. For example, f("a,b",2) gives the two fields a,b and
    // 2. Blanks outside quotes are kept as part of their field.
    for (const char c : call.substr(call.find('(') + 1, call.rfind(')') - call.find('(') - 1)) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last argument has no comma after it and is added here. A call with n top-level commas
    // thus gives n + 1 fields, and f() gives one empty field.
    fields.push_back(field);
    return fields;
}

// Every call of the script function, with its arguments.
std::vector<std::vector<std::string>> Calls(const CPanelText& panel, const std::string& function)
{
    std::vector<std::vector<std::string>> calls;
    const std::string script = Utf8(panel.GetScript());
    // The opening parenthesis belongs to the search text, so a longer function name that merely
    // begins with this one does not match.
    for (size_t at = script.find(function + "("); at != std::string::npos;
         at = script.find(function + "(", at + 1)) {
        // The call is cut at the first ");" after its name. The closing parenthesis is kept,
        // because CallArguments looks for it, and the semicolon is dropped.
        const size_t end = script.find(");", at);
        calls.push_back(CallArguments(script.substr(at, end - at + 1)));
    }
    return calls;
}

// An icon slider as the script shows it.
struct CSlider {
    // The members stand in the order of the ShowIconSlider arguments, which Sliders relies on when
    // it fills them by position. icon0 and icon1 are the thumbnails of the slider's two ends,
    // iconValue the one of its current value. disabled starts at -1, so a slider that was not
    // parsed matches neither 0 nor 1.
    std::string id, caption;
    double value = 0.0;
    std::string icon0, icon1, iconValue, command;
    int disabled = -1;
};

// Turns each ShowIconSlider call of the panel's script into a CSlider, in script order, so that
// tests can address sliders by index. A call with a different number of arguments records a
// failure and is skipped, which keeps the indexing within bounds. EXPECT is used because ASSERT
// needs a function that returns void. std::stod also accepts "nan" and "inf", so such values reach
// the tests as doubles rather than as exceptions.
std::vector<CSlider> Sliders(const CPanelText& panel)
{
    std::vector<CSlider> sliders;
    for (const std::vector<std::string>& f : Calls(panel, "ShowIconSlider")) {
        EXPECT_EQ(f.size(), 8u);
        if (f.size() == 8)
            sliders.push_back({f[0], f[1], std::stod(f[2]), f[3], f[4], f[5], f[6], std::stoi(f[7])});
    }
    return sliders;
}

// The thumbnail of the prototype as it is set at this moment. Tests put the prototype into the
// state they expect the panel to have drawn, call this, and compare the whole URI with the one in
// the script. A single differing pixel or byte is therefore a failure.
std::string Icon(CBlock& prototype)
{
    CString uri;
    prototype.GetIconDataUri(uri);
    return Utf8(uri);
}

// A panel build as the tool-panel generator runs one: under the build lock,
// on empty texts.
bool Build(CTestDocument& document, const std::function<bool()>& build)
{
    // The lock is taken before the texts are cleared and held until the build returns. The tests
    // read the texts afterwards, without the lock.
    CCriticalSectionLock guard(document.panel.BuildLock());
    // Without this the texts of an earlier panel would be counted together with the new ones, and
    // a refused panel could not be told by its empty texts. The disabled flag survives the call,
    // which DisabledPanelsDisableEveryControl depends on.
    document.panel.Clear();
    return build();
}

// Adds a block of the given type and gives it its default shape, on whose curve order and point
// values the tests rely. Block and type must belong together: the static_cast is not checked, so a
// wrong pair would be undefined behaviour.
template <class Block>
Block& AddDefault(CTestDocument& document, int32_t type)
{
    auto& block = static_cast<Block&>(*document.AddNewBlock(type));
    block.BuildDefaultShape();
    return block;
}

// The index counts from 0, so PointAt(border, 2) is the third point. It must be below the number
// of points, since the walk does not test for the end of the list.
CCurvePoint* PointAt(CCurve& curve, int index)
{
    CCurvePoint* p = curve.points.head;
    for (int i = 0; i < index; ++i)
        p = p->next;
    return p;
}

// ---------------------------------------------------------------------------
// Golden panels

TEST(StrandPanels, GoldenPanelTexts)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    // The default shapes are addressed by list position throughout these tests. The eyebrow has
    // its border at head and its ridge at tail, the eyelash has the eyeliner at head and a guide
    // curve after it, and the hair has its border at head.
    CCurve& border = *hair.head;
    // Each case names the block as well as the build, because GoldenText needs the block to turn
    // its ids into names.
    struct Case {
        const char* file;
        CBlock* block;
        std::function<bool()> build;
    } cases[] = {
        {"panels/eyebrow_block.txt", &eyebrow, [&] { return eyebrow.BuildBlockPanel(&document); }},
        {"panels/eyebrow_curve.txt", &eyebrow,
         [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.tail); }},
        {"panels/eyebrow_point.txt", &eyebrow,
         [&] { return eyebrow.BuildPointPanel(&document, eyebrow.tail, PointAt(*eyebrow.tail, 1)); }},
        {"panels/eyelash_block.txt", &eyelash, [&] { return eyelash.BuildBlockPanel(&document); }},
        {"panels/eyelash_curve.txt", &eyelash,
         [&] { return eyelash.BuildCurvePanel(&document, eyelash.head); }},
        {"panels/eyelash_point.txt", &eyelash,
         [&] { return eyelash.BuildPointPanel(&document, eyelash.head, PointAt(*eyelash.head, 2)); }},
        {"panels/hair_block.txt", &hair, [&] { return hair.BuildBlockPanel(&document); }},
        {"panels/hair_segment.txt", &hair, [&] { return hair.BuildSegmentPanel(&document, &border, 0); }},
        {"panels/hair_segment_point.txt", &hair,
         [&] { return hair.BuildSegmentPointPanel(&document, &border, PointAt(border, 2), 2); }},
    };
    for (const Case& c : cases) {
        // A refused panel ends the test here, since comparing its empty texts with the golden file
        // would only add a misleading second failure.
        ASSERT_TRUE(Build(document, c.build)) << c.file;
        CheckGoldenText(GoldenText(document.panel, *c.block), std::string(LUMIVOR_TEST_DATA) + "/" + c.file);
    }
}

// ---------------------------------------------------------------------------
// What the sliders show

TEST(StrandPanels, SlidersShowTheValuesOfTheirFollowRoots)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);

    // The ridge's Length values 0.5, 0.5 and 0.4 (its ends stored in the
    // border points they follow) give the curve slider their mean.
    ASSERT_TRUE(Build(document, [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.tail); }));
    std::vector<CSlider> sliders = Sliders(document.panel);
    // The sliders are addressed by position below, so their number is asserted before the first
    // index is used. The caption check that follows ties index 1 to the Length row.
    ASSERT_EQ(sliders.size(), 5u);
    EXPECT_EQ(sliders[1].caption, "Length");
    // The mean is (0.5 + 0.5 + 0.4) / 3 = 1.4 / 3. Comparing twelve decimals as text leaves room
    // for rounding in the last binary digits.
    EXPECT_EQ(Utf8(FormatText(u"%0.12f", sliders[1].value)), "0.466666666667");

    // A ridge point that follows a border point shows the border point's values.
    ASSERT_TRUE(Build(document, [&] {
        return eyebrow.BuildPointPanel(&document, eyebrow.tail, eyebrow.tail->points.head);
    }));
    sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 5u);
    // The captions are printed with a mismatch because the array carries the values by panel order
    // alone.
    const double expected[] = {0.25, 0.5, 0.4, 0.3, 0.25}; // panel order, first border point
    for (size_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(sliders[i].value, expected[i]) << sliders[i].caption;

    // A curve without points shows 0.
    auto& empty = static_cast<CBlockEyebrow&>(*document.AddNewBlock(BlockTypeEyebrow));
    // The triangle fills the border's place, and the curve added next becomes a ridge with no
    // points. A mean over zero points would divide by zero, so this pins the 0 that has to be
    // shown instead.
    AddCurve(empty, {{0, 0}, {1, 0}, {1, 1}});
    CCurve* ridge = empty.AddNew();
    ASSERT_TRUE(Build(document, [&] { return empty.BuildCurvePanel(&document, ridge); }));
    for (const CSlider& slider : Sliders(document.panel))
        EXPECT_EQ(slider.value, 0.0) << slider.caption;
}

TEST(StrandPanels, HairDensitySliderShowsTheRowStep)
{
    // The pairs fit two straight pieces that meet at row step 1, shown as 0.5. From 0.5 to 1 the
    // step falls from 1 to 0.2, and halfway, at 0.75, it is 0.6. From 0 to 0.5 it falls from 20 to
    // 1, and halfway, at 0.25, it is 10.5. The cases are thus both ends, the joint and the two
    // midpoints.
    struct Case {
        double rowStep;
        double shown;
    } cases[] = {{1.0, 0.5}, {0.2, 1.0}, {20.0, 0.0}, {0.6, 0.75}, {10.5, 0.25}};
    CTestDocument document;
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    for (const Case& c : cases) {
        hair.rowStep = c.rowStep;
        ASSERT_TRUE(Build(document, [&] { return hair.BuildBlockPanel(&document); }));
        const std::vector<CSlider> sliders = Sliders(document.panel);
        // Sliders returns an empty vector when nothing was parsed, and indexing it would be
        // undefined, so the test stops here in that case.
        ASSERT_FALSE(sliders.empty());
        EXPECT_EQ(sliders[0].caption, "Density");
        EXPECT_NEAR(sliders[0].value, c.shown, 1e-12) << c.rowStep;
        // The slider maps back to the row step it shows.
        EXPECT_NEAR(CBlockHair::RowStepForDensity(sliders[0].value), c.rowStep, 1e-12);
    }
}

TEST(StrandPanels, HairIntegerSlidersAndCheckBox)
{
    CTestDocument document;
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    // The three settings get values that differ from each other, so that a slider wired to the
    // wrong field shows the wrong number.
    hair.densityEx = 3;
    hair.layerCount = 7;
    hair.fillBackground = true;
    ASSERT_TRUE(Build(document, [&] { return hair.BuildBlockPanel(&document); }));
    const auto integers = Calls(document.panel, "ShowDispersedSlider");
    ASSERT_EQ(integers.size(), 2u);
    // In a ShowDispersedSlider call argument 0 is the value, 2 the caption, and 4 and 5 the limits
    // of the range. The limits are joined with ".." so that one comparison checks both.
    EXPECT_EQ(integers[0][0], "3");
    EXPECT_EQ(integers[0][2], "DensityEx");
    EXPECT_EQ(integers[0][4] + ".." + integers[0][5], "0..6");
    EXPECT_EQ(integers[1][0], "7");
    EXPECT_EQ(integers[1][2], "Layer count");
    EXPECT_EQ(integers[1][4] + ".." + integers[1][5], "2..15");
    const auto boxes = Calls(document.panel, "ShowCheckbox");
    ASSERT_EQ(boxes.size(), 1u);
    // Argument 2 is the check state, taken from fillBackground, which was set to true above.
    EXPECT_EQ(boxes[0][2], "true");
    EXPECT_EQ(boxes[0][4], "false");
}

TEST(StrandPanels, HairPartLineSlidersByPointSide)
{
    CTestDocument document;
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    CCurve& border = *hair.head;
    CCurvePoint* point = PointAt(border, 2); // a break point
    // Part-line widths are stored as the slider value times 0.35. The shown 0.4 is stored as 0.14
    // and the shown 0.8 as 0.28. The two fields get different values so that the cases below can
    // tell which one a side reads.
    point->width = 0.4 * 0.35;
    point->endWidth = 0.8 * 0.35;
    // Side 4 reads endWidth and the sides 1 to 3 read width. The caption says "(this side)" for 2
    // and 4, where the point's two sides are set separately.
    struct Case {
        int side;
        const char* caption;
        double shown;
    } cases[] = {
        {1, "Uneven hair", 0.4},
        {2, "Uneven hair(this side)", 0.4},
        {3, "Uneven hair", 0.4},
        {4, "Uneven hair(this side)", 0.8},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            Build(document, [&] { return hair.BuildSegmentPointPanel(&document, &border, point, c.side); }));
        const std::vector<CSlider> sliders = Sliders(document.panel);
        ASSERT_EQ(sliders.size(), 1u) << c.side;
        EXPECT_EQ(sliders[0].caption, c.caption) << c.side;
        EXPECT_NEAR(sliders[0].value, c.shown, 1e-12) << c.side;
        // The side has to travel in the slider's command, between semicolons, because the setter
        // picks the field to write by it. Searching for ";4;" rather than "4" keeps other digits
        // in the command from matching.
        EXPECT_NE(sliders[0].command.find(";" + std::to_string(c.side) + ";"), std::string::npos) << c.side;
    }
    // A side code the setter does not know gets no slider.
    EXPECT_TRUE(Build(document, [&] { return hair.BuildSegmentPointPanel(&document, &border, point, 0); }));
    EXPECT_TRUE(Sliders(document.panel).empty());

    // The segment from the third to the fifth point: its first and middle
    // points count with width, its last with endWidth.
    PointAt(border, 3)->width = 0.2 * 0.35;
    // The expected mean is (0.4 + 0.2 + 0.6) / 3 = 0.4. The first point still has the endWidth of
    // 0.8 from above, so reading the wrong field there would give 1.6 / 3, about 0.533, and fail.
    PointAt(border, 4)->endWidth = 0.6 * 0.35;
    ASSERT_TRUE(Build(document, [&] { return hair.BuildSegmentPanel(&document, &border, 1); }));
    const std::vector<CSlider> sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_NEAR(sliders[0].value, (0.4 + 0.2 + 0.6) / 3, 1e-12);
    // A segment past the last one gets no slider.
    EXPECT_TRUE(Build(document, [&] { return hair.BuildSegmentPanel(&document, &border, 9); }));
    EXPECT_TRUE(Sliders(document.panel).empty());
}

// Point values come from files unchecked: a value that is not a number must
// not reach the page's script as "nan" or "inf", which would stop it.
TEST(StrandPanels, ValuesThatAreNotFiniteShowAsZero)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    CCurvePoint* middle = PointAt(*eyebrow.tail, 1);
    // The accessors return references into the point, so these assignments write its stored
    // values. The middle point of the ridge is used because the ridge's ends follow border points,
    // and the panel would show the border's values there.
    EyebrowLength(*middle) = std::nan("");
    EyebrowDensity(*middle) = INFINITY;
    EyebrowRotate(*middle) = -INFINITY;
    ASSERT_TRUE(Build(document, [&] { return eyebrow.BuildPointPanel(&document, eyebrow.tail, middle); }));
    for (const CSlider& slider : Sliders(document.panel)) {
        // A "nan" or "inf" in the script would be parsed by std::stod without an error, so it has
        // to be caught by this check. The rows left alone need only be finite, while the three
        // spoiled ones must show 0.
        EXPECT_TRUE(std::isfinite(slider.value)) << slider.caption;
        if (slider.caption == "Length" || slider.caption == "Density" || slider.caption == "Rotate") {
            EXPECT_EQ(slider.value, 0.0) << slider.caption;
        }
    }
    // The curve's mean as well.
    ASSERT_TRUE(Build(document, [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.tail); }));
    // One spoiled point is enough to make the mean of its row not finite. The thumbnails are
    // hashed before the search because their encoded data may contain "nan" or "inf" by chance,
    // whereas a hash has only the letters a to f.
    const std::string script = HashIcons(Utf8(document.panel.GetScript()));
    EXPECT_EQ(script.find("nan"), std::string::npos);
    EXPECT_EQ(script.find("inf"), std::string::npos);

    // A part-line width and a row step alike.
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    CCurvePoint* corner = PointAt(*hair.head, 2);
    // Side 1 reads width and side 4 reads endWidth, so the two sides in the loop below cover one
    // not-a-number and one infinite value.
    corner->width = std::nan("");
    corner->endWidth = INFINITY;
    hair.rowStep = std::nan("");
    for (int side : {1, 4}) {
        ASSERT_TRUE(
            Build(document, [&] { return hair.BuildSegmentPointPanel(&document, hair.head, corner, side); }));
        const std::vector<CSlider> sliders = Sliders(document.panel);
        ASSERT_EQ(sliders.size(), 1u);
        EXPECT_EQ(sliders[0].value, 0.0) << side;
    }
    ASSERT_TRUE(Build(document, [&] { return hair.BuildBlockPanel(&document); }));
    // The first slider of the hair block panel is Density, whose value is computed from the row
    // step.
    EXPECT_EQ(Sliders(document.panel)[0].value, 0.0);
}

// ---------------------------------------------------------------------------
// Thumbnails

TEST(StrandPanels, ThumbnailsShowTheirRowsSettings)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    CBlockEyebrow& browIcon = GetEyebrowIconPrototype();
    // Sets the shared eyebrow prototype to the state the panels start from, written out by hand so
    // that the expected thumbnails do not depend on the panel code. It has to run before each
    // expected icon, because both the panel builds and the earlier expectations leave their own
    // settings in the prototype.
    auto browBaseline = [&] {
        StoreCurvePointValues(*browIcon.tail, kEyebrowRotateToCenter, 0.5);
        StoreCurvePointValues(*browIcon.tail, kEyebrowLength, 2.5);
        StoreCurvePointValues(*browIcon.tail, kEyebrowDensity, -40);
        StoreCurvePointValues(*browIcon.tail, kEyebrowSideSparse, 0.3);
        StoreCurvePointValues(*browIcon.tail, kEyebrowRotate, 0.5);
        browIcon.startThicknessRate = 5.0;
        browIcon.endThicknessRate = 2.5;
    };

    // Root thickness 0.5: the current thumbnail has start rate 6.5 (end 3).
    eyebrow.startThicknessRate = 0.5;
    ASSERT_TRUE(Build(document, [&] { return eyebrow.BuildBlockPanel(&document); }));
    std::vector<CSlider> sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 2u);
    // The panel is built and its sliders are read out before the prototype is touched. In the
    // other order the build would overwrite the settings made here.
    browBaseline();
    browIcon.startThicknessRate = 6.5;
    browIcon.endThicknessRate = 3.0;
    EXPECT_EQ(sliders[0].iconValue, Icon(browIcon));

    // The Side sparse thumbnails come after the Density row, which leaves
    // Density -50 behind, not the baseline's -40.
    ASSERT_TRUE(Build(document, [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.tail); }));
    sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 5u);
    browBaseline();
    StoreCurvePointValues(*browIcon.tail, kEyebrowDensity, -50);
    // The value 0.8 is what the prototype carries for the right end of the Side sparse row,
    // compared with icon1 below.
    StoreCurvePointValues(*browIcon.tail, kEyebrowSideSparse, 0.8);
    EXPECT_EQ(sliders[3].icon1, Icon(browIcon));
    // The Length thumbnail at the mean 0.4666...: (0.8 v + 0.2) x 5.
    browBaseline();
    // The slider ends map to 1 and 5, and the mean gives (0.8 x 0.4667 + 0.2) x 5, about 2.867.
    // The value comes from the parsed slider, so the thumbnail is tied to the number the slider
    // really shows.
    StoreCurvePointValues(*browIcon.tail, kEyebrowLength, (0.8 * sliders[1].value + 0.2) * 5);
    EXPECT_EQ(sliders[1].iconValue, Icon(browIcon));

    // The eyelash Bunch count thumbnails are drawn with Bunch degree 0.28,
    // the Random direction ones with 0 again.
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    CBlockEyelash& lashIcon = GetEyelashIconPrototype();
    // The same for the eyelash prototype. It sets both the values in the eyeliner's points and the
    // fields of the block, since the rows of the eyelash panels change either kind.
    auto lashBaseline = [&] {
        StoreCurvePointValues(*lashIcon.head, kEyelashDensity, 0.5);
        StoreCurvePointValues(*lashIcon.head, kEyelashBunchDegree, 0);
        StoreCurvePointValues(*lashIcon.head, kEyelashLength, 0.5);
        StoreCurvePointValues(*lashIcon.head, kEyelashRootThickness, 0.5);
        StoreCurvePointValues(*lashIcon.head, kEyelashTipThickness, 0);
        lashIcon.bunchCount = 0.5;
        lashIcon.randomDirection = 0;
        lashIcon.density = 0.05;
        lashIcon.randomLength = 0;
    };
    ASSERT_TRUE(Build(document, [&] { return eyelash.BuildBlockPanel(&document); }));
    sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 4u);
    lashBaseline();
    StoreCurvePointValues(*lashIcon.head, kEyelashBunchDegree, 0.28);
    lashIcon.bunchCount = -1.9411764705882353;
    EXPECT_EQ(sliders[0].icon0, Icon(lashIcon));
    // The baseline puts Bunch degree back to 0. Leaving it out would carry the 0.28 of the Bunch
    // count row into the expected thumbnail.
    lashBaseline();
    lashIcon.randomDirection = 0.78;
    EXPECT_EQ(sliders[1].icon1, Icon(lashIcon));

    // The eyeliner panels draw three bunches throughout.
    ASSERT_TRUE(Build(document, [&] {
        return eyelash.BuildPointPanel(&document, eyelash.head, eyelash.head->points.head);
    }));
    sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 5u);
    lashBaseline();
    lashIcon.bunchCount = -0.8627450980392157;
    StoreCurvePointValues(*lashIcon.head, kEyelashDensity, 0.8);
    EXPECT_EQ(sliders[4].icon1, Icon(lashIcon));

    // The hair part-line thumbnails: the second prototype, strand width 0.6,
    // the edge from the third to the fourth border point a part line.
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    ASSERT_TRUE(Build(document, [&] { return hair.BuildSegmentPanel(&document, hair.head, 0); }));
    sliders = Sliders(document.panel);
    ASSERT_EQ(sliders.size(), 1u);
    CBlockHair& hairIcon = CBlockHair::GetIconPrototype(1);
    // SetIconParameters resets the prototype first, and the strand width is set afterwards so that
    // it is not overwritten.
    hairIcon.SetIconParameters();
    hairIcon.strandWidth = 0.6;
    // The edge takes its starting width from the width of its first point and its closing width
    // from the endWidth of its last. 0.35 is the stored form of slider value 1, the right end.
    PointAt(*hairIcon.head, 2)->width = 0.35;
    PointAt(*hairIcon.head, 3)->endWidth = 0.35;
    EXPECT_EQ(sliders[0].icon1, Icon(hairIcon));
    // Guards against a part line that does not change the drawing at all, in which case the two
    // ends would look the same.
    EXPECT_NE(sliders[0].icon1, sliders[0].icon0);
}

// Every panel sets its prototype's baseline first: what was built before
// does not show.
TEST(StrandPanels, PanelsDoNotDependOnThePanelBuiltBefore)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    // Each block type contributes two panels, which stand next to each other because they draw
    // with prototypes of the same type. Settings left behind by one would show most readily in the
    // other.
    const std::function<bool()> panels[] = {
        [&] { return eyebrow.BuildBlockPanel(&document); },
        [&] { return eyebrow.BuildPointPanel(&document, eyebrow.tail, PointAt(*eyebrow.tail, 1)); },
        [&] { return eyelash.BuildBlockPanel(&document); },
        [&] { return eyelash.BuildCurvePanel(&document, eyelash.head); },
        [&] { return hair.BuildBlockPanel(&document); },
        [&] { return hair.BuildSegmentPointPanel(&document, hair.head, hair.head->points.head, 1); },
    };
    std::vector<std::string> first;
    for (const auto& panel : panels) {
        ASSERT_TRUE(Build(document, panel));
        // The raw script is kept, without hashing or naming ids, because the same blocks are used
        // in both rounds and their ids stay as they are.
        first.push_back(Utf8(document.panel.GetScript()));
    }
    // Again in the reverse order.
    for (size_t i = std::size(panels); i-- > 0;) {
        // In this round each panel but the last follows its successor instead of its predecessor.
        // The eyebrow block panel, for example, was built first before and now comes after the
        // eyebrow point panel. The loop condition counts the unsigned index from 5 down to 0
        // without wrapping.
        ASSERT_TRUE(Build(document, panels[i]));
        EXPECT_EQ(Utf8(document.panel.GetScript()), first[i]) << i;
    }
}

// ---------------------------------------------------------------------------
// Panels that are not built

TEST(StrandPanels, OtherCurvesAndPointsGetNoPanel)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    CCurve* guide = eyelash.GetNext(eyelash.head);
    auto& plainHair = AddDefault<CBlockHair>(document, BlockTypeHair);
    // Clearing the flag makes the hair border a plain curve, for which the two segment panels are
    // refused.
    plainHair.head->segmented = 0;
    // This document is handed to the block instead of the usual one, while Build still locks and
    // clears the texts of the usual one.
    CNoPanelDocument noPanel;
    // built is the expected return value, kept apart from the texts because the two do not go
    // together: the hair curve and hair point panels report success and yet write nothing.
    struct Case {
        const char* name;
        bool built;
        std::function<bool()> build;
    } cases[] = {
        {"eyebrow border", false, [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.head); }},
        {"eyebrow border point", false,
         [&] { return eyebrow.BuildPointPanel(&document, eyebrow.head, eyebrow.head->points.head); }},
        {"eyelash guide", false, [&] { return eyelash.BuildCurvePanel(&document, guide); }},
        {"eyelash guide point", false,
         [&] { return eyelash.BuildPointPanel(&document, guide, guide->points.tail); }},
        {"hair curve", true, [&] { return hair.BuildCurvePanel(&document, hair.head); }},
        {"hair point", true,
         [&] { return hair.BuildPointPanel(&document, hair.head, hair.head->points.head); }},
        {"hair segment of a plain curve", false,
         [&] { return plainHair.BuildSegmentPanel(&document, plainHair.head, 0); }},
        {"hair segment point of a plain curve", false,
         [&] {
             return plainHair.BuildSegmentPointPanel(&document, plainHair.head, plainHair.head->points.head,
                                                     1);
         }},
        {"hair guide segment", false,
         [&] { return hair.BuildSegmentPanel(&document, hair.GetNext(hair.head), 0); }},
        {"eyebrow without panel texts", false, [&] { return eyebrow.BuildBlockPanel(&noPanel); }},
        {"eyelash without panel texts", false, [&] { return eyelash.BuildBlockPanel(&noPanel); }},
        {"hair without panel texts", false, [&] { return hair.BuildBlockPanel(&noPanel); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Build(document, c.build), c.built) << c.name;
        // Checked for the successful cases as well. A refusal must come before anything is
        // written, or half a panel would be left in the texts.
        EXPECT_TRUE(document.panel.GetHtml().IsEmpty()) << c.name;
        EXPECT_TRUE(document.panel.GetScript().IsEmpty()) << c.name;
    }
}

TEST(StrandPanels, DisabledPanelsDisableEveryControl)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    struct Case {
        const char* name;
        // The number of sliders is pinned so that a disabled panel cannot pass by leaving its
        // sliders out, which would make the loop over them check nothing.
        size_t sliders;
        std::function<bool()> build;
    } cases[] = {
        {"eyebrow block", 2, [&] { return eyebrow.BuildBlockPanel(&document); }},
        {"eyebrow curve", 5, [&] { return eyebrow.BuildCurvePanel(&document, eyebrow.tail); }},
        {"eyelash block", 4, [&] { return eyelash.BuildBlockPanel(&document); }},
        {"eyelash point", 5,
         [&] { return eyelash.BuildPointPanel(&document, eyelash.head, eyelash.head->points.head); }},
        {"hair block", 8, [&] { return hair.BuildBlockPanel(&document); }},
        {"hair segment", 1, [&] { return hair.BuildSegmentPanel(&document, hair.head, 0); }},
    };
    // Set once for all cases, since clearing the texts in Build does not reset it.
    document.panel.SetDisabled(true);
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(document, c.build)) << c.name;
        const std::vector<CSlider> sliders = Sliders(document.panel);
        EXPECT_EQ(sliders.size(), c.sliders) << c.name;
        for (const CSlider& slider : sliders)
            EXPECT_EQ(slider.disabled, 1) << c.name << " " << slider.caption;
        // The disabled state is the last argument of a check box call. Panels without a check box
        // run through this loop zero times.
        for (const auto& box : Calls(document.panel, "ShowCheckbox"))
            EXPECT_EQ(box.back(), "true") << c.name;
        // The "Load default" button: field 9 of its icon span.
        const std::string html = Utf8(document.panel.GetHtml());
        // Panels without the button are skipped by the test for npos. For the others the search
        // for the end of the span starts at the button, so an earlier icon span cannot satisfy it.
        const size_t span = html.find("This is an icon span;load_default.png;");
        if (span != std::string::npos) {
            EXPECT_NE(html.find(";bottom;0;1;-1;-1;;</span>", span), std::string::npos) << c.name;
        }
    }
    document.panel.SetDisabled(false);
}

// ---------------------------------------------------------------------------
// Setters through their table entries

// Calls the table entry of the label as the dispatcher does: through a host's
// RunSetter, which renders in the document what the setter marked.
void CallSetter(CTestDocument& document, CBlock& block, const char16_t* label, SSetterArgs args)
{
    const SSetter* setter = FindSetter(block.typeCode, label);
    // ASSERT returns from this helper alone, and the calling test runs on. Its own checks then
    // fail too, and the label printed here tells why.
    ASSERT_NE(setter, nullptr) << Utf8(label);
    RunMemberSetter(document, block, [&](SSetterChange& change) {
        // The change exists only while RunMemberSetter runs, so it is put in here and callers pass
        // nullptr in its place. args is a copy, which leaves the caller's arguments untouched.
        args.change = &change;
        setter->call(block, args);
    });
}

// The five values of every point of the curve's follow roots, in order.
std::vector<double> CurveValues(const CCurve& curve)
{
    // For a point that follows another, the values of its root are listed, since that is where the
    // setters write. Comparing two such lists finds a change in any of the five fields, not just
    // in the one a setter is meant for.
    std::vector<double> values;
    for (const CCurvePoint* root : curve.GetFollowRoots()) {
        values.insert(values.end(), {root->width, root->peakPosition, root->mainWeight, root->asymmetricWidth,
                                     root->extraValue});
    }
    return values;
}

TEST(StrandSetters, PointValuesGoToTheFollowRoots)
{
    struct Case {
        int32_t type;
        const char16_t* curveLabel;
        const char16_t* pointLabel;     // null: no per-point setter
        double& (*field)(CCurvePoint&); // the per-point value, by its accessor
    } cases[] = {
        {BlockTypeEyebrow, u"Eyebrow::SetRotateToCenterCurve", u"Eyebrow::SetRotateToCenterPoint",
         EyebrowRotateToCenter},
        {BlockTypeEyebrow, u"Eyebrow::SetLengthCurve", u"Eyebrow::SetLengthPoint", EyebrowLength},
        {BlockTypeEyebrow, u"Eyebrow::SetDensityCurve", u"Eyebrow::SetDensityPoint", EyebrowDensity},
        {BlockTypeEyebrow, u"Eyebrow::SetSideSparseCurve", u"Eyebrow::SetSideSparsePoint", EyebrowSideSparse},
        {BlockTypeEyebrow, u"Eyebrow::SetRotateCurve", u"Eyebrow::SetRotatePoint", EyebrowRotate},
        {BlockTypeEyelash, u"Eyelash::SetBunchDegreeCurve", u"Eyelash::SetBunchDegreePoint",
         EyelashBunchDegree},
        {BlockTypeEyelash, u"Eyelash::SetLengthCurve", u"Eyelash::SetLengthPoint", EyelashLength},
        {BlockTypeEyelash, u"Eyelash::SetRootThicknessCurve", u"Eyelash::SetRootThicknessPoint",
         EyelashRootThickness},
        {BlockTypeEyelash, u"Eyelash::SetTipThicknessCurve", u"Eyelash::SetTipThicknessPoint",
         EyelashTipThickness},
        {BlockTypeEyelash, nullptr, u"Eyelash::SetDensityPoint", EyelashDensity},
    };
    for (const Case& c : cases) {
        const std::string name = Utf8(c.pointLabel);
        // A new document for each case, so that the notifications count from 0 and values written
        // by an earlier case do not carry over.
        CTestDocument document;
        CBlock& block = *document.AddNewBlock(c.type);
        // BuildDefaultShape is reached through the base class that both block types share, because
        // the type is known only at run time here.
        static_cast<CBlockCreatedFromClassic&>(block).BuildDefaultShape();
        // The eyebrow's ridge ends follow border points; make the eyelash's
        // second eyeliner point follow its first, so both have followers.
        CCurve& curve = c.type == BlockTypeEyebrow ? *block.tail : *block.head;
        if (c.type == BlockTypeEyelash)
            PointAt(curve, 1)->followed = curve.points.head;
        CCurvePoint* follower = c.type == BlockTypeEyebrow ? curve.points.head : PointAt(curve, 1);
        CCurvePoint* root = follower->GetFollowRoot();
        // Checks the setup. If the point were its own root, the test could not tell a setter that
        // follows the link from one that writes to the point it was given.
        ASSERT_NE(root, follower) << name;

        // One point: the follow root takes the value, nothing else changes.
        const std::vector<double> before = CurveValues(curve);
        const double old = c.field(*root);
        // The arguments are, in order, the change, the curve, the point, the index, the bool, the
        // integer, the value and the urgency. 0.625 has an exact binary form, so it can be
        // compared with EXPECT_EQ.
        CallSetter(document, block, c.pointLabel,
                   {nullptr, &curve, follower, 0, false, 0, 0.625, UpdateUrgencyDragPreview});
        EXPECT_EQ(c.field(*root), 0.625) << name;
        // With the old value put back, the list must equal the one taken before the call. Any
        // other field the setter had changed would still differ.
        c.field(*root) = old;
        EXPECT_EQ(CurveValues(curve), before) << name;
        ASSERT_EQ(document.notifications.size(), 1u) << name;
        EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyDragPreview) << name;
        EXPECT_EQ(document.notifications[0].block, &block) << name;
        EXPECT_EQ(document.notifications[0].curve, &curve) << name;
        // The eyelash's Density has a setter for single points but none for the whole curve, so
        // its case ends here.
        if (c.curveLabel == nullptr)
            continue;

        // The whole curve: every follow root, values stored as they come.
        CallSetter(document, block, c.curveLabel,
                   {nullptr, &curve, nullptr, 0, false, 0, 1.25, UpdateUrgencyFull});
        // 1.25 lies above the slider's range of 0 to 1, so a setter that clamped its value would
        // fail here.
        for (CCurvePoint* p : curve.GetFollowRoots())
            EXPECT_EQ(c.field(*p), 1.25) << name;
        ASSERT_EQ(document.notifications.size(), 2u) << name;
        EXPECT_EQ(document.notifications[1].urgency, UpdateUrgencyFull) << name;
        EXPECT_EQ(document.notifications[1].curve, &curve) << name;

        // A curve without points changes nothing but is still rendered again.
        CCurve* empty = block.AddNew();
        CallSetter(document, block, c.curveLabel,
                   {nullptr, empty, nullptr, 0, false, 0, 0.5, UpdateUrgencyFull});
        ASSERT_EQ(document.notifications.size(), 3u) << name;
        EXPECT_EQ(document.notifications[2].curve, empty) << name;
    }
}

TEST(StrandSetters, BlockFieldsAndLoadDefault)
{
    CTestDocument document;
    auto& eyebrow = AddDefault<CBlockEyebrow>(document, BlockTypeEyebrow);
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    struct Case {
        CBlock* block;
        const char16_t* label;
        std::function<double()> field;
    } cases[] = {
        {&eyebrow, u"Eyebrow::SetStartThicknessRate", [&] { return eyebrow.startThicknessRate; }},
        {&eyebrow, u"Eyebrow::SetEndThicknessRate", [&] { return eyebrow.endThicknessRate; }},
        {&eyelash, u"Eyelash::SetBunchCount", [&] { return eyelash.bunchCount; }},
        {&eyelash, u"Eyelash::SetRandomDirection", [&] { return eyelash.randomDirection; }},
        {&eyelash, u"Eyelash::SetDensity", [&] { return eyelash.density; }},
        {&eyelash, u"Eyelash::SetRandomLength", [&] { return eyelash.randomLength; }},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because several cases share one block and one document.
        document.notifications.clear();
        CallSetter(document, *c.block, c.label,
                   {nullptr, nullptr, nullptr, 0, false, 0, 0.8125, UpdateUrgencyDragPreview});
        EXPECT_EQ(c.field(), 0.8125) << Utf8(c.label);
        ASSERT_FALSE(document.notifications.empty()) << Utf8(c.label);
        EXPECT_EQ(document.notifications.back().urgency, UpdateUrgencyDragPreview) << Utf8(c.label);
        EXPECT_EQ(document.notifications.back().block, c.block) << Utf8(c.label);
    }

    document.notifications.clear();
    // The remaining arguments take their defaults, as LoadDefault needs neither a curve nor a
    // value. The loop above left 0.8125 in all six fields, so the defaults checked below can only
    // come from these two calls.
    CallSetter(document, eyebrow, u"Eyebrow::LoadDefault", {nullptr});
    CallSetter(document, eyelash, u"Eyelash::LoadDefault", {nullptr});
    EXPECT_EQ(eyebrow.startThicknessRate, 0.5);
    EXPECT_EQ(eyebrow.endThicknessRate, 0.25);
    EXPECT_EQ(eyelash.bunchCount, 0.5);
    EXPECT_EQ(eyelash.randomDirection, 0.0);
    EXPECT_EQ(eyelash.density, 0.3);
    EXPECT_EQ(eyelash.randomLength, 0.0);
    ASSERT_EQ(document.notifications.size(), 2u);
    for (const auto& n : document.notifications) {
        EXPECT_EQ(n.urgency, UpdateUrgencyFull);
        // The defaults belong to the block as a whole, so no single curve is named.
        EXPECT_EQ(n.curve, nullptr);
    }
}

TEST(StrandSetters, BunchCountRaisesLowBunchDegrees)
{
    CTestDocument document;
    auto& eyelash = AddDefault<CBlockEyelash>(document, BlockTypeEyelash);
    CCurve& liner = *eyelash.head;
    // The values lie on both sides of the limit of 0.2. 0.1 and 0.19999 are raised to it, 0.3
    // stays, and 0.2 itself is left alone.
    const double degrees[] = {0.1, 0.3, 0.19999, 0.2};
    for (int i = 0; i < 4; ++i)
        EyelashBunchDegree(*PointAt(liner, i)) = degrees[i];
    // The setter is called directly here rather than through its table entry, which
    // BlockFieldsAndLoadDefault covers.
    RunMemberSetter(document, eyelash, [&](SSetterChange& change) {
        eyelash.SetBunchCount(change, 0.25, UpdateUrgencyDragPreview);
    });
    const double raised[] = {0.2, 0.3, 0.2, 0.2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(EyelashBunchDegree(*PointAt(liner, i)), raised[i]) << i;
    ASSERT_EQ(document.notifications.size(), 1u);
    // Raised degrees change the eyeliner's outlines, so the curve is named in the notification.
    // Both changes still arrive as one notification.
    EXPECT_EQ(document.notifications[0].curve, &liner);
    EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyDragPreview);

    // Nothing left to raise: the eyeliner's outlines stay.
    RunMemberSetter(document, eyelash,
                    [&](SSetterChange& change) { eyelash.SetBunchCount(change, 0.75, UpdateUrgencyFull); });
    ASSERT_EQ(document.notifications.size(), 2u);
    // After the first call the degrees are 0.2, 0.3, 0.2 and 0.2, none below the limit. No curve
    // is named, while the new bunch count is still stored.
    EXPECT_EQ(document.notifications[1].curve, nullptr);
    EXPECT_EQ(eyelash.bunchCount, 0.75);
}

TEST(StrandSetters, HairTableEntriesReachTheirSetters)
{
    struct Case {
        const char16_t* label;
        SSetterArgs args;
        std::function<bool(const CBlockHair&)> stored;
    };
    // The small builders fill the one argument a setter reads and leave the others at their
    // defaults, so an entry that passes on the wrong argument stores a wrong value.
    const auto value = [](double v, EUpdateUrgency u = UpdateUrgencyDragPreview) {
        SSetterArgs a;
        a.value = v;
        a.urgency = u;
        return a;
    };
    const auto integer = [](int32_t v) {
        SSetterArgs a;
        a.intValue = v;
        a.urgency = UpdateUrgencyDragPreview;
        return a;
    };
    // No urgency is set here. The notification is expected to be a full update, unlike the
    // sliders' drag previews.
    SSetterArgs fill;
    fill.boolValue = true;
    // The row step is computed from the density, 0.75 giving 0.6, and is compared with a
    // tolerance. The other settings are stored unchanged, and 0.125 is exact in binary, so they
    // are compared with ==.
    const Case cases[] = {
        {u"Hair::SetRowStepForDensity", value(0.75),
         [](const CBlockHair& h) { return std::abs(h.rowStep - 0.6) < 1e-12; }},
        {u"Hair::DensityEx", integer(4), [](const CBlockHair& h) { return h.densityEx == 4; }},
        {u"Hair::SetLayerCount", integer(12), [](const CBlockHair& h) { return h.layerCount == 12; }},
        {u"Hair::SetFillBackground", fill, [](const CBlockHair& h) { return h.fillBackground; }},
        {u"Hair::SetDirectionChangeAmplitude", value(0.125),
         [](const CBlockHair& h) { return h.directionChangeAmplitude == 0.125; }},
        {u"Hair::SetDirectionChangeTerm", value(0.125),
         [](const CBlockHair& h) { return h.directionChangeTerm == 0.125; }},
        {u"Hair::SetWeightChangeAmplitude", value(0.125),
         [](const CBlockHair& h) { return h.weightChangeAmplitude == 0.125; }},
        {u"Hair::SetWeightChangeTerm", value(0.125),
         [](const CBlockHair& h) { return h.weightChangeTerm == 0.125; }},
        {u"Hair::SetWidthChangeAmplitude", value(0.125),
         [](const CBlockHair& h) { return h.widthChangeAmplitude == 0.125; }},
        {u"Hair::SetWidthChangeTerm", value(0.125),
         [](const CBlockHair& h) { return h.widthChangeTerm == 0.125; }},
        {u"Hair::SetWidth", value(0.125), [](const CBlockHair& h) { return h.strandWidth == 0.125; }},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
        CallSetter(document, hair, c.label, c.args);
        EXPECT_TRUE(c.stored(hair)) << Utf8(c.label);
        ASSERT_EQ(document.notifications.size(), 1u) << Utf8(c.label);
        // The string view makes this a comparison of characters. Two char16_t pointers would be
        // compared by address, which need not agree for equal literals.
        const EUpdateUrgency expected = c.label == std::u16string_view(u"Hair::SetFillBackground")
                                            ? UpdateUrgencyFull
                                            : UpdateUrgencyDragPreview;
        EXPECT_EQ(document.notifications[0].urgency, expected) << Utf8(c.label);
    }

    // The part-line setters take the curve, the point and the index.
    CTestDocument document;
    auto& hair = AddDefault<CBlockHair>(document, BlockTypeHair);
    CCurve* border = hair.head;
    // Segment 1 runs from the third to the fifth point. Value 1.0 is stored as 0.35 in the same
    // three fields whose mean the segment panel shows: width for the first two points and endWidth
    // for the last.
    SSetterArgs segment{nullptr, border, nullptr, 1, false, 0, 1.0, UpdateUrgencyDragPreview};
    CallSetter(document, hair, u"Hair::SetPartLineWidthSegment", segment);
    EXPECT_DOUBLE_EQ(PointAt(*border, 2)->width, 0.35);
    EXPECT_DOUBLE_EQ(PointAt(*border, 3)->width, 0.35);
    EXPECT_DOUBLE_EQ(PointAt(*border, 4)->endWidth, 0.35);
    // Here the index is the side code. Side 4 writes 0.5 x 0.35 = 0.175 to endWidth and must leave
    // width at 0.
    SSetterArgs side{nullptr, border, PointAt(*border, 6), 4, false, 0, 0.5, UpdateUrgencyFull};
    CallSetter(document, hair, u"Hair::SetPartLineWidthPoint", side);
    EXPECT_DOUBLE_EQ(PointAt(*border, 6)->endWidth, 0.175);
    EXPECT_DOUBLE_EQ(PointAt(*border, 6)->width, 0.0);
    ASSERT_EQ(document.notifications.size(), 2u);
    EXPECT_EQ(document.notifications[1].curve, border);

    // Called with no curve and no urgency, and still expected to ask for a full update.
    CallSetter(document, hair, u"Hair::LoadDefault", {nullptr});
    EXPECT_EQ(document.notifications.back().urgency, UpdateUrgencyFull);
}

} // namespace
