/*
 * Turns mouse, key and command input on the canvas into calls on the tool of the current mode, and
 * holds the steps those tools share. A window event stores the modifier keys and cursor, then goes
 * to Tool(), which picks the tool by the document's mode at that moment. Hit records come in
 * through OnHit, which resolves their argument to a live block, curve or sample before a tool sees
 * it as a CToolHit. Selection, mode and pressed object live in the document, so tools and handlers
 * work on the same state and the order in which they are written matters. Command words mostly
 * switch the mode or start a tool, then notify the control.
 */
#include "document/edit/canvas_interaction.h"

#include <algorithm>

#include "blocks/block_type.h"
#include "blocks/types/star_block.h"
#include "document/edit/center_marker.h"
#include "document/edit/selection_transform.h"
#include "document/edit/tools/canvas_tool_set.h"
#include "document/lumivor.h"
#include "document/model/message_sink.h"
#include "foundation/curves/curve_outline.h"
#include "platform/format.h"

namespace {

// Passes no output lists, so that only the number of segments comes back.
int32_t SegmentCount(CCurve& curve)
{
    return curve.SplitSegments(nullptr, nullptr, -2);
}

} // namespace

// The first match wins: a selected curve gives 3, a selected block 1, some other selection in the
// block 2, nothing 0. With curves A and B in an unselected block and only B selected, B gets 3 and
// A gets 2; once the block is selected too, A gets 1 and B keeps 3.
CPointDisplayClass GetPointDisplayClass(const CBlock& block, const CCurve& curve)
{
    CPointDisplayClass result;
    if (curve.selected != 0) {
        result.displayClass = 3;
    } else if (block.selected) {
        result.displayClass = 1;
    } else {
        bool other = false;
        // Only this curve's own points count here; a selected point of a sibling curve does not
        // raise the class, while a selected sibling curve does.
        for (const CCurvePoint* p = curve.points.head; p != nullptr && !other; p = p->next)
            other = p->selected != 0;
        CCurve* cursor = block.head;
        while (CCurve* c = block.GetNextItem(cursor)) {
            if (c != &curve && c->selected != 0)
                other = true;
        }
        result.displayClass = other ? 2 : 0;
    }
    result.pointsShown = result.displayClass != 0;
    return result;
}

// The tool set receives this object before m_tools is set, so a tool's constructor must not call
// anything here that goes through Tool() or m_tools.
CCanvasInteraction::CCanvasInteraction(CLumivor& document)
    : m_document(document), m_tools(std::make_unique<CCanvasToolSet>(*this, document))
{
}

// Defined here because deleting the tool set through its unique_ptr needs the complete type.
CCanvasInteraction::~CCanvasInteraction() = default;

// Looked up on each call and not kept: when a handler changes the mode, the next call in the same
// event already reaches the new mode's tool.
CCanvasTool& CCanvasInteraction::Tool()
{
    return m_tools->For(m_document.ToolState().mode);
}

// ---------------------------------------------------------------------------
// Steps the tools share

void CCanvasInteraction::Dispatch(const CString& command)
{
    // Without a sink the command is dropped silently, so callers cannot tell whether it ran.
    if (m_sink != nullptr)
        m_sink->DispatchCommand(command);
}

void CCanvasInteraction::StoreCursor(int x, int y)
{
    m_document.cursorX = x;
    m_document.cursorY = y;
}

void CCanvasInteraction::SetModeAndRefresh(int32_t mode)
{
    m_document.SetToolMode(mode);
    m_document.NotifyControl();
}

// The previous block is remembered only on a real change. Going from A to B stores A as lastBlock;
// choosing B again leaves A there, and starting from no block leaves lastBlock as it was.
void CCanvasInteraction::MakeSelectedBlock(CBlock* block)
{
    if (m_document.Selection().block != block && m_document.Selection().block != nullptr)
        m_document.Selection().lastBlock = m_document.Selection().block;
    m_document.Selection().block = block;
}

