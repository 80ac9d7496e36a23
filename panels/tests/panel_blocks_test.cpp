/*
 * Drives the panel's controls and icons and compares the text they leave with exact strings. In
 * the fixture tests a CPanelBuild comes from Build(), an Append call writes into it, and Html()
 * and Script() give back what was written, with objects' addresses replaced by the short names the
 * test gave them. Setting the fixture's stop flag abandons a render, which shows as a false result
 * and empty HTML. Separate tests cover the ring of temporary texts and the two colours that
 * GetBlockColors picks for a block.
 */
#include "panels/panel_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "panels/tests/panel_fixture.h"
#include "document/model/tests/document_setup.h"

namespace {

class PanelBlocksTest : public PanelTest {};

// Each value control writes one placeholder (or its own span) into the HTML
// and one call into the script, in the exact form the page parses.
TEST_F(PanelBlocksTest, ValueControlsWriteTheirExactTexts)
{
    // The html and script texts are compared whole, so a changed space or line end fails a case.
    // panelDisabled comes last with a default, so that cases with the flag off can leave it out.
    struct Case {
        const char* name;
        std::function<void(CPanelBuild&)> write;
        std::string html;
        std::string script;
        bool panelDisabled = false;
    };
    // Eight different channel values, so that a swapped channel or colour shows in the argument
    // list 1,2,3,4,5,6,7,8.
    const CRgba one{1, 2, 3, 4};
    const CRgba two{5, 6, 7, 8};
    const Case cases[] = {
        {"width slider", [](CPanelBuild& b) { AppendWidthSlider(b, u"Width", u"w_id", u"#w;", false, 0.25); },
         "<span id=\"w_id\"></span>\r\n", "ShowWidthSlider(0.250000000,w_id,\"Width\",\"#w;\",0);\r\n"},
        {"zoom slider", [](CPanelBuild& b) { AppendWidthZoomSlider(b, u"Zoom", u"z_id", u"#z;", true); },
         "<span id=\"z_id\"></span>\r\n", "ShowWidthZoomSlider(z_id,\"Zoom\",\"#z;\",1);\r\n"},
        {"peak slider",
         [](CPanelBuild& b) { AppendPeakPositionSlider(b, u"Peak", u"p_id", u"#p;", false, 1); },
         "<span id=\"p_id\"></span>\r\n", "ShowPeakPositionSlider(1.000000000,p_id,\"Peak\",\"#p;\",0);\r\n"},
        {"asymmetric slider",
         [](CPanelBuild& b) {
             // Slider values are written with nine decimals, so 0.123456789012 loses its last
             // three digits and becomes 0.123456789. The export size slider below writes its ratio
             // with twelve.
             AppendAsymmetricWidthSlider(b, u"Asym", u"a_id", u"#a;", false, 0.123456789012);
         },
         "<span id=\"a_id\"></span>\r\n",
         "ShowAsymmetricWidthSlider(0.123456789,a_id,\"Asym\",\"#a;\",0);\r\n"},
        {"aspect ratio", [](CPanelBuild& b) { AppendAspectRatio(b, u"Aspect", false, 0.75); },
         "<span id=\"dislay_aspect_ratio\"></span>\r\n",
         "ShowAspectRatio(0.750000000,dislay_aspect_ratio,\"Aspect\",\"#dislay_aspect_ratio;\",0);\r\n"},
        {"export size, no line end", [](CPanelBuild& b) { AppendExportSizeSlider(b, u"Size", 1024, 0.5); },
         "<span id=\"export_image_size\"></span>\r\n",
         "ShowExportSizeSlider(1024,export_image_size,\"Size\",\"file_export_size;\",0.500000000000);"},
        {"weight slider without caption or command",
         [&](CPanelBuild& b) {
             // A null caption leaves out the outer span and the caption line. A null command
             // becomes the bare word null in the script, without quotes, while the hand cursor is
             // still written because the control is enabled.
             AppendWeightSlider(b, nullptr, u"ws", one, two, nullptr, 70, 22, false, 0.5);
         },
         "<span id=\"ws\" style=\"display: inline-block; width: 70px; height: 22px; cursor: hand; \" "
         "></span>",
         "ShowWeightSlider(1,2,3,4,5,6,7,8,0.500000000,ws,null,0);\r\n"},
        {"disabled weight slider with caption",
         [&](CPanelBuild& b) { AppendWeightSlider(b, u"Weight", u"ws", one, two, u"#w;", 50, 17, true, 0); },
         "<span style=\"display: inline-block; text-align:center;\">\r\n"
         "<span id=\"ws\" style=\"display: inline-block; width: 50px; height: 17px;  \" ></span><br/>\r\n"
         "<span style=\"text-align:center;color:gray;\">Weight</span>\r\n</span>\r\n",
         "ShowWeightSlider(1,2,3,4,5,6,7,8,0.000000000,ws,\"#w;\",1);\r\n"},
        {"colour swatch without label or command",
         [](CPanelBuild& b) {
             // A missing label is written as the quoted word NULL and a missing command as an
             // empty string. The default options give the size 50 by 16 and keep the alpha of 40.
             AppendColorSelector(b, nullptr, u"cs", {10, 20, 30, 40}, nullptr, {});
         },
         "<span id='cs'></span>", "HtmlAddColor(cs,\"NULL\",  10,20,30,40,  50,16,   1,\"\",0);\r\n"},
        {"opaque colour swatch with a command",
         [](CPanelBuild& b) {
             // With noAlpha the colour's own alpha of 40 is replaced by 255 in both places: in the
             // swatch's arguments and in the colour handed to the dialog command.
             CColorSelectorOptions options;
             options.noAlpha = true;
             options.width = 57;
             options.height = 18;
             AppendColorSelector(b, u"Label", u"cs", {10, 20, 30, 40}, u"#c;", options);
         },
         "<span id='cs'></span>",
         "HtmlAddColor(cs,\"Label\",  10,20,30,255,  57,18,   1,"
         "\"onclick%3d%22ShellCommand%28%27dialog_color_select%3b10%2c20%2c30%2c255%2c%23c%3b%2cno_alpha%2c1%"
         "27%29%3b%22\",0);\r\n"},
        {"swatch of a dialog without transparency",
         [](CPanelBuild& b) {
             // Unlike noAlpha, this option keeps the alpha of 4 and changes just the word passed
             // to the dialog.
             CColorSelectorOptions options;
             options.noTransparentDialog = true;
             AppendColorSelector(b, nullptr, u"cs", {1, 2, 3, 4}, u"x", options);
         },
         "<span id='cs'></span>",
         "HtmlAddColor(cs,\"NULL\",  1,2,3,4,  50,16,   1,"
         "\"onclick%3d%22ShellCommand%28%27dialog_color_select%3b1%2c2%2c3%2c4%2cx%2cno_transparent_dialog%"
         "2c1%27%29%3b%22\",0);\r\n"},
        {"the panel's disable flag overrides an enabled slider",
         [](CPanelBuild& b) { AppendWidthSlider(b, u"Width", u"w_id", u"#w;", false, 0.5); },
         "<span id=\"w_id\"></span>\r\n", "ShowWidthSlider(0.500000000,w_id,\"Width\",\"#w;\",1);\r\n", true},
        {"the flag also disables a swatch and drops the hand cursor",
         [&](CPanelBuild& b) { AppendWeightSlider(b, nullptr, u"ws", one, two, nullptr, 1, 2, false, 1); },
         "<span id=\"ws\" style=\"display: inline-block; width: 1px; height: 2px;  \" ></span>",
         "ShowWeightSlider(1,2,3,4,5,6,7,8,1.000000000,ws,null,1);\r\n", true},
        {"a check box under the flag is disabled whatever the caller says",
         [](CPanelBuild& b) { b.text.AppendCheckbox(u"Select", u"s_id", false, u"sel;", false); },
         "<span id=\"s_id\"></span>\r\n", "ShowCheckbox(s_id,\"Select\",false,\"sel;\",true);\r\n", true},
        {"a value that is not finite is written as 0",
         [](CPanelBuild& b) {
             // A printf-style format would turn not-a-number into a word, which the script could
             // not read as a numeric argument; hence the plain 0.000000000.
             AppendWidthSlider(b, u"W", u"w", u"c", false, std::numeric_limits<double>::quiet_NaN());
         },
         "<span id=\"w\"></span>\r\n", "ShowWidthSlider(0.000000000,w,\"W\",\"c\",0);\r\n"},
    };
    // Both dialog commands expected above are those of a document with this setting on, and both
    // end in an escaped comma and 1.
    CDocumentSetup(doc()).SetPickHidesWindow(true);
    for (const Case& c : cases) {
        // A new build for each case, so the whole-text comparison sees one control and nothing
        // from the case before.
        CPanelBuild build = Build();
        // The flag has to be set before the control is written, since it decides the last argument
        // of the script call and whether the hand cursor appears.
        build.text.SetDisabled(c.panelDisabled);
        c.write(build);
        EXPECT_EQ(Html(), c.html) << c.name;
        EXPECT_EQ(Script(), c.script) << c.name;
    }
}

// The ring of ten temporary texts: the eleventh call reuses the first text;
// another thread has a ring of its own, so its texts never overwrite these.
TEST(PanelTemporaryTexts, TheRingHoldsTenTextsPerThread)
{
    // The address is kept, not a copy of the text, because the test is about when this slot gets
    // overwritten.
    const CString* first = &CPanelText::FormatTemp(u"first %d", 1);
    // Nine more calls, 2 to 10, use up the remaining slots. The count works from any starting
    // slot, as ten calls always go once round the ring.
    for (int i = 2; i <= 10; ++i)
        CPanelText::FormatTemp(u"%d", i);
    // Twenty calls would go twice round a shared ring and overwrite the first text.
    std::thread other([] {
        for (int i = 0; i < 20; ++i)
            CPanelText::FormatTemp(u"other %d", i);
    });
    // Joining before the comparison makes sure all of the other thread's writes are done and that
    // nothing reads a text while it is being written.
    other.join();
    EXPECT_EQ(*first, u"first 1");
    // The same address with new content: a returned reference keeps its text for nine further
    // calls on its thread, and the next call replaces it.
    const CString* eleventh = &CPanelText::FormatTemp(u"eleventh");
    EXPECT_EQ(eleventh, first);
    EXPECT_EQ(*first, u"eleventh");
}

TEST_F(PanelBlocksTest, PlainRulesAreTheRulePiecesWithASpacer)
{
    CPanelBuild build = Build();
    AppendPlainRule(build);
    AppendPlainLowRule(build);
    EXPECT_EQ(Html(),
              "<img src=\"split_line.png\" style=\"width: 100%; height: 2px;\" />\r\n<div>&nbsp;</div>\r\n"
              "<img src=\"split_line_low.png\" style=\"width: 100%; height: 2px;\" />\r\n"
              "<div>&nbsp;</div>\r\n");
}

// A block that does not render shows the fallback picture; its name goes
// into the span escaped; a build abandoned during the render writes nothing.
TEST_F(PanelBlocksTest, BlockIconFallsBackAndEscapesTheName)
{
    // This bare block does not render, which is what brings up bad_block.png below.
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    // The angle brackets and quotes would break the markup if written raw; they come out as
    // %3ci%3e%22x%22. The address still reads 0x<b>, since that name was given to AddBlock and is
    // separate from block->name.
    block->name = u"<i>\"x\"";
    CPanelBuild build = Build();
    // With no command given, the icon gets tool_block_show with the block's address. Semicolons
    // separate the span's fields, so those inside a command are escaped to %3b. The final true
    // becomes the 1 after bottom.
    EXPECT_TRUE(AppendBlockIcon(build, *block, nullptr, true));
    EXPECT_EQ(Html(), "<span style=\"display:none;\">This is an icon span;bad_block.png;%3ci%3e%22x%22;"
                      "tool_block_show%3b0x<b>%3b1;;-1;-1;bottom;1;0;-1;-1;rename_block_0x<b>;"
                      "block_rename%3b0x<b>%3b</span>&nbsp;&nbsp;&nbsp;");

    // A command from the caller replaces the default one and is escaped in the same way; the false
    // becomes the 0 after bottom.
    CPanelBuild other = Build();
    AppendBlockIcon(other, *block, u"block_mask_edit;x", false);
    EXPECT_NE(Html().find(";block_mask_edit%3bx;;-1;-1;bottom;0;0;"), std::string::npos) << Html();

    // An abandoned build returns false and does not even write the fallback picture, so a caller
    // can tell it from a block that merely fails to render, where the result is true.
    stop = true;
    CPanelBuild stopped = Build();
    EXPECT_FALSE(AppendBlockIcon(stopped, *block, nullptr, false));
    EXPECT_EQ(Html(), "");
}

TEST_F(PanelBlocksTest, CurveIconsFollowTheCurveState)
{
    // The same single point at 0.2, 0.2 is used in two places: as the top curve of a hilltop block
    // it gets the one-point picture, in a solid block it counts as a bad curve.
    CBlock* hilltop = AddBlock(BlockTypeHilltop, u"h");
    AddTriangle(*hilltop, u"border");
    CCurve* top = AddNamedCurve(*hilltop, u"top", {{0.2, 0.2}});
    CBlock* solid = AddBlock(BlockTypeSolid, u"s");
    CCurve* lonely = AddNamedCurve(*solid, u"lonely", {{0.2, 0.2}});
    CCurve* usable = AddTriangle(*solid, u"usable");

    // Each curve gets its own build, so the returned text is that curve's icon alone. The call
    // must return true even where it writes nothing.
    const auto iconOf = [&](CCurve& curve) {
        CPanelBuild build = Build();
        EXPECT_TRUE(AppendCurveIcon(build, curve, false));
        return Html();
    };
    const std::string rest = ";-1;-1;bottom;0;0;-1;-1;rename_curve_0x<top>;curve_rename%3b0x<top>%3b</span>"
                             "&nbsp;&nbsp;&nbsp;";
    EXPECT_EQ(iconOf(*top), "<span style=\"display:none;\">This is an icon span;one_point_curve.png;top;"
                            "tool_curve_show%3b0x<top>%3b1;" +
                                rest);
    EXPECT_NE(iconOf(*lonely).find("icon span;bad_curve.png;lonely;"), std::string::npos);
    // Checking just the start of the picture field keeps the test independent of the rendered
    // image's content.
    EXPECT_NE(iconOf(*usable).find("icon span;data:#"), std::string::npos);

    // A top point carrying this flag gives no icon, yet the call still succeeds: empty HTML with a
    // true result means there was nothing to show, not that the build was abandoned.
    top->points.head->flags |= kPointAutoTop;
    EXPECT_EQ(iconOf(*top), "");

    // The usable curve is taken here because it was drawn as a picture above, so its icon does
    // reach a render that can be abandoned.
    stop = true;
    CPanelBuild stopped = Build();
    EXPECT_FALSE(AppendCurveIcon(stopped, *usable, false));
    EXPECT_EQ(Html(), "");
}

TEST_F(PanelBlocksTest, SegmentAndPointIcons)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    CCurve* curve = AddTriangle(*block, u"c");
    CCurve* broken = AddNamedCurve(*block, u"k", {{0.1, 0.1}});
    // Names the points p0, p1 and so on, so that their addresses can be written as 0x<p0> in the
    // expected texts.
    NamePoints(*curve, u"p");
    CCurvePoint* follower = broken->points.head;
    Name(follower, u"f");
    follower->followed = curve->points.head;

