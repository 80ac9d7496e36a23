/*
 * Composes the canvas: the paint thread's picture, or a plain background when there is none, then
 * the curve outlines, the point markers and the centre marker. Markers are not painted at once:
 * they gather pixels in a list without repeats, and one late pass turns those pixels into their
 * contrast colours. Outlines and markers also leave records on the surface that tie pixels to
 * handlers, so old records must go before new ones are written. After a zoom change the cached
 * outlines and render buffers are scaled and marked approximate instead of being thrown away.
 */
#include "document/render/canvas_drawing.h"

#include <algorithm>
#include <cmath>

#include "blocks/block.h"
#include "document/render/paint_thread.h"
#include "foundation/curves/curve.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/transform.h"
#include "foundation/threads/background_thread.h"
#include "platform/critical_section.h"

// ---------------------------------------------------------------------------
// The canvas background

namespace {

constexpr int kCanvasPixels = 800;
constexpr int kSquare = 20;

// Fills one rectangle through the clip mode: whole, cut to the clip, or the
// up to four pieces around the clip.
void FillClipped(CPaint& target, const CRectangle& rect, int32_t clipMode, const CRectangle& clip)
{
    if (rect.IsEmpty())
        return;
    // An empty intersection draws nothing. Clip modes other than inside and outside fall through
    // to the unclipped fill at the end.
    if (clipMode == CanvasClipInside) {
        CRectangle inside;
        if (CRectangle::Intersect(inside, rect, clip))
            target.FillRect(inside);
        return;
    }
    if (clipMode == CanvasClipOutside) {
        CRectangle pieces[4];
        int count = 0;
        rect.Subtract(pieces, count, clip);
        for (int i = 0; i < count; ++i)
            target.FillRect(pieces[i]);
        return;
    }
    target.FillRect(rect);
}

void DrawMargins(CPaint& target, const CCanvasColours& colours, int32_t clipMode, const CRectangle& clip)
{
    const int width = target.GetBufferWidth();
    const int height = target.GetBufferHeight();
    for (int j = 0; j * kSquare < height; ++j) {
        for (int i = 0; i * kSquare < width; ++i) {
            // The parity of column plus row picks the colour, so neighbours differ; the top left
            // square (0 + 0, even) takes margin2.
            const CRgb& k = (i + j) % 2 == 1 ? colours.margin1 : colours.margin2;
            target.SetColor(k.red, k.green, k.blue, 255);
            // Rectangles include their last pixel, hence the -1. The last column and row are cut
            // at the buffer's edge: a width of 50 gives 0-19, 20-39 and 40-49.
            FillClipped(target,
                        CRectangle{i * kSquare, j * kSquare, std::min(i * kSquare + kSquare, width) - 1,
                                   std::min(j * kSquare + kSquare, height) - 1},
                        clipMode, clip);
        }
    }
}

} // namespace

// A temporary view with just the zoom and aspect does the calculation, so callers need no surface
// with pixels.
void GetCanvasRectangleSize(double zoom, double aspect, int& width, int& height)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    view.aspect = aspect;
    view.GetPixelSize(width, height);
}

void DrawCanvasBackground(CPaintNormal& target, const CCanvasColours& colours, int32_t flags,
                          int32_t clipMode, const CRectangle& clip)
{
    if (!target.HasPixels())
        return;
    const CRectangle all{0, 0, target.GetBufferWidth() - 1, target.GetBufferHeight() - 1};
    if ((flags & kCanvasMargins) != 0) {
        DrawMargins(target, colours, clipMode, clip);
    } else {
        target.SetColor(255, 255, 255, 0);
        FillClipped(target, all, clipMode, clip);
    }
    if ((flags & kCanvasRectangle) != 0) {
        int width = 0, height = 0;
        target.GetPixelSize(width, height);
        const CRgba& canvas = colours.canvas;
        target.SetColor(canvas.red, canvas.green, canvas.blue, canvas.alpha);
        // The canvas starts at canvas pixel 0, and subtracting the scroll moves it into surface
        // pixels: 800 wide and scrolled by 100, it spans -100 to 699.
        FillClipped(target,
                    CRectangle{-target.scrollX, -target.scrollY, width - 1 - target.scrollX,
                               height - 1 - target.scrollY},
                    clipMode, clip);
    }
    // The fills above may leave a transparent or translucent alpha in the surface's colour.
    // PaintDots takes its alpha from that colour, so it is made opaque again.
    target.color.alpha = 255;
}

