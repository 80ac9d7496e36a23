/*
 * Moves the selection with the pointer: a press begins the transform, drag calls feed it, and a
 * release or a lost capture ends it through EndDragMode. A right click leaves the tool, and OnLeft
 * resets the cursor.
 */
#include "document/edit/tools/move_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"

ECursor CMoveTool::Cursor(const CToolHit&, ECursor) const
{
    return CursorMove;
}

void CMoveTool::OnPress(int, int)
{
    m_canvas.BeginSelectionTransform();
}

void CMoveTool::OnRelease(int, int)
{
    m_canvas.EndDragMode();
}

void CMoveTool::OnCaptureLost()
{
    m_canvas.EndDragMode();
}

void CMoveTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CMoveTool::OnLeft(int32_t)
{
    m_document.SetCursor(0);
}

void CMoveTool::OnTransformDrag(int x, int y)
{
    m_document.Transform().DragMoveTo(x, y);
}