// A plain click clears the other marks and sets this one, Shift adds to the selection, and Ctrl
// toggles, also when Shift is held with it. The mark is the object's own byte, changed in place;
// the result tells whether the object is selected afterwards.
bool CCanvasInteraction::SelectByClick(uint8_t& mark)
{
    if (!IsCtrl() && !IsShift())
        m_document.ClearAllSelectionMarks();
    mark = IsCtrl() ? (mark != 0 ? 0 : 1) : 1;
    return mark != 0;
}

// Copies the selected marks into the moving marks on each level by itself: a point of a selected
// curve gets its moving mark only when the point is selected too.
void CCanvasInteraction::BeginSelectionTransform()
{
    m_document.ClearSelectionFlags();
    for (CBlock* block : m_document.AllBlocks()) {
        block->moving = block->selected;
        CCurve* cursor = block->head;
        while (CCurve* curve = block->GetNextItem(cursor)) {
            curve->moving = curve->selected;
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
                p->moving = p->selected;
        }
    }
    // Comes last, so that the transform starts with the moving marks complete.
    m_document.Transform().BeginTransform();
}

void CCanvasInteraction::EndDragMode()
{
    // The transform ends while the drag mode is still set; changing the mode first would run the
    // tool's OnLeft with the transform still open.
    m_document.Transform().EndTransform();
    SetModeAndRefresh(ToolModeNone);
}

void CCanvasInteraction::LeaveToSelection()
{
    m_document.SetToolMode(ToolModeNone);
    m_document.NotifyControl();
    // Must follow the mode change, because the hover cursor is chosen by the tool of the current
    // mode.
    RefreshHover();
}

// Drops the selected block, curve, segment and point, but keeps the block as lastBlock so that it
// can be returned to.
void CCanvasInteraction::ClearSelection()
{
    CLumivor& doc = m_document;
    if (doc.Selection().block != nullptr)
        doc.Selection().lastBlock = doc.Selection().block;
    doc.Selection().block = nullptr;
    doc.Selection().curve = nullptr;
    doc.Selection().segment = -1;
    doc.Selection().point = nullptr;
    // Tree, panel and canvas are updated only when marks were actually cleared; a click on empty
    // canvas with nothing marked costs no redraw.
    if (doc.SetAllSelected(false) > 0) {
        doc.Tree().SendTopology();
        doc.NotifyControl();
        doc.Refresh();
    }
}

void CCanvasInteraction::SelectClickedCurve(const CToolHit& hit)
{
    CLumivor& doc = m_document;
    CCurve* curve = hit.curve;
    const bool selected = SelectByClick(curve->selected);
    // The clicked curve's block becomes the selected block even when a Ctrl click has just
    // unselected the curve.
    MakeSelectedBlock(hit.block);
    if (selected) {
        doc.Selection().curve = curve;
        // A single segment is chosen only with Alt and only when the curve has at least two; -1
        // stands for the whole curve.
        doc.Selection().segment = IsAlt() && SegmentCount(*curve) > 1 ? hit.segment : -1;
    } else {
        doc.Selection().curve = nullptr;
        doc.Selection().segment = -1;
    }
    doc.Selection().point = nullptr;
    doc.NotifyControl();
    doc.Refresh();
}

