#include "blocks/types/solid_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "blocks/render/block_rendering.h"
#include "blocks/document_services.h"
#include "blocks/testing/golden_render.h"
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

// A five-pointed shape whose spline bulges and dents: concave parts included.
void MakeStar(CBlock& block)
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 10; ++i) {
        const double a = i * 3.141592653589793 / 5.0;
        const double r = i % 2 == 0 ? 0.4 : 0.18;
        points.emplace_back(0.5 + r * std::sin(a), 0.5 - r * std::cos(a));
    }
    AddCurve(block, points);
}

int CountPresent(const CBlockBuffer& buffer)
{
    int n = 0;
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) { n += c.present; });
    });
    return n;
}

// The render of MakeStar at zoom 0.1 (an 80 pixel picture).
constexpr uint64_t kGoldenHash = 0x8BF73814EB74217Bull;

} // namespace

TEST(SolidBlock, RendersOnlyOneCurveOfThreePointsOrMore)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<double, double>>> curves;
        bool renders;
    } cases[] = {
        {"three points", {{{0.1, 0.1}, {0.4, 0.1}, {0.2, 0.4}}}, true},
        {"two points", {{{0.1, 0.1}, {0.4, 0.1}}}, false},
        {"no curve", {}, false},
        {"two curves", {{{0.1, 0.1}, {0.4, 0.1}, {0.2, 0.4}}, {{0.5, 0.5}, {0.7, 0.5}, {0.6, 0.7}}}, false},
    };
    for (const Case& c : cases) {
        CBlockSolid block;
        for (const auto& points : c.curves)
            AddCurve(block, points);
        EXPECT_EQ(
            block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr),
            c.renders)
            << c.name;
        EXPECT_EQ(block.renderBuffer.state, c.renders ? BufferRendered : BufferMustRender) << c.name;
        // The render step itself refuses the shape, whatever the curve states say.
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewAt(1), nullptr, BufferObjectRender, UpdateUrgencyFull,
                           nullptr, nullptr),
                  c.renders)
            << c.name;
        if (c.renders) {
            EXPECT_GT(CountPresent(block.renderBuffer), 1000) << c.name;
        }
    }
}

TEST(SolidBlock, EveryPixelTakesTheFirstColour)
{
    CBlockSolid block;
    MakeStar(block);
    block.colorPair = CColorPair{{12, 34, 56, 255}, {250, 250, 250, 255}, {}};
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.2), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    int present = 0;
    block.renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) {
            if (!c.present)
                return;
            ++present;
            EXPECT_EQ(c.weight, 0.0);
        });
    });
    EXPECT_GT(present, 1000);

    CPaintCellGrid grid;
    ASSERT_TRUE(block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr));
    int painted = 0;
    grid.rows.ForEach([&](const TSegmentArray<CPaintCell>& row) {
        row.ForEach([&](const CPaintCell& c) {
            if (c.state == 0)
                return;
            ++painted;
            EXPECT_EQ(c.red, 12);
            EXPECT_EQ(c.green, 34);
            EXPECT_EQ(c.blue, 56);
            EXPECT_EQ(c.alpha, 255);
        });
    });
    EXPECT_EQ(painted, present);

    // With top type 1 every pixel has the flat shading (offset + 1) / 2.
    block.topType = 1;
    block.lightX = 1.0;
    block.lightY = 0.0;
    Invalidate(block);
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.2), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    block.renderBuffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) {
            if (c.present) {
                EXPECT_EQ(c.weight, 0.5);
            }
        });
    });
}

TEST(SolidBlock, BoundsLeaveTheGratingUnsized)
{
    CBlockSolid block;
    AddCurve(block, {{0.1, 0.2}, {0.6, 0.2}, {0.6, 0.7}, {0.1, 0.7}});
    CGrating_ grating(&block);
    CWorldBounds bounds;
    ASSERT_TRUE(block.Go(grating, &bounds, ViewAt(0.5), nullptr, BufferObjectRender, UpdateUrgencyFull,
                         nullptr, nullptr));
    EXPECT_EQ(grating.height, 0);
    // The closed spline through the corners bulges beyond them.
    EXPECT_LT(bounds.left, 0.1);
    EXPECT_LT(bounds.top, 0.2);
    EXPECT_GT(bounds.right, 0.6);
    EXPECT_GT(bounds.bottom, 0.7);
    const CCurveOutline& outline = *block.head->outlines[0];
    EXPECT_DOUBLE_EQ(bounds.left, outline.minX / 400.0);
    EXPECT_DOUBLE_EQ(bounds.top, outline.minY / 400.0);
    EXPECT_DOUBLE_EQ(bounds.right, outline.maxX / 400.0);
    EXPECT_DOUBLE_EQ(bounds.bottom, outline.maxY / 400.0);

    // A view without a usable zoom renders nothing.
    for (double zoom : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_FALSE(block.Go(grating, &bounds, ViewAt(zoom), nullptr, BufferObjectRender, UpdateUrgencyFull,
                              nullptr, nullptr))
            << zoom;
    }
}

