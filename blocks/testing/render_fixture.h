// Shared pieces of the block render tests: a view of a given picture size, a
// hash of a render buffer, the buffer painted over white, the check of a
// render against a hash and a PNG kept beside the tests (written anew, with
// the hash printed, when LUMIVOR_WRITE_GOLDEN is set), a default shape pinned
// at a classic size, the comparison of a clipped render with the whole one,
// and the checks that renders repeat on one thread and on two and that
// nothing renders for a clip away from the block or a stop request.
#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "blocks/block.h"
#include "blocks/document_services.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/paint_surface.h"
#include "foundation/raster/view_geometry.h"

// A view whose picture (the world's unit square) is `pixels` wide.
inline CPaintNormalBase ViewOfPixels(int pixels)
{
    CPaintNormalBase view;
    view.zoom = pixels / 800.0;
    return view;
}

// FNV-1a over the buffer's rectangle, state and every cell's presence and
// weight bytes.
inline uint64_t HashBuffer(const CBlockBuffer& buffer)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    const TGrid<CBufferCell>& cells = buffer.cells;
    add(&cells.left, 4);
    add(&cells.top, 4);
    add(&cells.right, 4);
    add(&cells.bottom, 4);
    add(&buffer.state, 4);
    cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& cell) {
            const uint8_t present = cell.present ? 1 : 0;
            add(&present, 1);
            add(&cell.weight, sizeof(double));
        });
    });
    return h;
}

inline int CountPresent(const CBlockBuffer& buffer)
{
    int n = 0;
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        row.ForEach([&](const CBufferCell& c) { n += c.present; });
    });
    return n;
}

// Both buffers and every outline cache marked for rendering.
inline void InvalidateBlock(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// The target's buffer painted in the block's colour mode over white, one
// picture pixel per buffer cell.
inline void PaintOverWhite(CBlock& block, EBufferObject target, CPaintNormal& surface)
{
    const CBlockBuffer& buffer = *block.GetBuffer(target);
    surface.SetSize(buffer.cells.width, buffer.cells.height);
    surface.scrollX = buffer.cells.left;
    surface.scrollY = buffer.cells.top;
    surface.SetColor(255, 255, 255, 255);
    surface.FillRect(CRectangle{0, 0, buffer.cells.width - 1, buffer.cells.height - 1});
    ASSERT_TRUE(block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr));
}

// Compares the surface's pixels with the PNG at path; with LUMIVOR_WRITE_GOLDEN
// set, writes the PNG first and prints the hash to pin.
inline void CheckGoldenPicture(const CPaintNormal& surface, const std::string& path, uint64_t hash)
{
    const int w = surface.GetBufferWidth(), h = surface.GetBufferHeight();
    if (std::getenv("LUMIVOR_WRITE_GOLDEN") != nullptr) {
        FIBITMAP* out = FreeImage_Allocate(w, h, 24);
        for (int y = 0; y < h; ++y) {
            BYTE* line = FreeImage_GetScanLine(out, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b;
                surface.GetPixel(x, y, r, g, b);
                line[x * 3 + FI_RGBA_RED] = r;
                line[x * 3 + FI_RGBA_GREEN] = g;
                line[x * 3 + FI_RGBA_BLUE] = b;
            }
        }
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, out, path.c_str(), 0));
        FreeImage_Unload(out);
        std::printf("%s: hash 0x%016llXull\n", path.c_str(), static_cast<unsigned long long>(hash));
    }
    FIBITMAP* picture = FreeImage_Load(FIF_PNG, path.c_str(), 0);
    ASSERT_NE(picture, nullptr) << path;
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(picture);
    FreeImage_Unload(picture);
    ASSERT_EQ(static_cast<int>(FreeImage_GetWidth(rgb)), w) << path;
    ASSERT_EQ(static_cast<int>(FreeImage_GetHeight(rgb)), h) << path;
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        const BYTE* line = FreeImage_GetScanLine(rgb, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b;
            surface.GetPixel(x, y, r, g, b);
            differing += line[x * 3 + FI_RGBA_RED] != r || line[x * 3 + FI_RGBA_GREEN] != g ||
                         line[x * 3 + FI_RGBA_BLUE] != b;
        }
    }
    FreeImage_Unload(rgb);
    EXPECT_EQ(differing, 0) << path;
}

