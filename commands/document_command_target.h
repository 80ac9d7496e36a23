// The dispatcher's document side over the real picture document: the id
// lookups through the document's registry checks, the history, the setter
// table, the file commands, the tree, effects, masks, colour picking and
// export options. The editing operations that are still being written (canvas
// interaction, block/curve/point, display and mask/effect commands) are
// grouped at the end of the source with empty bodies until they land.
//
// Threads: the user-interface thread only, like the document.
#pragma once

#include "commands/command_target.h"

class CLumivor;
class CMessage;

class CDocumentCommandTarget : public CCommandTarget {
public:
    // `account` is the account thread's queue that export requests go to
    // (null: "file_export" asks nothing and queues nothing).
    explicit CDocumentCommandTarget(CLumivor& document, CMessage* account = nullptr)
        : m_document(document), m_account(account)
    {
    }

    CBlock* ResolveBlock(uint32_t id) override;
    CCurve* ResolveCurve(uint32_t id, CBlock*& block) override;
    CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) override;
    CTreeItem* ResolveTreeItem(uint32_t id) override;
    void RecordHistory(const CString& text) override;
    void RunSetterCommand(const CString& command) override;
    void LogRefused(const CString& command, const char16_t* reason) override;
    void DrawCanvasBackground() override;

    void OnCommandNone() override;
    void OnMove(bool on) override;
    void OnZoom(bool on) override;
    void OnRotate(bool on) override;
    void OnNewBlock(int32_t type, bool classic, bool open) override;
    bool SetNewStarArmCount(int32_t arms) override;
    void OnNewStarBlock() override;
    void OnNewFurBlock() override;
    void OnNewStepByStepBlockFinish() override;
    void OnCancelNewClassicBlock() override;
    void OnInsertPoint(bool on) override;
    void OnDeletePoint(bool on) override;
    void OnDeleteCurve(bool on) override;
    void OnDeleteBlock(bool on) override;
    void OnMouseLeftClicked() override;
    void OnMouseRightClicked() override;
    void OnKeyDown(int32_t key) override;

    void OnPointSelect(CCurvePoint* point, bool on) override;
    void OnCurveSelect(CCurve* curve, bool on) override;
    void OnBlockSelect(CBlock* block, bool on) override;
    void OnToolPointShow(CCurvePoint* point, int32_t segment, bool on) override;
    void OnToolCurveShow(CCurve* curve, int32_t segment, bool on) override;
    void OnToolBlockShow(CBlock* block, bool on) override;
    void OnSelectAll(bool on) override;
    void OnMenuBlockCurvePoint() override;
    void OnMenuBlocks() override;
    void OnMenuAddBlock() override;
    void OnMenuEditTool() override;
    void OnMenuDisplay() override;
    void OnMenuFile() override;

    void OnPointBreak(CBlock* block, CCurve* curve, CCurvePoint* point, bool on) override;
    void OnBlockVisible(CBlock* block, bool on) override;
    void OnCurveRename(CCurve* curve, const CString& name) override;
    void OnBlockRename(CBlock* block, const CString& name) override;
    void SendTreeTopology() override;
    void OnBlockSetColorType(CBlock* block, int32_t value) override;
    void OnBlockSetGradientTypeMain(CBlock* block, int32_t value) override;
    void OnBlockSetGradientTypeBranch(CBlock* block, int32_t value) override;
    void OnBlockSetTopType(CBlock* block, int32_t value) override;
    void OnBlockSetHighlightPowerMain(CBlock* block, double value, EUpdateUrgency urgency) override;
    void OnBlockSetHighlightPowerBranch(CBlock* block, double value, EUpdateUrgency urgency) override;
    void OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) override;
    void OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) override;
    void OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) override;
    void OnBlockSetColor1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override;
    void OnBlockSetColor2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override;
    void OnBlockSetDye1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override;
    void OnBlockSetDye2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override;
    void OnBlockSetHue(CBlock* block, double hue, double strength, EUpdateUrgency urgency) override;
    void OnBlockTransparentExchange(CBlock* block) override;
    void OnBlockSetColorExchange(CBlock* block) override;
    void OnBlockSetDyeExchange(CBlock* block) override;
    void OnBlockShowEffectee(CBlock* block) override;
    void OnBlockShowEffector(CBlock* block) override;
    void OnBlockSetColorSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) override;
    void OnBlockSetDyeSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) override;
    void OnCurveWidth(CCurve* curve, double value, EUpdateUrgency urgency) override;
    void OnSaveOriginalData(CCurve* curve) override;
    void OnClearOriginalData() override;
    void OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) override;
    void OnCurveSegmentWidth(CCurve* curve, int32_t segment, double value, EUpdateUrgency urgency) override;
    void OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) override;
    void OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                 EUpdateUrgency urgency) override;
    void OnPointWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    void OnPointWidthEnd(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    void OnCurvePeakPosition(CCurve* curve, double value, EUpdateUrgency urgency) override;
    void OnPointPeakPosition(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    void OnCurveAsymmetricWidth(CCurve* curve, double value, EUpdateUrgency urgency) override;
    void OnPointAsymmetricWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    void OnCurveMainWeight(CCurve* curve, double value, EUpdateUrgency urgency) override;
    void OnPointMainWeight(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    void OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) override;
    void OnFixBlock(CBlock* block) override;
    void OnFixCurve(CCurve* curve) override;

    void OnZoomAll(bool all) override;
    void OnZoomFile() override;
    void OnRefresh() override;
    void OnDisplayAspectRatio(double value, EUpdateUrgency urgency) override;
    void OnDisplayMarginColor1(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) override;
    void OnDisplayMarginColor2(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) override;
    void OnDisplayCanvasColor(int32_t r, int32_t g, int32_t b, int32_t a, EUpdateUrgency urgency) override;
    void OnDisplayMarginCanvasColorDefault() override;
    bool OnBackgroundSet(CString& path) override;
    void OnBackgroundRemove() override;
    void OnBackgroundUseOriginalSettings() override;
    void OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency) override;
    void OnBackgroundMoveZoom(bool on) override;
    void OnBackgroundForbidden(bool on) override;
    void OnBackgroundToggleToForeground() override;
    void OnBackgroundToggleToBackground() override;

    void OnAddEffectee() override;
    void OnAddEffector() override;
    void OnEffect(CBlock* first, CBlock* second) override;
    void OnRemoveEffect(CBlock* first, CBlock* second) override;
    void OnMask(CBlock* block, CBlock* mask) override;
    void OnBlockMaskAdd(CBlock* block) override;
    void OnBlockMaskEdit(CBlock* block) override;
    void OnBlockMaskInValid(CBlock* block) override;
    void OnBlockMaskOutValid(CBlock* block) override;
    void OnBlockMaskDelete(CBlock* block) override;
    void OnBlockMirrorHorizontal(CBlock* block) override;
    void OnBlockMirrorVertical(CBlock* block) override;
    void OnBlockMaskDisable(CBlock* block, bool on) override;
    void OnFastPaintHair(bool on) override;

    void OnPickColor(bool arm, const CString& replyPrefix, const CString& targetWindow) override;
    void OnConfigurePickColorHideWindow(bool hide) override;

    void OnFileNew() override;
    void OnFileOpen(const CString& path, const CString& failureMessage) override;
    void OnFileSave() override;
    void OnFileSaveAs() override;
    void OnFileAccessRefresh() override;
    void OnFileExport() override;
    void OnFileExportWithTablecloth(bool on) override;
    void OnFileExportWithCanvas(bool on) override;
    void OnFileExportWithBackgroundImage(bool on) override;
    void OnFileExportSize(int32_t size, EUpdateUrgency urgency) override;
    void HistoryGoTo(int32_t entry) override;
    void OnShowHistory() override;
    void OnHistorySelection() override;

    void TreeSetFolderOpen(CTreeItem* item, bool open) override;
    void TreeOnItemClick(CTreeItem* item) override;
    void TreeMoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                      bool copy) override;
    void TreeNewFolder(CTreeItem* item) override;
    void TreeDeleteItem(CTreeItem* item) override;
    void TreeRenameItem(CTreeItem* item, const CString& name) override;

    std::vector<uint8_t> ProductInformationBytes() override;
    void SetProductInformationFromDialog(const std::vector<CString>& texts) override;

private:
    CLumivor& m_document;
    CMessage* m_account;
};
