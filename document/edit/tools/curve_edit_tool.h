// The tool that draws a new curve of the selected block: each click appends
// a point, a right click finishes the curve, or takes it away when it has
// too few points.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CCurveEditTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    // Leaves the mode and finishes the selected curve (in any mode).
    void Finish();

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRelease(int x, int y) override;
    void OnRightClick() override;
};
