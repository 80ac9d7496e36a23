/*
 * Inserts a point into a curve where a sample on its outline is pressed. OnPressOn links the point
 * into the curve's list inside one edit and copies its values from the sample, then rebuilds the
 * selection around it and records the command. The mode is reset during the insertion, so each
 * further point needs the tool to be started again.
 */
#include "document/edit/tools/insert_point_tool.h"

#include <cmath>

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"
#include "platform/format.h"

ECursor CInsertPointTool::Cursor(const CToolHit& hit, ECursor) const
{
    return hit.target == CToolHit::TargetCurve ? CursorInsertPointWork : CursorInsertPoint;
}

void CInsertPointTool::OnRightClick()
{
    m_canvas.LeaveToSelection();
}

void CInsertPointTool::OnPressOn(const CToolHit& hit)
{
    CLumivor& doc = m_document;
    CBlock* block = hit.block;
    CCurve* curve = hit.curve;
    // An empty curve is refused because the wrap below would divide by a count of zero.
    if (hit.target != CToolHit::TargetSample || curve->points.count == 0)
        return;
    const CCurveSample& sample = *hit.sample;
    doc.BeginEdit(block, curve);
    const int32_t count = curve->points.count;
    // The whole part of the parameter is the index of the point to insert after, wrapped into 0 to
    // count - 1. With 4 points, 2.7 gives 2, 4.0 gives 0 and -0.3 gives 3.
    const int32_t index = ((static_cast<int32_t>(std::floor(sample.parameter)) % count) + count) % count;
    CCurvePoint* after = curve->points.head;
    for (int32_t i = 0; i < index; ++i)
        after = after->next;
    CCurvePoint* point = new CCurvePoint();
    point->prev = after;
    // Set before after->next is overwritten, as the old neighbour is still needed to link back to
    // the new point. With no neighbour the tail moves to the new point.
    point->next = after->next;
    (after->next != nullptr ? after->next->prev : curve->points.tail) = point;
    after->next = point;
    ++curve->points.count;
    const double scale = doc.zoom * 800.0;
    // Sample positions are in zoomed pixels: at zoom 1, a px of 400 becomes 0.5.
    point->x = sample.px / scale;
    point->y = sample.py / scale;
    point->selected = 1;
    point->moving = 1;
    point->width = sample.width;
    point->endWidth = sample.width;
    point->peakPosition = sample.peakPosition;
    point->asymmetricWidth = sample.asymmetricWidth;
    point->mainWeight = sample.mainWeight;
    point->extraValue = sample.extraValue;
    point->followed = nullptr;
    doc.SetToolMode(ToolModeNone);
    // The count already includes the new point, so a broken curve of 2 points is mended by this
    // one.
    if (curve->broken != 0 && curve->points.count > 2)
        curve->broken = 0;
    doc.EndEdit();
    doc.ClearSelectionFlags();
    doc.ClearAllSelectionMarks();
    curve->selected = 1;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->selected = 1;
    m_canvas.MakeSelectedBlock(block);
    doc.Selection().curve = curve;
    doc.Selection().segment = -1;
    doc.Selection().point = point;
    doc.NotifyControl();
    doc.Refresh();
    doc.History().Add(FormatText(u"inser_point;%0.12f,%0.12f", point->x, point->y));
}