// Finds the segment a clicked point belongs to and where in it the point lies, and stores both in
// the selection. It reads the curve selected so far, so the caller must not store the new curve
// before this call.
void CCanvasInteraction::SelectPointSegment(CCurvePoint* point, CCurve* curve)
{
    CLumivor& doc = m_document;
    if (curve->segmented == 0) {
        doc.Selection().segment = -1;
        doc.Selection().pointValue = 0;
        return;
    }
    CCurveSegments segments;
    const int32_t count = curve->SplitSegments(&segments, nullptr, -1);
    // With fewer than two segments the index is 0 and only the break mark decides the value: 1 for
    // a break point, 3 for another point.
    if (count < 2) {
        doc.Selection().segment = 0;
        doc.Selection().pointValue = point->breakPoint != 0 ? 1 : 3;
        return;
    }
    // A segment already selected on this curve restricts the search to it. With segments {a,b,c}
    // and {c,d}, a click on c normally gives segment 0 with value 4; with segment 1 selected it
    // gives segment 1 with value 2.
    const int32_t wanted = doc.Selection().curve == curve ? doc.Selection().segment : -1;
    int32_t index = 0;
    for (CCurveSegment* s = segments.head; s != nullptr; s = s->next, ++index) {
        if (wanted >= 0 && index != wanted)
            continue;
        const int n = s->points.GetCount();
        for (int i = 0; i < n; ++i) {
            if (s->points[i] != point)
                continue;
            const bool first = i == 0;
            const bool last = i == n - 1;
            doc.Selection().segment = index;
            // 1 is the only point of its segment, 2 the first, 3 an inner one and 4 the last.
            doc.Selection().pointValue = first && last ? 1 : first ? 2 : last ? 4 : 3;
            return;
        }
    }
    // Reached when no searched segment holds the point, also when it lies in a segment other than
    // the selected one; the others are not tried then.
    doc.Selection().segment = -1;
    doc.Selection().pointValue = 0;
}

void CCanvasInteraction::SelectClickedPoint(const CToolHit& hit)
{
    CLumivor& doc = m_document;
    CCurvePoint* point = hit.point;
    if (SelectByClick(point->selected)) {
        // Runs before the curve is stored below: it compares the curve with the one selected until
        // now, and after the store that test would hold for each click.
        SelectPointSegment(point, hit.curve);
        MakeSelectedBlock(hit.block);
        doc.Selection().curve = hit.curve;
        doc.Selection().point = point;
    } else {
        // Unselecting drops only the point; the selected block, curve and segment stay.
        doc.Selection().point = nullptr;
    }
    doc.NotifyControl();
    doc.Refresh();
}

// An answer other than the three deletions deletes nothing, but the cursor and the mode are reset
// all the same, so the delete tool ends with the question.
void CCanvasInteraction::ResolveAnswer(EDeleteAnswer answer, CCurvePoint* point, CCurve* curve, CBlock* block)
{
    CLumivor& doc = m_document;
    if (answer == EDeleteAnswer::kDeletePoint && point != nullptr)
        doc.DeletePoint(point);
    else if (answer == EDeleteAnswer::kDeleteCurve)
        doc.DeleteCurve(curve);
    else if (answer == EDeleteAnswer::kDeleteBlock)
        doc.DeleteBlock(block);
    ShowCursor(CursorArrow);
    SetModeAndRefresh(ToolModeNone);
}

void CCanvasInteraction::RemoveNewBlock(CBlock* block)
{
    // The references go first, while the block still exists; deleting it first would leave the
    // selection pointing at a destroyed block.
    m_document.ForgetBlockReferences(block);
    m_document.Blocks().Delete(block);
}

void CCanvasInteraction::AppendPointAt(int x, int y)
{
    CLumivor& doc = m_document;
    CBlock* block = doc.Selection().block;
    CCurve* curve = doc.Selection().curve;
    // The curve must sit in the selected block itself; a selection whose curve belongs to another
    // block or to none adds nothing.
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    // The changes down to EndEdit belong to one edit, so a return added in between would leave it
    // open.
    doc.BeginEdit(block, curve);
    CCurvePoint* point = curve->AddPoint();
    if (block->UsesPointWidth(curve))
        point->width = block->GetDefaultPointWidth();
    // The point lands on the canvas as it is, whatever its aspect.
    double fx = 1, fy = 1;
    doc.GetAspectFactors(fx, fy);
    // Screen pixels become document units, 800 pixels to one unit at zoom 1. At zoom 0.5 the scale
    // is 400, so x = 200 is stored as 0.5, and x = 600 gives 1.5, which is cut to fx.
    const double scale = doc.zoom * 800.0;
    point->x = std::clamp(x / scale, 0.0, fx);
    point->y = std::clamp(y / scale, 0.0, fy);
    point->selected = 1;
    doc.Selection().point = point;
    doc.EndEdit();
}

