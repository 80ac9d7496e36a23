/*
 * Zooms or rotates the selection about a marker, with one class for both modes: the mode in
 * ToolState picks the drag routine and the cursor. Start places the marker, a press begins the
 * transform through the canvas, and drag calls feed it. A release either ends just a marker drag
 * or leaves the drag mode, and OnLeft hides the marker again.
 */
#include "document/edit/tools/centre_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"

namespace {

// Any mode other than ToolModeZoom yields the rotate marker.
CCenterMarker& MarkerOf(CSelectionTransform& transform, int32_t mode)
{
    return mode == ToolModeZoom ? transform.zoomMarker : transform.rotateMarker;
}

} // namespace

void CCentreTool::Start(bool on, int32_t mode)
{
    CCenterMarker& marker = MarkerOf(m_document.Transform(), mode);
    double x = 0, y = 0;
    // Being off and having no selection end alike: the mode goes to none and the marker is not
    // moved.
    if (on && m_document.GetSelectionCentre(x, y)) {
        m_document.SetToolMode(mode);
        marker.SetPosition(x, y);
        m_document.Refresh();
    } else {
        m_document.SetToolMode(ToolModeNone);
    }
    m_document.NotifyControl();
}

ECursor CCentreTool::Cursor(const CToolHit&, ECursor) const
{
    return m_document.ToolState().mode == ToolModeZoom ? CursorZoom : CursorRotate;
}

void CCentreTool::OnPress(int, int)
{
    m_canvas.BeginSelectionTransform();
}

void CCentreTool::OnRelease(int, int)
{
    CCenterMarker* marker = m_document.Transform().ActiveMarker();
    if (marker->IsPlaced() && marker->dragging) {
        // The centre moved: the tool stays for the next drag.
        marker->dragging = false;
        m_document.Transform().EndTransform();
        return;
    }
    m_canvas.EndDragMode();
}

void CCentreTool::OnCaptureLost()
{
    // Both flags are cleared without asking for the mode. The drag mode ends only if a transform
    // is running, so a capture lost between drags leaves the mode alone.
    m_document.Transform().zoomMarker.dragging = false;
    m_document.Transform().rotateMarker.dragging = false;
    if (m_document.Transform().IsActive())
        m_canvas.EndDragMode();
}

void CCentreTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CCentreTool::OnLeft(int32_t mode)
{
    MarkerOf(m_document.Transform(), mode).Hide();
    m_document.Refresh();
}

void CCentreTool::OnTransformDrag(int x, int y)
{
    if (m_document.ToolState().mode == ToolModeZoom)
        m_document.Transform().DragZoomTo(x, y);
    else
        m_document.Transform().DragRotateTo(x, y);
}
