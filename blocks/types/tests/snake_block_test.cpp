#include "blocks/types/snake_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/testing/panel_checks.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

CPaintNormalBase ViewAt(double zoom)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    return view;
}

struct CPointSpec {
    double x;
    double y;
    double width = 0.163314;
    double peakPosition = 0.5;
    double mainWeight = 0.0;
    double asymmetricWidth = 0.5;
};

// An open curve of the snake through the points, with their values.
CCurve* AddSnakeCurve(CBlock& block, const std::vector<CPointSpec>& points)
{
    CCurve* curve = AddCurve(block, {}, true);
    curve->name = u"snake";
    for (const CPointSpec& spec : points) {
        CCurvePoint* p = curve->AddPoint();
        p->x = spec.x;
        p->y = spec.y;
        p->width = spec.width;
        p->peakPosition = spec.peakPosition;
        p->mainWeight = spec.mainWeight;
        p->asymmetricWidth = spec.asymmetricWidth;
    }
    return curve;
}

// A new snake as the new-block tool makes it, drawn along an S through the
// unit square with the default point values.
void MakeDefaultSnake(CBlockSnake& block)
{
    block.SetDefaultSettings(block.gradientSets);
    AddSnakeCurve(block, {{0.12, 0.62}, {0.35, 0.3}, {0.62, 0.68}, {0.88, 0.38}});
    block.colorPair = CColorPair{{40, 70, 140, 255}, {250, 225, 140, 255}, {}};
}

// A horizontal snake across the middle of the unit square.
void MakeStraightSnake(CBlockSnake& block, CPointSpec spec)
{
    block.SetDefaultSettings(block.gradientSets);
    std::vector<CPointSpec> points;
    for (double x : {0.1, 0.5, 0.9}) {
        spec.x = x;
        spec.y = 0.5;
        points.push_back(spec);
    }
    AddSnakeCurve(block, points);
}

bool Render(CBlock& block, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread = nullptr,
            const CRectangle* clip = nullptr)
{
    InvalidateBlock(block);
    return block.UpdateBuffer(BufferObjectRender, view, thread, UpdateUrgencyFull, nullptr, clip);
}

// The present cells of the buffer's column x between rows, as (first, last)
// row; (1, 0) when there are none.
std::pair<int, int> PresentRun(const CBlockBuffer& buffer, int x)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    int first = 1, last = 0;
    for (int y = cells.top; y <= cells.bottom; ++y) {
        if (x < cells.left || x > cells.right || !cells.At(x, y).present)
            continue;
        if (first > last)
            first = y;
        last = y;
    }
    return {first, last};
}

// The row of the largest weight in column x.
int HeaviestRow(const CBlockBuffer& buffer, int x)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    int best = cells.top;
    double weight = -1;
    for (int y = cells.top; y <= cells.bottom; ++y) {
        const CBufferCell& cell = cells.At(x, y);
        if (cell.present && cell.weight > weight) {
            weight = cell.weight;
            best = y;
        }
    }
    return best;
}

double Extent(const CCurveOutline& outline)
{
    return std::max(outline.maxX - outline.minX, outline.maxY - outline.minY);
}

} // namespace

TEST(SnakeBlock, RendersOnlyOneCurveOfTwoPointsOrMore)
{
    struct Case {
        const char* name;
        std::vector<std::vector<CPointSpec>> curves;
        bool renders;
    } cases[] = {
        {"two points", {{{0.2, 0.5}, {0.8, 0.5}}}, true},
        {"one point", {{{0.2, 0.5}}}, false},
        {"no curve", {}, false},
        {"two curves", {{{0.2, 0.3}, {0.8, 0.3}}, {{0.2, 0.7}, {0.8, 0.7}}}, false},
    };
    for (const Case& c : cases) {
        CBlockSnake block;
        for (const auto& points : c.curves)
            AddSnakeCurve(block, points);
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewAt(0.5), nullptr, BufferObjectRender, UpdateUrgencyFull,
                           nullptr, nullptr),
                  c.renders)
            << c.name;
        if (!c.renders) {
            EXPECT_EQ(grating.height, 0) << c.name << ": the grating is left untouched";
        }
    }
}

