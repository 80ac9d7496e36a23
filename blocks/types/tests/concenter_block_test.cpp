#include "blocks/types/concenter_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/testing/block_render_checks.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

using CPoints = std::vector<std::pair<double, double>>;

// A test document that shows its picture in a view.
class CViewDocument : public CTestDocument {
public:
    const CPaintNormalBase* GetView() const override { return &view; }
    CPaintNormalBase view = ViewOfPixels(200);
};

// The default shape with the document's default settings.
void MakeDefault(CBlockConcenter& block)
{
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
}

// The points of the curve moved by (dx, dy).
void Move(CCurve& curve, double dx, double dy)
{
    for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        p->x += dx;
        p->y += dy;
    }
}

// The ray test in its plain form: every edge of the inner polygon in
// order, with nothing skipped.
bool InnerPointsTryingEveryEdge(const TSegmentArray<CCurveSample>& outer,
                                const TSegmentArray<CCurveSample>& inner, double mx, double my,
                                std::vector<CInnerPoint>& points)
{
    const int q = inner.GetCount();
    points.assign(outer.GetCount(), CInnerPoint{});
    for (int i = 0; i < outer.GetCount(); ++i) {
        const double ox = outer[i].x, oy = outer[i].y;
        int accepted = 0;
        double sx = 0, sy = 0, lx = 0, ly = 0;
        for (int g = 0; g < q; ++g) {
            const CCurveSample& a = inner[g];
            const CCurveSample& b = inner[(g + 1) % q];
            const double w = (mx - ox) * (a.y - b.y) - (a.x - b.x) * (my - oy);
            if (std::fabs(w) < 1e-20)
                continue;
            // M + t (O - M) = A + s (B - A), by Cramer's rule.
            const double t = ((a.x - mx) * (b.y - a.y) - (b.x - a.x) * (a.y - my)) / w;
            const double s = ((a.x - mx) * (oy - my) - (ox - mx) * (a.y - my)) / w;
            if (!(t >= -1e-12 && t <= 1 && s >= 0 && s <= 1.000000000001))
                continue;
            const double px = mx + t * (ox - mx), py = my + t * (oy - my);
            if (accepted > 0 && std::hypot(px - lx, py - ly) < 1e-6)
                continue;
            sx += px, sy += py, lx = px, ly = py, ++accepted;
        }
        if (accepted == 0)
            return false;
        points[i].fx = sx / accepted;
        points[i].fy = sy / accepted;
    }
    return true;
}

} // namespace

TEST(ConcenterBlock, DefaultShapeAndSettings)
{
    CBlockConcenter block;
    MakeDefault(block);
    EXPECT_EQ(block.typeCode, BlockTypeConcenter);
    EXPECT_EQ(block.name, CString(u"New concenter block"));
    ASSERT_EQ(block.count, 2);
    const CCurve& outer = *block.head;
    const CCurve& inner = *block.tail;
    EXPECT_EQ(outer.name, CString(u"Outer"));
    EXPECT_EQ(inner.name, CString(u"Inner"));
    const double expected[2][4][2] = {
        {{0, 0.5},
         {0.5, std::bit_cast<double>(0x3FC5555555555556ull)},
         {1, 0.5},
         {0.5, std::bit_cast<double>(0x3FEAAAAAAAAAAAAAull)}},
        {{0.25, 0.5}, {0.5, 0.25}, {0.75, 0.5}, {0.5, 0.75}},
    };
    int c = 0;
    for (const CCurve* curve : {&outer, &inner}) {
        EXPECT_EQ(curve->open, 0);
        EXPECT_EQ(curve->selected, 1);
        ASSERT_EQ(curve->points.count, 4);
        int i = 0;
        for (const CCurvePoint* p = curve->points.head; p != nullptr; p = p->next, ++i) {
            EXPECT_EQ(std::bit_cast<uint64_t>(p->x), std::bit_cast<uint64_t>(expected[c][i][0])) << c << i;
            EXPECT_EQ(std::bit_cast<uint64_t>(p->y), std::bit_cast<uint64_t>(expected[c][i][1])) << c << i;
            EXPECT_EQ(p->selected, 1);
        }
        ++c;
    }
    // Only gradient set 1's main type differs from the block defaults.
    CBlockSolid plain;
    CGradientSet defaults[2];
    plain.SetDefaultSettings(defaults);
    EXPECT_EQ(block.gradientSets[1].main.type, 2);
    EXPECT_EQ(block.gradientSets[1].main.parameter, defaults[1].main.parameter);
    EXPECT_EQ(block.gradientSets[1].branch.type, defaults[1].branch.type);
    EXPECT_EQ(block.gradientSets[0].main.type, defaults[0].main.type);
    EXPECT_EQ(block.gradientSets[0].branch.type, defaults[0].branch.type);

    EXPECT_FALSE(block.HasBranchGradient());
    EXPECT_TRUE(block.KeepsSnapshot());
    EXPECT_TRUE(block.AllowsBreakPoint(block.head));
    EXPECT_TRUE(block.AllowsBreakPoint(block.tail));
    CBlock* prototype = block.GetClassicPrototype();
    EXPECT_EQ(prototype, block.GetClassicPrototype());
    EXPECT_EQ(prototype->typeCode, BlockTypeConcenter);

    CTestDocument document;
    CBlock* made = document.AddNewBlock(BlockTypeConcenter);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeCode, BlockTypeConcenter);
}