    CPanelBuild build = Build();
    // The caption counts from one and the command from zero: index 0 reads Segment 1 but sends 0,
    // and index 2 below reads Segment 3 and sends 2. One build serves this whole test, so Reset()
    // must empty the output between icons.
    AppendCurveSegmentIcon(build, *broken, 0);
    EXPECT_EQ(Html(),
              "<span style=\"display:none;\">This is an icon span;bad_curve_segment.png;Segment%201;"
              "tool_curve_segment_show%3b0x<k>%3b0%3b1;;-1;-1;bottom;0;0;-1;-1;;</span>&nbsp;&nbsp;&nbsp;");

    Reset();
    AppendCurveSegmentIcon(build, *curve, 2);
    EXPECT_NE(Html().find("icon span;data:#"), std::string::npos);
    EXPECT_NE(Html().find(";Segment%203;tool_curve_segment_show%3b0x<c>%3b2%3b1;"), std::string::npos);

    // A follower shows where its root stands.
    Reset();
    // The position itself is the caption: a small HTML span with five decimals for each
    // coordinate, escaped as a whole so that its semicolon and brackets cannot end the field.
    AppendPointIcon(build, *follower, true);
    EXPECT_EQ(Html(),
              "<span style=\"display:none;\">This is an icon span;point.png;"
              "%3cspan%20style%3d%22display%3a%20inline-block%3b%22%3e%200.10000%0d%0a%3cbr/%3e0.10000"
              "%3c/span%3e%0d%0a;tool_point_show%3b0x<f>%3b1;;48;24;bottom;1;0;58;58;;</span>"
              "&nbsp;&nbsp;&nbsp;");

