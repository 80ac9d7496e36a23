#include "blocks/render/band_filler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using CCells = std::vector<std::pair<int, int>>;

template <class Form>
TSegmentArray<CBandPoint> Sample(const Form& form, int maxPoints = 1 << 16)
{
    TSegmentArray<CBandPoint> points;
    SampleCrossLine(form, points, maxPoints);
    return points;
}

CCells CellsOf(const TSegmentArray<CBandPoint>& points)
{
    CCells cells;
    points.ForEach([&](const CBandPoint& p) { cells.emplace_back(p.x, p.y); });
    return cells;
}

// What every sampled ring keeps: it starts at the line's start with u = v = 0,
// consecutive points are distinct 8-neighbours with growing u, and each point
// is the line at its u.
template <class Form>
void ExpectWellSampled(const Form& form, const TSegmentArray<CBandPoint>& points, const char* name)
{
    ASSERT_GT(points.GetCount(), 0) << name;
    EXPECT_EQ(points[0].u, 0.0) << name;
    for (int i = 0; i < points.GetCount(); ++i) {
        const CBandPoint& p = points[i];
        double x, y;
        form.Position(p.u, x, y);
        EXPECT_EQ(p.fx, x) << name << " " << i;
        EXPECT_EQ(p.fy, y) << name << " " << i;
        EXPECT_EQ(p.x, Round(x)) << name << " " << i;
        EXPECT_EQ(p.y, Round(y)) << name << " " << i;
        EXPECT_EQ(p.v, p.u) << name << " " << i;
        EXPECT_EQ(p.valid, 1) << name << " " << i;
        if (i == 0)
            continue;
        const CBandPoint& q = points[i - 1];
        EXPECT_GT(p.u, q.u) << name << " " << i;
        EXPECT_LE(p.u, 1.0) << name << " " << i;
        EXPECT_LE(std::abs(p.x - q.x), 1) << name << " " << i;
        EXPECT_LE(std::abs(p.y - q.y), 1) << name << " " << i;
        EXPECT_TRUE(p.x != q.x || p.y != q.y) << name << " " << i;
    }
}

// The grid of the filler tests: 20 x 20 cells at the origin, no owner (the
// default gradient set: EaseProduct(v, t) = cos(v pi / 2) x (1 - t)).
struct CGrid {
    CGrating_ grating;

    CGratingCellRef At(int x, int y) { return grating.At(x, y); }
    int CountDirect()
    {
        int n = 0;
        for (int y = grating.top; y <= grating.bottom; ++y) {
            for (int x = grating.left; x <= grating.right; ++x)
                n += grating.StatesAt(x, y).weight == GratingDirect;
        }
        return n;
    }
    int CountSet()
    {
        int n = 0;
        for (int y = grating.top; y <= grating.bottom; ++y) {
            for (int x = grating.left; x <= grating.right; ++x)
                n += grating.StatesAt(x, y).weight != GratingNotSet ||
                     grating.StatesAt(x, y).normal != GratingNotSet;
        }
        return n;
    }
};

// Vertical lines x = first .. last from y = 2 to y = 12.
template <class Filler>
void AddColumns(Filler& filler, int first, int last, double t, CWeightLengthCallback* callback = nullptr)
{
    for (int x = first; x <= last; ++x)
        filler.AddRing(CSplineLine{double(x), 2.0, double(x), 12.0, t}, callback);
}

// Records the calls of the protocol; accepts unless told otherwise.
class CRecordingCallback : public CWeightLengthCallback {
public:
    struct CCall {
        double v, t, fx, fy;
        int x, y, index, count;
        double u, runLength, totalLength;
    };

    void BeginRing() override { ++rings; }
    bool AcceptPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count,
                     double u) override
    {
        accepted.push_back({v, t, fx, fy, x, y, index, count, u, runLength, totalLength});
        if (newV >= 0)
            v = newV;
        return index != rejectIndex;
    }
    void AdjustPoint(int index, CBandPoint& point) override
    {
        adjusted.push_back(index);
        if (shiftY != 0) {
            point.fy += shiftY;
            point.y += shiftY;
        }
    }

    int rings = 0;
    std::vector<CCall> accepted;
    std::vector<int> adjusted;
    int rejectIndex = -1;
    double newV = -1;
    int shiftY = 0;
};

// Accepts every point and keeps the base BeginRing and AdjustPoint.
class CAcceptAll : public CWeightLengthCallback {
public:
    bool AcceptPoint(double&, double, double, double, int, int, int, int, double) override { return true; }
};

} // namespace

// ---------------------------------------------------------------------------
// Cross lines and their sampling

TEST(CrossLineSampling, StraightLines)
{
    // One pixel a step from start to end, each an 8-neighbour of the last.
    const TSegmentArray<CBandPoint> ten = Sample(CSplineLine{0, 0, 10, 0, 0});
    CCells expected;
    for (int x = 0; x <= 10; ++x)
        expected.emplace_back(x, 0);
    EXPECT_EQ(CellsOf(ten), expected);
    ExpectWellSampled(CSplineLine{0, 0, 10, 0, 0}, ten, "(0, 0)-(10, 0)");

    struct Case {
        const char* name;
        CSplineLine line;
        CCells cells; // empty: only the common properties
    } cases[] = {
        {"within the start cell", {0.1, 0.1, 0.4, -0.3, 0}, {{0, 0}}},
        {"one cell long", {0, 0, 1, 0, 0}, {{0, 0}, {1, 0}}},
        {"a point", {3, 4, 3, 4, 0}, {{3, 4}}},
        {"backwards", {2, 5, -1, 5, 0}, {{2, 5}, {1, 5}, {0, 5}, {-1, 5}}},
        {"diagonal", {0, 0, 7, -3, 0}, {}},
        {"steep", {-2.3, 1.7, 0.4, 17.2, 0}, {}},
    };
    for (const Case& c : cases) {
        const TSegmentArray<CBandPoint> points = Sample(c.line);
        ExpectWellSampled(c.line, points, c.name);
        if (!c.cells.empty()) {
            EXPECT_EQ(CellsOf(points), c.cells) << c.name;
        }
        const CBandPoint& last = points[points.GetCount() - 1];
        EXPECT_EQ(last.x, Round(c.line.x1)) << c.name;
        EXPECT_EQ(last.y, Round(c.line.y1)) << c.name;
    }
    // The exact end is reached only where the bisection lands on it: the
    // second cell of the one-cell line is met half way.
    EXPECT_EQ(Sample(CSplineLine{0, 0, 1, 0, 0})[1].u, 0.5);
}

