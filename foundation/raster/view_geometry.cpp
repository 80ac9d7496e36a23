/*
 * Keeps the zoom, content size and scroll position of a view consistent while it is dragged,
 * fitted or zoomed. Virtual inheritance gives the scrolling and zooming classes one common set of
 * size and scroll fields. The scroll range depends on the content size, which depends on the zoom,
 * so methods that change the zoom update these in that order. ScrollTo reports through
 * OnViewChanged, whereas the fitting and zooming methods call no hook.
 */
#include "foundation/raster/view_geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/raster/transform.h"

namespace {

// Clamps a scroll position into [0, content - raster]; a content smaller than
// the raster scrolls to 0.
int32_t ClampScroll(int64_t scroll, int64_t content, int64_t raster)
{
    // The lower bound is applied last, so it wins when the content is smaller: content 600 in a
    // raster of 800 gives at most -200 and then 0. The 64-bit operands keep the subtraction from
    // overflowing.
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(content - raster, scroll)));
}

// Fitting never yields a zoom below this, so a huge (finite) rectangle still
// gives a view in which every division by the zoom stays finite.
constexpr double kFitMinZoom = 1e-6;

} // namespace

// ---------------------------------------------------------------------------
// CScrollPaint

CScrollPaint::CScrollPaint()
{
    scrollX = 0;
    scrollY = 0;
    // Content equal to the raster leaves 0 as the only scroll position.
    contentWidth = width;
    contentHeight = height;
}

void CScrollPaint::ScrollTo(int x, int y)
{
    const CScrollPaintBase previous = *this;
    // The scroll moves against the pointer: scroll 100 with the anchor at 50 and the pointer at 80
    // gives 70. The anchor must hold the drag's starting point before the first step.
    scrollX = ClampScroll(static_cast<int64_t>(scrollX) + dragAnchorX - x, contentWidth, width);
    scrollY = ClampScroll(static_cast<int64_t>(scrollY) + dragAnchorY - y, contentHeight, height);
    // The anchor follows even when the scroll was clamped, so after a drag past the edge the
    // picture moves as soon as the pointer turns back.
    dragAnchorX = x;
    dragAnchorY = y;
    OnViewChanged(previous);
}

void CScrollPaint::OnViewChanged(CScrollPaintBase) {}

// ---------------------------------------------------------------------------
// CPaintNormalBase

void CPaintNormalBase::GetAspectFactors(double& fx, double& fy) const
{
    // The longer side always gets 1: aspect 0.75 gives (1, 0.75), aspect 2 gives (0.5, 1).
    if (aspect <= 1) {
        fx = 1;
        fy = aspect;
    } else {
        fx = 1 / aspect;
        fy = 1;
    }
}

void CPaintNormalBase::GetPixelSize(int& pixelWidth, int& pixelHeight) const
{
    double fx, fy;
    GetAspectFactors(fx, fy);
    pixelWidth = RoundToPixel(zoom * fx * 800);
    pixelHeight = RoundToPixel(zoom * fy * 800);
}

void CPaintNormalBase::WorldToPixelSize(double worldWidth, double worldHeight, int& pixelWidth,
                                        int& pixelHeight) const
{
    pixelWidth = RoundToPixel(worldWidth * zoom * 800);
    pixelHeight = RoundToPixel(worldHeight * zoom * 800);
}

void CPaintNormalBase::CopyView(const CPaintNormalBase& other)
{
    width = other.width;
    height = other.height;
    scrollX = other.scrollX;
    scrollY = other.scrollY;
    contentWidth = other.contentWidth;
    contentHeight = other.contentHeight;
    zoom = other.zoom;
    aspect = other.aspect;
}

// ---------------------------------------------------------------------------
// CPaintNormal

CPaintNormal::CPaintNormal()
{
    zoom = 1.0;
    aspect = 0.75;
    int w, h;
    // Replaces the content size set by the CScrollPaint constructor, which was the raster size.
    GetPixelSize(w, h);
    contentWidth = w;
    contentHeight = h;
}

bool CPaintNormal::SetPictureSize(int pictureWidth, int pictureHeight)
{
    if (pictureWidth < 1 || pictureHeight < 1)
        return false;
    width = contentWidth = pictureWidth;
    height = contentHeight = pictureHeight;
    scrollX = 0;
    scrollY = 0;
    aspect = static_cast<double>(pictureHeight) / pictureWidth;
    // Chosen so that GetPixelSize returns the picture's own size: 1600 x 400 has aspect 0.25 and
    // zoom 2. The zoom limits are not applied, so a 40 x 30 picture gets 0.05.
    zoom = aspect <= 1 ? pictureWidth / 800.0 : pictureHeight / 800.0;
    return true;
}

