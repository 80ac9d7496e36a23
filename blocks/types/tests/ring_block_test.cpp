#include "blocks/types/ring_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/paint_surface.h"
#include "foundation/raster/view_geometry.h"

namespace {

CPaintNormalBase ViewAt(double zoom)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    return view;
}

struct CPointValues {
    double width = 0.27;
    double peak = 0.5;
    double mainWeight = 0.0;
    double asymmetry = 0.5;
};

// A closed curve of n points on an ellipse, at growing angles (clockwise on
// the screen, so that side 0 of the band lies outside). values(k) gives
// point k's values.
template <class Values>
CCurve* AddEllipse(CBlock& block, double cx, double cy, double rx, double ry, int n, Values values)
{
    CCurve* curve = block.AddNew();
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        CCurvePoint* p = curve->AddPoint();
        p->x = cx + rx * std::cos(a);
        p->y = cy + ry * std::sin(a);
        const CPointValues v = values(k);
        p->width = v.width;
        p->peakPosition = v.peak;
        p->mainWeight = v.mainWeight;
        p->asymmetricWidth = v.asymmetry;
    }
    return curve;
}

CCurve* AddEllipse(CBlock& block, double cx, double cy, double rx, double ry, int n, CPointValues values = {})
{
    return AddEllipse(block, cx, cy, rx, ry, n, [&](int) { return values; });
}

// The ring the fixtures show: an ellipse of eight points with the width of a
// new ring point and the other values of a new point.
void MakeDefaultRing(CBlockRing& block)
{
    AddEllipse(block, 0.5, 0.5, 0.32, 0.24, 8);
    block.colorPair = CColorPair{{30, 60, 140, 255}, {250, 220, 120, 255}, {}};
}

bool Render(CBlock& block, EBufferObject target, double zoom, const CRectangle* clip = nullptr,
            CBackgroundThreadPaintBase* thread = nullptr)
{
    return block.UpdateBuffer(target, ViewAt(zoom), thread, UpdateUrgencyFull, nullptr, clip);
}

bool Present(const CBlockBuffer& buffer, int x, int y)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    return x >= cells.left && x <= cells.right && y >= cells.top && y <= cells.bottom &&
           cells.At(x, y).present;
}

// Compares the target's buffer, painted in colour mode 0 over white, with the
// PNG (written anew, with the hash printed, when LUMIVOR_WRITE_GOLDEN is set).
void CheckGolden(CBlock& block, const std::string& name, uint64_t pinned)
{
    const CBlockBuffer& buffer = block.renderBuffer;
    const uint64_t hash = HashBuffer(buffer);
    CPaintNormal surface;
    surface.SetSize(buffer.cells.width, buffer.cells.height);
    surface.scrollX = buffer.cells.left;
    surface.scrollY = buffer.cells.top;
    surface.SetColor(255, 255, 255, 255);
    surface.FillRect(CRectangle{0, 0, buffer.cells.width - 1, buffer.cells.height - 1});
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row, int r) {
        row.ForEach([&](const CBufferCell& cell, int c) {
            if (cell.present)
                block.PaintPixel(surface, buffer.cells.left + c, buffer.cells.top + r, false, cell.weight,
                                 0.0);
        });
    });

    CheckGoldenPicture(surface, std::string(LUMIVOR_TEST_DATA) + "/" + name, hash);
    EXPECT_EQ(hash, pinned) << name << std::hex << " 0x" << hash;
}

} // namespace

TEST(RingBlock, TypeAndDefaults)
{
    CTestDocument document;
    CBlock* created = CBlock::CreateFromTypeName(u"ring", &document);
    ASSERT_NE(dynamic_cast<CBlockRing*>(created), nullptr);
    EXPECT_EQ(created->typeCode, BlockTypeRing);
    CString name;
    created->GetTypeName(name);
    EXPECT_EQ(name, u"ring");

    CBlockRing ring;
    EXPECT_EQ(ring.GetDefaultPointWidth(), 0.27);
    EXPECT_FALSE(ring.HasMainGradient());
    EXPECT_TRUE(ring.HasBranchGradient());
    EXPECT_TRUE(ring.UsesPointPeakPosition(nullptr));
    EXPECT_TRUE(ring.UsesPointMainWeight(nullptr));
    EXPECT_TRUE(ring.UsesPointWidth(nullptr));
    EXPECT_TRUE(ring.UsesPointAsymmetricWidth(nullptr));
    EXPECT_FALSE(ring.UsesPointFifthValue(nullptr));
    // Gradient set 1's branch entry eases with type 3; the rest are the base's.
    const CGradientSet(&sets)[2] = ring.gradientSets;
    EXPECT_EQ(sets[0].main.type, 0);
    EXPECT_EQ(sets[0].main.parameter, 4.0);
    EXPECT_EQ(sets[0].branch.type, 1);
    EXPECT_EQ(sets[0].branch.parameter, 8.0);
    EXPECT_EQ(sets[1].main.type, 1);
    EXPECT_EQ(sets[1].main.parameter, 8.0);
    EXPECT_EQ(sets[1].branch.type, 3);
    EXPECT_EQ(sets[1].branch.parameter, 16.0);
    // Applying the defaults to edited sets touches that one entry only.
    CGradientSet edited[2] = {{{5, 1.0}, {5, 2.0}}, {{5, 3.0}, {5, 4.0}}};
    ring.SetDefaultSettings(edited);
    EXPECT_EQ(edited[1].branch.type, 3);
    EXPECT_EQ(edited[1].branch.parameter, 4.0);
    EXPECT_EQ(edited[0].main.type, 5);

    // The margin: room for the widest point's band on both sides.
    EXPECT_EQ(ring.GetMargin(100.0), 0.0);
    AddEllipse(ring, 0.5, 0.5, 0.3, 0.3, 6, [](int k) { return CPointValues{k == 2 ? 0.4 : 0.1}; });
    EXPECT_EQ(ring.GetMargin(100.0), 0.4 * 100.0 * 0.32 * 2);
}

