#include "blocks/render/block_rendering.h"

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "blocks/document_services.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

std::atomic<CBlockDocument*> g_currentDocument{nullptr};
std::atomic<CBlockBuffer*> g_sharedTemporaryBuffer{nullptr};

// A colour channel computed in doubles, truncated toward zero into a byte.
// Parameters and weights come from files and may be anything: NaN gives 0 and
// values outside the byte range are clamped before the conversion.
uint8_t TruncateToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}

// A colour channel rounded half away from zero into a byte, clamped.
uint8_t RoundToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(Round(value));
}

// The rebuild of a colour in the HSL model with some components replaced.
CRgba WithHsl(const CRgba& colour, double hue, double saturation, double lightness)
{
    CRgba result = colour;
    HslToRgb(hue, saturation, lightness, result.red, result.green, result.blue);
    return result;
}

void ToHsl(const CRgba& colour, double& hue, double& saturation, double& lightness)
{
    RgbToHsl(colour.red, colour.green, colour.blue, hue, saturation, lightness);
}

uint8_t Average(uint8_t a, uint8_t b)
{
    return static_cast<uint8_t>((a + b) >> 1);
}

bool Flag(uint8_t value)
{
    return value != 0;
}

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

// Calls f(element, index) for the elements begin .. end - 1 of a segmented
// array, one address per segment.
template <class Array, class F>
void ForEachInRange(Array& array, int begin, int end, F&& f)
{
    while (begin < end) {
        int segment, first;
        std::remove_cvref_t<Array>::Locate(begin, segment, first);
        const int stop = std::min(end, segment_array_detail::kSegmentFirst[segment + 1]);
        auto* p = &array[begin];
        for (; begin < stop; ++begin, ++p)
            f(*p, begin);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Document services

CBlockDocument* CBlockDocument::GetCurrent()
{
    return g_currentDocument.load();
}

void CBlockDocument::SetCurrent(CBlockDocument* document)
{
    g_currentDocument.store(document);
}

CBlockBuffer* GetSharedTemporaryBuffer()
{
    return g_sharedTemporaryBuffer.load();
}

void SetSharedTemporaryBuffer(CBlockBuffer* buffer)
{
    g_sharedTemporaryBuffer.store(buffer);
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
        int c = 0;
        while (c < n) {
            int segment, first;
            TSegmentArray<CBufferCell>::Locate(c, segment, first);
            const int stop = std::min(n, segment_array_detail::kSegmentFirst[segment + 1]);
            CBufferCell* out = &to[c];
            const CGratingCell* in = &from[c];
            if (topType == 0)
                commitRun(out, in, stop - c, [](const CGratingCell& g) { return g.weight; });
            else if (topType == 1)
                commitRun(out, in, stop - c, [&](const CGratingCell& g) {
                    return (g.normal.x * dx + g.normal.y * dy + offset + 1.0) / 2.0;
                });
            else
                commitRun(out, in, stop - c, [](const CGratingCell&) { return 0.0; });
            c = stop;
        }
        for (int k = n; k < to.GetCount(); ++k)
            to[k] = CBufferCell{};
        if (second) {
            // The second value of a present cell with the block's own weights;
            // 0 everywhere else.
            TSegmentArray<double>& secondRow = buffer.secondValues.rows[r];
            const int m = std::min(n, secondRow.GetCount());
            if (topType == 0) {
                ForEachPair(secondRow, from, m, [](double& value, const CGratingCell& g, int) {
                    value = g.weightState != GratingNotSet ? g.secondValue : 0.0;
                });
            } else {
                ForEachPair(secondRow, from, m, [](double& value, const CGratingCell&, int) { value = 0.0; });
            }
            for (int k = m; k < secondRow.GetCount(); ++k)
                secondRow[k] = 0.0;
        }
    }
    buffer.transform = CTransform2D();
    buffer.state = BufferRendered;
}

// ---------------------------------------------------------------------------
// Buffers and rendering

CBlockBuffer* CBlock::GetBuffer(EBufferObject target)
{
    switch (target) {
    case BufferObjectRender:
        return &renderBuffer;
    case BufferObjectIcon:
    case BufferObjectIconCells:
        return &iconBuffer;
    case BufferObjectTemporary:
        return GetSharedTemporaryBuffer();
    }
    return nullptr;
}

CCriticalSection* CBlock::GetLock(EBufferObject target)
{
    switch (target) {
    case BufferObjectRender:
        return &renderLock;
    case BufferObjectIcon:
    case BufferObjectIconCells:
    case BufferObjectTemporary:
        return &iconLock;
    }
    return nullptr;
}

bool CBlock::UpdateBuffer(EBufferObject target, const CPaintNormalBase& view,
                          CBackgroundThreadPaintBase* thread, EUpdateUrgency urgency,
                          const CUpdateUrgency* record, const CRectangle* clip)
{
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        if (!IsCurveStateUsable(GetCurveState(curve)))
            return false;
    }
    CCriticalSection* lock = GetLock(target);
    if (lock == nullptr)
        return false;
    CCriticalSectionLock guard(*lock);
    CBlockBuffer* buffer = GetBuffer(target);
    if (buffer == nullptr)
        return false;

    const int32_t state = buffer->state;
    if (state == BufferRendered)
        return true;
    if (state == BufferApproximate &&
        (urgency == UpdateUrgencyDraft || (record != nullptr && record->IsHeld())))
        return true;

    // All scratch data of the render lives here: the canvas and the icon of
    // one block may render at the same time on two threads.
    CGrating_ grating(this);
    if (thread != nullptr)
        thread->progress.Clear();
    const bool done = Go(grating, nullptr, view, thread, target, urgency, record, clip);
    if (!done || CBackgroundThreadBase::ShouldStop(thread)) {
        buffer->state = BufferMustRender;
        return false;
    }
    Commit(*buffer, grating, *this);
    return true;
}

