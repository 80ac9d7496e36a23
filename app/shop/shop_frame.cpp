/*
 * Builds and runs the single shop window: a frame holding the page's view, two panels laid over
 * it, and a page object that works on its own thread. Keys and bar buttons become requests to the
 * account or words posted to the page. Calls from the page and from other threads are handed to
 * the GUI thread, the latter through a frame pointer under a lock. Order matters at both ends: the
 * view and panels stand before the page starts, and teardown unregisters the frame, stops the
 * page, detaches the view and only then destroys the page.
 */
#include "app/shop/shop_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "app/control_container.h"
#include "app/qt_document_shell.h"
#include "foundation/text/dictionary.h"
#include "shop/account/account.h"

using namespace NExplorer;

// ---------------------------------------------------------------------------
// The account

void CShopAccountLink::RequestPage(int page)
{
    m_account.RequestPage(page);
}

void CShopAccountLink::RequestHistoryBack()
{
    m_account.RequestHistoryBack();
}

void CShopAccountLink::RequestHistoryForward()
{
    m_account.RequestHistoryForward();
}

bool CShopAccountLink::ShowsLoginForm()
{
    // Not being logged in is not enough: before the server is known there is no form to move the
    // focus in.
    return m_account.HasServerInfo() && !m_account.IsLoggedIn();
}

CString CShopAccountLink::GetAdvertisement()
{
    return m_account.Snapshot().server.advertisementText;
}

void CShopAccountLink::GetPageButtons(bool& back, bool& forward)
{
    // Both answers are worked out from this one copy, so they agree with each other even if the
    // account moves on meanwhile.
    const CAccountState state = m_account.Snapshot();
    // Only the newest kSize entries can be gone back to. Were kSize 10 with 25 entries, the oldest
    // reachable index would be 15: position 16 can go back, position 15 cannot.
    back = state.historyPosition > 0 && state.historyPosition - 1 >= state.historyCount - CPageHistory::kSize;
    forward = state.historyPosition + 1 < state.historyCount;
}

// ---------------------------------------------------------------------------
// Tab in the log-in form

void MoveLoginFocus(CExplorer& page)
{
    CObject* name = page.FindObject(CString(u"name"));
    CObject* password = page.FindObject(CString(u"password"));
    CObject* password2 = page.FindObject(CString(u"password2"));
    CObject* focus = page.GetFocus();
    // Must come before the comparisons: a missing field is null too, and a null focus would match
    // it.
    if (focus == nullptr)
        return;
    CObject* next = nullptr;
    if (focus == name)
        next = password;
    else if (focus == password)
        next = password2 != nullptr && password2->visible ? password2 : name;
    else if (focus == password2)
        next = name;
    // A missing target leaves the focus where it is.
    if (next != nullptr && next != focus)
        page.SetFocusObject(next);
}

// ---------------------------------------------------------------------------
// The view

CShopView::CShopView(QWidget* parent, IShopAccount& account) : CExplorerWindow(parent), m_account(account)
{
    setFrameShape(QFrame::NoFrame);
}

// True means the key was used up here. Repeats of a held F5 are swallowed as well, while a
// repeated Tab falls through to false.
bool CShopView::KeyDown(int key, bool repeated)
{
    if (key == Qt::Key_F5) {
        // A held key reloads once, on its first press.
        if (!repeated)
            m_account.RequestPage(-1);
        return true;
    }
    if (key == Qt::Key_Tab && !repeated && m_account.ShowsLoginForm()) {
        // Posted instead of moved here, because the focus belongs to the page's thread;
        // CShopWindowPage takes the word before the page's own command handling sees it.
        Post(CString(kLoginTabWord));
        return true;
    }
    return false;
}

void CShopView::ShowHtmlMessage(const CString& html)
{
    // The account's texts are HTML with the server's words escaped.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), ToQString(html),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::RichText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec(), so the GUI thread goes on with its queue while the box is
    // open; the box deletes itself when closed.
    box->open();
}

