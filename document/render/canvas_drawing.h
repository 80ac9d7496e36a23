// Drawing the canvas window: the margin checkerboard and the canvas rectangle,
// the picture the paint thread rendered last, and over it the editing
// overlays (curve outlines, point markers, insert-point markers, the zoom or
// rotate centre marker) with the hit records that tell the mouse handlers
// which block, curve or point lies under every pixel. Also the rescaling of
// cached outlines and block buffers after a zoom change.
//
// The drawing never renders a block: it composes what the paint thread and
// the outline caches hold. It knows the document only through CCanvasScene,
// which the document fills for every draw, and the centre markers through
// CCenterMarkerPainter.
//
// Threads: CCanvasDrawing::Draw and RescaleAfterZoom run on the user-interface
// thread. DrawCanvasBackground also runs on the paint thread, always on that
// thread's own surfaces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/model/background.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CBackgroundThreadBase;
class CBackgroundThreadPaint;

// ---------------------------------------------------------------------------
// The canvas background

// Flag bits of DrawCanvasBackground.
constexpr int32_t kCanvasMargins = 1;   // the checkerboard of the two margin colours
constexpr int32_t kCanvasRectangle = 2; // the canvas rectangle in the canvas colour

// Where DrawCanvasBackground paints.
enum ECanvasClip : int32_t {
    CanvasClipNone = 0,    // everywhere
    CanvasClipInside = 1,  // only inside the clip rectangle
    CanvasClipOutside = 2, // only outside it
};

// The size in pixels of the canvas rectangle of a view: the longer side is
// 800 x zoom, the other follows the aspect ratio (height / width).
void GetCanvasRectangleSize(double zoom, double aspect, int& width, int& height);

// Paints the background into the target in its own pixel grid: with
// kCanvasMargins squares of 20 pixels from pixel (0, 0), margin colour 1 where
// column + row is odd, otherwise transparent white; with kCanvasRectangle the
// canvas rectangle (at the target's scroll) in the canvas colour with its
// alpha. Every rectangle is filled through the target's fill, its blend and
// its current hit record. The current alpha is left at 255.
void DrawCanvasBackground(CPaintNormal& target, const CCanvasColours& colours, int32_t flags,
                          int32_t clipMode, const CRectangle& clip);

// ---------------------------------------------------------------------------
// Overlays

// Marker kinds of a point marker.
enum EPointMarkerKind : int32_t {
    PointMarkerNone = 0,
    PointMarkerLight = 1,
    PointMarkerFull = 4,
};

// The pixel offsets (dx, dy) of the hit stamp around a point's centre: a
// filled disc of 377 pixels.
const std::vector<std::pair<int, int>>& GetPointHitStamp();

// One insert-point marker: a highlighted curve drawn in the insert-point tool
// mode, its block, and the outline positions its drawing recorded (the hit
// records of those pixels point into them).
struct CInsertMarker {
    CCurve* curve = nullptr;
    CBlock* block = nullptr;
    TSegmentArray<CCurveSample> samples;
};
using CInsertMarkerList = std::vector<std::unique_ptr<CInsertMarker>>;

// How a curve is shown (the dash mode of its outline): by the selection of the
// curve, its block, the block's other curves and the curve's points.
enum ECurveDisplayKind : int32_t {
    CurveDisplayNone = 0,
    CurveDisplayBlockSelected = 1,
    CurveDisplayNeighbourSelected = 2,
    CurveDisplaySelected = 3,
};
int32_t GetCurveDisplayKind(const CBlock& block, const CCurve& curve);

// The marker kind of a point of a curve: full when the point is selected,
// light when its curve or any point of its curve is selected.
int32_t GetPointMarkerKind(const CCurve& curve, const CCurvePoint& point);

// Paints the zoom or the rotate centre marker (the document's markers).
class CCenterMarkerPainter {
public:
    virtual void PaintCenterMarker(bool rotate) = 0;

protected:
    ~CCenterMarkerPainter() = default;
};

// What one draw reads of the document.
struct CCanvasScene {
    std::vector<CBlock*> blocks; // in list order
    int32_t toolMode = 0;
    // 0 the image only, 1 the structure, 2 edit: overlays at 1 and 2.
    int32_t access = 2;
    bool loading = false;
    const CCurve* selectedCurve = nullptr;
    int32_t selectedSegment = -1;
    // Opacity of the background image over the picture (0 to 255).
    int32_t backgroundOpacity = 0;
    CCanvasColours colours;
    CInsertMarkerList* insertMarkers = nullptr;
    CCenterMarkerPainter* centerMarkers = nullptr;
};

// Composes the canvas surface. Keeps nothing between draws but the cursor
// position it last saw. A draw costs time linear in the number of points,
// however long the chains of followers are.
class CCanvasDrawing {
public:
    static constexpr int32_t kToolModeInsertPoint = 12;
    static constexpr int32_t kToolModeZoom = 17;
    static constexpr int32_t kToolModeRotate = 18;

    void Draw(CPaintNormal& surface, CBackgroundThreadPaint& paint, const CCanvasScene& scene);

    // The cursor position of the last draw.
    int GetCursorX() const { return m_cursorX; }
    int GetCursorY() const { return m_cursorY; }

    // Draws one point marker into the surface: its hit stamp with the point's
    // handlers when asked, and its dots into the dot list.
    void DrawPointMarker(CPaintNormal& surface, CCurvePoint& point, int32_t kind, bool handlers);
    // Paints the dot list in colours that stand out from the pixels under it,
    // then empties it.
    void PaintDots(CPaintNormal& surface);
    const std::vector<std::pair<int, int>>& GetDots() const { return m_dots; }

private:
    void DrawBlockOverlays(CPaintNormal& surface, CBackgroundThreadPaint& paint, const CCanvasScene& scene,
                           CBlock& block);
    void DrawCurveOverlay(CPaintNormal& surface, CBackgroundThreadPaint& paint, const CCanvasScene& scene,
                          CBlock& block, CCurve& curve);
    void DrawPointMarkers(CPaintNormal& surface, const CCanvasScene& scene);
    void AddDot(int x, int y);
    void ClearDots();
    void CallCursorHandler(CPaintNormal& surface);

    std::vector<std::pair<int, int>> m_dots;
    std::unordered_set<uint64_t> m_dotSet; // the pixels of m_dots
    CFollowRootFinder m_roots;             // of the draw under way
    int m_cursorX = 0;
    int m_cursorY = 0;
};

// ---------------------------------------------------------------------------
// Zoom changes

// After the zoom changed from previous.zoom to zoom: holds the workers, scales
// the valid or approximate first outline cache of every curve and the render
// buffer of every block that is not waiting to be rendered by the ratio of the
// zooms (both become approximate), then releases the workers. A ratio of
// exactly 1 changes nothing. Returns whether anything was rescaled (the
// caller then redraws and asks for a full-quality pass).
bool RescaleAfterZoom(std::span<CBlock* const> blocks, double previousZoom, double zoom,
                      std::span<CBackgroundThreadBase* const> workers, CBackgroundThreadPaint* paint);
