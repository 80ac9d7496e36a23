#include "blocks/render/icon.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "blocks/block.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_drawing.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/bmp_data_uri.h"

namespace {

constexpr int kCheckerSquare = 8;

// A content coordinate computed in 64 bits, kept in the 32-bit range.
int32_t ToContent(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---------------------------------------------------------------------------
// Views

CIcon::CIcon()
{
    SetPixelView(0, 0, 1, 1, 200);
}

bool CIcon::FitWorldRect(double left, double top, double right, double bottom)
{
    SetSize(kThumbnailSize, kThumbnailSize);
    return FitRect(left, top, right, bottom);
}

void CIcon::SetPixelView(int left, int top, int right, int bottom, int w)
{
    if (w < 1)
        return;
    SetSize(w, kHeight);
    contentWidth = right;
    contentHeight = bottom;
    scrollX = ToContent(left + (static_cast<int64_t>(right) - left - w + 1) / 2);
    scrollY = ToContent(top + (static_cast<int64_t>(bottom) - top - (kHeight - 1)) / 2);
    if (right > 0)
        zoom = static_cast<double>(w) / right;
    aspect = static_cast<double>(kHeight) / w;
}

// ---------------------------------------------------------------------------
// Rendering

void CIcon::FillSquare(uint8_t red, uint8_t green, uint8_t blue)
{
    SetColor(red, green, blue, 255);
    FillRect(CRectangle{0, 0, kThumbnailSize - 1, kThumbnailSize - 1});
}

void CIcon::FillCheckerboard()
{
    for (int i = 0; i * kCheckerSquare < height; ++i) {
        for (int j = 0; j * kCheckerSquare < width; ++j) {
            const uint8_t shade = (i + j) % 2 != 0 ? 255 : 0;
            SetColor(shade, shade, shade, 255);
            FillRect(CRectangle{j * kCheckerSquare, i * kCheckerSquare, (j + 1) * kCheckerSquare - 1,
                                (i + 1) * kCheckerSquare - 1});
        }
    }
}

// Transparency shows over a checkerboard; the other modes over a square that
// is bluish for a selected block, darker where the block brightens and grey
// where it shifts hues.
void CIcon::FillBackground(const CBlock& block, bool highlighted)
{
    if (block.colorMode == ColorModeTransparency) {
        FillCheckerboard();
        return;
    }
    uint8_t g = 255, b = 255;
    if (block.selected && !highlighted)
        g = 230, b = 250;
    if (block.colorMode == ColorModeBrightness && block.brighten)
        g >>= 1, b >>= 1;
    else if (block.colorMode == ColorModeHue)
        g = b = 128;
    FillSquare(g, g, b);
}

// A buffer that must be rendered (or was only mapped from another scale) is
// rendered afresh at a view fitted to the block: the icon outlines may have
// been built at another view, so they are rebuilt too. A rendered buffer is
// shown at the view it was rendered at, centred on its pixels.
bool CIcon::ChooseBlockView(CBlock& block)
{
    const CBlockBuffer& buffer = block.iconBuffer;
    if (buffer.state == BufferRendered) {
        SetPixelView(buffer.cells.left, buffer.cells.top, buffer.cells.right, buffer.cells.bottom, kHeight);
        return true;
    }
    double left, top, right, bottom;
    block.GetBoundingBox(left, top, right, bottom);
    if (!FitWorldRect(left, top, right, bottom))
        return false;
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        if (CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineIcon))
            outline->state = OutlineRebuild;
    }
    return true;
}

bool CIcon::RenderBlock(CString& out, CBlock& block, bool highlighted)
{
    CCriticalSectionLock hold(lock);
    CCriticalSectionLock holdBlock(block.iconLock);
    if (!ChooseBlockView(block))
        return false;
    FillBackground(block, highlighted);
    // Only the icon's own pixels are rendered.
    const CRectangle visible{scrollX, scrollY, ToContent(static_cast<int64_t>(scrollX) + width - 1),
                             ToContent(static_cast<int64_t>(scrollY) + height - 1)};
    if (!block.UpdateBuffer(BufferObjectIcon, *this, nullptr, UpdateUrgencyFull, nullptr, &visible) ||
        !block.PaintBuffer(this, nullptr, BufferObjectIcon, nullptr))
        return false;
    GetDataUri(out);
    return true;
}

bool CIcon::RenderCurve(CString& out, CCurve& curve, int segment)
{
    if (curve.points.count < 2)
        return false;
    CCriticalSectionLock hold(lock);
    CCurveOutline* outline = curve.GetOutline(CCurve::kOutlineIcon2);
    if (outline == nullptr)
        return false;
    if (outline->state == OutlineRebuild) {
        double left, top, right, bottom;
        curve.GetBounds(left, top, right, bottom);
        if (!FitWorldRect(left, top, right, bottom))
            return false;
    } else {
        SetPixelView(outline->minX, outline->minY, outline->maxX, outline->maxY, kHeight);
    }
    FillSquare(255, 255, 255);
    curve.Draw(*this, nullptr, CCurve::kOutlineIcon2, nullptr, DashSolid, false, UpdateUrgencyFull, nullptr,
               nullptr, segment, false);
    GetDataUri(out);
    return true;
}

void CIcon::GetDataUri(CString& out)
{
    CCriticalSectionLock hold(lock);
    EncodeBmpAsDataUri(*this, out);
}
