// The background tool: the middle button and the wheel move and zoom the
// background image instead of the view (the selection transform does the
// work); a lost capture ends the gesture.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CBackgroundTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnCaptureLost() override;
    void OnRightClick() override;
    // The cursor goes back to the arrow.
    void OnLeft(int32_t mode) override;
};
