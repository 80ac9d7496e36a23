/*
 * Turns presses, clicks and keys into selection changes, drags and text commands. A press only
 * fills pressedKind and pressedObject; StartPendingDrag resolves that pair into a block, curve and
 * point, selects them and switches to a drag mode. Keys enter at OnKey, which passes them to the
 * handlers below, and what these may do depends on the access level, the open windows and the
 * selection.
 */
#include "document/edit/tools/select_tool.h"

#include <algorithm>

#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/lumivor.h"
#include "platform/format.h"

// ---------------------------------------------------------------------------
// Mouse

void CSelectTool::OnPressOn(const CToolHit& hit)
{
    // Only remembered here: the first move with the button held drags it.
    switch (hit.target) {
    case CToolHit::TargetPoint:
        // The number tells StartPendingDrag which type to expect in pressedObject: 1 a point, 2 an
        // open curve, 3 a closed curve, 4 a block.
        m_document.EditState().pressedKind = 1;
        m_document.EditState().pressedObject = hit.point;
        return;
    case CToolHit::TargetCurve:
        m_document.EditState().pressedKind = hit.curve->IsOpen() ? 2 : 3;
        m_document.EditState().pressedObject = hit.curve;
        return;
    case CToolHit::TargetBlock:
        m_document.EditState().pressedKind = 4;
        m_document.EditState().pressedObject = hit.block;
        return;
    // Other targets leave an earlier record as it was.
    default:
        return;
    }
}

void CSelectTool::OnClickOn(const CToolHit& hit)
{
    if (hit.target == CToolHit::TargetCurve)
        m_canvas.SelectClickedCurve(hit);
    else if (hit.target == CToolHit::TargetPoint)
        m_canvas.SelectClickedPoint(hit);
}

void CSelectTool::OnCanvasClick()
{
    CLumivor& doc = m_document;
    // The step back applies only on the selection tab with a point or curve selected; otherwise
    // the base class handles the click.
    if (doc.ToolState().panelTab != PanelTabSelection ||
        (doc.Selection().point == nullptr && doc.Selection().curve == nullptr))
        return CCanvasTool::OnCanvasClick();
    // One step back per click: edit flag, point, segment, curve.
    if (doc.Selection().point != nullptr) {
        // With pointValue set and a segment selected, four clicks are needed: the first zeroes
        // pointValue, the second drops the point, the third the segment and the fourth the curve.
        if (doc.Selection().pointValue != 0)
            doc.Selection().pointValue = 0;
        else
            doc.Selection().point = nullptr;
    } else if (doc.Selection().segment != -1) {
        doc.Selection().segment = -1;
    } else {
        doc.Selection().curve = nullptr;
    }
    doc.NotifyControl();
}

bool CSelectTool::StartPendingDrag()
{
    CLumivor& doc = m_document;
    const int32_t kind = doc.EditState().pressedKind;
    CStreamObject* object = doc.EditState().pressedObject;
    // Dragging needs level 2, as CanEdit does. Below it the press is forgotten and the notice goes
    // to the sink, if there is one.
    if (doc.AccessState().load() < 2) {
        doc.EditState().pressedKind = 0;
        doc.EditState().pressedObject = nullptr;
        if (m_canvas.Sink() != nullptr)
            m_canvas.Sink()->ShowNoEditNotice();
        return false;
    }
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    CCurvePoint* point = nullptr;
    if (kind == 1) {
        point = dynamic_cast<CCurvePoint*>(object);
        if (point == nullptr || !doc.FindBlockAndCurveOfPoint(point, block, curve))
            return false;
    } else if (kind == 2 || kind == 3) {
        curve = dynamic_cast<CCurve*>(object);
        // The cast gives null for an object of another type, which leaves block null and ends in
        // the refusal below.
        block = curve != nullptr ? doc.FindBlockOfCurve(curve) : nullptr;
    } else if (kind == 4) {
        block = dynamic_cast<CBlock*>(object);
        block = doc.IsBlockValid(block) ? block : nullptr;
    }
    // Kind 0 also ends here, so a move without a recorded press starts no drag.
    if (block == nullptr) {
        doc.EditState().pressedKind = 0;
        doc.EditState().pressedObject = nullptr;
        return false;
    }
    m_canvas.MakeSelectedBlock(block);
    doc.Selection().curve = curve;
    doc.Selection().point = point;
    // A curve or block drag resets the segment; a point drag leaves it alone here.
    if (point == nullptr)
        doc.Selection().segment = -1;
    // Earlier flags go before the dragged object gets its own, or the marks set below would be
    // wiped.
    doc.ClearSelectionFlags();
    // The order of these tests matters: a point press has filled curve and block too, and a curve
    // press has filled block.
    if (point != nullptr) {
        doc.SetToolMode(ToolModeDragPoint);
        m_canvas.ShowCursor(CursorMovePoint);
        point->moving = 1;
        point->selected = 1;
    } else if (curve != nullptr) {
        doc.SetToolMode(curve->IsOpen() ? ToolModeDragOpenCurve : ToolModeDragClosedCurve);
        m_canvas.ShowCursor(curve->IsOpen() ? CursorMoveOpenCurve : CursorMoveCloseCurve);
        curve->selected = 1;
        curve->moving = 1;
    } else {
        doc.SetToolMode(ToolModeDragBlock);
        m_canvas.ShowCursor(CursorMoveBlock);
        block->selected = true;
        block->moving = true;
    }
    doc.NotifyControl();
    // Begun last, once the mode, the selection and the moving marks are in place.
    doc.Transform().BeginTransform();
    return true;
}