TEST(CrossLineSampling, CurvedLinesKeepTheirEndConditions)
{
    const double pi = std::numbers::pi;
    const CSplineXYDxDyDdEndx0DdEndy0 cubic{2, 3, std::cos(1.0), std::sin(1.0), 30, 9, 0.4, 1.0};
    const CSplineXYDxDyDdx0Ddy0Line2 quintic{2,   3,   0,  1, 40, 5, std::cos(pi / 3), -std::sin(pi / 3),
                                             0.7, 1.0, 0.8};
    const auto cubicForm = cubic.Prepare();
    const auto quinticForm = quintic.Prepare();
    EXPECT_EQ(cubicForm.t, 0.4);
    EXPECT_EQ(quinticForm.t, 0.7);

    auto at = [](const auto& form, double u) {
        double x, y;
        form.Position(u, x, y);
        return std::pair{x, y};
    };
    // Derivatives by central differences.
    const double h = 1e-4;
    auto first = [&](const auto& form, double u) {
        const auto [x0, y0] = at(form, u - h);
        const auto [x1, y1] = at(form, u + h);
        return std::pair{(x1 - x0) / (2 * h), (y1 - y0) / (2 * h)};
    };
    auto second = [&](const auto& form, double u) {
        const auto [x0, y0] = at(form, u - h);
        const auto [xm, ym] = at(form, u);
        const auto [x1, y1] = at(form, u + h);
        return std::pair{(x1 - 2 * xm + x0) / (h * h), (y1 - 2 * ym + y0) / (h * h)};
    };

    // Cubic: starts at its start with velocity direction x s x chord, ends
    // at its end without curvature.
    const double cubicChord = std::sqrt(28.0 * 28.0 + 6.0 * 6.0);
    EXPECT_EQ(at(cubicForm, 0), std::pair(2.0, 3.0));
    EXPECT_NEAR(at(cubicForm, 1).first, 30, 1e-12);
    EXPECT_NEAR(at(cubicForm, 1).second, 9, 1e-12);
    EXPECT_NEAR(first(cubicForm, 0).first, std::cos(1.0) * cubicChord, 1e-5);
    EXPECT_NEAR(first(cubicForm, 0).second, std::sin(1.0) * cubicChord, 1e-5);
    EXPECT_NEAR(second(cubicForm, 1).first, 0, 1e-3);
    EXPECT_NEAR(second(cubicForm, 1).second, 0, 1e-3);

    // Quintic: both end velocities, no curvature at either end.
    const double quinticChord = std::sqrt(38.0 * 38.0 + 2.0 * 2.0);
    EXPECT_EQ(at(quinticForm, 0), std::pair(2.0, 3.0));
    EXPECT_NEAR(at(quinticForm, 1).first, 40, 1e-12);
    EXPECT_NEAR(at(quinticForm, 1).second, 5, 1e-12);
    EXPECT_NEAR(first(quinticForm, 0).first, 0, 1e-5);
    EXPECT_NEAR(first(quinticForm, 0).second, quinticChord, 1e-5);
    EXPECT_NEAR(first(quinticForm, 1).first, std::cos(pi / 3) * 0.8 * quinticChord, 1e-5);
    EXPECT_NEAR(first(quinticForm, 1).second, -std::sin(pi / 3) * 0.8 * quinticChord, 1e-5);
    for (double u : {0.0, 1.0}) {
        EXPECT_NEAR(second(quinticForm, u).first, 0, 1e-3) << u;
        EXPECT_NEAR(second(quinticForm, u).second, 0, 1e-3) << u;
    }

    const TSegmentArray<CBandPoint> cubicPoints = Sample(cubicForm);
    ExpectWellSampled(cubicForm, cubicPoints, "cubic");
    EXPECT_EQ(CellsOf(cubicPoints).back(), std::pair(30, 9));
    const TSegmentArray<CBandPoint> quinticPoints = Sample(quinticForm);
    ExpectWellSampled(quinticForm, quinticPoints, "quintic");
    EXPECT_EQ(CellsOf(quinticPoints).back(), std::pair(40, 5));
}

// A line from a damaged file may span the int range: its ring is bounded.
TEST(CrossLineSampling, RingsAreBounded)
{
    const CSplineLine huge{-1e12, 3, 1e12, 3, 0};
    EXPECT_EQ(Sample(huge, 500).GetCount(), 500);
    const TSegmentArray<CBandPoint> saturated = Sample(CSplineLine{-1e300, 0, 1e300, 0, 0}, 500);
    EXPECT_LE(saturated.GetCount(), 500);
    EXPECT_GE(saturated.GetCount(), 1);
}

// ---------------------------------------------------------------------------
// Filling

