/*
 * Runs the small helpers through tables of inputs and expected results, most of them chosen at
 * thresholds, halves, range ends and NaN. Failure messages print the input, so a broken row can be
 * found without a debugger. Helpers that change their arguments get fresh copies or preset values,
 * which also shows what they leave alone when they report false.
 */
#include "foundation/maths/small_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(SmallHelpersTest, RoundHalvesAwayFromZero)
{
    // From 2147483646.6 on, the rows lie beyond the 1e9 bound of the inline path and so test
    // RoundSaturating through Round. NaN gets there too, as it fails both range comparisons.
    struct Case {
        double x;
        int rounded;
    } cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {-0.4, 0},
        {0.4, 0},
        {-0.5, -1},
        {0.5, 1},
        {1.5, 2}, // not to even
        {-1.5, -2},
        {2.4999999, 2},
        {0.49999999999999994, 1}, // x + 0.5 is 1.0 in doubles
        {-0.49999999999999994, -1},
        {0.0, 0},
        {-0.0, 0},
        {2147483646.6, 2147483647},
        {3e9, INT_MAX},
        {-3e9, INT_MIN},
        {kInf, INT_MAX},
        {-kInf, INT_MIN},
        {kNaN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.x), c.rounded) << c.x;
}

TEST(SmallHelpersTest, RoundOutwardKeepsWholeNumbers)
{
    // 1e-300 truncates to 0, which differs from it, so even the tiniest fraction moves a full step
    // to 1. 2147483647.5 would step to 2147483648 and is held at INT_MAX.
    struct Case {
        double x;
        int rounded;
    } cases[] = {
        {2.0, 2},   {2.1, 3},    {-2.1, -3},     {-2.0, -2},      {0.0, 0},  {0.1, 1},
        {-0.1, -1}, {1e-300, 1}, {5e9, INT_MAX}, {-5e9, INT_MIN}, {kNaN, 0}, {2147483647.5, INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundOutward(c.x), c.rounded) << c.x;
}

TEST(SmallHelpersTest, EaseCurves)
{
    // For type 2 the factors of pi / 2 cancel, which leaves cos(asin(t)). The last row has 0.5 *
    // 0.5 * 8 = 2 as its first exponent. The comparison needs a tolerance because cos(pi / 2) in
    // doubles is a tiny number and not 0.
    struct Case {
        int type;
        double parameter;
        double t;
        double value;
    } cases[] = {
        {0, 0, 0.25, 0.75},
        {5, 0, 0.5, 0.5},
        {9, 0, 0.3, 0.3}, // unknown type: t
        {-1, 0, 0.7, 0.7},
        {1, 0, 0.0, 1.0},
        {2, 0, 0.0, 1.0},
        {3, 0, 0.0, 1.0},
        {5, 0, 0.0, 1.0},
        {1, 0, 1.0, 0.0},
        {2, 0, 1.0, 0.0},
        {3, 0, 1.0, 0.0},
        {5, 0, 1.0, 0.0},
        {1, 0, 0.5, std::cos(0.25 * kPi)},
        {2, 0, 0.5, std::cos(std::asin(0.5))},
        {4, 4.0, 0.0, 1.0 - std::exp(-4.0)},
        {4, 4.0, 1.0, 0.0},
        {4, 8.0, 0.5, std::exp(-2.0) - std::exp(-8.0)},
    };
    for (const Case& c : cases) {
        const CEaseCurveRecord curve{c.type, c.parameter};
        EXPECT_NEAR(EaseCurve(curve, c.t), c.value, 1e-12) << "type " << c.type << " t " << c.t;
    }
}

// Types 2 and 3 take the arcsine of t: outside [-1, 1] they used to give NaN,
// which then spread through a whole weight grid.
TEST(SmallHelpersTest, EaseCurvesTwoAndThreeStayFiniteOutsideTheUnitRange)
{
    for (int type : {2, 3}) {
        const CEaseCurveRecord curve{type, 0.0};
        for (double t : {1.0000001, 1.5, 7.0, 1e300, kInf}) {
            EXPECT_FALSE(std::isnan(EaseCurve(curve, t))) << type << " " << t;
            // Exact equality is right here: the clamp turns t into exactly 1.0 or -1.0, so both
            // calls compute from the same number.
            EXPECT_EQ(EaseCurve(curve, t), EaseCurve(curve, 1.0)) << type << " " << t;
            EXPECT_EQ(EaseCurve(curve, -t), EaseCurve(curve, -1.0)) << type << " " << -t;
        }
    }
}

TEST(SmallHelpersTest, ContrastColour)
{
    // The rows follow the order of the tests in GetContrastColor, and several sit on a boundary:
    // 86 is the lowest red above 85, and 3 x 127 = 381 is just below the 382 where white ends.
    struct Case {
        uint8_t r, g, b;
        uint8_t cr, cg, cb;
    } cases[] = {
        {200, 50, 50, 0, 255, 255},   // rule 1: red
        {0, 200, 0, 255, 0, 255},     // rule 2: green
        {100, 100, 200, 255, 255, 0}, // falls through to the sums
        {0, 0, 200, 255, 255, 0},     // rule 3: blue
        {0, 100, 100, 255, 0, 0},     // rule 4: cyan
        {100, 0, 100, 0, 255, 0},     // rule 5: magenta
        {100, 100, 0, 200, 200, 255}, // rule 6, dark yellow
        {200, 200, 0, 0, 0, 255},     // rule 6, bright yellow
        {0, 0, 0, 255, 255, 255},     {200, 200, 200, 0, 0, 0},
        {150, 150, 150, 0, 0, 0},     {127, 127, 127, 255, 255, 255}, // sum 381
        {255, 255, 255, 0, 0, 0},     {86, 42, 42, 0, 255, 255},      // "half" is the byte shifted right
    };
    for (const Case& c : cases) {
        // The colour is replaced in place, so the call works on copies and the row keeps the input
        // for the message.
        uint8_t r = c.r, g = c.g, b = c.b;
        GetContrastColor(r, g, b);
        // As int arrays the three channels are compared in one go and printed as numbers; a
        // uint8_t would be streamed as a character. The outer parentheses keep the commas from
        // splitting the macro's arguments.
        EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.cr, c.cg, c.cb}))
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(SmallHelpersTest, BorderColours)
{
    uint8_t lr, lg, lb, dr, dg, db;
    GetBorderColors(200, 100, 0, lr, lg, lb, dr, dg, db);
    // 200 x 1.8 = 360 is capped at 255, while 100 x 1.8 = 180 passes unchanged.
    EXPECT_EQ((std::array<int, 6>{lr, lg, lb, dr, dg, db}), (std::array<int, 6>{255, 180, 0, 140, 70, 0}));
    GetBorderColors(255, 5, 1, lr, lg, lb, dr, dg, db);
    // The dark values rest on halves going away from zero: 255 x 0.7 = 178.5 gives 179 and 5 x 0.7
    // = 3.5 gives 4.
    EXPECT_EQ((std::array<int, 6>{lr, lg, lb, dr, dg, db}), (std::array<int, 6>{255, 9, 2, 179, 4, 1}));
}

