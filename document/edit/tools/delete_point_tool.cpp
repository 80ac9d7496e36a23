/*
 * Deletes a point as soon as it is pressed, without waiting for the click. Fixed points are
 * refused with a message, and the others go to ResolveAnswer with either the default answer or the
 * user's.
 */
#include "document/edit/tools/delete_point_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"
#include "document/model/message_sink.h"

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
        m_document.Shell().Messages().CannotDeleteControlPoint();
        return;
    }
    // A point whose curve would be too short without it is deleted only when
    // the user says so.
    EDeleteAnswer answer = EDeleteAnswer::kDeletePoint;
    // An open curve of 2 points or a closed one of 3 brings up the question; a closed curve of 4
    // loses its point without one.
    if (curve->points.count == (curve->IsOpen() ? 2 : 3))
        answer = m_document.Shell().Messages().AskDeletePoint(curve->IsOpen());
    m_canvas.ResolveAnswer(answer, point, curve, hit.block);
}
