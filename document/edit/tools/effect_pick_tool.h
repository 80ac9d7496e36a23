// The tools that pick a block for the selected one (modes AddEffector,
// AddEffectee and MaskAdd): the block tree offers candidates, a click on one
// links it through the dispatcher (so the link is recorded in the undo
// history), a click on the empty canvas or a right click steps back to the
// showing tool.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CEffectPickTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    // hit: a block the tree offered, other than the selected block.
    void OnClickOn(const CToolHit& hit) override;
    void OnCanvasClick() override;
    void OnRightClick() override;
    // A click on a block offers it as the candidate (OnCandidateBlockClicked).
    void OnBlockClicked(CBlock* block, bool ctrl, bool shift) override;
    // The effector and effectee picks go on to showing what was linked; the
    // mask pick ends in the selection tool.
    int32_t ModeAfterEffect() const override;
    // The tree stops offering candidates.
    void OnLeft(int32_t mode) override;

private:
    void StepBack();
};