TEST(SnakeBlock, NewSnakeSettings)
{
    CBlockSnake block;
    EXPECT_EQ(block.typeCode, BlockTypeSnake);
    EXPECT_FALSE(block.startTipConnectable);
    EXPECT_FALSE(block.endTipConnectable);
    EXPECT_EQ(block.GetDefaultPointWidth(), 0.163314);
    EXPECT_FALSE(block.HasMainGradient());
    block.SetDefaultSettings(block.gradientSets);
    const CGradientSet& set0 = block.gradientSets[0];
    const CGradientSet& set1 = block.gradientSets[1];
    EXPECT_EQ(set0.main.type, 0);
    EXPECT_EQ(set0.main.parameter, 4.0);
    EXPECT_EQ(set0.branch.type, 1);
    EXPECT_EQ(set0.branch.parameter, 8.0);
    EXPECT_EQ(set1.main.type, 1);
    EXPECT_EQ(set1.main.parameter, 8.0);
    EXPECT_EQ(set1.branch.type, 3);
    EXPECT_EQ(set1.branch.parameter, 16.0);

    // The outline carries the four values the band reads, not the fifth.
    CCurve* curve = AddSnakeCurve(block, {{0.2, 0.5, 0.1, 0.7, 0.3, 0.4}, {0.8, 0.5, 0.1, 0.7, 0.3, 0.4}});
    ASSERT_TRUE(Render(block, ViewAt(0.5)));
    const CCurveSample& sample = curve->outlines[0]->samples[3];
    EXPECT_DOUBLE_EQ(sample.width, 0.1);
    EXPECT_DOUBLE_EQ(sample.peakPosition, 0.7);
    EXPECT_DOUBLE_EQ(sample.mainWeight, 0.3);
    EXPECT_DOUBLE_EQ(sample.asymmetricWidth, 0.4);
    EXPECT_EQ(curve->outlines[0]->options[CCurveOutline::OptionExtraValue], 0);
}

TEST(SnakeBlock, HalfWidths)
{
    const double S = 250;
    const double b = SnakeHalfWidth(0.163314, S);
    // 0.163314 is the width whose half-width is 0.0864 x S to six places.
    EXPECT_NEAR(b, 0.0864 * S, 1e-6 * S);
    struct Case {
        double asymmetricWidth;
        double side0;
        double side1;
    } cases[] = {
        {0.5, b, b}, {0.3, 0.57 * b + 0.05, b}, {0.0, 0.05, b}, {0.7, b, 0.57 * b + 0.05}, {1.0, b, 0.05},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SnakeSideHalfWidth(0.163314, c.asymmetricWidth, 0, S), c.side0, 1e-9)
            << c.asymmetricWidth;
        EXPECT_NEAR(SnakeSideHalfWidth(0.163314, c.asymmetricWidth, 1, S), c.side1, 1e-9)
            << c.asymmetricWidth;
    }
}

TEST(SnakeBlock, TipPlaces)
{
    struct Case {
        int i, n;
        double halfWidth;
        bool startSide;
        double ratio;
    } cases[] = {
        {0, 10, 20, true, 0.0},     {4, 10, 20, true, 2.0},      {5, 10, 20, false, 2.0},
        {9, 10, 20, false, 0.0},    {0, 1, 20, false, 0.0},      {3, 9, 20, true, 1.5},
        {4, 9, 20, false, 2.0},     {0, 10, 0, true, 0.0},       {9, 10, 0, false, 0.0},
        {3, 10, 0, true, HUGE_VAL}, {3, 10, -4, true, HUGE_VAL},
    };
    for (const Case& c : cases) {
        const CSnakeTipPlace place = SnakeTipPlace(c.i, c.n, c.halfWidth);
        EXPECT_EQ(place.startSide, c.startSide) << c.i << " of " << c.n;
        EXPECT_EQ(place.ratio, c.ratio) << c.i << " of " << c.n << " at " << c.halfWidth;
    }
}