TEST(ConcenterBlock, RendersOnlyTwoCurvesOfThreePointsOrMore)
{
    const CPoints outer = {{0.1, 0.5}, {0.5, 0.1}, {0.9, 0.5}, {0.5, 0.9}};
    const CPoints inner = {{0.4, 0.5}, {0.5, 0.4}, {0.6, 0.5}, {0.5, 0.6}};
    struct Case {
        const char* name;
        std::vector<CPoints> curves;
        bool renders;
    } cases[] = {
        {"outer and inner", {outer, inner}, true},
        {"inner of three points", {outer, {{0.4, 0.45}, {0.6, 0.45}, {0.5, 0.6}}}, true},
        {"one curve", {outer}, false},
        {"three curves", {outer, inner, inner}, false},
        {"inner of two points", {outer, {{0.4, 0.5}, {0.6, 0.5}}}, false},
        {"outer of two points", {{{0.1, 0.5}, {0.9, 0.5}}, inner}, false},
    };
    for (const Case& c : cases) {
        CBlockConcenter block;
        for (const CPoints& points : c.curves)
            AddCurve(block, points);
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewOfPixels(200), nullptr, BufferObjectRender,
                           UpdateUrgencyFull, nullptr, nullptr),
                  c.renders)
            << c.name;
        EXPECT_EQ(RenderFull(block, ViewOfPixels(200)), c.renders) << c.name;
        if (c.renders) {
            EXPECT_GT(CountPresent(block.renderBuffer), 10000) << c.name;
        }
    }
}

