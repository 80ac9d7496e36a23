#include "blocks/types/ridge_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/band_filler.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// A ridge in its default shape with its default settings, as the classic
// loading makes the prototype.
void MakeDefault(CBlockRidge& block)
{
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
}

// The outlines of both curves at the view, built as a render builds them.
struct COutlines {
    explicit COutlines(CBlockRidge& block, int pixels)
    {
        const CPaintNormalBase view = ViewOfPixels(pixels);
        CCurve* border = block.head;
        CCurve* ridge = block.tail;
        EXPECT_TRUE(
            border->GetOutline(0)->Prepare(view, border, &block, false, UpdateUrgencyFull, nullptr, nullptr));
        EXPECT_TRUE(
            ridge->GetOutline(0)->Prepare(view, ridge, &block, false, UpdateUrgencyFull, nullptr, nullptr));
        splines.Build(ridge);
    }
    CCurveSplines splines;
};

} // namespace

TEST(RidgeBlock, DefaultShape)
{
    CBlockRidge block;
    block.BuildDefaultShape();
    EXPECT_EQ(block.typeCode, BlockTypeRidge);
    EXPECT_EQ(block.name, CString(u"New ridge block"));
    ASSERT_EQ(block.count, 2);
    const CCurve& border = *block.head;
    const CCurve& ridge = *block.tail;
    EXPECT_EQ(border.name, CString(u"Border"));
    EXPECT_EQ(border.open, 0);
    EXPECT_EQ(ridge.name, CString(u"Ridge"));
    EXPECT_EQ(ridge.open, 1);
    ASSERT_EQ(border.points.count, 4);
    ASSERT_EQ(ridge.points.count, 2);

    const struct {
        double x;
        uint64_t yBits;
        bool fixed;
    } expected[4] = {
        {0.0, std::bit_cast<uint64_t>(0.5), true},
        {0.5, 0x3FC5555555555556, false},
        {1.0, std::bit_cast<uint64_t>(0.5), true},
        {0.5, 0x3FEAAAAAAAAAAAAA, false},
    };
    const CCurvePoint* p = border.points.head;
    for (const auto& e : expected) {
        EXPECT_EQ(p->x, e.x);
        EXPECT_EQ(std::bit_cast<uint64_t>(p->y), e.yBits);
        EXPECT_EQ((p->flags & kPointFixed) != 0, e.fixed);
        EXPECT_EQ(p->selected, 1);
        p = p->next;
    }
    // The ridge's ends sit on the two fixed points; their own coordinates stay 0.
    EXPECT_EQ(ridge.points.head->followed, border.points.head);
    EXPECT_EQ(ridge.points.tail->followed, border.points.head->next->next);
    EXPECT_EQ(ridge.points.head->x, 0.0);
    EXPECT_EQ(ridge.points.tail->GetFollowRoot()->x, 1.0);
    EXPECT_EQ(border.selected, 1);
    EXPECT_EQ(ridge.selected, 1);

    // Building again replaces the shape.
    block.BuildDefaultShape();
    EXPECT_EQ(block.count, 2);

    // The prototype is one block of this type, built once.
    CBlock* prototype = block.GetClassicPrototype();
    EXPECT_NE(dynamic_cast<CBlockRidge*>(prototype), nullptr);
    EXPECT_EQ(block.GetClassicPrototype(), prototype);
}

