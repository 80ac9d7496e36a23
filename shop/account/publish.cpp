// The publish of the open document to the shop, the download of a product's
// document, and the two small work id requests.
//
// A publish is a sequence of server requests with one end: every path, a
// failure, a cancel or success, goes through PublishFinish exactly once.
// A failed post of a chunk is told apart from the end of the data, so a
// failure ends the upload at once and shows one message. A work id that this
// publish gave the document is taken back on failure, and the document saved
// once more, so the file on disk never names a work the shop does not have.
#include "shop/account/publish.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "document/file/document_file.h"
#include "document/file/image_export.h"
#include "document/model/shop_door.h"
#include "foundation/text/dictionary.h"
#include "pages/dialog_page.h"
#include "foundation/text/text_utilities.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/program_folder.h"
#include "shop/account/account.h"
#include "shop/account/download_files.h"
#include "shop/account/wire_values.h"
#include "shop/net/http_reply.h"

namespace {

// Bytes of a file sent in one post. Hex doubles them, so a full chunk makes a body of 7 + 2 * 1024
// = 2055 characters. PublishUploadChunk also takes a shorter read as the end of the item.
constexpr uint32_t kChunkBytes = 1024;

CString Tr(const char16_t* english)
{
    return Translated(CString(english));
}

// A random work id (a version 4 GUID); never all zero.
std::array<uint8_t, 16> NewWorkId()
{
    std::random_device device;
    std::array<uint8_t, 16> id{};
    for (size_t i = 0; i < id.size(); i += 4) {
        const uint32_t word = device();
        memcpy(id.data() + i, &word, 4);
    }
    // The version sits in the high half of byte 7, not 6, because a GUID's third field is kept low
    // byte first: 0xab becomes 0x4b. The next line sets the variant bits: 0xff becomes 0xbf. These
    // fixed bits keep the id from being all zero, which Publish reads as "no id yet".
    id[7] = static_cast<uint8_t>((id[7] & 0x0f) | 0x40);
    id[8] = static_cast<uint8_t>((id[8] & 0x3f) | 0x80);
    return id;
}

void ShowMessage(CAccountShell& shell, const dialog_page::CMessageText& message)
{
    shell.ShowMessageBox(message.title, message.text);
}

// Stops a preview's export wait when the publish stops; marks the export
// started on the paint thread.
class CPublishStop : public CStopExportWait {
public:
    // The record is held by reference and must outlive this object; the stop function is copied,
    // but what it captured must outlive it too.
    CPublishStop(CPublishRecord& record, const std::function<bool()>& stop) : m_record(record), m_stop(stop)
    {
    }
    bool ShouldStop() override { return m_stop(); }
    // Each preview whose export starts adds one step here; the step for the upload is added in
    // Publish.
    void OnStart() override
    {
        m_record.state = CPublishRecord::kExporting;
        m_record.AddStep();
    }

private:
    CPublishRecord& m_record;
    std::function<bool()> m_stop;
};

} // namespace

// ---------------------------------------------------------------------------
// The record

void CPublishRecord::SetLabel(const CString& label)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_label = label.Left(kLabelCapacity);
}

// Label and step change under one lock, so Read can't return the new label with the old step.
void CPublishRecord::SetLabelAndStep(const CString& label)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_label = label.Left(kLabelCapacity);
    ++m_step;
}

void CPublishRecord::AddStep()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_step;
}

// State and label are set under the lock that Read takes, so a reader that sees the final state
// also gets the message belonging to it.
void CPublishRecord::SetStateAndLabel(int32_t newState, const CString& label)
{
    std::lock_guard<std::mutex> guard(m_lock);
    state = newState;
    m_label = label.Left(kLabelCapacity);
}

CPublishProgress CPublishRecord::Read() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    CPublishProgress progress;
    progress.state = state.load();
    progress.label = m_label;
    progress.step = m_step;
    progress.stepCount = kStepCount;
    return progress;
}

// Writes each byte as two lower-case hex digits, high half first: the bytes 0x1f 0xa0 give
// "buffer=1fa0". A count of 0 gives "buffer=" alone.
CString PublishChunkBody(const uint8_t* bytes, uint32_t count)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string body(u"buffer=");
    body.reserve(7 + 2 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        body.push_back(kHex[bytes[i] >> 4]);
        body.push_back(kHex[bytes[i] & 0x0f]);
    }
    return CString(body.c_str());
}

