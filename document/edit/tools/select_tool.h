// The selection tool (no tool chosen): presses on points, curves and blocks
// that a move turns into a drag, clicks that select, a click on the empty
// canvas that steps the selection back, and the keyboard shortcuts, which
// only this tool takes.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CSelectTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    void OnKey(int32_t virtualKey, int32_t modifiers) override;
    void OnPressOn(const CToolHit& hit) override;
    void OnClickOn(const CToolHit& hit) override;
    void OnCanvasClick() override;
    // Selects the block (ctrl toggles it; ctrl or shift keep the others).
    void OnBlockClicked(CBlock* block, bool ctrl, bool shift) override;

    // The first move with the button held after a press starts dragging the
    // pressed object; false when it may not (no edit rights).
    bool StartPendingDrag();

private:
    bool CanReadStructure() const;
    bool CanEdit() const;
    bool IsDialogShown() const;
    bool IsColorWindowShown() const;
    bool HasUsableCurve() const;
    void OnTabKey();
    void OnBackgroundRateKey(double step);
    void OnNewBlockKey(const char16_t* command);
    void OnSaveKey();
    void OnHistoryKey(bool undo);
    void OnLetterKey(int32_t key);
};
