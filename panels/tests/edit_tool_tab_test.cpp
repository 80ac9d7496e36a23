// The edit tool tab: whole tabs pinned as golden texts (an empty document,
// one selected point, a closed two-point outline, the insert tool active, a
// user who may only see the image), and the rules that enable each tool.
#include "panels/edit_tool_tab.h"

#include <gtest/gtest.h>

#include "panels/tests/panel_tab_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class EditToolTabTest : public PanelTabTest {
protected:
    // A ring block with one closed curve of the given number of points.
    CCurve* Outline(int points)
    {
        CBlock* ring = AddBlock(BlockTypeRing, u"Ring");
        std::vector<std::pair<double, double>> at;
        for (int i = 0; i < points; ++i)
            at.emplace_back(0.1 * (i + 1), 0.2 * (i % 2));
        return AddNamedCurve(*ring, u"Border", at);
    }

    void BuildTab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        BuildEditToolTab(build);
    }
};

TEST_F(EditToolTabTest, EmptyDocumentDisablesUndoRedoAndEveryTool)
{
    BuildTab();
    CheckGolden("edit_tool_tab/empty_document.txt");
    for (const char16_t* label : {u"Undo", u"Redo"}) {
        EXPECT_TRUE(IconDisabled(label));
        EXPECT_TRUE(IconCommand(label).IsEmpty());
    }
    for (const char16_t* label :
         {u"Insert point", u"Delete point", u"Delete block", u"Move", u"Zoom", u"Rotate"})
        EXPECT_TRUE(IconDisabled(label)) << ToUtf8(CString(label)).GetString();
    EXPECT_FALSE(IconDisabled(u"History"));
}

// Two recorded states: undo goes back to the first; nothing to redo.
TEST_F(EditToolTabTest, UndoLeadsToThePreviousHistoryEntry)
{
    Doc().RecordHistory(u"file_new");
    AddBlock(BlockTypeSolid, u"Solid");
    Doc().RecordHistory(u"new_solid_block");
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Undo"));
    EXPECT_EQ(IconCommand(u"Undo"), u"history;0");
    EXPECT_TRUE(IconDisabled(u"Redo"));
}

// One selected point moves and rotates but cannot be zoomed; a second one
// can.
TEST_F(EditToolTabTest, SelectedPointsEnableMoveRotateAndThenZoom)
{
    CCurve* curve = Outline(3);
    curve->points.head->selected = 1;
    BuildTab();
    CheckGolden("edit_tool_tab/one_selected_point.txt");
    EXPECT_FALSE(IconDisabled(u"Move"));
    EXPECT_FALSE(IconDisabled(u"Rotate"));
    EXPECT_TRUE(IconDisabled(u"Zoom"));

    curve->points.tail->selected = 1;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom"));
}

// A point counts as selected through its follow root; a selected curve or
// block makes the selection wide at once.
TEST_F(EditToolTabTest, SelectionCountsFollowRootsCurvesAndBlocks)
{
    CCurve* curve = Outline(3);
    CCurvePoint* first = curve->points.head;
    CCurvePoint* last = curve->points.tail;
    first->followed = last;
    last->selected = 1;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom")); // the last point and its follower
    first->followed = nullptr;
    last->selected = 0;

    curve->selected = 1;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom"));
    curve->selected = 0;

    Doc().FindBlockOfCurve(curve)->selected = true;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom"));
    EXPECT_FALSE(IconDisabled(u"Move"));
}

// Two points make no closed outline, so no point can be inserted and no block
// is complete; an open stroke of two points is complete.
TEST_F(EditToolTabTest, ClosedTwoPointOutlineAllowsOnlyDeletingPoints)
{
    CCurve* curve = Outline(2);
    BuildTab();
    CheckGolden("edit_tool_tab/closed_two_point_outline.txt");
    EXPECT_TRUE(IconDisabled(u"Insert point"));
    EXPECT_TRUE(IconDisabled(u"Delete block"));
    EXPECT_FALSE(IconDisabled(u"Delete point"));

    curve->open = 1;
    BuildTab();
    for (const char16_t* label : {u"Insert point", u"Delete point", u"Delete block"})
        EXPECT_FALSE(IconDisabled(label)) << ToUtf8(CString(label)).GetString();
}

