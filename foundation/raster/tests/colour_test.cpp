/*
 * Pins down the conversions between RGB bytes and hue, saturation and lightness, and the blending
 * of two colours by a fraction or by their alphas. The hue tests treat the wheel as 1530 whole
 * steps, numbered 0 to 1529, where a hue times 1529, cut to a whole number, gives the step. Both
 * directions are checked on worked values and then chained to bound the round-trip error.
 */
#include "foundation/raster/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

struct CWheelCase {
    int step; // position on the wheel of 1530 steps
    uint8_t red, green, blue;
};

// Along a ramp one channel moves by one a step while the other two hold at 0 or 255; at step 400
// red is 510 - 400 = 110. Most cases sit in pairs on either side of a join between ramps, such as
// 254 and 255, where an off-by-one would show.
TEST(HueToRgb, WalksTheWheelOfSixRamps)
{
    const CWheelCase cases[] = {
        {0, 255, 0, 0},    {100, 255, 100, 0},  {254, 255, 254, 0},  {255, 255, 255, 0}, {400, 110, 255, 0},
        {509, 1, 255, 0},  {510, 0, 255, 0},    {764, 0, 255, 254},  {765, 0, 255, 255}, {1019, 0, 1, 255},
        {1020, 0, 0, 255}, {1274, 254, 0, 255}, {1275, 255, 0, 255}, {1529, 255, 0, 1},
    };
    for (const CWheelCase& c : cases) {
        // No case expects a 7, so an output left unwritten fails the comparison.
        uint8_t r = 7, g = 7, b = 7;
        // The half step keeps floating-point error from dropping the product below the whole step.
        // For step 1529 the hue slightly exceeds 1 (1529.5 / 1529) and must still be accepted.
        HueToRgb((c.step + 0.5) / 1529.0, r, g, b);
        EXPECT_EQ(r, c.red) << "step " << c.step;
        EXPECT_EQ(g, c.green) << "step " << c.step;
        EXPECT_EQ(b, c.blue) << "step " << c.step;
    }
}

TEST(HueToRgb, ExamplesAndHuesOffTheWheel)
{
    uint8_t r, g, b;
    HueToRgb(0.0, r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{255, 0, 0, 0}));
    HueToRgb(1.0 / 3.0, r, g, b); // k = 509
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{1, 255, 0, 0}));
    HueToRgb(1.0, r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{255, 0, 1, 0}));

    // Off the wheel (or not a number): the outputs are left as they were.
    for (double hue : {1.001, -0.5, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        // Hue 1.001 gives 1530.5, just past the last step. The outputs are set again for each hue
        // so that one bad write cannot affect the next check.
        r = 11, g = 22, b = 33;
        HueToRgb(hue, r, g, b);
        EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{11, 22, 33, 0})) << hue;
    }
}

TEST(HslToRgb, GreyIsBuiltOn127AndLightnessRunsBlackToWhite)
{
    struct CCase {
        double hue, saturation, lightness;
        CRgba expected;
    } cases[] = {
        {0.3, 0.0, 0.5, {127, 127, 127, 0}}, // 127, not 128
        {0.0, 1.0, 0.5, {255, 0, 0, 0}},      {0.0, 1.0, 0.0, {0, 0, 0, 0}},
        {0.0, 1.0, 1.0, {255, 255, 255, 0}},  {0.0, 1.0, 0.25, {128, 0, 0, 0}}, // 127.5 rounds away from zero
        {0.0, 1.0, 0.75, {255, 128, 128, 0}},
    };
    for (const CCase& c : cases) {
        uint8_t r, g, b;
        HslToRgb(c.hue, c.saturation, c.lightness, r, g, b);
        EXPECT_EQ((CRgba{r, g, b, 0}), c.expected) << c.hue << " " << c.saturation << " " << c.lightness;
    }
    // Out-of-range inputs are clamped into bytes, never converted unchecked.
    uint8_t r, g, b;
    HslToRgb(0.0, 1.0, 5.0, r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{255, 255, 255, 0}));
    // Lightness that is not a number must come out as black.
    HslToRgb(0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{0, 0, 0, 0}));
}