// The bounds are the outline's box grown by the rounded margin for S, in
// world units; nothing is rendered.
TEST(SnakeBlock, BoundsAreTheOutlineGrownByTheMargin)
{
    CBlockSnake block;
    EXPECT_EQ(block.GetMargin(100), 0.0);
    MakeStraightSnake(block, {0, 0, 0.2});
    block.head->points.tail->width = 0.3; // the widest point
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(block.Go(grating, &bounds, ViewAt(0.5), nullptr, BufferObjectRender, UpdateUrgencyFull,
                         nullptr, nullptr));
    EXPECT_EQ(grating.height, 0);
    const CCurveOutline& outline = *block.head->outlines[0];
    const double S = Extent(outline);
    EXPECT_DOUBLE_EQ(block.GetMargin(S), 2 * 0.32 * S * (4 * 0.09 + 0.3));
    const int u = Round(block.GetMargin(S));
    EXPECT_DOUBLE_EQ(bounds.left, (outline.minX - u) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.top, (outline.minY - u) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.right, (outline.maxX + u) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, (outline.maxY + u) / 400.0);
}

// A straight snake: the band's thickness, its narrowed side and its crest
// follow the point values.
TEST(SnakeBlock, BandAcrossAStraightCurve)
{
    struct Case {
        const char* name;
        double asymmetricWidth;
        double peakPosition;
    } cases[] = {
        {"default", 0.5, 0.5},
        {"side 0 narrowed", 0.3, 0.5},
        {"crest moved to side 0", 0.5, 1.0},
    };
    for (const Case& c : cases) {
        CBlockSnake block;
        MakeStraightSnake(block, {0, 0, 0.163314, c.peakPosition, 0.0, c.asymmetricWidth});
        ASSERT_TRUE(Render(block, ViewAt(0.5))) << c.name;
        const CCurveOutline& outline = *block.head->outlines[0];
        const double S = Extent(outline);
        const double side0 = SnakeSideHalfWidth(0.163314, c.asymmetricWidth, 0, S);
        const double side1 = SnakeSideHalfWidth(0.163314, c.asymmetricWidth, 1, S);
        EXPECT_NEAR(SnakeHalfWidth(0.163314, S), 0.0864 * S, 1e-6 * S);

        // Side 0 lies along (ty, -tx): above a curve drawn to the right.
        const auto [first, last] = PresentRun(block.renderBuffer, 200);
        EXPECT_NEAR(200 - first, side0, 1.0) << c.name;
        EXPECT_NEAR(last - 200, side1, 1.0) << c.name;
        // The crest carries the largest weight (cross parameter 0).
        const double A = (side0 + side1) / 2;
        EXPECT_NEAR(HeaviestRow(block.renderBuffer, 200), 200 - (c.peakPosition - 0.5) / 0.65 * A, 1.0)
            << c.name;
    }
}

// The cross-sections of one render counted by the progress counter, which
// advances once for each: every sample outside the tip zones adds one per
// pass, and a tip that is not connectable adds a fan of m - 1 instead of the
// samples in its zone.
TEST(SnakeBlock, CrossSectionsOfTipZonesAndFans)
{
    struct Case {
        const char* name;
        double tipWidth; // of the end points; the middle one keeps the default
        bool connectable;
    } cases[] = {
        {"rounded tips", 0.163314, false},
        {"connectable tips", 0.163314, true},
        {"narrow rounded tips", 0.02, false},
        {"zero width at the tips", 0.0, false},
    };
    for (const Case& c : cases) {
        CBlockSnake block;
        MakeStraightSnake(block, {0, 0});
        block.head->points.head->width = c.tipWidth;
        block.head->points.tail->width = c.tipWidth;
        block.startTipConnectable = block.endTipConnectable = c.connectable;
        CBackgroundThreadPaintBase thread;
        ASSERT_TRUE(Render(block, ViewAt(0.5), &thread)) << c.name;

        const CCurveOutline& outline = *block.head->outlines[0];
        const int n = outline.samples.GetCount();
        const double S = Extent(outline);
        int perPass = 0;
        for (int i = 0; i < n; ++i) {
            const double ratio = SnakeTipPlace(i, n, SnakeHalfWidth(outline.samples[i].width, S)).ratio;
            perPass += c.connectable || ratio > 1;
        }
        const int m0 = Round(5 * SnakeHalfWidth(outline.samples[0].width, S));
        const int m1 = Round(5 * SnakeHalfWidth(outline.samples[n - 1].width, S));
        if (!c.connectable)
            perPass += std::max(m0 - 1, 0) + std::max(m1 - 1, 0);
        EXPECT_EQ(thread.progress.limit, 2 * (m0 + m1 + n)) << c.name;
        EXPECT_EQ(thread.progress.current, 2 * perPass) << c.name;
        if (c.tipWidth == 0.0) {
            EXPECT_EQ(m0, 0) << c.name;
        }
    }
}

