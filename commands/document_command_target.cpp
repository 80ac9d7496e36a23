#include "commands/document_command_target.h"

#include <cstdio>

#include "blocks/panel/setter_table.h"
#include "blocks/types/star_block.h"
#include "document/file/image_export.h"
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

void CDocumentCommandTarget::OnPointBreak(CBlock* block, CCurve* curve, CCurvePoint* point, bool on)
{
    m_document.BeginEdit(block, curve);
    point->breakPoint = on ? 1 : 0;
    m_document.EndEdit();
    block->treeIconCurrent = false;
    m_document.InvalidateAndRender(UpdateUrgencyFull, block, curve);
}

void CDocumentCommandTarget::OnBlockVisible(CBlock* block, bool on)
{
    m_document.BeginEdit(block, nullptr);
    block->visible = on;
    m_document.EndEdit();
    m_document.tree.SendTopology();
}

void CDocumentCommandTarget::SendTreeTopology()
{
    m_document.tree.SendTopology();
}

void CDocumentCommandTarget::OnClearOriginalData()
{
    m_document.OnClearOriginalData();
}

void CDocumentCommandTarget::OnEffect(CBlock* first, CBlock* second)
{
    m_document.OnEffect(first, second);
}

void CDocumentCommandTarget::OnRemoveEffect(CBlock* first, CBlock* second)
{
    m_document.OnRemoveEffect(first, second);
}