bool CBlock::PaintBuffer(CPaintNormal* surface, CPaintCellGrid* grid, EBufferObject target,
                         CBackgroundThreadPaintBase* thread)
{
    CCriticalSection* lock = GetLock(target);
    if (lock == nullptr)
        return false;
    CCriticalSectionLock guard(*lock);
    CBlockBuffer* buffer = GetBuffer(target);
    if (buffer == nullptr || buffer->state == BufferMustRender)
        return false;
    if (target == BufferObjectIcon ? surface == nullptr : grid == nullptr)
        return false;

    const TGrid<CBufferCell>& cells = buffer->cells;
    if (grid != nullptr) {
        grid->ResetToRect(cells.left, cells.top, cells.right, cells.bottom);
        grid->transform = buffer->transform;
    }
    const bool second = buffer->hasSecondChannel;
    const int secondRows = second ? buffer->secondValues.rows.GetCount() : 0;
    const int rowCount = cells.rows.GetCount();
    // Neighbouring pixels mostly share their weight (a solid block has one
    // weight only): the gradient colour of the last weight is kept.
    const bool gradientOnly = !second && (target != BufferObjectIcon || colorMode == ColorModeGradient);
    double lastWeight = 0.0;
    CRgba lastColor = GetGradientColor(false, lastWeight, 0.0);
    // Gradient colours painted into a surface that keeps no hit records go
    // straight into its scan lines where the surface's blend gives the source
    // colour itself (Replace, or Mix with an opaque colour); every other pixel
    // goes through SetPixel. Rows and columns outside the surface are skipped.
    const bool directSurface =
        gradientOnly && target == BufferObjectIcon && surface->HasPixels() &&
        (surface->GetObjectInfos() == nullptr || surface->recordingSuspended) &&
        (surface->GetBlendMode() == EBlendMode::Replace || surface->GetBlendMode() == EBlendMode::Mix);
    for (int r = 0; r < rowCount; ++r) {
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        const int y = cells.top + r;
        if (directSurface) {
            const int surfaceWidth = surface->GetBufferWidth();
            const int surfaceHeight = surface->GetBufferHeight();
            const int64_t sy = static_cast<int64_t>(y) - surface->scrollY;
            if (sy < 0 || sy >= surfaceHeight)
                continue;
            const TSegmentArray<CBufferCell>& row = cells.rows[r];
            const int64_t shift = static_cast<int64_t>(cells.left) - surface->scrollX; // sx of column 0
            const int begin = static_cast<int>(std::max<int64_t>(0, -shift));
            const int end = static_cast<int>(std::min<int64_t>(row.GetCount(), surfaceWidth - shift));
            if (begin >= end)
                continue;
            const int line = surfaceHeight - 1 - static_cast<int>(sy);
            uint8_t* pixels = surface->GetPixels() + static_cast<size_t>(line) * surface->GetStride() * 3;
            uint8_t* alphaMap = surface->GetAlphaMap();
            const bool replace = surface->GetBlendMode() == EBlendMode::Replace;
            const int alphaRow = line * surfaceWidth;
            ForEachInRange(row, begin, end, [&](const CBufferCell& cell, int c) {
                if (!cell.present)
                    return;
                if (!(cell.weight == lastWeight)) {
                    lastWeight = cell.weight;
                    lastColor = GetGradientColor(false, lastWeight, 0.0);
                }
                const CRgba& k = lastColor;
                const int sx = static_cast<int>(shift + c);
                if (replace) {
                    if (alphaMap != nullptr)
                        alphaMap[alphaRow + sx] = k.alpha;
                } else if (k.alpha != 255) {
                    surface->SetPixel(sx, static_cast<int>(sy), k.red, k.green, k.blue, k.alpha);
                    return;
                }
                uint8_t* p = pixels + static_cast<size_t>(sx) * 3;
                p[0] = k.blue;
                p[1] = k.green;
                p[2] = k.red;
            });
            continue;
        }
        const TSegmentArray<double>* secondRow = r < secondRows ? &buffer->secondValues.rows[r] : nullptr;
        cells.rows[r].ForEach([&](const CBufferCell& cell, int c) {
            if (!cell.present)
                return;
            const int x = cells.left + c;
            if (gradientOnly) {
                if (!(cell.weight == lastWeight)) {
                    lastWeight = cell.weight;
                    lastColor = GetGradientColor(false, lastWeight, 0.0);
                }
                const CRgba& k = lastColor;
                if (target == BufferObjectIcon) {
                    const int64_t sx = static_cast<int64_t>(x) - surface->scrollX;
                    const int64_t sy = static_cast<int64_t>(y) - surface->scrollY;
                    if (sx >= 0 && sy >= 0 && sx < surface->GetBufferWidth() &&
                        sy < surface->GetBufferHeight())
                        surface->SetPixel(static_cast<int>(sx), static_cast<int>(sy), k.red, k.green, k.blue,
                                          k.alpha);
                } else {
                    grid->SetCell(x, y, k.red, k.green, k.blue, k.alpha, this, 1);
                }
                return;
            }
            const double v = secondRow != nullptr && c < secondRow->GetCount() ? (*secondRow)[c] : 0.0;
            if (target == BufferObjectIcon)
                PaintPixel(*surface, x, y, second, cell.weight, v);
            else
                PaintCell(*grid, x, y, second, cell.weight, v);
        });
    }
    return true;
}

