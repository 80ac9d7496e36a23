/*
 * Supplies the behaviour a tool inherits unless it overrides it: moves go to the selection
 * transform, releases to the pixel handler, a click on the empty canvas clears the selection, and
 * the other events mostly do nothing.
 */
#include "document/edit/tools/canvas_tool.h"

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"

// A closed curve needs three points to enclose an area; an open one needs two.
int32_t MinimumPoints(const CCurve& curve)
{
    return curve.open != 0 ? 2 : 3;
}

void CCanvasTool::OnPress(int, int) {}

void CCanvasTool::OnMove(int x, int y, int32_t buttons)
{
    // Scrolling does not exclude the rest: with both buttons held, one move scrolls first and then
    // transforms.
    CSelectionTransform& transform = m_document.Transform();
    if ((buttons & MouseButtonMiddle) != 0)
        transform.ScrollTo(x, y);
    if ((buttons & MouseButtonLeft) != 0)
        transform.OnTransformMouseMove(x, y);
    else
        transform.OnDragMove(x, y);
}

void CCanvasTool::OnRelease(int x, int y)
{
    m_document.CallPixelHandler(1, x, y);
}

void CCanvasTool::OnKey(int32_t, int32_t) {}

void CCanvasTool::OnCaptureLost()
{
    // A press that never became a drag.
    m_document.EditState().pressedKind = 0;
    m_document.EditState().pressedObject = nullptr;
}

ECursor CCanvasTool::Cursor(const CToolHit&, ECursor requested) const
{
    return requested;
}

void CCanvasTool::OnPressOn(const CToolHit&) {}

void CCanvasTool::OnClickOn(const CToolHit&) {}

void CCanvasTool::OnCanvasClick()
{
    m_canvas.ClearSelection();
}

void CCanvasTool::OnRightClick() {}

void CCanvasTool::OnTransformDrag(int, int) {}

void CCanvasTool::OnBlockClicked(CBlock*, bool, bool) {}

int32_t CCanvasTool::ModeAfterEffect() const
{
    return ToolModeNone;
}

void CCanvasTool::OnLeft(int32_t) {}