// A connectable tip keeps the band's full width to the curve's end and caps
// it with a strip whose weight falls to 0 over the mean half-width; a rounded
// tip closes in a half-disc around the end.
TEST(SnakeBlock, ConnectableAndRoundedTips)
{
    CBlockSnake rounded, connectable;
    MakeStraightSnake(rounded, {0, 0});
    MakeStraightSnake(connectable, {0, 0});
    connectable.endTipConnectable = true;
    ASSERT_TRUE(Render(rounded, ViewAt(0.5)));
    ASSERT_TRUE(Render(connectable, ViewAt(0.5)));
    const CCurveOutline& outline = *connectable.head->outlines[0];
    const double P = SnakeHalfWidth(0.163314, Extent(outline));
    const int end = Round(outline.samples[outline.samples.GetCount() - 1].x); // 360
    auto thickness = [](const CBlock& block, int x) {
        const auto [first, last] = PresentRun(block.renderBuffer, x);
        return last - first + 1;
    };
    const int full = thickness(connectable, 200);
    EXPECT_EQ(thickness(connectable, end - 2), full);
    EXPECT_EQ(thickness(rounded, end - 2), full);

    // Halfway along the cap: full width, the crest's weight halved; the
    // rounded tip is narrower there, by 2 x (1 - sqrt(3/4)) x P for a circle.
    const int half = end + Round(P / 2);
    EXPECT_NEAR(thickness(connectable, half), full, 1);
    EXPECT_NEAR(connectable.renderBuffer.cells.At(half, 200).weight, 0.5, 0.05);
    EXPECT_LT(thickness(rounded, half), full - 0.2 * P);
    const auto beyond = PresentRun(connectable.renderBuffer, end + Round(P) + 2);
    EXPECT_GT(beyond.first, beyond.second) << "nothing beyond the cap";

    // The cap cells lie beyond the end only: within the band they never
    // replace what the band set.
    CGrating_ grating(&connectable);
    InvalidateBlock(connectable);
    ASSERT_TRUE(connectable.Go(grating, nullptr, ViewAt(0.5), nullptr, BufferObjectRender, UpdateUrgencyFull,
                               nullptr, nullptr));
    int caps = 0;
    for (int y = grating.top; y <= grating.bottom; ++y) {
        for (int x = grating.left; x <= grating.right; ++x) {
            if (grating.StatesAt(x, y).weight != 4)
                continue;
            ++caps;
            EXPECT_GE(x, end - 1) << y;
        }
    }
    EXPECT_GT(caps, 100);
}

// Caps write only cells that nothing set, with the weight falling linearly
// from the point's to 0 over the cap's length, and the source cell's normal.
TEST(SnakeBlock, TipCapFillsOnlyUnsetCells)
{
    CGrating_ grating;
    ASSERT_TRUE(grating.SetRect(0, 0, 19, 6));
    // A band cell under the point, its normal the source; set cells further on.
    grating.StatesAt(5, 3) = CGratingStates{GratingDirect, GratingDirect};
    grating.WeightAt(5, 3) = 0.8;
    grating.NormalAt(5, 3) = CGratingNormal{0.6, 0.0, 0.8};
    grating.StatesAt(7, 3) = CGratingStates{GratingNotSet, GratingCopied};
    grating.WeightAt(7, 3) = 0.25;
    grating.StatesAt(9, 2) = CGratingStates{GratingDirect, GratingNotSet};
    grating.NormalAt(9, 2) = CGratingNormal{0.0, 0.0, 1.0};

    AddSnakeTipCap(grating, CSnakeTipPoint{5.0, 3.0, 0.8}, 1.0, 0.0, 8.0);

    EXPECT_EQ(grating.WeightAt(5, 3), 0.8);
    EXPECT_EQ(grating.StatesAt(7, 3).weight, GratingCopied);
    EXPECT_EQ(grating.WeightAt(7, 3), 0.25);
    EXPECT_EQ(grating.StatesAt(9, 2).normal, GratingDirect);
    EXPECT_EQ(grating.NormalAt(9, 2).z, 1.0);
    EXPECT_EQ(grating.StatesAt(7, 3).normal, 4);
    // Across, rows 2 to 4 (offsets -0.61 to 0.59); along, from s = -0.5 (which
    // rounds to the point's column) up to the length.
    for (int y = 0; y <= 6; ++y) {
        for (int x = 0; x <= 19; ++x) {
            const CGratingStates states = grating.StatesAt(x, y);
            const bool inCap = y >= 2 && y <= 4 && x >= 5 && x <= 13;
            if (!inCap) {
                EXPECT_EQ(states.weight, GratingNotSet) << x << "," << y;
                continue;
            }
            if ((x == 5 && y == 3) || (x == 7 && y == 3))
                continue;
            EXPECT_EQ(states.weight, 4) << x << "," << y;
            EXPECT_NE(states.normal, GratingNotSet) << x << "," << y;
        }
    }
    // The weight of the last step that lands on a cell: s = 8.0 - 0.05 at x 13.
    EXPECT_NEAR(grating.WeightAt(13, 3), (8.0 - 7.6) * 0.8 / 8.0, 1e-9);
    EXPECT_EQ(grating.WeightAt(5, 2), 0.8);
    EXPECT_EQ(grating.NormalAt(10, 4).x, 0.6);
}