void CCanvasInteraction::AppendPointArray(const int* xy, int pairCount)
{
    // pairCount counts pairs, not integers: 2 reads xy[0] to xy[3]. A null array adds nothing, and
    // each pair is an edit of its own.
    for (int i = 0; xy != nullptr && i < pairCount; ++i)
        AppendPointAt(xy[2 * i], xy[2 * i + 1]);
}

// ---------------------------------------------------------------------------
// Cursor

void CCanvasInteraction::ShowCursor(ECursor cursor)
{
    // Hovering asks for the same cursor again and again; only a change reaches the document.
    if (m_document.ToolState().cursorId != cursor)
        m_document.SetCursor(cursor);
}

void CCanvasInteraction::ShowToolCursor(const CToolHit& hit, ECursor requested)
{
    // The requested cursor is a proposal; the tool decides what is shown.
    ShowCursor(Tool().Cursor(hit, requested));
}

void CCanvasInteraction::UpdateToolCursor(ECursor requested)
{
    ShowToolCursor(CToolHit{}, requested);
}

// Repeats the hover part of a mouse move at the present position, without the tool's OnMove, for
// changes that happen under a resting mouse.
void CCanvasInteraction::RefreshHover()
{
    int x = 0, y = 0;
    m_document.GetCursorPosition(x, y);
    StoreCursor(x, y);
    m_document.CallPixelHandler(4, x, y);
}

// ---------------------------------------------------------------------------
// Window events

void CCanvasInteraction::OnLButtonDown(int x, int y, int32_t keys)
{
    // Stored before anything else runs, so that the handlers of this press see the keys held now.
    modifiers = keys;
    StoreCursor(x, y);
    // Only this press may start a drag: an earlier click that never moved
    // left its object behind.
    m_document.EditState().pressedKind = 0;
    m_document.EditState().pressedObject = nullptr;
    // Follows the reset above, which would otherwise wipe the object this press records, and
    // precedes the tool's OnPress.
    m_document.CallPixelHandler(0, x, y);
    // A press on the marker is not used up by it: the popup still closes and the tool still gets
    // its OnPress.
    if (CCenterMarker* marker = m_document.Transform().ActiveMarker();
        marker != nullptr && marker->HitTest(x, y))
        marker->OnPressed(x, y);
    m_document.Shell().Pages().ClosePopup();
    Tool().OnPress(x, y);
}

void CCanvasInteraction::OnLButtonUp(int x, int y, int32_t keys)
{
    modifiers = keys;
    StoreCursor(x, y);
    Tool().OnRelease(x, y);
}

void CCanvasInteraction::OnMouseMove(int x, int y, int32_t buttons, int32_t keys)
{
    modifiers = keys;
    // Runs before the cursor is stored, so during OnMove the document still holds the previous
    // position and a tool can measure the step from it. Swapping the two lines would make that
    // step zero.
    Tool().OnMove(x, y, buttons);
    StoreCursor(x, y);
    m_document.CallPixelHandler(4, x, y);
}

void CCanvasInteraction::OnMButtonDown(int x, int y)
{
    // The middle button and the wheel go straight to the transform and bypass the tool, so they
    // act the same in each mode.
    m_document.Transform().BeginBackgroundDrag(x, y);
}

void CCanvasInteraction::OnMButtonUp()
{
    m_document.Transform().EndBackgroundTransform();
}

void CCanvasInteraction::OnMouseWheel(int x, int y, int delta)
{
    m_document.Transform().OnMouseWheelZoom(x, y, delta);
}

