// The tool that places a new block made from its classic prototype: the
// block appears in the middle of the view and follows the mouse, a click
// places it, a right click or leaving the mode takes it away.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CClassicBlockTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    // Enters the mode and makes the block that follows the mouse.
    void Start(int32_t typeCode);
    // Gives the block up and goes back to the block choice (in this mode only).
    void Cancel();

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRelease(int x, int y) override;
    void OnRightClick() override;
    void OnLeft(int32_t mode) override;

private:
    CBlock* NewBlock() const;
    void Place(int x, int y);

    uint32_t m_blockId = 0; // the block following the mouse
};
