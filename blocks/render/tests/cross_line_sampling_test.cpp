// Long cross lines, sampled into rings that already hold points, against the
// plain bisection sampled into an empty ring: the points of a long line lie in
// several segments of the ring's array, and its bisections start with many
// steps that halve the interval towards the current point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "blocks/render/band_filler.h"

namespace {

struct CLineRandom {
    uint64_t state;
    double Uniform(double low, double high)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    }
};

// Samples the form in the plain form into an empty ring and in the usual one
// into a ring of `held` points, and expects the same points.
template <class Form>
void ExpectPlainPoints(const Form& form, int held, const char* kind, int line)
{
    SetPlainBandFilling(true);
    TSegmentArray<CBandPoint> plain;
    SampleCrossLine(form, plain, 1 << 16);
    SetPlainBandFilling(false);
    TSegmentArray<CBandPoint> ring;
    ring.SetSize(held);
    ring.ForEach([](CBandPoint& p) {
        p.u = -1.0;
        p.v = -2.0;
        p.valid = 0;
    });
    SampleCrossLine(form, ring, 1 << 16);
    ASSERT_GT(plain.GetCount(), 1) << kind << " " << line;
    ASSERT_EQ(plain.GetCount(), ring.GetCount()) << kind << " " << line << " held " << held;
    for (int i = 0; i < plain.GetCount(); ++i) {
        const CBandPoint& a = plain[i];
        const CBandPoint& b = ring[i];
        ASSERT_TRUE(a.u == b.u && a.v == b.v && a.fx == b.fx && a.fy == b.fy && a.x == b.x && a.y == b.y &&
                    a.valid == b.valid)
            << kind << " " << line << " held " << held << " point " << i;
    }
}

TEST(CrossLineSampling, LongLinesSampleAsThePlainFormIntoHeldRings)
{
    CLineRandom random{2024};
    // Rings that are empty, shorter than a line, or longer than any.
    const int helds[] = {0, 300, 1500, 20000};
    for (int line = 0; line < 24; ++line) {
        const double length = random.Uniform(200, 4000);
        const double angle = random.Uniform(-std::numbers::pi, std::numbers::pi);
        const double far = line % 3 == 0 ? 0.0 : random.Uniform(-5e8, 5e8);
        const double x0 = far + random.Uniform(-20, 20);
        const double y0 = -far + random.Uniform(-20, 20);
        const double x1 = x0 + length * std::cos(angle);
        const double y1 = y0 + length * std::sin(angle);
        const double bend0 = angle + random.Uniform(-1.5, 1.5);
        const double bend1 = angle + random.Uniform(-1.5, 1.5);
        const CSplineLine straight{x0, y0, x1, y1, 0.5};
        const CSplineXYDxDyDdEndx0DdEndy0 cubic{x0, y0,  std::cos(bend0),       std::sin(bend0), x1,
                                                y1, 0.5, random.Uniform(0.2, 2)};
        const CSplineXYDxDyDdx0Ddy0Line2 quintic{x0,
                                                 y0,
                                                 std::cos(bend0),
                                                 std::sin(bend0),
                                                 x1,
                                                 y1,
                                                 std::cos(bend1),
                                                 std::sin(bend1),
                                                 0.5,
                                                 random.Uniform(0.2, 2),
                                                 random.Uniform(0.2, 2)};
        for (const int held : helds) {
            ExpectPlainPoints(straight.Prepare(), held, "straight", line);
            ExpectPlainPoints(cubic.Prepare(), held, "cubic", line);
            ExpectPlainPoints(quintic.Prepare(), held, "quintic", line);
        }
    }
}

// Lines that cross the coordinates past which the sampler stops rounding both
// axes of a point together (beyond a billion) or leave the int range (where
// cells saturate), on one axis or both, each way: every kind samples as the
// plain form does.
TEST(CrossLineSampling, LinesAtTheEdgesOfTheRoundingRangeSampleAsThePlainForm)
{
    struct SCase {
        const char* name;
        double x0, y0, x1, y1;
    };
    const SCase cases[] = {
        {"x rises past a billion", 1e9 - 300.5, 17.25, 1e9 + 290.75, -40.5},
        {"y falls past minus a billion", 3.5, -1e9 + 250.25, 120.5, -1e9 - 260.5},
        {"both past a billion", 1e9 - 150.5, 1e9 - 200.25, 1e9 + 180.5, 1e9 + 140.75},
        {"x leaves the int range", 2147483647.0 - 200.5, 5.5, 2147483647.0 + 210.25, 60.5},
        {"y leaves the int range below", -8.5, -2147483648.0 + 150.5, 30.25, -2147483648.0 - 170.5},
    };
    for (const SCase& c : cases) {
        const double angle = std::atan2(c.y1 - c.y0, c.x1 - c.x0);
        const CSplineLine straight{c.x0, c.y0, c.x1, c.y1, 0.5};
        const CSplineXYDxDyDdEndx0DdEndy0 cubic{
            c.x0, c.y0, std::cos(angle + 0.6), std::sin(angle + 0.6), c.x1, c.y1, 0.5, 1.2};
        const CSplineXYDxDyDdx0Ddy0Line2 quintic{c.x0,
                                                 c.y0,
                                                 std::cos(angle - 0.7),
                                                 std::sin(angle - 0.7),
                                                 c.x1,
                                                 c.y1,
                                                 std::cos(angle + 0.5),
                                                 std::sin(angle + 0.5),
                                                 0.5,
                                                 0.9,
                                                 1.3};
        SCOPED_TRACE(c.name);
        ExpectPlainPoints(straight.Prepare(), 0, "straight", 0);
        ExpectPlainPoints(cubic.Prepare(), 0, "cubic", 0);
        ExpectPlainPoints(quintic.Prepare(), 0, "quintic", 0);
    }
}

} // namespace