// Checks a download from the outside in: the leading signature, the checksum in the last 4 bytes,
// a preview that can be skipped, then the signature of the section behind it. The bytes are
// checked before they are written to disk or opened.
bool LooksLikeDocument(const uint8_t* bytes, uint32_t count)
{
    // The 4 is the size of the trailing checksum; sizeof applies to the array alone. This test
    // also keeps the later count - 4 from wrapping below zero.
    if (count < sizeof CDocumentFile::kPngSignature + 4 ||
        memcmp(bytes, CDocumentFile::kPngSignature, sizeof CDocumentFile::kPngSignature) != 0)
        return false;
    CMyFile file;
    if (!file.Open(nullptr, CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite))
        return false;
    file.Write(bytes, count);
    // The checksum at the end covers every byte before it: a truncated or
    // damaged download fails here.
    uint32_t stored = 0;
    // Copied rather than read through a pointer, since the last 4 bytes need not be aligned for a
    // uint32_t.
    memcpy(&stored, bytes + count - 4, 4);
    if (file.GetChecksum(static_cast<int32_t>(count - 4)) != stored)
        return false;
    file.Reserve(count - 4);
    file.SeekToBegin();
    // An exception while the preview is skipped means the bytes are no document; it must not leave
    // this function.
    try {
        CDocumentFile::SkipPreview(file);
    } catch (...) {
        return false;
    }
    // The section's size, then its signature.
    const uint32_t at = file.GetPosition();
    const uint32_t signature = sizeof CDocumentSection::kSignature;
    // The section's 4 size bytes and its signature must end before the checksum. With count 100
    // and the preview ending at 80, the data ends at 96, so a signature of up to 12 bytes fits.
    if (count - 4 < at + 4 + signature)
        return false;
    return memcmp(bytes + at + 4, CDocumentSection::kSignature, signature) == 0;
}

// ---------------------------------------------------------------------------
// The publish

// What one publish carries from step to step.
struct CAccount::CPublishRun {
    // m_publish points at this record while the publish runs, so the pointer must be cleared
    // before the run goes out of scope.
    CPublishRecord record;
    // Sent with the chunk posts; the other requests of the publish take GetCookies instead.
    CString cookie;
    CString productId;
    // Set when this publish gave the document its work id (and its producer).
    bool madeWorkId = false;
    bool setProductor = false;
    // The message to show once the document is let go (PublishFinish).
    CString message;
    // Set by the first PublishFinish. PublishRenderPreviews reads it to learn whether a failed
    // preview has already ended the run.
    bool finished = false;
};

void CAccount::RequestPublish()
{
    Post(account_request::CPublish{});
}

void CAccount::RequestDownload(const CString& productId)
{
    Post(account_request::CDownloadProduct{productId});
}

// Holding m_publishLock while reading keeps Publish from clearing the pointer and destroying the
// record meanwhile. Returns false, with progress untouched, when no publish is running.
bool CAccount::GetPublishProgress(CPublishProgress& progress) const
{
    std::lock_guard<std::mutex> guard(m_publishLock);
    if (m_publish == nullptr)
        return false;
    progress = m_publish->Read();
    return true;
}

// Any one of these conditions stops the publish. The work is not interrupted from outside: the
// steps ask this between posts and while they wait, so a new long step has to ask it too.
bool CAccount::PublishShouldStop(const CPublishRecord& record)
{
    return !m_transferRun.load() || !IsRunning() || m_detaching.load() ||
           record.state.load() == CPublishRecord::kStopRequested || m_shell.GetDialogEndCode() != 0;
}

// Records the stop in the state, so PublishShouldStop keeps answering true, and ends a running
// export if one is given. It does not end the publish: the caller still has to call PublishFinish.
void CAccount::PublishStop(CPublishRecord& record, CImageExport* image)
{
    record.state = CPublishRecord::kStopRequested;
    if (image != nullptr) {
        image->EndExport();
        record.SetLabel(CString());
    }
}

