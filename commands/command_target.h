// The document side of the command dispatcher: one operation per document
// word of the pages' command table, the lookups that turn the ids of the
// command texts into objects, the undo history and the refusal log.
//
// Rules kept here:
//  - Ids are stream object ids of the process's registry, never addresses.
//    A resolver answers null for an id that names nothing, names an object of
//    another kind, or names an object outside the document (a deleted block,
//    an undo snapshot's copy). A curve resolves together with its block and a
//    point together with its curve and block, so an operation always receives
//    objects that belong together.
//  - The dispatcher only passes the pointers through; the operations are the
//    only code that dereferences them.
//  - Values arrive parsed: flags as bool, urgency 2 for a final value and 4
//    while the user drags.
//
// Threads: the user-interface thread only, like the document's data.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/threads/background_thread.h"
#include "platform/wide_string.h"

class CBlock;
class CCurve;
class CCurvePoint;
class CTreeItem;

class CCommandTarget {
public:
    // ---- Lookups of the ids the pages send ----
    virtual CBlock* ResolveBlock(uint32_t id) = 0;
    // The curve and its block, or null (block untouched then).
    virtual CCurve* ResolveCurve(uint32_t id, CBlock*& block) = 0;
    // The point with its curve and block, or null.
    virtual CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) = 0;
    virtual CTreeItem* ResolveTreeItem(uint32_t id) = 0;

    // ---- History, setters, log ----
    virtual void RecordHistory(const CString& text) = 0;
    // Runs one "this_call" family text through the setter table (which
    // resolves, runs and records it itself).
    virtual void RunSetterCommand(const CString& command) = 0;
    // A command that was dropped, and why.
    virtual void LogRefused(const CString& command, const char16_t* reason) = 0;

    // ---- Start completion ----
    // Draws the canvas background into the document's surface.
    virtual void DrawCanvasBackground() = 0;

    // ---- Canvas tools and new blocks ----
    virtual void OnCommandNone() = 0;
    virtual void OnMove(bool on) = 0;
    virtual void OnZoom(bool on) = 0;
    virtual void OnRotate(bool on) = 0;
    virtual void OnNewBlock(int32_t type, bool classic, bool open) = 0;
    // The program-wide arm count of new star blocks (3 to 7); false, with
    // nothing changed, for another count.
    virtual bool SetNewStarArmCount(int32_t arms) = 0;
    virtual void OnNewStarBlock() = 0;
    virtual void OnNewFurBlock() = 0;
    virtual void OnNewStepByStepBlockFinish() = 0;
    virtual void OnCancelNewClassicBlock() = 0;
    virtual void OnInsertPoint(bool on) = 0;
    virtual void OnDeletePoint(bool on) = 0;
    virtual void OnDeleteCurve(bool on) = 0;
    virtual void OnDeleteBlock(bool on) = 0;
    virtual void OnMouseLeftClicked() = 0;
    virtual void OnMouseRightClicked() = 0;
    virtual void OnKeyDown(int32_t key) = 0;

    // ---- Selection and panels ----
    virtual void OnPointSelect(CCurvePoint* point, bool on) = 0;
    virtual void OnCurveSelect(CCurve* curve, bool on) = 0;
    virtual void OnBlockSelect(CBlock* block, bool on) = 0;
    virtual void OnToolPointShow(CCurvePoint* point, int32_t segment, bool on) = 0;
    virtual void OnToolCurveShow(CCurve* curve, int32_t segment, bool on) = 0;
    virtual void OnToolBlockShow(CBlock* block, bool on) = 0;
    virtual void OnSelectAll(bool on) = 0;
    virtual void OnMenuBlockCurvePoint() = 0;
    virtual void OnMenuBlocks() = 0;
    virtual void OnMenuAddBlock() = 0;
    virtual void OnMenuEditTool() = 0;
    virtual void OnMenuDisplay() = 0;
    virtual void OnMenuFile() = 0;

    // ---- Blocks, curves, points ----
    // The operations whose commands the undo history records report whether
    // they changed anything: false (a stale object, a value that cannot be
    // stored, a refused link) records nothing.
    // Sets the point's break flag and renders its block again.
    virtual bool OnPointBreak(CBlock* block, CCurve* curve, CCurvePoint* point, bool on) = 0;
    // Sets the block's visible flag, renders and resends the tree.
    virtual bool OnBlockVisible(CBlock* block, bool on) = 0;
    virtual bool OnCurveRename(CCurve* curve, const CString& name) = 0;
    virtual bool OnBlockRename(CBlock* block, const CString& name) = 0;
    virtual void SendTreeTopology() = 0;
    virtual bool OnBlockSetColorType(CBlock* block, int32_t value) = 0;
    virtual bool OnBlockSetGradientTypeMain(CBlock* block, int32_t value) = 0;
    virtual bool OnBlockSetGradientTypeBranch(CBlock* block, int32_t value) = 0;
    virtual bool OnBlockSetTopType(CBlock* block, int32_t value) = 0;
    virtual bool OnBlockSetHighlightPowerMain(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetHighlightPowerBranch(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetBright(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetTransparent1(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetTransparent2(CBlock* block, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetColor1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                  EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetColor2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                  EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetDye1(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetDye2(CBlock* block, int32_t r, int32_t g, int32_t b, int32_t a,
                                EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetHue(CBlock* block, double hue, double strength, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockTransparentExchange(CBlock* block) = 0;
    virtual bool OnBlockSetColorExchange(CBlock* block) = 0;
    virtual bool OnBlockSetDyeExchange(CBlock* block) = 0;
    virtual void OnBlockShowEffectee(CBlock* block) = 0;
    virtual void OnBlockShowEffector(CBlock* block) = 0;
    virtual void OnBlockSetColorSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) = 0;
    virtual void OnBlockSetDyeSettings(CBlock* block, bool f1, bool f2, bool f3, bool f4, bool f5) = 0;
    virtual bool OnCurveWidth(CCurve* curve, double value, EUpdateUrgency urgency) = 0;
    virtual void OnSaveOriginalData(CCurve* curve) = 0;
    virtual void OnClearOriginalData() = 0;
    virtual bool OnCurveWidthZoom(CCurve* curve, double factor, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveSegmentWidth(CCurve* curve, int32_t segment, double value,
                                     EUpdateUrgency urgency) = 0;
    virtual void OnSaveSegmentOriginalData(CCurve* curve, int32_t segment) = 0;
    virtual bool OnCurveSegmentWidthZoom(CCurve* curve, int32_t segment, double factor,
                                         EUpdateUrgency urgency) = 0;
    virtual bool OnPointWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnPointWidthEnd(CCurvePoint* point, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnCurvePeakPosition(CCurve* curve, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnPointPeakPosition(CCurvePoint* point, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveAsymmetricWidth(CCurve* curve, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnPointAsymmetricWidth(CCurvePoint* point, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnCurveMainWeight(CCurve* curve, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnPointMainWeight(CCurvePoint* point, double value, EUpdateUrgency urgency) = 0;
    virtual bool OnBlockSetTopPosition(CBlock* block, double x, double y, EUpdateUrgency urgency) = 0;
    virtual void OnFixBlock(CBlock* block) = 0;
    virtual void OnFixCurve(CCurve* curve) = 0;
    // The tool panel's footer buttons that finish a new curve or a fix (the
    // same as a right click on the canvas).
    virtual void OnNewCurveFinish() = 0;
    virtual void OnFixBlockFinish() = 0;
    virtual void OnFixCurveFinish() = 0;

    // ---- Display and background ----
    virtual void OnZoomAll(bool all) = 0;
    virtual void OnZoomFile() = 0;
    virtual void OnRefresh() = 0;
    virtual bool OnDisplayAspectRatio(double value, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginColor1(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginColor2(int32_t r, int32_t g, int32_t b, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayCanvasColor(int32_t r, int32_t g, int32_t b, int32_t a, EUpdateUrgency urgency) = 0;
    virtual void OnDisplayMarginCanvasColorDefault() = 0;
    // True when a background image was loaded; path is its file then.
    virtual bool OnBackgroundSet(CString& path) = 0;
    virtual void OnBackgroundRemove() = 0;
    virtual void OnBackgroundUseOriginalSettings() = 0;
    virtual void OnBackgroundToTopRate(int32_t rate, EUpdateUrgency urgency) = 0;
    virtual void OnBackgroundMoveZoom(bool on) = 0;
    virtual void OnBackgroundForbidden(bool on) = 0;
    virtual void OnBackgroundToggleToForeground() = 0;
    virtual void OnBackgroundToggleToBackground() = 0;

    // ---- Effects, masks, mirrors ----
    virtual void OnAddEffectee() = 0;
    virtual void OnAddEffector() = 0;
    virtual bool OnEffect(CBlock* first, CBlock* second) = 0;
    virtual bool OnRemoveEffect(CBlock* first, CBlock* second) = 0;
    virtual bool OnMask(CBlock* block, CBlock* mask) = 0;
    virtual void OnBlockMaskAdd(CBlock* block) = 0;
    virtual bool OnBlockMaskEdit(CBlock* block) = 0;
    virtual bool OnBlockMaskInValid(CBlock* block) = 0;
    virtual bool OnBlockMaskOutValid(CBlock* block) = 0;
    virtual bool OnBlockMaskDelete(CBlock* block) = 0;
    virtual bool OnBlockMirrorHorizontal(CBlock* block) = 0;
    virtual bool OnBlockMirrorVertical(CBlock* block) = 0;
    virtual bool OnBlockMaskDisable(CBlock* block, bool on) = 0;
    virtual void OnFastPaintHair(bool on) = 0;

    // ---- Colour picking ----
    virtual void OnPickColor(bool arm, const CString& replyPrefix, const CString& targetWindow) = 0;
    virtual void OnConfigurePickColorHideWindow(bool hide) = 0;

    // ---- Files, export, history ----
    virtual void OnFileNew() = 0;
    // `path` empty: the user chooses; `failureMessage` empty: the default.
    virtual void OnFileOpen(const CString& path, const CString& failureMessage) = 0;
    virtual void OnFileSave() = 0;
    virtual void OnFileSaveAs() = 0;
    virtual void OnFileAccessRefresh() = 0;
    virtual void OnFileExport() = 0;
    virtual void OnFileExportWithTablecloth(bool on) = 0;
    virtual void OnFileExportWithCanvas(bool on) = 0;
    virtual void OnFileExportWithBackgroundImage(bool on) = 0;
    virtual void OnFileExportSize(int32_t size, EUpdateUrgency urgency) = 0;
    virtual void HistoryGoTo(int32_t entry) = 0;
    // Sends the history list to the "dialog" page (the dispatcher then shows
    // the page).
    virtual void OnShowHistory() = 0;
    virtual void OnHistorySelection() = 0;

    // ---- Block tree ----
    // Opens or closes a folder, then resends the tree's types and topology.
    virtual void TreeSetFolderOpen(CTreeItem* item, bool open) = 0;
    virtual void TreeOnItemClick(CTreeItem* item) = 0;
    // `where` is "down", "up" or "in"; the new parent and the anchor may be
    // null (the top level; no anchor).
    virtual void TreeMoveItem(CTreeItem* item, const CString& where, CTreeItem* newParent, CTreeItem* anchor,
                              bool copy) = 0;
    virtual void TreeNewFolder(CTreeItem* item) = 0;
    virtual void TreeDeleteItem(CTreeItem* item) = 0;
    virtual void TreeRenameItem(CTreeItem* item, const CString& name) = 0;

    // ---- Product information ----
    // The document's product information record as stream bytes (two calls
    // compare equal when nothing changed).
    virtual std::vector<uint8_t> ProductInformationBytes() = 0;
    // The seven texts of the product information dialog's answer.
    virtual void SetProductInformationFromDialog(const std::vector<CString>& texts) = 0;

protected:
    ~CCommandTarget() = default;
};
