#include "commands/document_command_target.h"

#include <cstdio>

#include "blocks/panel/setter_table.h"
#include "blocks/types/star_block.h"
#include "document/file/image_export.h"
#include "document/edit/block_commands.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "document/edit/effect_commands.h"
#include "document/model/lumivor.h"
#include "foundation/text/text_utilities.h"

// ---------------------------------------------------------------------------
// Lookups, history, setters, log

CBlock* CDocumentCommandTarget::ResolveBlock(uint32_t id)
{
    return m_document.FindLiveBlock(id);
}

CCurve* CDocumentCommandTarget::ResolveCurve(uint32_t id, CBlock*& block)
{
    CCurve* curve = dynamic_cast<CCurve*>(CStreamObject::FindLive(id));
    if (curve == nullptr)
        return nullptr;
    CBlock* owner = m_document.FindBlockOfCurve(curve);
    if (owner == nullptr)
        return nullptr;
    block = owner;
    return curve;
}

CCurvePoint* CDocumentCommandTarget::ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve)
{
    CCurvePoint* point = dynamic_cast<CCurvePoint*>(CStreamObject::FindLive(id));
    CBlock* ownerBlock = nullptr;
    CCurve* ownerCurve = nullptr;
    if (point == nullptr || !m_document.FindBlockAndCurveOfPoint(point, ownerBlock, ownerCurve))
        return nullptr;
    block = ownerBlock;
    curve = ownerCurve;
    return point;
}

CTreeItem* CDocumentCommandTarget::ResolveTreeItem(uint32_t id)
{
    return m_document.FindLiveItem(id);
}

void CDocumentCommandTarget::RecordHistory(const CString& text)
{
    m_document.RecordHistory(text);
}

void CDocumentCommandTarget::RunSetterCommand(const CString& command)
{
    DispatchSetterCommand(m_document, command);
}

void CDocumentCommandTarget::LogRefused(const CString& command, const char16_t* reason)
{
    m_document.LogRefused(command, reason);
    std::fprintf(stderr, "command dropped: %s: %s\n", ToUtf8(command.Left(200)).GetString(),
                 ToUtf8(reason).GetString());
}

void CDocumentCommandTarget::DrawCanvasBackground()
{
    m_document.DrawCanvasBackground(m_document, true);
}

// ---------------------------------------------------------------------------
// Operations the document has

bool CDocumentCommandTarget::SetNewStarArmCount(int32_t arms)
{
    return CBlockStar::SetArmCount(arms);
}

void CDocumentCommandTarget::SendTreeTopology()
{
    m_document.tree.SendTopology();
}

void CDocumentCommandTarget::OnClearOriginalData()
{
    m_document.OnClearOriginalData();
}

void CDocumentCommandTarget::OnPickColor(bool arm, const CString& replyPrefix, const CString& targetWindow)
{
    m_document.OnPickColor(arm ? 1 : 0, replyPrefix, targetWindow);
}

void CDocumentCommandTarget::OnConfigurePickColorHideWindow(bool hide)
{
    m_document.OnConfigurePickColorHideWindow(hide);
}

void CDocumentCommandTarget::OnFileNew()
{
    m_document.fileCommands.OnFileNew();
}

void CDocumentCommandTarget::OnFileOpen(const CString& path, const CString& failureMessage)
{
    m_document.fileCommands.OnFileOpen(path, failureMessage);
}

void CDocumentCommandTarget::OnFileSave()
{
    m_document.fileCommands.OnFileSave(false);
}

void CDocumentCommandTarget::OnFileSaveAs()
{
    m_document.fileCommands.OnFileSaveAs();
}

void CDocumentCommandTarget::OnFileAccessRefresh()
{
    m_document.fileCommands.OnFileAccessRefresh();
}

void CDocumentCommandTarget::OnFileExport()
{
    if (m_exports != nullptr)
        ::OnFileExport(m_document, *m_exports);
}