// Zero widths: no 0 / 0 reaches the band; a damaged curve, with points at the
// ends of the number range or absurd widths, renders in bounded time.
TEST(SnakeBlock, DegenerateAndDamagedCurves)
{
    CBlockSnake thin;
    MakeStraightSnake(thin, {0, 0, 0.0});
    ASSERT_TRUE(Render(thin, ViewAt(0.5)));
    int present = 0;
    thin.renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& cell) {
            if (!cell.present)
                return;
            ++present;
            EXPECT_TRUE(std::isfinite(cell.weight));
        });
    });
    EXPECT_GT(present, 0);

    struct Case {
        const char* name;
        std::vector<CPointSpec> points;
    } cases[] = {
        {"opposite ends of the number range", {{-1e300, -1e300}, {1e300, 1e300}}},
        {"far apart", {{-1e6, 0.5}, {0.5, 0.5}, {1e6, 0.4}}},
        {"absurd widths", {{0.2, 0.5, 1e6}, {0.5, 0.4, 1e6}, {0.8, 0.5, 1e6}}},
        {"not a number", {{0.2, 0.5, std::nan(""), std::nan("")}, {0.8, 0.5, 0.2, 0.5, std::nan("")}}},
    };
    const CRectangle visible{0, 0, 79, 59};
    for (const Case& c : cases) {
        CBlockSnake block;
        block.startTipConnectable = true;
        AddSnakeCurve(block, c.points);
        const auto start = std::chrono::steady_clock::now();
        (void)Render(block, ViewAt(0.1), nullptr, &visible);
        CString icon;
        block.GetIconDataUri(icon);
        // A damaged shape once rendered for hours; the bound is loose enough
        // for a sanitizer build on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
    }
}

TEST(SnakeBlock, ClipStopAndProgress)
{
    CBlockSnake block;
    MakeDefaultSnake(block);
    CBackgroundThreadPaintBase thread;
    const CRectangle clip{30, 10, 69, 49};
    ASSERT_TRUE(Render(block, ViewAt(0.2), &thread, &clip));
    EXPECT_EQ(block.renderBuffer.cells.left, 30);
    EXPECT_EQ(block.renderBuffer.cells.bottom, 49);

    const CRectangle away{500, 500, 600, 600};
    EXPECT_FALSE(Render(block, ViewAt(0.2), nullptr, &away));

    thread.SetInterrupt();
    EXPECT_FALSE(Render(block, ViewAt(0.2), &thread));
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
}

