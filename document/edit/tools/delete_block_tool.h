// The delete-block tool: a click on a block deletes it.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CDeleteBlockTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRightClick() override;
    void OnBlockClicked(CBlock* block, bool ctrl, bool shift) override;
};