void CShopView::ScrollToTop()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // Needed even though scrolling lays out too: a bar that already stands at 0 reports no change,
    // so scrollContentsBy would not run.
    Layout();
}

void CShopView::PageSizeChanged()
{
    Layout();
}

void CShopView::scrollContentsBy(int dx, int dy)
{
    CExplorerWindow::scrollContentsBy(dx, dy);
    // The side panels follow only the horizontal offset, so vertical scrolling needs no new
    // layout.
    if (dx != 0)
        Layout();
}

void CShopView::Layout()
{
    if (m_layout)
        m_layout();
}

// ---------------------------------------------------------------------------
// The frame

CShopFrame::CShopFrame(IShopAccount& account, const CPageMaker& makePage)
    : QWidget(nullptr, Qt::Window), m_account(account)
{
    // The frame must therefore be made with new, as CShopWindows::Open does.
    setAttribute(Qt::WA_DeleteOnClose);
    m_view = new CShopView(this, account);
    m_view->SetBackdrop(CShopView::kScrollExtraWidth);
    m_view->setGeometry(rect());

    CDialogExplorerTool::CActions actions;
    actions.back = [this] { m_account.RequestHistoryBack(); };
    actions.forward = [this] { m_account.RequestHistoryForward(); };
    actions.refresh = [this] { m_account.RequestPage(-1); };
    actions.deleteCache = [this] {
        // The page's downloads come again from the server.
        m_fetch.Client().ClearCache();
        // The bar is built before the page, so its action has to allow for a page that is not
        // there yet.
        if (m_page)
            m_page->PostText(CString(u"Go"));
        m_account.RequestPage(-1);
    };
    m_tool = new CDialogExplorerTool(this, m_view, std::move(actions), 0);
    m_tool->raise();
    m_advertisement = new CDialogExplorerAdvertisement(this);
    m_advertisement->setGeometry(kAdvertisementX, 0, kAdvertisementWidth, kAdvertisementHeight);
    m_advertisement->raise();
    // Navigate only queues the text; it appears once the event loop runs again.
    m_advertisement->Navigate(account.GetAdvertisement());
    ShowSideBars(false);
    bool back = false, forward = false;
    account.GetPageButtons(back, forward);
    m_tool->SetPageButtons(back, forward);
    // Set only now because LayoutSideBars uses both panels; until then the view's Layout does
    // nothing.
    m_view->SetLayoutHandler([this] { LayoutSideBars(); });
    SetTexts();

    // The page gets references to the view, this frame and the fetch, and its thread may call back
    // as soon as it starts. Hence it is made after the panels, and attached and sized before
    // Start.
    m_page = makePage(*m_view, *this, m_fetch);
    m_view->Attach(m_page.get());
    m_page->SetSize(800, 30);
    m_page->Start();
    m_page->PostText(CString(u"Go"));
    m_view->setFocus();
}

// Unregistering first waits for a Queue call in progress and keeps later ones away from a dying
// frame. The view is a child widget that the QWidget destructor deletes after this body, so it has
// to let go of the page before the page is destroyed.
CShopFrame::~CShopFrame()
{
    CShopWindows::Unregister(this);
    StopPage();
    m_view->Attach(nullptr);
    m_page.reset();
}

// Runs more than once on the way out, from closeEvent or CShopWindows::Close and again from the
// destructor.
void CShopFrame::StopPage()
{
    if (!m_page)
        return;
    // A page thread waiting for this thread (a host command, a question)
    // gives up instead of holding the stop.
    CGuiWaitScope waiting;
    m_page->Stop();
}

void CShopFrame::SetTexts()
{
    setWindowTitle(ToQString(Translated(CString(u"Lumivor shop -- Powered by Tessaro Explorer"))));
    m_tool->SetButtonTexts();
}

