/*
 * Translates dispatcher and language-switch calls into work on the channel, the two dialog
 * containers, the view, the desktop and the account queue. Calls that touch windows and may come
 * from a worker check IsGuiThread and either run directly or go through QueueOnGuiThread, which
 * does not wait for them. The canvas view is looked up through the link on each use, and a missing
 * view turns the call into a fallback or nothing. Account work is only posted here, so these
 * methods return before it is done.
 */
#include "app/program_command_host.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <algorithm>

#include "app/control_container.h"
#include "app/help_window.h"
#include "app/language_switch.h"
#include "app/main_frame.h"
#include "app/qt_document_shell.h"
#include "app/shop/shop_frame.h"
#include "app/welcome_splash.h"
#include "app/workspace_view.h"
#include "document/file/file_commands.h"
#include "foundation/stream/settings.h"
#include "pages/dialog_page.h"
#include "platform/time_limits.h"
#include "shell/shell_channel.h"
#include "shop/account/account_requests.h"

namespace {

// How long the start completion waits for the splash to go.
constexpr int kSplashCloseWaitMs = ScaledLimitMs(5000);
constexpr int32_t kHalfScreen = -2;

// Without a primary screen the size is 0 by 0, and a half-screen request then gives an extent of
// 0.
QSize ScreenSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->size() : QSize(0, 0);
}

// The application object is the receiver, so the call runs in its thread at a later turn of the
// event loop, even when queued from that same thread. Before the application exists the call is
// dropped. Anything the callable captures must stay valid until it runs.
void QueueOnGuiThread(std::function<void()> call)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

} // namespace

CPageSender ChannelPageSender()
{
    return [](const CString& message, const CString& windowId) {
        g_shell_channel.Send(message, windowId, false, false);
    };
}

// On a screen 1080 pixels high, -2 gives 540, while 600 stays 600. Only -2 is special: another
// negative value such as -1 is passed on unchanged. An odd extent rounds down, so 1081 also gives
// 540.
int32_t DialogExtent(int32_t requested, int32_t screenExtent)
{
    if (requested == kHalfScreen)
        return screenExtent / 2;
    return requested;
}

// ---------------------------------------------------------------------------
// CProgramCommandHost

CProgramCommandHost::CProgramCommandHost(CControlDialogContainer& dialog,
                                         CControlDialogContainer& colorSelect, CAccountQueue& account,
                                         CPageSender send)
    : m_dialog(dialog), m_colorSelect(colorSelect), m_account(account), m_send(std::move(send))
{
}

CProgramCommandHost::~CProgramCommandHost() = default;

// Every value other than kColorSelect leads to the general dialog container.
CControlDialogContainer& CProgramCommandHost::Container(EDialogContainer container)
{
    return container == EDialogContainer::kColorSelect ? m_colorSelect : m_dialog;
}

void CProgramCommandHost::SendToPage(const CString& message, const CString& windowId)
{
    m_send(message, windowId);
}

void CProgramCommandHost::NoteInitialise()
{
    ++g_shell_channel.m_initialiseCount;
}

void CProgramCommandHost::SetChannelReady()
{
    // ArePagesReady, the canvas sink and the control thread's shell all read this one flag, so
    // storing it here opens each of those checks at once.
    g_shell_channel.m_ready.store(true);
}

void CProgramCommandHost::PushToolPanel()
{
    // The document's control worker builds the panel, never this thread.
    if (CWorkspaceView* view = ViewOf(m_link))
        view->Program().NotifyControl();
}

void CProgramCommandHost::BringToolWindowToTop()
{
    g_shell_channel.BringToolWindowToTop();
}

void CProgramCommandHost::CloseSplash()
{
    if (CWelcomeSplash::Exists())
        CWelcomeSplash::Close(kSplashCloseWaitMs);
}

void CProgramCommandHost::ShowMainFrame()
{
    if (CMainFrame* frame = GetMainFrame())
        frame->ShowAndActivate();
}