TEST(RingBlock, RendersOnlyOneCurveOfThreePointsOrMore)
{
    struct Case {
        const char* name;
        std::vector<int> curves; // point counts
        bool renders;
    } cases[] = {
        {"three points", {3}, true},
        {"two points", {2}, false},
        {"no curve", {}, false},
        {"two curves", {6, 6}, false},
    };
    for (const Case& c : cases) {
        CBlockRing block;
        for (int n : c.curves)
            AddEllipse(block, 0.5, 0.5, 0.3, 0.3, n);
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewAt(0.2), nullptr, BufferObjectRender, UpdateUrgencyFull,
                           nullptr, nullptr),
                  c.renders)
            << c.name;
        if (!c.renders) {
            EXPECT_EQ(grating.height, 0) << c.name;
        }
    }
}

TEST(RingBlock, BoundsAreTheOutlineGrownByTheMargin)
{
    CBlockRing block;
    AddEllipse(block, 0.5, 0.45, 0.3, 0.2, 7, [](int k) { return CPointValues{0.1 + 0.03 * k}; });
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(block.Go(grating, &bounds, ViewAt(0.5), nullptr, BufferObjectRender, UpdateUrgencyFull,
                         nullptr, nullptr));
    EXPECT_EQ(grating.height, 0);
    const CCurveOutline& outline = *block.head->outlines[0];
    const double size = std::max(outline.maxX - outline.minX, outline.maxY - outline.minY);
    const int m = Round(0.28 * size * 0.64);
    EXPECT_GT(m, 20);
    EXPECT_DOUBLE_EQ(bounds.left, (outline.minX - m) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.top, (outline.minY - m) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.right, (outline.maxX + m) / 400.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, (outline.maxY + m) / 400.0);
}

// Measured on the row through the circle's rightmost sample, where the cross
// lines run along the row: side 0 reaches out to the right, side 1 in to the
// left, and the crest carries the largest weight.
TEST(RingBlock, SideHalfWidthsAndCrest)
{
    struct Case {
        const char* name;
        double asymmetry, peak;
        double outward, inward, crest; // in units of H = S x width x 0.32, plus pixels
        double outwardPixels, inwardPixels;
    } cases[] = {
        {"symmetric", 0.5, 0.5, 1, 1, 0, 0, 0},
        {"asymmetric width 0", 0.0, 0.5, 0, 1, 0, 0.05, 0},
        {"asymmetric width 1", 1.0, 0.5, 1, 0, 0, 0, 0.05},
        {"asymmetric width 0.3", 0.3, 0.5, 0.57, 1, 0, 0.05, 0},
        {"peak 1", 0.5, 1.0, 1, 1, 0.5 / 0.65, 0, 0},
    };
    for (const Case& c : cases) {
        CBlockRing block;
        AddEllipse(block, 0.5, 0.5, 0.3, 0.3, 12, CPointValues{0.25, c.peak, 0.0, c.asymmetry});
        ASSERT_TRUE(Render(block, BufferObjectRender, 0.35)) << c.name;
        const CCurveOutline& outline = *block.head->outlines[0];
        const CCurveSample* right = &outline.samples[0];
        outline.samples.ForEach([&](const CCurveSample& s) {
            if (s.x > right->x)
                right = &s;
        });
        const double size = std::max(outline.maxX - outline.minX, outline.maxY - outline.minY);
        const double h = size * 0.25 * 0.32;
        const int y = right->py;
        const CBlockBuffer& buffer = block.renderBuffer;
        int a = right->px, b = right->px;
        while (Present(buffer, a - 1, y))
            --a;
        while (Present(buffer, b + 1, y))
            ++b;
        int crest = a;
        for (int x = a; x <= b; ++x) {
            if (buffer.cells.At(x, y).weight > buffer.cells.At(crest, y).weight)
                crest = x;
        }
        EXPECT_NEAR(b - right->x, c.outward * h + c.outwardPixels, 1.5) << c.name;
        EXPECT_NEAR(right->x - a, c.inward * h + c.inwardPixels, 1.5) << c.name;
        EXPECT_NEAR(crest - right->x, c.crest * h, 1.0) << c.name;
        // The crest has v = 0: the full weight, but for a neighbouring line
        // that may pass its cell a little further out.
        EXPECT_NEAR(buffer.cells.At(crest, y).weight, 1.0, 0.01) << c.name;
    }
}

