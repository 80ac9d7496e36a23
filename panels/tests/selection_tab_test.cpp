/*
 * Checks the page about the selected object by building it over small hand-made documents. A test
 * adds blocks and curves through the fixture, names them, sets the tool mode and the selection
 * through CDocumentSetup, and calls Tab() for the finished HTML and script as one text. That text
 * is compared with a golden file or searched for single icon spans. Object ids can differ from run
 * to run, so the names must be given before the text is taken, where they replace the ids. Tab()
 * starts from emptied panel texts, so a test can change the document and build again.
 */
#include "panels/selection_tab.h"

#include <gtest/gtest.h>

#include <string>

#include "panels/tests/panel_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class SelectionTabTest : public PanelTest {
protected:
    // BuildSelectionTab writes into the document's own panel texts, and Texts() reads them back
    // from there.
    std::string Tab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        BuildSelectionTab(build);
        return Texts();
    }
    // The text from the first occurrence of the marker on (the part of a
    // page written after the property panels of curves and points).
    static std::string From(const std::string& text, const std::string& marker)
    {
        const size_t at = text.find(marker);
        // A missing marker gives a text that names it, so the golden comparison fails with the
        // cause in view; substr(npos) would throw instead.
        return at == std::string::npos ? "<" + marker + " missing>" : text.substr(at);
    }
    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        // The search goes on one character after the last hit, so overlapping occurrences count
        // too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Blocks `plain` and `dye`, the dye block acting on the plain one.
    void AddEffectPair()
    {
        plain = AddBlock(BlockTypeRidge, u"plain");
        dye = AddBlock(BlockTypeRidge, u"dye", ColorModeDye);
        doc().Tree().Validate();
        // The acting block comes first, the one acted on second. ASSERT_TRUE compiles only in a
        // function returning void, so the blocks are handed to the tests in fields.
        ASSERT_TRUE(doc().OnEffect(dye, plain));
    }

    CBlock* plain = nullptr;
    CBlock* dye = nullptr;
};

// Cut mark for From(): the property panels written before it stay out of the golden file.
constexpr char kPointsTitle[] =
    "<div>&nbsp;</div>\r\n<div>\r\n<span style=\"background:white;\">\r\nPoints: ";

// The block exists but is never passed to SelectBlock, so HTML and script stay empty and just the
// separator of Texts() is left.
TEST_F(SelectionTabTest, NothingSelectedWritesNothing)
{
    AddBlock(BlockTypeRidge, u"b");
    EXPECT_EQ(Tab(), "\n----\n");
}

// A segmented curve with a single segment shows that segment's page; only a
// one-point segment marks its point as both sides.
TEST_F(SelectionTabTest, SingleSegmentCurveShowsItsSegmentPage)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddNamedCurve(*block, u"c", {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}}, true);
    // No point has breakPoint set, so the three points form one segment.
    curve->segmented = 1;
    NamePoints(*curve, u"p");
    CDocumentSetup(doc()).SelectCurve(curve);
    CheckGolden(From(Tab(), kPointsTitle), "single_segment_page.txt");

    CCurve* single = AddNamedCurve(*block, u"one", {{0.5, 0.5}}, true);
    single->segmented = 1;
    NamePoints(*single, u"q");
    CDocumentSetup(doc()).SelectCurve(single);
    const std::string page = Tab();
    // Counted over the whole page: the single point is its one icon.
    EXPECT_EQ(Count(page, "This is an icon span;"), 1u);
    EXPECT_NE(page.find("point_break_has_2_parameters_both.png;"), std::string::npos);
    // %3b is an escaped semicolon, which keeps a command and its arguments within one field of the
    // span. NamePoints counts from 0, hence q0.
    EXPECT_NE(page.find("tool_point_segment_show%3b0x<q0>%3b1%3b1;"), std::string::npos);
}

// The break at the middle one of three points makes two segments, while the list of points still
// has three entries.
TEST_F(SelectionTabTest, WholeCurvePageListsSegmentsThenPoints)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddNamedCurve(*block, u"c", {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.1}}, true);
    curve->segmented = 1;
    curve->points.head->next->breakPoint = 1;
    NamePoints(*curve, u"p");
    CDocumentSetup(doc()).SelectCurve(curve);
    const std::string page = Tab();
    const size_t segments = page.find("Segments: ");
    ASSERT_NE(segments, std::string::npos);
    EXPECT_EQ(Count(page, "tool_curve_segment_show"), 2u);
    EXPECT_EQ(Count(page, "tool_point_show"), 3u);
    // The last segment must come before the title of the points. If that title were missing, find
    // would give npos, which passes this comparison but fails the next one.
    EXPECT_LT(page.rfind("tool_curve_segment_show"), page.find("Points: "));
    EXPECT_LT(page.find("Points: "), page.find("tool_point_show"));
}

