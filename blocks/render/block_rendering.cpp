#include "blocks/render/block_rendering.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// Base64 with '=' padding.
void AppendBase64(std::u16string& out, const uint8_t* data, size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(static_cast<char16_t>(kAlphabet[(v >> 18) & 63]));
        out.push_back(static_cast<char16_t>(kAlphabet[(v >> 12) & 63]));
        out.push_back(static_cast<char16_t>(kAlphabet[(v >> 6) & 63]));
        out.push_back(static_cast<char16_t>(kAlphabet[v & 63]));
    }
    const size_t rest = size - i;
    if (rest > 0) {
        uint32_t v = uint32_t{data[i]} << 16;
        if (rest == 2)
            v |= uint32_t{data[i + 1]} << 8;
        out.push_back(static_cast<char16_t>(kAlphabet[(v >> 18) & 63]));
        out.push_back(static_cast<char16_t>(kAlphabet[(v >> 12) & 63]));
        out.push_back(rest == 2 ? static_cast<char16_t>(kAlphabet[(v >> 6) & 63]) : u'=');
        out.push_back(u'=');
    }
}

} // namespace

uint8_t TruncateToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}

uint8_t RoundToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(Round(value));
}

// ---------------------------------------------------------------------------
// Paint cells and the brightness shift

void CPaintCellGrid::ResetToRect(int newLeft, int newTop, int newRight, int newBottom)
{
    const CRectangle rect{newLeft, newTop, newRight, newBottom};
    if (!SetRect(rect)) {
        RemoveAll();
        width = height = 0;
        return;
    }
    rows.ForEach([](Row& row) { row.ForEach([](CPaintCell& cell) { cell.state = 0; }); });
}

void CPaintCellGrid::SetCell(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                             CBlock* owner, uint8_t state)
{
    if (x < left || x > right || y < top || y > bottom || y - top >= rows.GetCount())
        return;
    Row& row = rows[y - top];
    if (x - left >= row.GetCount())
        return;
    CPaintCell& cell = row[x - left];
    cell.state = state;
    cell.red = red;
    cell.green = green;
    cell.blue = blue;
    cell.alpha = alpha;
    cell.weight = 0;
    cell.owner = owner;
}

void ShiftBrightness(uint8_t& red, uint8_t& green, uint8_t& blue, double k)
{
    if (!(k == k) || k == 0.0)
        return;
    k = std::clamp(k, -1.0, 1.0);
    if (k > 0) {
        double h, s, l;
        RgbToHsl(red, green, blue, h, s, l);
        HslToRgb(h, s, l + (1.0 - l) * k, red, green, blue);
    } else {
        red = TruncateToByte(red * (1.0 + k));
        green = TruncateToByte(green * (1.0 + k));
        blue = TruncateToByte(blue * (1.0 + k));
    }
}

// ---------------------------------------------------------------------------
// Commit

