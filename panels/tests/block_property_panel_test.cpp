/*
 * Checks the property panel of one block by building it and comparing the text it writes, either
 * whole against a golden file or by fragments. A test sets fields directly on a block of the
 * fixture's document, builds the panel for some access right and looks for the HTML and script
 * calls it expects. In those texts a block's address appears as 0x<name>, with the name given to
 * AddBlock, so expectations do not depend on where the block lies in memory. The cases cover
 * rights, colour modes, gradients, effect and mask buttons, and a block type's own controls.
 */
#include "panels/block_property_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "panels/tests/panel_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class BlockPropertyPanelTest : public PanelTest {
protected:
    // Each call makes a new build from the block's current fields, so a test can change a field or
    // the access right and call again. The disable flag lives in the document's panel text and
    // outlasts the build, so every call checks that the panel left it clear.
    std::string Properties(CBlock& block, int32_t access = AccessEdit)
    {
        CPanelBuild build = Build(access);
        AppendBlockProperties(build, block);
        EXPECT_FALSE(doc().PanelText().IsDisabled());
        return Texts();
    }
    static bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
};

// With read_structure every colour control is disabled, "Visible" and
// "Select" are not, and the effect, mask and mirror buttons stay enabled.
TEST_F(BlockPropertyPanelTest, ReadStructureDisablesTheColourControlsOnly)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CheckGolden(Properties(*block, AccessReadStructure), "block_properties_read_structure.txt");
    // read_image: the boxes too.
    const std::string image = Properties(*block, AccessReadImage);
    // The last argument of ShowCheckbox is the disabled flag, true for both boxes here.
    EXPECT_TRUE(
        Has(image, "ShowCheckbox(block_visible_0x<b>,\"Visible\",true,\"block_visible;0x<b>;\",true);"));
    EXPECT_TRUE(Has(image, "ShowCheckbox(select_block_0x<b>,\"Select\",true,\"block_select;0x<b>;\",true);"));
}

TEST_F(BlockPropertyPanelTest, TransparencyGroup)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b", ColorModeTransparency);
    block->transparency1 = 0.25;
    CheckGolden(Properties(*block), "block_properties_transparency.txt");
}

TEST_F(BlockPropertyPanelTest, ColourControlsByBlockTypeAndColourMode)
{
    CBlock* solid = AddBlock(BlockTypeSolid, u"s");
    const std::string one = Properties(*solid);
    EXPECT_TRUE(Has(one, "<span id='color_none_gradual_0x<s>_only'></span>"));
    // The onclick text is percent-encoded: %3b is a semicolon, %2c a comma and %23 a hash. The
    // command inside therefore reads block_set_color_1;0x<s>; and is followed by alpha_exist.
    EXPECT_TRUE(Has(
        one, "HtmlAddColor(color_none_gradual_0x<s>_only,\"Color\",  128,128,128,255,  50,16,   1,"
             "\"onclick%3d%22ShellCommand%28%27dialog_color_select%3b128%2c128%2c128%2c255%2c%23block_set_"
             "color_1%3b0x<s>%3b%2calpha_exist%2c1%27%29%3b%22\",0);"));
    EXPECT_FALSE(Has(one, "color_type"));

    // A hair block gets two colour controls, numbered _1 and _2 instead of _only, and its dialogs
    // are opened with no_transparent_dialog in place of alpha_exist.
    CBlock* hair = AddBlock(BlockTypeHair, u"h");
    const std::string pair = Properties(*hair);
    EXPECT_TRUE(Has(pair, "HtmlAddColor(color_none_gradual_0x<h>_1,"));
    EXPECT_TRUE(Has(pair, "HtmlAddColor(color_none_gradual_0x<h>_2,"));
    EXPECT_TRUE(Has(pair, "%2cno_transparent_dialog%2c"));
    EXPECT_FALSE(Has(pair, "alpha_exist"));

    CBlock* ridge = AddBlock(BlockTypeRidge, u"r", ColorModeBrightness);
    // The slider takes one signed value: brighten gives the sign and brightness the size, so false
    // with 0.5 is shown as -0.500000.
    ridge->brighten = false;
    ridge->brightness = 0.5;
    EXPECT_TRUE(
        Has(Properties(*ridge), "SetBright(bright_slider,-0.500000,\"#block_set_bright;0x<r>;\",0);\r\n"));
    ridge->colorMode = ColorModeHue;
    ridge->hue = 0.25;
    ridge->hueStrength = 0.71;
    // The strength is passed on a scale of 255: 0.71 * 255 = 181.05, shown as 181. The closing 1
    // disables the control, where the brightness slider above ends in 0 for an editor.
    EXPECT_TRUE(Has(Properties(*ridge, AccessReadStructure),
                    "SetHue(hue_select,0.250000,181,\"#block_set_hue;0x<r>;\",1);\r\n"));
    ridge->colorMode = ColorModeDye;
    const std::string dye = Properties(*ridge);
    EXPECT_TRUE(Has(dye, "HtmlAddColor(color_dye_0x<r>_1,\"NULL\",  100,100,200,0,"));
    EXPECT_TRUE(Has(dye, "block_set_dye_exchange%3b0x<r>;"));
    EXPECT_TRUE(Has(dye, "block_color_2_settings_show%3bblock_set_dye_settings%2c0x<r>%2c"));
}