// ---------------------------------------------------------------------------
// Selection kinds

int32_t GetCurveDisplayKind(const CBlock& block, const CCurve& curve)
{
    if (curve.selected != 0)
        return CurveDisplaySelected;
    if (block.selected.load())
        return CurveDisplayBlockSelected;
    for (CCurve* other = block.head; other != nullptr; other = CBlock::GetNext(other)) {
        if (other != &curve && other->selected != 0)
            return CurveDisplayNeighbourSelected;
    }
    // A selected point on this very curve also gives the neighbour kind, as long as neither the
    // curve, the block nor another curve in it is selected.
    for (const CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        if (p->selected != 0)
            return CurveDisplayNeighbourSelected;
    }
    return CurveDisplayNone;
}

namespace {

// The marker kind when it is known whether a follow root of the curve's
// points is selected.
int32_t MarkerKind(const CCurve& curve, const CCurvePoint& point, bool rootSelected)
{
    // The point's own selection comes first, so a selected point on a selected curve is still
    // full, not light.
    if (point.selected != 0)
        return PointMarkerFull;
    if (curve.selected != 0 || rootSelected)
        return PointMarkerLight;
    return PointMarkerNone;
}

bool AnySelected(const std::vector<CCurvePoint*>& points)
{
    return std::any_of(points.begin(), points.end(), [](const CCurvePoint* p) { return p->selected != 0; });
}

} // namespace

int32_t GetPointMarkerKind(const CCurve& curve, const CCurvePoint& point)
{
    // When the point or its curve is selected the roots cannot change the answer, so the walk
    // along the followers is skipped.
    if (point.selected != 0 || curve.selected != 0)
        return MarkerKind(curve, point, false);
    return MarkerKind(curve, point, AnySelected(curve.GetFollowRoots()));
}

// ---------------------------------------------------------------------------
// Point markers

namespace {

// Radius squared of the hit stamp's disc: 377 pixels.
constexpr int kStampRadiusSquared = 121;
// Must stay the square root of kStampRadiusSquared: it bounds the scan in MakeHitStamp, and a
// smaller value would cut the disc's sides off.
constexpr int kStampRadius = 11;
// The dotted circle of points that are not plain: 36 dots of radius 6.
constexpr int kCircleDots = 36;
constexpr double kCircleRadius = 6.0;
constexpr int kRingCount = 5;
constexpr int32_t kPointTypeHidden = kPointAutoTop;

std::vector<std::pair<int, int>> MakeHitStamp()
{
    std::vector<std::pair<int, int>> stamp;
    for (int dy = -kStampRadius; dy <= kStampRadius; ++dy) {
        for (int dx = -kStampRadius; dx <= kStampRadius; ++dx) {
            // The edge belongs to the disc: (11, 0) gives 121 and is kept, (8, 8) gives 128 and is
            // dropped.
            if (dx * dx + dy * dy <= kStampRadiusSquared)
                stamp.emplace_back(dx, dy);
        }
    }
    return stamp;
}

// Light markers keep the even rings only, so of rings 1 to 5 they show 2 and 4.
bool RingShown(int32_t kind, int ring)
{
    if (kind == PointMarkerFull)
        return true;
    return kind == PointMarkerLight && ring % 2 == 0;
}

} // namespace

