// The value controls and block colours of the tool panel: the exact script
// lines the page parses, the disable flag that overrides every control, the
// missing command and label forms, and the two colours of each colour mode.
#include "panels/panel_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "blocks/panel/panel_text.h"
#include "blocks/types/solid_block.h"

namespace {

TEST(PanelControls, SlidersWriteTheirPlaceholderAndScriptLine)
{
    // One text collects all four controls, so HTML and script must each grow in call order. A
    // span's id is repeated in its script call, which ties the two together. Values get nine
    // decimals, as 1.0 / 3.0 shows; the zoom slider takes no value.
    CPanelText text;
    AppendWidthSlider(text, u"Width", u"w_1", u"#w;1;", false, 0.25);
    AppendWidthZoomSlider(text, u"Zoom", u"z_1", u"#z;1;", true);
    AppendPeakPositionSlider(text, u"Peak", u"p_1", u"#p;1;", false, 1.0 / 3.0);
    AppendAsymmetricWidthSlider(text, u"Asym", u"a_1", u"#a;1;", false, 0.5);
    EXPECT_EQ(text.GetHtml(), u"<span id=\"w_1\"></span>\r\n<span id=\"z_1\"></span>\r\n"
                              u"<span id=\"p_1\"></span>\r\n<span id=\"a_1\"></span>\r\n");
    EXPECT_EQ(text.GetScript(), u"ShowWidthSlider(0.250000000,w_1,\"Width\",\"#w;1;\",0);\r\n"
                                u"ShowWidthZoomSlider(z_1,\"Zoom\",\"#z;1;\",1);\r\n"
                                u"ShowPeakPositionSlider(0.333333333,p_1,\"Peak\",\"#p;1;\",0);\r\n"
                                u"ShowAsymmetricWidthSlider(0.500000000,a_1,\"Asym\",\"#a;1;\",0);\r\n");
}

// The panel's disable flag disables a control whose caller enabled it.
TEST(PanelControls, DisableFlagOverridesEveryControl)
{
    CPanelText text;
    // Set before any control is written. The calls below pass false for their own disabled
    // argument, so each 1 in the script comes from this flag.
    text.SetDisabled(true);
    AppendWidthSlider(text, u"W", u"w", u"#w;", false, 0.0);
    AppendWidthZoomSlider(text, u"Z", u"z", u"#z;", false);
    AppendAspectRatio(text, u"A", false, 0.75);
    AppendWeightSlider(text, nullptr, u"g", {}, {}, u"#g;", 10, 10, false, 0.0);
    AppendColorSelector(text, nullptr, u"c", {}, nullptr, EColorAlpha::kKept, false, 5, 5, false);
    // The command is the last argument before the disabled flag, so a piece starting with it finds
    // one control's line in the joined script. The swatch has no command and is found by its empty
    // string.
    for (const char16_t* line : {u"\"#w;\",1);\r\n", u"\"#z;\",1);\r\n", u"\"#dislay_aspect_ratio;\",1);\r\n",
                                 u"\"#g;\",1);\r\n", u"\"\",1);\r\n"})
        EXPECT_GE(text.GetScript().Find(line), 0) << ToUtf8(CString(line)).GetString();
    // Find gives a negative result when the text is absent. An enabled weight slider would have
    // written the hand cursor.
    EXPECT_LT(text.GetHtml().Find(u"cursor: hand;"), 0);
}

TEST(PanelControls, WeightSliderWithCaptionAndWithoutCommand)
{
    CPanelText text;
    // Here the panel's flag is off and the caller's own true disables the slider: the hand cursor
    // is gone, leaving two spaces in the style, and the script call ends in 1.
    AppendWeightSlider(text, u"Rate", u"rate", {1, 2, 3, 4}, {5, 6, 7, 8}, nullptr, 50, 20, true, 0.5);
    EXPECT_EQ(text.GetHtml(),
              u"<span style=\"display: inline-block; text-align:center;\">\r\n"
              u"<span id=\"rate\" style=\"display: inline-block; width: 50px; height: 20px;  \" >"
              u"</span><br/>\r\n<span style=\"text-align:center;color:gray;\">Rate</span>\r\n"
              u"</span>\r\n");
    EXPECT_EQ(text.GetScript(), u"ShowWeightSlider(1,2,3,4,5,6,7,8,0.500000000,rate,null,1);\r\n");

    // Without a caption the slider is a lone span with no line end after it, and empty colours are
    // written as eight zeros.
    CPanelText plain;
    AppendWeightSlider(plain, nullptr, u"w", {}, {}, u"#w;", 70, 22, false, 1.0);
    EXPECT_EQ(plain.GetHtml(), u"<span id=\"w\" style=\"display: inline-block; width: 70px; height: 22px; "
                               u"cursor: hand; \" ></span>");
    EXPECT_EQ(plain.GetScript(), u"ShowWeightSlider(0,0,0,0,0,0,0,0,1.000000000,w,\"#w;\",0);\r\n");
}

// The swatch's dialog call carries the colour, the command and the alpha
// word, escaped as a whole; without an alpha the colour is opaque.
TEST(PanelControls, ColorSelectorAlphaWords)
{
    struct Case {
        EColorAlpha alpha;
        const char16_t* line;
    };
    // Only kNone changes the colour: its alpha of 4 becomes 255 in the swatch and in the dialog
    // command. The other two keep the 4 and differ in the word sent.
    for (const Case& c :
         {Case{EColorAlpha::kNone,
               u"HtmlAddColor(c,\"Canvas\",  1,2,3,255,  80,27,   1,\"onclick%3d%22ShellCommand%28%"
               u"27dialog_color_select%3b1%2c2%2c3%2c255%2c%23cmd%3b%2cno_alpha%2c1%27%29%3b%22\""
               u",0);\r\n"},
          Case{EColorAlpha::kKept,
               u"HtmlAddColor(c,\"Canvas\",  1,2,3,4,  80,27,   1,\"onclick%3d%22ShellCommand%28%27d"
               u"ialog_color_select%3b1%2c2%2c3%2c4%2c%23cmd%3b%2calpha_exist%2c1%27%29%3b%22\",0"
               u");\r\n"},
          Case{EColorAlpha::kNoTransparentDialog,
               u"HtmlAddColor(c,\"Canvas\",  1,2,3,4,  80,27,   "
               u"1,\"onclick%3d%22ShellCommand%28%27dialog_color_select%"
               u"3b1%2c2%2c3%2c4%2c%23cmd%3b%2cno_transparent_dialog%2c1%27%29%3b%22\",0);\r\n"}}) {
        CPanelText text;
        // The false is the disabled argument and gives the closing 0. The last true ends the
        // dialog command with 1, inside the escaped part.
        AppendColorSelector(text, u"Canvas", u"c", {1, 2, 3, 4}, u"#cmd;", c.alpha, false, 80, 27, true);
        // The swatch's placeholder has single quotes and no line end, unlike the sliders' spans.
        EXPECT_EQ(text.GetHtml(), u"<span id='c'></span>");
        EXPECT_EQ(text.GetScript(), c.line);
    }
}

TEST(PanelControls, ColorSelectorWithoutLabelOrCommand)
{
    CPanelText text;
    // With no command there is no dialog call, so the last argument leaves no trace; the 1 at the
    // end comes from the disabled argument before the size.
    AppendColorSelector(text, nullptr, u"c", {1, 2, 3, 4}, nullptr, EColorAlpha::kKept, true, 57, 18, false);
    EXPECT_EQ(text.GetScript(), u"HtmlAddColor(c,\"NULL\",  1,2,3,4,  57,18,   1,\"\",1);\r\n");
}

TEST(PanelControls, AspectRatioAndExportSize)
{
    CPanelText text;
    AppendAspectRatio(text, u"Aspect", true, 0.5625);
    // Appended last because its script call has no line end: anything written after it would
    // continue on the same line. Both controls use fixed ids, and the ratio here has twelve
    // decimals against nine for the aspect.
    AppendExportSizeSlider(text, u"Size", 800, 1.25);
    EXPECT_EQ(text.GetHtml(),
              u"<span id=\"dislay_aspect_ratio\"></span>\r\n<span id=\"export_image_size\"></span>\r\n");
    EXPECT_EQ(text.GetScript(),
              u"ShowAspectRatio(0.562500000,dislay_aspect_ratio,\"Aspect\",\"#dislay_aspect_ratio;\",1);\r\n"
              u"ShowExportSizeSlider(800,export_image_size,\"Size\",\"file_export_size;\",1.250000000000);");
}

// ---------------------------------------------------------------------------
// Block colours

class BlockColors : public testing::Test {
protected:
    // Presets both outputs before the call, so callers can pass uninitialised colours and a mode
    // that writes nothing still gives a known result.
    void Colors(CRgba& c1, CRgba& c2)
    {
        c1 = kUntouched;
        c2 = kUntouched;
        GetBlockColors(c1, c2, block);
    }