void CShopFrame::ShowSideBars(bool show)
{
    // Widgets may be touched only on the GUI thread. The call posts itself there and returns
    // without waiting, so the page's thread cannot count on the panels having changed yet.
    if (!IsGuiThread()) {
        QMetaObject::invokeMethod(
            this, [this, show] { ShowSideBars(show); }, Qt::QueuedConnection);
        return;
    }
    m_tool->setVisible(show);
    m_advertisement->setVisible(show);
    if (show) {
        m_tool->raise();
        m_advertisement->raise();
    }
}

CString CShopFrame::AskMessage(const CString& title, const CString& html, const CString& buttons)
{
    CControlDialogContainer* dialog = GetDialogContainer(CString(u"dialog"));
    // Without a dialog container there is nobody to ask, and the empty string is the answer.
    if (dialog == nullptr)
        return CString();
    return dialog->ShowMessage(title, html, buttons);
}

bool CShopFrame::AskRetry(const CString& caption, const CString& text)
{
    // Stays false unless Retry is pressed, so a question that never gets shown counts as
    // cancelled.
    bool retry = false;
    RunOnGuiThread([&] {
        QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text),
                        QMessageBox::Retry | QMessageBox::Cancel, this);
        retry = box.exec() == QMessageBox::Retry;
        return true;
    });
    return retry;
}

void CShopFrame::RunUiCommand(const CString& command)
{
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            // The runner is looked up when the command runs, not when it is sent. The page starts
            // before OpenShop sets the runner, but its early commands wait for the event loop and
            // so find it. It also keeps m_runUiCommand on the GUI thread, without a lock.
            if (m_runUiCommand)
                m_runUiCommand(command);
        },
        Qt::QueuedConnection);
}

void CShopFrame::ShowHtmlMessage(const CString& html)
{
    CShopView* view = m_view;
    QMetaObject::invokeMethod(
        view, [view, html] { view->ShowHtmlMessage(html); }, Qt::QueuedConnection);
}

void CShopFrame::ScrollToTop()
{
    CShopView* view = m_view;
    QMetaObject::invokeMethod(
        view, [view] { view->ScrollToTop(); }, Qt::QueuedConnection);
}

void CShopFrame::LayoutSideBars()
{
    const QScrollBar* vertical = m_view->verticalScrollBar();
    const int v = vertical->isVisible() ? vertical->width() : 0;
    const int h = m_view->horizontalScrollBar()->value();
    // The panel fills what is left right of the page, from 1 to 200 pixels. A frame 900 wide with
    // a 20-pixel scroll bar leaves 80; scrolled by 100 it leaves 180, starting at x 700 and ending
    // at 880, just before the scroll bar.
    const int panelWidth = std::clamp(width() - v - kAdvertisementX + h, 1, kAdvertisementWidth);
    m_advertisement->setGeometry(kAdvertisementX - h, m_advertisement->y(), panelWidth,
                                 m_advertisement->height());
    m_tool->MoveLeftTo(CToolSlide::kPageX - h);
}

void CShopFrame::BringForward()
{
    if (isMinimized())
        showNormal();
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Grows a small window but never shrinks one: on a 1920 by 1080 area a 1040 by 810 window
        // keeps its size, while one of 600 by 400 becomes 960 by 540.
        const QSize size(std::max(area.width() / 2, width()), std::max(area.height() / 2, height()));
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    }
    show();
    raise();
    activateWindow();
}

void CShopFrame::closeEvent(QCloseEvent* event)
{
    // Closed is gone for the account and for the next "shop" word, though
    // the window is deleted a little later.
    CShopWindows::Unregister(this);
    // The destructor repeats this and the unregistering; both do no harm the second time.
    StopPage();
    QWidget::closeEvent(event);
}

void CShopFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The view is resized first, since this can change the scroll bars that LayoutSideBars reads.
    m_view->setGeometry(rect());
    LayoutSideBars();
}

// ---------------------------------------------------------------------------
// The one window

std::mutex CShopWindows::s_lock;
CShopFrame* CShopWindows::s_frame = nullptr;

