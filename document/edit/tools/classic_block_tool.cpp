/*
 * Makes a block from its classic prototype, lets it follow the mouse and then keeps it or takes it
 * away. Start builds the block inside one edit and remembers its stream id, and Place moves it to
 * the click and records it. Cancel only leaves the mode; the removal itself is done by OnLeft. All
 * of them share m_blockId, where a value other than 0 means that a block is still waiting to be
 * placed.
 */
#include "document/edit/tools/classic_block_tool.h"

#include <algorithm>
#include <cmath>

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"
#include "platform/format.h"

void CClassicBlockTool::Start(int32_t typeCode)
{
    CLumivor& doc = m_document;
    doc.SetToolMode(ToolModeNewDefault);
    doc.ToolState().newBlockType = typeCode;
    doc.Selection().block = nullptr;
    doc.Selection().curve = nullptr;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
    doc.NotifyControl();
    // The visible part of the picture, in picture units.
    const double scale = doc.zoom * 800.0;
    double fx = 1, fy = 1;
    doc.GetAspectFactors(fx, fy);
    // Dividing by scale turns pixels into picture units: at zoom 1 the scale is 800, so a scrollX
    // of 200 gives a left of 0.25. The right edge is clamped from left and the bottom from top, so
    // neither extent is negative when the view is scrolled past the picture.
    const double left = std::clamp(doc.scrollX / scale, 0.0, fx);
    const double top = std::clamp(doc.scrollY / scale, 0.0, fy);
    const double right = std::clamp((doc.scrollX + doc.width) / scale, left, fx);
    const double bottom = std::clamp((doc.scrollY + doc.height) / scale, top, fy);
    // A block of 180 pixels in the middle, smaller where the visible part is.
    const double size = std::min({180.0 / scale, right - left, bottom - top});
    // The centre stays half a block away from each visible edge. At zoom 1 with 0 to 1 visible
    // both ways, size is 180 / 800 = 0.225 and cx is 0.5, within 0.1125 to 0.8875.
    const double cx = std::clamp((left + right) / 2, left + size / 2, right - size / 2);
    const double cy = std::clamp((top + bottom) / 2, top + size / 2, bottom - size / 2);

    doc.BeginEdit(nullptr, nullptr);
    doc.ClearAllSelectionMarks();
    CBlock* block = doc.AddNew(typeCode);
    doc.ToolState().newBlockType = 0;
    // The cast also fails when AddNew returns null, hence the second test before the removal.
    auto* classic = dynamic_cast<CBlockCreatedFromClassic*>(block);
    if (classic == nullptr) {
        // Only the types with a prototype are made from one.
        if (block != nullptr)
            m_canvas.RemoveNewBlock(block);
        doc.EndEdit();
        doc.SetToolMode(ToolModeNone);
        doc.ToolState().panelTab = PanelTabAddBlock;
        return;
    }
    CBlockCreatedFromClassic::CreateFromClassic(*classic, cx, cy, size, doc);
    m_blockId = block->GetStreamId();
    doc.ClearSelectionFlags();
    block->moving = true;
    doc.Selection().block = block;
    // Back from picture units to window pixels: cx 0.5 at scale 800 with scrollX 100 gives 300.
    // The same centre becomes the transform's origin below, so cursor and origin start on one
    // spot.
    m_canvas.StoreCursor(static_cast<int>(std::lround(cx * scale)) - doc.scrollX,
                         static_cast<int>(std::lround(cy * scale)) - doc.scrollY);
    doc.Transform().BeginTransform();
    doc.Transform().originX = cx;
    doc.Transform().originY = cy;
    doc.EndEdit();
}

CBlock* CClassicBlockTool::NewBlock() const
{
    // Looked up by id at each use, so the tool keeps no block pointer between events.
    return m_blockId != 0 ? m_document.FindLiveBlock(m_blockId) : nullptr;
}

ECursor CClassicBlockTool::Cursor(const CToolHit&, ECursor) const
{
    return CursorNewBlock;
}

void CClassicBlockTool::OnRelease(int x, int y)
{
    Place(x, y);
}

void CClassicBlockTool::OnRightClick()
{
    Cancel();
}

void CClassicBlockTool::Place(int x, int y)
{
    CLumivor& doc = m_document;
    CBlock* block = NewBlock();
    if (block == nullptr) {
        Cancel();
        return;
    }
    CSelectionTransform& transform = doc.Transform();
    double px = 0, py = 0;
    transform.ToPicture(x, y, px, py);
    // Start put the origin at the block's centre, so this difference carries the centre to the
    // click.
    transform.ApplyTransform(px - transform.originX, py - transform.originY, 1, 0);
    transform.EndTransform();
    // Must be cleared before SetToolMode below, or OnLeft would find the block and remove it just
    // after it was placed.
    m_blockId = 0;
    block->treeIconCurrent = false;
    doc.Tree().FindOrAddBlockItem(block);
    CString typeName;
    block->GetTypeName(typeName);
    doc.History().Add(FormatText(u"create_block_from_classic;%s;%0.12f;%0.12f", typeName, px, py));
    doc.SetToolMode(ToolModeNone);
    doc.ToolState().panelTab = PanelTabSelection;
    doc.NotifyControl();
}

void CClassicBlockTool::Cancel()
{
    CLumivor& doc = m_document;
    if (doc.ToolState().mode != ToolModeNewDefault)
        return;
    // Asked before the mode changes, because OnLeft zeroes the id and NewBlock would then return
    // null. Without a block OnLeft opens no edit, so the repaint is requested here.
    const bool made = NewBlock() != nullptr;
    // Leaving the mode takes the block away (OnLeft).
    doc.SetToolMode(ToolModeNone);
    doc.ToolState().panelTab = PanelTabAddBlock;
    if (!made)
        doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    doc.NotifyControl();
}

void CClassicBlockTool::OnLeft(int32_t)
{
    CLumivor& doc = m_document;
    doc.ToolState().newBlockType = 0;
    doc.Transform().Abandon();
    CBlock* block = NewBlock();
    m_blockId = 0;
    if (block != nullptr) {
        doc.BeginEdit(nullptr, nullptr);
        m_canvas.RemoveNewBlock(block);
        doc.EndEdit();
    }
    doc.ClearSelectionFlags();
}