void CCanvasInteraction::OnDoubleClick()
{
    Dispatch(u"menu_block_curve_point");
}

void CCanvasInteraction::OnCaptureLost()
{
    Tool().OnCaptureLost();
}

void CCanvasInteraction::OnKeyDown(int32_t virtualKey, int32_t keys)
{
    if (virtualKey < 0 || virtualKey > 127)
        return;
    // Keys are ignored until the command channel is ready.
    if (m_sink == nullptr || !m_sink->IsChannelReady())
        return;
    // Ctrl+Alt+S is the emergency save's: pressed during a hang it reaches
    // the canvas once the hang is over and must not save over the file then.
    if (virtualKey == 'S' && (keys & ModifierCtrl) != 0 && (keys & ModifierAlt) != 0)
        return;
    // The keys travel as an argument; the modifiers member still holds those of the last mouse
    // event.
    Tool().OnKey(virtualKey, keys);
}

void CCanvasInteraction::OnMouseLeftClicked()
{
    Tool().OnCanvasClick();
}

void CCanvasInteraction::OnMouseRightClicked()
{
    Tool().OnRightClick();
}

// ---------------------------------------------------------------------------
// Tool command words

void CCanvasInteraction::OnCommandNone()
{
    SetModeAndRefresh(ToolModeNone);
}

void CCanvasInteraction::OnMove(bool on)
{
    m_document.SetToolMode(on ? ToolModeMove : ToolModeNone);
    if (on)
        ShowCursor(CursorMove);
    m_document.NotifyControl();
}

void CCanvasInteraction::OnZoom(bool on)
{
    // Zoom and rotate share the centre tool; the mode passed tells it which of the two to start.
    m_tools->centre.Start(on, ToolModeZoom);
}

void CCanvasInteraction::OnRotate(bool on)
{
    m_tools->centre.Start(on, ToolModeRotate);
}

void CCanvasInteraction::SetPickToolAndRedraw(bool on, int32_t mode)
{
    SetModeAndRefresh(on ? mode : ToolModeNone);
    // The canvas is drawn again because picking relies on what the drawing leaves behind, such as
    // the insert markers that FindInsertCurve searches.
    m_document.Refresh();
}

void CCanvasInteraction::OnInsertPoint(bool on)
{
    SetPickToolAndRedraw(on, ToolModeInsertPoint);
}

void CCanvasInteraction::OnDeletePoint(bool on)
{
    SetPickToolAndRedraw(on, ToolModeDeletePoint);
}

void CCanvasInteraction::OnDeleteCurve(bool on)
{
    SetPickToolAndRedraw(on, ToolModeDeleteCurve);
}

void CCanvasInteraction::OnDeleteBlock(bool on)
{
    SetPickToolAndRedraw(on, ToolModeDeleteBlock);
}

void CCanvasInteraction::OnNewStarBlock()
{
    SetModeAndRefresh(ToolModeNewStar);
}

void CCanvasInteraction::OnNewFurBlock()
{
    SetModeAndRefresh(ToolModeNewHair);
}

void CCanvasInteraction::OnNewStarBlockAngle(int32_t arms)
{
    // Only 3 to 7 arms have a prototype: another count makes no star at all
    // rather than one with the count of the star before.
    if (!CBlockStar::SetArmCount(arms))
        return;
    // The last argument has no effect here, since a classic block is started from its type alone.
    OnNewBlock(BlockTypeStar, true, true);
}

// ---------------------------------------------------------------------------
// Creating blocks, finishing curves

void CCanvasInteraction::OnNewBlock(int32_t typeCode, bool classic, bool open)
{
    // Checked before anything is ended, so an unknown type code leaves a block still being made
    // untouched.
    if (FindBlockType(typeCode) == nullptr)
        return;
    // A block still being made is finished or given up first.
    if (m_document.ToolState().mode == ToolModeNewClassic)
        OnNewStepByStepBlockFinish();
    else if (m_document.ToolState().mode == ToolModeNewDefault)
        OnCancelNewClassicBlock();
    if (classic)
        m_tools->classicBlock.Start(typeCode);
    else
        m_tools->stepBlock.Start(typeCode, open);
}