// The contours run from the outer outline (t = 1) to the centre (t = 0);
// the centre is the inner curve's control-point mean x zoom x 800.
TEST(ConcenterBlock, ContoursRunFromTheOuterSamplesToTheCentre)
{
    CBlockConcenter block;
    MakeDefault(block);
    const CPaintNormalBase view = ViewOfPixels(180);
    ASSERT_TRUE(RenderFull(block, view));
    const TSegmentArray<CCurveSample>& outer = block.head->outlines[0]->samples;
    const TSegmentArray<CCurveSample>& inner = block.tail->outlines[0]->samples;
    const double mx = 0.5 * (180 / 800.0) * 800.0, my = mx;
    std::vector<CInnerPoint> points;
    ASSERT_TRUE(FindInnerPoints(outer, inner, mx, my, &points));

    CBandRing ring;
    BuildConcenterContour(outer, points, mx, my, 1.0, 0.0, ring);
    ASSERT_EQ(ring.points.GetCount(), outer.GetCount());
    for (int i = 0; i < outer.GetCount(); ++i) {
        EXPECT_NEAR(ring.points[i].fx, outer[i].x, 1e-9) << i;
        EXPECT_NEAR(ring.points[i].fy, outer[i].y, 1e-9) << i;
        EXPECT_EQ(ring.points[i].x, outer[i].px) << i;
        EXPECT_EQ(ring.points[i].y, outer[i].py) << i;
        EXPECT_EQ(ring.points[i].u, static_cast<double>(i) / outer.GetCount());
        EXPECT_EQ(ring.points[i].v, 0.0);
    }
    BuildConcenterContour(outer, points, mx, my, 0.0, 1.0, ring);
    for (int i = 0; i < ring.points.GetCount(); ++i) {
        EXPECT_EQ(ring.points[i].fx, mx);
        EXPECT_EQ(ring.points[i].fy, my);
    }

    // In the render the centre cell takes the weight of t = 0 (1 with the
    // default gradients), the cells on the outline weights near that of t = 1
    // (0): at most the next contour's, a pixel inside, wrote over them.
    const CBlockBuffer& buffer = block.renderBuffer;
    auto cell = [&](int x, int y) -> const CBufferCell& {
        return buffer.cells.rows[y - buffer.cells.top][x - buffer.cells.left];
    };
    ASSERT_TRUE(cell(90, 90).present);
    EXPECT_EQ(cell(90, 90).weight, 1.0);
    const double n = std::ceil(90.0);
    for (int i = 0; i < outer.GetCount(); i += 7) {
        const CBufferCell& c = cell(outer[i].px, outer[i].py);
        if (c.present) {
            EXPECT_LE(c.weight, 3.0 / n) << i;
        }
    }

    // Zoom moves the centre with it; a view offset does not.
    CPaintNormalBase scrolled = ViewOfPixels(200);
    scrolled.scrollX = 123;
    scrolled.scrollY = 45;
    InvalidateBlock(block);
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    const uint64_t plain = HashBuffer(block.renderBuffer);
    EXPECT_EQ(
        block.renderBuffer.cells.rows[100 - block.renderBuffer.cells.top][100 - block.renderBuffer.cells.left]
            .weight,
        1.0);
    InvalidateBlock(block);
    ASSERT_TRUE(RenderFull(block, scrolled));
    EXPECT_EQ(HashBuffer(block.renderBuffer), plain);
}

// The rings are written only inside the outer curve's fill, also where the
// way from the centre to the outer curve leaves it: a U whose notch lies
// between the centre, low in the U, and the tops of its arms.
TEST(ConcenterBlock, DrawsOnlyInsideTheOuterCurve)
{
    CBlockConcenter block;
    AddCurve(
        block,
        {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.6}, {0.7, 0.6}, {0.7, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}});
    AddCurve(block, {{0.45, 0.8}, {0.5, 0.75}, {0.55, 0.8}, {0.5, 0.85}});
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    const TGrid<uint8_t>& mask = block.head->outlines[0]->mask;
    const TGrid<CBufferCell>& cells = block.renderBuffer.cells;
    int present = 0, outside = 0;
    for (int y = cells.top; y <= cells.bottom; ++y) {
        for (int x = cells.left; x <= cells.right; ++x) {
            if (!cells.rows[y - cells.top][x - cells.left].present)
                continue;
            ++present;
            outside += !(x >= mask.left && x <= mask.right && y >= mask.top && y <= mask.bottom &&
                         mask.At(x, y) != 0);
        }
    }
    EXPECT_GT(present, 10000);
    EXPECT_EQ(outside, 0);
    // Nothing in the notch, which the contours to the arms' tops cross.
    EXPECT_FALSE(cells.rows[60 - cells.top][100 - cells.left].present);
}

// A ray from the centre that misses the inner curve makes the shape invalid:
// IsShapeInvalid says so at the document's view and Go renders nothing.
TEST(ConcenterBlock, ShapeWhoseRayMissesTheInnerCurveIsInvalid)
{
    CViewDocument document;
    CBlockConcenter block;
    MakeDefault(block);
    EXPECT_FALSE(block.IsShapeInvalid(&document));
    EXPECT_TRUE(RenderFull(block, document.view));

    // The inner curve moved right until the outer curve's right end lies
    // inside it: the ray from the centre to that end meets no inner edge.
    Move(*block.tail, 0.3, 0);
    InvalidateBlock(block);
    EXPECT_TRUE(block.IsShapeInvalid(&document));
    EXPECT_TRUE(block.IsShapeInvalidAt(ViewOfPixels(48)));
    EXPECT_FALSE(RenderFull(block, document.view));
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
    // Without a view the document cannot tell.
    CTestDocument viewless;
    EXPECT_FALSE(block.IsShapeInvalid(&viewless));
    EXPECT_FALSE(block.IsShapeInvalid(nullptr));

    // Moved a little only, the inner curve still surrounds its centre.
    Move(*block.tail, -0.25, 0.05);
    InvalidateBlock(block);
    EXPECT_FALSE(block.IsShapeInvalid(&document));
    EXPECT_TRUE(RenderFull(block, document.view));
}

