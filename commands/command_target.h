// The document side of the command dispatcher: the feature classes whose
// operations the words of their areas call directly (canvas, blocks,
// display, effects), the lookups that turn the ids of the command texts into
// objects, the undo history, the setter table, the refusal log, and the
// document operations no feature class holds yet (files, export, history,
// tree, colour picking, product information).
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
class CBlockOperations;
class CCanvasOperations;
class CCurve;
class CCurvePoint;
class CDisplayOperations;
class CEffectOperations;
class CTreeItem;

class CCommandTarget {
public:
    // ---- The feature classes that the words of their areas reach directly ----
    virtual CCanvasOperations& Canvas() = 0;
    virtual CBlockOperations& Blocks() = 0;
    virtual CDisplayOperations& Display() = 0;
    virtual CEffectOperations& Effects() = 0;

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

    // ---- Document-wide steps of block words ----
    virtual void SendTreeTopology() = 0;
    // Drops the width snapshot of the width zoom slider.
    virtual void OnClearOriginalData() = 0;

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
