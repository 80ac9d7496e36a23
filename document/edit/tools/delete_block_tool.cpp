/*
 * Deletes the clicked block whether or not Ctrl or Shift is held, changes the cursor over a block
 * and leaves on a right click.
 */
#include "document/edit/tools/delete_block_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"

ECursor CDeleteBlockTool::Cursor(const CToolHit& hit, ECursor) const
{
    return hit.target == CToolHit::TargetBlock ? CursorDeleteBlockWork : CursorDeleteBlock;
}

void CDeleteBlockTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CDeleteBlockTool::OnBlockClicked(CBlock* block, bool, bool)
{
    m_document.DeleteBlock(block);
}