CRgba CBlock::GetGradientColor(bool hasSecondValue, double w, double v) const
{
    const CRgba& a = colorPair.first;
    const CRgba& b = colorPair.second;
    CRgba c;
    c.red = TruncateToByte(a.red * (1.0 - w) + b.red * w);
    c.green = TruncateToByte(a.green * (1.0 - w) + b.green * w);
    c.blue = TruncateToByte(a.blue * (1.0 - w) + b.blue * w);
    c.alpha = TruncateToByte(a.alpha * (1.0 - w) + b.alpha * w);
    if (hasSecondValue)
        AdjustColorByWeight(c.red, c.green, c.blue, c.alpha, v);
    return c;
}

void CBlock::PaintPixel(CPaintNormal& surface, int x, int y, bool hasSecondValue, double w, double v) const
{
    const int64_t sx = static_cast<int64_t>(x) - surface.scrollX;
    const int64_t sy = static_cast<int64_t>(y) - surface.scrollY;
    if (sx < 0 || sy < 0 || sx >= surface.GetBufferWidth() || sy >= surface.GetBufferHeight())
        return;
    const int px = static_cast<int>(sx);
    const int py = static_cast<int>(sy);

    switch (colorMode) {
    case ColorModeGradient: {
        const CRgba c = GetGradientColor(hasSecondValue, w, v);
        surface.SetPixel(px, py, c.red, c.green, c.blue, c.alpha);
        break;
    }
    case ColorModeBrightness: {
        uint8_t r, g, b;
        surface.GetPixel(px, py, r, g, b);
        ShiftBrightness(r, g, b, (brighten ? 1.0 : -1.0) * brightness * w);
        surface.SetPixel(px, py, r, g, b, surface.color.alpha);
        break;
    }
    case ColorModeHue: {
        uint8_t r, g, b;
        surface.GetPixel(px, py, r, g, b);
        double h, s, l;
        RgbToHsl(r, g, b, h, s, l);
        uint8_t nr = r, ng = g, nb = b;
        HslToRgb(hue, 1.0, l, nr, ng, nb);
        const double k = hueStrength * w;
        surface.SetPixel(px, py, TruncateToByte(r * (1.0 - k) + nr * k),
                         TruncateToByte(g * (1.0 - k) + ng * k), TruncateToByte(b * (1.0 - k) + nb * k),
                         surface.color.alpha);
        break;
    }
    case ColorModeDye: {
        const CRgba c = InterpolateColor(dyePair.first, dyePair.second, 1.0 - w);
        surface.SetPixel(px, py, c.red, c.green, c.blue, c.alpha);
        break;
    }
    case ColorModeTransparency: {
        const double t = transparency1 + (transparency2 - transparency1) * w;
        surface.SetPixel(px, py, 128, 128, 128, RoundToByte((1.0 - t) * 255.0));
        break;
    }
    default:
        break; // a mode this program does not know paints nothing
    }
}