TEST(BandFiller, FillsEachRingOnceItsNeighboursAreKnown)
{
    CGrid grid;
    TBandFiller<CSplineLine> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));

    // One ring alone is never filled.
    filler.AddRing(CSplineLine{3, 2, 3, 12, 0.25});
    EXPECT_EQ(filler.ringCount, 1);
    filler.Finish();
    EXPECT_EQ(grid.CountSet(), 0);

    // Two rings fill both; each point's cell takes the eased product of its
    // v (its u along the line) and the ring's t, and a normal fitted across.
    filler.Reset();
    AddColumns(filler, 3, 4, 0.25);
    filler.Finish();
    for (int x = 3; x <= 4; ++x) {
        for (const CBandPoint& p : {filler.slots[x - 3].points[0], filler.slots[x - 3].points[7]}) {
            CGratingCellRef cell = grid.At(p.x, p.y);
            EXPECT_EQ(cell.weightState, GratingDirect);
            EXPECT_EQ(cell.normalState, GratingDirect);
            EXPECT_EQ(cell.weight, grid.grating.EaseProduct(p.v, 0.25));
        }
    }
    EXPECT_EQ(grid.CountDirect(), 2 * 11);

    // A longer sequence: the surface falls along the lines and is level
    // across them, so the normals fitted between two neighbours across lean
    // along y alone.
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
    AddColumns(filler, 3, 10, 0.25);
    filler.Finish();
    EXPECT_EQ(grid.CountDirect(), 8 * 11);
    for (int x = 3; x <= 10; ++x) {
        for (int y = 3; y <= 11; ++y) {
            CGratingCellRef cell = grid.At(x, y);
            ASSERT_EQ(cell.normalState, GratingDirect) << x << "," << y;
            EXPECT_LT(cell.normal.y, 0.0) << x << "," << y;
            if (x > 3 && x < 10) {
                EXPECT_NEAR(cell.normal.x, 0.0, 1e-9) << x << "," << y;
            }
        }
    }
    // Splats reach the cells beside the band, but never past the grid.
    EXPECT_EQ(grid.At(2, 7).weightState, GratingCopied);
    EXPECT_EQ(grid.At(2, 7).weight, grid.At(3, 7).weight);
}

// A grid row wider than 1024 cells is stored in more than one piece: a band
// whose splats straddle column 1024 must come out as it does elsewhere.
// Positions are whole or half pixels, so a shift by whole pixels rounds
// every cell and splat target the same way; only the parameters that the
// bisection finds, and so the weights, may differ in their last bits.
TEST(BandFiller, WideGridsFillAlikeOnEitherSideOfColumn1024)
{
    struct CFill {
        CGrid grid;
        void Run(int shift)
        {
            TBandFiller<CSplineLine> filler(grid.grating);
            ASSERT_TRUE(filler.SetRect(0, 0, 1100, 14));
            for (int k = 0; k < 8; ++k) {
                const double x = shift + k + (k % 2) * 0.5;
                filler.AddRing(CSplineLine{x, 2.0, x + 3.0, 12.0, 0.125 * k});
            }
            filler.Finish();
        }
    };
    CFill inside;
    inside.Run(500);
    CFill straddling;
    straddling.Run(1020);
    for (int y = 0; y <= 14; ++y) {
        for (int x = 490; x <= 520; ++x) {
            const CGratingCellRef a = inside.grid.At(x, y);
            const CGratingCellRef b = straddling.grid.At(x + 520, y);
            ASSERT_EQ(a.weightState, b.weightState) << x << "," << y;
            ASSERT_EQ(a.normalState, b.normalState) << x << "," << y;
            if (a.weightState != GratingNotSet) {
                EXPECT_NEAR(a.weight, b.weight, 1e-12) << x << "," << y;
            }
            if (a.weightState == GratingCopied) {
                EXPECT_EQ(a.weightDistance, b.weightDistance) << x << "," << y;
            }
            if (a.normalState == GratingCopied) {
                EXPECT_EQ(a.normalDistance, b.normalDistance) << x << "," << y;
            }
        }
    }
    EXPECT_GT(inside.grid.CountSet(), 8 * 11);
}

TEST(BandFiller, RingsWithoutNeighboursAlongGetNoNormal)
{
    CGrid grid;
    TBandFiller<CSplineLine> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
    // Three one-point rings side by side.
    for (int x = 5; x <= 7; ++x)
        filler.AddRing(CSplineLine{double(x), 5.2, double(x) + 0.1, 5.1, 0.5});
    filler.Finish();
    for (int x = 5; x <= 7; ++x) {
        EXPECT_EQ(filler.slots[x - 5].points.GetCount(), 1);
        EXPECT_EQ(grid.At(x, 5).weightState, GratingDirect);
        EXPECT_EQ(grid.At(x, 5).normalState, GratingNotSet);
    }
}

