#include "foundation/curves/curve_outline.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/curves/curve.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/testing/sanitizer.h"

namespace {

// A block that interpolates the chosen per-point values.
class CTestBlock : public CPointValueUser {
public:
    bool UsesPointPeakPosition(const CCurve*) const override { return peak; }
    bool UsesPointWidth(const CCurve*) const override { return width; }
    bool UsesPointAsymmetricWidth(const CCurve*) const override { return asymmetric; }
    double GetOutlineReach(const CCurve*) const override { return reach; }
    bool peak = false, width = true, asymmetric = false;
    double reach = 0.0;
};

struct CPointSpec {
    double x, y, width = 0.5, endWidth = 0.5;
    bool breakPoint = false;
};

void AddPoints(CCurve& curve, const std::vector<CPointSpec>& specs)
{
    for (const CPointSpec& s : specs) {
        CCurvePoint* p = curve.AddPoint();
        p->x = s.x;
        p->y = s.y;
        p->width = s.width;
        p->endWidth = s.endWidth;
        p->breakPoint = s.breakPoint ? 1 : 0;
    }
}

// A closed pentagon-like curve with varying widths.
void MakeClosed(CCurve& curve)
{
    curve.open = 0;
    std::vector<CPointSpec> specs;
    for (int i = 0; i < 5; ++i) {
        const double a = i * 2.0 * 3.141592653589793 / 5.0;
        specs.push_back(
            {0.1 + 0.07 * std::cos(a) + (i == 2 ? 0.03 : 0.0), 0.12 + 0.07 * std::sin(a), 0.2 + 0.15 * i});
    }
    AddPoints(curve, specs);
}

// An open, segmented curve with two inner break points and end widths.
void MakeSegmented(CCurve& curve)
{
    curve.open = 1;
    curve.segmented = 1;
    AddPoints(curve, {{0.02, 0.25, 0.1, 0.3},
                      {0.08, 0.2, 0.5, 0.7, true},
                      {0.15, 0.23, 0.2},
                      {0.22, 0.18, 0.9, 0.4, true},
                      {0.30, 0.22, 0.6, 0.25}});
}

// A closed curve split at two break points into two open runs.
void MakeClosedWithBreaks(CCurve& curve)
{
    curve.open = 0;
    AddPoints(
        curve,
        {{0.05, 0.05, 0.3}, {0.12, 0.04, 0.6, 0.5, true}, {0.13, 0.11, 0.9}, {0.06, 0.12, 0.4, 0.5, true}});
}

using CPixelSet = std::set<std::pair<int, int>>;

// Consecutive samples are distinct 8-neighbours; a closed outline also joins
// its last sample to its first. When the closed curve is made of open runs
// (it has break points) its last run ends on the pixel where the first began.
void ExpectEightConnected(const CCurveOutline& outline, const char* name)
{
    const int n = outline.samples.GetCount();
    for (int i = 0; i + 1 < n; ++i) {
        const CCurveSample& a = outline.samples[i];
        const CCurveSample& b = outline.samples[i + 1];
        EXPECT_LE(std::abs(a.px - b.px), 1) << name << " sample " << i;
        EXPECT_LE(std::abs(a.py - b.py), 1) << name << " sample " << i;
        EXPECT_FALSE(a.px == b.px && a.py == b.py) << name << " sample " << i;
    }
    if (outline.open || n < 2)
        return;
    const CCurveSample& last = outline.samples[n - 1];
    const CCurveSample& first = outline.samples[0];
    EXPECT_LE(std::abs(last.px - first.px), 1) << name;
    EXPECT_LE(std::abs(last.py - first.py), 1) << name;
    CCurveSegment firstRun;
    outline.curve->SplitSegments(nullptr, &firstRun, 0);
    if (!firstRun.openRun) {
        EXPECT_FALSE(last.px == first.px && last.py == first.py) << name;
    }
}

// Every sample lies inside the bounds, and the bounds are the samples' own.
void ExpectInsideBounds(const CCurveOutline& outline, const char* name)
{
    int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
    for (int i = 0; i < outline.samples.GetCount(); ++i) {
        const CCurveSample& s = outline.samples[i];
        EXPECT_GE(s.px, outline.minX) << name;
        EXPECT_LE(s.px, outline.maxX) << name;
        EXPECT_GE(s.py, outline.minY) << name;
        EXPECT_LE(s.py, outline.maxY) << name;
        minX = std::min(minX, s.px), maxX = std::max(maxX, s.px);
        minY = std::min(minY, s.py), maxY = std::max(maxY, s.py);
    }
    EXPECT_EQ(minX, outline.minX) << name;
    EXPECT_EQ(maxX, outline.maxX) << name;
    EXPECT_EQ(minY, outline.minY) << name;
    EXPECT_EQ(maxY, outline.maxY) << name;
}

bool InsidePolygon(const CCurveOutline& outline, double x, double y)
{
    bool inside = false;
    const int n = outline.samples.GetCount();
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = outline.samples[i].px, yi = outline.samples[i].py;
        const double xj = outline.samples[j].px, yj = outline.samples[j].py;
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

int DistanceToOutline(const CPixelSet& outline, int x, int y)
{
    int best = 1 << 30;
    for (auto [ox, oy] : outline)
        best = std::min(best, std::max(std::abs(ox - x), std::abs(oy - y)));
    return best;
}

// Mask cells lie inside the outline (or on it); cells well inside are set.
void ExpectMaskInsideOutline(const CCurveOutline& outline, const char* name)
{
    ASSERT_GT(outline.mask.width, 0) << name;
    CPixelSet pixels;
    for (int i = 0; i < outline.samples.GetCount(); ++i)
        pixels.emplace(outline.samples[i].px, outline.samples[i].py);
    int set = 0;
    for (int y = outline.mask.top; y <= outline.mask.bottom; ++y) {
        for (int x = outline.mask.left; x <= outline.mask.right; ++x) {
            const bool cell = outline.mask.At(x, y) != 0;
            set += cell;
            const bool inside = InsidePolygon(outline, x + 0.01, y + 0.01);
            const int distance = DistanceToOutline(pixels, x, y);
            if (cell) {
                EXPECT_TRUE(inside || distance <= 1) << name << " cell " << x << "," << y;
            } else {
                EXPECT_FALSE(inside && distance > 1) << name << " cell " << x << "," << y;
            }
        }
    }
    EXPECT_GT(set, 0) << name;
}

std::string FixturePath(const std::string& name)
{
    return std::string(LUMIVOR_TEST_DATA) + "/curve_outline/" + name + ".txt";
}

// The samples as pinned in a fixture: pixel, parameter, width, segment.
std::string Describe(const CCurveOutline& outline)
{
    std::ostringstream out;
    out << "# px py parameter width segment\n";
    char line[128];
    for (int i = 0; i < outline.samples.GetCount(); ++i) {
        const CCurveSample& s = outline.samples[i];
        std::snprintf(line, sizeof line, "%d %d %.6f %.6f %d\n", s.px, s.py, s.parameter, s.width, s.segment);
        out << line;
    }
    return out.str();
}

// Compares with the pinned samples (LUMIVOR_UPDATE_GOLDEN=1 rewrites them).
void ExpectGolden(const CCurveOutline& outline, const std::string& name)
{
    const std::string text = Describe(outline);
    const std::string path = FixturePath(name);
    if (std::getenv("LUMIVOR_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path) << text;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream pinned;
    pinned << in.rdbuf();
    EXPECT_EQ(text, pinned.str()) << name;
}

TEST(CurveOutline, PinnedOutlinesOfFixedCurves)
{
    struct CCase {
        const char* name;
        void (*make)(CCurve&);
        double zoom;
        bool wantMask;
    } cases[] = {
        {"closed", &MakeClosed, 1.0, true},
        {"segmented", &MakeSegmented, 1.0, false},
        {"closed_breaks", &MakeClosedWithBreaks, 1.5, true},
    };
    CTestBlock block;
    for (const CCase& c : cases) {
        CCurve curve;
        c.make(curve);
        CCurveOutline& outline = *curve.GetOutline(CCurve::kOutlineBuffer);
        ASSERT_TRUE(outline.Prepare(c.zoom, &curve, &block, c.wantMask, UpdateUrgencyFull, nullptr, nullptr))
            << c.name;
        EXPECT_EQ(outline.state, OutlineBuilt);
        EXPECT_GT(outline.samples.GetCount(), 50) << c.name;
        ExpectGolden(outline, c.name);
        ExpectEightConnected(outline, c.name);
        ExpectInsideBounds(outline, c.name);
        if (c.wantMask) {
            EXPECT_EQ(outline.mask.left, outline.minX);
            EXPECT_EQ(outline.mask.bottom, outline.maxY);
            ExpectMaskInsideOutline(outline, c.name);
        }
    }
}

TEST(CurveOutline, SamplesCarryPositionTangentAndValues)
{
    CCurve curve;
    MakeClosed(curve);
    CTestBlock block;
    block.peak = true;
    CCurveOutline& outline = *curve.GetOutline(0);
    outline.Prepare(2.0, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr);
    const CCurveSample& first = outline.samples[0];
    EXPECT_EQ(first.parameter, 0.0);
    CCurvePoint* p0 = curve.points.head;
    EXPECT_DOUBLE_EQ(first.x, 2.0 * p0->x * 800.0);
    EXPECT_EQ(first.px, static_cast<int>(std::lround(first.x)));
    EXPECT_DOUBLE_EQ(first.width, p0->width);
    EXPECT_DOUBLE_EQ(first.peakPosition, p0->peakPosition);
    EXPECT_EQ(first.mainWeight, 0.0);      // not used by the block
    EXPECT_EQ(first.asymmetricWidth, 1.0); // not used by the block
    for (int i = 0; i < outline.samples.GetCount(); ++i) {
        const CCurveSample& s = outline.samples[i];
        ASSERT_EQ(s.tangentValid, 1);
        EXPECT_NEAR(s.ux * s.ux + s.uy * s.uy, 1.0, 1e-9);
        EXPECT_NEAR(s.x, s.px, 1.5); // the closing sample may sit between two pixels
        if (i > 0) {
            EXPECT_GT(s.parameter, outline.samples[i - 1].parameter);
        }
    }
}

TEST(CurveOutline, EndWidthsApplyAtBreakPoints)
{
    CCurve curve;
    MakeSegmented(curve);
    CTestBlock block;
    CCurveOutline& outline = *curve.GetOutline(0);
    outline.Prepare(1.0, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_EQ(outline.segmentCount, 3);
    EXPECT_EQ(curve.segmentRefs.GetCount(), 3);
    int joints = 0;
    for (int i = 1; i < outline.samples.GetCount(); ++i) {
        const CCurveSample& before = outline.samples[i - 1];
        const CCurveSample& after = outline.samples[i];
        if (before.segment == after.segment)
            continue;
        ++joints;
        EXPECT_EQ(after.segment, before.segment + 1);
        // The run ends on its last point's end width and the next starts on its width.
        const double endWidth = joints == 1 ? 0.7 : 0.4;
        const double width = joints == 1 ? 0.5 : 0.9;
        EXPECT_NEAR(before.width, endWidth, 0.01) << joints;
        EXPECT_NEAR(after.width, width, 0.02) << joints;
    }
    EXPECT_EQ(joints, 2);
    EXPECT_DOUBLE_EQ(outline.samples[0].width, 0.1);
    EXPECT_NEAR(outline.samples[outline.samples.GetCount() - 1].width, 0.25, 0.01);

    // Without `segmented` the break points split the curve just the same, but
    // neither end widths nor segment numbers apply.
    curve.segmented = 0;
    curve.InvalidateOutlines();
    outline.Prepare(1.0, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr);
    for (int i = 0; i < outline.samples.GetCount(); ++i)
        ASSERT_EQ(outline.samples[i].segment, 0);
    EXPECT_EQ(curve.segmentRefs.GetCount(), 1);
}

TEST(CurveOutline, CurvesWithoutPointsGiveNoSamples)
{
    for (uint8_t open : {uint8_t{0}, uint8_t{1}}) {
        CCurve curve;
        curve.open = open;
        CCurveOutline& outline = *curve.GetOutline(0);
        EXPECT_TRUE(outline.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
        EXPECT_EQ(outline.samples.GetCount(), 0) << int(open);
        EXPECT_EQ(outline.segmentCount, 0);
        EXPECT_EQ(outline.open, 1);
        EXPECT_EQ(curve.SplitSegments(nullptr, nullptr, -2), 0);
        EXPECT_EQ(outline.mask.rows.GetCount(), 0);
    }
}

TEST(CurveOutline, SmallCurvesAreOpenAndGetNoMask)
{
    CCurve one;
    one.open = 0;
    AddPoints(one, {{0.1, 0.1}});
    CCurveOutline& outline = *one.GetOutline(0);
    EXPECT_TRUE(outline.Prepare(1.0, &one, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    ASSERT_EQ(outline.samples.GetCount(), 1);
    EXPECT_EQ(outline.samples[0].px, 80);
    EXPECT_EQ(outline.open, 1);
    EXPECT_EQ(outline.mask.rows.GetCount(), 0);

    // A closed curve so small that its outline has two samples.
    CCurve tiny;
    tiny.open = 0;
    AddPoints(tiny, {{0.1, 0.1}, {0.1012, 0.1}, {0.1006, 0.1}});
    CCurveOutline& small = *tiny.GetOutline(0);
    EXPECT_TRUE(small.Prepare(1.0, &tiny, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_LE(small.samples.GetCount(), 2);
    EXPECT_EQ(small.open, 1);
    EXPECT_EQ(small.mask.rows.GetCount(), 0);
    // Kept on the next call, it stays open.
    EXPECT_TRUE(small.Prepare(1.0, &tiny, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(small.open, 1);
}

TEST(CurveOutline, FlatOutlineMasksItsOwnCells)
{
    CCurve flat;
    flat.open = 0;
    AddPoints(flat, {{0.1, 0.1}, {0.2, 0.1}, {0.15, 0.1}});
    CCurveOutline& outline = *flat.GetOutline(0);
    ASSERT_TRUE(outline.Prepare(1.0, &flat, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    ASSERT_GT(outline.samples.GetCount(), 2);
    EXPECT_EQ(outline.mask.height, 1);
    for (int x = outline.mask.left; x <= outline.mask.right; ++x) {
        bool sample = false;
        for (int i = 0; i < outline.samples.GetCount(); ++i)
            sample |= outline.samples[i].px == x;
        EXPECT_EQ(outline.mask.At(x, outline.mask.top) != 0, sample) << x;
    }
}

TEST(CurveOutline, MaskClippedSmallerThanTheOutline)
{
    CCurve curve;
    MakeClosed(curve);
    CCurveOutline& full = *curve.GetOutline(0);
    ASSERT_TRUE(full.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    struct CClip {
        const char* name;
        CRectangle rect;
    } clips[] = {
        {"middle", {70, 80, 90, 100}},
        {"top-left corner", {0, 0, 50, 60}},
        {"one row", {0, 96, 1000, 96}},
        {"right edge", {120, 0, 200, 300}},
    };
    for (const CClip& c : clips) {
        CCurveOutline& clipped = *curve.GetOutline(1);
        curve.InvalidateOutlines();
        ASSERT_TRUE(clipped.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, &c.rect))
            << c.name;
        EXPECT_EQ(clipped.mask.left, std::max(c.rect.left, full.minX)) << c.name;
        EXPECT_EQ(clipped.mask.top, std::max(c.rect.top, full.minY)) << c.name;
        EXPECT_EQ(clipped.mask.right, std::min(c.rect.right, full.maxX)) << c.name;
        EXPECT_EQ(clipped.mask.bottom, std::min(c.rect.bottom, full.maxY)) << c.name;
        for (int y = clipped.mask.top; y <= clipped.mask.bottom; ++y) {
            for (int x = clipped.mask.left; x <= clipped.mask.right; ++x) {
                ASSERT_EQ(clipped.mask.At(x, y), full.mask.At(x, y)) << c.name << " " << x << "," << y;
            }
        }
    }
    CCurveOutline& outside = *curve.GetOutline(2);
    const CRectangle away{500, 500, 600, 600};
    EXPECT_FALSE(outside.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, &away));
}

TEST(CurveOutline, KeptOrRebuiltByStateUrgencyAndHold)
{
    CCurve curve;
    MakeClosed(curve);
    CCurveOutline& outline = *curve.GetOutline(0);
    CUpdateUrgency held;
    held.SetHold(true);
    struct CCase {
        int32_t state;
        EUpdateUrgency urgency;
        const CUpdateUrgency* record;
        bool rebuilt;
    } cases[] = {
        {OutlineBuilt, UpdateUrgencyFull, nullptr, false},
        {OutlineBuilt, UpdateUrgencyDraft, nullptr, false},
        {OutlineApproximate, UpdateUrgencyDraft, nullptr, false},
        {OutlineApproximate, UpdateUrgencyFull, &held, false},
        {OutlineApproximate, UpdateUrgencyFull, nullptr, true},
        {OutlineRebuild, UpdateUrgencyDraft, &held, true},
    };
    for (const CCase& c : cases) {
        outline.Bind(&curve, nullptr);
        outline.samples.RemoveAll();
        outline.state = c.state;
        EXPECT_EQ(outline.Build(1.0, c.urgency, c.record), c.state);
        EXPECT_EQ(outline.samples.GetCount() > 0, c.rebuilt) << c.state << " " << c.urgency;
        EXPECT_EQ(outline.state, c.rebuilt ? OutlineBuilt : c.state);
    }
}

TEST(CurveOutline, DamagedCoordinatesGiveNoSamplesInsteadOfAnEndlessWalk)
{
    const double nan = std::nan("");
    const double cases[][2] = {{nan, 0.1}, {1e300, 0.1}, {-1e300, 1e300}, {HUGE_VAL, 0.2}};
    for (const auto& c : cases) {
        CCurve curve;
        curve.open = 0;
        AddPoints(curve, {{0.1, 0.1}, {c[0], c[1]}, {0.2, 0.3}});
        CCurveOutline& outline = *curve.GetOutline(0);
        outline.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
        EXPECT_EQ(outline.samples.GetCount(), 0);
        EXPECT_EQ(outline.state, OutlineBuilt);
    }
    // Far, but still a curve: sampled up to the edge of what can be seen (the
    // 800 x 600 canvas and half its width beyond), and held there.
    CCurve far;
    far.open = 1;
    AddPoints(far, {{0.1, 0.1}, {100.0, 0.1}});
    CCurveOutline& outline = *far.GetOutline(0);
    outline.Prepare(1.0, &far, nullptr, false, UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_EQ(outline.samples.GetCount(), 1199 - 80 + 1);
    EXPECT_EQ(outline.maxX, 1199);
}

// Whether two doubles are the same to the bit (-0 is not 0, NaN is itself).
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random curves walked with and without the walk's shortcuts: they skip only
// evaluations whose outcome they prove, so every sample is the same to the
// bit. Closed and open curves, segmented ones, two to sixty points, points
// that coincide, zooms from small to large, and curves that leave what the
// view sees and are held at its edges.
TEST(CurveOutline, TheWalkGivesThePlainWalksSamples)
{
    uint64_t state = 20261215;
    const auto uniform = [&](double lo, double hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    };
    const int pointCounts[] = {2, 3, 4, 7, 20, 60};
    const double zooms[] = {CPaintNormalBase::kMinZoom, 0.35, 1.0, 2.5, 6.0};
    CTestBlock block;
    block.peak = true;
    block.asymmetric = true;
    int64_t samples = 0;
    for (int c = 0; c < 60; ++c) {
        CCurve curve;
        curve.open = c % 3 == 0 ? 1 : 0;
        curve.segmented = c % 4 == 0 ? 1 : 0;
        const int count = pointCounts[c % 6];
        const double spread = uniform(0.005, 0.8);
        const double cx = uniform(-0.5, 1.5), cy = uniform(-0.5, 1.5);
        std::vector<CPointSpec> specs;
        for (int i = 0; i < count; ++i) {
            const double a = i * 2.0 * 3.141592653589793 / count + uniform(-0.4, 0.4);
            const double r = spread * uniform(0.3, 1.0);
            // Narrow widths widen what the view sees the least.
            const double widest = c % 2 == 1 ? 0.002 : 1.0;
            CPointSpec p{cx + r * std::cos(a), cy + r * std::sin(a), uniform(0.0, widest),
                         uniform(0.0, widest)};
            // Now and then a point on the one before, or a break.
            if (i > 0 && c % 7 == 1 && i % 3 == 0) {
                p.x = specs.back().x;
                p.y = specs.back().y;
            }
            p.breakPoint = curve.segmented != 0 && i % 4 == 2;
            specs.push_back(p);
        }
        AddPoints(curve, specs);
        CPaintNormalBase view;
        view.zoom = zooms[c % 5];
        if (c % 2 == 1) {
            // A raster scrolled over part of the curve.
            view.scrollX = static_cast<int>(uniform(-300, 300));
            view.scrollY = static_cast<int>(uniform(-300, 300));
        }
        SetPlainOutlineWalk(true);
        CCurveOutline& plain = *curve.GetOutline(0);
        const bool plainBuilt =
            plain.Prepare(view, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr);
        SetPlainOutlineWalk(false);
        CCurveOutline& walked = *curve.GetOutline(1);
        const bool walkedBuilt =
            walked.Prepare(view, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr);
        ASSERT_EQ(plainBuilt, walkedBuilt) << "curve " << c;
        ASSERT_EQ(plain.samples.GetCount(), walked.samples.GetCount()) << "curve " << c;
        EXPECT_EQ((CRectangle{plain.minX, plain.minY, plain.maxX, plain.maxY}),
                  (CRectangle{walked.minX, walked.minY, walked.maxX, walked.maxY}))
            << "curve " << c;
        EXPECT_EQ(plain.open, walked.open) << "curve " << c;
        for (int i = 0; i < plain.samples.GetCount(); ++i) {
            const CCurveSample& a = plain.samples[i];
            const CCurveSample& b = walked.samples[i];
            const bool same =
                a.px == b.px && a.py == b.py && a.tangentValid == b.tangentValid && a.segment == b.segment &&
                SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.parameter, b.parameter) &&
                SameBits(a.width, b.width) && SameBits(a.dx, b.dx) && SameBits(a.dy, b.dy) &&
                SameBits(a.ux, b.ux) && SameBits(a.uy, b.uy) && SameBits(a.ddx, b.ddx) &&
                SameBits(a.ddy, b.ddy) && SameBits(a.peakPosition, b.peakPosition) &&
                SameBits(a.mainWeight, b.mainWeight) && SameBits(a.asymmetricWidth, b.asymmetricWidth) &&
                SameBits(a.extraValue, b.extraValue);
            ASSERT_TRUE(same) << "curve " << c << " sample " << i << " at " << a.parameter << " against "
                              << b.parameter;
        }
        samples += plain.samples.GetCount();
    }
    // The cases walk many pixels, held ones among them.
    EXPECT_GT(samples, 30000) << samples;
}

// ---------------------------------------------------------------------------
// What an outline keeps

// The view the paint thread renders with at the smallest zoom: an 80 x 60
// canvas, the default raster.
CPaintNormalBase SmallestZoomView()
{
    CPaintNormalBase view;
    view.zoom = CPaintNormalBase::kMinZoom;
    return view;
}

// A closed curve through four points near +-12000 (960000 pixels out at the
// smallest zoom): each pixel walked used to cost a sample, a million of them.
void MakeFarQuad(CCurve& curve)
{
    curve.open = 0;
    AddPoints(curve, {{-12000, -12000}, {11999, -11990}, {12000, 11999}, {-11990, 12000}});
}

TEST(CurveOutlineHeld, FarPointsAreHeldAtTheEdgeOfWhatCanBeSeen)
{
    const int64_t heldBefore = CCurveOutline::GetHeldBytes();
    const CPaintNormalBase view = SmallestZoomView();
    const CRectangle seen = CCurveOutline::GetSeenRect(view, 0.0);
    // The raster (400 x 300) joined with the canvas, 40 pixels beyond.
    EXPECT_EQ(seen, (CRectangle{-40, -40, 439, 339}));
    const CRectangle canvas{0, 0, 79, 59};

    // Ten blocks' worth of such curves, built and kept.
    std::vector<CCurve> curves(10);
    for (CCurve& curve : curves) {
        MakeFarQuad(curve);
        CCurveOutline& outline = *curve.GetOutline(0);
        ASSERT_TRUE(outline.Prepare(view, &curve, nullptr, true, UpdateUrgencyFull, nullptr, &canvas));
        ASSERT_EQ(outline.open, 0);
        EXPECT_LT(outline.samples.GetCount(), 4 * (480 + 380));
        EXPECT_TRUE(seen.ContainsRect({outline.minX, outline.minY, outline.maxX, outline.maxY}));
        ExpectEightConnected(outline, "far quad");
        // The canvas lies inside the curve: every cell of the mask is set.
        ASSERT_EQ(outline.mask.left, 0);
        ASSERT_EQ(outline.mask.bottom, 59);
        for (int y = 0; y <= 59; ++y)
            for (int x = 0; x <= 79; ++x)
                ASSERT_EQ(outline.mask.At(x, y), 1) << x << "," << y;
    }
    EXPECT_LT(CCurveOutline::GetHeldBytes() - heldBefore, int64_t{8} << 20);
    curves.clear();
    EXPECT_EQ(CCurveOutline::GetHeldBytes(), heldBefore);
}

// Holding a curve at the edge leaves the samples and the inside within the
// seen rectangle as a build that sees everything gives them.
TEST(CurveOutlineHeld, InsideTheSeenRectangleNothingChanges)
{
    struct CCase {
        const char* name;
        std::vector<CPointSpec> points;
        bool insideOnCanvas; // some cells of the canvas are inside
    } cases[] = {
        {"around the canvas", {{-3, -2}, {4, -2.5}, {3.5, 3}, {-2.5, 2.8}}, true},
        {"lobe out to the left and back",
         {{0.2, 0.1}, {0.8, 0.15}, {0.9, 0.6}, {0.5, 0.65}, {-4, 0.5}, {-3.5, 0.2}, {0.3, 0.4}},
         true},
        // Around twice: every cell has an even number of crossings on each side.
        {"twice around",
         {{-2, -2}, {3, -2}, {3, 2.5}, {-2, 2.5}, {-1.5, -1.8}, {2.6, -1.7}, {2.5, 2.2}, {-1.8, 2}},
         false},
        {"through and far below", {{0.1, 0.1}, {0.7, 0.2}, {0.4, 5}, {0.3, 0.5}}, true},
    };
    CPaintNormalBase view;
    view.zoom = 1.0;
    CPaintNormalBase everything = view;
    everything.scrollX = everything.scrollY = -8000;
    everything.width = everything.height = 16000;
    const CRectangle seen = CCurveOutline::GetSeenRect(view, 0.0);
    const CRectangle canvas{0, 0, 799, 599};
    auto pixelsInside = [](const CCurveOutline& outline, const CRectangle& rect) {
        std::vector<std::pair<int, int>> pixels;
        for (int i = 0; i < outline.samples.GetCount(); ++i)
            if (rect.ContainsPoint(outline.samples[i].px, outline.samples[i].py))
                pixels.emplace_back(outline.samples[i].px, outline.samples[i].py);
        std::sort(pixels.begin(), pixels.end());
        return pixels;
    };
    for (const CCase& c : cases) {
        CCurve curve;
        curve.open = 0;
        AddPoints(curve, c.points);
        CCurveOutline& held = *curve.GetOutline(0);
        CCurveOutline& whole = *curve.GetOutline(1);
        ASSERT_TRUE(held.Prepare(view, &curve, nullptr, true, UpdateUrgencyFull, nullptr, &canvas)) << c.name;
        ASSERT_TRUE(whole.Prepare(everything, &curve, nullptr, true, UpdateUrgencyFull, nullptr, &canvas))
            << c.name;
        EXPECT_FALSE(seen.ContainsRect({whole.minX, whole.minY, whole.maxX, whole.maxY}))
            << c.name << ": the curve leaves the rectangle";
        EXPECT_LT(held.samples.GetCount(), whole.samples.GetCount()) << c.name;
        const CRectangle within{seen.left + 1, seen.top + 1, seen.right - 1, seen.bottom - 1};
        EXPECT_EQ(pixelsInside(held, within), pixelsInside(whole, within)) << c.name;
        ASSERT_EQ(held.mask.width, whole.mask.width) << c.name;
        ASSERT_EQ(held.mask.height, whole.mask.height) << c.name;
        int set = 0;
        for (int y = held.mask.top; y <= held.mask.bottom; ++y) {
            for (int x = held.mask.left; x <= held.mask.right; ++x) {
                ASSERT_EQ(held.mask.At(x, y), whole.mask.At(x, y)) << c.name << " " << x << "," << y;
                set += held.mask.At(x, y);
            }
        }
        EXPECT_EQ(set > 0, c.insideOnCanvas) << c.name;
    }
}

// A block's reach widens what its outlines keep, up to a bound of its own,
// so that a block that draws beyond its curve sees the curve it needs and a
// far point still costs nothing.
TEST(CurveOutlineHeld, TheBlocksReachWidensWhatItsOutlinesKeep)
{
    CPaintNormalBase view;
    view.zoom = 1.0; // the canvas is 800 x 600; no raster of its own
    const struct {
        double width;
        double reach;
        int32_t margin;
    } cases[] = {
        {0.0, 0.0, 400},  {0.0, 0.25, 600},
        {0.1, 0.25, 680}, {0.0, 100.0, 400 + 3 * 800}, // held to three longer sides
        {0.0, -1.0, 400}, {0.0, std::numeric_limits<double>::quiet_NaN(), 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCurveOutline::GetSeenRect(view, c.width, c.reach),
                  (CRectangle{-c.margin, -c.margin, 799 + c.margin, 599 + c.margin}))
            << c.width << " " << c.reach;
    }

    // A curve running about 500 pixels left of the canvas is held at the
    // edge without the reach and kept whole with it.
    CCurve curve;
    curve.open = 0;
    AddPoints(curve, {{-0.625, 0.1}, {0.5, 0.1}, {0.5, 0.6}});
    CTestBlock block;
    block.width = false;
    CPaintNormalBase everything = view;
    everything.scrollX = everything.scrollY = -8000;
    everything.width = everything.height = 16000;
    CCurveOutline& whole = *curve.GetOutline(1);
    ASSERT_TRUE(whole.Prepare(everything, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr));
    ASSERT_LT(whole.minX, -450);
    CCurveOutline& held = *curve.GetOutline(0);
    ASSERT_TRUE(held.Prepare(view, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(held.minX, -400);
    block.reach = 0.25;
    curve.InvalidateOutlines();
    ASSERT_TRUE(held.Prepare(view, &curve, &block, false, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(held.minX, whole.minX);
    EXPECT_EQ(held.samples.GetCount(), whole.samples.GetCount());
}

// A build that would keep more samples than its view has pixels, or pass the
// limit of what all outlines keep, keeps nothing; the bytes come back.
TEST(CurveOutlineHeld, RefusedBuildsKeepNothing)
{
    const int64_t heldBefore = CCurveOutline::GetHeldBytes();
    const CPaintNormalBase view = SmallestZoomView();

    // A closed curve of 3000 break points zigzagging straight across the 80-pixel
    // canvas: 144 samples a run, where the view has 480 x 380 pixels.
    CCurve zigzag;
    zigzag.open = 0;
    std::vector<CPointSpec> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({i % 2 == 0 ? -0.4 : 1.4, 0.1 + 0.0002 * i, 0.5, 0.5, true});
    AddPoints(zigzag, points);
    CCurveOutline& outline = *zigzag.GetOutline(0);
    outline.Prepare(view, &zigzag, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_EQ(outline.samples.GetCount(), 0);
    EXPECT_EQ(outline.state, OutlineBuilt);
    EXPECT_EQ(outline.open, 1);
    EXPECT_GT(outline.minX, outline.maxX);
    EXPECT_EQ(CCurveOutline::GetHeldBytes(), heldBefore);

    // An ordinary curve, when all outlines together may keep nothing more.
    CCurve curve;
    MakeClosed(curve);
    CCurveOutline& first = *curve.GetOutline(0);
    ASSERT_TRUE(first.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    const int count = first.samples.GetCount();
    const int64_t needed = CCurveOutline::GetHeldBytes() - heldBefore;
    EXPECT_GE(needed,
              count * static_cast<int64_t>(sizeof(CCurveSample)) + first.mask.width * first.mask.height);
    const int64_t limit = CCurveOutline::SetHeldBytesLimit(CCurveOutline::GetHeldBytes());
    CCurveOutline& second = *curve.GetOutline(1);
    second.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_EQ(second.samples.GetCount(), 0);
    EXPECT_EQ(second.mask.rows.GetCount(), 0);
    EXPECT_EQ(CCurveOutline::GetHeldBytes(), heldBefore + needed);
    // A released outline gives its bytes back.
    first.Release();
    EXPECT_EQ(CCurveOutline::GetHeldBytes(), heldBefore);
    CCurveOutline::SetHeldBytesLimit(limit);
    curve.InvalidateOutlines();
    ASSERT_TRUE(second.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(second.samples.GetCount(), count);
}

TEST(CurveOutline, TemporariesComeFromARingOfTen)
{
    CCurve curve;
    CCurveOutline* first = curve.GetOutline(CCurve::kOutlineTemporary);
    first->state = OutlineBuilt;
    std::set<CCurveOutline*> seen{first};
    for (int i = 0; i < 9; ++i)
        seen.insert(curve.GetOutline(CCurve::kOutlineTemporary));
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(curve.GetOutline(CCurve::kOutlineTemporary), first);
    EXPECT_EQ(first->state, OutlineRebuild);
}

// ---------------------------------------------------------------------------
// Splitting

struct CSplitCase {
    const char* name;
    bool open;
    std::vector<int> breaks;               // indices of break points among 5 points
    std::vector<std::pair<int, int>> runs; // first index and point count of each run
    bool closedLoop;
};

TEST(CurveSplit, SegmentsAtBreakPoints)
{
    const CSplitCase cases[] = {
        {"closed, no breaks", false, {}, {{0, 5}}, true},
        {"closed, one break", false, {2}, {{2, 6}}, false},
        {"closed, two breaks", false, {1, 3}, {{1, 3}, {3, 4}}, false},
        {"open, no breaks", true, {}, {{0, 5}}, false},
        {"open, breaks at the ends only", true, {0, 4}, {{0, 5}}, false},
        {"open, inner breaks", true, {1, 3}, {{0, 2}, {1, 3}, {3, 2}}, false},
    };
    for (const CSplitCase& c : cases) {
        CCurve curve;
        curve.open = c.open ? 1 : 0;
        for (int i = 0; i < 5; ++i) {
            CCurvePoint* p = curve.AddPoint();
            p->x = i;
            p->breakPoint = std::find(c.breaks.begin(), c.breaks.end(), i) != c.breaks.end();
        }
        CCurveSegments segments;
        const int count = curve.SplitSegments(&segments, nullptr, -1);
        ASSERT_EQ(count, static_cast<int>(c.runs.size())) << c.name;
        ASSERT_EQ(segments.count, count) << c.name;
        EXPECT_EQ(curve.SplitSegments(nullptr, nullptr, -2), count) << c.name;
        const CCurveSegment* s = segments.head;
        for (int k = 0; k < count; ++k, s = s->next) {
            EXPECT_EQ(s->firstIndex, c.runs[k].first) << c.name << " run " << k;
            ASSERT_EQ(s->points.GetCount(), c.runs[k].second) << c.name << " run " << k;
            EXPECT_EQ(s->openRun, c.closedLoop ? 0 : 1) << c.name;
            // Points in order from the run's first index, wrapping.
            for (int i = 0; i < s->points.GetCount(); ++i) {
                EXPECT_EQ(s->points[i]->x, (c.runs[k].first + i) % 5) << c.name << " run " << k;
            }
            CCurveSegment single;
            EXPECT_EQ(curve.SplitSegments(nullptr, &single, k), count);
            EXPECT_EQ(single.firstIndex, s->firstIndex);
            EXPECT_EQ(single.points.GetCount(), s->points.GetCount());
        }
    }
}

// Bytes the allocator has handed out and not taken back.
int64_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// A closed curve of 100000 break points (all at one place, as a small hostile
// file brings them) splits into 100000 runs of two points; each run's list takes
// 16 slots, not 1024 (800 MB for the runs alone).
TEST(CurveSplit, ManyBreakPointsTakeWhatTheyHold)
{
    constexpr int kPoints = 100000;
    CCurve curve;
    curve.open = 0;
    for (int i = 0; i < kPoints; ++i)
        curve.AddPoint()->breakPoint = 1;
    const int64_t before = HeapInUse();
    {
        CCurveSegments segments;
        ASSERT_EQ(curve.SplitSegments(&segments, nullptr, -1), kPoints);
        int largest = 0;
        for (const CCurveSegment* s = segments.head; s != nullptr; s = s->next) {
            ASSERT_EQ(s->points.GetCount(), 2);
            largest = std::max(largest, s->points.GetCapacity());
        }
        EXPECT_EQ(largest, 16);
        if (!kUnderSanitizer) {
            EXPECT_LT(HeapInUse() - before, int64_t{32} << 20);
        }
    }
    CCurveOutline& outline = *curve.GetOutline(0);
    outline.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_EQ(outline.segmentCount, kPoints);
    EXPECT_EQ(outline.samples.GetCount(), 1);
}

TEST(CurveSplit, UsesFollowRoots)
{
    CCurve other;
    CCurvePoint* root = other.AddPoint();
    root->x = 7.0;
    root->breakPoint = 1;
    CCurve curve;
    curve.open = 1;
    for (int i = 0; i < 3; ++i)
        curve.AddPoint()->x = i;
    curve.points.head->next->followed = root; // the middle point follows a break point
    CCurveSegments segments;
    ASSERT_EQ(curve.SplitSegments(&segments, nullptr, -1), 2);
    EXPECT_EQ(segments.head->points[1], root);
    EXPECT_EQ(segments.tail->points[0], root);
}

// ---------------------------------------------------------------------------
// Curve splines and the counter

TEST(CurveSplines, EvaluatesEverySegmentByGlobalParameter)
{
    CCurve curve;
    MakeClosedWithBreaks(curve);
    CCurveSplines splines;
    splines.Build(&curve);
    ASSERT_EQ(splines.openSplines.GetCount(), 4);
    EXPECT_EQ(splines.closedSplines.GetCount(), 0);
    int i = 0;
    for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next, ++i) {
        double x = -1, y = -1;
        splines.Evaluate(x, y, nullptr, nullptr, i);
        EXPECT_NEAR(x, p->x, 1e-12) << i;
        EXPECT_NEAR(y, p->y, 1e-12) << i;
    }
    // Between points 0 and 1 lies the wrapped run from point 3 over 0 to 1.
    double x = -1, y = -1, dx = 0, dy = 0;
    splines.Evaluate(x, y, &dx, &dy, 0.5);
    EXPECT_GT(x, 0.05);
    EXPECT_LT(x, 0.12);
    EXPECT_GT(dx, 0.0);

    CCurve loop;
    MakeClosed(loop);
    splines.Build(&loop);
    ASSERT_EQ(splines.closedSplines.GetCount(), 2);
    double a, b, c, d;
    splines.Evaluate(a, b, nullptr, nullptr, 1.25);
    splines.Evaluate(c, d, nullptr, nullptr, 6.25);
    EXPECT_DOUBLE_EQ(a, c);
    EXPECT_DOUBLE_EQ(b, d);

    CCurve empty;
    splines.Build(&empty);
    x = 3.0;
    splines.Evaluate(x, y, nullptr, nullptr, 0.0);
    EXPECT_EQ(x, 3.0);
}

TEST(CurveCounter, StopsAtItsLimitUnlessUnlimited)
{
    CCounter counter;
    counter.Reset(3, 0);
    EXPECT_EQ(counter.active, 1);
    for (int i = 0; i < 5; ++i)
        counter.Next();
    EXPECT_EQ(counter.current, 3);
    counter.Reset(-1, 0);
    for (int i = 0; i < 5; ++i)
        counter.Next();
    EXPECT_EQ(counter.current, 5);
    counter.Clear();
    EXPECT_EQ(counter.active, 0);
    EXPECT_EQ(counter.limit, 0);
    EXPECT_EQ(counter.current, 0);
}

} // namespace
