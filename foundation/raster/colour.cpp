/*
 * Converts between RGB bytes and a hue, saturation and lightness model, and mixes pairs of RGBA
 * colours. HslToRgb takes the pure colour from HueToRgb, pulls it toward the middle value 127 by
 * saturation, then scales it toward black or white by lightness; RgbToHsl undoes these steps in
 * reverse order. Results computed in floating point reach a byte through RoundToByte, while the
 * two mixes weighted by alpha use truncating integer division.
 */
#include "foundation/raster/colour.h"

#include <algorithm>

#include "foundation/maths/small_helpers.h"

namespace {

// Steps of the hue wheel: hue 0 and hue 1530 are the same red.
constexpr int kWheelSteps = 1530;

double ClampUnit(double value, double low, double high)
{
    // Written as a negated comparison so that NaN also ends up at low.
    if (!(value >= low))
        return low;
    if (value > high)
        return high;
    return value;
}

} // namespace

uint8_t RoundToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(Round(value));
}

void HueToRgb(double hue, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const double scaled = hue * 1529.0;
    // Guard the conversion: NaN or values far outside the wheel are not turned
    // into an integer at all.
    if (!(scaled > -1.0 && scaled < kWheelSteps))
        return;
    // Six sections of 255 steps follow, each moving one channel while the other two stay at 0 or
    // 255. Hue 0.5 gives 764.5, step 764, and so red 0, green 255, blue 254.
    const int k = static_cast<int>(scaled);
    if (k < 0)
        return;
    if (k < 255) {
        red = 255, green = static_cast<uint8_t>(k), blue = 0;
    } else if (k < 510) {
        red = static_cast<uint8_t>(510 - k), green = 255, blue = 0;
    } else if (k < 765) {
        red = 0, green = 255, blue = static_cast<uint8_t>(k - 510);
    } else if (k < 1020) {
        red = 0, green = static_cast<uint8_t>(1020 - k), blue = 255;
    } else if (k < 1275) {
        red = static_cast<uint8_t>(k - 1020), green = 0, blue = 255;
    } else {
        red = 255, green = 0, blue = static_cast<uint8_t>(1530 - k);
    }
}

void HslToRgb(double hue, double saturation, double lightness, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    // HueToRgb leaves its outputs alone for a hue off the wheel, so these zeros are what such a
    // hue is computed with.
    uint8_t wheel[3] = {0, 0, 0};
    HueToRgb(hue, wheel[0], wheel[1], wheel[2]);
    uint8_t* out[3] = {&red, &green, &blue};
    for (int i = 0; i < 3; ++i) {
        // At saturation 0 every channel is 127 whatever the hue; at 1 it is the wheel's own value.
        const double va = wheel[i] * saturation + (1.0 - saturation) * 127.0;
        double vb;
        if (lightness <= 0.5) {
            vb = va * 2.0 * lightness;
        } else {
            const double lift = 2.0 * (lightness - 0.5);
            vb = va * (1.0 - lift) + lift * 255.0;
        }
        *out[i] = RoundToByte(vb);
    }
}

void RgbToHsl(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& saturation, double& lightness)
{
    if (red == green && green == blue) {
        hue = 0.0;
        saturation = 0.0;
        lightness = red / 255.0;
        return;
    }
    const int maxValue = std::max({red, green, blue});
    const int minValue = std::min({red, green, blue});
    // Solves HslToRgb for lightness. Before lightness is applied, the largest channel is 127 + 128
    // s and the smallest 127 - 127 s, so the weights 127 and 128 cancel s and leave 32385, which
    // twice the lightness scales to 64770. The bright half has its own formula below; both give
    // 0.5 where the weighted sum is 32385.
    lightness = (127.0 * maxValue + 128.0 * minValue) / 64770.0;
    if (lightness <= 0.5) {
        saturation = (maxValue - minValue) * 127.0 / (127.0 * maxValue + 128.0 * minValue);
    } else {
        lightness = (127.0 * maxValue + 255.0 + 128.0 * minValue) / 65280.0;
        saturation = -128.0 * (maxValue - minValue) / (127.0 * maxValue - 65025.0 + 128.0 * minValue);
    }

    // Each channel back onto the saturated wheel.
    const uint8_t channels[3] = {red, green, blue};
    double wheel[3];
    for (int i = 0; i < 3; ++i) {
        double va;
        if (lightness <= 0.5) {
            va = channels[i] / (2.0 * lightness);
        } else {
            const double lift = 2.0 * (lightness - 0.5);
            va = (channels[i] - lift * 255.0) / (1.0 - lift);
        }
        // Saturation is not 0 here, because greys have already returned. The clamp takes up
        // rounding just outside the byte range.
        wheel[i] = ClampUnit((va - (1.0 - saturation) * 127.0) / saturation, 0.0, 255.0);
    }

    const double r = wheel[0], g = wheel[1], b = wheel[2];
    double step;
    // The largest channel names the third of the wheel, the larger of the other two the side of
    // it: green 255 with blue 100 gives step 610.
    if (r >= g && r >= b) {
        // Red is the largest: between magenta and yellow. Step 1530 is red again,
        // hue 0, not one step past the end of the wheel.
        step = g > b ? g : kWheelSteps - b;
        if (step >= kWheelSteps)
            step -= kWheelSteps;
    } else if (r <= g) {
        if (g >= b) {
            step = r >= b ? 510.0 - r : 510.0 + b;
        } else {
            step = 1020.0 - g;
        }
    } else {
        step = 1020.0 + r;
    }
    hue = ClampUnit(step / 1529.0, 0.0, 1.0);
}

CRgba InterpolateColor(const CRgba& first, const CRgba& second, double x)
{
    // x is the share of the first colour: 200 and 100 at x = 0.25 give 125.
    auto mix = [x](uint8_t a, uint8_t b) { return RoundToByte(a * x + b * (1.0 - x)); };
    return CRgba{mix(first.red, second.red), mix(first.green, second.green), mix(first.blue, second.blue),
                 mix(first.alpha, second.alpha)};
}

CRgba MixByAlpha(const CRgba& first, uint8_t weight1, const CRgba& second, uint8_t weight2)
{
    int w1 = weight1, w2 = weight2;
    // Two zero weights have no proportion: take both colours equally rather than
    // divide by zero.
    if (w1 + w2 == 0)
        w1 = w2 = 1;
    auto mix = [w1, w2](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * w1 + b * w2) / (w1 + w2)); };
    return CRgba{mix(first.red, second.red), mix(first.green, second.green), mix(first.blue, second.blue),
                 mix(first.alpha, second.alpha)};
}

CRgba AddByAlpha(const CRgba& first, const CRgba& second)
{
    const int sum = first.alpha + second.alpha;
    if (sum == 0)
        return CRgba{255, 255, 255, 0};
    auto add = [&](uint8_t a, uint8_t b) {
        // Each quotient is truncated on its own, so the sum may be one lower than the exact
        // average: 100 with alpha 1 and 100 with alpha 2 give 66 + 33 = 99.
        return static_cast<uint8_t>(b * second.alpha / sum + a * first.alpha / sum);
    };
    return CRgba{add(first.red, second.red), add(first.green, second.green), add(first.blue, second.blue),
                 static_cast<uint8_t>(std::min(sum, 255))};
}