TEST(RgbToHsl, Examples)
{
    double h, s, l;
    RgbToHsl(128, 128, 128, h, s, l);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_DOUBLE_EQ(l, 128.0 / 255.0);
    RgbToHsl(0, 0, 0, h, s, l);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(l, 0.0);
    RgbToHsl(0, 0, 255, h, s, l);
    // Blue starts at step 1020, so its hue is 1020 / 1529 rather than exactly 2 / 3.
    EXPECT_DOUBLE_EQ(h, 1020.0 / 1529.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(l, 0.5);
}

TEST(RgbToHsl, PureRedIsHueZeroAndComesBackRed)
{
    // Red sits at step 1530 - 0 = 1530 of the wheel, which is step 0 again; taken
    // as 1530 / 1529 (clamped to hue 1) it came back as (255, 0, 1).
    double h, s, l;
    RgbToHsl(255, 0, 0, h, s, l);
    EXPECT_EQ(h, 0.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    uint8_t r, g, b;
    HslToRgb(h, s, l, r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{255, 0, 0, 0}));

    RgbToHsl(128, 0, 0, h, s, l);
    EXPECT_EQ(h, 0.0);
    HslToRgb(h, s, l, r, g, b);
    EXPECT_EQ((CRgba{r, g, b, 0}), (CRgba{128, 0, 0, 0}));
}

TEST(RgbToHsl, RoundTripStaysWithinOneStep)
{
    // The largest error in any channel over the whole grid. The strides 3, 5 and 7 differ so that
    // the channels meet in many combinations without trying all 16.7 million colours.
    int worst = 0;
    for (int red = 0; red < 256; red += 3) {
        for (int green = 0; green < 256; green += 5) {
            for (int blue = 0; blue < 256; blue += 7) {
                double h, s, l;
                RgbToHsl(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue),
                         h, s, l);
                ASSERT_GE(h, 0.0);
                ASSERT_LE(h, 1.0);
                uint8_t r, g, b;
                HslToRgb(h, s, l, r, g, b);
                worst = std::max({worst, std::abs(r - red), std::abs(g - green), std::abs(b - blue)});
            }
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(ColourMixing, InterpolateMixAndAdd)
{
    // The fraction weights the first colour: red is 200 x 0.25 = 50, and alpha is 255 x 0.25 + 55
    // x 0.75 = 105.
    EXPECT_EQ(InterpolateColor({200, 100, 0, 255}, {0, 0, 100, 55}, 0.25), (CRgba{50, 25, 75, 105}));
    EXPECT_EQ(InterpolateColor({1, 0, 0, 0}, {2, 0, 0, 0}, 0.5), (CRgba{2, 0, 0, 0})); // 1.5 rounds up
    EXPECT_EQ(InterpolateColor({255, 255, 255, 255}, {0, 0, 0, 0}, 1.0), (CRgba{255, 255, 255, 255}));
    // x outside [0, 1] clamps instead of wrapping a byte.
    EXPECT_EQ(InterpolateColor({255, 0, 0, 0}, {0, 0, 0, 0}, 2.0), (CRgba{255, 0, 0, 0}));

    // Each channel, alpha included, is weighted over the sum of the weights: 200 x 128 / 255 is
    // about 100.4, giving 100.
    EXPECT_EQ(MixByAlpha({200, 100, 0, 255}, 128, {0, 0, 0, 0}, 127), (CRgba{100, 50, 0, 128}));
    EXPECT_EQ(MixByAlpha({10, 20, 30, 40}, 255, {90, 90, 90, 90}, 0), (CRgba{10, 20, 30, 40}));
    // Two zero weights mix evenly instead of dividing by zero.
    EXPECT_EQ(MixByAlpha({10, 20, 30, 40}, 0, {30, 40, 50, 60}, 0), (CRgba{20, 30, 40, 50}));

    // With both alphas zero there is no weight to divide by, and the expected result is white with
    // alpha 0.
    EXPECT_EQ(AddByAlpha({1, 2, 3, 0}, {4, 5, 6, 0}), (CRgba{255, 255, 255, 0}));
    // The divisor is the unclamped alpha sum, 100 x 200 / 400 = 50; only the resulting alpha is
    // capped, from 400 to 255.
    EXPECT_EQ(AddByAlpha({100, 0, 0, 200}, {0, 100, 0, 200}), (CRgba{50, 50, 0, 255}));
    // Each term is divided on its own: 1 x 2 / 3 + 1 x 1 / 3 = 0 + 0.
    EXPECT_EQ(AddByAlpha({1, 1, 1, 1}, {1, 1, 1, 2}), (CRgba{0, 0, 0, 3}));
}

} // namespace
