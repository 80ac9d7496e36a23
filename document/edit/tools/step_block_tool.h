// The tool that draws a new block point by point (solid, snake, ring,
// hilltop): each click appends a point to the block's first curve, a right
// click or leaving the mode finishes the block, or takes it away when its
// curve has too few points.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CStepBlockTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    // Makes the block with its first, empty curve and enters the mode.
    void Start(int32_t typeCode, bool open);

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRelease(int x, int y) override;
    void OnRightClick() override;
    void OnLeft(int32_t mode) override;

private:
    void Finish();

    uint32_t m_blockId = 0; // the block being drawn
    uint32_t m_curveId = 0;
};