// Where the asymmetric width makes the two sides' half-widths differ, their
// crests lie apart by a fraction of a pixel and round on their own: the cells
// of both crests belong to the band, so no cell between the sides is lost.
TEST(RingBlock, NoHolesWhereTheSidesMeet)
{
    CBlockRing block;
    AddEllipse(block, 0.5, 0.5, 0.32, 0.24, 8, [](int k) {
        return CPointValues{0.12 + 0.03 * k, k % 2 == 0 ? 0.5 : 0.85, 0.06 * k, k < 4 ? 0.5 : 0.15};
    });
    ASSERT_TRUE(Render(block, BufferObjectRender, 0.35));
    const CBlockBuffer& buffer = block.renderBuffer;
    int holes = 0;
    for (int y = buffer.cells.top + 1; y < buffer.cells.bottom; ++y) {
        for (int x = buffer.cells.left + 1; x < buffer.cells.right; ++x) {
            holes += !Present(buffer, x, y) && Present(buffer, x - 1, y) && Present(buffer, x + 1, y) &&
                     Present(buffer, x, y - 1) && Present(buffer, x, y + 1);
        }
    }
    EXPECT_EQ(holes, 0);
}

// A render clipped to part of the picture writes, away from the clip's border,
// what the whole render writes there: also where the clip lies inside the
// band or in its hole, so that the band's outlines pass outside it.
TEST(RingBlock, ClippedRendersMatchTheWholeRender)
{
    CBlockRing block;
    AddEllipse(block, 0.5, 0.5, 0.3, 0.3, 12, CPointValues{0.25, 0.6, 0.2, 0.45});
    block.topType = 1; // shaded: its normals are worked out and compared too
    const CPaintNormalBase view = ViewAt(0.5);
    CGrating_ whole(&block);
    ASSERT_TRUE(
        block.Go(whole, nullptr, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    // The circle spans x from 80 to 320 around (200, 200); H = 19.2 pixels.
    struct Case {
        const char* name;
        CRectangle clip;
        bool empty; // nothing of the band inside
    } cases[] = {
        {"across the band", {290, 180, 350, 215}, false}, {"inside the band", {312, 193, 326, 207}, false},
        {"in the hole", {170, 170, 230, 230}, true},      {"beside the band", {345, 190, 355, 210}, true},
        {"a corner", {60, 60, 140, 140}, false},
    };
    for (const Case& c : cases) {
        CGrating_ clipped(&block);
        ASSERT_TRUE(block.Go(clipped, nullptr, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr,
                             &c.clip))
            << c.name;
        int compared = 0, set = 0;
        for (int y = c.clip.top + 4; y <= c.clip.bottom - 4; ++y) {
            for (int x = c.clip.left + 4; x <= c.clip.right - 4; ++x) {
                const CGratingStates mine = clipped.StatesAt(x, y);
                const CGratingStates theirs = whole.StatesAt(x, y);
                ASSERT_EQ(mine.weight, theirs.weight) << c.name << " " << x << "," << y;
                ASSERT_EQ(mine.normal, theirs.normal) << c.name << " " << x << "," << y;
                if (mine.weight != GratingNotSet) {
                    EXPECT_EQ(clipped.WeightAt(x, y), whole.WeightAt(x, y)) << c.name << " " << x << "," << y;
                    ++set;
                }
                // A normal's slope scales with the extent of the (clipped)
                // grid; the plane it comes from, and so its direction, is the same.
                if (mine.normal != GratingNotSet) {
                    const CGratingNormal& n = clipped.NormalAt(x, y);
                    const CGratingNormal& m = whole.NormalAt(x, y);
                    EXPECT_NEAR(std::atan2(n.y, n.x), std::atan2(m.y, m.x), 1e-9) << c.name;
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 0) << c.name;
        EXPECT_EQ(set == 0, c.empty) << c.name;
    }
}

TEST(RingBlock, ProgressAndStop)
{
    CBlockRing block;
    MakeDefaultRing(block);
    CBackgroundThreadPaintBase thread;
    ASSERT_TRUE(Render(block, BufferObjectRender, 0.3, nullptr, &thread));
    const int samples = block.head->outlines[0]->samples.GetCount();
    EXPECT_EQ(thread.progress.limit, 2 * samples);
    EXPECT_EQ(thread.progress.current, 2 * samples);

    InvalidateBlock(block);
    thread.SetInterrupt();
    EXPECT_FALSE(Render(block, BufferObjectRender, 0.3, nullptr, &thread));
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);

    // A clip away from the band: nothing to render.
    const CRectangle away{500, 500, 600, 600};
    EXPECT_FALSE(Render(block, BufferObjectRender, 0.3, &away));
}

// Values a damaged file may hold: the render stays bounded and writes only
// weights in [0, 1].
TEST(RingBlock, DamagedValuesStayBounded)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        CPointValues values;
    } cases[] = {
        {"huge width", {1e7, 0.5, 0.0, 0.5}},
        {"negative width", {-3.0, 0.5, 0.0, 0.5}},
        {"width not a number", {nan, 0.5, 0.0, 0.5}},
        {"peak far out", {0.2, 1e9, 0.0, 0.5}},
        {"main weight out of range", {0.2, 0.5, -7.0, 0.5}},
        {"asymmetry not a number", {0.2, 0.5, 0.0, nan}},
    };
    const CRectangle visible{0, 0, 79, 59};
    for (const Case& c : cases) {
        CBlockRing block;
        AddEllipse(block, 0.5, 0.5, 0.2, 0.2, 6, [&](int k) { return k == 1 ? c.values : CPointValues{}; });
        Render(block, BufferObjectRender, 0.1, &visible);
        block.renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
            row.ForEach([&](const CBufferCell& cell) {
                if (cell.present) {
                    ASSERT_GE(cell.weight, 0.0) << c.name;
                    ASSERT_LE(cell.weight, 1.0) << c.name;
                }
            });
        });
        // The thumbnail has no clip: a band too large for memory is refused.
        CString icon;
        block.GetIconDataUri(icon);
    }
}

