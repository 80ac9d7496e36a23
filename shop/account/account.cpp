#include "shop/account/account.h"

#include <functional>
#include <mutex>

#include "document/file/image_export.h"
#include "document/file/replacing_file.h"
#include "document/model/shop_door.h"
#include "foundation/stream/object_stream.h"
#include "foundation/text/dictionary.h"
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
        CExportOrder order;
        const bool whole = Read(&order, sizeof order) == static_cast<int32_t>(sizeof order);
        EndRead();
        if (whole)
            ExportImageToFile(path, order);
        return;
    }
    default:
        // The shop's requests come with the shop; until then they, and codes
        // outside the catalogue, are taken without effect.
        EndRead();
        return;
    }
}

void CAccount::QueueExport(const CString& path, const CExportOrder& order)
{
    CMessage::CRequest request(*this, static_cast<int32_t>(EAccountRequest::ExportImageToFile));
    request.WriteString(path);
    request.Write(&order, sizeof order);
}

void CAccount::SetDocument(CShopDoor* document)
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

void CAccount::ExportImageToFile(const CString& path, const CExportOrder& order)
{
    CReplacingFile file;
    if (!file.Create(path)) {
        m_shell.ShowMessageBox(CString(Translate(u"Can not open file")), path);
        return;
    }
    const int32_t format = GetExportFormatOfPath(path);
    if (format == 0) {
        file.Discard();
        m_shell.ShowMessageBox(CString(Translate(u"Export")), GetUnwritableTypeText());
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
        m_document->ExportStarted();
        m_shell.SuspendCapture(true);
        CExportSettings settings = order.settings;
        settings.format = format;
        end = RunExport(file, settings, order.colours);
        m_shell.SuspendCapture(false);
    }
    if (end == ExportFailed)
        m_shell.ShowMessageBox(CString(Translate(u"Error")), CString(Translate(u"Can not export image!")));
}

CAccount::EExportEnd CAccount::RunExport(CReplacingFile& file, const CExportSettings& settings,
                                         const CCanvasColours& colours)
{
    CImageExport image(m_document->ExportPainter(), colours);
    CExportStop stop([this] { return ShouldGiveUp(); });
    image.StartExport(settings, stop);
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
