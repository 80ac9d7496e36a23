// CAccount: the account thread, the one worker that runs the shop's long
// requests. Any thread queues a request (an EAccountRequest code and its
// arguments, shop/account/account_requests.h) on the account's queue;
// the account thread takes them one at a time, in the order they came, and
// runs the handler of each. Codes without a handler here, and codes outside
// the catalogue, are taken and have no effect.
//
// The export to an image file (ExportImageToFile) renders the document's
// picture on its paint thread while the "dialog" page shows the progress and
// offers a cancel, and writes the image beside the target under a temporary
// name that replaces the target only once complete: a cancel, a failure or a
// crash leaves any old file as it was. The export's settings and colours
// are copied on the thread that queues it (the document's user-interface
// thread, which owns them) and travel with the request; the account reaches
// the document only through its shop door.
//
// Threads: the queue's producers run on any thread; the handlers run on the
// account thread. What the account needs of the windows goes through
// CAccountShell, which the program implements and tests script.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "document/file/export_queue.h"
#include "foundation/queues/message_queue.h"
#include "platform/wide_string.h"

class CShopDoor;

class CAccountShell {
public:
    // Resets the "dialog" container's end code to 0 and shows the container
    // modally on the user-interface thread (posted; returns at once).
    virtual void ShowDialog() = 0;
    // The container's end code: 0 while it is shown, 1 when the user
    // cancelled, another value when it was ended otherwise.
    virtual int32_t GetDialogEndCode() = 0;
    // Closes the container when it is a window.
    virtual void CloseDialog() = 0;
    // On: the container gives up its mouse capture while a request runs; off:
    // it takes the capture again if it held it and comes to the top.
    virtual void SuspendCapture(bool on) = 0;
    // Shows the HTML message box with a title and a text (both already
    // translated), and waits until the user closes it.
    virtual void ShowMessageBox(const CString& title, const CString& text) = 0;

protected:
    ~CAccountShell() = default;
};

class CAccount : public CMessage, public CExportQueue {
public:
    explicit CAccount(CAccountShell& shell);
    ~CAccount() override;

    // The document whose picture exports render (null: exports do nothing).
    // A running export gives up first (its temporary file deleted, no message
    // shown) and the call returns once it has let go of the old document, so
    // the program detaches the document before it destroys it. Any thread.
    void SetDocument(CShopDoor* document);

    // Queues request 30 (ExportImageToFile) with the path and the order.
    // Any thread.
    void QueueExport(const CString& path, const CExportOrder& order) override;

    // Request 30: exports the document's picture to the path as a PNG or a
    // JPEG image, as the path's extension says, with the order's size,
    // options and colours; a path of another type is refused with a message
    // (after the check that the path can be written).
    // Account thread.
    void ExportImageToFile(const CString& path, const CExportOrder& order);

protected:
    void HandleMessage() override;

private:
    enum EExportEnd { ExportEnded, ExportFailed, ExportCancelled };

    // Whether the export is to be given up: the user cancelled (or closed) the
    // progress dialog, the account thread is stopping or the document goes.
    bool ShouldGiveUp();
    // Renders the picture into the opened file and lets it replace its target.
    EExportEnd RunExport(class CReplacingFile& file, const CExportSettings& settings,
                         const CCanvasColours& colours);

    CAccountShell& m_shell;
    // Held while a handler uses the document.
    std::mutex m_documentLock;
    CShopDoor* m_document = nullptr;
    std::atomic<bool> m_detaching{false};
};