const std::vector<std::pair<int, int>>& GetPointHitStamp()
{
    // Built on the first call and shared afterwards; the language makes this initialisation happen
    // once even if several threads arrive together.
    static const std::vector<std::pair<int, int>> stamp = MakeHitStamp();
    return stamp;
}

// The key holds x in the upper 32 bits and y in the lower. The casts through uint32_t keep a
// negative y from spreading its sign into x's half.
void CCanvasDrawing::AddDot(int x, int y)
{
    // Each pixel once: PaintDots turns a pixel into its contrast colour, and
    // twice would turn it back. The set finds a repeat in constant time.
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
    if (m_dotSet.insert(key).second)
        m_dots.emplace_back(x, y);
}

// The list and the set must be emptied together: a pixel left only in the set would be refused by
// AddDot and never painted.
void CCanvasDrawing::ClearDots()
{
    m_dots.clear();
    m_dotSet.clear();
}

// Adds the marker's pixels to the dot list and, with handlers, records the point over the hit
// disc. The colours change only in PaintDots. Hidden points get neither dots nor records.
void CCanvasDrawing::DrawPointMarker(CPaintNormal& surface, CCurvePoint& point, int32_t kind, bool handlers)
{
    if (point.flags == kPointTypeHidden)
        return;
    // Point coordinates are fractions of an 800 pixel canvas at zoom 1. At zoom 0.5, x = 0.25
    // lands on canvas pixel 100, and a scroll of 30 puts it at surface pixel 70.
    const double scale = surface.zoom * kCanvasPixels;
    const int cx = RoundToPixel(point.x * scale) - surface.scrollX;
    const int cy = RoundToPixel(point.y * scale) - surface.scrollY;
    if (handlers) {
        surface.ResetCurrentObjectInfo();
        // The record carries the point's raw address, so it must not outlive the point; Draw
        // replaces or clears the records of earlier draws for this reason.
        const intptr_t argument = reinterpret_cast<intptr_t>(&point);
        surface.currentObjectInfo.Set(0, &surface, kPointHoverHandler, argument);
        surface.currentObjectInfo.Set(1, &surface, kPointClickHandler, argument);
        // Slot 4 is the one CallCursorHandler calls for the pixel under the cursor.
        surface.currentObjectInfo.Set(4, &surface, kPointCursorHandler, argument);
        surface.recordingSuspended = false;
        for (const auto& [dx, dy] : GetPointHitStamp())
            surface.SetObjectInfoAt(cx + dx, cy + dy);
    }
    surface.ResetCurrentObjectInfo();
    if (kind == PointMarkerNone)
        return;
    AddDot(cx, cy);
    // Plain points get a diagonal cross around the centre dot: four pixels per ring shown, so 21
    // pixels when full and 9 when light.
    if (point.flags == 0) {
        for (int ring = 1; ring <= kRingCount; ++ring) {
            if (!RingShown(kind, ring))
                continue;
            AddDot(cx - ring, cy - ring);
            AddDot(cx + ring, cy - ring);
            AddDot(cx - ring, cy + ring);
            AddDot(cx + ring, cy + ring);
        }
        return;
    }
    // Other point types: a dotted circle, its phase set by the type.
    const double phase = point.flags * M_PI / kCircleDots;
    // The dots stand 10 degrees apart and each step of the type turns them by 5. Full and light
    // markers look the same here, since the rings are not consulted.
    for (int i = 0; i < kCircleDots; ++i) {
        const double angle = phase + 2 * M_PI * i / kCircleDots;
        // Rounding can put two neighbouring dots on one pixel; AddDot drops the second, which
        // would otherwise undo the first.
        AddDot(cx + RoundToPixel(kCircleRadius * std::cos(angle)),
               cy + RoundToPixel(kCircleRadius * std::sin(angle)));
    }
}