// The two fixed points split the default border into its halves; every
// border sample gets a cross line, the middle sample of each half two, and
// the cross lines through the ridge's middle have t = 0.
TEST(RidgeBlock, QuartersOfTheDefaultShape)
{
    CBlockRidge block;
    MakeDefault(block);
    COutlines outlines(block, 180);
    const TSegmentArray<CCurveSample>& border = block.head->GetOutline(0)->samples;
    const TSegmentArray<CCurveSample>& ridge = block.tail->GetOutline(0)->samples;
    const int n = border.GetCount();
    const int D = ridge.GetCount();
    ASSERT_GT(n, 100);
    ASSERT_GT(D, 100);

    const int F = CBlockRidge::FindSplitSample(*block.head, border);
    EXPECT_NEAR(border[F].parameter, 2.0, 0.05);
    EXPECT_LE(std::abs(border[F].px - 180), 1);
    EXPECT_LE(std::abs(border[F].py - 90), 1);

    CRidgeCrossLines lines(border, ridge, outlines.splines, block.tail->points.count, 0.225);
    EXPECT_EQ(lines.mid, 0.5);
    lines.SetSplit(F);
    // Side 0 (quarters 0 and 1) runs over samples 0 .. F, side 1 over F .. n - 1;
    // within each side the middle sample is added twice.
    for (int side = 0; side < 2; ++side) {
        std::vector<int> visits(n, 0);
        for (int q = 2 * side; q < 2 * side + 2; ++q) {
            for (int N = lines.quarters[q].borderStart; N <= lines.quarters[q].borderEnd; ++N)
                ++visits[N];
        }
        const int first = side == 0 ? 0 : F;
        const int last = side == 0 ? F : n - 1;
        const int middle = side == 0 ? F / 2 : (n - 1 + F) / 2;
        for (int N = 0; N < n; ++N) {
            const int expected = N < first || N > last ? 0 : N == middle ? 2 : 1;
            EXPECT_EQ(visits[N], expected) << side << " " << N;
        }
    }

    // Where each quarter starts and ends on the ridge: t is 1 at the ridge's
    // ends (the fixed points) and 0 at its middle.
    struct Case {
        int q;
        int N;
        double t;
    } cases[] = {
        {0, 0, 1.0}, {0, F / 2, 0.0},           {1, F / 2, 0.0},           {1, F, 1.0},
        {2, F, 1.0}, {2, (n - 1 + F) / 2, 0.0}, {3, (n - 1 + F) / 2, 0.0}, {3, n - 1, 1.0},
    };
    for (const Case& c : cases) {
        const CSplineXYDxDyDdEndx0DdEndy0 line = lines.Line(c.q, c.N);
        EXPECT_NEAR(line.t, c.t, 2.0 / D) << c.q << " " << c.N;
        EXPECT_EQ(line.x1, border[c.N].x);
        EXPECT_EQ(line.y1, border[c.N].y);
        EXPECT_EQ(line.s, 1.0);
        // The start leaves the ridge towards the quarter's half: up for the
        // first half (samples 0 .. F pass the upper point), down for the other.
        EXPECT_NEAR(line.ny, c.q < 2 ? -1.0 : 1.0, 1e-9) << c.q;
        EXPECT_NEAR(line.y0, 90.0, 1e-9);
    }
}

// Without a fixed point after the first, the split point is the sample nearest
// the parameter equal to the point count: side 1 becomes very short.
TEST(RidgeBlock, SplitWithoutASecondFixedPoint)
{
    CBlockRidge block;
    MakeDefault(block);
    block.head->points.head->next->next->flags = 0;
    COutlines outlines(block, 180);
    const TSegmentArray<CCurveSample>& border = block.head->GetOutline(0)->samples;
    const int n = border.GetCount();
    const int F = CBlockRidge::FindSplitSample(*block.head, border);
    EXPECT_GE(F, n - 2);
    EXPECT_NEAR(border[F].parameter, 4.0, 0.05);
    // It still renders: side 0 covers nearly all of the border.
    CGrating_ grating(&block);
    EXPECT_TRUE(block.Go(grating, nullptr, ViewOfPixels(180), nullptr, BufferObjectRender, UpdateUrgencyFull,
                         nullptr, nullptr));

    // No samples at all, or one: the middle.
    TSegmentArray<CCurveSample> few;
    EXPECT_EQ(CBlockRidge::FindSplitSample(*block.head, few), 0);
    few.SetSize(1);
    EXPECT_EQ(CBlockRidge::FindSplitSample(*block.head, few), 0);
}

