// The tools of a drag that a press and a move started in the selection tool
// (modes DragPoint, DragClosedCurve, DragOpenCurve and DragBlock): the
// release or a lost capture ends the drag and goes back to the selection.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CDragTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnRelease(int x, int y) override;
    void OnCaptureLost() override;
    // The selection moves with the pointer.
    void OnTransformDrag(int x, int y) override;
    void OnClickOn(const CToolHit& hit) override;
    // While a block is dragged, a click on a block selects it as the
    // selection tool does; the point and curve drags ignore it.
    void OnBlockClicked(CBlock* block, bool ctrl, bool shift) override;
};
