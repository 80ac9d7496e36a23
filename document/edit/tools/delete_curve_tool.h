// The delete-curve tool: a click on a curve deletes it, after asking when
// the curve is the border of its block.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CDeleteCurveTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnClickOn(const CToolHit& hit) override;
    void OnRightClick() override;
};