void CDocumentCommandTarget::OnFileExportWithTablecloth(bool on)
{
    ::OnFileExportWithTablecloth(m_document, on ? 1 : 0);
}

void CDocumentCommandTarget::OnFileExportWithCanvas(bool on)
{
    ::OnFileExportWithCanvas(m_document, on ? 1 : 0);
}

void CDocumentCommandTarget::OnFileExportWithBackgroundImage(bool on)
{
    ::OnFileExportWithBackgroundImage(m_document, on ? 1 : 0);
}

void CDocumentCommandTarget::OnFileExportSize(int32_t size, EUpdateUrgency urgency)
{
    ::OnFileExportSize(m_document, size, urgency);
}

void CDocumentCommandTarget::HistoryGoTo(int32_t entry)
{
    m_document.history.GoTo(entry);
}

void CDocumentCommandTarget::OnShowHistory()
{
    m_document.history.RefreshDialog();
}

void CDocumentCommandTarget::OnHistorySelection()
{
    m_document.OnHistorySelection();
}

void CDocumentCommandTarget::TreeSetFolderOpen(CTreeItem* item, bool open)
{
    m_document.tree.SetFolderOpen(item, open);
}

void CDocumentCommandTarget::TreeOnItemClick(CTreeItem* item)
{
    m_document.tree.OnItemClick(item, false, false);
}

void CDocumentCommandTarget::TreeMoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent,
                                          CTreeItem* anchor, bool copy)
{
    m_document.tree.MoveItem(item, where, newParent, anchor, copy);
}

void CDocumentCommandTarget::TreeNewFolder(CTreeItem* item)
{
    m_document.tree.NewFolder(item);
}

void CDocumentCommandTarget::TreeDeleteItem(CTreeItem* item)
{
    m_document.tree.DeleteItem(item);
}

void CDocumentCommandTarget::TreeRenameItem(CTreeItem* item, const CString& name)
{
    // The tree takes the page's escaped form of a name.
    CString escaped = name;
    EscapeText(escaped);
    m_document.tree.RenameItem(item, escaped);
}

std::vector<uint8_t> CDocumentCommandTarget::ProductInformationBytes()
{
    CMyFile stream;
    stream.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    stream.mode = CMyFile::kModeWrite;
    m_document.productInformation.Serialize(stream);
    stream.mode = CMyFile::kModeIdle;
    const uint8_t* bytes = stream.GetBuffer();
    return bytes == nullptr ? std::vector<uint8_t>()
                            : std::vector<uint8_t>(bytes, bytes + stream.GetLength());
}

// ---------------------------------------------------------------------------
// Selection and panels

void CDocumentCommandTarget::OnPointSelect(CCurvePoint* point, bool on)
{
    m_document.blockCommands.OnPointSelect(point, on);
}

void CDocumentCommandTarget::OnCurveSelect(CCurve* curve, bool on)
{
    m_document.blockCommands.OnCurveSelect(curve, on);
}

void CDocumentCommandTarget::OnBlockSelect(CBlock* block, bool on)
{
    m_document.blockCommands.OnBlockSelect(block, on);
}

void CDocumentCommandTarget::OnToolPointShow(CCurvePoint* point, int32_t segment, bool on)
{
    m_document.blockCommands.OnToolPointShow(point, segment, on);
}

void CDocumentCommandTarget::OnToolCurveShow(CCurve* curve, int32_t segment, bool on)
{
    m_document.blockCommands.OnToolCurveShow(curve, segment, on);
}

void CDocumentCommandTarget::OnToolBlockShow(CBlock* block, bool on)
{
    m_document.blockCommands.OnToolBlockShow(block, on);
}

void CDocumentCommandTarget::OnSelectAll(bool on)
{
    m_document.blockCommands.OnSelectAll(on);
}

void CDocumentCommandTarget::OnMenuBlockCurvePoint()
{
    m_document.blockCommands.OnMenuBlockCurvePoint();
}