void CAccount::Publish()
{
    // Login and save are checked before the document lock is taken, because both failures show a
    // message box. The save matters since the upload reads the file on disk, not the document in
    // memory.
    if (!IsLoggedIn()) {
        ShowMessage(m_shell, dialog_page::PublishNotLoggedInMessage());
        return;
    }
    if (!m_shell.SaveDocument()) {
        ShowMessage(m_shell, dialog_page::PublishNotSavedMessage());
        return;
    }
    CPublishRun run;
    CAccountView* const view = m_view.load();
    bool shopHidden = false;
    {
        // The document stays while the publish uses it; message boxes wait
        // until it is let go, since the user-interface thread may wait for it.
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document == nullptr)
            return;
        // Undone in PublishFinish, as is the dialog shown below, so from here on each way out has
        // to pass through it.
        m_shell.SuspendCapture(true);
        {
            // Made visible before the dialog is shown, so that GetPublishProgress already has a
            // record to read.
            std::lock_guard<std::mutex> publishGuard(m_publishLock);
            m_publish = &run.record;
        }
        m_document->PublishStarted();
        // The shop's window stays out of the way of the progress dialog.
        if (view != nullptr) {
            view->ShowShop(false);
            shopHidden = true;
        }
        m_shell.ShowDialog();
        // Runs once; a break leaves it for the cleanup below. A return from inside would skip that
        // and leave m_publish pointing at a destroyed record.
        do {
            // Asked again because the login may have changed since the first check, while this
            // thread waited for the document lock.
            if (!IsLoggedIn()) {
                const CString message = Tr(u"Not logged in.");
                PublishFinish(run, &message);
                break;
            }
            // When this returns false it has already called PublishFinish, so leaving the block is
            // enough. The same holds for PublishUploadItem and PublishSend below.
            if (!PublishRenderPreviews(run))
                break;
            run.record.state = CPublishRecord::kUploading;
            run.record.SetLabelAndStep(Tr(u"Uploading Lumivor data, preparing...,0/0,0/0"));

            // A work never published gets its id now, and the user as its
            // producer when it has none.
            if (IsZeroId(m_document->GetWorkId())) {
                // The id must be in the document before the save below, because the uploaded data
                // is read back from that file.
                m_document->SetWorkId(NewWorkId());
                run.madeWorkId = true;
                CProductInformation& information = m_document->GetProductInformation();
                // A producer the user has named is kept; only the text "Anonymous" is replaced,
                // which is why PublishFinish can restore exactly that text.
                if (information.productor.text == u"Anonymous") {
                    information.productor.text = Snapshot().userName;
                    run.setProductor = true;
                }
                m_shell.RecordHistory(
                    CString(run.setProductor ? u"set_product_id_and_productor" : u"set_product_id"));
                m_shell.SaveDocument();
            }
            if (PublishShouldStop(run.record)) {
                PublishStop(run.record, nullptr);
                PublishFinish(run, nullptr);
                break;
            }
            SetStatus(CString());
            run.productId = WorkIdText(m_document->GetWorkId());
            // A copy is escaped, since the name becomes part of the cookie text.
            CString user = Snapshot().userName;
            EscapeText(user);
            run.cookie = u"name=" + user;

            CMyFile data;
            if (!CDocumentFile::LoadFile(m_document->DocumentPath(), data)) {
                const CString message = Tr(u"Can not read saved file to upload.");
                PublishFinish(run, &message);
                break;
            }
            data.SeekToBegin();
            struct Item {
                const char16_t* name;
                CMyFile& stream;
                const char16_t* label;
            };
            // The name becomes the "dest" of move_buffer, and the label's last part counts the
            // four items. The preview streams were filled by PublishRenderPreviews.
            const Item items[] = {
                {u"lumivor_data", data, u"Uploading Lumivor data...,1/4"},
                {u"preview_with_background", run.record.previewWithBackground,
                 u"Uploading preview with background...,2/4"},
                {u"preview_without_background", run.record.previewWithoutBackground,
                 u"Uploading preview without background...,3/4"},
                {u"big_preview", run.record.bigPreview, u"Uploading high definition preview...,4/4"},
            };
            bool uploaded = true;
            for (const Item& item : items) {
                // Chunks are read from the stream's current position, so each item has to start at
                // 0 to be sent whole.
                item.stream.SeekToBegin();
                if (!PublishUploadItem(run, item.name, item.stream, item.label)) {
                    uploaded = false;
                    break;
                }
            }
            if (!uploaded)
                break;
            // The descriptive fields go last, once the four files have been accepted. Success is
            // declared only after this request is accepted too.
            const CRequestParams fields = PublishInformationFields(run);
            if (PublishSend(run, fields))
                PublishFinish(run, nullptr);
        } while (false);
        {
            // Done under m_publishLock, so a reader in GetPublishProgress has finished with the
            // record before run is destroyed.
            std::lock_guard<std::mutex> publishGuard(m_publishLock);
            m_publish = nullptr;
        }
    }
    if (!run.message.IsEmpty())
        ShowMessage(m_shell, dialog_page::PublishErrorMessage(run.message));
    if (shopHidden)
        view->ShowShop(true);
}