    // No colour expected from a mode that writes its outputs equals this one, so finding it means
    // the output was left alone.
    static constexpr CRgba kUntouched{9, 9, 9, 9};
    // GoogleTest creates the fixture anew for each test, so a mode or amount set in one test does
    // not reach the next.
    CBlockSolid block;
};

TEST_F(BlockColors, PairsOfGradientAndDyeModes)
{
    // Both pairs are filled before either mode is tried, so the second half proves that changing
    // colorMode alone switches the pair.
    block.colorPair.first = {1, 2, 3, 4};
    block.colorPair.second = {5, 6, 7, 8};
    block.dyePair.first = {11, 12, 13, 14};
    block.dyePair.second = {15, 16, 17, 18};
    CRgba c1, c2;
    block.colorMode = ColorModeGradient;
    Colors(c1, c2);
    EXPECT_EQ(c1, (CRgba{1, 2, 3, 4}));
    EXPECT_EQ(c2, (CRgba{5, 6, 7, 8}));
    block.colorMode = ColorModeDye;
    Colors(c1, c2);
    EXPECT_EQ(c1, (CRgba{11, 12, 13, 14}));
    EXPECT_EQ(c2, (CRgba{15, 16, 17, 18}));
}

// Brightness: white or black, from clear to the amount (truncated); amounts
// outside 0..1 and not-a-number stay within a byte.
TEST_F(BlockColors, BrightnessRamp)
{
    block.colorMode = ColorModeBrightness;
    struct Case {
        bool brighten;
        double amount;
        CRgba second;
    };
    // Worked through 255: 0.999 gives 254.745 and is cut to 254, 2.0 is held at 255, and -1.0 and
    // not-a-number both end at 0.
    for (const Case& c : {Case{true, 0.5, {255, 255, 255, 127}}, Case{false, 0.999, {0, 0, 0, 254}},
                          Case{true, 2.0, {255, 255, 255, 255}}, Case{true, -1.0, {255, 255, 255, 0}},
                          Case{false, std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0}}}) {
        block.brighten = c.brighten;
        block.brightness = c.amount;
        CRgba c1, c2;
        Colors(c1, c2);
        // The ramp's start has the same red, green and blue as its end, with an alpha of 0
        // whatever the amount.
        EXPECT_EQ(c1, (CRgba{c.second.red, c.second.green, c.second.blue, 0})) << c.amount;
        EXPECT_EQ(c2, c.second) << c.amount;
    }
}

