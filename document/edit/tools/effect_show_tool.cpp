/*
 * Sends both the empty-canvas click and the right click to LeaveToSelection.
 */
#include "document/edit/tools/effect_show_tool.h"

#include "document/edit/canvas_interaction.h"

void CEffectShowTool::OnCanvasClick()
{
    m_canvas.LeaveToSelection();
}

void CEffectShowTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}