// ---------------------------------------------------------------------------
// Keyboard

bool CSelectTool::CanReadStructure() const
{
    // Level 1 is enough to read and select; whatever passes CanEdit passes here too.
    return m_document.AccessState().load() >= 1;
}

bool CSelectTool::CanEdit() const
{
    return m_document.AccessState().load() >= 2;
}

bool CSelectTool::IsDialogShown() const
{
    // Without a sink no dialog counts as shown, and IsColorWindowShown treats its window alike.
    return m_canvas.Sink() != nullptr && m_canvas.Sink()->IsDialogShown();
}

bool CSelectTool::IsColorWindowShown() const
{
    return m_canvas.Sink() != nullptr && m_canvas.Sink()->IsColorWindowShown();
}

bool CSelectTool::HasUsableCurve() const
{
    for (CBlock* block : m_document.AllBlocks()) {
        CCurve* cursor = block->head;
        while (CCurve* curve = block->GetNextItem(cursor)) {
            // One curve with enough points settles the answer, so the blocks are walked to the end
            // only when there is none.
            if (curve->points.count >= MinimumPoints(*curve))
                return true;
        }
    }
    return false;
}

void CSelectTool::OnTabKey()
{
    const CBackground& background = m_document.Background();
    // Without an image there is nothing to hide or move between layers, so Tab does nothing.
    if (!background.HasImage())
        return;
    // With Shift, a shown background sends 1 and a hidden one 0. Without Shift the image changes
    // sides, from behind to the foreground or back.
    if (m_canvas.IsShift())
        m_canvas.Dispatch(background.IsShown() ? u"background_forbidden;1" : u"background_forbidden;0");
    else if (background.layer == BackgroundLayerBehind)
        m_canvas.Dispatch(u"background_toggle_to_foreground");
    else
        m_canvas.Dispatch(u"background_toggle_to_background");
}

void CSelectTool::OnBackgroundRateKey(double step)
{
    if (!m_document.Background().HasImage())
        return;
    // Opacity runs from 0 to 255 and is sent as a fraction: 128 is about 0.502, so a step of 0.1
    // sends 0.60196, while 250 with the same step is capped at 1.
    const double rate = std::clamp(m_document.Background().opacity / 255.0 + step, 0.0, 1.0);
    m_canvas.Dispatch(FormatText(u"#background_to_top_rate;%0.5f;1", rate));
}

void CSelectTool::OnNewBlockKey(const char16_t* command)
{
    if (IsDialogShown() || IsColorWindowShown() || !CanEdit())
        return;
    // Ctrl wins when both keys are held, and with neither pendingPreset keeps its value. It is set
    // before Dispatch, so it is in place when the command is sent.
    if (m_canvas.IsCtrl())
        m_canvas.pendingPreset = 2;
    else if (m_canvas.IsShift())
        m_canvas.pendingPreset = 1;
    m_canvas.Dispatch(command);
}

