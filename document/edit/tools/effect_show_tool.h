// The tools that show a block's effect links or its mask (modes
// ShowEffector, ShowEffectee and MaskPick): a click on the empty canvas or a
// right click goes back to the selection.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CEffectShowTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    void OnCanvasClick() override;
    void OnRightClick() override;
};