TEST(SmallHelpersTest, VectorAngleAndNormalize)
{
    // The rows with negative y test the mirrored half: for (3, -3) acos gives pi / 4, and 2 pi
    // less that is 7 pi / 4.
    struct Case {
        double x, y, angle;
    } cases[] = {
        {0, 0, 0},    {0, 1, kPi / 2}, {0, -1, 3 * kPi / 2}, {1, 0, 0},
        {-1, 0, kPi}, {1, 1, kPi / 4}, {3, -3, 7 * kPi / 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VectorAngle(c.x, c.y), c.angle, 1e-14) << c.x << "," << c.y;

    // Shorter than the 1e-12 limit, so x must come back unchanged; 1e-6 further down is short but
    // still normalised.
    double x = 1e-13, y = 0;
    EXPECT_FALSE(Normalize2D(x, y));
    EXPECT_EQ(x, 1e-13);
    x = 3, y = 4;
    EXPECT_TRUE(Normalize2D(x, y));
    EXPECT_DOUBLE_EQ(x, 0.6);
    EXPECT_DOUBLE_EQ(y, 0.8);
    x = -1e-6, y = 0;
    EXPECT_TRUE(Normalize2D(x, y));
    EXPECT_EQ(x, -1.0);
}

TEST(SmallHelpersTest, ResponseValues)
{
    // A comma is not part of a value by default, so 1,2,3 stops after 1 until extra allows it. The
    // null row is found but empty, whereas the missing key is empty and not found.
    struct Case {
        const char16_t* key;
        const char16_t* reply;
        const char16_t* extra;
        bool found;
        const char16_t* value;
    } cases[] = {
        {u"vip_level", u"OK;vip_level=2;", nullptr, true, u"2"},
        {u"name", u"OK;name=null;", nullptr, true, u""},
        {u"name", u"OK;name=Li%20Lei%u4e2d;", nullptr, true, u"Li Lei\u4E2D"},
        {u"price", u"OK;price=-1.5e3;", nullptr, true, u"-1.5e3"},
        {u"list", u"OK;list=1,2,3;", nullptr, true, u"1"},
        {u"list", u"OK;list=1,2,3;", u",", true, u"1,2,3"},
        {u"missing", u"OK;a=1;", nullptr, false, u""},
    };
    for (const Case& c : cases) {
        // Starts with old text, so a missing key has to empty it and not merely leave it.
        CString value(u"stale");
        EXPECT_EQ(GetResponseValue(value, c.key, c.reply, c.extra), c.found) << CString(c.reply);
        EXPECT_EQ(value, CString(c.value)) << CString(c.reply);
    }

    struct VipCase {
        const char16_t* reply;
        bool found;
        int level;
    } vips[] = {
        {u"OK;vip_level=2;", true, 2},
        {u"OK;vip_level=-3;", true, -3},
        {u"OK;vip_level=x;", true, 0},
        {u"OK;vip_level=null;", true, 0},
        {u"OK;vip_level=99999999999;", true, INT_MAX},
        {u"OK;name=a;", false, 77},
    };
    for (const VipCase& c : vips) {
        // 77 survives only in the row without the key. A field without digits, x or null, does
        // count as present and overwrites it with 0.
        int level = 77;
        EXPECT_EQ(GetVipLevel(level, c.reply), c.found) << CString(c.reply);
        EXPECT_EQ(level, c.level) << CString(c.reply);
    }
}

TEST(SmallHelpersTest, IsZero4AndFormatting)
{
    const uint32_t zero[4] = {0, 0, 0, 0};
    // Only the last word is set, so a test that stopped early would wrongly call it zero. Data4[7]
    // below does the same for the GUID's last byte.
    const uint32_t last[4] = {0, 0, 0, 1};
    EXPECT_TRUE(IsZero4(zero));
    EXPECT_FALSE(IsZero4(last));
    // The check relies on a default GUID having all its fields zero.
    GUID guid;
    EXPECT_TRUE(IsZero4(guid));
    guid.Data4[7] = 1;
    EXPECT_FALSE(IsZero4(guid));

    CString text(u"a");
    AppendFormat(text, u";%d;%0.2f", 5, 0.126);
    EXPECT_EQ(text, CString(u"a;5;0.13"));
    // %s takes a plain char16_t literal and a CString object alike, because the arguments arrive
    // with their types and not through C varargs.
    EXPECT_EQ(FormatString(u"%s_%s", u"x", CString(u"y")), CString(u"x_y"));
}

} // namespace
