// The program's side of the command dispatcher and of the language switch:
// CProgramCommandHost carries the dispatcher's page, start, dialog, desktop
// and shop calls to the channel, the two pop-up containers, the main frame,
// the splash and the account thread; CProgramLanguageServices gives the
// language switch the channel, the stored setting, the account thread and
// Qt's own texts; LoadLanguageSetting applies the stored language at start.
//
// Rules kept here:
//  - Page messages go out in small rows without waiting, through one sender
//    (the channel by default; tests record).
//  - A stored dialog width or height of -2 means half the screen, as the
//    history page asks; other values are pixels.
//  - The program's own pages (the help) are shown in its help window, never
//    handed to the desktop, where no browser may be set up.
//  - The shop words with nothing behind them yet (the shop window, publish,
//    the product information dialog) do nothing; the shop server is not
//    known, so the site address is empty.
//
// Threads: the user-interface thread, except SendToPage, OpenUrl,
// HasServerInfo, GetSiteAddress, GetLanguageCode and SetLanguage and every
// language service, which any thread may call: their window work is queued
// to the user-interface thread.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "app/language_switch.h"
#include "app/qt_translation.h"
#include "commands/command_host.h"
#include "foundation/text/dictionary.h"
#include "shop/account/account_requests.h"

class CViewLink;

class CControlDialogContainer;
class CHelpWindow;

// Sends a message to a page window: (message, window id).
using CPageSender = std::function<void(const CString& message, const CString& windowId)>;

// The channel's small-row, no-wait send.
CPageSender ChannelPageSender();

// A stored container width or height: -2 gives half of the screen's extent.
int32_t DialogExtent(int32_t requested, int32_t screenExtent);

class CProgramCommandHost final : public CCommandHost {
public:
    // The account is the account thread's queue (server search requests).
    CProgramCommandHost(CControlDialogContainer& dialog, CControlDialogContainer& colorSelect,
                        CAccountQueue& account, CPageSender send = ChannelPageSender());
    ~CProgramCommandHost();
    // Where the canvas view is found (none: no view, as before the start).
    void SetViewLink(const CViewLink* link) { m_link = link; }

    void SendToPage(const CString& message, const CString& windowId) override;

    void NoteInitialise() override;
    void SetChannelReady() override;
    void PushToolPanel() override;
    void BringToolWindowToTop() override;
    void CloseSplash() override;
    void ShowMainFrame() override;
    void AfterMainFrameDrawn(std::function<void()> then) override;
    void SendLanguageToPages() override;
    std::vector<CString> CommandLine() override;

    void SetDialogTitle(EDialogContainer container, const CString& title) override;
    void StoreDialogWidth(EDialogContainer container, int32_t width) override;
    void StoreDialogHeight(EDialogContainer container, int32_t height) override;
    void StoreDialogResizable(EDialogContainer container, bool resizable) override;
    bool DialogWindowExists(EDialogContainer container) override;
    void ApplyDialogSize(EDialogContainer container) override;
    void ApplyDialogResizable(EDialogContainer container) override;
    void RunDialogModal(EDialogContainer container) override;
    void EndDialogWithMode(EDialogContainer container, int32_t mode) override;
    void SuspendDialogCapture(EDialogContainer container, bool on) override;
    void PostRunDialogModal(EDialogContainer container) override;
    void OnMessageSelected(const CString& answer) override;
    bool AskSystemColor(uint8_t& red, uint8_t& green, uint8_t& blue) override;
    // Sends the current document's product information form to "dialog" and
    // runs the dialog container modally.
    void ShowProductInformationDialog() override;

    // Web addresses open in the desktop's browser, local pages in the
    // program's help window.
    void OpenUrl(const CString& url) override;
    // The help window, once a local page was shown; null before.
    CHelpWindow* HelpWindow() const { return m_help.get(); }

    // The "shop" word opens the shop window (on the GUI thread) through the
    // opener the application sets; none: nothing opens.
    void OpenShop() override;
    void SetShopOpener(std::function<void()> opener) { m_openShop = std::move(opener); }
    // Queues the publish of the open document to the account thread.
    void QueuePublishRequest() override;
    void RequestSearchServer() override;
    bool HasServerInfo() override { return false; }
    CString GetSiteAddress() override { return CString(); }
    CString GetLanguageCode() override;
    void SetLanguage(const CString& code) override;

private:
    CControlDialogContainer& Container(EDialogContainer container);
    void ShowLocalPage(const QUrl& page);

    CControlDialogContainer& m_dialog;
    CControlDialogContainer& m_colorSelect;
    CAccountQueue& m_account;
    CPageSender m_send;
    const CViewLink* m_link = nullptr;
    std::unique_ptr<CHelpWindow> m_help;
    std::function<void()> m_openShop;
};

class CProgramLanguageServices final : public CLanguageServices {
public:
    explicit CProgramLanguageServices(CAccountQueue& account, CPageSender send = ChannelPageSender())
        : m_account(account), m_send(std::move(send))
    {
    }

    void TellAccount(const CString& code) override;
    void SaveLanguageSetting(const CString& code) override;
    // The shop window's page and captions follow the language.
    void RefreshShopWindow() override;
    bool ArePagesReady() override;
    void SendToPage(const CString& message, const char16_t* page) override;
    void RebuildToolPanel() override;
    // Qt's dialogs take the language (on the user-interface thread).
    void ApplyToWindows(int32_t language) override;

    const CQtTranslation& QtTranslation() const { return m_qtTranslation; }
    // Where the canvas view is found (none: no view).
    void SetViewLink(const CViewLink* link) { m_link = link; }

private:
    CAccountQueue& m_account;
    CPageSender m_send;
    const CViewLink* m_link = nullptr;
    CQtTranslation m_qtTranslation;
};

// The start's reading of "Language.bin": selects the stored language and
// tells the account, without storing it again (SetLanguage mode 1). False,
// with the language unchanged, when the file cannot be read.
bool LoadLanguageSetting();