TEST(BandFiller, LinesOutsideTheGridAreNotCounted)
{
    CGrid grid;
    CRecordingCallback callback;
    {
        // A straight line whose rounded chord misses the grid is dropped
        // before it is sampled: its slot keeps the ring it held.
        TBandFiller<CSplineLine> filler(grid.grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
        filler.AddRing(CSplineLine{3, 2, 3, 12, 0.25}, &callback);
        const int calls = static_cast<int>(callback.accepted.size());
        filler.AddRing(CSplineLine{25, -3, 40, 30, 0.25}, &callback);
        EXPECT_EQ(filler.ringCount, 1);
        EXPECT_EQ(callback.rings, 1);
        EXPECT_EQ(static_cast<int>(callback.accepted.size()), calls);
        EXPECT_EQ(filler.slots[1].points.GetCount(), 0);
        // Lines whose values are not finite are dropped as well.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        filler.AddRing(CSplineLine{nan, 2, 3, 12, 0.25}, &callback);
        filler.AddRing(CSplineLine{4, 2, 4, 12, nan}, &callback);
        EXPECT_EQ(filler.ringCount, 1);
        // The rings on either side of a dropped one are neighbours.
        filler.AddRing(CSplineLine{4, 2, 4, 12, 0.25}, &callback);
        filler.Finish();
        EXPECT_EQ(filler.ringCount, 2);
        EXPECT_EQ(grid.At(3, 7).normalState, GratingDirect);
    }
    {
        // A curved line is sampled first, then dropped when no cell is inside.
        TBandFiller<CSplineXYDxDyDdEndx0DdEndy0> filler(grid.grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
        filler.AddRing(CSplineXYDxDyDdEndx0DdEndy0{30, 30, 1, 0, 40, 35, 0.5, 1.0}, nullptr);
        EXPECT_EQ(filler.ringCount, 0);
        EXPECT_GT(filler.slots[0].points.GetCount(), 10);
        // A curved line that enters the grid only on its way is counted.
        filler.AddRing(CSplineXYDxDyDdEndx0DdEndy0{-5, 10, 0, -1, 30, 10, 0.5, 1.0}, nullptr);
        EXPECT_EQ(filler.ringCount, 1);
    }
}

TEST(BandFiller, ClampsWeightsWhenTheSequenceEnds)
{
    CGrid grid;
    TBandFiller<CSplineLine> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
    // t = -1 eases to 2 through the main entry (1 - t): weights up to 2.
    AddColumns(filler, 3, 8, -1.0);
    EXPECT_GT(grid.At(4, 2).weight, 1.0);
    EXPECT_GT(filler.clampList.GetCount(), 0);
    filler.Finish();
    EXPECT_EQ(filler.clampList.GetCount(), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            if (grid.grating.StatesAt(x, y).weight != GratingNotSet) {
                EXPECT_GE(grid.At(x, y).weight, 0.0);
                EXPECT_LE(grid.At(x, y).weight, 1.0);
            }
        }
    }
    EXPECT_EQ(grid.At(4, 2).weight, 1.0);
}

TEST(BandFiller, MaskLimitsTheCubicVariant)
{
    CGrid grid;
    TGrid<uint8_t> mask;
    ASSERT_TRUE(mask.SetRect(CRectangle{0, 0, 9, 19}));
    mask.rows.ForEach([](TSegmentArray<uint8_t>& row) { row.ForEach([](uint8_t& c) { c = 1; }); });
    mask.At(5, 7) = 0;

    TBandFiller<CSplineXYDxDyDdEndx0DdEndy0> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
    for (int y = 2; y <= 14; ++y)
        filler.AddRing(CSplineXYDxDyDdEndx0DdEndy0{2, double(y), 1, 0, 16, double(y) + 1, 0.3, 1.0}, &mask);
    filler.Finish(&mask);
    int inside = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const CGratingStates states = grid.grating.StatesAt(x, y);
            const bool set = states.weight != GratingNotSet || states.normal != GratingNotSet;
            if (x > 9 || (x == 5 && y == 7)) {
                EXPECT_FALSE(set) << x << "," << y;
            } else {
                inside += set;
            }
        }
    }
    EXPECT_GT(inside, 80);
}

