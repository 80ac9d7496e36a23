/*
 * Runs the document's block commands on small hand-made drawings and checks what each one leaves
 * in the selection, the panel tab, the blocks and the curve points. A test builds its curves
 * through the fixture, calls a command, then reads both the answer (false when the command did
 * nothing) and the state behind it. Width zooming depends on an order of calls: the widths are
 * saved first, every zoom step scales the saved values, and clearing them ends the zoom. Fake
 * workers supply the pause counts and pending urgencies that show how rendering was asked for.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "blocks/testing/test_document.h"
#include "document/edit/block_commands.h"
#include "document/model/tests/document_doubles.h"

namespace {

// The fixture is built anew for each test, so no selection, tool mode or width snapshot carries
// over from one test to the next.
class BlockCommandsTest : public DocumentTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first; only then is the document made that doc() and
        // commands() dereference without a check.
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
    }
    CLumivor& doc() { return *document; }
    CBlockCommands& commands() { return document->BlockCommands(); }

    // A solid block with one closed curve of three points.
    CBlock* AddSolid(CCurve** curve = nullptr)
    {
        CBlock* block = doc().AddNew(BlockTypeSolid);
        // The points keep width 0.5 until a test changes them, which is where the 0.5 in the
        // expected lists below comes from.
        CCurve* c = AddCurve(*block, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}});
        if (curve != nullptr)
            *curve = c;
        return block;
    }
    static std::vector<double> Widths(const CCurve& curve)
    {
        // The list follows the order of the points and holds only the width field. The end width
        // of a point has to be checked separately, as the segment tests do.
        std::vector<double> widths;
        for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next)
            widths.push_back(p->width);
        return widths;
    }
};

// Walks the list from the head, counting from zero. An index past the end gives null, which the
// callers here do not test for, so they must ask for a point the curve has.
CCurvePoint* PointAt(CCurve& curve, int index)
{
    CCurvePoint* p = curve.points.head;
    for (int i = 0; i < index && p != nullptr; ++i)
        p = p->next;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Objects the document does not hold

// A curve or point outside the document - a stale address of the page, or an
// object of another block list - is never written to, and the operations the
// history records report that nothing happened.
TEST_F(BlockCommandsTest, ObjectsOutsideTheDocumentChangeNothing)
{
    CCurve* mine = nullptr;
    AddSolid(&mine);
    // The foreign objects are live ones that merely lie outside the document. A command that wrote
    // to them would therefore show in the checks below instead of crashing the test.
    CBlockSolid foreignBlock;
    CCurve foreign;
    foreign.name = u"foreign";
    CCurvePoint* foreignPoint = foreign.AddPoint();
    // The width differs from the 0.9 the width commands ask for, so a write to the point cannot go
    // unnoticed.
    foreignPoint->width = 0.25;
    const int32_t mode = doc().ToolState().mode;
    const int32_t tab = doc().ToolState().panelTab;

    // The lambdas are run later, in the loop, and each word names its command in the failure
    // message. They capture by reference, so the foreign objects have to outlive the table.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"point_break", [&] { return commands().OnPointBreak(foreignPoint, true); }},
        {"curve_rename", [&] { return commands().OnCurveRename(&foreign, u"x"); }},
        {"block_rename", [&] { return commands().OnBlockRename(&foreignBlock, u"x"); }},
        {"block_visible", [&] { return commands().OnBlockVisible(&foreignBlock, false); }},
        {"curve_width", [&] { return commands().OnCurveWidth(&foreign, 0.9, UpdateUrgencyFull); }},
        {"curve_segment_width",
         [&] { return commands().OnCurveSegmentWidth(&foreign, 0, 0.9, UpdateUrgencyFull); }},
        {"point_width", [&] { return commands().OnPointWidth(foreignPoint, 0.9, UpdateUrgencyFull); }},
        {"point_main_weight",
         [&] { return commands().OnPointMainWeight(foreignPoint, 0.3, UpdateUrgencyFull); }},
        {"save_original_data", [&] { return commands().OnSaveOriginalData(&foreign); }},
        {"curve_width_zoom", [&] { return commands().OnCurveWidthZoom(&foreign, 2.0, UpdateUrgencyFull); }},
        {"fix_curve", [&] { return commands().OnFixCurve(&foreign); }},
        {"fix_block", [&] { return commands().OnFixBlock(&foreignBlock); }},
        {"block_set_bright",
         [&] { return commands().OnBlockSetBright(&foreignBlock, 0.5, UpdateUrgencyFull); }},
    };
    for (const auto& [word, run] : cases) {
        EXPECT_FALSE(run()) << word;
        // The mode is compared after each command and not just once at the end, because the two
        // fix commands switch the tool mode when they accept their object.
        EXPECT_EQ(doc().ToolState().mode, mode) << word;
    }
    // These four are judged only by their effects: an accepted call would set a mark, fill the
    // selection or turn the panel to the selection tab.
    commands().OnPointSelect(foreignPoint, true);
    commands().OnCurveSelect(&foreign, true);
    commands().OnToolPointShow(foreignPoint, 0, true);
    commands().OnToolCurveShow(&foreign, -1, true);

    EXPECT_EQ(foreignPoint->breakPoint, 0);
    EXPECT_EQ(foreignPoint->selected, 0);
    EXPECT_EQ(foreignPoint->width, 0.25);
    EXPECT_EQ(foreign.name, CString(u"foreign"));
    EXPECT_EQ(foreign.selected, 0);
    // Fixing a curve sets its broken flag, so 0 here shows that the refused fix stopped before
    // touching the curve.
    EXPECT_EQ(foreign.broken, 0);
    // Fixing a block without a closed curve adds a border to it. The foreign block is empty, so a
    // count of 0 proves that none was added.
    EXPECT_EQ(foreignBlock.count, 0);
    EXPECT_EQ(doc().Selection().point, nullptr);
    EXPECT_EQ(doc().Selection().curve, nullptr);
    EXPECT_EQ(doc().WidthSnapshot().curve, nullptr);
    EXPECT_EQ(doc().ToolState().panelTab, tab);
}

TEST_F(BlockCommandsTest, OutOfRangeSettingsAreRefused)
{
    CCurve* curve = nullptr;
    CBlock* block = AddSolid(&curve);
    // The colour type is tried on both sides of its range, 5 above and -1 below. The top type
    // picks one of the gradient sets 0 and 1, so 2 is the first value past the end.
    EXPECT_FALSE(commands().OnBlockSetColorType(block, 5));
    EXPECT_FALSE(commands().OnBlockSetColorType(block, -1));
    EXPECT_FALSE(commands().OnBlockSetTopType(block, 2));
    // The curve has no break point, so there is no segment 1 to set.
    EXPECT_FALSE(commands().OnCurveSegmentWidth(curve, 1, 0.5, UpdateUrgencyFull));
    // NaN compares false with everything, so a range check made of less-than and greater-than
    // tests can let it through. It has to be refused before it reaches the points.
    EXPECT_FALSE(commands().OnCurveWidth(curve, std::nan(""), UpdateUrgencyFull));
    EXPECT_EQ(block->colorMode, ColorModeGradient);
    EXPECT_EQ(block->topType, 0);
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.5, 0.5, 0.5}));

    // A segment the curve does not have shows the whole curve.
    commands().OnToolCurveShow(curve, 7, true);
    EXPECT_EQ(doc().Selection().curve, curve);
    EXPECT_EQ(doc().Selection().segment, -1);
}

// ---------------------------------------------------------------------------
// Selection and panel tabs

TEST_F(BlockCommandsTest, HidingAPanelChoosesTheTabByWhatIsLeft)
{
    // With no block in the document the panel falls back to adding one. Once a block exists, the
    // same call leads to the tree instead.
    commands().OnToolBlockShow(nullptr, false);
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabAddBlock);

    CCurve* curve = nullptr;
    CBlock* block = AddSolid(&curve);
    commands().OnToolBlockShow(block, false);
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabTree);

    CCurvePoint* point = PointAt(*curve, 1);
    // A running tool is set up first, to show that putting a point in the panel also ends the
    // tool.
    doc().ToolState().mode = ToolModeZoom;
    // Only the point and its value number are passed; the command finds the curve and the block
    // that hold the point and selects them too.
    commands().OnToolPointShow(point, 3, true);
    EXPECT_EQ(doc().ToolState().mode, ToolModeNone);
    EXPECT_EQ(doc().Selection().point, point);
    EXPECT_EQ(doc().Selection().pointValue, 3);
    EXPECT_EQ(doc().Selection().block, block);
    EXPECT_EQ(doc().Selection().curve, curve);
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabSelection);

    // The block and curve stay the panel's subject.
    commands().OnToolPointShow(point, 0, false);
    EXPECT_EQ(doc().Selection().point, nullptr);
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabSelection);

    // Hiding works from the inside out: the segment and curve go first, then the block. As the
    // block still exists in the document, the tab ends at the tree and not at adding a block.
    commands().OnToolCurveShow(curve, 0, true);
    EXPECT_EQ(doc().Selection().segment, 0);
    commands().OnToolCurveShow(curve, -1, false);
    commands().OnToolBlockShow(block, false);
    EXPECT_EQ(doc().Selection().curve, nullptr);
    EXPECT_EQ(doc().Selection().block, nullptr);
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabTree);
}

TEST_F(BlockCommandsTest, MenuWordsSwitchTabsAndTheFirstOnlyWithASubject)
{
    // The file tab is a value the command would not choose itself, so finding it unchanged shows
    // that the command did nothing without a selected block, curve or point.
    doc().ToolState().panelTab = PanelTabFile;
    commands().OnMenuBlockCurvePoint();
    EXPECT_EQ(doc().ToolState().panelTab, PanelTabFile);

    struct Case {
        void (CBlockCommands::*menu)();
        int32_t tab;
        bool leavesMode;
    };
    // The last column says whether the word also ends the running tool. Display and file only turn
    // the panel, so a zoom in progress goes on.
    const Case cases[] = {{&CBlockCommands::OnMenuBlocks, PanelTabTree, true},
                          {&CBlockCommands::OnMenuAddBlock, PanelTabAddBlock, true},
                          {&CBlockCommands::OnMenuEditTool, PanelTabEditTool, true},
                          {&CBlockCommands::OnMenuDisplay, PanelTabDisplay, false},
                          {&CBlockCommands::OnMenuFile, PanelTabFile, false}};
    for (const Case& c : cases) {
        // The mode is set again for every case, since the case before may have cleared it.
        doc().ToolState().mode = ToolModeZoom;
        (commands().*c.menu)();
        EXPECT_EQ(doc().ToolState().panelTab, c.tab);
        EXPECT_EQ(doc().ToolState().mode, c.leavesMode ? ToolModeNone : ToolModeZoom) << c.tab;
    }
}

// ---------------------------------------------------------------------------
// Block settings

TEST_F(BlockCommandsTest, BrightnessKeepsItsSignApart)
{
    CBlock* block = AddSolid();
    // The value -0.4 is split into a cleared brighten flag and the amount 0.4.
    ASSERT_TRUE(commands().OnBlockSetBright(block, -0.4, UpdateUrgencyFull));
    EXPECT_FALSE(block->brighten);
    EXPECT_DOUBLE_EQ(block->brightness, 0.4);
    // Zero counts as brightening. It follows a negative value here, so the flag has to be written
    // again and cannot just be left as it was.
    ASSERT_TRUE(commands().OnBlockSetBright(block, 0.0, UpdateUrgencyFull));
    EXPECT_TRUE(block->brighten);
    EXPECT_EQ(block->brightness, 0.0);
}

// A dragged value renders a preview and keeps the icon; a final one renders
// at full quality and has the tree send the icon again.
TEST_F(BlockCommandsTest, ColourFollowsItsPairAndOnlyFinalValuesResendTheIcon)
{
    CBlock* block = AddSolid();
    // With the common alpha option on, setting either colour of the pair gives its alpha to the
    // other one as well.
    block->colorPair.options[ColorOptionCommonAlpha] = 1;
    block->treeIconCurrent = true;
    // The green or blue part may come in above a byte's range: the 300 given for blue is stored as
    // 255. The alpha 40 also reaches the second colour.
    ASSERT_TRUE(commands().OnBlockSetColor1(block, 10, 20, 300, 40, UpdateUrgencyDragPreview));
    EXPECT_EQ(block->colorPair.first, (CRgba{10, 20, 255, 40}));
    EXPECT_EQ(block->colorPair.second.alpha, 40);
    EXPECT_TRUE(block->treeIconCurrent);
    EXPECT_EQ(fakes[0].GetPendingUrgency(), UpdateUrgencyDraft);

    // The alpha is shared in this direction too: 99 given to the second colour shows up in the
    // first.
    ASSERT_TRUE(commands().OnBlockSetColor2(block, 1, 2, 3, 99, UpdateUrgencyFull));
    EXPECT_EQ(block->colorPair.first.alpha, 99);
    EXPECT_FALSE(block->treeIconCurrent);
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);

    // The exchange moves the second colour (1, 2, 3, 99) into first place.
    ASSERT_TRUE(commands().OnBlockSetColorExchange(block));
    EXPECT_EQ(block->colorPair.first, (CRgba{1, 2, 3, 99}));
}

TEST_F(BlockCommandsTest, GradientSettingsGoToTheSetOfTheTopType)
{
    CBlock* block = AddSolid();
    // The gradient commands take no set number. They write to the set that the top type names at
    // the time of the call, so the top type has to be set before them.
    ASSERT_TRUE(commands().OnBlockSetTopType(block, 1));
    ASSERT_TRUE(commands().OnBlockSetGradientTypeMain(block, 3));
    ASSERT_TRUE(commands().OnBlockSetHighlightPowerBranch(block, 0.25, UpdateUrgencyFull));
    EXPECT_EQ(block->gradientSets[1].main.type, 3);
    EXPECT_EQ(block->gradientSets[1].branch.parameter, 0.25);
    EXPECT_NE(block->gradientSets[0].main.type, 3);
}

// A colour mode change moves the block in the tree inside the edit bracket.
TEST_F(BlockCommandsTest, ColourTypeChangesTheTreeInsideTheBracket)
{
    CBlock* block = AddSolid();
    // The block gets its tree item before the command, so that there is one to move when the
    // colour mode changes.
    doc().Tree().FindOrAddBlockItem(block);
    // Making the block may already have paused the workers. The counters start again at zero so
    // that the single pause expected below belongs to the command alone.
    for (CCountingWorker& w : fakes)
        w.pauses = 0;
    ASSERT_TRUE(commands().OnBlockSetColorType(block, ColorModeTransparency));
    EXPECT_EQ(block->colorMode, ColorModeTransparency);
    EXPECT_EQ(doc().Tree().ClassOf(doc().Tree().FirstItemOf(block)), EEffectClass::kSuperEffector);
    for (CCountingWorker& w : fakes)
        EXPECT_EQ(w.pauses, 1);
    EXPECT_FALSE(block->treeIconCurrent);
}

// ---------------------------------------------------------------------------
// Width profile

TEST_F(BlockCommandsTest, MainWeightStoresTheSliderComplement)
{
    CCurve* curve = nullptr;
    CBlock* block = AddSolid(&curve);
    block->treeIconCurrent = true;
    // The slider value 0.3 is stored as 1 - 0.3 = 0.7 in every point of the curve, while the point
    // command below changes its own point only.
    ASSERT_TRUE(commands().OnCurveMainWeight(curve, 0.3, UpdateUrgencyDragPreview));
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        EXPECT_DOUBLE_EQ(p->mainWeight, 0.7);
    EXPECT_TRUE(block->treeIconCurrent);
    ASSERT_TRUE(commands().OnPointMainWeight(curve->points.head, 0.9, UpdateUrgencyFull));
    // In binary floating point 1 - 0.9 is not exactly 0.1, hence the tolerance.
    EXPECT_NEAR(curve->points.head->mainWeight, 0.1, 1e-12);
    EXPECT_FALSE(block->treeIconCurrent);
}

// A point that follows another stands where the other stands and shows its
// width: the curve's width goes to the followed point, whose block renders
// again.
TEST_F(BlockCommandsTest, CurveWidthWritesTheEndsOfFollowChains)
{
    CCurve* source = nullptr;
    CCurve* curve = nullptr;
    CBlock* sourceBlock = AddSolid(&source);
    AddSolid(&curve);
    curve->points.head->followed = source->points.head;
    // The buffer is marked as rendered beforehand, so that the state found afterwards can only
    // come from the width command.
    sourceBlock->renderBuffer.state = BufferRendered;
    ASSERT_TRUE(commands().OnCurveWidth(curve, 0.8, UpdateUrgencyFull));
    // The followed point's own block shows the new width as well.
    EXPECT_EQ(sourceBlock->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(source->points.head->width, 0.8);
    EXPECT_EQ(source->points.head->endWidth, 0.8);
    EXPECT_EQ(curve->points.head->width, 0.5);
    // The follower keeps its own stored 0.5, as its width is taken from the point it follows; the
    // two points that follow nothing take 0.8 directly.
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.5, 0.8, 0.8}));
}

// Segment 1 of an open curve broken at its third point: its first point takes
// the width, its last the end width, the inner ones both.
TEST_F(BlockCommandsTest, SegmentWidthKeepsTheOtherSidesOfItsEnds)
{
    CBlock* block = doc().AddNew(BlockTypeSnake);
    CCurve* curve = AddCurve(*block, {{0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}}, true);
    // The break at index 2 splits the curve into segment 0 (points 0 to 2) and segment 1 (points 2
    // to 4).
    PointAt(*curve, 2)->breakPoint = 1;
    ASSERT_TRUE(commands().OnCurveSegmentWidth(curve, 1, 0.9, UpdateUrgencyFull));
    // The two segments share point 2. Its end width belongs to the segment arriving there and
    // stays 0.5, while its width belongs to the one leaving and becomes 0.9. At point 4 only the
    // end width lies in segment 1.
    const double widths[] = {0.5, 0.5, 0.9, 0.9, 0.5};
    const double ends[] = {0.5, 0.5, 0.5, 0.9, 0.9};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PointAt(*curve, i)->width, widths[i]) << i;
        EXPECT_EQ(PointAt(*curve, i)->endWidth, ends[i]) << i;
    }
}

// One factor is used for all points, so their proportions last even when the limit cuts the
// factor: 1 / 0.5 = 2 turns 0.5, 0.25 and 0.1 into 1.0, 0.5 and 0.2.
TEST_F(BlockCommandsTest, WidthZoomStopsWhereTheWidestPointReachesOne)
{
    CCurve* curve = nullptr;
    AddSolid(&curve);
    PointAt(*curve, 0)->width = 0.5;
    PointAt(*curve, 1)->width = 0.25;
    PointAt(*curve, 2)->width = 0.1;
    ASSERT_TRUE(commands().OnSaveOriginalData(curve));

    // The slider at its right end asks for 3; the widest point allows 2.
    ASSERT_TRUE(commands().OnCurveWidthZoom(curve, 3.0, UpdateUrgencyDragPreview));
    EXPECT_EQ(Widths(*curve), (std::vector<double>{1.0, 0.5, 0.2}));
    // Each step scales the saved widths, not the present ones.
    ASSERT_TRUE(commands().OnCurveWidthZoom(curve, 0.5, UpdateUrgencyFull));
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.25, 0.125, 0.05}));
    // A factor of 1 reports that nothing happened, and the last check of the test finds the widths
    // as the step of 0.5 left them.
    EXPECT_FALSE(commands().OnCurveWidthZoom(curve, 1.0, UpdateUrgencyFull));
    // The snapshot was taken of the whole curve, so a segment zoom does not accept it, not even
    // for segment 0.
    EXPECT_FALSE(commands().OnCurveSegmentWidthZoom(curve, 0, 2.0, UpdateUrgencyFull));

    doc().OnClearOriginalData();
    EXPECT_FALSE(commands().OnCurveWidthZoom(curve, 2.0, UpdateUrgencyFull));
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.25, 0.125, 0.05}));
}

TEST_F(BlockCommandsTest, WidthZoomOfAnotherCurveIsIgnored)
{
    CCurve* first = nullptr;
    CCurve* second = nullptr;
    AddSolid(&first);
    AddSolid(&second);
    // The snapshot remembers which curve it was taken from; a zoom of another curve finds no
    // widths of its own to scale.
    ASSERT_TRUE(commands().OnSaveOriginalData(first));
    EXPECT_FALSE(commands().OnCurveWidthZoom(second, 2.0, UpdateUrgencyFull));
    EXPECT_EQ(Widths(*second), (std::vector<double>{0.5, 0.5, 0.5}));
}

// The curve may have more or fewer points than the snapshot (a point inserted
// meanwhile, a snapshot from a longer state): only the points both hold change.
TEST_F(BlockCommandsTest, WidthZoomStaysWithinTheSnapshot)
{
    CCurve* curve = nullptr;
    AddSolid(&curve);
    ASSERT_TRUE(commands().OnSaveOriginalData(curve));
    // The snapshot holds three points and the curve now has four. The appended one has no saved
    // width and keeps its 0.3.
    curve->AddPoint()->width = 0.3;
    ASSERT_TRUE(commands().OnCurveWidthZoom(curve, 0.5, UpdateUrgencyFull));
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.25, 0.25, 0.25, 0.3}));

    // Now the snapshot is the longer one, 40 entries for four points, and the scaling has to stop
    // at the end of the curve. Each point gets 0.2 * 2 = 0.4, whatever width it had.
    doc().WidthSnapshot().widths.assign(40, 0.2);
    doc().WidthSnapshot().endWidths.assign(40, 0.2);
    ASSERT_TRUE(commands().OnCurveWidthZoom(curve, 2.0, UpdateUrgencyFull));
    EXPECT_EQ(Widths(*curve), (std::vector<double>{0.4, 0.4, 0.4, 0.4}));
}

TEST_F(BlockCommandsTest, SegmentWidthZoomScalesOnlyItsSegment)
{
    CBlock* block = doc().AddNew(BlockTypeSnake);
    CCurve* curve = AddCurve(*block, {{0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}}, true);
    // Segment 0 runs from point 0 to point 1 and segment 1 from point 1 to point 3.
    PointAt(*curve, 1)->breakPoint = 1;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->width = p->endWidth = 0.2;
    ASSERT_TRUE(commands().OnSaveSegmentOriginalData(curve, 1));
    // This is the reverse of the whole-curve case: a snapshot of one segment does not serve a zoom
    // of the whole curve.
    EXPECT_FALSE(commands().OnCurveWidthZoom(curve, 2.0, UpdateUrgencyFull));
    ASSERT_TRUE(commands().OnCurveSegmentWidthZoom(curve, 1, 2.0, UpdateUrgencyFull));
    EXPECT_DOUBLE_EQ(PointAt(*curve, 0)->width, 0.2);
    // Point 1 ends segment 0, so its end width stays at 0.2, while its width opens segment 1 and
    // doubles to 0.4.
    EXPECT_DOUBLE_EQ(PointAt(*curve, 1)->endWidth, 0.2);
    EXPECT_DOUBLE_EQ(PointAt(*curve, 1)->width, 0.4);
    EXPECT_DOUBLE_EQ(PointAt(*curve, 2)->width, 0.4);
    EXPECT_DOUBLE_EQ(PointAt(*curve, 3)->endWidth, 0.4);
}

// ---------------------------------------------------------------------------
// Fixing

TEST_F(BlockCommandsTest, FixBlockWithOnlyOpenCurvesAddsABorder)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    AddCurve(*block, {{0, 0}, {0.2, 0.2}}, true);
    ASSERT_TRUE(commands().OnFixBlock(block));
    // The count is checked fatally, since the tail read next is the border only if a second curve
    // was really added.
    ASSERT_EQ(block->count, 2);
    CCurve* border = block->tail;
    EXPECT_EQ(border->name, CString(u"Border"));
    EXPECT_EQ(border->open, 0);
    EXPECT_EQ(border->selected, 1);
    EXPECT_EQ(border->creating, 0);
    EXPECT_EQ(border->broken, 1);
    EXPECT_EQ(doc().ToolState().mode, ToolModeFixBlock);
    EXPECT_EQ(doc().Selection().block, block);
    EXPECT_EQ(doc().Selection().curve, border);
    EXPECT_EQ(doc().Selection().point, nullptr);
    // The border starts without points, so every point clicked from now on is a new one and the
    // count begins at 0.
    EXPECT_EQ(doc().History().firstNewPoint, 0);
}

TEST_F(BlockCommandsTest, FixBlockPrefersAPlainFirstCurveThenAnyClosedOne)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    AddCurve(*block, {{0, 0}, {0.2, 0.2}}, true);
    CCurve* closed = AddCurve(*block, {{0, 0}, {0.2, 0}, {0.2, 0.2}});
    // The closed curve is marked broken, so it is no plain curve, and the first curve is open. The
    // command still takes the closed one rather than adding a border.
    closed->broken = 1;
    ASSERT_TRUE(commands().OnFixBlock(block));
    EXPECT_EQ(block->count, 2);
    EXPECT_EQ(doc().Selection().curve, closed);
    // The chosen curve already has three points, so the points added by the fix start at index 3.
    EXPECT_EQ(doc().History().firstNewPoint, 3);
}

TEST_F(BlockCommandsTest, FixCurveBreaksItAndCountsItsPoints)
{
    CCurve* curve = nullptr;
    CBlock* block = AddSolid(&curve);
    // A point is selected first to show that the fix clears it and leaves just the block and curve
    // selected.
    doc().Selection().point = curve->points.head;
    ASSERT_TRUE(commands().OnFixCurve(curve));
    EXPECT_EQ(doc().ToolState().mode, ToolModeFixCurve);
    EXPECT_EQ(curve->broken, 1);
    EXPECT_EQ(doc().Selection().block, block);
    EXPECT_EQ(doc().Selection().curve, curve);
    EXPECT_EQ(doc().Selection().point, nullptr);
    EXPECT_EQ(doc().History().firstNewPoint, 3);
}