void CCanvasInteraction::OnNewStepByStepBlockFinish()
{
    // Leaving the mode finishes the block (the tool's OnLeft).
    if (m_document.ToolState().mode == ToolModeNewClassic)
        m_document.SetToolMode(ToolModeNone);
}

void CCanvasInteraction::OnToolModeLeft(int32_t oldMode)
{
    // Asks for the tool of the old mode, not of the current one, and passes that mode on because
    // one tool can serve several, as the centre tool does.
    m_tools->For(oldMode).OnLeft(oldMode);
}

void CCanvasInteraction::OnCancelNewClassicBlock()
{
    m_tools->classicBlock.Cancel();
}

void CCanvasInteraction::FinishCurveEdit()
{
    m_tools->curveEdit.Finish();
}

void CCanvasInteraction::FinishFix()
{
    m_tools->fix.Finish();
}

// Sets the count without making a block; false means that the count was not accepted.
bool CCanvasInteraction::SetNewStarArmCount(int32_t arms)
{
    return CBlockStar::SetArmCount(arms);
}

// A footer button finishes only the edit it was shown for: a click that
// arrives after the mode has changed (by a right click, say) does nothing,
// so it can neither end another edit nor record a fix that was not made.
// The panel is refreshed so that the footer goes.
void CCanvasInteraction::OnNewCurveFinish()
{
    if (m_document.ToolState().mode != ToolModeCurveEdit)
        return;
    FinishCurveEdit();
    m_document.NotifyControl();
}

void CCanvasInteraction::OnFixBlockFinish()
{
    if (m_document.ToolState().mode != ToolModeFixBlock)
        return;
    FinishFix();
    m_document.NotifyControl();
}

void CCanvasInteraction::OnFixCurveFinish()
{
    if (m_document.ToolState().mode != ToolModeFixCurve)
        return;
    FinishFix();
    m_document.NotifyControl();
}

// ---------------------------------------------------------------------------
// Hit handlers

bool CCanvasInteraction::FindSegmentRef(intptr_t argument, CCurve*& curve, int32_t& segment) const
{
    // The record holds an address into a curve's segment references: it is
    // compared, never read, until a live curve is found that holds it.
    for (CBlock* block : m_document.AllBlocks()) {
        CCurve* cursor = block->head;
        while (CCurve* c = block->GetNextItem(cursor)) {
            for (int i = 0; i < c->segmentRefs.GetCount(); ++i) {
                // The position of the matching reference is the segment index: an argument equal
                // to the address of segmentRefs[2] gives segment 2.
                if (reinterpret_cast<intptr_t>(&c->segmentRefs[i]) == argument) {
                    curve = c;
                    segment = i;
                    return true;
                }
            }
        }
    }
    return false;
}

// The meaning of the argument depends on the hit: a block, an address in a curve's segment
// references, or a sample. False means that it no longer matches anything in the document and no
// handler ran.
bool CCanvasInteraction::OnHit(EHit hit, intptr_t argument)
{
    CLumivor& doc = m_document;
    // Only a cast: for curve and sample hits this is not a block, and for block hits it may not be
    // used before IsBlockValid has accepted it.
    CBlock* block = reinterpret_cast<CBlock*>(argument);
    CCurve* curve = nullptr;
    int32_t segment = -1;
    switch (hit) {
    case HitBlockPress:
    case HitBlockRelease:
    case HitBlockHover:
        if (!doc.IsBlockValid(block))
            return false;
        if (hit == HitBlockPress)
            OnBlockButtonDown(block);
        else if (hit == HitBlockRelease)
            doc.OnBlockClicked(block, IsCtrl(), IsShift());
        else
            OnBlockHover(block);
        return true;
    case HitCurvePress:
    case HitCurveRelease:
    case HitCurveHover:
        if (!FindSegmentRef(argument, curve, segment))
            return false;
        if (hit == HitCurvePress)
            OnCurveButtonDown(curve);
        else if (hit == HitCurveRelease)
            OnCurveClicked(curve, segment);
        else
            OnCurveHover(curve);
        return true;
    case HitSamplePress: {
        const auto* sample = reinterpret_cast<const CCurveSample*>(argument);
        if (sample == nullptr || (curve = FindInsertCurve(*sample)) == nullptr)
            return false;
        OnOutlineButtonDown(curve, *sample);
        return true;
    }
    case HitCanvasRelease:
        OnMouseLeftClicked();
        return true;
    case HitCanvasHover:
        OnBackgroundHover();
        return true;
    }
    return false;
}

