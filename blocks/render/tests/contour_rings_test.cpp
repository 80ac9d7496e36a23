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

// Contours 0 .. n of the source added to the filler one by one, as a caller
// without AddContours would, then finished.
void AddEveryContour(CBandFiller& filler, const CRecordingSource& source, int32_t n,
                     const TGrid<uint8_t>* mask)
{
    CBandRing ring;
    for (int32_t k = 0; k <= n; ++k) {
        const double b = ContourFraction(k, n);
        source.Build(k, 1 - b, b, ring);
        ring.t = 1 - b;
        ring.valid = 1;
        filler.AddRing(ring, mask);
    }
    filler.Finish(mask);
}

// The cells of the rectangle of `a` whose states, weight or normal (where
// set) differ between the two gratings. The copies' distances are left out.
int DifferingCells(const CGrating_& a, const CGrating_& b)
{
    int differing = 0;
    for (int y = a.top; y <= a.bottom; ++y) {
        for (int x = a.left; x <= a.right; ++x) {
            const CGratingStates& sa = a.StatesAt(x, y);
            const CGratingStates& sb = b.StatesAt(x, y);
            const CGratingNormal& na = a.NormalAt(x, y);
            const CGratingNormal& nb = b.NormalAt(x, y);
            differing += sa.weight != sb.weight || sa.normal != sb.normal ||
                         (sa.weight != GratingNotSet && a.WeightAt(x, y) != b.WeightAt(x, y)) ||
                         (sa.normal != GratingNotSet && (na.x != nb.x || na.y != nb.y || na.z != nb.z));
        }
    }
    return differing;
}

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

    // Every contour is built twice: once to mark the cells the fill sets,
    // once to fill.
    CRecordingSource source(20, 20, 15, 64);
    ASSERT_TRUE(AddContours(filler, source, 15, 20, 20, nullptr, &thread));
    ASSERT_EQ(source.builds.size(), 32u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(source.builds[i].a, source.builds[i + 16].a) << i;
    EXPECT_EQ(source.builds.front().a, 1.0);
    EXPECT_EQ(source.builds.back().a, 0.0);
    EXPECT_EQ(filler.ringCount, 16);
    // The last ring added carries t = 0 (the centre), the first t = 1.
    EXPECT_EQ(filler.slots[15 % 3].t, 0.0);
    EXPECT_EQ(thread.progress.limit, 31);
    EXPECT_EQ(thread.progress.current, 31);
    filler.Finish(nullptr);
    EXPECT_EQ(grating.StatesAt(20, 20).weight, GratingDirect);

    // A single contour (n = 0) is the outline with t = 1.
    CRecordingSource single(20, 20, 15, 64);
    ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
    ASSERT_TRUE(AddContours(filler, single, 0, 20, 20, nullptr, nullptr));
    ASSERT_EQ(single.builds.size(), 2u);
    EXPECT_EQ(single.builds[0].a, 1.0);
    EXPECT_EQ(single.builds[0].b, 0.0);
    EXPECT_EQ(filler.slots[0].t, 1.0);

    // A stop request ends the sequence before the next contour.
    thread.SetInterrupt();
    ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
    CRecordingSource stopped(20, 20, 15, 64);
    EXPECT_FALSE(AddContours(filler, stopped, 15, 20, 20, nullptr, &thread));
    EXPECT_TRUE(stopped.builds.empty());
    // The sequence given up leaves the filler as any other: rings added to
    // a new one are filled.
    ASSERT_TRUE(filler.SetRect(0, 0, 40, 40));
    AddEveryContour(filler, CRecordingSource(20, 20, 15, 64), 15, nullptr);
    EXPECT_EQ(grating.StatesAt(35, 20).weight, GratingDirect) << "the outer contour";
}

// Only contours that can reach the grating are built, and the result is the
// one of adding every contour.
TEST(ContourRings, SkipsContoursThatCannotReachTheGrating)
{
    CBlockSolid owner;
    owner.topType = 1; // shaded: the normals' values are compared too
    CGrating_ all(&owner), skipping(&owner);
    // The grating is a window on the right of a large ring around (0, 0):
    // only contours of radius 600 to 1000 (a from 0.6) cross it.
    CBandFiller fillAll(all), fillSome(skipping);
    ASSERT_TRUE(fillAll.SetRect(600, -50, 1000, 50));
    ASSERT_TRUE(fillSome.SetRect(600, -50, 1000, 50));

    CRecordingSource source(0, 0, 1000, 2000);
    ASSERT_TRUE(AddContours(fillSome, source, 1000, 0, 0, nullptr, nullptr));
    // Built twice each.
    EXPECT_LT(source.builds.size(), 2 * 410u);
    EXPECT_GT(source.builds.size(), 2 * 398u);
    fillSome.Finish(nullptr);

    AddEveryContour(fillAll, source, 1000, nullptr);
    EXPECT_EQ(fillSome.ringCount, fillAll.ringCount);
    EXPECT_EQ(DifferingCells(all, skipping), 0);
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

// Contours 2.4 pixels apart, their points up to 1.9 pixels apart, under a
// mask that cuts the outer ones: the cells between them take copies. Added
// through AddContours (marked first, then filled) the grating ends as with
// the same rings added directly, in every plane but the copies' distances.
TEST(ContourRings, MarkingFirstLeavesTheCellsAsAddingDirectly)
{
    CBlockSolid owner;
    owner.topType = 1; // shaded: the normals' values are compared too
    CGrating_ marked(&owner), direct(&owner);
    CBandFiller fillMarked(marked), fillDirect(direct);
    ASSERT_TRUE(fillMarked.SetRect(0, 0, 140, 140));
    ASSERT_TRUE(fillDirect.SetRect(0, 0, 140, 140));
    TGrid<uint8_t> mask;
    ASSERT_TRUE(mask.SetRect(CRectangle{0, 0, 140, 140}));
    for (int y = 0; y <= 140; ++y) {
        for (int x = 0; x <= 140; ++x)
            mask.At(x, y) = (x - 70) * (x - 70) + (y - 70) * (y - 70) <= 52 * 52 && x != 90 ? 1 : 0;
    }

    CRecordingSource source(70.3, 69.8, 60, 200);
    ASSERT_TRUE(AddContours(fillMarked, source, 25, 70.3, 69.8, &mask, nullptr));
    fillMarked.Finish(&mask);
    AddEveryContour(fillDirect, source, 25, &mask);

    int copied = 0;
    for (int y = 0; y <= 140; ++y) {
        for (int x = 0; x <= 140; ++x)
            copied += direct.StatesAt(x, y).weight == GratingCopied;
    }
    EXPECT_GT(copied, 1000);
    EXPECT_EQ(DifferingCells(direct, marked), 0);
}