TEST(BandFiller, ClearingCells)
{
    struct Case {
        const char* name;
        CRectangle maskRect; // empty: ClearCells
        uint8_t fill;
        int kept; // cells whose states stay set
    } cases[] = {
        {"mask over everything", {-5, -5, 30, 30}, 1, -1},
        {"mask of zeros", {-5, -5, 30, 30}, 0, 0},
        {"mask left of x = 5", {-5, -5, 4, 30}, 1, -2},
        {"ClearCells", {1, 1, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        CGrid grid;
        TBandFiller<CSplineLine> filler(grid.grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
        AddColumns(filler, 3, 10, 0.25);
        filler.Finish();
        const int before = grid.CountSet();
        int left = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 5; ++x) {
                const CGratingStates s = grid.grating.StatesAt(x, y);
                left += s.weight != GratingNotSet || s.normal != GratingNotSet;
            }
        }
        if (c.maskRect.IsEmpty()) {
            filler.ClearCells();
            EXPECT_EQ(filler.clampList.GetCount(), 0);
        } else {
            TGrid<uint8_t> mask;
            ASSERT_TRUE(mask.SetRect(c.maskRect));
            mask.rows.ForEach(
                [&](TSegmentArray<uint8_t>& row) { row.ForEach([&](uint8_t& b) { b = c.fill; }); });
            filler.ClearOutsideMask(mask);
        }
        const int expected = c.kept == -1 ? before : c.kept == -2 ? left : c.kept;
        EXPECT_EQ(grid.CountSet(), expected) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The callback protocol

TEST(WeightLengthCallback, SeesEveryPointWithItsRunLength)
{
    CGrid grid;
    TBandFiller<CSplineLine> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));

    // A ring of one point: no length at all.
    CRecordingCallback single;
    filler.AddRing(CSplineLine{5.1, 5.2, 5.3, 5.0, 0.4}, &single);
    ASSERT_EQ(single.accepted.size(), 1u);
    EXPECT_EQ(single.accepted[0].runLength, 0.0);
    EXPECT_EQ(single.accepted[0].totalLength, 0.0);
    EXPECT_EQ(single.accepted[0].count, 1);
    EXPECT_EQ(single.adjusted, std::vector<int>{0});

    // A diagonal ring: the run grows by each step's exact length and ends at
    // the total.
    CRecordingCallback callback;
    filler.AddRing(CSplineLine{2, 3, 14, 11, 0.4}, &callback);
    const CBandRing& ring = filler.slots[1];
    const int n = ring.points.GetCount();
    ASSERT_EQ(static_cast<int>(callback.accepted.size()), n);
    EXPECT_EQ(callback.rings, 1);
    double run = 0.0;
    for (int i = 0; i < n; ++i) {
        const CRecordingCallback::CCall& call = callback.accepted[i];
        const CBandPoint& p = ring.points[i];
        if (i > 0) {
            const CBandPoint& q = ring.points[i - 1];
            run += std::sqrt((p.fx - q.fx) * (p.fx - q.fx) + (p.fy - q.fy) * (p.fy - q.fy));
        }
        EXPECT_EQ(call.runLength, run) << i;
        EXPECT_EQ(call.index, i);
        EXPECT_EQ(call.count, n);
        EXPECT_EQ(call.t, 0.4);
        EXPECT_EQ(call.u, p.u);
        EXPECT_EQ(call.v, p.u);
        EXPECT_EQ(call.fx, p.fx);
        EXPECT_EQ(call.x, p.x);
        EXPECT_EQ(call.y, p.y);
    }
    EXPECT_EQ(callback.accepted.back().totalLength, run);
    EXPECT_EQ(callback.adjusted.size(), static_cast<size_t>(n));
}

TEST(WeightLengthCallback, RejectedPointsStillServeAsNeighbours)
{
    CGrid all, rejecting;
    CAcceptAll accept;
    CRecordingCallback reject;
    reject.rejectIndex = 5;
    for (auto [grid, callback] : {std::pair<CGrid*, CWeightLengthCallback*>{&all, &accept},
                                  std::pair<CGrid*, CWeightLengthCallback*>{&rejecting, &reject}}) {
        TBandFiller<CSplineLine> filler(grid->grating);
        ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
        AddColumns(filler, 3, 10, 0.25, callback);
        filler.Finish();
    }
    // Point 5 of every ring lies at y = 7 and is skipped; its neighbours
    // along the ring fit the same planes as when it takes part.
    for (int x = 3; x <= 10; ++x) {
        EXPECT_NE(rejecting.At(x, 7).weightState, GratingDirect) << x;
        EXPECT_EQ(all.At(x, 7).weightState, GratingDirect) << x;
        for (int y : {6, 8}) {
            ASSERT_EQ(rejecting.At(x, y).normalState, GratingDirect);
            EXPECT_EQ(rejecting.At(x, y).normal.x, all.At(x, y).normal.x) << x << "," << y;
            EXPECT_EQ(rejecting.At(x, y).normal.y, all.At(x, y).normal.y) << x << "," << y;
            EXPECT_EQ(rejecting.At(x, y).weight, all.At(x, y).weight) << x << "," << y;
        }
    }
    // AdjustPoint is called for the rejected points too.
    EXPECT_EQ(std::count(reject.adjusted.begin(), reject.adjusted.end(), 5), 8);
}

TEST(WeightLengthCallback, ChangedValuesAndMovedPointsAreFilled)
{
    CGrid grid;
    CRecordingCallback callback;
    callback.newV = 0.5;
    callback.shiftY = 3;
    TBandFiller<CSplineLine> filler(grid.grating);
    ASSERT_TRUE(filler.SetRect(0, 0, 19, 19));
    AddColumns(filler, 3, 6, 0.25, &callback);
    filler.Finish();
    const double w = grid.grating.EaseProduct(0.5, 0.25);
    for (int x = 3; x <= 6; ++x) {
        EXPECT_NE(grid.At(x, 2).weightState, GratingDirect) << x;
        for (int y = 5; y <= 15; ++y) {
            ASSERT_EQ(grid.At(x, y).weightState, GratingDirect) << x << "," << y;
            EXPECT_EQ(grid.At(x, y).weight, w);
        }
    }
}

// ---------------------------------------------------------------------------
// The fillers against their plain form (every splat made, plain bisection),
// over random sequences of dense, crossing cross lines: the sampled points
// and every plane of every cell must agree to the byte.

namespace plain_form {

// The bytes of every cell's states, and of the distances, weight and normal
// that its states say are set (the values of unset cells are left over).
std::vector<uint8_t> CellBytes(const CGrating_& grating)
{
    std::vector<uint8_t> bytes;
    auto append = [&](const auto& value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(value));
    };
    // Counted in 64 bits: the grid may end at the largest int.
    for (int64_t yy = grating.top; yy <= grating.bottom; ++yy) {
        for (int64_t xx = grating.left; xx <= grating.right; ++xx) {
            const int x = static_cast<int>(xx);
            const int y = static_cast<int>(yy);
            const CGratingStates states = grating.StatesAt(x, y);
            const CGratingDistances distances = grating.distances.rows[y - grating.top][x - grating.left];
            append(states);
            if (states.weight == GratingCopied)
                append(distances.weight);
            if (states.normal == GratingCopied)
                append(distances.normal);
            if (states.weight != GratingNotSet)
                append(grating.WeightAt(x, y));
            if (states.normal != GratingNotSet)
                append(grating.NormalAt(x, y));
        }
    }
    return bytes;
}

struct CRandom {
    uint64_t state;
    double Uniform(double low, double high)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    }
};

