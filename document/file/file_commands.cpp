// The file commands of the document. See file_commands.h; user-interface
// thread only.
#include "document/file/file_commands.h"

#include <functional>
#include <string_view>

#include "document/file/document_file.h"
#include "document/file/product_information.h"
#include "document/lumivor.h"
#include "document/model/message_sink.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"

namespace {

constexpr char16_t kDocumentFilter[] = u"Lumivor files|*.lumivor|All files|*.*||";
constexpr char16_t kDocumentExtension[] = u"lumivor";
constexpr char16_t kUnknownError[] = u"Unknown error.";
// What the reader says of a file that does not begin as a document does.
constexpr char16_t kBadSignature[] = u"Can not read file. Bad signature!";

// The dictionary's text of a key, the key itself when it is missing.
CString Tr(const char16_t* key)
{
    const char16_t* text = Translate(key);
    return CString(text != nullptr ? text : key);
}

// The file name of a path without its folder and extension.
CString BareFileName(const CString& path)
{
    const std::u16string_view view = path.View();
    const size_t slash = view.find_last_of(u"/\\");
    const std::u16string_view name = slash == std::u16string_view::npos ? view : view.substr(slash + 1);
    return StripExtension(CString(name));
}

bool IsZeroWorkId(const std::array<uint8_t, 16>& id)
{
    for (uint8_t byte : id) {
        if (byte != 0)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// New and open

bool CFileCommands::OnFileNew()
{
    if (!QuerySaveModified())
        return false;
    BecomeNewDocument();
    FitCanvasIntoView();
    return true;
}

bool CFileCommands::OnFileOpen(const CString& path, const CString& errorText)
{
    if (!QuerySaveModified())
        return false;
    CString chosen = path;
    if (chosen.IsEmpty() && !m_document.Shell().AskOpenFile(CString(kDocumentFilter), chosen))
        return false;
    CMyFile bytes;
    bool notADocument = false;
    if (!CDocumentFile::LoadDocumentFile(chosen, bytes, &notADocument)) {
        if (notADocument)
            m_document.Shell().Messages().NotAPicture(chosen, CString(kBadSignature));
        else if (errorText.IsEmpty())
            m_document.Shell().Messages().CannotOpen(chosen);
        else
            m_document.Shell().Messages().OpenFailed(errorText);
        return false;
    }
    // The file is read into a document of its own; the picture on screen
    // makes way only for one that was read whole, so a file that is not a
    // picture of ours leaves everything as it was.
    CString failure;
    try {
        CDocumentFile::ReadFileInto(m_document, bytes, [this] {
            m_document.ResetDocument(false);
            FitCanvasIntoView();
        });
    } catch (const CString& text) {
        failure = text.IsEmpty() ? Tr(kUnknownError) : text;
    } catch (...) {
        failure = Tr(kUnknownError);
    }
    if (!failure.IsEmpty()) {
        m_document.Shell().Messages().NotAPicture(chosen, failure);
        return false;
    }
    SelectTheMarkedBlock();
    SaveLastFilePath(chosen);
    QueryAccess();
    m_document.Path() = chosen;
    SetTitleForPath();
    CString record(u"file_open;");
    record += chosen;
    m_document.History().Add(record);
    return true;
}

bool CFileCommands::RestoreSnapshot(CMyFile& snapshot, const CImageBytes& picture)
{
    // What a reset does besides emptying the picture, which the read's move
    // does: the old document's page dialogs close.
    m_document.Shell().ClosePageWindows();
    if (!Read([&] { CDocumentFile::ReadSnapshot(m_document, snapshot, picture); }))
        return false;
    SelectTheMarkedBlock();
    return true;
}

// The blocks come back (from a snapshot or a file) with the selection marks
// they were stored with, which the block tree shows as picked rows, while the
// read leaves the document without a selected block. A single marked block becomes the selected block
// again, so that the tree, the tool panel and a click on the row agree. The
// marks stay as stored, so the restored state still equals its entry.
void CFileCommands::SelectTheMarkedBlock()
{
    CBlock* marked = nullptr;
    for (CBlock* block : m_document.AllBlocks()) {
        if (!block->selected)
            continue;
        if (marked != nullptr)
            return;
        marked = block;
    }
    if (marked == nullptr)
        return;
    m_document.Selection().block = marked;
    m_document.NotifyControl();
}

// Runs a read into the document while the canvas shows only its background;
// a read that fails leaves a new document and says why.
bool CFileCommands::Read(const std::function<void()>& read)
{
    m_document.Loading() = true;
    m_document.Refresh();
    m_document.Loading() = false;
    try {
        read();
    } catch (const CString& text) {
        return EndFailedRead(text);
    } catch (...) {
        return EndFailedRead(Tr(kUnknownError));
    }
    return true;
}

bool CFileCommands::EndFailedRead(const CString& text)
{
    BecomeNewDocument();
    m_document.Shell().Messages().ReadFailed(text);
    return false;
}

void CFileCommands::BecomeNewDocument()
{
    m_document.WorkId() = {};
    m_document.ResetDocument(false);
    m_document.AccessState() = kAccessEdit;
    RefreshPanelForAccess();
    m_document.History().Add(u"file_new");
}

// ---------------------------------------------------------------------------
// Save

bool CFileCommands::OnFileSave(bool noPreview)
{
    if (m_document.Path().IsEmpty())
        return OnFileSaveAs();
    if (!SaveTo(m_document.Path(), noPreview))
        return false;
    m_document.History().Add(u"file_save");
    return true;
}

bool CFileCommands::OnFileSaveAs()
{
    CString proposed = m_document.Path();
    if (proposed.IsEmpty()) {
        proposed = m_document.GetProductInformation().productName.text;
        proposed += u".lumivor";
    }
    CString chosen;
    if (!m_document.Shell().AskSaveFile(proposed, CString(kDocumentExtension), CString(kDocumentFilter),
                                        chosen))
        return false;
    // The file carries the product name: a work still named by default takes
    // the file's name before it is written.
    CString& name = m_document.GetProductInformation().productName.text;
    const CString oldName = name;
    if (name == Tr(u"Unnamed"))
        name = BareFileName(chosen);
    if (!SaveTo(chosen, false)) {
        name = oldName;
        return false;
    }
    m_document.Path() = chosen;
    SetTitleForPath();
    SaveLastFilePath(chosen);
    CString record(u"file_save_as;");
    record += chosen;
    m_document.History().Add(record);
    return true;
}

// Writes the file; a failure is reported and changes nothing.
bool CFileCommands::SaveTo(const CString& path, bool noPreview)
{
    m_document.NoPreview() = noPreview;
    CPaintThreadPreview paintThread;
    CPreviewSource* preview = m_preview != nullptr ? m_preview : &paintThread;
    const bool saved = CDocumentFile::Save(m_document, path, preview);
    m_document.NoPreview() = false;
    if (!saved)
        m_document.Shell().Messages().CannotSave(path);
    return saved;
}

bool CFileCommands::QuerySaveModified()
{
    if (!m_document.History().IsModified())
        return true;
    switch (m_document.Shell().Messages().AskSaveModified()) {
    case ESaveAnswer::kSave:
        return OnFileSave(false);
    case ESaveAnswer::kDiscard:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Access rights

void CFileCommands::OnFileAccessRefresh()
{
    if (m_accessQuery != nullptr)
        m_accessQuery->QueueAccessQuery();
}

void CFileCommands::QueryAccess()
{
    if (IsZeroWorkId(m_document.WorkId())) {
        m_document.AccessState() = kAccessEdit;
        RefreshPanelForAccess();
        return;
    }
    m_document.AccessState() = kAccessReadImage;
    RefreshPanelForAccess();
    OnFileAccessRefresh();
}

void CFileCommands::RefreshPanelForAccess()
{
    const int32_t level = m_document.AccessState().load();
    const int32_t tab = m_document.ToolState().panelTab;
    const bool editingTab = tab == PanelTabAddBlock || tab == PanelTabEditTool;
    const bool structureTab = tab >= PanelTabSelection && tab <= PanelTabEditTool;
    if ((level != kAccessEdit && editingTab) || (level == kAccessReadImage && structureTab)) {
        m_document.ToolState().panelTab = PanelTabFile;
        const int32_t mode = m_document.ToolState().mode;
        if (mode != ToolModeNewClassic && mode != ToolModeNewDefault && mode != ToolModeFixCurve)
            m_document.SetToolMode(ToolModeNone);
    }
    m_document.InvalidateAndRender(UpdateUrgencyPassThrough, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Helpers

void CFileCommands::SetTitleForPath()
{
    CString title(u"Lumivor ");
    title += m_document.Path();
    m_document.Shell().SetFrameTitle(title);
}

// The whole canvas (its aspect's extent from the origin) fills the view,
// a little smaller than the window.
void CFileCommands::FitCanvasIntoView()
{
    CPaintNormalBase previous;
    previous.CopyView(m_document);
    double width = 1;
    double height = 1;
    m_document.GetAspectFactors(width, height);
    if (m_document.FitToRect(0, 0, width, height, -10))
        m_document.OnScaleChanged(previous);
}
