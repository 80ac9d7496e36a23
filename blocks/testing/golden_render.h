// Shared pieces of the block render tests: a hash of a render buffer, the
// marking of a block for a new render, a buffer painted over white, and the
// comparison of such a picture with a PNG stored beside the tests (written
// anew, with the hash printed, when LUMIVOR_WRITE_GOLDEN is set). Test code
// only, called on the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "blocks/block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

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

// Both buffers of the block to be rendered again, its curves' outlines rebuilt.
inline void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// The target's buffer painted in colour mode 0 over white into the surface,
// one picture pixel per buffer cell. False when the buffer is not rendered.
inline bool PaintOverWhite(CBlock& block, EBufferObject target, CPaintNormal& surface)
{
    const CBlockBuffer& buffer = *block.GetBuffer(target);
    surface.SetSize(buffer.cells.width, buffer.cells.height);
    surface.scrollX = buffer.cells.left;
    surface.scrollY = buffer.cells.top;
    surface.SetColor(255, 255, 255, 255);
    surface.FillRect(CRectangle{0, 0, buffer.cells.width - 1, buffer.cells.height - 1});
    return block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr);
}

// Writes the surface's pixels as a 24-bit PNG.
inline bool WritePicture(const CPaintNormal& surface, const std::string& path)
{
    const int w = surface.GetBufferWidth(), h = surface.GetBufferHeight();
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
    const bool saved = FreeImage_Save(FIF_PNG, out, path.c_str(), 0) != 0;
    FreeImage_Unload(out);
    return saved;
}

// The number of the surface's pixels that differ from the PNG; -1 when the
// PNG cannot be read or its size differs.
inline int DifferingPixels(const CPaintNormal& surface, const std::string& path)
{
    FIBITMAP* picture = FreeImage_Load(FIF_PNG, path.c_str(), 0);
    if (picture == nullptr)
        return -1;
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(picture);
    FreeImage_Unload(picture);
    const int w = surface.GetBufferWidth(), h = surface.GetBufferHeight();
    int differing = -1;
    if (static_cast<int>(FreeImage_GetWidth(rgb)) == w && static_cast<int>(FreeImage_GetHeight(rgb)) == h) {
        differing = 0;
        for (int y = 0; y < h; ++y) {
            const BYTE* line = FreeImage_GetScanLine(rgb, h - 1 - y);
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b;
                surface.GetPixel(x, y, r, g, b);
                differing += line[x * 3 + FI_RGBA_RED] != r || line[x * 3 + FI_RGBA_GREEN] != g ||
                             line[x * 3 + FI_RGBA_BLUE] != b;
            }
        }
    }
    FreeImage_Unload(rgb);
    return differing;
}

// Checks a pinned render: the buffer's hash and its picture against the PNG
// named `name` in the test's data folder.
inline void ExpectGolden(const CPaintNormal& surface, const std::string& name, uint64_t hash, uint64_t pinned)
{
    const std::string path = std::string(LUMIVOR_TEST_DATA) + "/" + name;
    if (std::getenv("LUMIVOR_WRITE_GOLDEN") != nullptr) {
        EXPECT_TRUE(WritePicture(surface, path)) << path;
        std::printf("%s: hash 0x%016llXull\n", name.c_str(), static_cast<unsigned long long>(hash));
    }
    EXPECT_EQ(hash, pinned) << name << std::hex << " 0x" << hash;
    EXPECT_EQ(DifferingPixels(surface, path), 0) << name;
}