// Each new colour comes from the pixel beneath, so this has to run after the picture and outlines
// are on the surface. The list is emptied at the end so that no dot is inverted again.
void CCanvasDrawing::PaintDots(CPaintNormal& surface)
{
    surface.ResetCurrentObjectInfo();
    const uint8_t alpha = surface.color.alpha;
    for (const auto& [x, y] : m_dots) {
        uint8_t red = 0, green = 0, blue = 0;
        surface.GetPixel(x, y, red, green, blue);
        GetContrastColor(red, green, blue);
        surface.SetPixel(x, y, red, green, blue, alpha);
    }
    ClearDots();
}

// ---------------------------------------------------------------------------
// Composing the canvas

namespace {

// Holds a block's render lock for the drawing of its overlays. When the paint
// thread holds it, the render is asked to yield before the wait.
class CBlockLockForDrawing {
public:
    CBlockLockForDrawing(CBlock& block, CBackgroundThreadPaint& paint) : m_block(block), m_paint(paint)
    {
        // An uncontended lock is taken without disturbing the render. Otherwise the yield is asked
        // for before the blocking Enter, so the wait need not last for a whole render pass.
        if (m_block.renderLock.TryEnter())
            return;
        m_yielded = true;
        m_paint.BeginYield();
        m_block.renderLock.Enter();
    }
    ~CBlockLockForDrawing()
    {
        // The lock is left before the yield ends, so the render does not resume only to wait for a
        // lock still held here.
        m_block.renderLock.Leave();
        if (m_yielded)
            m_paint.EndYield();
    }
    // A copy would leave the render lock, and possibly end the yield, a second time.
    CBlockLockForDrawing(const CBlockLockForDrawing&) = delete;
    CBlockLockForDrawing& operator=(const CBlockLockForDrawing&) = delete;

private:
    CBlock& m_block;
    CBackgroundThreadPaint& m_paint;
    bool m_yielded = false;
};

int32_t PictureOpacity(const CCanvasScene& scene)
{
    // The scene's value works the other way round: 0 gives a fully opaque picture, 100 gives 155,
    // and 255 or more gives 0.
    return 255 - std::clamp(scene.backgroundOpacity, 0, 255);
}

} // namespace

void CCanvasDrawing::Draw(CPaintNormal& surface, CBackgroundThreadPaint& paint, const CCanvasScene& scene)
{
    ClearDots();
    // Follow roots are found once per draw: a chain of followers (which may
    // run through many curves) is walked once, not once per point.
    m_roots.Clear();
    if (!surface.HasPixels())
        return;
    // Where the display copy's records do not replace them all, the records
    // of an earlier draw go: they may name objects that no longer exist (a
    // file being read replaces them all), and none may be left where the
    // overlays are off.
    const CRectangle none{0, 0, -1, -1};
    // While loading, the blocks are not touched at all: the background is drawn and the method
    // returns.
    if (scene.loading) {
        surface.ClearObjectInfo();
        DrawCanvasBackground(surface, scene.colours, kCanvasMargins | kCanvasRectangle, CanvasClipNone, none);
        return;
    }
    // Only access values 1 and 2 get outlines, markers and handler records; with another value the
    // picture is drawn alone.
    const bool overlays = scene.access == 1 || scene.access == 2;
    const bool drawn = paint.DrawTo(surface, PictureOpacity(scene), overlays);
    if (!drawn || !overlays)
        surface.ClearObjectInfo();
    if (!drawn)
        DrawCanvasBackground(surface, scene.colours, kCanvasMargins | kCanvasRectangle, CanvasClipNone, none);
    if (!overlays)
        return;

    surface.ResetCurrentObjectInfo();
    // The old insert markers point at curves and blocks of an earlier draw, so they go before
    // DrawCurveOverlay adds new ones.
    if (scene.insertMarkers != nullptr)
        scene.insertMarkers->clear();
    for (CBlock* block : scene.blocks)
        DrawBlockOverlays(surface, paint, scene, *block);

    surface.ResetCurrentObjectInfo();
    // Runs after the outlines of all blocks, so the hit discs of points are recorded after the
    // curves' own records.
    DrawPointMarkers(surface, scene);

    PaintDots(surface);

    if (scene.centerMarkers != nullptr && scene.toolMode == kToolModeZoom)
        scene.centerMarkers->PaintCenterMarker(false);
    if (scene.centerMarkers != nullptr && scene.toolMode == kToolModeRotate)
        scene.centerMarkers->PaintCenterMarker(true);

    // Comes after the records are written: a new draw may have put another object under a cursor
    // that has not moved.
    CallCursorHandler(surface);
    ClearDots();
    // The cache holds pointers to points, which may be deleted or follow other points before the
    // next draw.
    m_roots.Clear();
}