// Hue: values up to 0.8 run down the wheel from two thirds to red, the rest
// from red up to five sixths; the alpha is the hue strength.
TEST_F(BlockColors, HueRamp)
{
    block.colorMode = ColorModeHue;
    block.hueStrength = 0.5;
    struct Case {
        double hue;
        double wheel;
    };
    // Up to 0.8 the wheel value is two thirds times (1 - hue / 0.8), so 0.4 gives one third. Above
    // that it falls from 1 to five sixths, so 0.9, halfway, gives 11/12. Wheel values 0 and 1 are
    // both red, so the two parts meet without a jump.
    for (const Case& c : {Case{0.0, 2.0 / 3.0}, Case{0.4, 1.0 / 3.0}, Case{0.8, 0.0}, Case{0.9, 11.0 / 12.0},
                          Case{1.0, 0.8333333333333334}}) {
        block.hue = c.hue;
        CRgba c1, c2;
        Colors(c1, c2);
        CRgba expected{0, 0, 0, 0};
        HueToRgb(c.wheel, expected.red, expected.green, expected.blue);
        EXPECT_EQ(c1, expected) << c.hue;
        // The strength 0.5 gives 127.5, cut to 127. The first colour was compared before this line
        // because its alpha stays 0.
        expected.alpha = 127;
        EXPECT_EQ(c2, expected) << c.hue;
    }
}

TEST_F(BlockColors, TransparencyLeavesBothColoursAsTheyWere)
{
    block.colorMode = ColorModeTransparency;
    CRgba c1, c2;
    // The preset in Colors() is what makes this check work: both outputs must come back with the
    // value they had going in.
    Colors(c1, c2);
    EXPECT_EQ(c1, kUntouched);
    EXPECT_EQ(c2, kUntouched);
}

} // namespace