TEST_F(EditToolTabTest, PointEditFlagsByCurve)
{
    struct Case {
        int points;
        bool open;
        bool broken;
        bool shape; // block and insert tools
        bool point;
    };
    for (const Case& c : {Case{0, true, false, false, false}, Case{1, true, false, false, true},
                          Case{2, false, false, false, true}, Case{2, true, false, true, true},
                          Case{2, false, true, true, true}, Case{3, false, false, true, true}}) {
        CLumivor& doc = Doc();
        CBlock* block = AddBlock(BlockTypeRing, u"Ring");
        CCurve* curve =
            AddNamedCurve(*block, u"Border", std::vector<std::pair<double, double>>(c.points), c.open);
        curve->broken = c.broken ? 1 : 0;
        const CPointEditFlags flags = GetPointEditFlags(doc);
        EXPECT_EQ(flags.blockTool, c.shape) << c.points << c.open << c.broken;
        EXPECT_EQ(flags.insertTool, c.shape) << c.points << c.open << c.broken;
        EXPECT_EQ(flags.pointTool, c.point) << c.points << c.open << c.broken;
        doc.DeleteBlock(block);
    }
}

TEST_F(EditToolTabTest, InsertToolActiveIsHighlightedLeavesAndExplains)
{
    Outline(3);
    CDocumentSetup(Doc()).SetToolMode(ToolModeInsertPoint);
    BuildTab();
    CheckGolden("edit_tool_tab/insert_point_mode.txt");
    EXPECT_TRUE(IconHighlighted(u"Insert point"));
    EXPECT_EQ(IconCommand(u"Insert point"), u"insert_point;0");
    EXPECT_EQ(IconCommand(u"Delete point"), u"delete_point;1");
}

// Every other tool mode of the tab: its icon highlighted with the leaving
// command, its tip, the Cancel icon.
TEST_F(EditToolTabTest, ActiveToolsShowTheirTipAndCancel)
{
    Outline(3);
    struct Case {
        int32_t mode;
        const char16_t* label;
        const char16_t* command;
        const char16_t* tip;
    };
    for (const Case& c : {
             Case{ToolModeDeletePoint, u"Delete point", u"delete_point;0", u"Move cursor to the point"},
             Case{ToolModeDeleteBlock, u"Delete block", u"delete_block;0", u"Move cursor to the block"},
             Case{ToolModeMove, u"Move", u"move;0", u"Drag in workspace window to move selection."},
             Case{ToolModeZoom, u"Zoom", u"zoom;0", u"drag zoom icon to change zoom center."},
             Case{ToolModeRotate, u"Rotate", u"rotate;0", u"drag rotate icon to change rotate center."},
         }) {
        CDocumentSetup(Doc()).SetToolMode(c.mode);
        BuildTab();
        EXPECT_TRUE(IconHighlighted(c.label)) << c.mode;
        EXPECT_EQ(IconCommand(c.label), c.command) << c.mode;
        EXPECT_GE(Html().Find(c.tip), 0) << c.mode;
        EXPECT_EQ(Count(Html(), u"Or right click to cancel."), 1) << c.mode;
        EXPECT_EQ(IconCommand(u"Cancel"), u"command_none") << c.mode;
    }
}

// The last selection needs the right to read the structure.
TEST_F(EditToolTabTest, LastSelectionNeedsARememberedBlockAndTheStructure)
{
    BuildTab();
    EXPECT_TRUE(IconDisabled(u"Last selection"));

    CDocumentSetup(Doc()).SetLastBlock(AddBlock(BlockTypeSolid, u"Solid"));
    BuildTab(AccessReadImage);
    CheckGolden("edit_tool_tab/read_image_with_last_selection.txt");
    EXPECT_TRUE(IconDisabled(u"Last selection"));

    BuildTab(AccessReadStructure);
    EXPECT_FALSE(IconDisabled(u"Last selection"));
}

} // namespace