    const char* images[] = {"both", "left", "center", "right"};
    // Sides run from 1 to 4, hence side - 1 as the index: side 3 picks the center picture while
    // its command still carries 3.
    for (int side = 1; side <= 4; ++side) {
        Reset();
        AppendPointSegmentIcon(build, *curve->points.head, side, false);
        const std::string expected =
            std::string("icon span;point_break_has_2_parameters_") + images[side - 1] + ".png;";
        EXPECT_NE(Html().find(expected), std::string::npos) << side;
        EXPECT_NE(Html().find("tool_point_segment_show%3b0x<p0>%3b" + std::to_string(side) +
                              "%3b1;;48;24;bottom;0;"),
                  std::string::npos)
            << side;
    }
}

TEST_F(PanelBlocksTest, MaskEditButtonShowsTheMaskWithTheBlocksCommand)
{
    // The button mixes two blocks: the picture, the name and the rename command belong to the mask
    // m, but the click command carries the address of the block b that owns it.
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    block->mask = AddBlock(BlockTypeRidge, u"m");
    CPanelBuild build = Build();
    AppendMaskEditButton(build, *block);
    EXPECT_EQ(Html(),
              "<span style=\"display: inline-block; text-align: center;\">\r\n"
              "<span style=\"display:none;\">This is an icon span;bad_block.png;m;block_mask_edit%3b0x<b>;;"
              "-1;-1;bottom;0;0;-1;-1;rename_block_0x<m>;block_rename%3b0x<m>%3b</span>&nbsp;&nbsp;&nbsp;"
              "<div>Mask</div>\r\n</span>\r\n");
}

