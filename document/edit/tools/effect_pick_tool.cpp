/*
 * Links a picked block to the selected one as effector, effectee or mask. A click becomes a text
 * command for Dispatch with two ids, and the candidates offered in the tree are withdrawn
 * afterwards. A click on the empty canvas or a right click goes to StepBack, which chooses the
 * mode to return to and refreshes the panel and the hover state.
 */
#include "document/edit/tools/effect_pick_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"
#include "platform/format.h"

namespace {

// A null object is written as id 0, so a command can be formatted even with no block selected.
const void* IdOf(const CStreamObject* object)
{
    return StreamIdField(object != nullptr ? object->GetStreamId() : 0);
}

} // namespace

ECursor CEffectPickTool::Cursor(const CToolHit& hit, ECursor requested) const
{
    if (hit.target != CToolHit::TargetBlock)
        return requested;
    // A block counts only if the tree offers it and it is not the selected block itself.
    const bool candidate =
        m_document.Tree().HasBlockOption(hit.block) && hit.block != m_document.Selection().block;
    if (!candidate)
        return CursorForbid;
    switch (m_document.ToolState().mode) {
    case ToolModeAddEffector:
        return CursorSelectEffector;
    case ToolModeAddEffectee:
        return CursorSelectEffectee;
    default:
        return CursorMaskAdd;
    }
}

void CEffectPickTool::OnClickOn(const CToolHit& hit)
{
    if (hit.target != CToolHit::TargetBlock)
        return;
    CBlock* block = hit.block;
    CBlock* selected = m_document.Selection().block;
    switch (m_document.ToolState().mode) {
    case ToolModeAddEffector:
        // The effector's id comes first, here the clicked block; the effectee case swaps the two.
        m_canvas.Dispatch(FormatText(u"effect;0x%p;0x%p", IdOf(block), IdOf(selected)));
        break;
    case ToolModeAddEffectee:
        m_canvas.Dispatch(FormatText(u"effect;0x%p;0x%p", IdOf(selected), IdOf(block)));
        break;
    case ToolModeMaskAdd:
        m_canvas.Dispatch(FormatText(u"mask;0x%p;0x%p", IdOf(selected), IdOf(block)));
        break;
    default:
        // Other modes send nothing and leave the tree's candidates as they are.
        return;
    }
    m_document.Tree().ClearBlockOptions();
}

void CEffectPickTool::OnCanvasClick()
{
    StepBack();
}

void CEffectPickTool::OnRightClick()
{
    StepBack();
}

void CEffectPickTool::StepBack()
{
    CLumivor& doc = m_document;
    // None stands unless a case below replaces it. MaskAdd goes back to MaskPick only when the
    // selected block already has a mask, and the validity test comes first so that mask is read
    // from a valid block only.
    int32_t mode = ToolModeNone;
    if (doc.ToolState().mode == ToolModeAddEffector)
        mode = ToolModeShowEffector;
    else if (doc.ToolState().mode == ToolModeAddEffectee)
        mode = ToolModeShowEffectee;
    else if (doc.ToolState().mode == ToolModeMaskAdd && doc.IsBlockValid(doc.Selection().block) &&
             doc.Selection().block->mask != nullptr)
        mode = ToolModeMaskPick;
    doc.SetToolMode(mode);
    doc.Tree().ClearBlockOptions();
    doc.NotifyControl();
    m_canvas.RefreshHover();
}

void CEffectPickTool::OnBlockClicked(CBlock* block, bool, bool)
{
    m_canvas.OnCandidateBlockClicked(block);
}

int32_t CEffectPickTool::ModeAfterEffect() const
{
    switch (m_document.ToolState().mode) {
    case ToolModeAddEffector:
        return ToolModeShowEffector;
    case ToolModeAddEffectee:
        return ToolModeShowEffectee;
    default:
        return ToolModeNone;
    }
}

void CEffectPickTool::OnLeft(int32_t)
{
    m_document.Tree().ClearBlockOptions();
}
