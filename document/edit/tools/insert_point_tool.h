// The insert tool: the canvas draws samples along the curves' outlines and a
// press on one inserts a point there, after which the selection tool is back.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CInsertPointTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnPressOn(const CToolHit& hit) override;
    void OnRightClick() override;
};