CShopFrame* CShopWindows::Open(IShopAccount& account, const CShopFrame::CPageMaker& makePage)
{
    // A window already open keeps the account and page it was made with; the arguments are then
    // not used.
    if (CShopFrame* frame = Current()) {
        frame->BringForward();
        return frame;
    }
    auto* frame = new CShopFrame(account, makePage);
    // Other threads can reach the frame only from here on, when it is fully built.
    Register(frame);
    // A first size that shows the page and the advertisement beside it where
    // the screen allows.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // At most 1040 wide: 800 for the page, 200 for the advertisement and 40 to spare. A
        // 1920-pixel area gives 1040, a 1280-pixel one 960.
        const QSize size(std::min(area.width() * 3 / 4, 1040), area.height() * 3 / 4);
        frame->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
    }
    frame->show();
    return frame;
}

void CShopWindows::Close()
{
    CShopFrame* frame = Current();
    if (frame == nullptr)
        return;
    // Destroyed at once: the main frame's views go right after.
    frame->StopPage();
    // Closing the widget would put the deletion off to the event loop. The destructor clears the
    // registered pointer.
    delete frame;
}

// The lock covers only the reading of the pointer. The frame is destroyed on the GUI thread, so
// only that thread may go on to use the result.
CShopFrame* CShopWindows::Current()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_frame;
}

bool CShopWindows::HasShop()
{
    return Current() != nullptr;
}

void CShopWindows::Register(CShopFrame* frame)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_frame = frame;
}

void CShopWindows::Unregister(CShopFrame* frame)
{
    std::lock_guard<std::mutex> guard(s_lock);
    // A closed frame is deleted later and unregisters a second time then. If a new window has been
    // registered in between, the comparison keeps the old frame from clearing it.
    if (s_frame == frame)
        s_frame = nullptr;
}

// The lock is held while posting, so the frame's destructor, which needs it to unregister, cannot
// finish meanwhile. The call itself runs later without the lock and may use CShopWindows freely.
void CShopWindows::Queue(std::function<void(CShopFrame&)> call)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_frame == nullptr)
        return;
    // Queued with the frame as context: dropped if the frame goes first.
    CShopFrame* frame = s_frame;
    QMetaObject::invokeMethod(
        frame, [frame, call = std::move(call)] { call(*frame); }, Qt::QueuedConnection);
}

void CShopWindows::RefreshAdvertisement()
{
    Queue([](CShopFrame& frame) {
        // The server's advertisement may have come with the account's last
        // change.
        const CString advertisement = frame.Account().GetAdvertisement();
        // An unchanged text is not loaded again. It is read when the call runs, so several queued
        // refreshes all see the latest one.
        if (advertisement != frame.Advertisement()->GetAdvertisement())
            frame.Advertisement()->Navigate(advertisement);
    });
}

void CShopWindows::UpdatePageButtons(bool back, bool forward)
{
    Queue([back, forward](CShopFrame& frame) { frame.ToolBar()->SetPageButtons(back, forward); });
}

void CShopWindows::ReloadShopPage()
{
    Queue([](CShopFrame& frame) { frame.Account().RequestPage(-1); });
}

// ---------------------------------------------------------------------------
// The program's "shop" word

void OpenShop(CAccount& account, const CShopFrame::CUiCommandRunner& runUiCommand)
{
    // Static because frames keep a reference to it; it stays bound to the account of the first
    // call.
    static CShopAccountLink link(account);
    CShopFrame* frame = CShopWindows::Open(
        link,
        [&account](CShopView& view, IShopWindow& window, IImageFetch& fetch) -> std::unique_ptr<CExplorer> {
            auto page = std::make_unique<CShopWindowPage<CShop>>(account, &view, &window, &fetch);
            // Done before the page is handed over, and so before the frame starts its thread.
            page->ListenToAccount();
            return page;
        });
    // Also replaces the runner of a window that was already open.
    frame->SetUiCommandRunner(runUiCommand);
}