void CCanvasDrawing::DrawBlockOverlays(CPaintNormal& surface, CBackgroundThreadPaint& paint,
                                       const CCanvasScene& scene, CBlock& block)
{
    // Held while all of this block's curves are drawn and released before the next block, so the
    // render waits for one block at most.
    CBlockLockForDrawing lock(block, paint);
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve))
        DrawCurveOverlay(surface, paint, scene, block, *curve);
}

void CCanvasDrawing::DrawCurveOverlay(CPaintNormal& surface, CBackgroundThreadPaint& paint,
                                      const CCanvasScene& scene, CBlock& block, CCurve& curve)
{
    const int32_t kind = GetCurveDisplayKind(block, curve);
    const bool highlight = kind != CurveDisplayNone;
    CInsertMarker* marker = nullptr;
    if (scene.toolMode == kToolModeInsertPoint && highlight && scene.insertMarkers != nullptr) {
        scene.insertMarkers->push_back(std::make_unique<CInsertMarker>());
        // The vector owns the marker through a unique_ptr, so this pointer stays valid when later
        // curves make the vector grow.
        marker = scene.insertMarkers->back().get();
        marker->curve = &curve;
        marker->block = &block;
    }
    if (curve.points.count == 1) {
        const int32_t markerKind = kind == CurveDisplayNone ? PointMarkerNone : PointMarkerLight;
        // A lone point has no segment to draw, so its root's marker stands in for the outline.
        // DrawPointMarkers may add the same pixels again; AddDot ignores the repeats, which keeps
        // them from cancelling out.
        DrawPointMarker(surface, *m_roots.Find(curve.points.head), markerKind, highlight);
        return;
    }
    // -1 means no segment is singled out; another value is passed only for the scene's selected
    // curve.
    const int segment =
        &curve == scene.selectedCurve && scene.selectedSegment >= 0 ? scene.selectedSegment : -1;
    // The visible area in canvas pixels, last pixel included: a scroll of 100 and a width of 640
    // give 100 to 739.
    const CRectangle visible{surface.scrollX, surface.scrollY, surface.scrollX + surface.width - 1,
                             surface.scrollY + surface.height - 1};
    curve.Draw(surface, marker != nullptr ? &marker->samples : nullptr, CCurve::kOutlineBuffer, &block, kind,
               highlight, UpdateUrgencyDraft, &paint.m_urgency, &visible, segment, true);
}

void CCanvasDrawing::DrawPointMarkers(CPaintNormal& surface, const CCanvasScene& scene)
{
    for (CBlock* block : scene.blocks) {
        for (CCurve* curve = block->head; curve != nullptr; curve = CBlock::GetNext(curve)) {
            // Roots come in the order of the curve's points, so one index walks both. The shared
            // cache saves following the same chain again for other curves.
            const std::vector<CCurvePoint*> roots = curve->GetFollowRoots(m_roots);
            const bool rootSelected = AnySelected(roots);
            size_t index = 0;
            for (CCurvePoint* point = curve->points.head; point != nullptr && index < roots.size();
                 point = point->next, ++index) {
                const int32_t kind = MarkerKind(*curve, *point, rootSelected);
                // The kind comes from the curve's own point, but the position and the handler's
                // argument come from its root, so a gesture on a follower reaches the point it
                // follows.
                DrawPointMarker(surface, *roots[index], kind, kind != PointMarkerNone);
            }
        }
    }
}

