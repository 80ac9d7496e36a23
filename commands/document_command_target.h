// The dispatcher's document side over the real picture document: the
// document's own feature classes (canvas interaction, block, display and
// effect commands) for the words of their areas, the id lookups through the
// document's registry checks, the history, the setter table, the file
// commands, export options, the tree and colour picking.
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

    CCanvasOperations& Canvas() override;
    CBlockOperations& Blocks() override;
    CDisplayOperations& Display() override;
    CEffectOperations& Effects() override;

    CBlock* ResolveBlock(uint32_t id) override;
    CCurve* ResolveCurve(uint32_t id, CBlock*& block) override;
    CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) override;
    CTreeItem* ResolveTreeItem(uint32_t id) override;
    void RecordHistory(const CString& text) override;
    void RunSetterCommand(const CString& command) override;
    void LogRefused(const CString& command, const char16_t* reason) override;
    void DrawCanvasBackground() override;

    void SendTreeTopology() override;
    void OnClearOriginalData() override;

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
    CExportQueue* m_exports;
};