// A render of the block's icon buffer at `pixels`, painted over white, pinned
// by the buffer's hash and the picture at path.
inline void CheckGoldenRender(CBlock& block, int pixels, const std::string& path, uint64_t expectedHash)
{
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectIcon, ViewOfPixels(pixels), nullptr, UpdateUrgencyFull,
                                   nullptr, nullptr));
    const uint64_t hash = HashBuffer(block.iconBuffer);
    CPaintNormal surface;
    PaintOverWhite(block, BufferObjectIcon, surface);
    CheckGoldenPicture(surface, path, hash);
    EXPECT_EQ(hash, expectedHash) << pixels << std::hex << " 0x" << hash;
}

// Every cell of the clipped buffer as the unclipped render has it.
inline void ExpectSameWithin(const CBlockBuffer& clipped, const CBlockBuffer& whole)
{
    const TGrid<CBufferCell>& cells = clipped.cells;
    int present = 0;
    for (int y = cells.top; y <= cells.bottom; ++y) {
        for (int x = cells.left; x <= cells.right; ++x) {
            const CBufferCell& cell = cells.At(x, y);
            const CBufferCell other = whole.cells.IsSet(x, y);
            ASSERT_EQ(cell.present, other.present) << x << "," << y;
            if (cell.present) {
                ++present;
                ASSERT_EQ(cell.weight, other.weight) << x << "," << y;
            }
        }
    }
    EXPECT_GT(present, 20);
}

// The same render again, and the canvas and the thumbnail rendered on two
// threads at once (rounds times), give the same buffer. before(block) runs
// before each of the two-thread rounds, after(block) after each.
template <class Before, class After>
void CheckSameRenderTwiceAndOnTwoThreads(CBlock& block, const CPaintNormalBase& view, Before&& before,
                                         After&& after, int rounds = 4)
{
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const uint64_t reference = HashBuffer(block.renderBuffer);
    EXPECT_GT(CountPresent(block.renderBuffer), 100);
    InvalidateBlock(block);
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(HashBuffer(block.renderBuffer), reference);

    for (int round = 0; round < rounds; ++round) {
        InvalidateBlock(block);
        before(block);
        bool canvas = false, icon = false;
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
        after(block);
    }
}

// Renders the block's icon buffer at the classic view of size x size pixels
// (a world point (x, y) at pixel (size x, size y)), paints the whole view over
// white and checks the buffer's hash and the picture (data/<name>).
inline void ExpectGoldenRender(CBlock& block, int size, const std::string& name, uint64_t pinned)
{
    CPaintNormal surface;
    surface.SetPictureSize(size, size);
    surface.zoom = size / 800.0;
    const CRectangle raster{0, 0, size - 1, size - 1};
    ASSERT_TRUE(block.UpdateBuffer(BufferObjectIcon, surface, nullptr, UpdateUrgencyFull, nullptr, &raster));
    const uint64_t hash = HashBuffer(block.iconBuffer);
    surface.SetSize(size, size);
    surface.scrollX = 0;
    surface.scrollY = 0;
    surface.SetColor(255, 255, 255, 255);
    surface.FillRect(raster);
    ASSERT_TRUE(block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr));
    CheckGoldenPicture(surface, std::string(LUMIVOR_TEST_DATA) + "/" + name, hash);
    EXPECT_EQ(hash, pinned) << name << std::hex << " 0x" << hash;
}

// CheckSameRenderTwiceAndOnTwoThreads with nothing to do between rounds.
inline void ExpectSameRenderTwiceAndOnTwoThreads(CBlock& block, const CPaintNormalBase& view, int rounds = 4)
{
    CheckSameRenderTwiceAndOnTwoThreads(
        block, view, [](CBlock&) {}, [](CBlock&) {}, rounds);
}

// Neither a clip away from the block nor a stop request of the paint thread
// lets it render: the buffer stays to be rendered. The thread is left
// interrupted.
inline void ExpectNothingAwayOrStopped(CBlock& block, const CPaintNormalBase& view,
                                       CBackgroundThreadPaintBase& thread)
{
    InvalidateBlock(block);
    const CRectangle away{500000, 500000, 500100, 500100};
    EXPECT_FALSE(block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, &away));
    thread.SetInterrupt();
    EXPECT_FALSE(block.UpdateBuffer(BufferObjectRender, view, &thread, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
}
