/*
 * Moves, scales and rotates the marked points while the user drags, and handles middle-button
 * drags and the wheel for the view or the background. BeginTransform holds the workers and
 * snapshots points, outlines and buffer transforms; ApplyTransform then maps those snapshots
 * afresh for each mouse position, so steps never accumulate. During the drag, old buffers and
 * outlines are shown transformed as approximations. EndTransform marks them for rebuilding,
 * releases the workers and records the last step, which travels to the history in
 * pendingTransform.
 */
#include "document/edit/selection_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/edit/canvas_interaction.h"
#include "document/edit/tools/canvas_tool.h"
#include "document/lumivor.h"
#include "platform/program_folder.h"

namespace {

constexpr int kWorkerCount = 3;

// Also asked about render buffer states, so it relies on the buffer and outline enumerations using
// the same values for built and approximate.
bool IsUsableOrApproximate(int32_t state)
{
    return state == OutlineBuilt || state == OutlineApproximate;
}

// Every curve of a block, in order.
template <class Visit>
void ForEachCurveOf(CBlock& block, Visit visit)
{
    CCurve* cursor = block.head;
    while (CCurve* curve = block.GetNextItem(cursor))
        visit(*curve);
}

// One elementary step of a gesture, applied onto a transform.
void ComposeStep(CTransform2D& t, const CTransform2D& step)
{
    switch (step.mapping) {
    case CTransform2D::MappingTranslation:
        t.Translate(step.translateX, step.translateY);
        break;
    case CTransform2D::MappingScale:
        t.Scale(step.scaleCenterX, step.scaleCenterY, step.scaleFactor);
        break;
    case CTransform2D::MappingRotation:
        t.Rotate(step.rotateCenterX, step.rotateCenterY, step.rotateAngle);
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Free helpers

EBlockMarking ClassifyBlockSelection(const CBlock& block)
{
    int64_t marked = 0;
    int64_t total = 0;
    CCurve* cursor = block.head;
    while (CCurve* curve = block.GetNextItem(cursor)) {
        const bool inherited = block.moving || curve->moving != 0;
        for (const CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            ++total;
            if (inherited || p->moving != 0)
                ++marked;
        }
    }
    if (total == 0)
        return block.moving ? BlockMarkedAll : BlockMarkedNone;
    if (marked == total)
        return BlockMarkedAll;
    return marked == 0 ? BlockMarkedNone : BlockMarkedSome;
}

void TransformOutlineSnapshot(CCurveOutline& outline, const TSegmentArray<CCurveSample>& snapshot,
                              const CCanvasTransform& mapping)
{
    // The outline may no longer have as many samples as the snapshot; only the indexes present in
    // both are written.
    const int count = std::min(snapshot.GetCount(), outline.samples.GetCount());
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        const CCurveSample& from = snapshot[i];
        CCurveSample& to = outline.samples[i];
        double x = from.x, y = from.y;
        mapping.MapPoint(x, y);
        // A direction maps as the difference of two mapped points.
        const auto direction = [&](double vx, double vy, double& outX, double& outY) {
            // Subtracting the mapped base point cancels the translation part: a pure shift leaves
            // (3, 1) as it is, a scale by 2 makes it (6, 2).
            double ex = from.x + vx, ey = from.y + vy;
            mapping.MapPoint(ex, ey);
            outX = ex - x;
            outY = ey - y;
        };
        // Copies the whole sample first, so that fields the mapping does not touch keep their
        // snapshot values.
        to = from;
        to.x = x;
        to.y = y;
        to.px = RoundToPixel(x);
        to.py = RoundToPixel(y);
        direction(from.dx, from.dy, to.dx, to.dy);
        direction(from.ddx, from.ddy, to.ddx, to.ddy);
        direction(from.ux, from.uy, to.ux, to.uy);
        minX = std::min(minX, to.px);
        minY = std::min(minY, to.py);
        maxX = std::max(maxX, to.px);
        maxY = std::max(maxY, to.py);
    }
    // Without samples the limits are still the inverted start values, so the outline keeps its old
    // bounds.
    if (count > 0) {
        outline.minX = minX;
        outline.minY = minY;
        outline.maxX = maxX;
        outline.maxY = maxY;
    }
}

// ---------------------------------------------------------------------------
// Set-up

CSelectionTransform::CSelectionTransform(CLumivor& document) : m_document(document)
{
    InitMarkers();
}

void CSelectionTransform::InitMarkers()
{
    const std::filesystem::path folder = ProgramFolder() / "small_control";
    zoomMarker.Init(m_document, (folder / "zoom.bmp").u16string().c_str(), CursorMoveZoomCenter, CursorZoom);
    rotateMarker.Init(m_document, (folder / "rotate.bmp").u16string().c_str(), CursorMoveRotateCenter,
                      CursorRotate);
}

void CSelectionTransform::ToPicture(int x, int y, double& px, double& py) const
{
    // Picture coordinates do not depend on zoom or scroll: at zoom 1 and scroll 0, pixel 400 is
    // 0.5; at zoom 2 it is 0.25.
    const double scale = m_document.zoom * 800.0;
    px = (x + m_document.scrollX) / scale;
    py = (y + m_document.scrollY) / scale;
}

// ---------------------------------------------------------------------------
// Workers

void CSelectionTransform::HoldWorkers()
{
    for (int i = 0; i < kWorkerCount; ++i)
        m_document.Worker(i)->Hold();
}

void CSelectionTransform::StopWorkersForStep()
{
    // Pending work is stale; a running job stops before the points move.
    for (int i = 0; i < kWorkerCount; ++i) {
        m_document.Worker(i)->Cancel();
        m_document.Worker(i)->Pause();
    }
}

void CSelectionTransform::ReleaseWorkers(EUpdateUrgency urgency)
{
    for (int i = 0; i < kWorkerCount; ++i)
        m_document.Worker(i)->Unpause();
    m_document.InvalidateAndRender(urgency, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The gesture

void CSelectionTransform::ClearSnapshots()
{
    m_points.clear();
    m_outlines.clear();
    m_blocks.clear();
    m_partCurves.clear();
    m_unsnappedCurves.clear();
}

void CSelectionTransform::SnapshotBlock(CBlock& block)
{
    // Classified before any flag is changed below, since the flags are its input.
    const EBlockMarking marking = ClassifyBlockSelection(block);
    if (marking == BlockMarkedNone)
        return;
    // Points are appended to one shared list, so a block owns the range from firstPoint up to
    // endPoint. The end is still 0 here and is filled in once the curves have been walked.
    CBlockSnapshot snapshot{
        &block, block.renderBuffer.transform, m_points.size(),
        0,      marking == BlockMarkedAll,    marking == BlockMarkedSome && block.KeepsSnapshot()};
    if (marking == BlockMarkedAll)
        block.moving = true;
    ForEachCurveOf(block, [&](CCurve& curve) {
        const bool inherited = block.moving || curve.moving != 0;
        int32_t marked = 0;
        for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
            if (!inherited && p->moving == 0)
                continue;
            p->moving = 1;
            m_points.push_back({p, p->x, p->y});
            ++marked;
        }
        // The curve flag is brought into line with its points: four marked of four sets it, three
        // of four clears it and lists the curve as partly moved. A curve without points takes the
        // inherited mark.
        const bool all = curve.points.count == 0 ? inherited : marked == curve.points.count;
        curve.moving = all ? 1 : 0;
        if (marked > 0 && !all)
            m_partCurves.push_back(&curve);
        // Only a wholly moved curve keeps its shape, so only its outline can be mapped instead of
        // rebuilt. Curves that had no usable outline at the start are listed apart, because one
        // built later in the gesture has no snapshot to map from.
        CCurveOutline* outline = curve.outlines[CCurve::kOutlineBuffer];
        if (all && outline != nullptr && IsUsableOrApproximate(outline->state))
            m_outlines.push_back({&curve, outline->samples});
        else if (all && marked > 0)
            m_unsnappedCurves.push_back(&curve);
    });
    snapshot.endPoint = m_points.size();
    m_blocks.push_back(snapshot);
}

void CSelectionTransform::BeginTransform()
{
    HoldWorkers();
    originPixelX = m_document.cursorX;
    originPixelY = m_document.cursorY;
    // The press position is kept in pixels for the zoom and rotate distances, and in picture
    // coordinates for moves.
    ToPicture(originPixelX, originPixelY, originX, originY);
    // Steps map outlines relative to the view saved here, so it must be taken before the gesture
    // changes anything.
    m_savedView.CopyView(m_document);
    ClearSnapshots();
    for (CBlock* block : m_document.AllBlocks())
        SnapshotBlock(*block);
    m_document.history.pendingTransform = CTransform2D();
    m_active = true;
}

// Limits the shift by the box of the start positions. With x from 0.1 to 0.7 and a width of 1, dx
// stays within -0.1 to 0.3. If the largest x is already 1.2, the upper limit is 0, which still
// allows a move to the left.
void CSelectionTransform::ClampTranslation(double& dx, double& dy) const
{
    if (m_points.empty())
        return;
    double minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (const CPointSnapshot& s : m_points) {
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    double fx = 1, fy = 1;
    m_document.GetAspectFactors(fx, fy);
    // Points already off the picture are never pushed further out nor pulled in.
    dx = std::clamp(dx, std::min(-minX, 0.0), std::max(fx - maxX, 0.0));
    dy = std::clamp(dy, std::min(-minY, 0.0), std::max(fy - maxY, 0.0));
}

// The meaning of a and b depends on the other two: with factor 1 and angle 0 they are a shift,
// otherwise the centre. So (0.5, 0.5, 2, 0) doubles the size about the middle, while a factor and
// an angle together are refused.
bool CSelectionTransform::BuildStep(double a, double b, double factor, double angle, CTransform2D& step)
{
    step = CTransform2D();
    if (angle == 0 && factor == 1) {
        ClampTranslation(a, b);
        // Back at the start the points return to their snapshots.
        if (a != 0 || b != 0)
            step.Translate(a, b);
        return true;
    }
    if (angle == 0) {
        step.Scale(a, b, factor);
        return true;
    }
    if (factor == 1) {
        step.Rotate(a, b, angle);
        return true;
    }
    return false;
}

bool CSelectionTransform::KeepsPointsOnPicture(const CTransform2D& step) const
{
    double fx = 1, fy = 1;
    m_document.GetAspectFactors(fx, fy);
    for (const CPointSnapshot& s : m_points) {
        double x = s.x, y = s.y;
        step.Map(x, y);
        // Written as a negated test so that a NaN coordinate, which fails every comparison, is
        // refused too.
        if (!(x >= 0 && y >= 0 && x <= fx && y <= fy))
            return false;
    }
    return true;
}

void CSelectionTransform::MovePoints(const CTransform2D& step)
{
    // Reads the start position and writes the live point, so an identity step puts everything back
    // exactly.
    for (const CPointSnapshot& s : m_points) {
        double x = s.x, y = s.y;
        step.Map(x, y);
        s.point->x = x;
        s.point->y = y;
    }
}

void CSelectionTransform::MoveBuffersAndOutlines(const CTransform2D& step, bool rotation)
{
    CCanvasTransform mapping;
    // The mapping joins the step with the view saved at the start and the present one, since
    // outline samples are in pixels.
    mapping.Attach(&step, &m_document, &m_savedView);
    for (const CBlockSnapshot& s : m_blocks) {
        CBlock& block = *s.block;
        if (!s.whole) {
            // A changed shape has no old buffer to show.
            block.renderBuffer.state = BufferMustRender;
            block.iconBuffer.state = BufferMustRender;
        } else if (IsUsableOrApproximate(block.renderBuffer.state)) {
            block.renderBuffer.state = BufferApproximate;
            // Starts again from the transform saved at the beginning; composing onto the live one
            // would add up all earlier steps.
            block.renderBuffer.transform = s.bufferTransform;
            ComposeStep(block.renderBuffer.transform, step);
            if (rotation)
                block.iconBuffer.state = BufferMustRender;
        }
        ForEachCurveOf(block, [](CCurve& curve) {
            if (CCurveOutline* icon = curve.outlines[CCurve::kOutlineIcon])
                icon->state = OutlineRebuild;
        });
    }
    for (COutlineSnapshot& s : m_outlines) {
        CCurveOutline* outline = s.curve->outlines[CCurve::kOutlineBuffer];
        if (outline == nullptr || !IsUsableOrApproximate(outline->state))
            continue;
        TransformOutlineSnapshot(*outline, s.samples, mapping);
        outline->state = OutlineApproximate;
        if (rotation) {
            for (int kind = CCurve::kOutlineIcon; kind < CCurve::kOwnOutlines; ++kind)
                s.curve->outlines[kind]->state = OutlineRebuild;
        }
    }
    for (CCurve* curve : m_partCurves)
        curve->InvalidateOutlines();
    // An outline built during the gesture holds an earlier step's points.
    for (CCurve* curve : m_unsnappedCurves) {
        if (CCurveOutline* outline = curve->outlines[CCurve::kOutlineBuffer])
            outline->state = OutlineRebuild;
    }
}

void CSelectionTransform::RestoreInvalidShapes()
{
    for (const CBlockSnapshot& s : m_blocks) {
        if (!s.restoresInvalidShape)
            continue;
        // Only partly marked blocks that keep a snapshot get here. When the step left such a block
        // invalid, its points go back to where the gesture began, not to the previous step.
        CCriticalSectionLock render(s.block->renderLock);
        if (!s.block->IsShapeInvalid(&m_document))
            continue;
        for (size_t i = s.firstPoint; i < s.endPoint; ++i) {
            m_points[i].point->x = m_points[i].x;
            m_points[i].point->y = m_points[i].y;
        }
        // The outlines show the refused step: drawn again from the kept points.
        ForEachCurveOf(*s.block, [](CCurve& curve) { curve.InvalidateOutlines(); });
    }
}

// Each call describes the whole gesture since BeginTransform, not the change since the last call.
// Refusals come before the workers are stopped, so a refused step leaves the last accepted one in
// place.
bool CSelectionTransform::ApplyTransform(double a, double b, double factor, double angle)
{
    if (!m_active)
        return false;
    CTransform2D step;
    if (!BuildStep(a, b, factor, angle, step))
        return false;
    // Moves were already clamped, and an identity must pass even when some points began off the
    // picture; only scales and rotations are tested.
    if (step.mapping != CTransform2D::MappingTranslation && !step.IsIdentity() && !KeepsPointsOnPicture(step))
        return false;
    StopWorkersForStep();
    MovePoints(step);
    MoveBuffersAndOutlines(step, step.mapping == CTransform2D::MappingRotation);
    RestoreInvalidShapes();
    // Runs after invalid shapes were put back, so that derived points follow the final positions.
    for (const CBlockSnapshot& s : m_blocks)
        s.block->SettleDerivedPoints();
    // The history records what was applied, clamp included.
    m_document.history.pendingTransform = step;
    ReleaseWorkers(UpdateUrgencyDragPreview);
    return true;
}

void CSelectionTransform::EndTransform()
{
    // Nothing approximate may outlive the gesture: mapped buffers and outlines stood in for real
    // ones and are now marked to be made again from the moved points.
    for (const CBlockSnapshot& s : m_blocks) {
        CBlock& block = *s.block;
        {
            // The paint thread reads the buffers' states under the render lock.
            CCriticalSectionLock render(block.renderLock);
            for (CBlockBuffer* buffer : {&block.renderBuffer, &block.iconBuffer}) {
                if (buffer->state == BufferApproximate)
                    buffer->state = BufferMustRender;
            }
        }
        ForEachCurveOf(block, [](CCurve& curve) {
            for (CCurveOutline* outline : curve.outlines) {
                if (outline != nullptr && outline->state == OutlineApproximate)
                    outline->state = OutlineRebuild;
            }
        });
        block.treeIconCurrent = false;
    }
    m_document.ClearSelectionFlags();
    // The snapshots hold raw pointers to points and curves, so they are dropped before later edits
    // can remove those objects.
    ClearSnapshots();
    m_active = false;
    for (int i = 0; i < kWorkerCount; ++i)
        m_document.Worker(i)->ReleaseHold();
    m_document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    if (m_document.tool.mode != ToolModeNewDefault)
        m_document.history.AddPendingTransform(u"");
}

// Ends the gesture without a history entry and without moving points; the pending transform is
// reset so that no later entry picks it up.
void CSelectionTransform::Abandon()
{
    if (!m_active)
        return;
    ClearSnapshots();
    m_active = false;
    m_document.history.pendingTransform = CTransform2D();
    for (int i = 0; i < kWorkerCount; ++i)
        m_document.Worker(i)->ReleaseHold();
}

// ---------------------------------------------------------------------------
// Mouse

CCenterMarker* CSelectionTransform::ActiveMarker()
{
    if (m_document.tool.mode == ToolModeZoom)
        return &zoomMarker;
    if (m_document.tool.mode == ToolModeRotate)
        return &rotateMarker;
    return nullptr;
}

// Pixel y grows downwards, so dragging right or up enlarges and left or down shrinks. A distance
// of kPixelsPerDoubling gives 2, the same distance the other way 0.5, and equal dx and dy cancel
// to 1.
double CSelectionTransform::DragZoomFactor(int dx, int dy)
{
    const int d = dx - dy;
    return std::pow(2.0, d / kPixelsPerDoubling);
}

// The dominant direction decides which side of the centre matters, because opposite sides of a
// turning shape move opposite ways. A drag to the right that was pressed below the centre gets the
// opposite sign from one pressed above it. With equal distances neither rule applies.
double CSelectionTransform::DragRotateAngle(int dx, int dy, double pressX, double pressY, double centreX,
                                            double centreY)
{
    const int d = dx - dy;
    double angle = d * std::numbers::pi / kPixelsPerHalfTurn;
    const bool horizontal = std::abs(dx) > std::abs(dy);
    const bool vertical = std::abs(dy) > std::abs(dx);
    if ((horizontal && pressY > centreY) || (vertical && pressX > centreX))
        angle = -angle;
    return angle;
}

void CSelectionTransform::OnTransformMouseMove(int x, int y)
{
    CLumivor& doc = m_document;
    // With no tool active, a press becomes a drag only once StartPendingDrag agrees; until then
    // the movement is ignored.
    if (doc.tool.mode == ToolModeNone && doc.edit.pressedKind != 0 && !doc.Interaction().StartPendingDrag())
        return;
    // A centre marker being dragged takes the movement for itself, so the selection stays still
    // while its centre is placed.
    if (CCenterMarker* marker = ActiveMarker(); marker != nullptr && marker->dragging) {
        if (marker->OnDrag(x, y))
            doc.Refresh();
        return;
    }
    doc.Interaction().Tool().OnTransformDrag(x, y);
}

void CSelectionTransform::DragMoveTo(int x, int y)
{
    double px = 0, py = 0;
    ToPicture(x, y, px, py);
    ApplyTransform(px - originX, py - originY, 1, 0);
}

void CSelectionTransform::DragZoomTo(int x, int y)
{
    const double factor = DragZoomFactor(x - originPixelX, y - originPixelY);
    // A factor of 1 must be sent with a zero shift: BuildStep would otherwise read the marker's
    // position as a distance to move.
    if (factor == 1)
        ApplyTransform(0, 0, 1, 0);
    else
        ApplyTransform(zoomMarker.x, zoomMarker.y, factor, 0);
}

void CSelectionTransform::DragRotateTo(int x, int y)
{
    const double angle =
        DragRotateAngle(x - originPixelX, y - originPixelY, originX, originY, rotateMarker.x, rotateMarker.y);
    // As with zoom, an angle of 0 is sent as a zero shift so that the centre is not taken for one.
    if (angle == 0)
        ApplyTransform(0, 0, 1, 0);
    else
        ApplyTransform(rotateMarker.x, rotateMarker.y, 1, angle);
}

void CSelectionTransform::OnDragMove(int x, int y)
{
    // In this mode the points follow the cursor through OnDragMove; in the others it only updates
    // the cursor over a placed marker.
    if (m_document.tool.mode == ToolModeNewDefault) {
        double px = 0, py = 0;
        ToPicture(x, y, px, py);
        ApplyTransform(px - originX, py - originY, 1, 0);
        return;
    }
    if (CCenterMarker* marker = ActiveMarker(); marker != nullptr && marker->IsPlaced())
        m_document.Interaction().ShowCursor(marker->CursorAt(x, y));
}

// ---------------------------------------------------------------------------
// Middle button and wheel

void CSelectionTransform::BeginBackgroundDrag(int x, int y)
{
    // One button serves two purposes: outside background mode the press only sets the anchor for
    // scrolling the view.
    if (m_document.tool.mode != ToolModeBackground) {
        m_document.dragAnchorX = x;
        m_document.dragAnchorY = y;
        return;
    }
    double px = 0, py = 0;
    ToPicture(x, y, px, py);
    m_document.background.BeginDrag(px, py);
    m_document.history.pendingTransform = CTransform2D();
}

void CSelectionTransform::ScrollTo(int x, int y)
{
    if (m_document.tool.mode != ToolModeBackground) {
        // The qualified name calls the base class's scrolling directly, past any override.
        m_document.CScrollPaint::ScrollTo(x, y);
        return;
    }
    double px = 0, py = 0, dx = 0, dy = 0;
    ToPicture(x, y, px, py);
    if (!m_document.background.MoveImage(m_document, dx, dy, px, py))
        return;
    m_document.InvalidateAndRender(UpdateUrgencyDragPreview, nullptr, nullptr);
    CTransform2D moved;
    moved.Translate(dx, dy);
    // Replaces the pending transform on each movement; EndBackgroundTransform records the one left
    // at the end.
    m_document.history.pendingTransform = moved;
}

void CSelectionTransform::EndBackgroundTransform()
{
    if (m_document.tool.mode != ToolModeBackground)
        return;
    m_document.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    m_document.history.AddPendingTransform(u"background_");
}

// The power makes wheel amounts multiply: 120 gives about 1.127, and -120 its inverse, so the two
// cancel unless a limit is reached.
double CSelectionTransform::WheelZoomFactor(int delta)
{
    return std::clamp(std::pow(1.001, delta), CPaintNormalBase::kMinZoom, CPaintNormalBase::kMaxZoom);
}

void CSelectionTransform::OnMouseWheelZoom(int x, int y, int delta)
{
    if (m_document.tool.mode == ToolModeBackground) {
        const double factor = WheelZoomFactor(delta);
        double px = 0, py = 0;
        ToPicture(x, y, px, py);
        // A zoom the background does not accept causes neither a redraw nor a history entry.
        if (!m_document.background.ZoomAt(m_document, factor, px, py))
            return;
        m_document.InvalidateAndRender(UpdateUrgencyBurst, nullptr, nullptr);
        m_document.history.AddBackgroundZoom(factor);
        return;
    }
    CPaintNormalBase previous;
    // The old view is copied before ZoomAtPoint changes it, because OnScaleChanged needs it for
    // comparison.
    previous.CopyView(m_document);
    m_document.ZoomAtPoint(x, y, delta);
    m_document.OnScaleChanged(previous);
    m_document.InvalidateAndRender(UpdateUrgencyBurst, nullptr, nullptr);
}
