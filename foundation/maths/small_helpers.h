// Small shared helpers: the two rounding rules of the renderers, the easing
// curves of weight fall-offs, the contrast and border colours of handles and
// widgets, 2D vector angle and normalisation, formatting shortcuts and the
// readers of fields in shop server replies. The functions keep no state; any
// thread may call them.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "platform/wide_string.h"

// Rounds half away from zero: trunc(x + 0.5) for x >= 0, trunc(x - 0.5) for
// x < 0 (so 0.49999999999999994 gives 1, as x + 0.5 is 1.0 in doubles).
// Values beyond the int range give INT_MAX / INT_MIN, NaN gives 0.
// Inline: the renderers round every point they place. RoundSaturating is the
// same rule for any double, out of line.
int RoundSaturating(double x);
inline int Round(double x)
{
    // Well inside the int range the cast truncates as trunc does.
    if (x > -1e9 && x < 1e9)
        return static_cast<int>(x < 0 ? x - 0.5 : x + 0.5);
    return RoundSaturating(x);
}

// x when it is a whole number, else the next whole number away from zero.
// Saturates like Round; NaN gives 0.
int RoundOutward(double x);

// An easing curve of a block's gradient set: type 0..5 (other types give t
// back) and the parameter of type 4.
struct CEaseCurveRecord {
    int32_t type = 0;
    double parameter = 0.0;
};

// The curve's value at t. t is taken within [-1, 1] for types 2 and 3, whose
// arcsine is undefined outside it (the value at the nearer end is returned).
double EaseCurve(const CEaseCurveRecord& curve, double t);

// Replaces (red, green, blue) by a colour that stands out against it.
void GetContrastColor(uint8_t& red, uint8_t& green, uint8_t& blue);

// Light and dark variants of a border colour: light = channel x 1.8 (at most
// 255), dark = channel x 0.7, each rounded with Round.
void GetBorderColors(uint8_t red, uint8_t green, uint8_t blue, uint8_t& lightRed, uint8_t& lightGreen,
                     uint8_t& lightBlue, uint8_t& darkRed, uint8_t& darkGreen, uint8_t& darkBlue);

// Angle of (x, y) in radians in [0, 2 pi), counter-clockwise from +x with y
// pointing up; 0 for the zero vector.
double VectorAngle(double x, double y);

// a / d and b / d, by one packed division where there is one (each lane
// rounds as a single division does, so the quotients are the same).
inline void DivideBoth(double a, double b, double d, double& qa, double& qb)
{
#if defined(__SSE2__)
    const __m128d quotients = _mm_div_pd(_mm_set_pd(b, a), _mm_set1_pd(d));
    qa = _mm_cvtsd_f64(quotients);
    qb = _mm_cvtsd_f64(_mm_unpackhi_pd(quotients, quotients));
#else
    qa = a / d;
    qb = b / d;
#endif
}

// Scales (x, y) to length 1 and returns true; leaves a vector shorter than
// 1e-12 unchanged and returns false. Inline: the hair render normalises every
// cell of its direction field.
inline bool Normalize2D(double& x, double& y)
{
    const double length = std::sqrt(x * x + y * y);
    if (length < 1e-12)
        return false; // NaN falls through to the division too
    DivideBoth(x, y, length, x, y);
    return true;
}

// printf-style shortcuts over the program's formatter (platform/format.h).
template <class... Args>
void AppendFormat(CString& text, const char16_t* format, const Args&... args)
{
    text.AppendFormat(format, args...);
}
template <class... Args>
CString FormatString(const char16_t* format, const Args&... args)
{
    return FormatText(format, args...);
}

// The value of key in a server reply of key=value fields. Letters, digits,
// "+-_%." and the characters of extra (may be null) count as part of a value.
// Found: the value "null" gives the empty text, any other value is unescaped
// (UnescapeText) and the result is true. Not found: value is emptied, false.
bool GetResponseValue(CString& value, const CString& key, const CString& reply,
                      const char16_t* extra = nullptr);

// The reply's "vip_level" as a signed decimal integer (leading white space and
// a sign allowed, reading stops at the first other character, 0 without
// digits, saturated to the int range). level is written only when the key is
// present; the result says whether it was.
bool GetVipLevel(int& level, const CString& reply);

// True when all four 32-bit words are zero (a work id that was never set).
bool IsZero4(const uint32_t words[4]);
bool IsZero4(const GUID& guid);

// CenterWindowOnScreen needs a window and the screen: it lives with the
// application shell's windows.
