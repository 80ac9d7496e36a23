#include "document/edit/tools/move_tool.h"

#include "document/edit/canvas_interaction.h"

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