// Without a main frame there is no drawing to wait for, so the continuation runs at once and the
// steps hanging on it still happen.
void CProgramCommandHost::AfterMainFrameDrawn(std::function<void()> then)
{
    if (CMainFrame* frame = GetMainFrame())
        frame->RunOnceDrawn(std::move(then));
    else
        then();
}

void CProgramCommandHost::SendLanguageToPages()
{
    SendLanguageToUi();
}

std::vector<CString> CProgramCommandHost::CommandLine()
{
    // The first entry is normally the program's own name, so the arguments a user gave start at
    // index 1.
    std::vector<CString> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(FromQString(argument));
    return arguments;
}

// ---- Dialog containers ----

void CProgramCommandHost::SetDialogTitle(EDialogContainer container, const CString& title)
{
    Container(container).SetTitle(title);
}

void CProgramCommandHost::StoreDialogWidth(EDialogContainer container, int32_t width)
{
    // Width and height arrive in separate commands but are stored as one pair, so each setter
    // reads the other half back. With 400 by 300 stored, a width of 500 gives 500 by 300.
    CControlDialogContainer& target = Container(container);
    target.SetRequestedSize(DialogExtent(width, ScreenSize().width()), target.RequestedSize().height());
}

void CProgramCommandHost::StoreDialogHeight(EDialogContainer container, int32_t height)
{
    CControlDialogContainer& target = Container(container);
    target.SetRequestedSize(target.RequestedSize().width(), DialogExtent(height, ScreenSize().height()));
}

void CProgramCommandHost::StoreDialogResizable(EDialogContainer container, bool resizable)
{
    // The container applies the flag itself when it is open.
    Container(container).SetResizable(resizable);
}

bool CProgramCommandHost::DialogWindowExists(EDialogContainer container)
{
    return Container(container).IsOpen();
}

void CProgramCommandHost::ApplyDialogSize(EDialogContainer container)
{
    Container(container).ApplySize();
}

void CProgramCommandHost::ApplyDialogResizable(EDialogContainer)
{
    // StoreDialogResizable has applied it already.
}

void CProgramCommandHost::RunDialogModal(EDialogContainer container)
{
    Container(container).DoModalAnyThread(false);
}

void CProgramCommandHost::EndDialogWithMode(EDialogContainer container, int32_t mode)
{
    // Any non-zero mode counts the same; only 0 gives false.
    Container(container).EndWithMode(mode != 0);
}

void CProgramCommandHost::SuspendDialogCapture(EDialogContainer container, bool on)
{
    Container(container).SuspendCapture(on);
}

void CProgramCommandHost::PostRunDialogModal(EDialogContainer container)
{
    // Unlike RunDialogModal, this only queues the modal run. With a view, the container is named
    // by its id; without one, a pointer to it waits in the event queue, so the container has to
    // outlive that queued call.
    const CString id = Container(container).WindowId();
    if (CWorkspaceView* view = ViewOf(m_link)) {
        view->QueueContainerModal(id);
        return;
    }
    CControlDialogContainer* target = &Container(container);
    QueueOnGuiThread([target] { target->DoModalAnyThread(false); });
}

void CProgramCommandHost::ShowProductInformationDialog()
{
    CWorkspaceView* view = ViewOf(m_link);
    if (view == nullptr)
        return;
    CShopDoor& shop = view->Shop();
    // Only exact edit access makes the form editable; any other access value shows it without
    // editing.
    const bool editable = shop.Access() == CFileCommands::kAccessEdit;
    // The form is sent before the modal run starts, so that the page has its content while the
    // dialog is up.
    m_send(dialog_page::ProductInformationText(shop.GetProductInformation(), editable, shop.GetWorkId()),
           CString(u"dialog"));
    m_dialog.DoModalAnyThread(false);
}

void CProgramCommandHost::OnMessageSelected(const CString& answer)
{
    ::OnMessageSelected(answer);
}

// The three references are both input and output: they preset the dialog, and they are written
// only after an accepted, valid choice. On false the caller still holds its old colour.
bool CProgramCommandHost::AskSystemColor(uint8_t& red, uint8_t& green, uint8_t& blue)
{
    QColorDialog dialog(QColor(red, green, blue), GetMainFrame());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return false;
    red = static_cast<uint8_t>(chosen.red());
    green = static_cast<uint8_t>(chosen.green());
    blue = static_cast<uint8_t>(chosen.blue());
    return true;
}