// A sequence of cross lines fanning over the grid, each line's start and
// end drifting by less than a cell from the one before, so that many points
// of neighbouring lines fall into the same cells.
template <class Line, class MakeLine>
std::vector<Line> Fan(CRandom& random, int count, MakeLine&& make)
{
    std::vector<Line> lines;
    const double cx = random.Uniform(-20, 20);
    const double cy = random.Uniform(-20, 20);
    const double a0 = random.Uniform(0, 2 * std::numbers::pi);
    const double turn = random.Uniform(0.2, 1.5) / count;
    const double length = random.Uniform(5, 45);
    for (int i = 0; i < count; ++i) {
        const double a = a0 + turn * i;
        const double r = length * (1.0 + 0.2 * std::sin(i * 0.37));
        // Drawn one by one: the order of a call's arguments is up to the
        // compiler, and the pinned fills need the same lines from every one.
        const double bend = random.Uniform(-1, 1);
        const double t = random.Uniform(0.0, 1.0);
        const double y0 = cy + random.Uniform(-0.3, 0.3);
        const double x0 = cx + random.Uniform(-0.3, 0.3);
        lines.push_back(make(x0, y0, cx + r * std::cos(a), cy + r * std::sin(a), t, bend));
    }
    return lines;
}

// Fills the lines into the grating (in the plain form or not), with a Reset
// in the middle and, a quarter in, a few cells set directly by the caller
// (as a type marks its centre) while splats may wait; then clears cells
// (all, or those outside the mask) and fills the first third again. The
// grid lies around (0, 0), or around (origin, origin) for lines moved there.
template <class Line>
std::vector<uint8_t> Fill(bool plain, const std::vector<Line>& lines, const TGrid<uint8_t>* mask,
                          bool clearOutside, int origin = 0)
{
    SetPlainBandFilling(plain);
    CGrating_ grating;
    TBandFiller<Line> filler(grating);
    EXPECT_TRUE(filler.SetRect(origin - 37, origin - 29, origin + 41, origin + 33));
    auto add = [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            if (i == lines.size() / 2)
                filler.Reset(mask);
            if (i == lines.size() / 4) {
                for (int k = -6; k <= 6; k += 3) {
                    grating.NormalAt(origin + k, origin + k / 2) = CGratingNormal{0.0, 0.0, 1.0};
                    grating.StatesAt(origin + k, origin + k / 2).normal = GratingDirect;
                    grating.WeightAt(origin + k / 2, origin + k) = 0.25;
                    grating.StatesAt(origin + k / 2, origin + k).weight = GratingDirect;
                }
            }
            if constexpr (Line::kMasked)
                filler.AddRing(lines[i], mask);
            else
                filler.AddRing(lines[i]);
        }
        filler.Finish(mask);
    };
    add(0, lines.size());
    // Cleared cells take copies again: the lines of the first third once more.
    if (clearOutside && mask != nullptr)
        filler.ClearOutsideMask(*mask);
    else
        filler.ClearCells();
    add(0, lines.size() / 3);
    SetPlainBandFilling(false);
    return CellBytes(grating);
}

} // namespace plain_form

TEST(BandFiller, FillsAsThePlainFormOverRandomFans)
{
    using namespace plain_form;
    CRandom random{12345};
    TGrid<uint8_t> mask;
    ASSERT_TRUE(mask.SetRect(CRectangle{-30, -25, 35, 30}));
    int y0 = mask.top;
    mask.rows.ForEach([&](TSegmentArray<uint8_t>& row) {
        int x = mask.left;
        row.ForEach([&](uint8_t& c) {
            c = (x * 7 + y0 * 13) % 11 != 0;
            ++x;
        });
        ++y0;
    });
    for (int round = 0; round < 60; ++round) {
        const int count = 40 + round * 5;
        const auto straight =
            Fan<CSplineLine>(random, count, [](double x0, double y0, double x1, double y1, double t, double) {
                return CSplineLine{x0, y0, x1, y1, t};
            });
        EXPECT_EQ(Fill(true, straight, nullptr, false), Fill(false, straight, nullptr, false)) << round;
        EXPECT_EQ(Fill(true, straight, &mask, true), Fill(false, straight, &mask, true)) << round;

        const auto cubic = Fan<CSplineXYDxDyDdEndx0DdEndy0>(
            random, count, [](double x0, double y0, double x1, double y1, double t, double bend) {
                return CSplineXYDxDyDdEndx0DdEndy0{x0, y0, std::cos(bend), std::sin(bend), x1, y1, t, 1.2};
            });
        EXPECT_EQ(Fill(true, cubic, &mask, false), Fill(false, cubic, &mask, false)) << round;
        EXPECT_EQ(Fill(true, cubic, nullptr, false), Fill(false, cubic, nullptr, false)) << round;

        const auto quintic = Fan<CSplineXYDxDyDdx0Ddy0Line2>(
            random, count, [](double x0, double y0, double x1, double y1, double t, double bend) {
                return CSplineXYDxDyDdx0Ddy0Line2{
                    x0,  y0, std::cos(bend), std::sin(bend), x1, y1, std::sin(bend), -std::cos(bend), t,
                    0.8, 1.3};
            });
        EXPECT_EQ(Fill(true, quintic, nullptr, false), Fill(false, quintic, nullptr, false)) << round;
    }
}

// The grid's right edge at the largest int, its cells reached by lines that
// run on beyond it (their cells saturate there).
TEST(BandFiller, FillsAsThePlainFormAtTheIntRangesEnd)
{
    using namespace plain_form;
    CRandom random{4242};
    const int origin = INT_MAX - 41;
    for (int round = 0; round < 10; ++round) {
        const auto lines = Fan<CSplineLine>(
            random, 80 + 20 * round, [&](double x0, double y0, double x1, double y1, double t, double) {
                return CSplineLine{x0 + origin, y0 + origin, x1 + origin, y1 + origin, t};
            });
        const std::vector<uint8_t> plain = Fill(true, lines, nullptr, false, origin);
        // Two state bytes a cell, and a weight in several hundred of them.
        EXPECT_GT(plain.size(), 2u * 79 * 63 + 8u * 300) << round;
        EXPECT_EQ(plain, Fill(false, lines, nullptr, false, origin)) << round;
    }
}