// The highlight power shows for a highlight gradient only, the light
// position for top type 1 only, both read from that top type's settings.
TEST_F(BlockPropertyPanelTest, HighlightPowerAndLightPosition)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    // Each entry holds a gradient type and a highlight power, and type 4 is the highlight
    // gradient. The sets are indexed by topType and put type 4 on opposite sides: set 0 must show
    // only the branch power 0.25, set 1 only the main power 0.75, so reading the wrong set fails
    // the test.
    block->gradientSets[0].main = {1, 0.5};
    block->gradientSets[0].branch = {4, 0.25};
    block->gradientSets[1].main = {4, 0.75};
    block->gradientSets[1].branch = {2, 0.5};
    block->topType = 0;
    const std::string zero = Properties(*block);
    EXPECT_FALSE(Has(zero, "main_highlight_power"));
    EXPECT_TRUE(Has(zero,
                    "<canvas id=\"branch_highlight_power\"></canvas><br/>\r\n<div style=\"\">\r\nHighlight "
                    "power</div>\r\n</span>\r\n"));
    EXPECT_TRUE(Has(zero,
                    "ShowHighlightPower(branch_highlight_power,0.250000,\"#block_set_highlight_power_branch;"
                    "0x<b>;\",0);\r\n"));
    EXPECT_FALSE(Has(zero, "block_top_position"));

    block->topType = 1;
    block->lightX = 0.5;
    block->lightY = -0.5;
    const std::string one = Properties(*block, AccessReadStructure);
    EXPECT_TRUE(Has(
        one, "ShowGradientDropList(main_gradient_type,\"4\",\"block_set_gradient_type_main;0x<b>;\",0,1);"));
    EXPECT_TRUE(Has(one, "ShowHighlightPower(main_highlight_power,0.750000,"));
    EXPECT_FALSE(Has(one, "branch_highlight_power"));
    EXPECT_TRUE(Has(one,
                    "<span id=\"block_top_position\"></span>\r\n<div style='font-size:5px;'>&nbsp;</div>\r\n"
                    "<div style='color:gray;'>Light position</div>\r\n</span>\r\n"));
    EXPECT_TRUE(Has(
        one, "ShowTopPositionSelect(block_top_position,0.500000,-0.500000,\"#block_set_top_position;0x<b>;"
             "\",1);\r\n"));
}

TEST_F(BlockPropertyPanelTest, EffectButtonsByColourModeAndToolMode)
{
    CBlock* plain = AddBlock(BlockTypeRidge, u"p");
    CBlock* dye = AddBlock(BlockTypeRidge, u"d", ColorModeDye);
    CBlock* lone = AddBlock(BlockTypeRidge, u"t", ColorModeTransparency);
    doc().Tree().Validate();
    EXPECT_FALSE(Has(Properties(*plain), "Effected%20blocks"));
    EXPECT_TRUE(Has(Properties(*plain), "effectee.png;Effectors;block_show_effector%3b0x<p>;"));
    const std::string effector = Properties(*dye);
    EXPECT_TRUE(Has(effector, "effector.png;Effected%20blocks;block_show_effectee%3b0x<d>;"));
    EXPECT_TRUE(Has(effector, "effectee.png;Effectors;"));
    // A transparency block with no other to act on and nothing acting on it.
    EXPECT_FALSE(Has(Properties(*lone), "Effectors"));
    // The mode stays set for the rest of the test, so the mask check below runs in it too.
    CDocumentSetup(doc()).SetToolMode(ToolModeNewDefault);
    EXPECT_FALSE(Has(Properties(*lone), "Effected%20blocks"));
    // The mask: its icon instead of "Add mask".
    lone->mask = AddBlock(BlockTypeRidge, u"m");
    const std::string masked = Properties(*lone);
    EXPECT_FALSE(Has(masked, "mask_add.png"));
    // The icon carries the name of the mask, m, while its command addresses the block that owns
    // the mask, t.
    EXPECT_TRUE(Has(masked, ";m;block_mask_edit%3b0x<t>;"));
}

// The block type's own controls are disabled for a user who may not edit,
// and the panel's disable flag is clear again afterwards.
TEST_F(BlockPropertyPanelTest, OwnControlsUnderTheDisableFlag)
{
    CBlock* snake = AddBlock(BlockTypeSnake, u"s");
    const std::string edit = Properties(*snake);
    const std::string read = Properties(*snake, AccessReadStructure);
    const size_t own = edit.rfind("ShowCheckbox(");
    ASSERT_NE(own, std::string::npos);
    // The snake's own controls are written last, so the end of the text shows their disabled flag.
    // The lengths count the line end: "false);" plus two characters is 9, "true);" plus two is 8.
    EXPECT_EQ(edit.substr(edit.size() - 9), "false);\r\n");
    EXPECT_EQ(read.substr(read.size() - 8), "true);\r\n");
    // "Select" before them stays enabled for read_structure.
    EXPECT_TRUE(Has(read, "\"block_select;0x<s>;\",false);"));
}

} // namespace