// Renders of one block are deterministic: again on one thread, and with the
// canvas and the icon buffer rendered on two threads at once.
TEST(RingBlock, SameRenderTwiceAndOnTwoThreads)
{
    CBlockRing block;
    AddEllipse(block, 0.5, 0.5, 0.3, 0.25, 9, [](int k) {
        return CPointValues{0.1 + 0.02 * k, 0.3 + 0.05 * k, 0.05 * k, 0.2 + 0.07 * k};
    });
    ASSERT_TRUE(Render(block, BufferObjectRender, 0.2));
    const uint64_t reference = HashBuffer(block.renderBuffer);
    InvalidateBlock(block);
    ASSERT_TRUE(Render(block, BufferObjectRender, 0.2));
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);

    for (int round = 0; round < 4; ++round) {
        InvalidateBlock(block);
        bool canvas = false, icon = false;
        std::thread a([&] { canvas = Render(block, BufferObjectRender, 0.2); });
        std::thread b([&] { icon = Render(block, BufferObjectIcon, 0.2); });
        a.join();
        b.join();
        ASSERT_TRUE(canvas && icon);
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference) << round;
        EXPECT_EQ(HashBuffer(block.iconBuffer), reference) << round;
    }
}

// The ring's renders are pinned at 48 and 180 pixels, and one with varied
// point values at 180: a hash of the buffer and the picture of it painted
// over white (blocks/types/tests/data/ring_*.png).
TEST(RingBlock, GoldenRenders)
{
    struct Case {
        const char* picture;
        int pixels;
        bool varied;
        uint64_t hash;
    } cases[] = {
        {"ring_default_48.png", 48, false, 0x5114A95ED5BA9370ull},
        {"ring_default_180.png", 180, false, 0x9AC013BAB8873108ull},
        {"ring_varied_180.png", 180, true, 0x20389A9BD8A126C2ull},
    };
    for (const Case& c : cases) {
        CBlockRing block;
        if (c.varied) {
            AddEllipse(block, 0.5, 0.5, 0.32, 0.24, 8, [](int k) {
                return CPointValues{0.12 + 0.03 * k, k % 2 == 0 ? 0.5 : 0.85, 0.06 * k, k < 4 ? 0.5 : 0.15};
            });
            block.colorPair = CColorPair{{30, 60, 140, 255}, {250, 220, 120, 255}, {}};
        } else {
            MakeDefaultRing(block);
        }
        ASSERT_TRUE(Render(block, BufferObjectRender, c.pixels / 800.0)) << c.picture;
        CheckGolden(block, c.picture, c.hash);
    }
}
