// The tools that mend a broken block or curve (modes FixBlock and
// FixCurve): each click appends a point to the selected curve, a right click
// ends the mend and records it in the history.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CFixTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    // Leaves the mode and records the mend of the selected curve.
    void Finish();

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRelease(int x, int y) override;
    void OnRightClick() override;
};
