/*
 * Checks the complete tool panel: header, tab content and tree script, and how a build behaves
 * when it is cut short or runs beside the user-interface thread. Most tests set up a document and
 * build through a CPanelBuild with a chosen right, then look for icon spans or compare with a
 * golden file. The later ones call the BuildToolPanel overload that takes the document itself,
 * which shows the state published by the last NotifyControl(), so that call has to precede the
 * build. The last test starts the document's real threads and lets its control thread build panels
 * during edits.
 */
#include "panels/tool_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "document/model/tests/document_setup.h"
#include "foundation/testing/wait_until.h"
#include "panels/tests/panel_fixture.h"

namespace {

// Panel() gives the finished output of a full build, Header() just what AppendPanelHeader writes.
// Both go through Build(), which empties the panel texts, so repeated calls do not add up.
class ToolPanelTest : public PanelTest {
protected:
    // The whole panel for the right, comparable; fails the test when the
    // build is abandoned.
    std::string Panel(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        CString out;
        EXPECT_TRUE(BuildToolPanel(build, out));
        // The finished panel is in out, so the names are applied to that and not to the document's
        // panel texts.
        return Comparable(out);
    }
    std::string Header(int32_t access)
    {
        CPanelBuild build = Build(access);
        AppendPanelHeader(build);
        return Html();
    }
    static std::string ScriptPart(const std::string& panel)
    {
        // The panel is one string: the HTML, this line, then the script.
        const std::string separator =
            "\r\n(====The above is html content and the following is html command====)\r\n";
        const size_t at = panel.find(separator);
        return at == std::string::npos ? std::string("<no separator>") : panel.substr(at + separator.size());
    }
    static bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(ToolPanelTest, TreeTabHasNoContentAndShowsTheTree)
{
    AddBlock(BlockTypeRidge, u"b");
    CDocumentSetup(doc()).SetPanelTab(PanelTabTree);
    const std::string panel = Panel();
    EXPECT_EQ(ScriptPart(panel), "TreeCommand('Show');\r\n");
    CheckGolden(panel, "tree_tab.txt");
}

// Panel() also checks that the build returns true, so a tab number the panel has no page for must
// still lead to a finished panel.
TEST_F(ToolPanelTest, AnUnknownTabHasHeaderRuleAndBreaksAndHidesTheTree)
{
    AddBlock(BlockTypeRidge, u"b");
    CDocumentSetup(doc()).SetPanelTab(9);
    CheckGolden(Panel(), "unknown_tab.txt");
}

// In the step-by-step modes the page shows only the tab's content.
TEST_F(ToolPanelTest, CurveCreationModeHasNoHeaderAndNoRule)
{
    AddBlock(BlockTypeRidge, u"b");
    CDocumentSetup(doc()).SetPanelTab(PanelTabEditTool);
    CDocumentSetup(doc()).SetToolMode(ToolModeCurveEdit);
    CPanelBuild content = Build();
    BuildEditToolTab(content);
    // Copied before Panel() is called, since its Build() empties the panel texts this comes from.
    const std::string html = Html();
    const std::string panel = Panel();
    const std::string expected = html + "<br/>\r\n<br/>\r\n";
    // Comparing from position 0 shows that no header precedes the content, and the breaks directly
    // after it leave no room for a rule.
    EXPECT_EQ(panel.substr(0, expected.size()), expected);
    EXPECT_FALSE(Has(panel, "menu_file"));
}

TEST_F(ToolPanelTest, CandidateListReplacesTheTreeCommand)
{
    CBlock* plain = AddBlock(BlockTypeRidge, u"plain");
    AddBlock(BlockTypeRidge, u"dye", ColorModeDye);
    doc().Tree().Validate();
    CDocumentSetup(doc()).SelectBlock(plain);
    CDocumentSetup(doc()).SetToolMode(ToolModeAddEffector);
    const std::string script = ScriptPart(Panel());
    // The whole script is compared, so a second plain tree command after the candidate list would
    // fail the test. The dye block is a candidate because it does not act on the plain one yet.
    EXPECT_EQ(script,
              "TreeCommand('Show');\r\nTreeCommand('BlockOption,on_mouse_right_clicked,0x<dye>');\r\n");
}

TEST_F(ToolPanelTest, BlocksButtonOnlyWithBlocks)
{
    // Another tab than the selection tab is set, so the button's presence depends on the blocks
    // alone.
    CDocumentSetup(doc()).SetPanelTab(PanelTabDisplay);
    EXPECT_FALSE(Has(Header(AccessEdit), "menu_blocks"));
    AddBlock(BlockTypeRidge, u"b");
    EXPECT_TRUE(Has(Header(AccessEdit), "menu_blocks"));
}

// The tab buttons and the "Property" button by the user's right.
TEST_F(ToolPanelTest, HeaderButtonsFollowTheRights)
{
    CDocumentSetup(doc()).SelectBlock(AddBlock(BlockTypeRidge, u"b"));
    CDocumentSetup(doc()).SetPanelTab(PanelTabDisplay);
    const char* files[] = {"header_right_0.txt", "header_right_1.txt", "header_right_2.txt"};
    // The right is also the index into files, which needs the three rights to be the consecutive
    // values 0, 1 and 2.
    for (int32_t access = AccessReadImage; access <= AccessEdit; ++access)
        CheckGolden(Header(access), files[access]);
    // Nothing selected: nothing to show a property of.
    CDocumentSetup(doc()).SelectBlock(nullptr);
    // The two digits after "bottom" are the highlighted and the disabled flag: 0;1 is a button
    // that is shown but greyed out.
    EXPECT_TRUE(
        Has(Header(AccessEdit), "icon span;property.png;Property;menu_block_curve_point;;-1;-1;bottom;0;1;"));
}

// The selection tab with nothing selected (after a click on empty canvas or
// an undo that restores no selection) shows another tab, with its button
// highlighted, the "Property" button and a content; the document keeps its
// tab for the next selection.
TEST_F(ToolPanelTest, SelectionTabWithNothingSelectedShowsAnotherTab)
{
    struct Case {
        bool withBlock;
        const char* highlighted; // the tab button's command, highlighted
        const char* content;     // a part of that tab's content
        const char* tree;
    };
    // The order matters: the first case needs a document without blocks, and the block added for
    // the second one stays.
    const Case cases[] = {
        {false, "menu_add_block;;-1;-1;bottom;1;", "new_solid_block", "TreeCommand('Hide');"},
        {true, "menu_blocks;;-1;-1;bottom;1;", "", "TreeCommand('Show');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withBlock ? "with a block" : "without blocks");
        if (c.withBlock)
            AddBlock(BlockTypeRidge, u"b");
        CDocumentSetup(doc()).SetPanelTab(PanelTabSelection);
        const std::string panel = Panel();
        EXPECT_TRUE(Has(panel, "property.png;Property;menu_block_curve_point;;-1;-1;bottom;0;1;"));
        EXPECT_TRUE(Has(panel, c.highlighted));
        EXPECT_TRUE(Has(panel, c.content));
        EXPECT_TRUE(Has(ScriptPart(panel), c.tree));
        // Showing another tab must not write it back to the document, or the next selection would
        // not bring its own page up.
        EXPECT_EQ(CDocumentSetup(doc()).PanelTab(), PanelTabSelection);
    }
    // Something selected again: the selection tab is back.
    CDocumentSetup(doc()).SelectBlock(doc().AllBlocks().front());
    // The "Property" button is gone and the blocks button has lost its highlight, so the
    // substitute tab ends with the first selection.
    const std::string panel = Panel();
    EXPECT_FALSE(Has(panel, "menu_block_curve_point"));
    EXPECT_TRUE(Has(panel, "menu_blocks;;-1;-1;bottom;0;"));
    EXPECT_EQ(ShownPanelTab(doc()), PanelTabSelection);
}

// All three levels are selected together, from the block down to the curve's first point, p0.
TEST_F(ToolPanelTest, SelectionPathIsPointCurveBlockWithThePointHighlighted)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddTriangle(*block, u"c");
    NamePoints(*curve, u"p");
    CDocumentSetup(doc()).SelectBlock(block);
    CDocumentSetup(doc()).SelectCurve(curve);
    CDocumentSetup(doc()).SelectPoint(curve->points.head);
    CheckGolden(Header(AccessEdit), "selection_path.txt");
}

TEST_F(ToolPanelTest, SelectionPathShowsTheSegmentAndTheBreakSide)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddNamedCurve(*block, u"c", {{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.2}, {0.1, 0.3}}, true);
    NamePoints(*curve, u"p");
    // The break at p1 splits the four points into two segments that share p1.
    curve->points.head->next->breakPoint = 1;
    curve->segmented = 1;
    CDocumentSetup(doc()).SelectCurve(curve);
    // Segments count from 0 while their labels count from 1: index 1 is shown as "Segment 2", and
    // its command still carries 1.
    CDocumentSetup(doc()).SelectSegment(1);
    CDocumentSetup(doc()).SelectPoint(curve->points.head->next);
    // The value picks the picture of the break point, here the left one, and returns in its
    // command as the argument after the id.
    CDocumentSetup(doc()).SetPointValue(2);
    const std::string header = Header(AccessEdit);
    const size_t point = header.find("point_break_has_2_parameters_left.png");
    const size_t segment =
        header.find(";Segment%202;tool_curve_segment_show%3b0x<c>%3b1%3b1;;-1;-1;bottom;0;");
    const size_t curveIcon = header.find(";c;tool_curve_show%3b0x<c>%3b1;;-1;-1;bottom;0;");
    EXPECT_TRUE(Has(header, "tool_point_segment_show%3b0x<p1>%3b2%3b1;;48;24;bottom;1;"));
    ASSERT_NE(point, std::string::npos);
    // These comparisons pin the order point, segment, curve. A missing curve icon would give npos
    // and pass the second one, hence the separate check below.
    EXPECT_LT(point, segment);
    EXPECT_LT(segment, curveIcon);
    EXPECT_NE(curveIcon, std::string::npos);
}

TEST_F(ToolPanelTest, ModeIconsOfTheEffectAndMaskModes)
{
    struct Case {
        int32_t mode;
        std::string span;
    };
    const Case cases[] = {
        {ToolModeShowEffector, "effectee.png;Effected%20by;block_show_effector%3b0x<b>;;-1;-1;bottom;1;0;"},
        {ToolModeShowEffectee,
         "effector.png;Effected%20blocks;block_show_effectee%3b0x<b>;;-1;-1;bottom;1;0;"},
        {ToolModeAddEffector, "effectee_add_effector.png;Add%20Effector;add_effector;;-1;-1;bottom;1;0;"},
        {ToolModeAddEffectee, "effector_add_effectee.png;Add%20Effectee;add_effectee;;-1;-1;bottom;1;0;"},
        {ToolModeMaskPick, "mask_show.png;Mask;block_mask_show%3b0x<b>;;-1;-1;bottom;1;0;"},
        {ToolModeMaskAdd, "mask_add.png;Add%20mask;block_mask_add%3b0x<b>;;-1;-1;bottom;1;0;"},
    };
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    for (const Case& c : cases) {
        CDocumentSetup(doc()).SetToolMode(c.mode);
        CDocumentSetup(doc()).SelectBlock(block);
        // Position 0 means that the mode icon is the very first thing in the header, ahead of the
        // selection path.
        EXPECT_EQ(Header(AccessEdit).find("<span style=\"display:none;\">This is an icon span;" + c.span), 0u)
            << c.mode;
        // Without a selection the mode icon keeps its picture, but no command may carry a block
        // id.
        CDocumentSetup(doc()).SelectBlock(nullptr);
        // The picture is the part before the first semicolon, for example "mask_add.png".
        const std::string image = c.span.substr(0, c.span.find(';'));
        EXPECT_TRUE(Has(Header(AccessEdit), image + ";")) << c.mode;
        EXPECT_FALSE(Has(Header(AccessEdit), "0x<b>")) << c.mode;
    }
    // A new block with its default shape: no selection path.
    CDocumentSetup(doc()).SetToolMode(ToolModeNewDefault);
    CDocumentSetup(doc()).SelectBlock(block);
    EXPECT_FALSE(Has(Header(AccessEdit), "tool_block_show"));
}

// A build that a newer change cuts short assigns nothing and leaves the
// texts empty for the next one.
TEST_F(ToolPanelTest, AnAbandonedBuildLeavesTheOutputAlone)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    AddTriangle(*block, u"c");
    CDocumentSetup(doc()).SelectBlock(block);
    // Publishes the selection, which is what the overload taking the document shows.
    doc().NotifyControl();
    CString out = u"previous";
    stop = true;
    EXPECT_FALSE(BuildToolPanel(
        doc(), [this] { return stop; }, out));
    EXPECT_EQ(out, u"previous");
    // The unfinished texts must not remain, or the next build would append to them.
    EXPECT_TRUE(doc().PanelText().GetHtml().IsEmpty());
    EXPECT_FALSE(doc().PanelText().IsDisabled());