// ---- Desktop and shop ----

void CProgramCommandHost::OpenUrl(const CString& url)
{
    const QUrl address(ToQString(url));
    // Web addresses go to the desktop's browser; the program's own pages (the
    // help) are shown by the program, which needs no browser for them.
    if (!address.isLocalFile()) {
        QueueOnGuiThread([address] { QDesktopServices::openUrl(address); });
        return;
    }
    if (IsGuiThread()) {
        ShowLocalPage(address);
        return;
    }
    // The queued call uses this host, so the host must still exist when the event loop reaches it.
    // The address itself is captured by value.
    QueueOnGuiThread([this, address] { ShowLocalPage(address); });
}

void CProgramCommandHost::OpenShop()
{
    if (!m_openShop)
        return;
    if (IsGuiThread()) {
        m_openShop();
        return;
    }
    // The queue gets its own copy of the opener, so a later SetShopOpener does not change a call
    // already waiting.
    QueueOnGuiThread(m_openShop);
}

void CProgramCommandHost::ShowLocalPage(const QUrl& page)
{
    // The help window is made for the first local page and reused afterwards. Both callers bring
    // this method to the GUI thread, where widgets must be created.
    if (!m_help)
        m_help = std::make_unique<CHelpWindow>();
    m_help->ShowPage(page);
}

void CProgramCommandHost::RequestSearchServer()
{
    m_account.Post(account_request::CSearchServer{});
}

void CProgramCommandHost::QueuePublishRequest()
{
    m_account.Post(account_request::CPublish{});
}

CString CProgramCommandHost::GetLanguageCode()
{
    // The language number indexes g_languages, so it is forced into the table's range first: -1
    // reads entry 0, and kLanguageCount reads the last entry.
    const int32_t language = std::clamp(GetDictionary().GetLanguage(), 0, kLanguageCount - 1);
    return CString(g_languages[language].code);
}

void CProgramCommandHost::SetLanguage(const CString& code)
{
    ::SetLanguage(code, 0, 2);
}

// ---------------------------------------------------------------------------
// CProgramLanguageServices

void CProgramLanguageServices::TellAccount(const CString& code)
{
    m_account.Post(account_request::CSetLanguage{code});
}

void CProgramLanguageServices::SaveLanguageSetting(const CString& code)
{
    SaveLanguage(code);
}

bool CProgramLanguageServices::ArePagesReady()
{
    return g_shell_channel.m_ready.load();
}

void CProgramLanguageServices::SendToPage(const CString& message, const char16_t* page)
{
    m_send(message, CString(page));
}

void CProgramLanguageServices::RebuildToolPanel()
{
    // Asking the control worker is safe from any thread.
    if (CWorkspaceView* view = ViewOf(m_link))
        view->Program().NotifyControl();
}

void CProgramLanguageServices::RefreshShopWindow()
{
    // The page is loaded again (page -1), so that the page's own texts
    // follow too, and the frame's captions are set anew.
    const auto refresh = [] {
        // The frame is looked up when the call runs, not when it is queued, because the shop
        // window may have closed or opened in between.
        if (CShopFrame* frame = CShopWindows::Current()) {
            frame->Account().RequestPage(-1);
            frame->SetTexts();
        }
    };
    if (IsGuiThread())
        refresh();
    else
        QueueOnGuiThread(refresh);
}

void CProgramLanguageServices::ApplyToWindows(int32_t language)
{
    if (IsGuiThread()) {
        m_qtTranslation.Select(language);
        return;
    }
    // Queued switches run in order; each applies the language current then.
    QueueOnGuiThread([this] { m_qtTranslation.Select(GetDictionary().GetLanguage()); });
}

bool LoadLanguageSetting()
{
    CString code;
    // The code is used only after a successful read, so a failed one does not reach SetLanguage.
    if (!LoadLanguage(code))
        return false;
    SetLanguage(code, 0, 1);
    return true;
}