void CDocumentCommandTarget::OnMask(CBlock* block, CBlock* mask)
{
    m_document.OnMask(block, mask);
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
    if (m_account != nullptr)
        ::OnFileExport(m_document, *m_account);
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
// Wired when the editing operations land in the document (canvas interaction,
// block/curve/point commands, display commands, mask and effect commands) and
// the product information dialog's answer; until then they do nothing.

void CDocumentCommandTarget::OnCommandNone() {}
void CDocumentCommandTarget::OnMove(bool) {}
void CDocumentCommandTarget::OnZoom(bool) {}
void CDocumentCommandTarget::OnRotate(bool) {}
void CDocumentCommandTarget::OnNewBlock(int32_t, bool, bool) {}
void CDocumentCommandTarget::OnNewStarBlock() {}
void CDocumentCommandTarget::OnNewFurBlock() {}
void CDocumentCommandTarget::OnNewStepByStepBlockFinish() {}
void CDocumentCommandTarget::OnCancelNewClassicBlock() {}
void CDocumentCommandTarget::OnInsertPoint(bool) {}
void CDocumentCommandTarget::OnDeletePoint(bool) {}
void CDocumentCommandTarget::OnDeleteCurve(bool) {}
void CDocumentCommandTarget::OnDeleteBlock(bool) {}
void CDocumentCommandTarget::OnMouseLeftClicked() {}
void CDocumentCommandTarget::OnMouseRightClicked() {}
void CDocumentCommandTarget::OnKeyDown(int32_t) {}
void CDocumentCommandTarget::OnPointSelect(CCurvePoint*, bool) {}
void CDocumentCommandTarget::OnCurveSelect(CCurve*, bool) {}
void CDocumentCommandTarget::OnBlockSelect(CBlock*, bool) {}
void CDocumentCommandTarget::OnToolPointShow(CCurvePoint*, int32_t, bool) {}
void CDocumentCommandTarget::OnToolCurveShow(CCurve*, int32_t, bool) {}
void CDocumentCommandTarget::OnToolBlockShow(CBlock*, bool) {}
void CDocumentCommandTarget::OnSelectAll(bool) {}
void CDocumentCommandTarget::OnMenuBlockCurvePoint() {}
void CDocumentCommandTarget::OnMenuBlocks() {}
void CDocumentCommandTarget::OnMenuAddBlock() {}
void CDocumentCommandTarget::OnMenuEditTool() {}
void CDocumentCommandTarget::OnMenuDisplay() {}
void CDocumentCommandTarget::OnMenuFile() {}
void CDocumentCommandTarget::OnCurveRename(CCurve*, const CString&) {}
void CDocumentCommandTarget::OnBlockRename(CBlock*, const CString&) {}
void CDocumentCommandTarget::OnBlockSetColorType(CBlock*, int32_t) {}
void CDocumentCommandTarget::OnBlockSetGradientTypeMain(CBlock*, int32_t) {}
void CDocumentCommandTarget::OnBlockSetGradientTypeBranch(CBlock*, int32_t) {}
void CDocumentCommandTarget::OnBlockSetTopType(CBlock*, int32_t) {}
void CDocumentCommandTarget::OnBlockSetHighlightPowerMain(CBlock*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetHighlightPowerBranch(CBlock*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetBright(CBlock*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetTransparent1(CBlock*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetTransparent2(CBlock*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetColor1(CBlock*, int32_t, int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetColor2(CBlock*, int32_t, int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetDye1(CBlock*, int32_t, int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetDye2(CBlock*, int32_t, int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetHue(CBlock*, double, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockTransparentExchange(CBlock*) {}
void CDocumentCommandTarget::OnBlockSetColorExchange(CBlock*) {}
void CDocumentCommandTarget::OnBlockSetDyeExchange(CBlock*) {}
void CDocumentCommandTarget::OnBlockShowEffectee(CBlock*) {}
void CDocumentCommandTarget::OnBlockShowEffector(CBlock*) {}
void CDocumentCommandTarget::OnBlockSetColorSettings(CBlock*, bool, bool, bool, bool, bool) {}
void CDocumentCommandTarget::OnBlockSetDyeSettings(CBlock*, bool, bool, bool, bool, bool) {}
void CDocumentCommandTarget::OnCurveWidth(CCurve*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnSaveOriginalData(CCurve*) {}
void CDocumentCommandTarget::OnCurveWidthZoom(CCurve*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnCurveSegmentWidth(CCurve*, int32_t, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnSaveSegmentOriginalData(CCurve*, int32_t) {}
void CDocumentCommandTarget::OnCurveSegmentWidthZoom(CCurve*, int32_t, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnPointWidth(CCurvePoint*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnPointWidthEnd(CCurvePoint*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnCurvePeakPosition(CCurve*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnPointPeakPosition(CCurvePoint*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnCurveAsymmetricWidth(CCurve*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnPointAsymmetricWidth(CCurvePoint*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnCurveMainWeight(CCurve*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnPointMainWeight(CCurvePoint*, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBlockSetTopPosition(CBlock*, double, double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnFixBlock(CBlock*) {}
void CDocumentCommandTarget::OnFixCurve(CCurve*) {}
void CDocumentCommandTarget::OnZoomAll(bool) {}
void CDocumentCommandTarget::OnZoomFile() {}
void CDocumentCommandTarget::OnRefresh() {}
void CDocumentCommandTarget::OnDisplayAspectRatio(double, EUpdateUrgency) {}
void CDocumentCommandTarget::OnDisplayMarginColor1(int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnDisplayMarginColor2(int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnDisplayCanvasColor(int32_t, int32_t, int32_t, int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnDisplayMarginCanvasColorDefault() {}
bool CDocumentCommandTarget::OnBackgroundSet(CString&)
{
    return false;
}
void CDocumentCommandTarget::OnBackgroundRemove() {}
void CDocumentCommandTarget::OnBackgroundUseOriginalSettings() {}
void CDocumentCommandTarget::OnBackgroundToTopRate(int32_t, EUpdateUrgency) {}
void CDocumentCommandTarget::OnBackgroundMoveZoom(bool) {}
void CDocumentCommandTarget::OnBackgroundForbidden(bool) {}
void CDocumentCommandTarget::OnBackgroundToggleToForeground() {}
void CDocumentCommandTarget::OnBackgroundToggleToBackground() {}
void CDocumentCommandTarget::OnAddEffectee() {}
void CDocumentCommandTarget::OnAddEffector() {}
void CDocumentCommandTarget::OnBlockMaskAdd(CBlock*) {}
void CDocumentCommandTarget::OnBlockMaskEdit(CBlock*) {}
void CDocumentCommandTarget::OnBlockMaskInValid(CBlock*) {}
void CDocumentCommandTarget::OnBlockMaskOutValid(CBlock*) {}
void CDocumentCommandTarget::OnBlockMaskDelete(CBlock*) {}
void CDocumentCommandTarget::OnBlockMirrorHorizontal(CBlock*) {}
void CDocumentCommandTarget::OnBlockMirrorVertical(CBlock*) {}
void CDocumentCommandTarget::OnBlockMaskDisable(CBlock*, bool) {}
void CDocumentCommandTarget::OnFastPaintHair(bool) {}
void CDocumentCommandTarget::SetProductInformationFromDialog(const std::vector<CString>&) {}
