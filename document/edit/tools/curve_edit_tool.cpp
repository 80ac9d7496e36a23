/*
 * Draws a new curve click by click: each release appends a point at the window position plus the
 * scroll offset. A right click calls Finish, which leaves the mode first and then keeps or removes
 * the curve by its point count.
 */
#include "document/edit/tools/curve_edit_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"

void CCurveEditTool::Finish()
{
    CLumivor& doc = m_document;
    doc.SetToolMode(ToolModeNone);
    CBlock* block = doc.Selection().block;
    CCurve* curve = doc.Selection().curve;
    // Nothing is changed unless the selected curve belongs to the selected block.
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    doc.BeginEdit(block, curve);
    if (curve->points.count < MinimumPoints(*curve)) {
        // References are dropped while the curve is still in its block, before the removal.
        doc.ForgetCurveReferences(curve);
        block->RemoveItem(curve);
    } else {
        curve->creating = 0;
        doc.Selection().point = nullptr;
    }
    doc.EndEdit();
}

ECursor CCurveEditTool::Cursor(const CToolHit&, ECursor) const
{
    const CCurve* curve = m_document.Selection().curve;
    return curve != nullptr && curve->IsOpen() ? CursorNewOpenCurve : CursorNewCloseCurve;
}

void CCurveEditTool::OnRelease(int x, int y)
{
    m_canvas.AppendPointAt(x + m_document.scrollX, y + m_document.scrollY);
}

void CCurveEditTool::OnRightClick()
{
    Finish();
}