void CDocumentCommandTarget::OnMenuBlocks()
{
    m_document.blockCommands.OnMenuBlocks();
}

void CDocumentCommandTarget::OnMenuAddBlock()
{
    m_document.blockCommands.OnMenuAddBlock();
}

void CDocumentCommandTarget::OnMenuEditTool()
{
    m_document.blockCommands.OnMenuEditTool();
}

void CDocumentCommandTarget::OnMenuDisplay()
{
    m_document.blockCommands.OnMenuDisplay();
}

void CDocumentCommandTarget::OnMenuFile()
{
    m_document.blockCommands.OnMenuFile();
}

// ---------------------------------------------------------------------------
// Blocks, curves, points

bool CDocumentCommandTarget::OnPointBreak(CBlock*, CCurve*, CCurvePoint* point, bool on)
{
    // The operation finds the point's block and curve itself.
    return m_document.blockCommands.OnPointBreak(point, on);
}

bool CDocumentCommandTarget::OnBlockVisible(CBlock* block, bool on)
{
    return m_document.blockCommands.OnBlockVisible(block, on);
}

bool CDocumentCommandTarget::OnCurveRename(CCurve* curve, const CString& name)
{
    return m_document.blockCommands.OnCurveRename(curve, name);
}

bool CDocumentCommandTarget::OnBlockRename(CBlock* block, const CString& name)
{
    return m_document.blockCommands.OnBlockRename(block, name);
}

bool CDocumentCommandTarget::OnBlockSetColorType(CBlock* block, int32_t value)
{
    return m_document.blockCommands.OnBlockSetColorType(block, value);
}

bool CDocumentCommandTarget::OnBlockSetGradientTypeMain(CBlock* block, int32_t value)
{
    return m_document.blockCommands.OnBlockSetGradientTypeMain(block, value);
}

bool CDocumentCommandTarget::OnBlockSetGradientTypeBranch(CBlock* block, int32_t value)
{
    return m_document.blockCommands.OnBlockSetGradientTypeBranch(block, value);
}

bool CDocumentCommandTarget::OnBlockSetTopType(CBlock* block, int32_t value)
{
    return m_document.blockCommands.OnBlockSetTopType(block, value);
}

bool CDocumentCommandTarget::OnBlockSetHighlightPowerMain(CBlock* block, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetHighlightPowerMain(block, value, urgency);
}

bool CDocumentCommandTarget::OnBlockSetHighlightPowerBranch(CBlock* block, double value,
                                                            EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetHighlightPowerBranch(block, value, urgency);
}

bool CDocumentCommandTarget::OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetBright(block, value, urgency);
}

bool CDocumentCommandTarget::OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetTransparent1(block, value, urgency);
}

bool CDocumentCommandTarget::OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetTransparent2(block, value, urgency);
}

bool CDocumentCommandTarget::OnBlockSetColor1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                              EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetColor1(block, r, g, b, a, urgency);
}

bool CDocumentCommandTarget::OnBlockSetColor2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                              EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetColor2(block, r, g, b, a, urgency);
}

bool CDocumentCommandTarget::OnBlockSetDye1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                            EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetDye1(block, r, g, b, a, urgency);
}

bool CDocumentCommandTarget::OnBlockSetDye2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                            EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetDye2(block, r, g, b, a, urgency);
}

bool CDocumentCommandTarget::OnBlockSetHue(CBlock* block, double hue, double strength, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetHue(block, hue, strength, urgency);
}

bool CDocumentCommandTarget::OnBlockTransparentExchange(CBlock* block)
{
    return m_document.blockCommands.OnBlockTransparentExchange(block);
}

bool CDocumentCommandTarget::OnBlockSetColorExchange(CBlock* block)
{
    return m_document.blockCommands.OnBlockSetColorExchange(block);
}

bool CDocumentCommandTarget::OnBlockSetDyeExchange(CBlock* block)
{
    return m_document.blockCommands.OnBlockSetDyeExchange(block);
}

