/*
 * Shows the new-block cursor whatever lies under the pointer.
 */
#include "document/edit/tools/block_choice_tool.h"

ECursor CBlockChoiceTool::Cursor(const CToolHit&, ECursor) const
{
    return CursorNewBlock;
}
