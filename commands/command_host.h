// The program side of the command dispatcher: the page channel, the start
// bookkeeping, the main frame and splash, the two dialog containers of the
// pop-up pages, the system colour dialog, the desktop, and the shop. The
// program implements it over its windows and its channel; tests record.
//
// Rules kept here:
//  - Page messages are sent in small rows without waiting; a text longer
//    than a row is the channel's to refuse.
//  - A dialog container is named by EDialogContainer, never by a window id
//    text: the dispatcher maps the pages' ids first.
//  - OpenUrl is only ever handed http, https or file addresses that the
//    dispatcher built or checked.
//
// Threads: every method is called on the user-interface thread, except
// SendToPage, OpenUrl, HasServerInfo, GetSiteAddress, GetLanguageCode and
// SetLanguage, which the shop's command thread calls too ("set_language",
// "official_website"): the program must hand their window work to the
// user-interface thread with a queued call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/wide_string.h"

// The two pop-up containers: "dialog" and "color_select".
enum class EDialogContainer : int32_t {
    kDialog,
    kColorSelect,
};

class CCommandHost {
public:
    // ---- Pages ----
    // Sends a message to "tool", "dialog" or "color_select": small row, no
    // wait. Any thread.
    virtual void SendToPage(const CString& message, const CString& windowId) = 0;

    // ---- Start completion ----
    // Adds one to the channel's initialise count.
    virtual void NoteInitialise() = 0;
    // Sets the channel's ready flag.
    virtual void SetChannelReady() = 0;
    // Builds the tool panel and sends it to "tool".
    virtual void PushToolPanel() = 0;
    // Raises the "tool" page's window ("on_shell_size" and the start).
    virtual void BringToolWindowToTop() = 0;
    // Tells the welcome splash to close and returns once it has gone; nothing
    // when there is none.
    virtual void CloseSplash() = 0;
    // Shows the main frame and makes it the active, foreground window.
    virtual void ShowMainFrame() = 0;
    // Runs `then` once the shown main frame has been drawn on the screen (the
    // start's document waits for it, so the window shows without waiting for
    // the document), or at once where there is no frame to wait for.
    virtual void AfterMainFrameDrawn(std::function<void()> then) = 0;
    // Sends the current language to the pages (SendLanguageToUi).
    virtual void SendLanguageToPages() = 0;
    // The program's command line, the program itself first.
    virtual std::vector<CString> CommandLine() = 0;

    // ---- Dialog containers ----
    virtual void SetDialogTitle(EDialogContainer container, const CString& title) = 0;
    // Store the requested client width or height for the next opening.
    virtual void StoreDialogWidth(EDialogContainer container, int32_t width) = 0;
    virtual void StoreDialogHeight(EDialogContainer container, int32_t height) = 0;
    virtual void StoreDialogResizable(EDialogContainer container, bool resizable) = 0;
    // Whether the container's window exists (it is open).
    virtual bool DialogWindowExists(EDialogContainer container) = 0;
    // Applies the stored size, or the stored resizable flag, to the open window.
    virtual void ApplyDialogSize(EDialogContainer container) = 0;
    virtual void ApplyDialogResizable(EDialogContainer container) = 0;
    // Runs the container modally (DoModalAnyThread) and returns when it ends.
    // The poll keeps dispatching while it runs.
    virtual void RunDialogModal(EDialogContainer container) = 0;
    // Ends the open container with the mode (0: no "clear" to its page).
    virtual void EndDialogWithMode(EDialogContainer container, int32_t mode) = 0;
    // Releases (on) or takes back (off, then raises the container) the
    // container's pointer capture.
    virtual void SuspendDialogCapture(EDialogContainer container, bool on) = 0;
    // Posts "run this container modally" to the workspace view, to run once
    // the current modal loop has ended.
    virtual void PostRunDialogModal(EDialogContainer container) = 0;
    // The answer of the HTML message box ("messasge_selected").
    virtual void OnMessageSelected(const CString& answer) = 0;
    // The system colour dialog, starting at red, green, blue; true with the
    // chosen colour in them when the user confirms.
    virtual bool AskSystemColor(uint8_t& red, uint8_t& green, uint8_t& blue) = 0;
    // The product information dialog; returns when it has closed.
    virtual void ShowProductInformationDialog() = 0;

    // ---- Desktop ----
    // Opens the address with the desktop's handler. Any thread.
    virtual void OpenUrl(const CString& url) = 0;

    // ---- Shop ----
    virtual void OpenShop() = 0;
    // Queues account request 21 (publish) without arguments.
    virtual void QueuePublishRequest() = 0;
    virtual void RequestSearchServer() = 0;
    // Whether the shop server is known, and the site address it reported.
    // Any thread.
    virtual bool HasServerInfo() = 0;
    virtual CString GetSiteAddress() = 0;
    // The current language code ("en-us" or "zh-cn"). Any thread.
    virtual CString GetLanguageCode() = 0;
    // Switches the language (mode 2: tells the account thread and stores the
    // choice); any thread: window work goes to the user-interface thread.
    virtual void SetLanguage(const CString& code) = 0;

protected:
    ~CCommandHost() = default;
};
