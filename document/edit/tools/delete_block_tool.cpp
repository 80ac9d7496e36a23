#include "document/edit/tools/delete_block_tool.h"

#include "document/edit/canvas_interaction.h"

ECursor CDeleteBlockTool::Cursor(const CToolHit& hit, ECursor) const
{
    return hit.target == CToolHit::TargetBlock ? CursorDeleteBlockWork : CursorDeleteBlock;
}

void CDeleteBlockTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}
