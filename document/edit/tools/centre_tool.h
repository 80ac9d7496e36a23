// The zoom and rotate tools: a marker at the selection's centre; a drag
// zooms or rotates the selection about it, a drag of the marker moves the
// centre and keeps the tool for the next drag.
//
// Threads: the user-interface thread only.
#pragma once

#include "document/edit/tools/canvas_tool.h"

class CCenterMarker;

class CCentreTool final : public CCanvasTool {
public:
    using CCanvasTool::CCanvasTool;

    // Enters mode (ToolModeZoom or ToolModeRotate) with its marker at the
    // selection's centre; without a selection, or when off, the selection
    // tool instead.
    void Start(bool on, int32_t mode);

    ECursor Cursor(const CToolHit& hit, ECursor requested) const override;
    void OnPress(int x, int y) override;
    void OnRelease(int x, int y) override;
    void OnCaptureLost() override;
    // The selection zooms or rotates about the mode's marker.
    void OnTransformDrag(int x, int y) override;
    void OnRightClick() override;
    // The marker of the mode left is hidden.
    void OnLeft(int32_t mode) override;
};
