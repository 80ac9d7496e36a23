// The dispatcher's document side over the real picture document: the
// document's own feature classes for the words of their areas (canvas
// interaction, block, display, effect and file commands, export, history,
// tree, colour pick relay, product information), the id lookups through the
// document's registry checks, the setter table and the refusal log.
//
// Threads: the user-interface thread only, like the document.
#pragma once

#include "commands/command_target.h"
#include "document/file/image_export.h"

class CLumivor;
class CExportQueue;

class CDocumentCommandTarget : public CCommandTarget {
public:
    // `exports` is the queue that export requests go to (the account thread;
    // null: "file_export" asks nothing and queues nothing).
    explicit CDocumentCommandTarget(CLumivor& document, CExportQueue* exports = nullptr)
        : m_document(document), m_export(document, exports)
    {
    }
    // Owners hold the program's target through this class.
    virtual ~CDocumentCommandTarget() = default;

    CCanvasOperations& Canvas() override;
    CBlockOperations& Blocks() override;
    CDisplayOperations& Display() override;
    CEffectOperations& Effects() override;
    CFileOperations& Files() override;
    CExportOperations& Export() override { return m_export; }
    CHistoryOperations& History() override;
    CTreeOperations& Tree() override;
    CColorPickOperations& ColorPick() override;
    CProductInformationOperations& ProductInformation() override;

    CBlock* ResolveBlock(uint32_t id) override;
    CCurve* ResolveCurve(uint32_t id, CBlock*& block) override;
    CCurvePoint* ResolvePoint(uint32_t id, CBlock*& block, CCurve*& curve) override;
    CTreeItem* ResolveTreeItem(uint32_t id) override;
    void RunSetterCommand(const SSetterCommand& command) override;
    void LogRefused(const CString& command, const char16_t* reason) override;
    void DrawCanvasBackground() override;

protected:
    CLumivor& Document() { return m_document; }

private:
    CLumivor& m_document;
    CExportCommands m_export;
};