// The ray test tries only the edges near each ray's direction: it finds the
// inner points that trying every edge finds, for inner curves around the
// centre, through it and far out.
TEST(ConcenterBlock, RayTestFindsWhatTryingEveryEdgeFinds)
{
    struct Case {
        const char* name;
        CPoints inner;
        bool found;
    } cases[] = {
        {"circle", {{0.3, 0.5}, {0.5, 0.3}, {0.7, 0.5}, {0.5, 0.7}}, true},
        {"star",
         {{0.5, 0.2},
          {0.55, 0.45},
          {0.8, 0.5},
          {0.55, 0.55},
          {0.5, 0.8},
          {0.45, 0.55},
          {0.2, 0.5},
          {0.45, 0.45}},
         true},
        {"through the centre", {{0.2, 0.3}, {0.8, 0.3}, {0.8, 0.7}, {0.2, 0.7}, {0.5, 0.5}}, true},
        {"reaching past the outer curve", {{0.3, 0.5}, {0.5, 0.3}, {1.2, 0.5}, {0.5, 0.7}}, false},
    };
    const CPaintNormalBase view = ViewOfPixels(300);
    for (const Case& c : cases) {
        CBlockConcenter block;
        AddCurve(block, {{0.05, 0.5}, {0.5, 0.05}, {0.95, 0.5}, {0.5, 0.95}});
        AddCurve(block, c.inner);
        CCurveOutline& outer = *block.head->outlines[0];
        CCurveOutline& inner = *block.tail->outlines[0];
        outer.Prepare(view, block.head, &block, false, UpdateUrgencyFull, nullptr, nullptr);
        inner.Prepare(view, block.tail, &block, false, UpdateUrgencyFull, nullptr, nullptr);
        double mx = 0, my = 0;
        for (const auto& [x, y] : c.inner)
            mx += x, my += y;
        mx = mx / c.inner.size() * (300 / 800.0) * 800.0;
        my = my / c.inner.size() * (300 / 800.0) * 800.0;

        std::vector<CInnerPoint> fast, slow;
        const bool found = FindInnerPoints(outer.samples, inner.samples, mx, my, &fast);
        EXPECT_EQ(InnerPointsTryingEveryEdge(outer.samples, inner.samples, mx, my, slow), found) << c.name;
        EXPECT_EQ(found, c.found) << c.name;
        if (!found)
            continue;
        for (int i = 0; i < outer.samples.GetCount(); ++i) {
            EXPECT_NEAR(fast[i].fx, slow[i].fx, 1e-9) << c.name << " " << i;
            EXPECT_NEAR(fast[i].fy, slow[i].fy, 1e-9) << c.name << " " << i;
            EXPECT_EQ(fast[i].x, Round(fast[i].fx));
        }
    }
    // No inner samples: no ray meets anything.
    TSegmentArray<CCurveSample> outer, none;
    outer.Add(CCurveSample{});
    EXPECT_FALSE(FindInnerPoints(outer, none, 0, 0, nullptr));
}

// The default shape at the two sizes of the classic views, pinned.
TEST(ConcenterBlock, GoldenRenders)
{
    CheckGoldenRenders<CBlockConcenter>(
        [](CBlockConcenter& block) {
            MakeDefault(block);
            block.colorPair = CColorPair{{40, 70, 150, 255}, {250, 225, 120, 255}, {}};
        },
        {
            {48, "concenter_default_48.png", 0xD40702C43121036Dull},
            {180, "concenter_default_180.png", 0xA720CE89B4B89E06ull},
        });
}

TEST(ConcenterBlock, SameRenderTwiceAndOnTwoThreads)
{
    CBlockConcenter block;
    MakeDefault(block);
    CheckSameRenderTwiceAndOnTwoThreads(block, ViewOfPixels(120), 4, [](int) {});
}