void CCanvasInteraction::OnBackgroundHover()
{
    UpdateToolCursor(CursorArrow);
}

void CCanvasInteraction::OnBlockHover(CBlock* block)
{
    ShowToolCursor({.target = CToolHit::TargetBlock, .block = block}, CursorSelectBlock);
}

void CCanvasInteraction::OnCurveHover(CCurve* curve)
{
    const bool open = curve->IsOpen();
    const ECursor requested = IsAlt() && SegmentCount(*curve) > 1
                                  ? (open ? CursorSelectSegmentOpenCurve : CursorSelectSegmentCloseCurve)
                                  : (open ? CursorSelectOpenCurve : CursorSelectCloseCurve);
    // Only the curve is filled in; a tool's Cursor must not expect the block, which press and
    // click hits do carry.
    ShowToolCursor({.target = CToolHit::TargetCurve, .curve = curve}, requested);
}

void CCanvasInteraction::OnPointHover(CCurvePoint* point)
{
    ShowToolCursor({.target = CToolHit::TargetPoint, .point = point}, CursorSelectPoint);
}

void CCanvasInteraction::OnBlockButtonDown(CBlock* block)
{
    if (!m_document.IsBlockValid(block))
        return;
    Tool().OnPressOn({.target = CToolHit::TargetBlock, .block = block});
}

void CCanvasInteraction::OnCurveButtonDown(CCurve* curve)
{
    CBlock* block = m_document.FindBlockOfCurve(curve);
    // A curve that no block holds any more is dropped here, before a tool can read it.
    if (block == nullptr)
        return;
    Tool().OnPressOn({.target = CToolHit::TargetCurve, .block = block, .curve = curve});
}

