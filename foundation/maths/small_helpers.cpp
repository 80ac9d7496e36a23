/*
 * Numeric, colour and reply-field helpers that hand their results back by value or through
 * reference parameters. Both roundings of doubles end in SaturateWhole, which expects a value that
 * is already whole, so its callers truncate first. Border colours use the inline Round, which
 * passes on to RoundSaturating from 1e9 in magnitude. GetVipLevel fetches its text through
 * GetResponseValue and parses the digits itself, so a field that is present but empty still counts
 * as found.
 */
#include "foundation/maths/small_helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kE = 2.718281828459045;

// A whole-valued double as int, saturated at the int range; NaN gives 0.
int SaturateWhole(double whole)
{
    if (std::isnan(whole))
        return 0;
    // The limits are compared as doubles before the cast, because casting a double outside the int
    // range is undefined. Infinities end here as well.
    if (whole >= 2147483647.0)
        return INT_MAX;
    if (whole <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(whole);
}

} // namespace

int RoundSaturating(double x)
{
    if (std::isnan(x))
        return 0;
    // Truncation toward zero of x +- 0.5, exactly as the renderers expect.
    return SaturateWhole(std::trunc(x < 0 ? x - 0.5 : x + 0.5));
}

int RoundOutward(double x)
{
    if (std::isnan(x))
        return 0;
    const double whole = std::trunc(x);
    // Infinities equal their own truncation and saturate here. Below, the direction comes from x
    // and not from whole: -0.1 truncates to -0.0, which is not below zero, yet must give -1.
    if (whole == x)
        return SaturateWhole(whole);
    return SaturateWhole(x < 0 ? whole - 1.0 : whole + 1.0);
}

// Types 0, 1, 2, 3 and 5 fall from 1 at t = 0 to 0 at t = 1, within rounding; an unknown type
// rises with t instead.
double EaseCurve(const CEaseCurveRecord& curve, double t)
{
    switch (curve.type) {
    case 0:
        return 1 - t;
    case 1:
        return std::cos(t * kPi * 0.5);
    case 2: {
        // The arcsine is only defined on [-1, 1].
        t = std::clamp(t, -1.0, 1.0);
        // The division maps the arcsine back to [-1, 1]. For t = 0.5, u is 1/3 and the result
        // cos(pi / 6), about 0.866.
        const double u = std::asin(t) / (kPi / 2);
        return std::cos(u * kPi * 0.5);
    }
    case 3: {
        t = std::clamp(t, -1.0, 1.0);
        const double u = std::asin(t) / (kPi / 2);
        // u is already within [-1, 1], so the second arcsine needs no clamp. For t = 0.5, u = 1/3
        // and the result is about 0.943, flatter near 0 than type 2.
        const double v = std::asin(u) / (kPi / 2);
        return std::cos(v * kPi * 0.5);
    }
    case 4:
        // The second term is the bell's own value at t = 1, which brings the curve to 0 there. The
        // price is a start below 1: parameter 4 gives about 0.982 at t = 0.
        return std::pow(kE, -(t * t) * curve.parameter) - std::pow(kE, -(1.0 * 1.0) * curve.parameter);
    case 5:
        return (std::cos(t * kPi) + 1) * 0.5;
    default:
        return t;
    }
}

// The first matching test wins, so the order matters: one dominant channel, then two channels over
// a weak third, then plain brightness. (100, 100, 200) misses the blue test because 100 is not
// below 200 >> 1, and ends at the sums with yellow.
void GetContrastColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    const int r = red, g = green, b = blue;
    auto set = [&](int nr, int ng, int nb) {
        red = static_cast<uint8_t>(nr);
        green = static_cast<uint8_t>(ng);
        blue = static_cast<uint8_t>(nb);
    };
    if (r > 85 && g < (r >> 1) && b < (r >> 1))
        return set(0, 255, 255);
    if (g > 127 && r < (g >> 1) && b < (g >> 1))
        return set(255, 0, 255);
    if (b > 85 && r < (b >> 1) && g < (b >> 1))
        return set(255, 255, 0);
    if (g > 85 && b > 85 && 2 * r < g && 2 * r < b)
        return set(255, 0, 0);
    if (b > 85 && r > 85 && 2 * g < r && 2 * g < b)
        return set(0, 255, 0);
    if (r > 85 && g > 85 && 2 * b < r && 2 * b < g) {
        if (r + g + b < 255)
            return set(200, 200, 255);
        return set(0, 0, 255);
    }
    const int sum = r + g + b;
    if (sum < 382)
        return set(255, 255, 255);
    if (sum <= 510 && r + g < 255)
        return set(255, 255, 0);
    set(0, 0, 0);
}

void GetBorderColors(uint8_t red, uint8_t green, uint8_t blue, uint8_t& lightRed, uint8_t& lightGreen,
                     uint8_t& lightBlue, uint8_t& darkRed, uint8_t& darkGreen, uint8_t& darkBlue)
{
    // The cap has to come before the narrowing: 255 x 1.8 is 459, which would wrap in a byte. The
    // dark variant peaks at 179 and needs none.
    auto light = [](uint8_t c) { return static_cast<uint8_t>(std::min(Round(c * 1.8), 255)); };
    auto dark = [](uint8_t c) { return static_cast<uint8_t>(Round(c * 0.7)); };
    lightRed = light(red);
    lightGreen = light(green);
    lightBlue = light(blue);
    darkRed = dark(red);
    darkGreen = dark(green);
    darkBlue = dark(blue);
}

double VectorAngle(double x, double y)
{
    const double d = std::sqrt(x * x + y * y);
    if (d == 0)
        return 0;
    // acos covers only [0, pi] and loses the sign of y, so the lower half is mirrored: (0, -1)
    // gives pi / 2, then 3 pi / 2.
    const double a = std::acos(x / d);
    return y < 0 ? kTwoPi - a : a;
}

bool GetResponseValue(CString& value, const CString& key, const CString& reply, const char16_t* extra)
{
    CString allowed(u"+-_%.");
    allowed += extra;
    if (!FindKeyValue(value, key, reply, allowed)) {
        value.Empty();
        return false;
    }
    // Compared before unescaping, so it is the raw field text that decides. A null field still
    // counts as found.
    if (value == u"null") {
        value.Empty();
    } else {
        UnescapeText(value);
    }
    return true;
}

bool GetVipLevel(int& level, const CString& reply)
{
    CString value;
    if (!GetResponseValue(value, u"vip_level", reply))
        return false;
    int i = 0;
    const int n = value.GetLength();
    while (i < n && (value[i] == u' ' || (value[i] >= 9 && value[i] <= 13)))
        ++i;
    bool negative = false;
    if (i < n && (value[i] == u'+' || value[i] == u'-')) {
        negative = value[i] == u'-';
        ++i;
    }
    long long number = 0;
    for (; i < n && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        // Capping at 2^32 on each step keeps any number of digits from overflowing, and stays
        // outside the int range so that the clamp below still saturates: 99999999999 stops at
        // 4294967296 and becomes INT_MAX.
        number = std::min<long long>(number * 10 + (value[i] - u'0'), 1LL << 32);
    }
    if (negative)
        number = -number;
    level = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
    return true;
}

bool IsZero4(const uint32_t words[4])
{
    return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
}

bool IsZero4(const GUID& guid)
{
    if (guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0)
        return false;
    for (uint8_t byte : guid.Data4) {
        if (byte != 0)
            return false;
    }
    return true;
}