TEST(SolidBlock, ClipAndProgress)
{
    CBlockSolid block;
    MakeStar(block);
    CBackgroundThreadPaintBase thread;
    const CRectangle clip{30, 10, 49, 29};
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.1), &thread, UpdateUrgencyFull, nullptr, &clip));
    const TGrid<CBufferCell>& cells = block.renderBuffer.cells;
    EXPECT_EQ(cells.left, 30);
    EXPECT_EQ(cells.right, 49);
    EXPECT_EQ(cells.bottom, 29);
    EXPECT_EQ(thread.progress.limit, cells.height);
    EXPECT_EQ(thread.progress.current, cells.height);

    // A clip away from the block: nothing to render.
    Invalidate(block);
    const CRectangle away{500, 500, 600, 600};
    EXPECT_FALSE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.1), nullptr, UpdateUrgencyFull, nullptr, &away));

    // A stop request ends the render with the buffer still to render.
    Invalidate(block);
    thread.SetInterrupt();
    EXPECT_FALSE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.1), &thread, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
}

// A square of 13 canvas units rendered without a clip at zoom 1 would need
// grids of about 10,400 x 10,400 pixels. Its outline keeps only what a view
// can show (the canvas with a margin of half its longer side), so the render
// stays within that, without the fatal path. A clip to the view renders
// exactly the view.
TEST(SolidBlock, UnclippedHugeSquareStaysWithinWhatCanBeSeen)
{
    CBlockSolid block;
    AddCurve(block, {{0, 0}, {13, 0}, {13, 13}, {0, 13}});
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_LE(block.renderBuffer.cells.width, 1600);
    EXPECT_LE(block.renderBuffer.cells.height, 1400);
    EXPECT_GE(CountPresent(block.renderBuffer), 800 * 600); // the whole canvas at least

    Invalidate(block);
    const CRectangle view{0, 0, 799, 599};
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, &view));
    EXPECT_EQ(block.renderBuffer.cells.width, 800);
    EXPECT_EQ(CountPresent(block.renderBuffer), 800 * 600);
}

// All points on one or two pixels: a closed outline without an inside.
TEST(SolidBlock, DegenerateShapeCoversNothing)
{
    CBlockSolid block;
    AddCurve(block, {{0.1, 0.1}, {0.1001, 0.1}, {0.1, 0.1001}});
    // A filled mask left in the outline cache by an earlier build.
    block.head->outlines[0]->mask.SetRect(CRectangle{0, 0, 200, 200});
    block.head->outlines[0]->mask.rows.ForEach(
        [](TSegmentArray<uint8_t>& row) { row.ForEach([](uint8_t& cell) { cell = 1; }); });
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_LE(block.head->outlines[0]->samples.GetCount(), 2);
    EXPECT_EQ(CountPresent(block.renderBuffer), 0);
}

// The render of a fixed shape is pinned: a hash of the buffer, and the picture
// of it painted over white (blocks/tests/data/solid_star_golden.png).
TEST(SolidBlock, GoldenRender)
{
    CBlockSolid block;
    MakeStar(block);
    block.colorPair.first = CRgba{40, 90, 160, 255};
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(0.1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const uint64_t hash = HashBuffer(block.renderBuffer);

    CPaintNormal surface;
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectIcon, ViewAt(0.1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    ASSERT_TRUE(PaintOverWhite(block, BufferObjectIcon, surface));
    ExpectGolden(surface, "solid_star_golden.png", hash, kGoldenHash);
}

// Renders of one block are deterministic: again on one thread, and with the
// canvas and the icon buffer rendered on two threads at once.
TEST(SolidBlock, SameRenderTwiceAndOnTwoThreads)
{
    CBlockSolid block;
    MakeStar(block);
    const CPaintNormalBase view = ViewAt(0.3);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const uint64_t reference = HashBuffer(block.renderBuffer);
    Invalidate(block);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);

    for (int round = 0; round < 20; ++round) {
        Invalidate(block);
        bool canvas = false, icon = false;
        CString uri;
        std::thread a([&] {
            canvas =
                block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
        });
        std::thread b([&] {
            icon = block.UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
        });
        a.join();
        b.join();
        ASSERT_TRUE(canvas && icon);
        EXPECT_EQ(HashBuffer(block.renderBuffer), reference) << round;
        EXPECT_EQ(HashBuffer(block.iconBuffer), reference) << round;
    }

    // A thumbnail made while the canvas renders is the thumbnail made alone.
    CString alone;
    block.GetIconDataUri(alone);
    Invalidate(block);
    CString together;
    std::thread a(
        [&] { block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr); });
    std::thread b([&] { block.GetIconDataUri(together); });
    a.join();
    b.join();
    EXPECT_EQ(together, alone);
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);
}