// A render clipped to part of the picture writes, away from the clip's border,
// what the whole render writes there: also where the band's outline and its
// tips' caps pass outside the clip.
TEST(SnakeBlock, ClippedRendersMatchTheWholeRender)
{
    CBlockSnake block;
    MakeDefaultSnake(block);
    block.startTipConnectable = true;
    const CPaintNormalBase view = ViewAt(0.5);
    CGrating_ whole(&block);
    ASSERT_TRUE(
        block.Go(whole, nullptr, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    // The curve runs (48, 248), (140, 120), (248, 272), (352, 152); H is 26 pixels.
    struct Case {
        const char* name;
        CRectangle clip;
        bool empty; // nothing of the band inside
    } cases[] = {
        {"across the band", {120, 100, 170, 160}, false}, {"the start's cap", {10, 220, 80, 290}, false},
        {"the end's fan", {330, 110, 395, 190}, false},   {"inside the band", {136, 112, 146, 126}, false},
        {"beside the band", {250, 40, 300, 80}, true},
    };
    for (const Case& c : cases) {
        CGrating_ clipped(&block);
        ASSERT_TRUE(block.Go(clipped, nullptr, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr,
                             &c.clip))
            << c.name;
        auto state = [](const CGrating_& grating, int x, int y) {
            return grating.Contains(x, y) ? grating.StatesAt(x, y).weight : uint8_t{GratingNotSet};
        };
        int set = 0;
        for (int y = c.clip.top + 4; y <= c.clip.bottom - 4; ++y) {
            for (int x = c.clip.left + 4; x <= c.clip.right - 4; ++x) {
                const uint8_t mine = state(clipped, x, y);
                ASSERT_EQ(mine, state(whole, x, y)) << c.name << " " << x << "," << y;
                if (mine != GratingNotSet) {
                    EXPECT_EQ(clipped.WeightAt(x, y), whole.WeightAt(x, y)) << c.name << " " << x << "," << y;
                    ++set;
                }
            }
        }
        EXPECT_EQ(set == 0, c.empty) << c.name;
    }
}

TEST(SnakeBlock, RecordKeepsTheTipFlags)
{
    auto write = [](CBlock& block, bool plain) {
        CMyFile file;
        EXPECT_TRUE(file.Open(u"", CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite));
        file.mode = CMyFile::kModeWrite;
        if (plain)
            block.CBlock::Archive(file);
        else
            block.Archive(file);
        return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetLength());
    };
    auto read = [](CBlock& block, const std::vector<uint8_t>& bytes) {
        CMyFile file;
        EXPECT_TRUE(file.Open(u"", CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite));
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        file.SeekToBegin();
        file.ReadObject(block);
    };
    for (const auto& [start, end] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        CBlockSnake written;
        MakeDefaultSnake(written);
        written.startTipConnectable = start;
        written.endTipConnectable = end;
        CBlockSnake copy;
        read(copy, write(written, false));
        EXPECT_EQ(copy.startTipConnectable, start);
        EXPECT_EQ(copy.endTipConnectable, end);
        EXPECT_EQ(copy.head->points.count, 4);

        // A record without the snake's chunk keeps the flags the block had.
        CBlockSnake kept;
        kept.startTipConnectable = start;
        kept.endTipConnectable = end;
        read(kept, write(written, true));
        EXPECT_EQ(kept.startTipConnectable, start);
        EXPECT_EQ(kept.endTipConnectable, end);
    }
}

// ---- Pinned renders ----

namespace {

void MakeConnectableSnake(CBlockSnake& block)
{
    MakeDefaultSnake(block);
    block.startTipConnectable = true;
    block.endTipConnectable = true;
}

// Wide tips, an asymmetric and a moved crest, weights that vary along.
void MakeFanSnake(CBlockSnake& block)
{
    block.SetDefaultSettings(block.gradientSets);
    AddSnakeCurve(
        block,
        {{0.2, 0.25, 0.3, 0.5, 0.0, 0.5}, {0.55, 0.35, 0.2, 0.8, 0.3, 0.3}, {0.7, 0.7, 0.25, 0.5, 0.6, 0.6}});
    block.colorPair = CColorPair{{120, 30, 60, 255}, {255, 240, 200, 255}, {}};
}

} // namespace

TEST(SnakeBlock, GoldenRenders)
{
    struct Case {
        const char* file;
        void (*make)(CBlockSnake&);
        int pixels;
        uint64_t hash;
    } cases[] = {
        {"snake_default_48.png", MakeDefaultSnake, 48, 0x58C1C148AF4FEA9Full},
        {"snake_default_180.png", MakeDefaultSnake, 180, 0x04EFDD9C6D7C6006ull},
        {"snake_connectable_180.png", MakeConnectableSnake, 180, 0xF775971827B06F83ull},
        {"snake_fans_180.png", MakeFanSnake, 180, 0x2B21B714668C93F9ull},
    };
    for (const Case& c : cases) {
        CBlockSnake block;
        c.make(block);
        const CPaintNormalBase view = ViewOfPixels(c.pixels);
        ASSERT_TRUE(Render(block, view)) << c.file;
        const uint64_t hash = HashBuffer(block.renderBuffer);
        ASSERT_TRUE(block.UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
        CPaintNormal surface;
        PaintOverWhite(block, BufferObjectIcon, surface);
        CheckGoldenPicture(surface, std::string(LUMIVOR_TEST_DATA) + "/" + c.file, hash);
        EXPECT_EQ(hash, c.hash) << c.file << std::hex << " 0x" << hash;
    }
}

// Renders of one block are deterministic: again on one thread, and with the
// canvas and the icon buffer rendered on two threads at once.
TEST(SnakeBlock, SameRenderTwiceAndOnTwoThreads)
{
    for (void (*make)(CBlockSnake&) : {MakeDefaultSnake, MakeConnectableSnake}) {
        CBlockSnake block;
        make(block);
        const CPaintNormalBase view = ViewAt(0.15);
        ASSERT_TRUE(Render(block, view));
        const uint64_t reference = HashBuffer(block.renderBuffer);
        ASSERT_TRUE(Render(block, view));
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference);

        for (int round = 0; round < 5; ++round) {
            InvalidateBlock(block);
            bool canvas = false, icon = false;
            std::thread a([&] {
                canvas = block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr,
                                            nullptr);
            });
            std::thread b([&] {
                icon =
                    block.UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
            });
            a.join();
            b.join();
            ASSERT_TRUE(canvas && icon);
            EXPECT_EQ(HashBuffer(block.renderBuffer), reference) << round;
            EXPECT_EQ(HashBuffer(block.iconBuffer), reference) << round;
        }
    }
}

