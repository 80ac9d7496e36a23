// Moving, zooming and rotating parts of the drawing with the mouse: the drag
// of a point, curve or block, the move, zoom and rotate tools, the new classic
// block that follows the mouse, and the middle-button and wheel gestures that
// scroll and zoom the view or, in the background tool, move and zoom the
// background image.
//
// Rules: a gesture starts from snapshots (the marked points' positions, the
// marked curves' outlines, the blocks' buffer transforms) and every step maps
// the snapshots through the step's total transform, so rounding never
// accumulates. A move is clamped so that the marked points stay on the
// picture; a zoom or rotation that would carry one off it is refused. During
// a gesture no block is rendered anew: buffers and outlines are shown through
// the transform (approximate state) until the gesture ends. The transform
// recorded in the history is the one last applied. Deleting anything while a
// gesture runs abandons its snapshots.
//
// Threads: the user-interface thread only; the document's workers are held
// from BeginTransform to EndTransform.
#pragma once

#include <cstdint>
#include <vector>

#include "document/edit/center_marker.h"
#include "document/render/canvas_drawing.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CLumivor;

// How much of a block a transform moves.
enum EBlockMarking : int32_t {
    BlockMarkedAll = 0,
    BlockMarkedSome = 1,
    BlockMarkedNone = 2,
};

// A point is moved when it, its curve or its block carries the working mark.
EBlockMarking ClassifyBlockSelection(const CBlock& block);

// Maps every sample of a snapshot outline through the transform into the live
// outline: positions rounded half away from zero, direction vectors mapped as
// differences of mapped points.
void TransformOutlineSnapshot(CCurveOutline& outline, const TSegmentArray<CCurveSample>& snapshot,
                              const CCanvasTransform& mapping);

class CSelectionTransform final : public CCenterMarkerPainter {
public:
    // Paints the zoom or the rotate centre marker when the canvas is drawn.
    void PaintCenterMarker(bool rotate) override { (rotate ? rotateMarker : zoomMarker).Paint(); }

    // A wheel notch.
    static constexpr int kWheelNotch = 120;
    // Pixels of mouse travel that double the size in the zoom tool.
    static constexpr double kPixelsPerDoubling = 300.0;
    // Pixels of mouse travel per half turn in the rotate tool.
    static constexpr double kPixelsPerHalfTurn = 500.0;

    explicit CSelectionTransform(CLumivor& document);
    CSelectionTransform(const CSelectionTransform&) = delete;
    CSelectionTransform& operator=(const CSelectionTransform&) = delete;

    // Loads the two marker icons (a plain marker where a file is missing).
    void InitMarkers();

    void BeginTransform();
    // Translation by (a, b) when factor is 1 and angle 0, scaling about (a, b)
    // by the factor, rotation about (a, b) by the angle. False when nothing
    // changed (no gesture, an empty step, or a refused one).
    bool ApplyTransform(double a, double b, double factor, double angle);
    // Ends the gesture: approximate buffers and outlines are to be rendered,
    // the marks cleared, the workers released; outside the classic placement
    // the transform is recorded.
    void EndTransform();
    // Drops the snapshots of a gesture whose objects are going (no record).
    void Abandon();
    bool IsActive() const { return m_active; }

    // ---- Mouse events (window pixels) ----
    // A move while the selection is transformed: a dragged centre marker
    // moves, else the tool of the mode takes the step (OnTransformDrag).
    void OnTransformMouseMove(int x, int y);
    // The steps of a transform drag to the pointer at (x, y): the selection
    // moved along, zoomed about the zoom marker or rotated about the rotate
    // marker; back at the start the points return to their snapshots.
    void DragMoveTo(int x, int y);
    void DragZoomTo(int x, int y);
    void DragRotateTo(int x, int y);
    void OnDragMove(int x, int y);
    void BeginBackgroundDrag(int x, int y);
    void ScrollTo(int x, int y);
    void EndBackgroundTransform();
    void OnMouseWheelZoom(int x, int y, int delta);

    // 1.001^delta within [0.1, 10].
    static double WheelZoomFactor(int delta);
    // The zoom tool's factor for a drag of (dx, dy) pixels (right and up enlarge).
    static double DragZoomFactor(int dx, int dy);
    // The rotate tool's angle for a drag of (dx, dy) pixels from a press at
    // (originX, originY) about (centreX, centreY), all in picture units but the
    // drag.
    static double DragRotateAngle(int dx, int dy, double originX, double originY, double centreX,
                                  double centreY);

    // The marker of the zoom or rotate tool when one of them is active, or null.
    CCenterMarker* ActiveMarker();

    // Picture position of a window pixel in the document's present view.
    void ToPicture(int x, int y, double& px, double& py) const;

    CCenterMarker zoomMarker;
    CCenterMarker rotateMarker;
    // Where the gesture began: window pixels and picture units.
    int originPixelX = 0;
    int originPixelY = 0;
    double originX = 0;
    double originY = 0;

private:
    struct CPointSnapshot {
        CCurvePoint* point;
        double x;
        double y;
    };
    struct COutlineSnapshot {
        CCurve* curve;
        TSegmentArray<CCurveSample> samples;
    };
    struct CBlockSnapshot {
        CBlock* block;
        CTransform2D bufferTransform; // the render buffer's transform at the start
        size_t firstPoint;            // its points in m_points
        size_t endPoint;
        bool whole;                // every point moves
        bool restoresInvalidShape; // partly moved, keeps its last valid shape
    };

    void SnapshotBlock(CBlock& block);
    bool BuildStep(double a, double b, double factor, double angle, CTransform2D& step);
    void ClampTranslation(double& dx, double& dy) const;
    bool KeepsPointsOnPicture(const CTransform2D& step) const;
    void MovePoints(const CTransform2D& step);
    void MoveBuffersAndOutlines(const CTransform2D& step, bool rotation);
    void RestoreInvalidShapes();
    void HoldWorkers();
    void StopWorkersForStep();
    void ReleaseWorkers(EUpdateUrgency urgency);
    void ClearSnapshots();

    CLumivor& m_document;
    bool m_active = false;
    CPaintNormalBase m_savedView;
    std::vector<CPointSnapshot> m_points;
    std::vector<COutlineSnapshot> m_outlines;
    std::vector<CBlockSnapshot> m_blocks;
    std::vector<CCurve*> m_partCurves;
    // Curves that move whole but had no usable outline to carry along.
    std::vector<CCurve*> m_unsnappedCurves;
};