// Renders the three previews one after another into the record's streams. Returns false only with
// the publish already finished.
bool CAccount::PublishRenderPreviews(CPublishRun& run)
{
    run.record.state = CPublishRecord::kRendering;
    struct Preview {
        CMyFile& stream;
        int32_t size;
        bool background;
        const char16_t* label;
    };
    const Preview previews[] = {
        {run.record.previewWithoutBackground, 200, false, u"Rendering preview without background - "},
        {run.record.previewWithBackground, 200, true, u"Rendering preview with background - "},
        {run.record.bigPreview, 1024, true, u"Rendering high definition preview - "},
    };
    bool rendered = true;
    for (const Preview& preview : previews) {
        // The stop is asked even after a good preview, so one that arrives during the encoding is
        // not missed until the next step.
        if (!PublishRenderPreview(run, preview.stream, preview.size, preview.background, preview.label) ||
            PublishShouldStop(run.record)) {
            rendered = false;
            break;
        }
    }
    // PublishRenderPreview finishes the run itself when it fails. The run is still open here only
    // if the preview succeeded and a stop was seen right after it.
    if (!rendered && !run.finished) {
        PublishStop(run.record, nullptr);
        PublishFinish(run, nullptr);
    }
    return rendered;
}

// Reads the document, so the caller must hold m_documentLock, and run.productId must already be
// set.
CRequestParams CAccount::PublishInformationFields(const CPublishRun& run)
{
    const CProductInformation& information = m_document->GetProductInformation();
    const auto value = [](const CProductInformation::CBase& field) {
        CString text;
        field.GetValue(text);
        return text;
    };
    // The aspect is written with 12 decimals: 1.5 goes out as "1.500000000000".
    return {
        CRequestParam(u"command", CString(u"small_items")),
        CRequestParam(u"product_name", value(information.productName)),
        CRequestParam(u"discription", value(information.description)),
        CRequestParam(u"sex", value(information.sex)),
        CRequestParam(u"age_group", value(information.ageGroup)),
        CRequestParam(u"occupation", value(information.occupation)),
        CRequestParam(u"race", value(information.race)),
        CRequestParam(u"style", value(information.style)),
        CRequestParam(u"aspect_ratio", FormatText(u"%0.12f", m_document->Aspect())),
        CRequestParam(u"product_id", run.productId),
    };
}

bool CAccount::PublishRenderPreview(CPublishRun& run, CMyFile& stream, int32_t size, bool background,
                                    const char16_t* label)
{
    run.record.SetLabel(Tr(label));
    stream.Open(nullptr, CMyFile::kOpenMemory | CMyFile::kOpenRead | CMyFile::kOpenWrite);
    const CExportOrder order = m_document->ExportOrder();
    CImageExport image(m_document->ExportPainter(), order.colours);
    // The lambda refers to run, which outlives both this object and the export, as they are local
    // to this call.
    CPublishStop stop(run.record, [&] { return PublishShouldStop(run.record); });
    CExportSettings settings;
    settings.size = size;
    settings.format = kExportFormatJpeg;
    settings.tablecloth = true;
    settings.canvas = true;
    settings.backgroundImage = background;
    image.StartExport(settings, stop);
    // Polls once a millisecond. The finish is tested before the stop, so an export that is already
    // done is not ended a second time.
    for (;;) {
        if (image.IsFinished())
            break;
        if (PublishShouldStop(run.record)) {
            PublishStop(run.record, &image);
            PublishFinish(run, nullptr);
            return false;
        }
        Sleep(1);
    }
    // An encoding that reports success but leaves the stream empty counts as a failure; otherwise
    // an empty preview would be uploaded.
    if (image.IsOk() && image.Encode(stream) && stream.GetLength() > 0)
        return true;
    // An export may have failed because of a stop. Asking first ends the publish quietly instead
    // of with an export error.
    if (PublishShouldStop(run.record)) {
        PublishStop(run.record, nullptr);
        PublishFinish(run, nullptr);
        return false;
    }
    const CString message = Tr(u"Can not export image to upload.");
    PublishFinish(run, &message);
    return false;
}