void CBlock::PaintCell(CPaintCellGrid& grid, int x, int y, bool hasSecondValue, double w, double v)
{
    const CRgba c = GetGradientColor(hasSecondValue, w, v);
    grid.SetCell(x, y, c.red, c.green, c.blue, c.alpha, this, 1);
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

void CBlock::GetIconDataUri(CString& out)
{
    out.Empty();
    // The view is the call's own: icons of one block may be made on several
    // threads, one after the other under the icon lock.
    CPaintNormal view;
    view.SetSize(kIconSize, kIconSize);
    view.FitRect(0.0, 0.0, 1.0, 1.0);
    view.SetColor(255, 255, 255, 255);
    view.FillRect(CRectangle{0, 0, kIconSize - 1, kIconSize - 1});
    bool painted = false;
    {
        CCriticalSectionLock guard(iconLock);
        iconBuffer.state = BufferMustRender;
        // The icon outlines may have been built at another view (a tree icon
        // fitted to the block): the render at this view rebuilds them.
        for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
            if (CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineIcon))
                outline->state = OutlineRebuild;
        }
        // Only the icon's pixels are rendered: a point far outside the picture
        // (a damaged or hostile file) must not size the grids to its reach.
        const CRectangle iconRect{0, 0, kIconSize - 1, kIconSize - 1};
        painted = UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, &iconRect) &&
                  PaintBuffer(&view, nullptr, BufferObjectIcon, nullptr);
    }
    if (painted)
        EncodeBmpDataUri(view, out);
}

// ---------------------------------------------------------------------------
// Colour-pair operations

void CBlock::SetDyeSettings(CColorPair& pair, const uint8_t (&flags)[5])
{
    auto newlySet = [&](int k) { return Flag(flags[k]) && Flag(flags[k]) != Flag(pair.options[k]); };
    CRgba& a = pair.first;
    CRgba& b = pair.second;
    if (newlySet(ColorOptionCommonHue)) {
        double ha, sa, la, hb, sb, lb;
        ToHsl(a, ha, sa, la);
        ToHsl(b, hb, sb, lb);
        double sum = 0;
        int n = 0;
        if (sa != 0 && la != 0)
            sum += ha, ++n;
        if (sb != 0 && lb != 0)
            sum += hb, ++n;
        if (n > 0) {
            const double common = sum / n;
            a = WithHsl(a, common, sa, la);
            b = WithHsl(b, common, sb, lb);
        }
    }
    if (newlySet(ColorOptionCommonHueSaturation)) {
        double ha, sa, la, hb, sb, lb;
        ToHsl(a, ha, sa, la);
        ToHsl(b, hb, sb, lb);
        const double h = (ha + hb) / 2;
        const double s = (sa + sb) / 2;
        a = WithHsl(a, h, s, la);
        b = WithHsl(b, h, s, lb);
    }
    if (newlySet(ColorOptionCommonColor)) {
        a.red = b.red = Average(a.red, b.red);
        a.green = b.green = Average(a.green, b.green);
        a.blue = b.blue = Average(a.blue, b.blue);
    }
    if (newlySet(ColorOptionCommonAlpha))
        a.alpha = b.alpha = Average(a.alpha, b.alpha);
    if (newlySet(ColorOptionCommonColorAlpha)) {
        a.red = b.red = Average(a.red, b.red);
        a.green = b.green = Average(a.green, b.green);
        a.blue = b.blue = Average(a.blue, b.blue);
        a.alpha = b.alpha = Average(a.alpha, b.alpha);
    }
    for (int k = 0; k < 5; ++k)
        pair.options[k] = flags[k];
}

void ApplyDyeColour(CRgba& colour, const CRgba& picked, const uint8_t (&flags)[5])
{
    double hp, sp, lp, h, s, l;
    if (Flag(flags[ColorOptionCommonHue])) {
        ToHsl(picked, hp, sp, lp);
        if (sp != 0 && lp != 0) {
            ToHsl(colour, h, s, l);
            colour = WithHsl(colour, hp, s, l);
        }
    }
    if (Flag(flags[ColorOptionCommonHueSaturation])) {
        ToHsl(picked, hp, sp, lp);
        ToHsl(colour, h, s, l);
        colour = WithHsl(colour, hp, sp, l);
    }
    if (Flag(flags[ColorOptionCommonColor])) {
        colour.red = picked.red;
        colour.green = picked.green;
        colour.blue = picked.blue;
    }
    if (Flag(flags[ColorOptionCommonAlpha]))
        colour.alpha = picked.alpha;
    if (Flag(flags[ColorOptionCommonColorAlpha]))
        colour = picked;
}