    stop = false;
    // An empty stop function stands for a build that is not interrupted.
    EXPECT_TRUE(BuildToolPanel(doc(), {}, out));
    EXPECT_TRUE(Has(Comparable(out), "tool_block_show%3b0x<b>%3b1;;-1;-1;bottom;1;0;"));
    // A completed build empties the panel texts too; its result is in out alone.
    EXPECT_TRUE(doc().PanelText().GetScript().IsEmpty());
}

// The document's own rights decide the build's.
TEST_F(ToolPanelTest, TheDocumentsRightsApply)
{
    AddBlock(BlockTypeRidge, u"b");
    CDocumentSetup(doc()).SetPanelTab(PanelTabFile);
    // This overload takes no right as an argument, so the greyed-out "Create block" button below
    // can come only from the right set here.
    doc().AccessState() = AccessReadStructure;
    doc().NotifyControl();
    CString out;
    ASSERT_TRUE(BuildToolPanel(doc(), {}, out));
    EXPECT_TRUE(Has(Comparable(out), "new_block.png;Create%20block;menu_add_block;;-1;-1;bottom;0;1;"));
}

// The control thread's build shows the tool mode, tab and selection that the
// last request published, whatever the user-interface thread wrote since, and
// only objects that still live: a published block that left the document
// since (freed by an undo) is not shown.
TEST_F(ToolPanelTest, TheControlThreadsBuildShowsWhatTheLastRequestPublished)
{
    CBlock* kept = AddBlock(BlockTypeRidge, u"b");
    AddTriangle(*kept, u"c");
    CBlock* gone = AddBlock(BlockTypeRidge, u"g");
    AddTriangle(*gone, u"d");
    CDocumentSetup(doc()).SelectBlock(kept);
    doc().NotifyControl();
    // Written after the publication and not published: the build below must still show the first
    // block and must not highlight the file tab.
    CDocumentSetup(doc()).SelectBlock(gone);
    CDocumentSetup(doc()).SetPanelTab(PanelTabFile);
    CString out;
    ASSERT_TRUE(BuildToolPanel(doc(), {}, out));
    EXPECT_TRUE(Has(Comparable(out), "tool_block_show%3b0x<b>%3b1;;-1;-1;bottom;1;0;"));
    EXPECT_FALSE(Has(Comparable(out), "0x<g>"));
    EXPECT_FALSE(Has(Comparable(out), "menu_file;;-1;-1;bottom;1"));

    doc().NotifyControl();
    // The published selection still refers to the block when it is deleted. The build has to find
    // out that it is gone and show the panel as if nothing were selected.
    CDocumentSetup(doc()).SelectBlock(nullptr);
    doc().Blocks().Delete(gone);
    ASSERT_TRUE(BuildToolPanel(doc(), {}, out));
    // The fixture keeps ids as text, so replacing names does not touch the deleted block.
    EXPECT_FALSE(Has(Comparable(out), "0x<g>"));
    EXPECT_TRUE(Has(Comparable(out), "menu_file;;-1;-1;bottom;1"));
    EXPECT_TRUE(Has(Comparable(out), "property.png;Property;menu_block_curve_point;;-1;-1;bottom;0;1;"));
}