// Sends one file in three stages: clear_buffer, the chunks, then move_buffer, which names the item
// the buffer becomes. The order matters: the chunk posts carry no item name, so the last request
// ties them to one.
bool CAccount::PublishUploadItem(CPublishRun& run, const char16_t* item, CMyFile& stream,
                                 const char16_t* label)
{
    if (PublishShouldStop(run.record)) {
        PublishFinish(run, nullptr);
        return false;
    }
    if (!PublishSend(run, {CRequestParam(u"command", CString(u"clear_buffer")),
                           CRequestParam(u"product_id", run.productId)}))
        return false;
    const CString translated = Tr(label);
    bool failed = false;
    // The loop ends both at the end of the data and on failure; failed tells which. Without it,
    // move_buffer would follow a broken upload.
    while (PublishUploadChunk(run, stream, translated, failed)) {
    }
    if (failed)
        return false;
    if (PublishShouldStop(run.record)) {
        PublishFinish(run, nullptr);
        return false;
    }
    return PublishSend(run,
                       {CRequestParam(u"command", CString(u"move_buffer")),
                        CRequestParam(u"dest", CString(item)), CRequestParam(u"product_id", run.productId)});
}

// Returns true when a full chunk was accepted and more may follow. An item of 2500 bytes goes as
// 1024, 1024 and 452, and the short one ends it. With 2048 bytes, two full chunks are followed by
// a read of 0, which ends it without an empty post.
bool CAccount::PublishUploadChunk(CPublishRun& run, CMyFile& stream, const CString& label, bool& failed)
{
    if (PublishShouldStop(run.record)) {
        // The stop is a failure of the item: it ends without a message.
        PublishFinish(run, nullptr);
        failed = true;
        return false;
    }
    // Built before the read, so it shows the bytes already sent: for the second chunk of a
    // 2500-byte document file the label ends in "1/4,1024/2500".
    run.record.SetLabel(FormatText(u"%s,%d/%d", label, static_cast<int32_t>(stream.GetPosition()),
                                   static_cast<int32_t>(stream.GetLength())));
    uint8_t bytes[kChunkBytes];
    const uint32_t count = stream.Read(bytes, kChunkBytes);
    if (count == 0)
        return false;
    if (!PublishPostChunk(run, PublishChunkBody(bytes, count))) {
        failed = true;
        return false;
    }
    return count == kChunkBytes;
}

// Posts one chunk and waits for its reply. On any failure it has called PublishFinish before
// returning false, so the caller only passes the result on.
bool CAccount::PublishPostChunk(CPublishRun& run, const CString& body)
{
    // Uploads are never scrambled.
    const bool scramble = m_web.scrambleSwitch;
    m_web.scrambleSwitch = false;
    m_web.SetScramble(false);
    // Each way out has to call this, or later requests would go on without the scrambling that was
    // set before.
    const auto restore = [&] {
        m_web.scrambleSwitch = scramble;
        m_web.SetScramble(scramble);
    };
    CString base;
    uint32_t address = 0;
    {
        // Base and address are copied together so they belong to the same server, and the lock is
        // not held during the transfer.
        std::lock_guard<std::mutex> guard(m_stateLock);
        base = m_state.server.base;
        address = m_state.server.address;
    }
    m_web.Post(base + u"kernel_data/publish_file.asp?", body, &run.cookie, address);
    for (;;) {
        // Asked on each turn, so a stop does not have to wait for a slow server.
        if (PublishShouldStop(run.record)) {
            m_web.Close();
            restore();
            PublishFinish(run, nullptr);
            return false;
        }
        const int result = m_web.Poll();
        if (result == kPollWaiting) {
            Sleep(1);
            continue;
        }
        if (result == kPollFailed) {
            m_web.Close();
            restore();
            const CString message = Tr(u"Can not upload file.");
            PublishFinish(run, &message);
            return false;
        }
        break;
    }
    // The status is looked at only in socket mode, where dividing by 100 keeps the 2xx range: 204
    // gives 2, 302 gives 3, 404 gives 4. In other modes the reply text alone decides.
    const bool success =
        m_web.GetMode() != CWebClient::kSocket || m_web.SocketClient().GetStatus() / 100 == 2;
    CString reply;
    m_web.GetText(reply);
    restore();
    if (success && IsAccepted(reply))
        return true;
    // A reply the dictionary knows is shown translated; any other as the
    // plain failure.
    const CString message = success && Translate(reply.GetString()) != nullptr ? Tr(reply.GetString())
                                                                               : Tr(u"Can not upload file.");
    PublishFinish(run, &message);
    return false;
}