void CDocumentCommandTarget::OnBlockShowEffectee(CBlock* block)
{
    m_document.blockCommands.OnBlockShowEffectee(block);
}

void CDocumentCommandTarget::OnBlockShowEffector(CBlock* block)
{
    m_document.blockCommands.OnBlockShowEffector(block);
}

void CDocumentCommandTarget::OnBlockSetColorSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4,
                                                     bool f5)
{
    const bool flags[5] = {f1, f2, f3, f4, f5};
    m_document.blockCommands.OnBlockSetColorSettings(block, flags);
}

void CDocumentCommandTarget::OnBlockSetDyeSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5)
{
    const bool flags[5] = {f1, f2, f3, f4, f5};
    m_document.blockCommands.OnBlockSetDyeSettings(block, flags);
}

bool CDocumentCommandTarget::OnCurveWidth(CCurve* curve, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveWidth(curve, value, urgency);
}

void CDocumentCommandTarget::OnSaveOriginalData(CCurve* curve)
{
    m_document.blockCommands.OnSaveOriginalData(curve);
}

bool CDocumentCommandTarget::OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveWidthZoom(curve, factor, urgency);
}

bool CDocumentCommandTarget::OnCurveSegmentWidth(CCurve* curve, int32_t segment, double value,
                                                 EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveSegmentWidth(curve, segment, value, urgency);
}

void CDocumentCommandTarget::OnSaveSegmentOriginalData(CCurve* curve, int32_t segment)
{
    m_document.blockCommands.OnSaveSegmentOriginalData(curve, segment);
}

bool CDocumentCommandTarget::OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                                     EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveSegmentWidthZoom(curve, segment, factor, urgency);
}

bool CDocumentCommandTarget::OnPointWidth(CCurvePoint* point, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnPointWidth(point, value, urgency);
}

bool CDocumentCommandTarget::OnPointWidthEnd(CCurvePoint* point, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnPointWidthEnd(point, value, urgency);
}

bool CDocumentCommandTarget::OnCurvePeakPosition(CCurve* curve, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurvePeakPosition(curve, value, urgency);
}

bool CDocumentCommandTarget::OnPointPeakPosition(CCurvePoint* point, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnPointPeakPosition(point, value, urgency);
}

bool CDocumentCommandTarget::OnCurveAsymmetricWidth(CCurve* curve, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveAsymmetricWidth(curve, value, urgency);
}

bool CDocumentCommandTarget::OnPointAsymmetricWidth(CCurvePoint* point, double value, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnPointAsymmetricWidth(point, value, urgency);
}

// The dispatcher passes the main weight to store (1 minus the page's slider
// value); the edit operation takes the slider value and inverts it itself, so
// the slider value goes back to it.
bool CDocumentCommandTarget::OnCurveMainWeight(CCurve* curve, double weight, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnCurveMainWeight(curve, 1.0 - weight, urgency);
}

bool CDocumentCommandTarget::OnPointMainWeight(CCurvePoint* point, double weight, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnPointMainWeight(point, 1.0 - weight, urgency);
}

bool CDocumentCommandTarget::OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency)
{
    return m_document.blockCommands.OnBlockSetTopPosition(block, x, y, urgency);
}

void CDocumentCommandTarget::OnFixBlock(CBlock* block)
{
    m_document.blockCommands.OnFixBlock(block);
}

void CDocumentCommandTarget::OnFixCurve(CCurve* curve)
{
    m_document.blockCommands.OnFixCurve(curve);
}

// ---------------------------------------------------------------------------
// Display and background

void CDocumentCommandTarget::OnZoomAll(bool all)
{
    m_document.displayCommands.OnZoomAll(all);
}

void CDocumentCommandTarget::OnZoomFile()
{
    m_document.displayCommands.OnZoomFile();
}

void CDocumentCommandTarget::OnRefresh()
{
    m_document.displayCommands.OnRefresh();
}