void CCanvasInteraction::OnPointButtonDown(CCurvePoint* point)
{
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    if (!m_document.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    Tool().OnPressOn({.target = CToolHit::TargetPoint, .block = block, .curve = curve, .point = point});
}

void CCanvasInteraction::OnOutlineButtonDown(CCurve* curve, const CCurveSample& sample)
{
    CBlock* block = m_document.FindBlockOfCurve(curve);
    if (block == nullptr)
        return;
    // The tool gets the address of the caller's sample, so it must copy what it needs beyond this
    // call.
    Tool().OnPressOn({.target = CToolHit::TargetSample, .block = block, .curve = curve, .sample = &sample});
}

CCurve* CCanvasInteraction::FindInsertCurve(const CCurveSample& sample) const
{
    // The insert-mode hit records point into the samples each marker
    // recorded when the canvas was drawn.
    for (const auto& marker : m_document.InsertMarkers()) {
        // Skips markers whose curve has left the recorded block since the canvas was drawn.
        if (marker->curve == nullptr || m_document.FindBlockOfCurve(marker->curve) != marker->block)
            continue;
        for (int i = 0; i < marker->samples.GetCount(); ++i) {
            const CCurveSample& s = marker->samples[i];
            // Equal position and parameter count as a match besides the same address, so a copy of
            // a recorded sample finds its curve too.
            if (&s == &sample || (s.px == sample.px && s.py == sample.py && s.parameter == sample.parameter))
                return marker->curve;
        }
    }
    return nullptr;
}

void CCanvasInteraction::OnCurveClicked(CCurve* curve, int32_t segment)
{
    CBlock* block = m_document.FindBlockOfCurve(curve);
    if (block == nullptr)
        return;
    Tool().OnClickOn({.target = CToolHit::TargetCurve, .block = block, .curve = curve, .segment = segment});
}

void CCanvasInteraction::OnPointClicked(CCurvePoint* point)
{
    // A click on a follower selects the point it follows.
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    // Confirms that the point is still in the document before GetFollowRoot reads it.
    if (!m_document.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    point = point->GetFollowRoot();
    // The followed point may sit in another curve or block, so both are looked up again for it;
    // the hit must not mix the root with the follower's curve.
    if (!m_document.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    Tool().OnClickOn({.target = CToolHit::TargetPoint, .block = block, .curve = curve, .point = point});
}

void CCanvasInteraction::OnCandidateBlockClicked(CBlock* block)
{
    CLumivor& doc = m_document;
    CBlock* selected = doc.Selection().block;
    // Only a block the tree offered, and never the selected block itself.
    if (!doc.IsBlockValid(block) || !doc.IsBlockValid(selected) || block == selected ||
        !doc.Tree().HasBlockOption(block))
        return;
    Tool().OnClickOn({.target = CToolHit::TargetBlock, .block = block});
}

bool CCanvasInteraction::StartPendingDrag()
{
    // Goes to the select tool whatever the current mode is.
    return m_tools->select.StartPendingDrag();
}

// ---------------------------------------------------------------------------
// Presets

void CCanvasInteraction::ApplyWeightPreset()
{
    CBlock* block = m_document.Selection().block;
    if (!m_document.IsBlockValid(block))
        return;
    // The id and the branch state are taken before the first command, which may replace the block
    // or change what it reports; later commands name the block by id, not by pointer.
    const uint32_t id = block->GetStreamId();
    const bool branch = block->HasBranchGradient();
    Dispatch(FormatText(u"block_set_color_type;0x%p;%d", StreamIdField(id), 1));
    if (branch)
        Dispatch(FormatText(u"block_set_gradient_type_branch;0x%p;0", StreamIdField(id)));
}

void CCanvasInteraction::ApplyDyePreset()
{
    CBlock* block = m_document.Selection().block;
    if (!m_document.IsBlockValid(block))
        return;
    const uint32_t id = block->GetStreamId();
    const bool branch = block->HasBranchGradient();
    Dispatch(FormatText(u"block_set_color_type;0x%p;%d", StreamIdField(id), 3));
    // Of the five option flags only the third is switched on.
    Dispatch(FormatText(u"block_set_dye_settings;0x%p;0;0;1;0;0", StreamIdField(id)));
    if (branch)
        Dispatch(FormatText(u"block_set_gradient_type_branch;0x%p;0", StreamIdField(id)));
    // The commands may have replaced what the block holds: read it afresh.
    block = m_document.FindLiveBlock(id);
    if (block == nullptr)
        return;
    // Read after the settings command, since that one applies its flags to the dye pair; the
    // dialog must open with the resulting colour. A dye of 255, 0, 0 with alpha 128 starts the
    // text as dialog_color_select;255,0,0,128, followed by the block_set_dye_2 command with the
    // block's id.
    const CRgba dye = block->dyePair.second;
    Dispatch(FormatText(u"dialog_color_select;%d,%d,%d,%d,#block_set_dye_2;0x%p;,alpha_exist,%d",
                        static_cast<int>(dye.red), static_cast<int>(dye.green), static_cast<int>(dye.blue),
                        static_cast<int>(dye.alpha), StreamIdField(id),
                        m_document.PickRelay().hideWindow ? 1 : 0));
}
