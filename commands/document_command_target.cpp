#include "commands/document_command_target.h"

#include <cstdio>

#include "blocks/panel/setter_table.h"
#include "document/file/image_export.h"
#include "document/edit/block_commands.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "document/edit/effect_commands.h"
#include "document/model/lumivor.h"
#include "foundation/text/text_utilities.h"

// ---------------------------------------------------------------------------
// The feature classes

CCanvasOperations& CDocumentCommandTarget::Canvas()
{
    return m_document.interaction;
}

CBlockOperations& CDocumentCommandTarget::Blocks()
{
    return m_document.blockCommands;
}

CDisplayOperations& CDocumentCommandTarget::Display()
{
    return m_document.displayCommands;
}

CEffectOperations& CDocumentCommandTarget::Effects()
{
    return m_document.effectCommands;
}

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
// Operations of the document, its files, export, history and tree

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

// The product information dialog's answer is not wired yet: it does nothing.
void CDocumentCommandTarget::SetProductInformationFromDialog(const std::vector<CString>&) {}