// ---- Setters and panels ----

namespace {

constexpr char16_t kStartTip[] = u"CBlockHilltop::StartTipConnectable";
constexpr char16_t kEndTip[] = u"CBlockHilltop::EndTipConnectable";

// A panel text with the block's and the setters' ids named.
CString Named(const CString& text, const CBlockSnake& block)
{
    return NameIdFields(text, {{IdText(block), u"block"},
                               {SetterIdText(BlockTypeSnake, kStartTip), u"start"},
                               {SetterIdText(BlockTypeSnake, kEndTip), u"end"}});
}

const char16_t kStartCheckbox[] =
    u"ShowCheckbox(start_tip_connectable_0x<block>,\"Start tip connectable\",%s,"
    u"\"this_call_bool;0x<block>;0x<start>;CBlockHilltop::StartTipConnectable;\",%s);\r\n";
const char16_t kEndCheckbox[] =
    u"ShowCheckbox(end_tip_connectable_0x<block>,\"End tip connectable\",%s,"
    u"\"this_call_bool;0x<block>;0x<end>;CBlockHilltop::EndTipConnectable;\",%s);\r\n";
const char16_t kStartSpan[] = u"<span id=\"start_tip_connectable_0x<block>\"></span>\r\n";
const char16_t kEndSpan[] = u"<span id=\"end_tip_connectable_0x<block>\"></span>\r\n";

} // namespace

// The block panel: a check box per tip, ticked by its flag, disabled only
// while the panel's disable flag is set.
TEST(SnakeBlock, BlockPanelShowsBothTips)
{
    struct Case {
        bool start;
        bool end;
        bool disabled;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockSnake& block = *static_cast<CBlockSnake*>(document.AddNewBlock(BlockTypeSnake));
        block.startTipConnectable = c.start;
        block.endTipConnectable = c.end;
        document.panel.SetDisabled(c.disabled);
        EXPECT_TRUE(block.BuildBlockPanel(&document));
        const char16_t* disabled = c.disabled ? u"true" : u"false";
        EXPECT_EQ(Named(document.panel.GetHtml(), block), CString(kStartSpan) + kEndSpan);
        EXPECT_EQ(Named(document.panel.GetScript(), block),
                  FormatText(kStartCheckbox, c.start ? u"true" : u"false", disabled) +
                      FormatText(kEndCheckbox, c.end ? u"true" : u"false", disabled));
    }

    CNoPanelDocument bare;
    CBlockSnake block;
    EXPECT_FALSE(block.BuildBlockPanel(&bare));
    EXPECT_FALSE(block.BuildBlockPanel(nullptr));
}