void CCanvasDrawing::CallCursorHandler(CPaintNormal& surface)
{
    surface.GetCursorPosition(m_cursorX, m_cursorY);
    // The handler is called only when the cursor is over the surface and the surface has records
    // to look it up in.
    if (surface.IsInside(m_cursorX, m_cursorY) && surface.GetObjectInfos() != nullptr)
        surface.CallPixelHandler(4, m_cursorX, m_cursorY);
}

// ---------------------------------------------------------------------------
// Zoom changes

namespace {

void ScaleSample(CCurveSample& s, double ratio)
{
    s.x *= ratio;
    s.y *= ratio;
    s.dx *= ratio;
    s.dy *= ratio;
    s.ddx *= ratio;
    s.ddy *= ratio;
    // Scaling a pixel that was already rounded can differ from a fresh calculation: 101 at a ratio
    // of 1.25 is 126.25 and becomes 126. The outline is therefore marked approximate afterwards.
    s.px = RoundToPixel(s.px * ratio);
    s.py = RoundToPixel(s.py * ratio);
}

void RescaleOutline(CCurveOutline& outline, double ratio)
{
    const int32_t state = outline.state.load();
    // Outlines in other states are left alone. An approximate one may be scaled again, so several
    // zoom steps in a row build on each other, each with its own ratio.
    if (state != OutlineBuilt && state != OutlineApproximate)
        return;
    outline.samples.ForEach([ratio](CCurveSample& s) { ScaleSample(s, ratio); });
    outline.minX = RoundToPixel(outline.minX * ratio);
    outline.minY = RoundToPixel(outline.minY * ratio);
    outline.maxX = RoundToPixel(outline.maxX * ratio);
    outline.maxY = RoundToPixel(outline.maxY * ratio);
    outline.state = OutlineApproximate;
}

void RescaleBlock(CBlock& block, double ratio)
{
    for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve)) {
        if (CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineBuffer))
            RescaleOutline(*outline, ratio);
    }
    // A buffer still waiting for its render must keep that state; marking it approximate would
    // pass it off as usable. Its outlines are scaled all the same.
    if (block.renderBuffer.state == BufferMustRender)
        return;
    // Only the transform changes, about the canvas origin; the buffer's pixels are not resampled
    // here.
    block.renderBuffer.transform.Scale(0, 0, ratio);
    block.renderBuffer.state = BufferApproximate;
}

} // namespace

bool RescaleAfterZoom(std::span<CBlock* const> blocks, double previousZoom, double zoom,
                      std::span<CBackgroundThreadBase* const> workers, CBackgroundThreadPaint* paint)
{
    // The ratio is relative to the last zoom: from 1.0 to 1.5 it is 1.5. A previous zoom of zero
    // or less counts as no change.
    const double ratio = previousZoom > 0 ? zoom / previousZoom : 1.0;
    if (ratio == 1.0 || !std::isfinite(ratio)) {
        // ReleaseHold is called on this path too, though Hold was not called here, so either
        // result leaves the function with the same final call to each worker.
        for (CBackgroundThreadBase* worker : workers)
            worker->ReleaseHold();
        return false;
    }
    // The workers are all held before the first block changes and released only after the last
    // one.
    for (CBackgroundThreadBase* worker : workers)
        worker->Hold();
    for (CBlock* block : blocks) {
        // A held worker still takes requests: the block's lock keeps a new
        // pass off the buffers while they change.
        if (paint != nullptr)
            paint->BeginYield();
        {
            // The inner scope frees the lock before EndYield, the same order CBlockLockForDrawing
            // keeps. Without a paint thread the lock alone guards the block.
            CCriticalSectionLock guard(block->renderLock);
            RescaleBlock(*block, ratio);
        }
        if (paint != nullptr)
            paint->EndYield();
    }
    for (CBackgroundThreadBase* worker : workers)
        worker->ReleaseHold();
    return true;
}
