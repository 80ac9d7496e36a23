/*
 * Mends a broken curve: releases append points to it, and Finish clears its broken mark and
 * records the command. The two modes share these steps and differ only in the cursor and the
 * history text.
 */
#include "document/edit/tools/fix_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"

void CFixTool::Finish()
{
    CLumivor& doc = m_document;
    // Read before SetToolMode resets the mode, since the history text depends on it.
    const bool fixBlock = doc.ToolState().mode == ToolModeFixBlock;
    doc.SetToolMode(ToolModeNone);
    CBlock* block = doc.Selection().block;
    CCurve* curve = doc.Selection().curve;
    // The mode has been left by now, so a selection that does not fit ends the tool without a
    // history entry.
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    const char16_t* text = fixBlock           ? u"fix_block"
                           : curve->open != 0 ? u"fix_open_curve"
                                              : u"fix_close_curve";
    block->treeIconCurrent = false;
    doc.BeginEdit(block, curve);
    curve->broken = 0;
    doc.EndEdit();
    doc.History().AddCurveCommand(text, block, curve);
    // The block stays selected; only the curve, segment and point are dropped.
    doc.Selection().curve = nullptr;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
}

ECursor CFixTool::Cursor(const CToolHit&, ECursor) const
{
    if (m_document.ToolState().mode == ToolModeFixBlock)
        return CursorFixBlock;
    const CCurve* curve = m_document.Selection().curve;
    return curve != nullptr && curve->IsOpen() ? CursorFixOpenCurve : CursorFixCloseCurve;
}

void CFixTool::OnRelease(int x, int y)
{
    m_canvas.AppendPointAt(x + m_document.scrollX, y + m_document.scrollY);
}

void CFixTool::OnRightClick()
{
    Finish();
}