bool CDocumentCommandTarget::OnDisplayAspectRatio(double value, EUpdateUrgency urgency)
{
    return m_document.displayCommands.OnDisplayAspectRatio(value, urgency);
}

void CDocumentCommandTarget::OnDisplayMarginColor1(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency)
{
    m_document.displayCommands.OnDisplayMarginColor1(r, g, b, urgency);
}

void CDocumentCommandTarget::OnDisplayMarginColor2(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency)
{
    m_document.displayCommands.OnDisplayMarginColor2(r, g, b, urgency);
}

void CDocumentCommandTarget::OnDisplayCanvasColor(int32_t r, int32_t g, int32_t b, int32_t a,
                                                  EUpdateUrgency urgency)
{
    m_document.displayCommands.OnDisplayCanvasColor(r, g, b, a, urgency);
}

void CDocumentCommandTarget::OnDisplayMarginCanvasColorDefault()
{
    m_document.displayCommands.OnDisplayMarginCanvasColorDefault();
}

bool CDocumentCommandTarget::OnBackgroundSet(CString& path)
{
    return m_document.displayCommands.OnBackgroundSet(path);
}

void CDocumentCommandTarget::OnBackgroundRemove()
{
    m_document.displayCommands.OnBackgroundRemove();
}

void CDocumentCommandTarget::OnBackgroundUseOriginalSettings()
{
    m_document.displayCommands.OnBackgroundUseOriginalSettings();
}

void CDocumentCommandTarget::OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency)
{
    m_document.displayCommands.OnBackgroundToTopRate(rate, urgency);
}

void CDocumentCommandTarget::OnBackgroundMoveZoom(bool on)
{
    m_document.displayCommands.OnBackgroundMoveZoom(on);
}

void CDocumentCommandTarget::OnBackgroundForbidden(bool on)
{
    m_document.displayCommands.OnBackgroundForbidden(on);
}

void CDocumentCommandTarget::OnBackgroundToggleToForeground()
{
    m_document.displayCommands.OnBackgroundToggleToForeground();
}

void CDocumentCommandTarget::OnBackgroundToggleToBackground()
{
    m_document.displayCommands.OnBackgroundToggleToBackground();
}

// ---------------------------------------------------------------------------
// Effects, masks, mirrors

void CDocumentCommandTarget::OnAddEffectee()
{
    m_document.effectCommands.OnAddEffectee();
}

void CDocumentCommandTarget::OnAddEffector()
{
    m_document.effectCommands.OnAddEffector();
}

bool CDocumentCommandTarget::OnEffect(CBlock* first, CBlock* second)
{
    return m_document.effectCommands.OnEffect(first, second);
}

bool CDocumentCommandTarget::OnRemoveEffect(CBlock* first, CBlock* second)
{
    return m_document.effectCommands.OnRemoveEffect(first, second);
}

bool CDocumentCommandTarget::OnMask(CBlock* block, CBlock* mask)
{
    return m_document.effectCommands.OnMask(block, mask);
}

void CDocumentCommandTarget::OnBlockMaskAdd(CBlock* block)
{
    m_document.effectCommands.OnBlockMaskAdd(block);
}

bool CDocumentCommandTarget::OnBlockMaskEdit(CBlock* block)
{
    return m_document.effectCommands.OnBlockMaskEdit(block);
}

bool CDocumentCommandTarget::OnBlockMaskInValid(CBlock* block)
{
    return m_document.effectCommands.OnBlockMaskInValid(block);
}

bool CDocumentCommandTarget::OnBlockMaskOutValid(CBlock* block)
{
    return m_document.effectCommands.OnBlockMaskOutValid(block);
}

bool CDocumentCommandTarget::OnBlockMaskDelete(CBlock* block)
{
    return m_document.effectCommands.OnBlockMaskDelete(block);
}

bool CDocumentCommandTarget::OnBlockMirrorHorizontal(CBlock* block)
{
    return m_document.effectCommands.OnBlockMirrorHorizontal(block);
}

