// The canvas's tools, one object each, and the table that names the tool of
// each tool mode. A mode without a tool of its own gets the plain
// CCanvasTool, which does what the base class does. A new tool mode is a new
// tool file, a member here and a row in the table.
//
// Threads: the user-interface thread only.
#pragma once

#include <array>

#include "document/edit/tools/background_tool.h"
#include "document/edit/tools/block_choice_tool.h"
#include "document/edit/tools/canvas_tool.h"
#include "document/edit/tools/centre_tool.h"
#include "document/edit/tools/classic_block_tool.h"
#include "document/edit/tools/curve_edit_tool.h"
#include "document/edit/tools/delete_block_tool.h"
#include "document/edit/tools/delete_curve_tool.h"
#include "document/edit/tools/delete_point_tool.h"
#include "document/edit/tools/drag_tool.h"
#include "document/edit/tools/effect_pick_tool.h"
#include "document/edit/tools/effect_show_tool.h"
#include "document/edit/tools/fix_tool.h"
#include "document/edit/tools/insert_point_tool.h"
#include "document/edit/tools/move_tool.h"
#include "document/edit/tools/select_tool.h"
#include "document/edit/tools/step_block_tool.h"

class CCanvasToolSet {
public:
    CCanvasToolSet(CCanvasInteraction& canvas, CLumivor& document);
    CCanvasToolSet(const CCanvasToolSet&) = delete;
    CCanvasToolSet& operator=(const CCanvasToolSet&) = delete;

    // The tool of a tool mode (ToolMode...).
    CCanvasTool& For(int32_t mode);

    CSelectTool select;
    CStepBlockTool stepBlock;
    CClassicBlockTool classicBlock;
    CBlockChoiceTool blockChoice;
    CCurveEditTool curveEdit;
    CFixTool fix;
    CDragTool drag;
    CInsertPointTool insertPoint;
    CDeletePointTool deletePoint;
    CDeleteCurveTool deleteCurve;
    CDeleteBlockTool deleteBlock;
    CMoveTool move;
    CCentreTool centre;
    CEffectShowTool effectShow;
    CEffectPickTool effectPick;
    CBackgroundTool background;

private:
    CCanvasTool m_plain;
    std::array<CCanvasTool*, 26> m_byMode{};
};
