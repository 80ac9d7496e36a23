// The add block tab: golden texts of the first row alone, the star rows of
// a new star and of a star being placed, the classic row of an eyebrow being
// placed; the placing hint with and without a selected block, and rights
// that leave the tab as it is.
#include <gtest/gtest.h>

#include "blocks/types/star_block.h"
#include "panels/tests/panel_tab_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class AddBlockTabTest : public PanelTabTest {
protected:
    void SetUp() override
    {
        PanelTabTest::SetUp();
        m_armCount = CBlockStar::GetArmCount();
    }
    void TearDown() override
    {
        CBlockStar::SetArmCount(m_armCount);
        PanelTabTest::TearDown();
    }

    void BuildTab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        BuildAddBlockTab(build);
    }

private:
    int32_t m_armCount = 0;
};

TEST_F(AddBlockTabTest, NoToolModeShowsOnlyTheFirstRow)
{
    BuildTab();
    CheckGolden("add_block_tab/no_tool_mode.txt");
    EXPECT_TRUE(Script().IsEmpty());
}

// The rights do not change the tab: the tab button itself is disabled for
// users who may not edit.
TEST_F(AddBlockTabTest, RightsLeaveTheTabAsItIs)
{
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewDefault);
    CDocumentSetup(Doc()).SetNewBlockType(BlockTypeEyelash);
    BuildTab(AccessEdit);
    const CString edit = Html();
    for (int32_t access : {AccessReadImage, AccessReadStructure}) {
        BuildTab(access);
        EXPECT_EQ(Html(), edit) << access;
    }
}

// A new star: the star row, the "Star" icon highlighted, no point count
// highlighted (that needs a star being placed).
TEST_F(AddBlockTabTest, NewStarShowsTheStarRowWithoutAPointCount)
{
    CBlockStar::SetArmCount(5);
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewStar);
    BuildTab();
    CheckGolden("add_block_tab/new_star.txt");
    EXPECT_TRUE(IconHighlighted(u"Star"));
    for (const char16_t* label : {u"3 Angle", u"4 Angle", u"5 Angle", u"6 Angle", u"7 Angle"})
        EXPECT_FALSE(IconHighlighted(label));
}

TEST_F(AddBlockTabTest, StarBeingPlacedHighlightsItsPointCountAndHints)
{
    CBlockStar::SetArmCount(5);
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewDefault);
    CDocumentSetup(Doc()).SetNewBlockType(BlockTypeStar);
    BuildTab();
    CheckGolden("add_block_tab/placing_star_5.txt");
    EXPECT_TRUE(IconHighlighted(u"5 Angle"));
    EXPECT_EQ(IconCommand(u"5 Angle"), u"new_star_block_angle;5");
    EXPECT_FALSE(IconHighlighted(u"Star"));
}

TEST_F(AddBlockTabTest, EyebrowBeingPlacedShowsTheClassicRowHintAndCancel)
{
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewDefault);
    CDocumentSetup(Doc()).SetNewBlockType(BlockTypeEyebrow);
    BuildTab();
    CheckGolden("add_block_tab/placing_eyebrow.txt");
    EXPECT_TRUE(IconHighlighted(u"Eyebrow"));
    EXPECT_FALSE(IconHighlighted(u"Hair "));
    EXPECT_EQ(IconCommand(u"Cancel"), u"cancel_new_classic_block");
}

// With a block selected the hint says a click creates the block, and there
// is no Cancel icon.
TEST_F(AddBlockTabTest, PlacingWithASelectedBlockHasNoCancel)
{
    CDocumentSetup(Doc()).SelectBlock(AddBlock(BlockTypeSolid, u"Solid"));
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewDefault);
    CDocumentSetup(Doc()).SetNewBlockType(BlockTypeRidge);
    BuildTab();
    EXPECT_TRUE(IconHighlighted(u"Ridge"));
    EXPECT_GE(Html().Find(u"Left click to create it,"), 0);
    EXPECT_LT(Html().Find(u"Move the mouse cursor"), 0);
    EXPECT_TRUE(IconFields(u"Cancel").empty());
    EXPECT_LT(Html().Find(u"new_star_block_3.png"), 0);
    EXPECT_LT(Html().Find(u"new_hair_block.png"), 0);
}

// A new fur block shows the classic row with nothing highlighted in it.
TEST_F(AddBlockTabTest, NewFurShowsTheClassicRow)
{
    CDocumentSetup(Doc()).SetToolMode(ToolModeNewHair);
    BuildTab();
    EXPECT_TRUE(IconHighlighted(u"Hair"));
    EXPECT_FALSE(IconHighlighted(u"Hair "));
    EXPECT_GE(Html().Find(u"new_eyelash_block.png"), 0);
    EXPECT_LT(Html().Find(u"tips.png"), 0);
}

} // namespace
