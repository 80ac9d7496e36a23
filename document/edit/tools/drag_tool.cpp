/*
 * Carries on a drag that has already begun, with one class for the point, curve and block modes.
 * Pointer moves go to DragMoveTo, and both the release and a lost capture finish through
 * EndDragMode. A click is passed on only when its target is of the kind being dragged.
 */
#include "document/edit/tools/drag_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"

ECursor CDragTool::Cursor(const CToolHit&, ECursor requested) const
{
    switch (m_document.ToolState().mode) {
    case ToolModeDragPoint:
        return CursorMovePoint;
    case ToolModeDragClosedCurve:
        return CursorMoveCloseCurve;
    case ToolModeDragOpenCurve:
        return CursorMoveOpenCurve;
    case ToolModeDragBlock:
        return CursorMoveBlock;
    default:
        return requested;
    }
}

void CDragTool::OnRelease(int, int)
{
    m_canvas.EndDragMode();
}

void CDragTool::OnCaptureLost()
{
    m_canvas.EndDragMode();
}

void CDragTool::OnClickOn(const CToolHit& hit)
{
    // A click on what is being dragged selects it as the selection tool does.
    const int32_t mode = m_document.ToolState().mode;
    // A click on a point during a curve drag, for example, does nothing. Open and closed are not
    // compared: either curve mode accepts a hit on any curve.
    if (hit.target == CToolHit::TargetPoint && mode == ToolModeDragPoint)
        m_canvas.SelectClickedPoint(hit);
    else if (hit.target == CToolHit::TargetCurve &&
             (mode == ToolModeDragClosedCurve || mode == ToolModeDragOpenCurve))
        m_canvas.SelectClickedCurve(hit);
}

void CDragTool::OnBlockClicked(CBlock* block, bool ctrl, bool shift)
{
    if (m_document.ToolState().mode == ToolModeDragBlock)
        m_document.SelectClickedBlock(block, ctrl, shift);
}

void CDragTool::OnTransformDrag(int x, int y)
{
    m_document.Transform().DragMoveTo(x, y);
}