void Commit(CBlockBuffer& buffer, const CGrating_& grating, const CBlock& block)
{
    const double dx = block.lightX;
    const double dy = block.lightY;
    const double offset = (1.0 - std::sqrt(dx * dx + dy * dy)) * 0.5;
    const int32_t topType = block.topType;

    const int rowCount = std::min<int>(grating.height, grating.rows.GetCount());
    if (rowCount <= 0 || grating.width <= 0 ||
        !buffer.SetRect(grating.left, grating.top, grating.right, grating.bottom)) {
        buffer.cells.RemoveAll();
        buffer.cells.width = buffer.cells.height = 0;
    }
    buffer.hasSecondChannel = block.HasSecondChannel();
    if (buffer.hasSecondChannel && buffer.cells.height > 0) {
        const CRectangle rect{buffer.cells.left, buffer.cells.top, buffer.cells.right, buffer.cells.bottom};
        buffer.secondValues.SetRect(rect);
    } else {
        buffer.secondValues.RemoveAll();
    }

    const bool second = buffer.hasSecondChannel && buffer.secondValues.rows.GetCount() > 0;
    // One pass per row, a plain run per segment; the top type is fixed for the
    // whole commit, so each run is one tight loop.
    auto commitRun = [&](CBufferCell* to, const CGratingCell* from, int n, auto weightOf) {
        for (int i = 0; i < n; ++i) {
            const CGratingCell& g = from[i];
            // Cells are cleared, so a buffer holds nothing of an earlier render.
            const bool present = g.weightState != GratingNotSet;
            to[i].present = present;
            to[i].weight = present ? weightOf(g) : 0.0;
        }
    };
    for (int r = 0; r < buffer.cells.rows.GetCount() && r < rowCount; ++r) {
        const TSegmentArray<CGratingCell>& from = grating.rows[r];
        TSegmentArray<CBufferCell>& to = buffer.cells.rows[r];
        const int n = std::min(from.GetCount(), to.GetCount());
        to.ForEachRun(0, n, [&](CBufferCell* out, CBufferCell* end, int c) {
            const CGratingCell* in = &from[c];
            const int count = static_cast<int>(end - out);
            if (topType == 0)
                commitRun(out, in, count, [](const CGratingCell& g) { return g.weight; });
            else if (topType == 1)
                commitRun(out, in, count, [&](const CGratingCell& g) {
                    return (g.normal.x * dx + g.normal.y * dy + offset + 1.0) / 2.0;
                });
            else
                commitRun(out, in, count, [](const CGratingCell&) { return 0.0; });
        });
        for (int k = n; k < to.GetCount(); ++k)
            to[k] = CBufferCell{};
        if (second) {
            // The second value of a present cell with the block's own weights;
            // 0 everywhere else.
            TSegmentArray<double>& secondRow = buffer.secondValues.rows[r];
            const int m = std::min(n, secondRow.GetCount());
            secondRow.ForEachRun(0, m, [&](double* value, double* end, int c) {
                const CGratingCell* g = &from[c];
                for (; value != end; ++value, ++g)
                    *value = topType == 0 && g->weightState != GratingNotSet ? g->secondValue : 0.0;
            });
            for (int k = m; k < secondRow.GetCount(); ++k)
                secondRow[k] = 0.0;
        }
    }
    buffer.transform = CTransform2D();
    buffer.state = BufferRendered;
}

// ---------------------------------------------------------------------------
// Icon

bool EncodeBmpDataUri(const CPaint& surface, CString& out)
{
    const int w = surface.GetBufferWidth();
    const int h = surface.GetBufferHeight();
    const uint8_t* pixels = surface.GetPixels();
    if (pixels == nullptr || w <= 0 || h <= 0)
        return false;
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24);
    if (bitmap == nullptr)
        return false;
    // Resolutions are written as 0, like every icon the pages receive.
    FreeImage_SetDotsPerMeterX(bitmap, 0);
    FreeImage_SetDotsPerMeterY(bitmap, 0);
    // Both are bottom-up: stored row r is scan line r.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    const size_t stride = static_cast<size_t>(surface.GetStride()) * 3;
    for (int r = 0; r < h; ++r)
        std::memcpy(FreeImage_GetScanLine(bitmap, r), pixels + stride * r, rowBytes);

    bool ok = false;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    if (memory != nullptr) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_SaveToMemory(FIF_BMP, bitmap, memory, BMP_DEFAULT) &&
            FreeImage_AcquireMemory(memory, &data, &size) && data != nullptr) {
            // The information header carries the pixel bytes' size, which
            // the encoder leaves 0 for uncompressed pictures.
            std::vector<uint8_t> bytes(data, data + size);
            uint32_t pixelOffset = 0;
            if (bytes.size() >= 54)
                std::memcpy(&pixelOffset, bytes.data() + 10, 4);
            if (pixelOffset >= 54 && pixelOffset <= bytes.size()) {
                const uint32_t imageSize = static_cast<uint32_t>(bytes.size() - pixelOffset);
                std::memcpy(bytes.data() + 34, &imageSize, 4);
            }
            std::u16string text = u"data:image/bmp;base64,";
            AppendBase64(text, bytes.data(), bytes.size());
            out = CString(std::move(text));
            ok = true;
        }
        FreeImage_CloseMemory(memory);
    }
    FreeImage_Unload(bitmap);
    return ok;
}
