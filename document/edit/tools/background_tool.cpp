/*
 * Ties the background mode to the canvas: ends a background gesture when capture is lost, leaves
 * for selection on a right click and resets the cursor.
 */
#include "document/edit/tools/background_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"

ECursor CBackgroundTool::Cursor(const CToolHit&, ECursor) const
{
    return CursorMoveZoom;
}

void CBackgroundTool::OnCaptureLost()
{
    m_document.Transform().EndBackgroundTransform();
}

void CBackgroundTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CBackgroundTool::OnLeft(int32_t)
{
    m_document.SetCursor(0);
}