// The program's control shell: the document's panel built on its control
// thread; completed builds are counted.
class CBuildingControlShell : public CControlThreadShell {
public:
    bool IsChannelReady() const override { return true; }
    bool HasContainerWindow() const override { return true; }
    void UpdateToolPanel() override
    {
        // The callback asks whether this control thread should stop, which lets a running build
        // give up early. BuildToolPanel then returns false and the build is not counted.
        const CBackgroundThreadControl* control = &document->ControlThread();
        CString panel;
        if (BuildToolPanel(
                *document, [control] { return CBackgroundThreadBase::ShouldStop(control); }, panel))
            builds.fetch_add(1);
    }

    // The document takes the shell in its constructor, so this is filled in afterwards, and has to
    // be before Start().
    CLumivor* document = nullptr;
    // Raised on the control thread and read by the test's thread, hence atomic.
    std::atomic<int> builds{0};
};

// Clicks, tab and mode switches and deletions of the selected block while the
// control thread builds panels: the builds read none of what the user-interface
// thread writes meanwhile (ThreadSanitizer and AddressSanitizer see it).
TEST_F(ToolPanelTest, ClicksAndDeletionsWhileTheControlThreadBuildsPanels)
{
    CBuildingControlShell control;
    // Replaces the document made by SetUp() with one that uses this control shell.
    document = std::make_unique<CLumivor>(shell, &control);
    control.document = document.get();
    CLumivor& started = *document;
    // Used before the start and again while panels are being built, so the block, its curve and
    // its tree item are added between BeginEdit and EndEdit.
    auto addBlock = [&] {
        started.BeginEdit(nullptr, nullptr);
        CBlock* block = started.AddNew(BlockTypeRidge);
        AddCurve(*block, {{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}});
        started.Tree().FindOrAddBlockItem(block);
        started.EndEdit();
        return block;
    };
    std::vector<CBlock*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(addBlock());
    started.Start();
    const int32_t tabs[] = {PanelTabSelection, PanelTabAddBlock, PanelTabEditTool,
                            PanelTabDisplay,   PanelTabFile,     PanelTabTree};
    const int32_t modes[] = {ToolModeNone, ToolModeShowEffector, ToolModeShowEffectee, ToolModeAddEffector};
    for (int step = 0; step < 120; ++step) {
        const size_t at = static_cast<size_t>(step) % blocks.size();
        // Steps 9, 19 and so on up to 119 replace a block instead of clicking. The new block takes
        // the slot of the deleted one, so later steps never select a freed block.
        if (step % 10 == 9) {
            CDocumentSetup(started).SetToolMode(ToolModeNone);
            started.DeleteBlock(blocks[at]);
            blocks[at] = addBlock();
            continue;
        }
        CDocumentSetup(started).SelectBlock(blocks[at]);
        // Six tabs and four modes cycle at different lengths, so their pairing repeats after
        // twelve steps: step 5 pairs the tree tab with ToolModeShowEffector.
        CDocumentSetup(started).SetPanelTab(tabs[step % std::size(tabs)]);
        CDocumentSetup(started).SetToolMode(modes[step % std::size(modes)]);
        started.NotifyControl();
    }
    // Builds may be cut short by the quick changes above, so the test waits until at least one has
    // run to its end.
    EXPECT_TRUE(WaitUntil([&] { return control.builds.load() > 0; }));
    // The shell is local to this test while the document belongs to the fixture and outlives it,
    // so the threads must end before the shell does.
    started.StopBackgroundThreads();
}

} // namespace
