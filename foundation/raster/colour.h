// Colour conversions of the painting model: a hue wheel of 1530 steps, the
// program's own hue/saturation/lightness model built on it, and the fixed ways
// in which two RGBA colours are mixed. Plain values and functions without
// state: any thread may call them.
#pragma once

#include <cstdint>

// One RGBA colour, each channel a byte.
struct CRgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;

    bool operator==(const CRgba& other) const = default;
};

// Rounds half away from zero into a byte; values outside [0, 255] are clamped
// first, so that no out-of-range double (or NaN) is ever converted to an int.
uint8_t RoundToByte(double value);

// Fully saturated colour of a hue in [0, 1] on the wheel of 1530 steps.
// A hue outside the wheel (or not a number) leaves the outputs unchanged.
void HueToRgb(double hue, uint8_t& red, uint8_t& green, uint8_t& blue);

// Hue, saturation and lightness (each in [0, 1]) to red, green and blue.
void HslToRgb(double hue, double saturation, double lightness, uint8_t& red, uint8_t& green, uint8_t& blue);

// The inverse of HslToRgb in the same conventions.
void RgbToHsl(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& saturation, double& lightness);

// first x x + second x (1 - x) per channel, alpha included, rounded.
CRgba InterpolateColor(const CRgba& first, const CRgba& second, double x);

// Weighted average of two colours, alpha included, with byte weights.
CRgba MixByAlpha(const CRgba& first, uint8_t weight1, const CRgba& second, uint8_t weight2);

// Adds two colours weighted by their alphas; the alphas add up to at most 255.
CRgba AddByAlpha(const CRgba& first, const CRgba& second);
