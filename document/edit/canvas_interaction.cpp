#include "document/edit/canvas_interaction.h"

#include <algorithm>
#include <cmath>

#include "blocks/types/star_block.h"
#include "document/model/lumivor.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

// Fewest points a finished curve needs, by its own open flag (a curve being
// drawn counts as open until it is finished).
int32_t MinimumPoints(const CCurve& curve)
{
    return curve.open != 0 ? 2 : 3;
}

// Curve names of the step-by-step block types.
const char16_t* FirstCurveName(int32_t typeCode)
{
    switch (typeCode) {
    case BlockTypeSolid:
        return u"solid";
    case BlockTypeSnake:
        return u"snake";
    case BlockTypeRing:
        return u"ring";
    case BlockTypeHilltop:
        return u"border";
    default:
        return u"";
    }
}

int32_t SegmentCount(CCurve& curve)
{
    return curve.SplitSegments(nullptr, nullptr, -2);
}

const void* IdOf(const CStreamObject* object)
{
    return StreamIdField(object != nullptr ? object->GetStreamId() : 0);
}

constexpr char16_t kDeletePointTitle[] = u"Warning: Delete the point?";
constexpr char16_t kDeletePointButtons[] =
    u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and destroy "
    u"the curve.[REMOVE_BLOCK]Delete the whole block.";
constexpr char16_t kDeleteCurveTitle[] = u"Warning: Delete the curve?";

} // namespace