// Sends one command of the publish and judges the reply. A failed transfer and a refusal both end
// the publish here, the refusal with the server's own text translated.
bool CAccount::PublishSend(CPublishRun& run, const CRequestParams& fields)
{
    if (!SendRequest(CString(u"publish"), &fields, GetCookies(), false)) {
        m_web.Close();
        const CString message = Tr(u"Server error!");
        PublishFinish(run, &message);
        return false;
    }
    CString reply = TakeReply();
    if (IsAccepted(reply))
        return true;
    TranslateWithParameters(reply);
    PublishFinish(run, &reply);
    return false;
}

// Ends the run. A message means failure; null means a stop or success, and PublishShouldStop
// decides which. It uses m_document, so it must be called with the document lock held.
void CAccount::PublishFinish(CPublishRun& run, const CString* message)
{
    // The first ending wins: a later call can't replace its state or message.
    if (run.finished)
        return;
    run.finished = true;
    if (message != nullptr && run.madeWorkId) {
        // Back to the zero id, so the next publish sees a work that was never published and makes
        // a new id.
        m_document->SetWorkId({});
        if (run.setProductor)
            m_document->GetProductInformation().productor.text = CString(u"Anonymous");
        m_shell.RecordHistory(
            CString(run.setProductor ? u"reset_product_id_and_productor" : u"reset_product_id"));
        m_shell.SaveDocument();
    }
    // A stop outranks a message: an error that arrives while the publish is being stopped is not
    // shown. This is asked before CloseDialog, because the dialog's end code is one of the stop
    // conditions.
    const bool stopped = PublishShouldStop(run.record);
    if (message != nullptr && !stopped) {
        run.record.SetStateAndLabel(CPublishRecord::kFailed, *message);
    } else {
        run.record.SetStateAndLabel(stopped ? CPublishRecord::kStopped : CPublishRecord::kFinished,
                                    CString());
    }
    m_shell.CloseDialog();
    m_shell.SuspendCapture(false);
    // Reads back the label just set, so the box shows the message as cut to kLabelCapacity. A
    // stopped or finished run has an empty label and leaves run.message empty.
    const CPublishProgress progress = run.record.Read();
    // Shown once the document is let go (the box escapes the server's text).
    if (progress.state != CPublishRecord::kFinished && !progress.label.IsEmpty())
        run.message = progress.label;
}

// ---------------------------------------------------------------------------
// The download and the work id requests

std::filesystem::path CAccount::CacheFolder() const
{
    // A folder set on the account wins; otherwise the cache lies below the program folder, which
    // can itself be set.
    if (!m_cacheFolder.empty())
        return m_cacheFolder;
    const std::filesystem::path programFolder = m_programFolder.empty() ? ProgramFolder() : m_programFolder;
    return programFolder / "CookieAndTempl";
}

void CAccount::RemoveLeftDownloads() const
{
    ::RemoveLeftDownloads(CacheFolder(), SystemDownloadOwnerProbe());
}

// Fetches the document into memory, checks it, and only then writes and opens it. An empty target
// stands for each kind of failure: the transfer, the status, the size, the content or the writing.
void CAccount::DownloadProduct(const CString& productId)
{
    CString base;
    uint32_t address = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        base = m_state.server.base;
        address = m_state.server.address;
    }
    // A document is a plain file: neither scrambled nor taken from the cache.
    const bool scramble = m_scramble.exchange(false);
    CString id = productId;
    EscapeText(id);
    const CString url = base + u"kernel_data/download.asp?product=" + id + u"&source=lumivor_data";
    std::filesystem::path target;
    if (Transfer(url, CString(), true, address)) {
        const bool success =
            m_web.GetMode() != CWebClient::kSocket || m_web.SocketClient().GetStatus() / 100 == 2;
        CMyFile* body = m_web.GetBody();
        // The size limit is tested before the content, so an oversized body is neither copied nor
        // checksummed. The content check rejects an error page that arrives with a 2xx status.
        if (success && body != nullptr && body->GetLength() <= kMaxDownloadBytes &&
            LooksLikeDocument(body->GetBuffer(), body->GetLength()))
            target = WriteDownload(*body);
    }
    // Closed after the body has been checked and written, since the body belongs to m_web.
    m_web.Close();
    m_scramble = scramble;
    if (target.empty()) {
        ShowMessage(m_shell, dialog_page::DownloadFailedMessage(productId));
        return;
    }
    OpenDownload(target);
    m_shell.ShowMainWindow();
}

