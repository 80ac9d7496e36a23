#include "document/edit/tools/fix_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/lumivor.h"

void CFixTool::Finish()
{
    CLumivor& doc = m_document;
    const bool fixBlock = doc.tool.mode == ToolModeFixBlock;
    doc.SetToolMode(ToolModeNone);
    CBlock* block = doc.selection.block;
    CCurve* curve = doc.selection.curve;
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    const char16_t* text = fixBlock           ? u"fix_block"
                           : curve->open != 0 ? u"fix_open_curve"
                                              : u"fix_close_curve";
    block->treeIconCurrent = false;
    doc.BeginEdit(block, curve);
    curve->broken = 0;
    doc.EndEdit();
    doc.history.AddCurveCommand(text, block, curve);
    doc.selection.curve = nullptr;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
}

ECursor CFixTool::Cursor(const CToolHit&, ECursor) const
{
    if (m_document.tool.mode == ToolModeFixBlock)
        return CursorFixBlock;
    const CCurve* curve = m_document.selection.curve;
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
