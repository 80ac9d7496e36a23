#include "document/edit/tools/delete_point_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/model/lumivor.h"

namespace {

constexpr char16_t kDeletePointTitle[] = u"Warning: Delete the point?";
constexpr char16_t kDeletePointButtons[] =
    u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and destroy "
    u"the curve.[REMOVE_BLOCK]Delete the whole block.";

} // namespace

ECursor CDeletePointTool::Cursor(const CToolHit& hit, ECursor) const
{
    return hit.target == CToolHit::TargetPoint ? CursorDeletePointWork : CursorDeletePoint;
}

void CDeletePointTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CDeletePointTool::OnPressOn(const CToolHit& hit)
{
    if (hit.target != CToolHit::TargetPoint)
        return;
    CCurvePoint* point = hit.point;
    CCurve* curve = hit.curve;
    if ((point->flags & kPointFixed) != 0) {
        m_document.Shell().ShowMessage(u"Error: Can not delete the point.",
                                       u"The control point can not be deleted!", u"");
        return;
    }
    CString answer = u"REMOVE_POINT";
    if (curve->IsOpen() && curve->points.count == 2)
        answer = m_document.Shell().ShowMessage(
            kDeletePointTitle,
            u"The open curve has only two points, and deleting the point will destroy the curve(fixable).",
            kDeletePointButtons);
    else if (!curve->IsOpen() && curve->points.count == 3)
        answer = m_document.Shell().ShowMessage(
            kDeletePointTitle,
            u"The close curve has only three points, and deleting the point will destroy the curve(fixable).",
            kDeletePointButtons);
    m_canvas.ResolveAnswer(answer, point, curve, hit.block);
}
