// The delete-block tool: a click on a block deletes it (the document's block
// click does the work); here its cursors.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CDeleteBlockTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRightClick() override;
};
