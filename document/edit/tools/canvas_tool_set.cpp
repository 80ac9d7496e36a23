/*
 * Builds the canvas's tools and finds the one for a mode by indexing an array of pointers. The
 * pointers lead to members of the same object, so a copied set would still refer to the first
 * one's tools.
 */
#include "document/edit/tools/canvas_tool_set.h"

#include "document/lumivor.h"

CCanvasToolSet::CCanvasToolSet(CCanvasInteraction& canvas, CLumivor& document)
    : select(canvas, document), stepBlock(canvas, document), classicBlock(canvas, document),
      blockChoice(canvas, document), curveEdit(canvas, document), fix(canvas, document),
      drag(canvas, document), insertPoint(canvas, document), deletePoint(canvas, document),
      deleteCurve(canvas, document), deleteBlock(canvas, document), move(canvas, document),
      centre(canvas, document), effectShow(canvas, document), effectPick(canvas, document),
      background(canvas, document), m_plain(canvas, document)
{
    // Several modes may share a tool, as the four drag modes do. Each mode value must be below the
    // size of m_byMode, since the writes below are unchecked.
    const struct {
        int32_t mode;
        CCanvasTool* tool;
    } table[] = {
        {ToolModeNone, &select},
        {ToolModeNewClassic, &stepBlock},
        {ToolModeNewDefault, &classicBlock},
        {ToolModeNewStar, &blockChoice},
        {ToolModeNewHair, &blockChoice},
        {ToolModeCurveEdit, &curveEdit},
        {ToolModeFixBlock, &fix},
        {ToolModeFixCurve, &fix},
        {ToolModeDragPoint, &drag},
        {ToolModeDragClosedCurve, &drag},
        {ToolModeDragOpenCurve, &drag},
        {ToolModeDragBlock, &drag},
        {ToolModeInsertPoint, &insertPoint},
        {ToolModeDeletePoint, &deletePoint},
        {ToolModeDeleteCurve, &deleteCurve},
        {ToolModeDeleteBlock, &deleteBlock},
        {ToolModeMove, &move},
        {ToolModeZoom, &centre},
        {ToolModeRotate, &centre},
        {ToolModeShowEffector, &effectShow},
        {ToolModeShowEffectee, &effectShow},
        {ToolModeAddEffector, &effectPick},
        {ToolModeAddEffectee, &effectPick},
        {ToolModeBackground, &background},
        {ToolModeMaskPick, &effectShow},
        {ToolModeMaskAdd, &effectPick},
    };
    // Filled before the rows are applied, so that a mode without a row finds the plain tool and
    // not a null pointer.
    m_byMode.fill(&m_plain);
    for (const auto& row : table)
        m_byMode[static_cast<size_t>(row.mode)] = row.tool;
}

CCanvasTool& CCanvasToolSet::For(int32_t mode)
{
    // A mode outside the array, such as -1 or 26, also gets the plain tool, so callers can use the
    // result without a check.
    if (mode < 0 || static_cast<size_t>(mode) >= m_byMode.size())
        return m_plain;
    return *m_byMode[static_cast<size_t>(mode)];
}