// The point panel shows the start tip's box at the first point of the first
// curve, the end tip's at its last point, both for a curve of one point and
// none elsewhere; it never claims the panel.
TEST(SnakeBlock, PointPanelShowsTheTipOfItsEnd)
{
    struct Case {
        int points;
        int point; // index of the point, -1: a point of another curve
        bool start;
        bool end;
    } cases[] = {
        {3, 0, true, false}, {3, 2, false, true},   {3, 1, false, false},
        {1, 0, true, true},  {3, -1, false, false},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockSnake& block = *static_cast<CBlockSnake*>(document.AddNewBlock(BlockTypeSnake));
        block.endTipConnectable = true;
        std::vector<CPointSpec> specs;
        for (int i = 0; i < c.points; ++i)
            specs.push_back({0.1 * i, 0.2});
        CCurve* curve = AddSnakeCurve(block, specs);
        CCurve* second = AddSnakeCurve(block, {{0.5, 0.5}});
        CCurvePoint* point = c.point < 0 ? second->points.head : curve->points.head;
        for (int i = 0; i < c.point; ++i)
            point = point->next;
        EXPECT_FALSE(block.BuildPointPanel(&document, curve, point));
        CString html, script;
        if (c.start) {
            html += kStartSpan;
            script += FormatText(kStartCheckbox, u"false", u"false");
        }
        if (c.end) {
            html += kEndSpan;
            script += FormatText(kEndCheckbox, u"true", u"false");
        }
        EXPECT_EQ(Named(document.panel.GetHtml(), block), html) << c.points << " " << c.point;
        EXPECT_EQ(Named(document.panel.GetScript(), block), script) << c.points << " " << c.point;
    }
    CNoPanelDocument bare;
    CBlockSnake block;
    CCurve* curve = AddSnakeCurve(block, {{0.1, 0.1}});
    EXPECT_FALSE(block.BuildPointPanel(&bare, curve, curve->points.head));
    EXPECT_FALSE(block.BuildPointPanel(nullptr, curve, curve->points.head));
}

// A check box's command, as the dispatcher hands it on, sets its tip and renders at
// full quality; it is recorded with its value. A setter of the hilltop's
// tables never runs on a snake.
TEST(SnakeBlock, TipCommandsSetTheirFlag)
{
    struct Case {
        const char16_t* label;
        int32_t value;
        bool start;
        bool end;
    } cases[] = {
        {kStartTip, 1, true, false},
        {kEndTip, 1, false, true},
        {kEndTip, 0, false, false},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CTestSetterHost host(document);
        CBlockSnake& block = *static_cast<CBlockSnake*>(document.AddNewBlock(BlockTypeSnake));
        ASSERT_FALSE(FormatSetterCommand(c.label, block).IsEmpty());
        const SSetterCommand command = PanelSetterCommand(block, c.label, c.value);
        ASSERT_EQ(command.kind, ESetterKind::kBool);
        ASSERT_TRUE(DispatchSetterCommand(host, command));
        EXPECT_EQ(block.startTipConnectable, c.start);
        EXPECT_EQ(block.endTipConnectable, c.end);
        ASSERT_EQ(document.notifications.size(), 1u);
        EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyFull);
        EXPECT_EQ(document.notifications[0].block, &block);
        EXPECT_EQ(document.notifications[0].curve, nullptr);
        EXPECT_FALSE(block.treeIconCurrent);
        ASSERT_EQ(host.history.size(), 1u);
        EXPECT_EQ(host.history[0], command.history);
    }

    CTestDocument document;
    CTestSetterHost host(document);
    CBlock& snake = *document.AddNewBlock(BlockTypeSnake);
    SSetterCommand topAuto = PanelSetterCommand(snake, u"Hilltop::SetTopAuto", 1);
    topAuto.kind = ESetterKind::kBool;
    topAuto.setterId = SetterId(FindSetter(BlockTypeHilltop, u"Hilltop::SetTopAuto"));
    EXPECT_FALSE(DispatchSetterCommand(host, topAuto));
    EXPECT_EQ(host.refused.size(), 1u);
    EXPECT_TRUE(document.notifications.empty());
}