void CAccount::OpenDownload(const std::filesystem::path& target)
{
    if (!m_shell.OpenDocument(FromUtf8(target.string().c_str()), Tr(u"Can not open downloaded file! "))) {
        // Never opened, so nobody saved into it: it goes, mark or not.
        std::error_code error;
        std::filesystem::remove(target, error);
        return;
    }
    // The previous download is dropped only after the new one has opened; until then it may still
    // be the open document.
    if (!m_openedDownload.empty() && m_openedDownload != target)
        RemoveUntouchedDownload(m_openedDownload);
    m_openedDownload = target;
}

std::filesystem::path CAccount::WriteDownload(CMyFile& body)
{
    // Each download gets a file of its own, created anew: no download ever
    // writes over a file that exists, such as the open document.
    const std::filesystem::path folder = CacheFolder();
    std::error_code error;
    // The error is not looked at here: if the folder is missing, the open below fails and the
    // function returns an empty path.
    std::filesystem::create_directories(folder, error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Counted up on each attempt, so a name that is taken is followed by a different one.
        ++m_downloadCount;
        const std::filesystem::path path =
            folder / DownloadFileName(getpid(), m_downloadCount, GetTickCount());
        // O_EXCL with O_CREAT makes an existing file an error, in one step with the creation, so
        // nothing can slip in between a check and the open.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // Only a taken name is worth another attempt; other errors, such as a missing folder,
            // would come back each time.
            if (errno == EEXIST)
                continue;
            return {};
        }
        const uint8_t* bytes = body.GetBuffer();
        size_t left = body.GetLength();
        bool written = true;
        while (left > 0) {
            // write may take fewer bytes than asked, so the loop advances by what was taken. An
            // interrupted call is repeated; another error, or 0 bytes, gives up.
            const ssize_t n = write(fd, bytes, left);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                written = false;
                break;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        // close can report a write error that came late, so its result counts as well.
        if (close(fd) != 0)
            written = false;
        if (!written) {
            std::filesystem::remove(path, error);
            return {};
        }
        // Marked only once it is complete. OpenDownload later hands the file to
        // RemoveUntouchedDownload when another download takes its place.
        MarkUntouchedDownload(path);
        return path;
    }
    return {};
}

// Copies the id under the document lock and lets go of it, so the lock is not held during the
// request. Returns false, with fields untouched, without a login or a document.
bool CAccount::WorkIdFields(CRequestParams& fields)
{
    if (!IsLoggedIn())
        return false;
    std::array<uint8_t, 16> workId{};
    {
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document == nullptr)
            return false;
        workId = m_document->GetWorkId();
    }
    fields = MakeRequestParams(CRequestParam(u"product", WorkIdText(workId)));
    return true;
}

void CAccount::NewFileId()
{
    CRequestParams fields;
    if (!WorkIdFields(fields))
        return;
    // Stays false both when the transfer fails and when the server refuses; the user sees the same
    // message for either.
    bool accepted = false;
    if (SendRequest(CString(u"file_new"), &fields, GetCookies(), false))
        accepted = IsAccepted(TakeReply());
    m_web.Close();
    if (!accepted) {
        ShowMessage(m_shell, dialog_page::ServerErrorMessage(Tr(u"New file not registered to the server!")));
        return;
    }
    m_accessState = CFileCommands::kAccessEdit;
    {
        // The document is looked up again, since it may have been closed while the request ran.
        std::lock_guard<std::mutex> guard(m_documentLock);
        if (m_document != nullptr)
            m_document->SetAccess(CFileCommands::kAccessEdit);
    }
    if (CAccountView* view = m_view.load())
        view->RefreshToolPanel();
}

// Does nothing without a login or a document. The outcome of the request is not reported to the
// user.
void CAccount::RemoveEmptyFile()
{
    CRequestParams fields;
    if (!WorkIdFields(fields))
        return;
    SendRequest(CString(u"remove_empty_file_by_id"), &fields, GetCookies(), false);
    m_web.Close();
}