bool CDocumentCommandTarget::OnBlockMirrorVertical(CBlock* block)
{
    return m_document.effectCommands.OnBlockMirrorVertical(block);
}

bool CDocumentCommandTarget::OnBlockMaskDisable(CBlock* block, bool on)
{
    return m_document.effectCommands.OnBlockMaskDisable(block, on);
}

void CDocumentCommandTarget::OnFastPaintHair(bool on)
{
    m_document.effectCommands.OnFastPaintHair(on);
}

// ---------------------------------------------------------------------------
// Canvas interaction: tools, new blocks, point and block deletion, the
// canvas's clicks and keys, and the footer buttons that finish a curve edit
// or a fix. The pages send keys without modifiers.

void CDocumentCommandTarget::OnCommandNone()
{
    m_document.interaction.OnCommandNone();
}

void CDocumentCommandTarget::OnMove(bool on)
{
    m_document.interaction.OnMove(on);
}

void CDocumentCommandTarget::OnZoom(bool on)
{
    m_document.interaction.OnZoom(on);
}

void CDocumentCommandTarget::OnRotate(bool on)
{
    m_document.interaction.OnRotate(on);
}

void CDocumentCommandTarget::OnNewBlock(int32_t type, bool classic, bool open)
{
    m_document.interaction.OnNewBlock(type, classic, open);
}

void CDocumentCommandTarget::OnNewStarBlock()
{
    m_document.interaction.OnNewStarBlock();
}

void CDocumentCommandTarget::OnNewFurBlock()
{
    m_document.interaction.OnNewFurBlock();
}

void CDocumentCommandTarget::OnNewStepByStepBlockFinish()
{
    m_document.interaction.OnNewStepByStepBlockFinish();
}

void CDocumentCommandTarget::OnCancelNewClassicBlock()
{
    m_document.interaction.OnCancelNewClassicBlock();
}

void CDocumentCommandTarget::OnInsertPoint(bool on)
{
    m_document.interaction.OnInsertPoint(on);
}

void CDocumentCommandTarget::OnDeletePoint(bool on)
{
    m_document.interaction.OnDeletePoint(on);
}

void CDocumentCommandTarget::OnDeleteCurve(bool on)
{
    m_document.interaction.OnDeleteCurve(on);
}

void CDocumentCommandTarget::OnDeleteBlock(bool on)
{
    m_document.interaction.OnDeleteBlock(on);
}

void CDocumentCommandTarget::OnMouseLeftClicked()
{
    m_document.interaction.OnMouseLeftClicked();
}

void CDocumentCommandTarget::OnMouseRightClicked()
{
    m_document.interaction.OnMouseRightClicked();
}

void CDocumentCommandTarget::OnKeyDown(int32_t key)
{
    m_document.interaction.OnKeyDown(key, ModifierNone);
}

// A footer button finishes only the edit it was shown for: a click that
// arrives after the mode has changed (by a right click, say) does nothing,
// so it can neither end another edit nor record a fix that was not made.
// The panel is refreshed so that the footer goes.
void CDocumentCommandTarget::OnNewCurveFinish()
{
    if (m_document.tool.mode != ToolModeCurveEdit)
        return;
    m_document.interaction.FinishCurveEdit();
    m_document.NotifyControl();
}

void CDocumentCommandTarget::OnFixBlockFinish()
{
    FinishFixIn(ToolModeFixBlock);
}

void CDocumentCommandTarget::OnFixCurveFinish()
{
    FinishFixIn(ToolModeFixCurve);
}

void CDocumentCommandTarget::FinishFixIn(int32_t mode)
{
    if (m_document.tool.mode != mode)
        return;
    m_document.interaction.FinishFix();
    m_document.NotifyControl();
}

// The product information dialog's answer is not wired yet: it does nothing.
void CDocumentCommandTarget::SetProductInformationFromDialog(const std::vector<CString>&) {}