TEST(RidgeBlock, RendersOnlyABorderAndARidge)
{
    using CPoints = std::vector<std::pair<double, double>>;
    const CPoints border4 = {{0.0, 0.5}, {0.5, 0.2}, {1.0, 0.5}, {0.5, 0.8}};
    const CPoints ridge2 = {{0.0, 0.5}, {1.0, 0.5}};
    struct Case {
        const char* name;
        std::vector<CPoints> closed; // the border first
        std::vector<CPoints> open;   // then these
        bool renders;
    } cases[] = {
        {"border and ridge", {border4}, {ridge2}, true},
        {"three border points", {{{0.0, 0.5}, {0.5, 0.2}, {1.0, 0.5}}}, {ridge2}, true},
        {"ridge of one point", {border4}, {{{0.5, 0.5}}}, false},
        {"border of two points", {{{0.0, 0.5}, {1.0, 0.5}}}, {ridge2}, false},
        {"border alone", {border4}, {}, false},
        {"a third curve", {border4}, {ridge2, ridge2}, false},
        // Larger than any picture: only a damaged file brings it.
        {"far border point", {{{0.0, 0.5}, {0.5, 0.2}, {1e6, 0.5}, {0.5, 0.8}}}, {ridge2}, false},
    };
    for (const Case& c : cases) {
        CBlockRidge block;
        block.SetDefaultSettings(block.gradientSets);
        for (const CPoints& points : c.closed)
            AddCurve(block, points);
        for (const CPoints& points : c.open)
            AddCurve(block, points, true);
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewOfPixels(180), nullptr, BufferObjectRender,
                           UpdateUrgencyFull, nullptr, nullptr),
                  c.renders)
            << c.name;
        if (!c.renders) {
            EXPECT_EQ(grating.height, 0) << c.name;
        }
    }
}

// The render covers the inside of the border, both sides of the ridge, with
// weights in [0, 1]; bounds alone leave the grating unsized.
TEST(RidgeBlock, CoversTheBorderAndReportsItsBounds)
{
    CBlockRidge block;
    MakeDefault(block);
    CBackgroundThreadPaintBase thread;
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, ViewOfPixels(180), &thread, UpdateUrgencyFull, nullptr,
                                   nullptr));
    const CCurveOutline& outline = *block.head->GetOutline(0);
    EXPECT_EQ(thread.progress.limit, outline.samples.GetCount());
    EXPECT_EQ(thread.progress.current, outline.samples.GetCount());

    // Every cell well inside the border is covered, none outside its box.
    const TGrid<CBufferCell>& cells = block.renderBuffer.cells;
    EXPECT_EQ(cells.left, outline.minX);
    EXPECT_EQ(cells.right, outline.maxX);
    int inside = 0, covered = 0;
    for (int y = cells.top; y <= cells.bottom; ++y) {
        for (int x = cells.left; x <= cells.right; ++x) {
            const CBufferCell& cell = cells.At(x, y);
            if (cell.present) {
                EXPECT_GE(cell.weight, 0.0);
                EXPECT_LE(cell.weight, 1.0);
            }
            // The default border is nearly the diamond |x - 90| / 90 + |y - 90| / 60 <= 1.
            const double d = std::fabs(x - 90.0) / 90 + std::fabs(y - 90.0) / 60;
            if (d < 0.9) {
                ++inside;
                covered += cell.present;
            }
        }
    }
    EXPECT_GT(inside, 5000);
    EXPECT_EQ(covered, inside);

    // Bounds alone: the border outline's box in world units.
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(block.Go(grating, &bounds, ViewOfPixels(180), nullptr, BufferObjectRender, UpdateUrgencyFull,
                         nullptr, nullptr));
    EXPECT_EQ(grating.height, 0);
    EXPECT_DOUBLE_EQ(bounds.left, outline.minX / 180.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, outline.maxY / 180.0);

    ExpectNothingAwayOrStopped(block, ViewOfPixels(180), thread);
}

// The default shape's render pinned at the two classic sizes: a hash of the
// buffer, and the picture of it over white (data/ridge_default_<size>.png).
TEST(RidgeBlock, GoldenRenders)
{
    struct Case {
        int size;
        uint64_t hash;
    } cases[] = {
        {48, 0xF5600105CFE2F41Dull},
        {180, 0x3E002DA1903D85E5ull},
    };
    for (const Case& c : cases) {
        CBlockRidge block;
        MakeDefault(block);
        block.colorPair = CColorPair{{40, 60, 140, 255}, {250, 220, 120, 255}, {}};
        ExpectGoldenRender(block, c.size, "ridge_default_" + std::to_string(c.size) + ".png", c.hash);
    }
}

// Renders are deterministic: again on one thread, and with the canvas and the
// icon buffer rendered on two threads at once.
TEST(RidgeBlock, SameRenderTwiceAndOnTwoThreads)
{
    CBlockRidge block;
    MakeDefault(block);
    ExpectSameRenderTwiceAndOnTwoThreads(block, ViewOfPixels(80));
}