TEST(CrossLineSampling, SamplesAsThePlainFormAtAnyPosition)
{
    using namespace plain_form;
    CRandom random{777};
    // Centres near 0 (both signs of every coordinate), far out, and where
    // rounding leaves the int range.
    for (const double far : {0.0, 3.0e5, -7.0e7, 9.99999e8, -1.0e9 + 3.0}) {
        for (int i = 0; i < 300; ++i) {
            const double x0 = far + random.Uniform(-40, 40);
            const double y0 = -far + random.Uniform(-40, 40);
            const CSplineXYDxDyDdx0Ddy0Line2 line{x0,
                                                  y0,
                                                  random.Uniform(-1, 1),
                                                  random.Uniform(-1, 1),
                                                  x0 + random.Uniform(-60, 60),
                                                  y0 + random.Uniform(-60, 60),
                                                  random.Uniform(-1, 1),
                                                  random.Uniform(-1, 1),
                                                  0.5,
                                                  random.Uniform(0, 2),
                                                  random.Uniform(0, 2)};
            const auto form = line.Prepare();
            SetPlainBandFilling(true);
            const TSegmentArray<CBandPoint> plain = Sample(form);
            SetPlainBandFilling(false);
            const TSegmentArray<CBandPoint> fast = Sample(form);
            ASSERT_EQ(plain.GetCount(), fast.GetCount()) << far << " " << i;
            for (int k = 0; k < plain.GetCount(); ++k) {
                ASSERT_EQ(plain[k].u, fast[k].u) << far << " " << i << " " << k;
                ASSERT_EQ(plain[k].x, fast[k].x) << far << " " << i << " " << k;
                ASSERT_EQ(plain[k].y, fast[k].y) << far << " " << i << " " << k;
            }
        }
    }
}

// The plain form shares the weight, normal and splat arithmetic with the
// fillers, and a render buffer keeps no normals: every plane of the grating
// after fills of each kind (cross lines of the three kinds and closed rings)
// is pinned to a hash taken from the fillers as they stood before their
// arithmetic was reorganised.
TEST(BandFiller, FilledCellsAsPinned)
{
    using namespace plain_form;
    auto hash = [](const std::vector<uint8_t>& bytes) {
        uint64_t h = 1469598103934665603ull;
        for (const uint8_t b : bytes) {
            h ^= b;
            h *= 1099511628211ull;
        }
        return h;
    };
    TGrid<uint8_t> mask;
    ASSERT_TRUE(mask.SetRect(CRectangle{-30, -25, 35, 30}));
    int maskY = mask.top;
    mask.rows.ForEach([&](TSegmentArray<uint8_t>& row) {
        int x = mask.left;
        row.ForEach([&](uint8_t& c) {
            c = (x * 5 + maskY * 3) % 13 != 0;
            ++x;
        });
        ++maskY;
    });
    // Closed rings around a centre, each a little larger than the one before,
    // their points at the rounded cells of exact positions.
    auto rings = [&](bool masked) {
        CGrating_ grating;
        CBandFiller filler(grating);
        EXPECT_TRUE(filler.SetRect(-37, -29, 41, 33));
        for (int k = 0; k < 40; ++k) {
            CBandRing ring;
            const int count = 24 + k * 4;
            ring.t = 1.0 - k / 40.0;
            ring.valid = 1;
            ring.points.SetSize(count);
            for (int i = 0; i < count; ++i) {
                const double a = 2 * std::numbers::pi * i / count;
                const double r = 1.5 + 0.7 * k + 0.4 * std::sin(3 * a + k);
                CBandPoint& p = ring.points[i];
                p.u = static_cast<double>(i) / count;
                p.v = std::fabs(std::sin(a * 2 + 0.1 * k));
                p.fx = 2.3 + r * std::cos(a);
                p.fy = -1.7 + r * std::sin(a) * 0.8;
                p.x = Round(p.fx);
                p.y = Round(p.fy);
                p.valid = (i * 7 + k) % 17 != 0;
            }
            filler.AddRing(ring, masked ? &mask : nullptr);
        }
        filler.Finish(masked ? &mask : nullptr);
        return CellBytes(grating);
    };
    CRandom random{2024};
    const auto straight =
        Fan<CSplineLine>(random, 120, [](double x0, double y0, double x1, double y1, double t, double) {
            return CSplineLine{x0, y0, x1, y1, t};
        });
    const auto cubic = Fan<CSplineXYDxDyDdEndx0DdEndy0>(
        random, 150, [](double x0, double y0, double x1, double y1, double t, double bend) {
            return CSplineXYDxDyDdEndx0DdEndy0{x0, y0, std::cos(bend), std::sin(bend), x1, y1, t, 1.2};
        });
    const auto quintic = Fan<CSplineXYDxDyDdx0Ddy0Line2>(
        random, 180, [](double x0, double y0, double x1, double y1, double t, double bend) {
            return CSplineXYDxDyDdx0Ddy0Line2{
                x0, y0, std::cos(bend), std::sin(bend), x1, y1, std::sin(bend), -std::cos(bend), t, 0.8, 1.3};
        });
    const std::vector<std::pair<const char*, std::function<std::vector<uint8_t>()>>> fills = {
        {"straight", [&] { return Fill(false, straight, nullptr, false); }},
        {"cubic", [&] { return Fill(false, cubic, &mask, false); }},
        {"quintic", [&] { return Fill(false, quintic, nullptr, false); }},
        {"rings", [&] { return rings(false); }},
        {"masked rings", [&] { return rings(true); }},
    };
    const uint64_t pinned[] = {0x79cb49211c9b20f2ull, 0x1395151744273405ull, 0x838f957ce7829e25ull,
                               0xe3d3f3db1fe5c9a5ull, 0x17cf548c8823955full};
    for (size_t i = 0; i < fills.size(); ++i) {
        const std::vector<uint8_t> bytes = fills[i].second();
        // Hundreds of cells set, with a weight and a normal each.
        EXPECT_GT(bytes.size(), 2u * 79 * 63 + 32u * 100) << fills[i].first;
        EXPECT_EQ(hash(bytes), pinned[i]) << fills[i].first << ": 0x" << std::hex << hash(bytes) << "ull";
    }
}

