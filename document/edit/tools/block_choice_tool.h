// The tool shown while the panel offers the kinds of a new star or fur
// block: the canvas shows the new-block cursor until a kind is chosen.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CBlockChoiceTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
};
