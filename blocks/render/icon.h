// Icons of blocks and curves: CIcon is a view, 48 pixels high, into which one
// block or one curve is rendered, and which is then encoded as a 24-bit BMP in
// a "data:image/bmp;base64," URI (foundation/raster/bmp_data_uri.h), the form
// in which the pages receive pictures.
//
// Threads: an icon object may be used from several threads; every render and
// encoding holds the icon's lock. Rendering a block also holds the block's
// icon lock, always after the icon's own.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/raster/view_geometry.h"
#include "platform/critical_section.h"
#include "platform/wide_string.h"

class CBlock;
class CCurve;

class CIcon : public CPaintNormal {
public:
    static constexpr int kHeight = 48;

    // A 200 x 48 raster (SetPixelView (0, 0, 1, 1, 200)).
    CIcon();

    // A 48 x 48 view of the world rectangle with a 10 % margin. False, with
    // the view unchanged but the raster sized, for non-finite or reversed
    // bounds.
    bool FitWorldRect(double left, double top, double right, double bottom);

    // A w x 48 view centred on the content pixels (left, top)-(right, bottom),
    // which shows stored pixels where they were rendered: content size (right,
    // bottom), zoom w / right, aspect 48 / w. A right edge at or below 0 (an
    // empty buffer) keeps the zoom; a width below 1 changes nothing.
    void SetPixelView(int left, int top, int right, int bottom, int w);

    // Renders the block's icon buffer over a background that shows its
    // colour mode and selection, and encodes it. A buffer that is not
    // rendered yet is rendered at a view fitted to the block's bounding box;
    // a rendered one is shown centred on its pixels. False, with out
    // unchanged, when the block does not render.
    bool RenderBlock(CString& out, CBlock& block, bool highlighted);

    // Draws the curve's icon outline over white, fitted to the curve when the
    // outline must be rebuilt, and encodes it; segment is the segment to
    // emphasise (-1: every sample in the contrast colour). False, with out
    // unchanged, for a curve of fewer than 2 points.
    bool RenderCurve(CString& out, CCurve& curve, int segment);

    // The raster as a BMP data URI.
    void GetDataUri(CString& out);

private:
    bool ChooseBlockView(CBlock& block);
    void FillBackground(const CBlock& block, bool highlighted);
    void FillCheckerboard();
    void FillSquare(uint8_t red, uint8_t green, uint8_t blue);

    CCriticalSection lock;
};
