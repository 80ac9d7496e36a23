#include "blocks/render/contour_rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/testing/test_document.h"

namespace {

// Contours of `points` copies of the centre pulled out to the radius a x
// `radius`, recording what was asked of it.
class CRecordingSource : public CContourSource {
public:
    struct CCall {
        int32_t k;
        double a, b;
    };

    CRecordingSource(double cx, double cy, double radius, int points)
        : m_cx(cx), m_cy(cy), m_radius(radius), m_points(points)
    {
    }

    void Build(int32_t k, double a, double b, CBandRing& ring) const override
    {
        builds.push_back({k, a, b});
        ring.points.SetSize(m_points);
        for (int i = 0; i < m_points; ++i) {
            const double angle = i * 2 * 3.141592653589793 / m_points;
            CBandPoint& p = ring.points[i];
            p.fx = m_cx + a * m_radius * std::cos(angle);
            p.fy = m_cy + a * m_radius * std::sin(angle);
            p.x = static_cast<int>(std::lround(p.fx));
            p.y = static_cast<int>(std::lround(p.fy));
            p.u = static_cast<double>(i) / m_points;
            p.valid = 1;
        }
    }

    CContourReach Reach(double a, double) const override { return {a * m_radius, a * m_radius}; }

    mutable std::vector<CCall> builds;

private:
    double m_cx, m_cy, m_radius;
    int m_points;
};

} // namespace

TEST(ContourRings, CountAndFraction)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double distance;
        int32_t samples;
        int32_t count;
    } cases[] = {
        {0.0, 100, 0},
        {-3.0, 100, 0},
        {nan, 100, 0},
        {2.3, 100, 3},
        {5.0, 100, 5},
        {1e300, 0, static_cast<int32_t>(kMaxContourPoints - 1)},
        // A million samples far apart: the contours are thinned so that a
        // render builds at most kMaxContourPoints points.
        {3e6, 1 << 20, static_cast<int32_t>(kMaxContourPoints / ((1 << 20) + 1) - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContourCount(c.distance, c.samples), c.count) << c.distance << " " << c.samples;
    }
    EXPECT_EQ(ContourFraction(0, 4), 0.0);
    EXPECT_EQ(ContourFraction(3, 4), 0.75);
    EXPECT_EQ(ContourFraction(4, 4), 1.0);
    // No contours beyond the outline itself: 0 / 0 must not reach a ring.
    EXPECT_EQ(ContourFraction(0, 0), 0.0);
}

TEST(ContourRings, AddsEveryContourFromTheOutlineToTheCentre)
{
    CBlockSolid owner;
    CGrating_ grating(&owner);
    CBandFiller filler(grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
    CBackgroundThreadPaintBase thread;

    CRecordingSource source(20, 20, 15, 64);
    ASSERT_TRUE(AddContours(filler, source, 15, 20, 20, nullptr, &thread));
    ASSERT_EQ(source.builds.size(), 16u);
    EXPECT_EQ(source.builds.front().a, 1.0);
    EXPECT_EQ(source.builds.back().a, 0.0);
    EXPECT_EQ(filler.ringCount, 16);
    // The last ring added carries t = 0 (the centre), the first t = 1.
    EXPECT_EQ(filler.slots[15 % 3].t, 0.0);
    EXPECT_EQ(thread.progress.limit, 15);
    EXPECT_EQ(thread.progress.current, 15);
    filler.Finish(nullptr);
    EXPECT_EQ(grating.StatesAt(20, 20).weight, GratingDirect);

    // A single contour (n = 0) is the outline with t = 1.
    CRecordingSource single(20, 20, 15, 64);
    ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
    ASSERT_TRUE(AddContours(filler, single, 0, 20, 20, nullptr, nullptr));
    ASSERT_EQ(single.builds.size(), 1u);
    EXPECT_EQ(single.builds[0].a, 1.0);
    EXPECT_EQ(single.builds[0].b, 0.0);
    EXPECT_EQ(filler.slots[0].t, 1.0);

    // A stop request ends the sequence before the next contour.
    thread.SetInterrupt();
    CRecordingSource stopped(20, 20, 15, 64);
    EXPECT_FALSE(AddContours(filler, stopped, 15, 20, 20, nullptr, &thread));
    EXPECT_TRUE(stopped.builds.empty());
}

// Only contours that can reach the grating are built, and the result is the
// one of adding every contour.
TEST(ContourRings, SkipsContoursThatCannotReachTheGrating)
{
    CBlockSolid owner;
    CGrating_ all(&owner), skipping(&owner);
    // The grating is a window on the right of a large ring around (0, 0):
    // only contours of radius 600 to 1000 (a from 0.6) cross it.
    CBandFiller fillAll(all), fillSome(skipping);
    ASSERT_TRUE(fillAll.SetRect(600, -50, 1000, 50));
    ASSERT_TRUE(fillSome.SetRect(600, -50, 1000, 50));

    CRecordingSource source(0, 0, 1000, 2000);
    ASSERT_TRUE(AddContours(fillSome, source, 1000, 0, 0, nullptr, nullptr));
    EXPECT_LT(source.builds.size(), 410u);
    EXPECT_GT(source.builds.size(), 398u);
    fillSome.Finish(nullptr);

    // Every contour, fed directly.
    CBandRing ring;
    for (int k = 0; k <= 1000; ++k) {
        const double b = ContourFraction(k, 1000);
        source.Build(k, 1 - b, b, ring);
        ring.t = 1 - b;
        ring.valid = 1;
        fillAll.AddRing(ring, nullptr);
    }
    fillAll.Finish(nullptr);
    EXPECT_EQ(fillSome.ringCount, fillAll.ringCount);
    int differing = 0;
    for (int y = all.top; y <= all.bottom; ++y) {
        for (int x = all.left; x <= all.right; ++x) {
            const CGratingStates& a = all.StatesAt(x, y);
            const CGratingStates& s = skipping.StatesAt(x, y);
            differing += a.weight != s.weight || a.normal != s.normal ||
                         (a.weight != 0 && all.WeightAt(x, y) != skipping.WeightAt(x, y));
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(ContourRings, MeanOfPointsReadsFollowRoots)
{
    CBlockSolid block;
    CCurve* curve = AddCurve(block, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    CCurve* other = AddCurve(block, {{5, 5}});
    double x = -1, y = -1;
    ASSERT_TRUE(MeanOfPoints(*curve, x, y));
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.5);
    // The first point follows a point at (5, 5): its own fields are stale.
    curve->points.head->followed = other->points.head;
    ASSERT_TRUE(MeanOfPoints(*curve, x, y));
    EXPECT_EQ(x, 1.75);
    EXPECT_EQ(y, 1.75);

    CCurve empty;
    EXPECT_FALSE(MeanOfPoints(empty, x, y));
    other->points.head->x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(MeanOfPoints(*curve, x, y));
}
