#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "blocks/render/geometry_helpers.h"
#include "foundation/curves/curve_outline.h"

namespace {

struct CVisit {
    double x, y, distance;
    int cellX, cellY;
};

// Records every visit; with alwaysFalse every visit ends its side's walk.
class CRecordingRay : public CRay {
public:
    bool Visit(double x, double y, double distance, int cellX, int cellY) override
    {
        visits.push_back({x, y, distance, cellX, cellY});
        return !alwaysFalse;
    }
    std::vector<CVisit> visits;
    bool alwaysFalse = false;
};

CCurveSample StraightSample(double x, double y, double ux, double uy)
{
    CCurveSample s{};
    s.x = x;
    s.y = y;
    s.dx = ux;
    s.dy = uy;
    s.ux = ux;
    s.uy = uy;
    s.tangentValid = 1;
    return s;
}

TEST(Ray, StraightSampleWalksAOnePixelStripOnBothSides)
{
    CRecordingRay ray;
    ASSERT_TRUE(ray.FromDerivatives(StraightSample(10, 20, 1, 0)));
    EXPECT_FALSE(ray.arc);
    ray.Walk(1.0);
    // Three distances (0, 0.5, 1) with two points each, on each side.
    ASSERT_EQ(ray.visits.size(), 12u);
    // Side one runs along (0, 1): at distance 0 it visits (x - 0.5, y) and (x + 0.5, y).
    EXPECT_DOUBLE_EQ(ray.visits[0].x, 9.5);
    EXPECT_DOUBLE_EQ(ray.visits[0].y, 20);
    EXPECT_DOUBLE_EQ(ray.visits[1].x, 10.5);
    EXPECT_EQ(ray.visits[1].cellX, 11); // half away from zero
    EXPECT_DOUBLE_EQ(ray.visits[5].y, 21);
    EXPECT_DOUBLE_EQ(ray.visits[5].distance, 1.0);
    // Side two runs along (0, -1).
    EXPECT_DOUBLE_EQ(ray.visits[6].x, 10.5);
    EXPECT_DOUBLE_EQ(ray.visits[7].x, 9.5);
    EXPECT_DOUBLE_EQ(ray.visits[11].y, 19);
}

TEST(Ray, VisitorAnsweringFalseIsCalledOncePerSide)
{
    CRecordingRay ray;
    ray.alwaysFalse = true;
    ASSERT_TRUE(ray.FromDerivatives(StraightSample(0, 0, 0, 1)));
    ray.Walk(5.0);
    ASSERT_EQ(ray.visits.size(), 2u);
    EXPECT_EQ(ray.visits[0].distance, 0.0);
    EXPECT_EQ(ray.visits[1].distance, 0.0);
}

TEST(Ray, SampleWithoutTangentIsRefused)
{
    CRecordingRay ray;
    CCurveSample s = StraightSample(0, 0, 1, 0);
    s.tangentValid = 0;
    EXPECT_FALSE(ray.FromDerivatives(s));
}

// x(t) = cos t, y(t) = sin t at t = 0: radius 1, centre (0, 0).
CCurveSample UnitCircleSample()
{
    CCurveSample s = StraightSample(1, 0, 0, 1);
    s.ddx = -1;
    s.ddy = 0;
    return s;
}

TEST(Ray, RadiusOneFanSpansAOnePixelChord)
{
    CRecordingRay ray;
    ASSERT_TRUE(ray.FromDerivatives(UnitCircleSample()));
    ASSERT_TRUE(ray.arc);
    EXPECT_DOUBLE_EQ(ray.radius, -1.0); // centre on the direction side
    EXPECT_NEAR(ray.span, 2 * std::numbers::pi / 6, 1e-12);
    ray.radius = 1.0;
    ray.WalkArc(0.0);
    // count = 2 x round(pi / 3) = 2: three points on the arc of radius 1.
    ASSERT_EQ(ray.visits.size(), 3u);
    const double chord = std::hypot(ray.visits[2].x - ray.visits[0].x, ray.visits[2].y - ray.visits[0].y);
    EXPECT_NEAR(chord, 1.0, 1e-12);
}

TEST(Ray, ArcPointsLieAtTheirOwnAnglesWhateverTheirCount)
{
    // Radius 1, span pi / 3: the arcs out to distance 40 grow from 2 points to
    // over eighty, and every point must lie where its own angle puts it.
    CRecordingRay ray;
    ASSERT_TRUE(ray.FromDerivatives(UnitCircleSample()));
    ray.radius = 1.0;
    ray.WalkArc(40.0);
    size_t k = 0;
    int largest = 0;
    for (int stepIndex = 0; stepIndex * 0.5 <= 40.0; ++stepIndex) {
        const double b = stepIndex * 0.5;
        const double r = ray.radius + b;
        const int count = 2 * static_cast<int>(std::lround(ray.span * r));
        largest = std::max(largest, count);
        for (int i = 0; i <= count; ++i, ++k) {
            ASSERT_LT(k, ray.visits.size());
            const double a = ray.startAngle + i * (ray.span / count);
            EXPECT_EQ(ray.visits[k].x, ray.centreX + std::cos(a) * r) << "distance " << b << " point " << i;
            EXPECT_EQ(ray.visits[k].y, ray.centreY + std::sin(a) * r) << "distance " << b << " point " << i;
            EXPECT_EQ(ray.visits[k].distance, b);
        }
    }
    EXPECT_EQ(k, ray.visits.size());
    EXPECT_GT(largest, 80);
}

TEST(Ray, RadiusBelowHalfAPixelSkipsTheArcSide)
{
    // Radius 0.25: no one-pixel chord exists, so only the straight side is walked.
    CCurveSample s = StraightSample(0, 0, 1, 0);
    s.dx = 0.5;
    s.dy = 0;
    s.ddx = 0;
    s.ddy = -2.0; // k = 1, radius = 0.5^3 = 0.125
    CRecordingRay ray;
    ASSERT_TRUE(ray.FromDerivatives(s));
    ASSERT_TRUE(ray.arc);
    EXPECT_LT(std::fabs(ray.radius), 0.5);
    EXPECT_FALSE(std::isnan(ray.span));
    ray.Walk(1.0);
    for (const CVisit& v : ray.visits) {
        EXPECT_FALSE(std::isnan(v.x));
        EXPECT_FALSE(std::isnan(v.y));
    }
    EXPECT_EQ(ray.visits.size(), 6u); // the straight side only
}

struct CClipCase {
    CSegmentPair::CPoint a0, a1, b0, b1;
    double ratio;
    bool clipped;
    double endX, endY;
};

TEST(SegmentPair, ClipsAtTheCrossingAndGivesTheFirstOnesShare)
{
    const CClipCase cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 0.5, true, 1, 0},  // crossing
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0.5, false, 2, 0},  // parallel: 2 / 4
        {{0, 0}, {0, 0}, {3, 3}, {3, 3}, 0.5, false, 0, 0},  // both empty
        {{0, 0}, {2, 0}, {5, -1}, {5, 1}, 0.5, false, 2, 0}, // disjoint: 2 / (2 + 2)
        {{0, 0}, {3, 0}, {1, -1}, {1, 1}, 0.5, true, 1, 0},  // crossing at A's third
    };
    for (const CClipCase& c : cases) {
        CSegmentPair pair;
        pair.ClipAtIntersection(c.a0, c.a1, c.b0, c.b1, 7.0);
        EXPECT_DOUBLE_EQ(pair.ratio, c.ratio);
        EXPECT_DOUBLE_EQ(pair.value, 7.0);
        EXPECT_DOUBLE_EQ(pair.ax.end, c.endX);
        EXPECT_DOUBLE_EQ(pair.ay.end, c.endY);
        EXPECT_DOUBLE_EQ(pair.ax.start, c.a0.x);
        EXPECT_DOUBLE_EQ(pair.ax.delta, pair.ax.end - pair.ax.start);
        if (c.clipped) {
            EXPECT_DOUBLE_EQ(pair.bx.end, c.endX);
            EXPECT_DOUBLE_EQ(pair.by.end, c.endY);
        }
    }
}

TEST(MovieList, UnknownTypeThrowsItsText)
{
    try {
        ThrowUnknownMovieType(u"Fade");
        FAIL();
    } catch (const CString& text) {
        EXPECT_EQ(text, CString(u"\"Fade\" not recognized movie type!"));
    }
}

} // namespace