// The two colours of a block's swatches by colour mode; mode 4 leaves the
// outputs as the caller set them.
TEST_F(PanelBlocksTest, BlockColorsByColorMode)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    block->colorPair = {{1, 2, 3, 4}, {5, 6, 7, 8}, {}};
    block->dyePair = {{9, 10, 11, 12}, {13, 14, 15, 16}, {}};
    // Amounts become an alpha by multiplying by 255 and cutting off the fraction: 0.5 gives 127.5
    // and so 127, 0.999 gives 254.745 and so 254, where rounding would give 255.
    block->brightness = 0.5;
    block->hueStrength = 0.999;
    block->hue = 0.8;
    struct Case {
        int32_t mode;
        bool brighten;
        CRgba first;
        CRgba second;
    };
    // The expected hue comes from HueColor itself, so the hue case checks how the colour and the
    // alphas are put together; the scale is checked at the end of the test.
    const CRgba hue = HueColor(0.8);
    const Case cases[] = {
        {ColorModeGradient, true, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {ColorModeBrightness, true, {255, 255, 255, 0}, {255, 255, 255, 127}},
        {ColorModeBrightness, false, {0, 0, 0, 0}, {0, 0, 0, 127}},
        {ColorModeHue, true, {hue.red, hue.green, hue.blue, 0}, {hue.red, hue.green, hue.blue, 254}},
        {ColorModeDye, true, {9, 10, 11, 12}, {13, 14, 15, 16}},
        {ColorModeTransparency, true, {42, 42, 42, 42}, {43, 43, 43, 43}},
    };
    // One block holds the values of all modes at once, so each case also shows that the mode picks
    // its own values and ignores the rest.
    for (const Case& c : cases) {
        block->colorMode = c.mode;
        block->brighten = c.brighten;
        // Preset to two different colours that no other case expects, so an output left alone, or
        // swapped with the other, can be recognised.
        CRgba first{42, 42, 42, 42};
        CRgba second{43, 43, 43, 43};
        GetBlockColors(*block, first, second);
        EXPECT_EQ(first, c.first) << c.mode;
        EXPECT_EQ(second, c.second) << c.mode;
    }
    // The hue scale: 0.8 is the scale's turning point (hue 0), 0 its start.
    EXPECT_EQ(HueColor(0.8), (CRgba{255, 0, 0, 0}));
    // HueToRgb fills in red, green and blue only, so the comparison below also relies on a default
    // CRgba having an alpha of 0.
    CRgba atZero;
    HueToRgb(0.6666666666666666, atZero.red, atZero.green, atZero.blue);
    EXPECT_EQ(HueColor(0.0), atZero);
}

// A damaged file can hold an amount outside 0 to 1: the alpha stays a byte.
TEST_F(PanelBlocksTest, BlockColorAlphaStaysInRange)
{
    CBlock* block = AddBlock(BlockTypeRidge, u"b");
    block->colorMode = ColorModeBrightness;
    // Converting a double outside a byte's range is undefined in C++, so the amount must be
    // limited first. Not-a-number compares false with everything and can slip through a plain
    // range check; here it has to end as 0.
    const double amounts[] = {7.5, -3, std::numeric_limits<double>::quiet_NaN()};
    const uint8_t alphas[] = {255, 0, 0};
    for (int i = 0; i < 3; ++i) {
        block->brightness = amounts[i];
        CRgba first, second;
        GetBlockColors(*block, first, second);
        EXPECT_EQ(second.alpha, alphas[i]) << amounts[i];
    }
}

} // namespace
