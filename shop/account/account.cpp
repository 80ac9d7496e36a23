#include "shop/account/account.h"

#include <functional>
#include <mutex>

#include "document/file/image_export.h"
#include "document/file/replacing_file.h"
#include "document/model/lumivor.h"
#include "foundation/stream/object_stream.h"
#include "pages/dialog_page.h"
#include "platform/clock.h"
#include "shop/account/account_requests.h"

namespace {

// Stops waiting for the paint thread's export slot when the account gives up.
class CExportStop : public CStopExportWait {
public:
    explicit CExportStop(const std::function<bool()>& giveUp) : m_giveUp(giveUp) {}
    bool ShouldStop() override { return m_giveUp(); }

private:
    std::function<bool()> m_giveUp;
};

// Shows a message the dialog page worded in the shell's box.
void ShowMessage(CAccountShell& shell, const dialog_page::CMessageText& message)
{
    shell.ShowMessageBox(message.title, message.text);
}

// The document's export settings, in the format of the target file.
CExportSettings SettingsOf(const CLumivor& document, int32_t format)
{
    CExportSettings settings;
    settings.size = document.exportSize;
    settings.format = format;
    settings.tablecloth = document.exportWithTablecloth;
    settings.canvas = document.exportWithCanvas;
    settings.backgroundImage = document.exportWithBackground;
    return settings;
}

// Encodes the finished export and writes it into the file, which then
// replaces its target.
bool WriteExport(CImageExport& image, CReplacingFile& file)
{
    CMyFile encoded;
    encoded.Open(nullptr, CMyFile::kOpenMemory);
    return image.IsOk() && image.Encode(encoded) && encoded.GetLength() > 0 &&
           file.Write(encoded.GetBuffer(), encoded.GetLength()) && file.Commit();
}

} // namespace

CAccount::CAccount(CAccountShell& shell) : m_shell(shell) {}

CAccount::~CAccount()
{
    Stop();
}

void CAccount::HandleMessage()
{
    switch (static_cast<EAccountRequest>(GetCurrentCode())) {
    case EAccountRequest::ExportImageToFile: {
        const CString path = ReadString();
        EndRead();
        ExportImageToFile(path);
        return;
    }
    default:
        // The shop's requests come with the shop; until then they, and codes
        // outside the catalogue, are taken without effect.
        EndRead();
        return;
    }
}

void CAccount::QueueExport(const CString& path)
{
    CMessage::CRequest request(*this, static_cast<int32_t>(EAccountRequest::ExportImageToFile));
    request.WriteString(path);
}

void CAccount::SetDocument(CLumivor* document)
{
    m_detaching = true;
    std::lock_guard<std::mutex> guard(m_documentLock);
    m_document = document;
    m_detaching = false;
}

bool CAccount::ShouldGiveUp()
{
    return m_shell.GetDialogEndCode() != 0 || !IsRunning() || m_detaching.load();
}

void CAccount::ExportImageToFile(const CString& path)
{
    CReplacingFile file;
    if (!file.Create(path)) {
        ShowMessage(m_shell, dialog_page::CannotCreateExportFileMessage(path));
        return;
    }
    const int32_t format = GetExportFormatOfPath(path);
    if (format == 0) {
        file.Discard();
        ShowMessage(m_shell, dialog_page::UnwritableExportTypeMessage());
        return;
    }
    EExportEnd end = ExportEnded;
    {
        // The document stays while the export uses it; no message box is
        // shown under the lock, since the user-interface thread may wait for it.
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document == nullptr)
            return;
        m_shell.ShowDialog();
        m_document->Shell().Pages().ExportStarted();
        m_shell.SuspendCapture(true);
        end = RunExport(file, format);
        m_shell.SuspendCapture(false);
    }
    if (end == ExportFailed)
        ShowMessage(m_shell, dialog_page::ExportFailedMessage());
}

CAccount::EExportEnd CAccount::RunExport(CReplacingFile& file, int32_t format)
{
    CImageExport image(m_document->PaintThread(), m_document->background.GetColours());
    CExportStop stop([this] { return ShouldGiveUp(); });
    image.StartExport(SettingsOf(*m_document, format), stop);
    for (;;) {
        if (ShouldGiveUp()) {
            // Cancelled: the job ends, and only the temporary file goes.
            image.EndExport();
            file.Discard();
            return ExportCancelled;
        }
        if (image.IsFinished())
            break;
        Sleep(1);
    }
    m_shell.CloseDialog();
    return WriteExport(image, file) ? ExportEnded : ExportFailed;
}