bool CPaintNormal::FitRect(double left, double top, double right, double bottom)
{
    const double w = right - left;
    const double h = bottom - top;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || !std::isfinite(left) ||
        !std::isfinite(top))
        return false;
    // A point or a hair-thin rectangle gets the smallest extent, so the zoom
    // stays finite; the margins below keep it centred.
    const double extent = std::max(w / kThumbnailSize >= h / kThumbnailSize ? w : h, kMinThumbnailExtent);
    // For (0.2, 0.2)-(0.7, 0.4) the extent is 0.5 and gx 0.6, so the margins are 0.05 and 0.2 and
    // one world unit is 80 pixels.
    const double gx = extent * 1.2;
    const double gy = gx;
    const double marginX = (gx - w) / 2;
    const double marginY = (gy - h) / 2;
    width = kThumbnailSize;
    height = kThumbnailSize;
    aspect = 1;
    // The content ends at the far margin, not at the picture's edge. In the example above it is 60
    // x 48, so the scroll limit of 12 is just the position of the left margin. A margin reaching
    // below world 0 is cut by the clamp.
    contentWidth = RoundToPixel((right + marginX) * kThumbnailSize / gx);
    contentHeight = RoundToPixel((bottom + marginY) * kThumbnailSize / gy);
    scrollX = ClampScroll(RoundToPixel((left - marginX) * kThumbnailSize / gx), contentWidth, kThumbnailSize);
    scrollY = ClampScroll(RoundToPixel((top - marginY) * kThumbnailSize / gy), contentHeight, kThumbnailSize);
    zoom = kThumbnailSize / gx / 800;
    return true;
}

int CPaintNormal::CentredScroll(double start, double extent, int raster, int content) const
{
    // Uses the present zoom, so that must be set first. At zoom 1 a raster of 400 shows 0.5 units;
    // start 0.5 with extent 0.1 gives scroll 240, placing the middle, 440, at raster pixel 200.
    const double scale = zoom * 800;
    return ClampScroll(RoundToPixel((start - (raster / scale - extent) * 0.5) * scale), content, raster);
}

bool CPaintNormal::FitToRect(double left, double top, double right, double bottom, int wheelSteps)
{
    double w = right - left;
    double h = bottom - top;
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || !std::isfinite(left) ||
        !std::isfinite(top))
        return false;
    if (width < 1 || height < 1)
        return false;
    // A rectangle smaller than what the largest zoom shows (a single selected
    // point, a straight line) is widened about its centre.
    const double minWidth = width / (kMaxZoom * 800);
    const double minHeight = height / (kMaxZoom * 800);
    // At a raster width of 800 the minimum is 0.1, so a point at 0.5 becomes 0.45 to 0.55. The
    // left edge is moved first, while w still holds the old width.
    if (w < minWidth) {
        left = left + w / 2 - minWidth / 2;
        w = minWidth;
    }
    if (h < minHeight) {
        top = top + h / 2 - minHeight / 2;
        h = minHeight;
    }
    // Compares w / width with h / height without dividing; the side that fills more of the raster
    // sets the zoom, so the other fits too. A 0.5 x 0.5 rectangle in 800 x 600 is limited by its
    // height and gets zoom 1.5.
    if (static_cast<double>(height) * w >= static_cast<double>(width) * h)
        zoom = width / (w * 800);
    else
        zoom = height / (h * 800);
    // The lower bound lies below kMinZoom, so fitting may show more than the wheel allows; wheel
    // steps applied afterwards raise the zoom to at least kMinZoom.
    zoom = std::clamp(zoom, kFitMinZoom, kMaxZoom);
    int cw, ch;
    GetPixelSize(cw, ch);
    contentWidth = cw;
    contentHeight = ch;
    scrollX = CentredScroll(left, w, width, contentWidth);
    scrollY = CentredScroll(top, h, height, contentHeight);
    if (wheelSteps != 0)
        ZoomAtPoint(width / 2, height / 2, wheelSteps);
    return true;
}

void CPaintNormal::ZoomAtPoint(int x, int y, int wheelDelta)
{
    // Keeps the low 16 bits as a signed number, so 65416 counts as -120.
    const int16_t delta = static_cast<int16_t>(wheelDelta);
    const double oldScale = zoom * 800;
    // The world point under (x, y) must be worked out before the zoom changes.
    const double worldX = (x + static_cast<double>(scrollX)) / oldScale;
    const double worldY = (y + static_cast<double>(scrollY)) / oldScale;
    zoom = zoom * std::pow(1.001, delta);
    // "!(zoom >= min)" also repairs a zoom that is not a number.
    if (!(zoom >= kMinZoom))
        zoom = kMinZoom;
    if (zoom > kMaxZoom)
        zoom = kMaxZoom;
    int cw, ch;
    GetPixelSize(cw, ch);
    contentWidth = cw;
    contentHeight = ch;
    const double scale = zoom * 800;
    // Solves for the scroll that puts the point back under x: with scroll 300 and x = 100 at zoom
    // 1 it is 0.5, and at zoom 2 the scroll becomes 800 - 100 = 700.
    scrollX = ClampScroll(RoundToPixel((worldX - x / scale) * scale), contentWidth, width);
    scrollY = ClampScroll(RoundToPixel((worldY - y / scale) * scale), contentHeight, height);
}

void CPaintNormal::OnScaleChanged(CPaintNormalBase) {}
