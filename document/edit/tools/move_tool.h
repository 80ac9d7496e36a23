// The move tool: a press takes the selected blocks, curves and points along
// with the mouse until the release.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CMoveTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnPress(int x, int y) override;
    void OnRelease(int x, int y) override;
    void OnCaptureLost() override;
    // The selection moves with the pointer.
    void OnTransformDrag(int x, int y) override;
    void OnRightClick() override;
    // The cursor goes back to the arrow.
    void OnLeft(int32_t mode) override;
};
