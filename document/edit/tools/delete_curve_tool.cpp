/*
 * Deletes the clicked curve, at once when it is not the first plain curve of its block and after a
 * question when it is. The answer can take the curve or the whole block; other answers go to
 * ResolveAnswer.
 */
#include "document/edit/tools/delete_curve_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"
#include "document/model/message_sink.h"

ECursor CDeleteCurveTool::Cursor(const CToolHit& hit, ECursor) const
{
    // The target is tested first, so hit.curve is read only for a curve hit.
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
    // The argument is true when this is the only plain curve the block has.
    const EDeleteAnswer answer =
        m_document.Shell().Messages().AskDeleteBorderCurve(block->CountPlainCurves() == 1);
    if (answer == EDeleteAnswer::kDeleteCurve)
        m_document.DeleteCurve(curve);
    else if (answer == EDeleteAnswer::kDeleteBlock)
        m_document.DeleteBlock(block);
    else
        m_canvas.ResolveAnswer(answer, nullptr, curve, block);
}
