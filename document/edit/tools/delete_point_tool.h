// The delete-point tool: a press on a point deletes it, after asking when
// its curve would be left with too few points; a control point stays.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CDeletePointTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnPressOn(const CToolHit& hit) override;
    void OnRightClick() override;
};