// The footer's label and picture follow whether the curve is finished; the
// command stays that of the mode.
TEST_F(SelectionTabTest, StepByStepFooterByModeAndPoints)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    // Two points are enough to finish an open curve but not a closed one, so these two curves give
    // both states of the footer.
    CCurve* closed = AddNamedCurve(*block, u"closed", {{0.1, 0.1}, {0.2, 0.2}});
    CCurve* open = AddNamedCurve(*block, u"open", {{0.1, 0.1}, {0.2, 0.2}}, true);
    CDocumentSetup(doc()).SetToolMode(ToolModeCurveEdit);
    CDocumentSetup(doc()).SelectCurve(closed);
    CheckGolden(Tab(), "footer_cancel.txt");

    struct Case {
        CCurve* curve;
        int32_t mode;
        // Picture, label and command, the leading fields of the icon span; the loop adds the rest,
        // which is the same in each case.
        std::string span;
    };
    const Case cases[] = {
        {open, ToolModeCurveEdit, "finish.png;Finished;new_curve_finish;"},
        {closed, ToolModeNewClassic, "cancel.png;Cancel;new_step_by_step_block_finish;"},
        {closed, ToolModeFixBlock, "cancel.png;Cancel;fix_block_finish;"},
        {open, ToolModeFixCurve, "finish.png;Finished;fix_curve_finish;"},
    };
    for (const Case& c : cases) {
        CDocumentSetup(doc()).SetToolMode(c.mode);
        CDocumentSetup(doc()).SelectCurve(c.curve);
        const std::string page = Tab();
        EXPECT_NE(page.find("icon span;" + c.span + ";30;30;bottom;0;0;-1;-1;;"), std::string::npos)
            << c.span;
    }
    // The third point completes the closed curve, so the footer that read "Cancel" above now reads
    // "Finished".
    closed->AddPoint();
    CDocumentSetup(doc()).SetToolMode(ToolModeCurveEdit);
    CDocumentSetup(doc()).SelectCurve(closed);
    EXPECT_NE(Tab().find("icon span;finish.png;Finished;new_curve_finish;"), std::string::npos);

    // Another mode: no footer.
    CPanelBuild build = Build();
    // The mode changes after Build(), so the footer has to go by the mode at the time of the call.
    // The curve is still selected and finished, which leaves the mode as the reason for the empty
    // text.
    CDocumentSetup(doc()).SetToolMode(ToolModeMove);
    AppendStepByStepFooter(build);
    EXPECT_EQ(Html(), "");
}

// The last point is selected along with its curve, yet the page is still about the whole curve.
TEST_F(SelectionTabTest, StepByStepPointPageListsTheCurvesPointsAndTheFooter)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddNamedCurve(*block, u"c", {{0.1, 0.1}, {0.2, 0.2}}, true);
    NamePoints(*curve, u"p");
    CDocumentSetup(doc()).SetToolMode(ToolModeNewClassic);
    CDocumentSetup(doc()).SelectCurve(curve);
    CDocumentSetup(doc()).SelectPoint(curve->points.tail);
    CheckGolden(Tab(), "step_point_page.txt");
}

// The dye block is the only one besides the selected block and already acts on it, so no further
// candidate is left.
TEST_F(SelectionTabTest, EffectorsPageWithEveryOtherBlockListed)
{
    AddEffectPair();
    CDocumentSetup(doc()).SelectBlock(plain);
    CDocumentSetup(doc()).SetToolMode(ToolModeShowEffector);
    CheckGolden(Tab(AccessEdit), "effectors_page.txt");
}

TEST_F(SelectionTabTest, EffecteesPageOfABlockActingOnNothing)
{
    AddEffectPair();
    AddBlock(BlockTypeRidge, u"other");
    CDocumentSetup(doc()).SelectBlock(plain);
    CDocumentSetup(doc()).SetToolMode(ToolModeShowEffectee);
    CheckGolden(Tab(AccessReadStructure), "effectees_page_empty.txt");

    // Seen from the acting block: the remove command names the acting block first, then the one
    // acted on. The third block is still free, so "Add..." is enabled, the last 0 being its
    // disabled flag.
    CDocumentSetup(doc()).SelectBlock(dye);
    const std::string page = Tab(AccessEdit);
    EXPECT_NE(page.find("icon span;delete.png;Remove;remove_effect%3b0x<dye>%3b0x<plain>;;17;17;bottom;0;0;"),
              std::string::npos);
    EXPECT_NE(page.find("icon span;add_effectee.png;Add...;add_effectee;;28;28;bottom;0;0;"),
              std::string::npos);
}

