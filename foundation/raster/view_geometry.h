// Views on the picture: a zoom, an aspect ratio and a scroll position that map
// world coordinates (doubles; the picture's longer side spans 1.0, which is
// 800 pixels at zoom 1) to the pixels of a surface.
//
// Content pixel = world x zoom x 800 (rounded half away from zero); surface
// pixel = content pixel - scroll.
//
// A view is part of its paint surface and, like it, used by one thread at a
// time; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/raster/paint_surface.h"

// Scrolling: the content pixel shown at the surface's top-left corner and the
// size of the whole picture at the current zoom. The raster size (CPaintBase)
// is the visible part.
class CScrollPaintBase : public virtual CPaintBase {
public:
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t contentWidth = 0;
    int32_t contentHeight = 0;
};

class CScrollPaint : public CPaint, public virtual CScrollPaintBase {
public:
    CScrollPaint();

    // A drag step to the pointer position (x, y) in surface pixels: the picture
    // follows the pointer, the scroll stays inside [0, content - raster], and
    // the pointer becomes the new anchor.
    void ScrollTo(int x, int y);

    // Called after a drag step with the state before it.
    virtual void OnViewChanged(CScrollPaintBase previous);

    int32_t dragAnchorX = 0;
    int32_t dragAnchorY = 0;
};

// Zoom and aspect: the picture's longer side is 800 x zoom pixels; aspect is
// picture height / picture width.
class CPaintNormalBase : public virtual CScrollPaintBase {
public:
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 10.0;

    double zoom = 1.0;
    double aspect = 0.75;

    // (1, aspect) when aspect <= 1, else (1 / aspect, 1): the picture spans
    // world [0, fx] x [0, fy].
    void GetAspectFactors(double& fx, double& fy) const;
    // The content size at the current zoom.
    void GetPixelSize(int& pixelWidth, int& pixelHeight) const;
    // A world width and height in content pixels.
    void WorldToPixelSize(double worldWidth, double worldHeight, int& pixelWidth, int& pixelHeight) const;
    // Takes raster size, scroll, content size, zoom and aspect of the other
    // view. A CPaintNormalBase on its own is the plain copy that owners keep
    // as "the previous view".
    void CopyView(const CPaintNormalBase& other);
};

class CPaintNormal : public CScrollPaint, public CPaintNormalBase {
public:
    // Zoom 1, aspect 0.75, content 800 x 600.
    CPaintNormal();

    // A view whose raster is the whole picture of width x height pixels. Only
    // the size fields change. False, with nothing changed, for a size below 1.
    bool SetPictureSize(int pictureWidth, int pictureHeight);

    // A 48 x 48 view of the world rectangle with a 10 % margin on each side
    // (thumbnails). A rectangle thinner than kMinThumbnailExtent is widened
    // about its centre; non-finite or reversed bounds change nothing and give
    // false.
    bool FitRect(double left, double top, double right, double bottom);

    // Fits the world rectangle into the present raster, centred, then zooms by
    // `wheelSteps` about the raster's centre. A rectangle too small for the
    // largest zoom is widened about its centre; non-finite or reversed bounds,
    // or an empty raster, change nothing and give false.
    bool FitToRect(double left, double top, double right, double bottom, int wheelSteps);

    // Zooms by 1.001^delta (delta taken as a signed 16-bit wheel value) about
    // the surface pixel (x, y), keeping the world point under it where the
    // scroll range allows. The zoom stays within [kMinZoom, kMaxZoom].
    void ZoomAtPoint(int x, int y, int wheelDelta);

    // Owners call it after they change the zoom, with the view saved before.
    virtual void OnScaleChanged(CPaintNormalBase previous);

    // The thumbnail raster size and the smallest extent FitRect fits (the one
    // that makes the largest zoom).
    static constexpr int kThumbnailSize = 48;
    static constexpr double kMinThumbnailExtent = kThumbnailSize / (1.2 * 800 * kMaxZoom);

private:
    // Scroll that puts world coordinate `start` of an extent `extent` in the
    // middle of a raster of `raster` pixels, clamped to the content.
    int CentredScroll(double start, double extent, int raster, int content) const;
};
