// The display tab: golden texts of an empty document, of a picture with a
// background image being moved, of a user who may only read the structure
// and of the Chinese interface; the rules that enable the zoom icons and the
// background controls, by toggle mode and allowed flag.
#include <gtest/gtest.h>

#include "panels/tests/panel_tab_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class DisplayTabTest : public PanelTabTest {
protected:
    void BuildTab(int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        BuildDisplayTab(build);
    }

    void LoadBackground() { ASSERT_TRUE(Doc().Background().LoadFromBytes(OnePixelBmp())); }

    // The icons of the background other than "Set background" that the tab
    // shows in toggle mode 0.
    static constexpr const char16_t* kBackgroundIcons[] = {u"Toggle to background", u"Background forbidden",
                                                           u"Move/Zoom", u"Remove "};
};

TEST_F(DisplayTabTest, EmptyDocumentWithoutBackground)
{
    BuildTab();
    CheckGolden("display_tab/empty_document.txt");
    EXPECT_TRUE(IconDisabled(u"Zoom all"));
    EXPECT_TRUE(IconDisabled(u"Zoom selection"));
    EXPECT_FALSE(IconDisabled(u"Zoom file"));
    EXPECT_FALSE(IconDisabled(u"Set background"));
    for (const char16_t* label : kBackgroundIcons)
        EXPECT_TRUE(IconDisabled(label)) << ToUtf8(CString(label)).GetString();
    EXPECT_TRUE(
        ScriptLineWith(u"ShowWeightSlider(")
            .View()
            .starts_with(
                u"ShowWeightSlider(255,255,255,0,255,255,255,255,0.000000000,background_to_top_rate,"));
}

// Zoom selection needs a selected block or curve; a selected point alone
// does not do.
TEST_F(DisplayTabTest, ZoomSelectionNeedsASelectedBlockOrCurve)
{
    CBlock* block = AddBlock(BlockTypeRing, u"Ring");
    CCurve* curve = AddNamedCurve(*block, u"Border", {{0.1, 0.1}, {0.5, 0.1}, {0.3, 0.4}});
    curve->points.head->selected = 1;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom all"));
    EXPECT_TRUE(IconDisabled(u"Zoom selection"));

    curve->selected = 1;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom selection"));

    curve->selected = 0;
    block->selected = true;
    BuildTab();
    EXPECT_FALSE(IconDisabled(u"Zoom selection"));
}

// An image being moved: "Move/Zoom" highlighted and leaving the mode, the
// three tips; the rate slider shows the opacity.
TEST_F(DisplayTabTest, BackgroundBeingMovedShowsItsTips)
{
    LoadBackground();
    Doc().Background().opacity = 51;
    CDocumentSetup(Doc()).SetToolMode(ToolModeBackground);
    BuildTab();
    CheckGolden("display_tab/background_move_zoom.txt");
    EXPECT_TRUE(IconHighlighted(u"Move/Zoom"));
    EXPECT_EQ(IconCommand(u"Move/Zoom"), u"background_move_zoom;0");
    EXPECT_EQ(Count(Html(), u"tips.png"), 3);
    for (const char16_t* label : kBackgroundIcons)
        EXPECT_FALSE(IconDisabled(label)) << ToUtf8(CString(label)).GetString();
    EXPECT_GE(Script().Find(u",0.200000000,background_to_top_rate,"), 0) << Script();
}

// The toggle icons by toggle mode: mode 0 has the rate slider, the others
// the "Disable toggle" icon.
TEST_F(DisplayTabTest, ToggleIconsFollowTheToggleMode)
{
    LoadBackground();
    struct Case {
        EBackgroundLayer layer;
        const char16_t* toggle;
        bool rateSlider;
    };
    for (const Case& c : {Case{BackgroundLayerOriginal, u"Toggle to background", true},
                          Case{BackgroundLayerBehind, u"Toggle to foreground", false},
                          Case{BackgroundLayerInFront, u"Toggle to background", false}}) {
        Doc().Background().layer = c.layer;
        BuildTab();
        EXPECT_EQ(IconFields(u"Toggle to background").size() + IconFields(u"Toggle to foreground").size(),
                  13u);
        EXPECT_FALSE(IconFields(c.toggle).empty()) << c.layer;
        EXPECT_EQ(Script().Find(u"background_to_top_rate") >= 0, c.rateSlider) << c.layer;
        EXPECT_EQ(IconFields(u"Disable toggle").empty(), c.rateSlider) << c.layer;
    }
}

// A forbidden background: the icon highlighted and allowing it again, the
// rate slider at 0 whatever the opacity.
TEST_F(DisplayTabTest, ForbiddenBackgroundIsHighlightedAndShowsNoRate)
{
    LoadBackground();
    Doc().Background().opacity = 200;
    Doc().Background().SetShown(false);
    BuildTab();
    EXPECT_TRUE(IconHighlighted(u"Background forbidden"));
    EXPECT_EQ(IconCommand(u"Background forbidden"), u"background_forbidden;0");
    EXPECT_GE(Script().Find(u",0.000000000,background_to_top_rate,"), 0) << Script();

    Doc().Background().SetShown(true);
    BuildTab();
    EXPECT_FALSE(IconHighlighted(u"Background forbidden"));
    EXPECT_EQ(IconCommand(u"Background forbidden"), u"background_forbidden;1");
}

// Read structure: the colours, the background and the aspect ratio are
// disabled; zooming, "Background forbidden", fast hair and the language are
// not. Read image disables the same.
TEST_F(DisplayTabTest, UsersWhoMayNotEditOnlyLook)
{
    AddBlock(BlockTypeSolid, u"Solid");
    LoadBackground();
    BuildTab(AccessReadStructure);
    CheckGolden("display_tab/read_structure.txt");
    const CString structure = Html() + Script();
    BuildTab(AccessReadImage);
    EXPECT_EQ(Html() + Script(), structure);
}

TEST_F(DisplayTabTest, FastHairBoxSetsTheOtherValue)
{
    Doc().FastHair() = true;
    BuildTab(AccessReadImage);
    EXPECT_EQ(ScriptLineWith(u"fast_paint_hair,"),
              u"ShowCheckbox(fast_paint_hair,\"Fast paint hair\",true,\"fast_paint_hair;0\",false);");
}

// In Chinese the labels are translated, the language names are not, and
// the second language is the selected one.
TEST_F(DisplayTabTest, ChineseSelectsTheSecondLanguage)
{
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    BuildTab();
    CheckGolden("display_tab/chinese.txt");
    EXPECT_GE(Html().Find(u"<option value=\"en-us\" >English(U.S.A.)</option>"), 0);
    EXPECT_GE(Html().Find(u"<option value=\"zh-cn\" selected>"), 0);
}

} // namespace