// With a single block in the document there is nothing to pick, in either direction. The way back
// leads to the matching list, here block_show_effectee for ToolModeAddEffectee.
TEST_F(SelectionTabTest, CandidatePagesWithoutCandidatesLeadBack)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CDocumentSetup(doc()).SelectBlock(block);
    CDocumentSetup(doc()).SetToolMode(ToolModeAddEffector);
    CheckGolden(Tab(AccessReadImage), "no_candidate_page.txt");
    CDocumentSetup(doc()).SetToolMode(ToolModeAddEffectee);
    EXPECT_NE(Tab().find(";Back;block_show_effectee%3b0x<b>;;28;28;"), std::string::npos);
}

// Candidates are handed to the tree by script and the HTML stays empty. The dye block already acts
// on the plain one, so just the third block is offered as a new effectee.
TEST_F(SelectionTabTest, CandidatesAndMaskPicksGoToTheTreeOptions)
{
    AddEffectPair();
    AddBlock(BlockTypeRidge, u"third");
    CDocumentSetup(doc()).SelectBlock(dye);
    CDocumentSetup(doc()).SetToolMode(ToolModeAddEffectee);
    EXPECT_EQ(
        Tab(),
        "\n----\nTreeCommand('Show');\r\nTreeCommand('BlockOption,on_mouse_right_clicked,0x<third>');\r\n");
    // An existing effect does not rule a block out as a mask, so both other blocks are offered
    // here.
    CDocumentSetup(doc()).SetToolMode(ToolModeMaskAdd);
    EXPECT_EQ(Tab(), "\n----\nTreeCommand('Show');\r\n"
                     "TreeCommand('BlockOption,on_mouse_right_clicked,0x<plain>,0x<third>');\r\n");
}

TEST_F(SelectionTabTest, MaskPage)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    block->mask = AddBlock(BlockTypeRidge, u"m");
    block->maskMode = 2;
    CDocumentSetup(doc()).SelectBlock(block);
    CDocumentSetup(doc()).SetToolMode(ToolModeMaskPick);
    CheckGolden(Tab(), "mask_page.txt");
    // With the mask disabled, "In valid" is greyed out (flags 0;1) and "Disabled" is highlighted
    // (flags 1;0), its command carrying 0.
    block->maskDisabled = true;
    const std::string page = Tab();
    EXPECT_NE(page.find(";In%20valid;block_mask_in_valid%3b0x<b>;;-1;-1;bottom;0;1;"), std::string::npos);
    EXPECT_NE(page.find(";Disabled;block_mask_disable%3b0x<b>%3b0;;-1;-1;bottom;1;0;"), std::string::npos);
}

// One broken curve: the fix icon fixes the whole block. Two: one icon each,
// named after its curve.
TEST_F(SelectionTabTest, FixIconsOfBrokenCurves)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    AddTriangle(*block, u"good");
    // One point is too few for a closed curve, and for the open one added later, so both count as
    // broken.
    AddNamedCurve(*block, u"bad one", {{0.1, 0.1}});
    CDocumentSetup(doc()).SelectBlock(block);
    CheckGolden(Tab(), "block_page_one_broken.txt");

    AddNamedCurve(*block, u"bad two", {{0.1, 0.1}}, true);
    const std::string page = Tab();
    EXPECT_EQ(page.find("fix_block"), std::string::npos);
    // The label has %20 for the space but the id does not: names are put in after the page has
    // been written and escaped.
    EXPECT_NE(page.find("icon span;fix_close_curve.png;Fix%20bad%20one;fix_curve%3b0x<bad "
                        "one>;;-1;-1;bottom;0;0;120;-1;"),
              std::string::npos);
    EXPECT_NE(
        page.find(
            "icon span;fix_open_curve.png;Fix%20bad%20two;fix_curve%3b0x<bad two>;;-1;-1;bottom;0;0;120;-1;"),
        std::string::npos);
}

// A build abandoned while curve icons render ends the page there.
TEST_F(SelectionTabTest, AnAbandonedBuildStopsTheCurveIcons)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    AddTriangle(*block, u"first");
    AddTriangle(*block, u"second");
    CDocumentSetup(doc()).SelectBlock(block);
    // The build asks the fixture's flag through a callback, so setting it before Tab() abandons
    // the build at its first check. Both curves are usable and would otherwise get rendered icons.
    stop = true;
    const std::string page = Tab();
    EXPECT_EQ(page.find("tool_curve_show"), std::string::npos);
    EXPECT_EQ(page.find("Curves: "), std::string::npos);
}

} // namespace