CPointDisplayClass GetPointDisplayClass(const CBlock& block, const CCurve& curve)
{
    CPointDisplayClass result;
    if (curve.selected != 0) {
        result.displayClass = 3;
    } else if (block.selected) {
        result.displayClass = 1;
    } else {
        bool other = false;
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

// ---------------------------------------------------------------------------
// Small steps

void CCanvasInteraction::Dispatch(const CString& command)
{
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

void CCanvasInteraction::MakeSelectedBlock(CBlock* block)
{
    if (m_document.selection.block != block && m_document.selection.block != nullptr)
        m_document.selection.lastBlock = m_document.selection.block;
    m_document.selection.block = block;
}

bool CCanvasInteraction::SelectByClick(uint8_t& mark)
{
    if (!IsCtrl() && !IsShift())
        m_document.ClearAllSelectionMarks();
    mark = IsCtrl() ? (mark != 0 ? 0 : 1) : 1;
    return mark != 0;
}

// ---------------------------------------------------------------------------
// Cursor

void CCanvasInteraction::ShowCursor(ECursor cursor)
{
    if (m_document.tool.cursorId != cursor)
        m_document.SetCursor(cursor);
}

void CCanvasInteraction::UpdateToolCursor(ECursor requested)
{
    const bool open = m_document.selection.curve != nullptr && m_document.selection.curve->IsOpen();
    switch (m_document.tool.mode) {
    case ToolModeNewClassic:
    case ToolModeNewDefault:
    case ToolModeNewStar:
    case ToolModeNewHair:
        return ShowCursor(CursorNewBlock);
    case ToolModeCurveEdit:
        return ShowCursor(open ? CursorNewOpenCurve : CursorNewCloseCurve);
    case ToolModeFixBlock:
        return ShowCursor(CursorFixBlock);
    case ToolModeFixCurve:
        return ShowCursor(open ? CursorFixOpenCurve : CursorFixCloseCurve);
    case ToolModeDragPoint:
        return ShowCursor(CursorMovePoint);
    case ToolModeDragClosedCurve:
        return ShowCursor(CursorMoveCloseCurve);
    case ToolModeDragOpenCurve:
        return ShowCursor(CursorMoveOpenCurve);
    case ToolModeDragBlock:
        return ShowCursor(CursorMoveBlock);
    case ToolModeInsertPoint:
        return ShowCursor(CursorInsertPoint);
    case ToolModeDeletePoint:
        return ShowCursor(CursorDeletePoint);
    case ToolModeDeleteCurve:
        return ShowCursor(CursorDeleteCloseCurve);
    case ToolModeDeleteBlock:
        return ShowCursor(CursorDeleteBlock);
    case ToolModeMove:
        return ShowCursor(CursorMove);
    case ToolModeZoom:
        return ShowCursor(CursorZoom);
    case ToolModeRotate:
        return ShowCursor(CursorRotate);
    case ToolModeBackground:
        return ShowCursor(CursorMoveZoom);
    default:
        return ShowCursor(requested);
    }
}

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
    modifiers = keys;
    StoreCursor(x, y);
    // Only this press may start a drag: an earlier click that never moved
    // left its object behind.
    m_document.edit.pressedKind = 0;
    m_document.edit.pressedObject = nullptr;
    m_document.CallPixelHandler(0, x, y);
    if (CCenterMarker* marker = m_document.transform.ActiveMarker();
        marker != nullptr && marker->HitTest(x, y))
        marker->OnPressed(x, y);
    m_document.Shell().Pages().ClosePopup();
    const int32_t mode = m_document.tool.mode;
    if (mode != ToolModeMove && mode != ToolModeZoom && mode != ToolModeRotate)
        return;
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
    m_document.transform.BeginTransform();
}

void CCanvasInteraction::EndDragMode()
{
    m_document.transform.EndTransform();
    SetModeAndRefresh(ToolModeNone);
}

void CCanvasInteraction::OnLButtonUp(int x, int y, int32_t keys)
{
    modifiers = keys;
    StoreCursor(x, y);
    switch (m_document.tool.mode) {
    case ToolModeNewClassic:
    case ToolModeCurveEdit:
    case ToolModeFixBlock:
    case ToolModeFixCurve:
        AppendPointAt(x + m_document.scrollX, y + m_document.scrollY);
        return;
    case ToolModeNewDefault:
        PlaceClassicBlock(x, y);
        return;
    case ToolModeDragPoint:
    case ToolModeDragClosedCurve:
    case ToolModeDragOpenCurve:
    case ToolModeDragBlock:
    case ToolModeMove:
        EndDragMode();
        return;
    case ToolModeZoom:
    case ToolModeRotate: {
        CCenterMarker* marker = m_document.transform.ActiveMarker();
        if (marker->IsPlaced() && marker->dragging) {
            // The centre moved: the tool stays for the next drag.
            marker->dragging = false;
            m_document.transform.EndTransform();
            return;
        }
        EndDragMode();
        return;
    }
    default:
        m_document.CallPixelHandler(1, x, y);
        return;
    }
}

void CCanvasInteraction::OnMouseMove(int x, int y, int32_t buttons, int32_t keys)
{
    modifiers = keys;
    CSelectionTransform& transform = m_document.transform;
    if ((buttons & MouseButtonMiddle) != 0)
        transform.ScrollTo(x, y);
    if ((buttons & MouseButtonLeft) != 0)
        transform.OnTransformMouseMove(x, y);
    else
        transform.OnDragMove(x, y);
    StoreCursor(x, y);
    m_document.CallPixelHandler(4, x, y);
}

void CCanvasInteraction::OnMButtonDown(int x, int y)
{
    m_document.transform.BeginBackgroundDrag(x, y);
}

void CCanvasInteraction::OnMButtonUp()
{
    m_document.transform.EndBackgroundTransform();
}

void CCanvasInteraction::OnMouseWheel(int x, int y, int delta)
{
    m_document.transform.OnMouseWheelZoom(x, y, delta);
}

void CCanvasInteraction::OnDoubleClick()
{
    Dispatch(u"menu_block_curve_point");
}

void CCanvasInteraction::OnCaptureLost()
{
    switch (m_document.tool.mode) {
    case ToolModeDragPoint:
    case ToolModeDragClosedCurve:
    case ToolModeDragOpenCurve:
    case ToolModeDragBlock:
    case ToolModeMove:
        EndDragMode();
        return;
    case ToolModeZoom:
    case ToolModeRotate:
        m_document.transform.zoomMarker.dragging = false;
        m_document.transform.rotateMarker.dragging = false;
        if (m_document.transform.IsActive())
            EndDragMode();
        return;
    case ToolModeBackground:
        m_document.transform.EndBackgroundTransform();
        return;
    default:
        // A press that never became a drag.
        m_document.edit.pressedKind = 0;
        m_document.edit.pressedObject = nullptr;
        return;
    }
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

void CCanvasInteraction::StartCentreTool(bool on, int32_t mode, CCenterMarker& marker)
{
    double x = 0, y = 0;
    if (on && m_document.GetSelectionCentre(x, y)) {
        m_document.SetToolMode(mode);
        marker.SetPosition(x, y);
        m_document.Refresh();
    } else {
        m_document.SetToolMode(ToolModeNone);
    }
    m_document.NotifyControl();
}

void CCanvasInteraction::OnZoom(bool on)
{
    StartCentreTool(on, ToolModeZoom, m_document.transform.zoomMarker);
}

void CCanvasInteraction::OnRotate(bool on)
{
    StartCentreTool(on, ToolModeRotate, m_document.transform.rotateMarker);
}

void CCanvasInteraction::SetPickToolAndRedraw(bool on, int32_t mode)
{
    SetModeAndRefresh(on ? mode : ToolModeNone);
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
    OnNewBlock(BlockTypeStar, true, true);
}

// ---------------------------------------------------------------------------
// Creating blocks

void CCanvasInteraction::OnNewBlock(int32_t typeCode, bool classic, bool open)
{
    if (typeCode < CBlock::kFirstTypeCode || typeCode > CBlock::kLastTypeCode)
        return;
    // A block still being made is finished or given up first.
    if (m_document.tool.mode == ToolModeNewClassic)
        OnNewStepByStepBlockFinish();
    else if (m_document.tool.mode == ToolModeNewDefault)
        OnCancelNewClassicBlock();
    if (classic)
        StartClassicBlock(typeCode);
    else
        StartStepByStepBlock(typeCode, open);
}

void CCanvasInteraction::StartStepByStepBlock(int32_t typeCode, bool open)
{
    CLumivor& doc = m_document;
    doc.BeginEdit(nullptr, nullptr);
    doc.tool.panelTab = PanelTabSelection;
    doc.SetToolMode(ToolModeNewClassic);
    CBlock* block = doc.AddNew(typeCode);
    if (block == nullptr) {
        doc.EndEdit();
        doc.SetToolMode(ToolModeNone);
        return;
    }
    // A block drawn point by point starts from its type's gradient defaults.
    block->SetDefaultSettings(block->gradientSets);
    MakeSelectedBlock(block);
    CCurve* curve = block->AddNew();
    curve->name = Translated(FirstCurveName(typeCode));
    curve->open = open ? 1 : 0;
    curve->selected = 1;
    curve->creating = 1;
    curve->broken = open ? 0 : 1;
    doc.selection.curve = curve;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
    m_stepBlockId = block->GetStreamId();
    m_stepCurveId = curve->GetStreamId();
    doc.EndEdit();
    doc.NotifyControl();
}

void CCanvasInteraction::AppendPointAt(int x, int y)
{
    CLumivor& doc = m_document;
    CBlock* block = doc.selection.block;
    CCurve* curve = doc.selection.curve;
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    doc.BeginEdit(block, curve);
    CCurvePoint* point = curve->AddPoint();
    if (block->UsesPointWidth(curve))
        point->width = block->GetDefaultPointWidth();
    // The point lands on the canvas as it is, whatever its aspect.
    double fx = 1, fy = 1;
    doc.GetAspectFactors(fx, fy);
    const double scale = doc.zoom * 800.0;
    point->x = std::clamp(x / scale, 0.0, fx);
    point->y = std::clamp(y / scale, 0.0, fy);
    point->selected = 1;
    doc.selection.point = point;
    doc.EndEdit();
}

void CCanvasInteraction::AppendPointArray(const int* xy, int pairCount)
{
    for (int i = 0; xy != nullptr && i < pairCount; ++i)
        AppendPointAt(xy[2 * i], xy[2 * i + 1]);
}

void CCanvasInteraction::RemoveNewBlock(CBlock* block)
{
    m_document.ForgetBlockReferences(block);
    m_document.Blocks().Delete(block);
}

void CCanvasInteraction::OnNewStepByStepBlockFinish()
{
    // Leaving the mode finishes the block (OnToolModeLeft).
    if (m_document.tool.mode == ToolModeNewClassic)
        m_document.SetToolMode(ToolModeNone);
}

void CCanvasInteraction::OnToolModeLeft(int32_t oldMode)
{
    if (oldMode == ToolModeNewClassic)
        FinishStepByStepBlock();
    else if (oldMode == ToolModeNewDefault)
        DropClassicBlock();
}

void CCanvasInteraction::FinishStepByStepBlock()
{
    CLumivor& doc = m_document;
    CBlock* block = m_stepBlockId != 0 ? doc.FindLiveBlock(m_stepBlockId) : nullptr;
    CCurve* curve = block != nullptr ? doc.FindLiveCurve(block, m_stepCurveId) : nullptr;
    m_stepBlockId = 0;
    m_stepCurveId = 0;
    if (curve == nullptr) {
        pendingPreset = 0;
        doc.NotifyControl();
        return;
    }
    doc.BeginEdit(block, curve);
    if (curve->points.count < MinimumPoints(*curve)) {
        // Too few points: the block goes without a word.
        doc.tool.panelTab = PanelTabAddBlock;
        RemoveNewBlock(block);
        doc.EndEdit();
        pendingPreset = 0;
        doc.NotifyControl();
        return;
    }
    curve->creating = 0;
    curve->broken = 0;
    doc.selection.curve = nullptr;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
    block->OnEdited();
    block->treeIconCurrent = false;
    doc.tree.FindOrAddBlockItem(block);
    CString typeName;
    block->GetTypeName(typeName);
    CString text = FormatText(u"create_block_step_by_step;%s", typeName);
    for (const CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        text += FormatText(u";%0.12f,%0.12f", p->x, p->y);
    doc.EndEdit();
    doc.history.Add(text);
    doc.NotifyControl();
    const int32_t preset = pendingPreset;
    pendingPreset = 0;
    if (preset == 2)
        ApplyDyePreset();
    else if (preset == 1)
        ApplyWeightPreset();
}

void CCanvasInteraction::StartClassicBlock(int32_t typeCode)
{
    CLumivor& doc = m_document;
    doc.SetToolMode(ToolModeNewDefault);
    doc.tool.newBlockType = typeCode;
    doc.selection.block = nullptr;
    doc.selection.curve = nullptr;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
    doc.NotifyControl();
    // The visible part of the picture, in picture units.
    const double scale = doc.zoom * 800.0;
    double fx = 1, fy = 1;
    doc.GetAspectFactors(fx, fy);
    const double left = std::clamp(doc.scrollX / scale, 0.0, fx);
    const double top = std::clamp(doc.scrollY / scale, 0.0, fy);
    const double right = std::clamp((doc.scrollX + doc.width) / scale, left, fx);
    const double bottom = std::clamp((doc.scrollY + doc.height) / scale, top, fy);
    // A block of 180 pixels in the middle, smaller where the visible part is.
    const double size = std::min({180.0 / scale, right - left, bottom - top});
    const double cx = std::clamp((left + right) / 2, left + size / 2, right - size / 2);
    const double cy = std::clamp((top + bottom) / 2, top + size / 2, bottom - size / 2);

    doc.BeginEdit(nullptr, nullptr);
    doc.ClearAllSelectionMarks();
    CBlock* block = doc.AddNew(typeCode);
    doc.tool.newBlockType = 0;
    auto* classic = dynamic_cast<CBlockCreatedFromClassic*>(block);
    if (classic == nullptr) {
        // Only the types with a prototype are made from one.
        if (block != nullptr)
            RemoveNewBlock(block);
        doc.EndEdit();
        doc.SetToolMode(ToolModeNone);
        doc.tool.panelTab = PanelTabAddBlock;
        return;
    }
    CBlockCreatedFromClassic::CreateFromClassic(*classic, cx, cy, size, doc);
    m_newBlockId = block->GetStreamId();
    doc.ClearSelectionFlags();
    block->moving = true;
    doc.selection.block = block;
    StoreCursor(static_cast<int>(std::lround(cx * scale)) - doc.scrollX,
                static_cast<int>(std::lround(cy * scale)) - doc.scrollY);
    doc.transform.BeginTransform();
    doc.transform.originX = cx;
    doc.transform.originY = cy;
    doc.EndEdit();
}

CBlock* CCanvasInteraction::NewClassicBlock() const
{
    return m_newBlockId != 0 ? m_document.FindLiveBlock(m_newBlockId) : nullptr;
}

void CCanvasInteraction::PlaceClassicBlock(int x, int y)
{
    CLumivor& doc = m_document;
    CBlock* block = NewClassicBlock();
    if (block == nullptr) {
        OnCancelNewClassicBlock();
        return;
    }
    CSelectionTransform& transform = doc.transform;
    double px = 0, py = 0;
    transform.ToPicture(x, y, px, py);
    transform.ApplyTransform(px - transform.originX, py - transform.originY, 1, 0);
    transform.EndTransform();
    m_newBlockId = 0;
    block->treeIconCurrent = false;
    doc.tree.FindOrAddBlockItem(block);
    CString typeName;
    block->GetTypeName(typeName);
    doc.history.Add(FormatText(u"create_block_from_classic;%s;%0.12f;%0.12f", typeName, px, py));
    doc.SetToolMode(ToolModeNone);
    doc.tool.panelTab = PanelTabSelection;
    doc.NotifyControl();
}

void CCanvasInteraction::OnCancelNewClassicBlock()
{
    CLumivor& doc = m_document;
    if (doc.tool.mode != ToolModeNewDefault)
        return;
    const bool made = NewClassicBlock() != nullptr;
    // Leaving the mode takes the block away (OnToolModeLeft).
    doc.SetToolMode(ToolModeNone);
    doc.tool.panelTab = PanelTabAddBlock;
    if (!made)
        doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    doc.NotifyControl();
}

void CCanvasInteraction::DropClassicBlock()
{
    CLumivor& doc = m_document;
    doc.tool.newBlockType = 0;
    doc.transform.Abandon();
    CBlock* block = NewClassicBlock();
    m_newBlockId = 0;
    if (block != nullptr) {
        doc.BeginEdit(nullptr, nullptr);
        RemoveNewBlock(block);
        doc.EndEdit();
    }
    doc.ClearSelectionFlags();
}

void CCanvasInteraction::FinishCurveEdit()
{
    CLumivor& doc = m_document;
    doc.SetToolMode(ToolModeNone);
    CBlock* block = doc.selection.block;
    CCurve* curve = doc.selection.curve;
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    doc.BeginEdit(block, curve);
    if (curve->points.count < MinimumPoints(*curve)) {
        doc.ForgetCurveReferences(curve);
        block->RemoveItem(curve);
    } else {
        curve->creating = 0;
        doc.selection.point = nullptr;
    }
    doc.EndEdit();
}

void CCanvasInteraction::FinishFix()
{
    CLumivor& doc = m_document;
    const bool fixBlock = doc.tool.mode == ToolModeFixBlock;
    doc.SetToolMode(ToolModeNone);
    CBlock* block = doc.selection.block;
    CCurve* curve = doc.selection.curve;
    if (!doc.IsBlockValid(block) || curve == nullptr || doc.FindBlockOfCurve(curve) != block)
        return;
    const char16_t* text = fixBlock           ? u"fix_block"
                           : curve->open != 0 ? u"fix_open_curve"
                                              : u"fix_close_curve";
    block->treeIconCurrent = false;
    doc.BeginEdit(block, curve);
    curve->broken = 0;
    doc.EndEdit();
    doc.history.AddCurveCommand(text, block, curve);
    doc.selection.curve = nullptr;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
}

// ---------------------------------------------------------------------------
// Clicks on empty canvas and right clicks

void CCanvasInteraction::StepBackFromEffectMode()
{
    CLumivor& doc = m_document;
    int32_t mode = ToolModeNone;
    if (doc.tool.mode == ToolModeAddEffector)
        mode = ToolModeShowEffector;
    else if (doc.tool.mode == ToolModeAddEffectee)
        mode = ToolModeShowEffectee;
    else if (doc.tool.mode == ToolModeMaskAdd && doc.IsBlockValid(doc.selection.block) &&
             doc.selection.block->mask != nullptr)
        mode = ToolModeMaskPick;
    doc.SetToolMode(mode);
    doc.tree.ClearBlockOptions();
    doc.NotifyControl();
    RefreshHover();
}

void CCanvasInteraction::OnMouseLeftClicked()
{
    CLumivor& doc = m_document;
    const int32_t mode = doc.tool.mode;
    if (mode == ToolModeNone && doc.tool.panelTab == PanelTabSelection &&
        (doc.selection.point != nullptr || doc.selection.curve != nullptr)) {
        // One step back per click: edit flag, point, segment, curve.
        if (doc.selection.point != nullptr) {
            if (doc.selection.pointValue != 0)
                doc.selection.pointValue = 0;
            else
                doc.selection.point = nullptr;
        } else if (doc.selection.segment != -1) {
            doc.selection.segment = -1;
        } else {
            doc.selection.curve = nullptr;
        }
        doc.NotifyControl();
        return;
    }
    switch (mode) {
    case ToolModeShowEffector:
    case ToolModeShowEffectee:
    case ToolModeMaskPick:
        doc.SetToolMode(ToolModeNone);
        doc.NotifyControl();
        RefreshHover();
        return;
    case ToolModeAddEffector:
    case ToolModeAddEffectee:
    case ToolModeMaskAdd:
        StepBackFromEffectMode();
        return;
    default:
        break;
    }
    if (doc.selection.block != nullptr)
        doc.selection.lastBlock = doc.selection.block;
    doc.selection.block = nullptr;
    doc.selection.curve = nullptr;
    doc.selection.segment = -1;
    doc.selection.point = nullptr;
    if (doc.SetAllSelected(false) > 0) {
        doc.tree.SendTopology();
        doc.NotifyControl();
        doc.Refresh();
    }
}

void CCanvasInteraction::OnMouseRightClicked()
{
    CLumivor& doc = m_document;
    switch (doc.tool.mode) {
    case ToolModeNewClassic:
        OnNewStepByStepBlockFinish();
        break;
    case ToolModeNewDefault:
        OnCancelNewClassicBlock();
        break;
    case ToolModeCurveEdit:
        FinishCurveEdit();
        break;
    default:
        break;
    }
    const int32_t mode = doc.tool.mode;
    if (mode == ToolModeFixBlock || mode == ToolModeFixCurve) {
        FinishFix();
    } else if ((mode >= ToolModeInsertPoint && mode <= ToolModeShowEffectee) || mode == ToolModeBackground ||
               mode == ToolModeMaskPick) {
        doc.SetToolMode(ToolModeNone);
        doc.NotifyControl();
        RefreshHover();
    } else if (mode == ToolModeAddEffector || mode == ToolModeAddEffectee || mode == ToolModeMaskAdd) {
        StepBackFromEffectMode();
    }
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

bool CCanvasInteraction::OnHit(EHit hit, intptr_t argument)
{
    CLumivor& doc = m_document;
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
    const bool candidate = m_document.tree.HasBlockOption(block) && block != m_document.selection.block;
    switch (m_document.tool.mode) {
    case ToolModeAddEffector:
        return ShowCursor(candidate ? CursorSelectEffector : CursorForbid);
    case ToolModeAddEffectee:
        return ShowCursor(candidate ? CursorSelectEffectee : CursorForbid);
    case ToolModeMaskAdd:
        return ShowCursor(candidate ? CursorMaskAdd : CursorForbid);
    case ToolModeDeleteBlock:
        return ShowCursor(CursorDeleteBlockWork);
    default:
        return UpdateToolCursor(CursorSelectBlock);
    }
}

void CCanvasInteraction::OnCurveHover(CCurve* curve)
{
    const bool open = curve->IsOpen();
    switch (m_document.tool.mode) {
    case ToolModeDeleteCurve:
        return ShowCursor(open ? CursorDeleteOpenCurveWork : CursorDeleteCloseCurveWork);
    case ToolModeInsertPoint:
        return ShowCursor(CursorInsertPointWork);
    default:
        if (IsAlt() && SegmentCount(*curve) > 1)
            return UpdateToolCursor(open ? CursorSelectSegmentOpenCurve : CursorSelectSegmentCloseCurve);
        return UpdateToolCursor(open ? CursorSelectOpenCurve : CursorSelectCloseCurve);
    }
}

void CCanvasInteraction::OnPointHover(CCurvePoint*)
{
    if (m_document.tool.mode == ToolModeDeletePoint)
        return ShowCursor(CursorDeletePointWork);
    UpdateToolCursor(CursorSelectPoint);
}

void CCanvasInteraction::OnBlockButtonDown(CBlock* block)
{
    if (m_document.tool.mode != ToolModeNone || !m_document.IsBlockValid(block))
        return;
    m_document.edit.pressedKind = 4;
    m_document.edit.pressedObject = block;
}

void CCanvasInteraction::OnCurveButtonDown(CCurve* curve)
{
    if (m_document.tool.mode != ToolModeNone || m_document.FindBlockOfCurve(curve) == nullptr)
        return;
    m_document.edit.pressedKind = curve->IsOpen() ? 2 : 3;
    m_document.edit.pressedObject = curve;
}

void CCanvasInteraction::OnPointButtonDown(CCurvePoint* point)
{
    CLumivor& doc = m_document;
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    if (!doc.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    if (doc.tool.mode == ToolModeNone) {
        doc.edit.pressedKind = 1;
        doc.edit.pressedObject = point;
        return;
    }
    if (doc.tool.mode != ToolModeDeletePoint)
        return;
    if ((point->flags & kPointFixed) != 0) {
        doc.Shell().ShowMessage(u"Error: Can not delete the point.", u"The control point can not be deleted!",
                                u"");
        return;
    }
    DeletePointAsked(point, block, curve);
}

void CCanvasInteraction::DeletePointAsked(CCurvePoint* point, CBlock* block, CCurve* curve)
{
    CString answer = u"REMOVE_POINT";
    if (curve->IsOpen() && curve->points.count == 2)
        answer = m_document.Shell().ShowMessage(
            kDeletePointTitle,
            u"The open curve has only two points, and deleting the point will destroy the curve(fixable).",
            kDeletePointButtons);
    else if (!curve->IsOpen() && curve->points.count == 3)
        answer = m_document.Shell().ShowMessage(
            kDeletePointTitle,
            u"The close curve has only three points, and deleting the point will destroy the curve(fixable).",
            kDeletePointButtons);
    ResolveAnswer(answer, point, curve, block);
}

void CCanvasInteraction::ResolveAnswer(const CString& answer, CCurvePoint* point, CCurve* curve,
                                       CBlock* block)
{
    CLumivor& doc = m_document;
    if (answer == u"REMOVE_POINT" && point != nullptr)
        doc.DeletePoint(point);
    else if (answer == u"REMOVE_CURVE")
        doc.DeleteCurve(curve);
    else if (answer == u"REMOVE_BLOCK")
        doc.DeleteBlock(block);
    ShowCursor(CursorArrow);
    SetModeAndRefresh(ToolModeNone);
}

void CCanvasInteraction::OnOutlineButtonDown(CCurve* curve, const CCurveSample& sample)
{
    CLumivor& doc = m_document;
    CBlock* block = doc.FindBlockOfCurve(curve);
    if (doc.tool.mode != ToolModeInsertPoint || block == nullptr || curve->points.count == 0)
        return;
    doc.BeginEdit(block, curve);
    const int32_t count = curve->points.count;
    const int32_t index = ((static_cast<int32_t>(std::floor(sample.parameter)) % count) + count) % count;
    CCurvePoint* after = curve->points.head;
    for (int32_t i = 0; i < index; ++i)
        after = after->next;
    CCurvePoint* point = new CCurvePoint();
    point->prev = after;
    point->next = after->next;
    (after->next != nullptr ? after->next->prev : curve->points.tail) = point;
    after->next = point;
    ++curve->points.count;
    const double scale = doc.zoom * 800.0;
    point->x = sample.px / scale;
    point->y = sample.py / scale;
    point->selected = 1;
    point->moving = 1;
    point->width = sample.width;
    point->endWidth = sample.width;
    point->peakPosition = sample.peakPosition;
    point->asymmetricWidth = sample.asymmetricWidth;
    point->mainWeight = sample.mainWeight;
    point->extraValue = sample.extraValue;
    point->followed = nullptr;
    doc.SetToolMode(ToolModeNone);
    if (curve->broken != 0 && curve->points.count > 2)
        curve->broken = 0;
    doc.EndEdit();
    doc.ClearSelectionFlags();
    doc.ClearAllSelectionMarks();
    curve->selected = 1;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->selected = 1;
    MakeSelectedBlock(block);
    doc.selection.curve = curve;
    doc.selection.segment = -1;
    doc.selection.point = point;
    doc.NotifyControl();
    doc.Refresh();
    doc.history.Add(FormatText(u"inser_point;%0.12f,%0.12f", point->x, point->y));
}

CCurve* CCanvasInteraction::FindInsertCurve(const CCurveSample& sample) const
{
    // The insert-mode hit records point into the samples each marker
    // recorded when the canvas was drawn.
    for (const auto& marker : m_document.insertMarkers) {
        if (marker->curve == nullptr || m_document.FindBlockOfCurve(marker->curve) != marker->block)
            continue;
        for (int i = 0; i < marker->samples.GetCount(); ++i) {
            const CCurveSample& s = marker->samples[i];
            if (&s == &sample || (s.px == sample.px && s.py == sample.py && s.parameter == sample.parameter))
                return marker->curve;
        }
    }
    return nullptr;
}

void CCanvasInteraction::OnCurveClicked(CCurve* curve, int32_t segment)
{
    CLumivor& doc = m_document;
    CBlock* block = doc.FindBlockOfCurve(curve);
    if (block == nullptr)
        return;
    const int32_t mode = doc.tool.mode;
    if (mode == ToolModeDeleteCurve) {
        DeleteCurveAsked(curve, block);
        return;
    }
    if (mode != ToolModeNone && mode != ToolModeDragClosedCurve && mode != ToolModeDragOpenCurve)
        return;
    const bool selected = SelectByClick(curve->selected);
    MakeSelectedBlock(block);
    if (selected) {
        doc.selection.curve = curve;
        doc.selection.segment = IsAlt() && SegmentCount(*curve) > 1 ? segment : -1;
    } else {
        doc.selection.curve = nullptr;
        doc.selection.segment = -1;
    }
    doc.selection.point = nullptr;
    doc.NotifyControl();
    doc.Refresh();
}

void CCanvasInteraction::DeleteCurveAsked(CCurve* curve, CBlock* block)
{
    if (curve != block->FirstPlainCurve()) {
        m_document.DeleteCurve(curve);
        return;
    }
    CString answer;
    if (block->CountPlainCurves() == 1)
        answer = m_document.Shell().ShowMessage(
            kDeleteCurveTitle,
            u"The curve is the border of a block. Deleting the curve destroys the block (fixable)",
            u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and destroy the "
            u"block.[REMOVE_BLOCK]Delete "
            u"the whole block.");
    else
        answer = m_document.Shell().ShowMessage(
            kDeleteCurveTitle,
            u"The curve is border of a block. Deleting the curve changes the block's border",
            u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and change the block border.");
    if (answer == u"REMOVE_CURVE")
        m_document.DeleteCurve(curve);
    else if (answer == u"REMOVE_BLOCK")
        m_document.DeleteBlock(block);
    else
        ResolveAnswer(answer, nullptr, curve, block);
}

void CCanvasInteraction::SelectPointSegment(CCurvePoint* point, CCurve* curve)
{
    CLumivor& doc = m_document;
    if (curve->segmented == 0) {
        doc.selection.segment = -1;
        doc.selection.pointValue = 0;
        return;
    }
    CCurveSegments segments;
    const int32_t count = curve->SplitSegments(&segments, nullptr, -1);
    if (count < 2) {
        doc.selection.segment = 0;
        doc.selection.pointValue = point->breakPoint != 0 ? 1 : 3;
        return;
    }
    const int32_t wanted = doc.selection.curve == curve ? doc.selection.segment : -1;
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
            doc.selection.segment = index;
            doc.selection.pointValue = first && last ? 1 : first ? 2 : last ? 4 : 3;
            return;
        }
    }
    doc.selection.segment = -1;
    doc.selection.pointValue = 0;
}

void CCanvasInteraction::OnPointClicked(CCurvePoint* point)
{
    CLumivor& doc = m_document;
    if (doc.tool.mode != ToolModeNone && doc.tool.mode != ToolModeDragPoint)
        return;
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    if (!doc.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    point = point->GetFollowRoot();
    if (!doc.FindBlockAndCurveOfPoint(point, block, curve))
        return;
    if (SelectByClick(point->selected)) {
        SelectPointSegment(point, curve);
        MakeSelectedBlock(block);
        doc.selection.curve = curve;
        doc.selection.point = point;
    } else {
        doc.selection.point = nullptr;
    }
    doc.NotifyControl();
    doc.Refresh();
}

void CCanvasInteraction::OnCandidateBlockClicked(CBlock* block)
{
    CLumivor& doc = m_document;
    CBlock* selected = doc.selection.block;
    // Only a block the tree offered, and never the selected block itself.
    if (!doc.IsBlockValid(block) || !doc.IsBlockValid(selected) || block == selected ||
        !doc.tree.HasBlockOption(block))
        return;
    // Through the dispatcher, which records the link in the undo history
    // (and so marks the document changed).
    switch (doc.tool.mode) {
    case ToolModeAddEffector:
        Dispatch(FormatText(u"effect;0x%p;0x%p", IdOf(block), IdOf(selected)));
        break;
    case ToolModeAddEffectee:
        Dispatch(FormatText(u"effect;0x%p;0x%p", IdOf(selected), IdOf(block)));
        break;
    case ToolModeMaskAdd:
        Dispatch(FormatText(u"mask;0x%p;0x%p", IdOf(selected), IdOf(block)));
        break;
    default:
        return;
    }
    doc.tree.ClearBlockOptions();
}

bool CCanvasInteraction::StartPendingDrag()
{
    CLumivor& doc = m_document;
    const int32_t kind = doc.edit.pressedKind;
    CStreamObject* object = doc.edit.pressedObject;
    if (doc.accessState.load() < 2) {
        doc.edit.pressedKind = 0;
        doc.edit.pressedObject = nullptr;
        if (m_sink != nullptr)
            m_sink->ShowNoEditNotice();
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
        block = curve != nullptr ? doc.FindBlockOfCurve(curve) : nullptr;
    } else if (kind == 4) {
        block = dynamic_cast<CBlock*>(object);
        block = doc.IsBlockValid(block) ? block : nullptr;
    }
    if (block == nullptr) {
        doc.edit.pressedKind = 0;
        doc.edit.pressedObject = nullptr;
        return false;
    }
    MakeSelectedBlock(block);
    doc.selection.curve = curve;
    doc.selection.point = point;
    if (point == nullptr)
        doc.selection.segment = -1;
    doc.ClearSelectionFlags();
    if (point != nullptr) {
        doc.SetToolMode(ToolModeDragPoint);
        ShowCursor(CursorMovePoint);
        point->moving = 1;
        point->selected = 1;
    } else if (curve != nullptr) {
        doc.SetToolMode(curve->IsOpen() ? ToolModeDragOpenCurve : ToolModeDragClosedCurve);
        ShowCursor(curve->IsOpen() ? CursorMoveOpenCurve : CursorMoveCloseCurve);
        curve->selected = 1;
        curve->moving = 1;
    } else {
        doc.SetToolMode(ToolModeDragBlock);
        ShowCursor(CursorMoveBlock);
        block->selected = true;
        block->moving = true;
    }
    doc.NotifyControl();
    doc.transform.BeginTransform();
    return true;
}

// ---------------------------------------------------------------------------
// Presets

void CCanvasInteraction::ApplyWeightPreset()
{
    CBlock* block = m_document.selection.block;
    if (!m_document.IsBlockValid(block))
        return;
    const uint32_t id = block->GetStreamId();
    const bool branch = block->HasBranchGradient();
    Dispatch(FormatText(u"block_set_color_type;0x%p;%d", StreamIdField(id), 1));
    if (branch)
        Dispatch(FormatText(u"block_set_gradient_type_branch;0x%p;0", StreamIdField(id)));
}

void CCanvasInteraction::ApplyDyePreset()
{
    CBlock* block = m_document.selection.block;
    if (!m_document.IsBlockValid(block))
        return;
    const uint32_t id = block->GetStreamId();
    const bool branch = block->HasBranchGradient();
    Dispatch(FormatText(u"block_set_color_type;0x%p;%d", StreamIdField(id), 3));
    Dispatch(FormatText(u"block_set_dye_settings;0x%p;0;0;1;0;0", StreamIdField(id)));
    if (branch)
        Dispatch(FormatText(u"block_set_gradient_type_branch;0x%p;0", StreamIdField(id)));
    // The commands may have replaced what the block holds: read it afresh.
    block = m_document.FindLiveBlock(id);
    if (block == nullptr)
        return;
    const CRgba dye = block->dyePair.second;
    Dispatch(FormatText(u"dialog_color_select;%d,%d,%d,%d,#block_set_dye_2;0x%p;,alpha_exist,%d",
                        static_cast<int>(dye.red), static_cast<int>(dye.green), static_cast<int>(dye.blue),
                        static_cast<int>(dye.alpha), StreamIdField(id), m_document.pick.hideWindow ? 1 : 0));
}

// ---------------------------------------------------------------------------
// Keyboard

bool CCanvasInteraction::CanReadStructure() const
{
    return m_document.accessState.load() >= 1;
}

bool CCanvasInteraction::CanEdit() const
{
    return m_document.accessState.load() >= 2;
}

bool CCanvasInteraction::IsDialogShown() const
{
    return m_sink != nullptr && m_sink->IsDialogShown();
}

bool CCanvasInteraction::IsColorWindowShown() const
{
    return m_sink != nullptr && m_sink->IsColorWindowShown();
}

bool CCanvasInteraction::HasUsableCurve() const
{
    for (CBlock* block : m_document.AllBlocks()) {
        CCurve* cursor = block->head;
        while (CCurve* curve = block->GetNextItem(cursor)) {
            if (curve->points.count >= MinimumPoints(*curve))
                return true;
        }
    }
    return false;
}

void CCanvasInteraction::OnTabKey()
{
    const CBackground& background = m_document.background;
    if (!background.HasImage())
        return;
    if (IsShift())
        Dispatch(background.IsShown() ? u"background_forbidden;1" : u"background_forbidden;0");
    else if (background.layer == BackgroundLayerBehind)
        Dispatch(u"background_toggle_to_foreground");
    else
        Dispatch(u"background_toggle_to_background");
}

void CCanvasInteraction::OnBackgroundRateKey(double step)
{
    if (!m_document.background.HasImage())
        return;
    const double rate = std::clamp(m_document.background.opacity / 255.0 + step, 0.0, 1.0);
    Dispatch(FormatText(u"#background_to_top_rate;%0.5f;1", rate));
}

void CCanvasInteraction::OnNewBlockKey(const char16_t* command)
{
    if (IsDialogShown() || IsColorWindowShown() || !CanEdit())
        return;
    if (IsCtrl())
        pendingPreset = 2;
    else if (IsShift())
        pendingPreset = 1;
    Dispatch(command);
}

void CCanvasInteraction::OnSaveKey()
{
    if (!m_document.path.IsEmpty() || (!IsDialogShown() && !IsColorWindowShown())) {
        Dispatch(u"file_save");
        return;
    }
    m_document.Shell().ClosePageWindows();
    if (m_sink != nullptr)
        m_sink->PostSaveMessage();
}

void CCanvasInteraction::OnHistoryKey(bool undo)
{
    if (!CanEdit() || IsDialogShown())
        return;
    const CHistoryList list = m_document.history.BuildList();
    const bool can = undo ? list.canUndo : list.canRedo;
    const CString& command = undo ? list.undoCommand : list.redoCommand;
    if (can && !command.IsEmpty())
        Dispatch(command);
}

void CCanvasInteraction::OnLetterKey(int32_t key)
{
    CLumivor& doc = m_document;
    const bool windows = IsDialogShown() || IsColorWindowShown();
    switch (key) {
    case 'A':
        if (CanReadStructure())
            Dispatch(u"select_all;1");
        return;
    case 'C':
        if (CanReadStructure())
            Dispatch(u"select_all;0");
        return;
    case 'I':
        if (CanEdit() && !IsDialogShown() && HasUsableCurve())
            Dispatch(doc.tool.mode == ToolModeInsertPoint ? u"insert_point;0" : u"insert_point;1");
        return;
    case 'B':
        if (!windows && CanEdit())
            ApplyWeightPreset();
        return;
    case 'D':
        if (!windows && CanEdit())
            ApplyDyePreset();
        return;
    case 'H':
        if (!windows && CanEdit())
            Dispatch(u"show_history");
        return;
    case 'N':
        if (!windows)
            Dispatch(u"file_new");
        return;
    case 'O':
        if (!windows)
            Dispatch(u"file_open");
        return;
    case 'Q':
        return OnNewBlockKey(u"new_hilltop_block");
    case 'W':
        return OnNewBlockKey(u"new_snake_block");
    case 'R':
        if (!IsDialogShown() && CanReadStructure() &&
            (doc.selection.block != nullptr || doc.selection.curve != nullptr ||
             doc.selection.point != nullptr))
            Dispatch(u"menu_block_curve_point");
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

void CCanvasInteraction::OnKeyDown(int32_t virtualKey, int32_t keys)
{
    if (virtualKey < 0 || virtualKey > 127)
        return;
    if (m_sink == nullptr || !m_sink->IsChannelReady() || m_document.tool.mode != ToolModeNone)
        return;
    // Ctrl+Alt+S is the emergency save's: pressed during a hang it reaches
    // the canvas once the hang is over and must not save over the file then.
    if (virtualKey == 'S' && (keys & ModifierCtrl) != 0 && (keys & ModifierAlt) != 0)
        return;
    modifiers = keys;
    switch (virtualKey) {
    case VirtualKeyTab:
        return OnTabKey();
    case VirtualKeyEscape:
        if (CanReadStructure())
            Dispatch(u"select_all;0");
        return;
    case VirtualKeySpace:
        if (!IsDialogShown() && CanReadStructure() && m_document.selection.lastBlock != nullptr)
            Dispatch(u"history_selection");
        return;
    case VirtualKeyPageUp:
        return OnBackgroundRateKey(0.1);
    case VirtualKeyPageDown:
        return OnBackgroundRateKey(-0.1);
    case VirtualKeyInsert:
        return OnLetterKey('I');
    case VirtualKeyF1:
        return Dispatch(u"help_help");
    case VirtualKeyF5:
        return Dispatch(u"refresh");
    default:
        return OnLetterKey(virtualKey);
    }
}