void CSelectTool::OnSaveKey()
{
    // Only a document without a path, while a dialog or the colour window is shown, takes the
    // longer way: the page windows are closed first and the save is posted to the sink instead of
    // dispatched here.
    if (!m_document.Path().IsEmpty() || (!IsDialogShown() && !IsColorWindowShown())) {
        m_canvas.Dispatch(u"file_save");
        return;
    }
    m_document.Shell().ClosePageWindows();
    if (m_canvas.Sink() != nullptr)
        m_canvas.Sink()->PostSaveMessage();
}

void CSelectTool::OnHistoryKey(bool undo)
{
    if (!CanEdit() || IsDialogShown())
        return;
    // Built anew at each key press. command refers into this list, so the list has to live until
    // Dispatch returns.
    const CHistoryList list = m_document.History().BuildList();
    const bool can = undo ? list.canUndo : list.canRedo;
    const CString& command = undo ? list.undoCommand : list.redoCommand;
    if (can && !command.IsEmpty())
        m_canvas.Dispatch(command);
}

void CSelectTool::OnLetterKey(int32_t key)
{
    CLumivor& doc = m_document;
    const bool windows = IsDialogShown() || IsColorWindowShown();
    switch (key) {
    case 'A':
        if (CanReadStructure())
            m_canvas.Dispatch(u"select_all;1");
        return;
    case 'C':
        if (CanReadStructure())
            m_canvas.Dispatch(u"select_all;0");
        return;
    case 'I':
        // The key is a toggle: it sends 0 when the insert mode is already on and 1 otherwise. The
        // curve search comes last in the test, so it runs only when the cheaper conditions hold.
        if (CanEdit() && !IsDialogShown() && HasUsableCurve())
            m_canvas.Dispatch(doc.ToolState().mode == ToolModeInsertPoint ? u"insert_point;0"
                                                                          : u"insert_point;1");
        return;
    case 'B':
        if (!windows && CanEdit())
            m_canvas.ApplyWeightPreset();
        return;
    case 'D':
        if (!windows && CanEdit())
            m_canvas.ApplyDyePreset();
        return;
    case 'H':
        if (!windows && CanEdit())
            m_canvas.Dispatch(u"show_history");
        return;
    case 'N':
        if (!windows)
            m_canvas.Dispatch(u"file_new");
        return;
    case 'O':
        if (!windows)
            m_canvas.Dispatch(u"file_open");
        return;
    case 'Q':
        return OnNewBlockKey(u"new_hilltop_block");
    case 'W':
        return OnNewBlockKey(u"new_snake_block");
    case 'R':
        // Reading access is enough for this menu, but something must be selected: a block, a curve
        // or a point.
        if (!IsDialogShown() && CanReadStructure() &&
            (doc.Selection().block != nullptr || doc.Selection().curve != nullptr ||
             doc.Selection().point != nullptr))
            m_canvas.Dispatch(u"menu_block_curve_point");
        return;
    case 'S':
        return OnSaveKey();
    case 'Z':
        return OnHistoryKey(true);
    case 'Y':
        return OnHistoryKey(false);
    default:
        return;
    }
}

void CSelectTool::OnKey(int32_t virtualKey, int32_t modifiers)
{
    // Stored before a handler runs, as some of them ask the canvas for Shift or Ctrl.
    m_canvas.modifiers = modifiers;
    switch (virtualKey) {
    case VirtualKeyTab:
        return OnTabKey();
    case VirtualKeyEscape:
        // Escape sends the same command as the C key, under the same condition.
        if (CanReadStructure())
            m_canvas.Dispatch(u"select_all;0");
        return;
    case VirtualKeySpace:
        if (!IsDialogShown() && CanReadStructure() && m_document.Selection().lastBlock != nullptr)
            m_canvas.Dispatch(u"history_selection");
        return;
    case VirtualKeyPageUp:
        return OnBackgroundRateKey(0.1);
    case VirtualKeyPageDown:
        return OnBackgroundRateKey(-0.1);
    case VirtualKeyInsert:
        return OnLetterKey('I');
    case VirtualKeyF1:
        return m_canvas.Dispatch(u"help_help");
    case VirtualKeyF5:
        return m_canvas.Dispatch(u"refresh");
    default:
        // Letter keys arrive as the codes of their capitals. A key with no case there either falls
        // through to that default and does nothing.
        return OnLetterKey(virtualKey);
    }
}

void CSelectTool::OnBlockClicked(CBlock* block, bool ctrl, bool shift)
{
    m_document.SelectClickedBlock(block, ctrl, shift);
}