namespace {

// A grating of one row of `cells` cells from column `left` with the planes a
// band filler sizes, every cell not set.
void SizeRow(CGrating_& grating, int cells, bool normals, int left = 0)
{
    ASSERT_TRUE(grating.SetRect(left, 0, left + cells - 1, 0, nullptr,
                                GratingPlaneDistances | (normals ? GratingPlaneNormals : 0u)));
}

// Sets one plane of cell c: state, copy distance and value.
void SetCell(CGrating_& grating, int c, bool weightPlane, uint8_t state, uint8_t distance, double value)
{
    const CGratingCellRef cell = grating.At(c, 0);
    if (weightPlane) {
        cell.weightState = state;
        cell.weightDistance = distance;
        cell.weight = value;
    } else {
        cell.normalState = state;
        cell.normalDistance = distance;
        cell.normal = CGratingNormal{value, 0.0, 1.0};
    }
}

} // namespace

// A later fill merged into an earlier one: per plane what it set directly
// wins, its copies replace only cells not set and copies from farther away
// (the first of two equally near copies stays).
TEST(MergeLaterFill, LaterCellsTakeOverByTheFillersRules)
{
    struct CCellCase {
        uint8_t mineState, mineDistance, theirsState, theirsDistance;
        bool taken;
    };
    const CCellCase cases[] = {
        {GratingNotSet, 0, GratingNotSet, 0, false}, {GratingNotSet, 0, GratingDirect, 0, true},
        {GratingNotSet, 0, GratingCopied, 9, true},  {GratingDirect, 0, GratingDirect, 0, true},
        {GratingDirect, 0, GratingCopied, 1, false}, {GratingDirect, 0, GratingNotSet, 0, false},
        {GratingCopied, 4, GratingDirect, 0, true},  {GratingCopied, 4, GratingCopied, 2, true},
        {GratingCopied, 4, GratingCopied, 4, false}, {GratingCopied, 2, GratingCopied, 4, false},
        {GratingCopied, 4, GratingNotSet, 0, false},
    };
    constexpr int n = static_cast<int>(std::size(cases));
    for (const bool weightPlane : {true, false}) {
        for (const bool normals : {true, false}) {
            CGrating_ mine, theirs;
            // Cells of both states spaced out, so that runs of cells not set
            // lie between them; the later fill's grid lies within the other's.
            SizeRow(mine, 9 * n, normals);
            SizeRow(theirs, 9 * n - 5, normals, 3);
            for (int k = 0; k < n; ++k) {
                const CCellCase& c = cases[k];
                SetCell(mine, 9 * k + 5, weightPlane, c.mineState, c.mineDistance, 0.25);
                SetCell(theirs, 9 * k + 5, weightPlane, c.theirsState, c.theirsDistance, 0.75);
            }
            ASSERT_TRUE(MergeLaterFill(mine, theirs));
            for (int x = 0; x < 9 * n; ++x) {
                const int k = x / 9;
                const CGratingCellRef cell = mine.At(x, 0);
                const uint8_t state = weightPlane ? cell.weightState : cell.normalState;
                const uint8_t otherState = weightPlane ? cell.normalState : cell.weightState;
                EXPECT_EQ(otherState, GratingNotSet) << x;
                if (x % 9 != 5) {
                    EXPECT_EQ(state, GratingNotSet) << x;
                    continue;
                }
                const CCellCase& c = cases[k];
                const uint8_t distance = weightPlane ? cell.weightDistance : cell.normalDistance;
                const double value = weightPlane ? cell.weight : cell.normal.x;
                const std::string where = "case " + std::to_string(k) + (weightPlane ? " weight" : " normal");
                EXPECT_EQ(state, c.taken ? c.theirsState : c.mineState) << where;
                if (state != GratingNotSet) {
                    EXPECT_EQ(distance, c.taken ? c.theirsDistance : c.mineDistance) << where;
                    // Without the normals plane a normal has a state only.
                    if (weightPlane || normals) {
                        EXPECT_EQ(value, c.taken ? 0.75 : 0.25) << where;
                    }
                }
            }
        }
    }
}

// Fills made on gratings reaching beyond the grating or of other planes are
// refused; an empty one changes nothing.
TEST(MergeLaterFill, GratingsThatDifferAreRefused)
{
    CGrating_ mine, wider, shifted, withNormals, empty;
    SizeRow(mine, 10, false);
    SizeRow(wider, 11, false);
    SizeRow(shifted, 10, false, -1);
    SizeRow(withNormals, 10, true);
    for (CGrating_* later : {&wider, &shifted, &withNormals}) {
        SetCell(*later, 3, true, GratingDirect, 0, 0.5);
        EXPECT_FALSE(MergeLaterFill(mine, *later));
    }
    EXPECT_TRUE(MergeLaterFill(mine, empty));
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(mine.At(x, 0).weightState, GratingNotSet) << x;
}
