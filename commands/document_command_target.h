// The dispatcher's document side over the real picture document: the id
// lookups through the document's registry checks, the history, the setter
// table, the file commands, the tree, colour picking and export options, and
// the editing operations of the block/curve/point, display and effect/mask
// command families (each passed on once, arguments as the dispatcher made
// them), and the canvas interaction's tool words, clicks, keys and footer
// buttons.
//
// Threads: the user-interface thread only, like the document.
#pragma once

#include "commands/command_target.h"

class CLumivor;
class CExportQueue;

class CDocumentCommandTarget : public CCommandTarget {
public:
    // `exports` is the queue that export requests go to (the account thread;
    // null: "file_export" asks nothing and queues nothing).
    explicit CDocumentCommandTarget(CLumivor& document, CExportQueue* exports = nullptr)
        : m_document(document), m_exports(exports)
    {
    }
    // Owners hold the program's target through this class.
    virtual ~CDocumentCommandTarget() = default;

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

    bool OnPointBreak(CBlock* block, CCurve* curve, CCurvePoint* point, bool on) override;
    bool OnBlockVisible(CBlock* block, bool on) override;
    bool OnCurveRename(CCurve* curve, const CString& name) override;
    bool OnBlockRename(CBlock* block, const CString& name) override;
    void SendTreeTopology() override;
    bool OnBlockSetColorType(CBlock* block, int32_t value) override;
    bool OnBlockSetGradientTypeMain(CBlock* block, int32_t value) override;
    bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t value) override;
    bool OnBlockSetTopType(CBlock* block, int32_t value) override;
    bool OnBlockSetHighlightPowerMain(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetHighlightPowerBranch(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetColor1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override;
    bool OnBlockSetColor2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                          EUpdateUrgency urgency) override;
    bool OnBlockSetDye1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override;
    bool OnBlockSetDye2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                        EUpdateUrgency urgency) override;
    bool OnBlockSetHue(CBlock* block, double hue, double strength, EUpdateUrgency urgency) override;
    bool OnBlockTransparentExchange(CBlock* block) override;
    bool OnBlockSetColorExchange(CBlock* block) override;
    bool OnBlockSetDyeExchange(CBlock* block) override;
    void OnBlockShowEffectee(CBlock* block) override;
    void OnBlockShowEffector(CBlock* block) override;
    void OnBlockSetColorSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) override;
    void OnBlockSetDyeSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) override;
    bool OnCurveWidth(CCurve* curve, double value, EUpdateUrgency urgency) override;
    void OnSaveOriginalData(CCurve* curve) override;
    void OnClearOriginalData() override;
    bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) override;
    bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double value, EUpdateUrgency urgency) override;
    void OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) override;
    bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                 EUpdateUrgency urgency) override;
    bool OnPointWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    bool OnPointWidthEnd(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    bool OnCurvePeakPosition(CCurve* curve, double value, EUpdateUrgency urgency) override;
    bool OnPointPeakPosition(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    bool OnCurveAsymmetricWidth(CCurve* curve, double value, EUpdateUrgency urgency) override;
    bool OnPointAsymmetricWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    bool OnCurveMainWeight(CCurve* curve, double value, EUpdateUrgency urgency) override;
    bool OnPointMainWeight(CCurvePoint* point, double value, EUpdateUrgency urgency) override;
    bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) override;
    void OnFixBlock(CBlock* block) override;
    void OnFixCurve(CCurve* curve) override;
    void OnNewCurveFinish() override;
    void OnFixBlockFinish() override;
    void OnFixCurveFinish() override;

    void OnZoomAll(bool all) override;
    void OnZoomFile() override;
    void OnRefresh() override;
    bool OnDisplayAspectRatio(double value, EUpdateUrgency urgency) override;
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
    bool OnEffect(CBlock* first, CBlock* second) override;
    bool OnRemoveEffect(CBlock* first, CBlock* second) override;
    bool OnMask(CBlock* block, CBlock* mask) override;
    void OnBlockMaskAdd(CBlock* block) override;
    bool OnBlockMaskEdit(CBlock* block) override;
    bool OnBlockMaskInValid(CBlock* block) override;
    bool OnBlockMaskOutValid(CBlock* block) override;
    bool OnBlockMaskDelete(CBlock* block) override;
    bool OnBlockMirrorHorizontal(CBlock* block) override;
    bool OnBlockMirrorVertical(CBlock* block) override;
    bool OnBlockMaskDisable(CBlock* block, bool on) override;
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
    // Ends a fix when the document is in that fix's mode.
    void FinishFixIn(int32_t mode);

    CLumivor& m_document;
    CExportQueue* m_exports;
};
