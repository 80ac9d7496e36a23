#include "document/edit/tools/delete_curve_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/model/lumivor.h"

namespace {

constexpr char16_t kDeleteCurveTitle[] = u"Warning: Delete the curve?";

} // namespace

ECursor CDeleteCurveTool::Cursor(const CToolHit& hit, ECursor) const
{
    if (hit.target != CToolHit::TargetCurve)
        return CursorDeleteCloseCurve;
    return hit.curve->IsOpen() ? CursorDeleteOpenCurveWork : CursorDeleteCloseCurveWork;
}

void CDeleteCurveTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CDeleteCurveTool::OnClickOn(const CToolHit& hit)
{
    if (hit.target != CToolHit::TargetCurve)
        return;
    CCurve* curve = hit.curve;
    CBlock* block = hit.block;
    if (curve != block->FirstPlainCurve()) {
        m_document.DeleteCurve(curve);
        return;
    }
    CString answer;
    if (block->CountPlainCurves() == 1)
        answer = m_document.Shell().ShowMessage(
            kDeleteCurveTitle,
            u"The curve is the border of a block. Deleting the curve destroys the block (fixable)",
            u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and destroy the "
            u"block.[REMOVE_BLOCK]Delete "
            u"the whole block.");
    else
        answer = m_document.Shell().ShowMessage(
            kDeleteCurveTitle,
            u"The curve is border of a block. Deleting the curve changes the block's border",
            u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and change the block border.");
    if (answer == u"REMOVE_CURVE")
        m_document.DeleteCurve(curve);
    else if (answer == u"REMOVE_BLOCK")
        m_document.DeleteBlock(block);
    else
        m_canvas.ResolveAnswer(answer, nullptr, curve, block);
}
