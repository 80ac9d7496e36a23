// The shop window: CShopFrame, the top-level window (one at most) whose whole
// client area is the shop view, CShopView, over which lie the navigation bar
// and, beside the 800-pixel page, the advertisement panel (shop_tool_bar.h).
//
// The view is a widget page's window (explorer_window.h) that paints the
// page's backdrop colour where the page does not reach and scrolls 200
// pixels wider than the page; the advertisement panel lets that colour show
// where its advertisement does not paint. Its keys: F5 (one
// press, not a held key) reloads the current page through the account; Tab,
// while the log-in form is shown, moves the page's focus from "name" to
// "password", from "password" to "password2" when that is shown (else back to
// "name") and from "password2" to "name" (the page's thread makes the move).
//
// The account's words arrive on the account thread and are queued to the GUI
// thread in the order they came: "MessageBox;text" shows the whole text
// (HTML the account has escaped) in a message box of the window; "new_page;1"
// puts both scroll bars back to 0 before the word goes on to the page; every
// other word goes to the page unchanged.
//
// Closing (the frame's close box, or the main frame closing) stops the page
// while the GUI thread counts as waiting for the workers, so a page thread
// that waits for a host command or for a question on the GUI thread gives up
// at once; then the page, the view and the bars go.
//
// Threads: GUI thread, but for the calls of CShopWindows marked "any thread"
// (the account thread makes them) and the frame's IShopWindow side, which
// the page's thread calls.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

#include "app/shop/explorer_image_fetch.h"
#include "app/shop/explorer_window.h"
#include "app/shop/shop_tool_bar.h"
#include "shop/pages/shop_page.h"

class CAccount;

// What the shop window needs of the account (CAccount in the program).
class IShopAccount {
public:
    // Queues a reload of the page shown (-1) or of another page number.
    virtual void RequestPage(int page) = 0;
    virtual void RequestHistoryBack() = 0;
    virtual void RequestHistoryForward() = 0;
    // The server is known and nobody is logged in: the log-in form shows.
    virtual bool ShowsLoginForm() = 0;
    // The server's advertisement text.
    virtual CString GetAdvertisement() = 0;
    // Whether the history has a page before and after the shown one.
    virtual void GetPageButtons(bool& back, bool& forward) = 0;

protected:
    ~IShopAccount() = default;
};

// The program's account seen as IShopAccount.
class CShopAccountLink final : public IShopAccount {
public:
    explicit CShopAccountLink(CAccount& account) : m_account(account) {}
    void RequestPage(int page) override;
    void RequestHistoryBack() override;
    void RequestHistoryForward() override;
    bool ShowsLoginForm() override;
    CString GetAdvertisement() override;
    void GetPageButtons(bool& back, bool& forward) override;

private:
    CAccount& m_account;
};

// The page thread's word that moves the log-in form's focus one step.
constexpr char16_t kLoginTabWord[] = u"ShopWindowTab";

// Moves the focus of the log-in form one step, as Tab does (page thread).
void MoveLoginFocus(NExplorer::CExplorer& page);

// A page class made a page of the shop window: it also takes the Tab word.
template <class Page>
class CShopWindowPage : public Page {
public:
    using Page::Page;
    ~CShopWindowPage() override { this->Stop(); }

protected:
    bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                       const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                       const CString& f8) override
    {
        if (f0 == CString(kLoginTabWord)) {
            MoveLoginFocus(*this);
            return true;
        }
        return Page::HandleCommand(f0, f1, f2, f3, f4, f5, f6, f7, f8);
    }
};

class CShopView : public CExplorerWindow {
public:
    static constexpr int kScrollExtraWidth = 200;

    CShopView(QWidget* parent, IShopAccount& account);

    // A message box with the HTML text and an OK button, left open (GUI
    // thread).
    void ShowHtmlMessage(const CString& html);
    // Scrolls to the page's top left and lays the view out (GUI thread).
    void ScrollToTop();
    // Called after scrolling and page-size changes.
    void SetLayoutHandler(std::function<void()> layout) { m_layout = std::move(layout); }

protected:
    bool KeyDown(int key, bool repeated) override;
    void PageSizeChanged() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void Layout();

    IShopAccount& m_account;
    std::function<void()> m_layout;
};

// The page's side of the frame (IShopWindow) is called on the page's thread:
// the side bars are queued to the GUI thread, the questions wait for it (and
// give up while it waits for the page), the program's UI commands are queued.
class CShopFrame : public QWidget, public IShopWindow {
public:
    // The page of the frame's view, made for the view, the frame and the
    // image fetch.
    using CPageMaker = std::function<std::unique_ptr<NExplorer::CExplorer>(
        CShopView& view, IShopWindow& window, NExplorer::IImageFetch& fetch)>;
    // Runs a command of the program's UI command dispatcher (GUI thread).
    using CUiCommandRunner = std::function<void(const CString& command)>;

    static constexpr int kAdvertisementX = 800;
    static constexpr int kAdvertisementWidth = 200;
    static constexpr int kAdvertisementHeight = 300;

    // Builds the window, its view and bars, starts the page and posts "Go".
    CShopFrame(IShopAccount& account, const CPageMaker& makePage);
    ~CShopFrame() override;

    CShopView* View() const { return m_view; }
    IShopAccount& Account() const { return m_account; }
    NExplorer::CExplorer* Page() const { return m_page.get(); }
    CDialogExplorerTool* ToolBar() const { return m_tool; }
    CDialogExplorerAdvertisement* Advertisement() const { return m_advertisement; }

    // Where the page's UI commands go (none: nowhere).
    void SetUiCommandRunner(CUiCommandRunner runner) { m_runUiCommand = std::move(runner); }

    // IShopWindow. The side bars (navigation bar and advertisement panel)
    // show or hide: at once on the GUI thread, else queued.
    void ShowSideBars(bool show) override;
    CString AskMessage(const CString& title, const CString& html, const CString& buttons) override;
    bool AskRetry(const CString& caption, const CString& text) override;
    void RunUiCommand(const CString& command) override;
    // Queued to the view.
    void ShowHtmlMessage(const CString& html) override;
    void ScrollToTop() override;

    // Places the advertisement panel and the bar for the frame's width and
    // the view's horizontal scroll.
    void LayoutSideBars();
    // Raises the window, centred, at least half the screen large.
    void BringForward();
    // The captions in the current language.
    void SetTexts();
    // Stops the page (see the header's paragraph on closing). Idempotent.
    void StopPage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IShopAccount& m_account;
    CShopView* m_view = nullptr;
    CDialogExplorerTool* m_tool = nullptr;
    CDialogExplorerAdvertisement* m_advertisement = nullptr;
    CExplorerImageFetch m_fetch;
    CUiCommandRunner m_runUiCommand;
    std::unique_ptr<NExplorer::CExplorer> m_page;
};

// The one shop window of the program. The account's thread reaches it only
// through here: a guarded pointer under a lock, each call queued to the GUI
// thread and dropped when the window is gone by then.
class CShopWindows {
public:
    // GUI thread. Opens the shop window or raises the one there is. The
    // account and page maker serve a new window.
    static CShopFrame* Open(IShopAccount& account, const CShopFrame::CPageMaker& makePage);
    // GUI thread: closes the window there is (the main frame closes).
    static void Close();
    // GUI thread: the window, or null.
    static CShopFrame* Current();

    // Any thread.
    static bool HasShop();
    // The advertisement panel follows the account's advertisement.
    static void RefreshAdvertisement();
    static void UpdatePageButtons(bool back, bool forward);
    static void ReloadShopPage();

    // The frame, as it comes and goes (GUI thread).
    static void Register(CShopFrame* frame);
    static void Unregister(CShopFrame* frame);

private:
    // Runs the call on the GUI thread with the window there is then.
    static void Queue(std::function<void(CShopFrame&)> call);
    static std::mutex s_lock;
    // Set while the frame lives; cleared by its destructor before anything
    // of it goes, so that a holder of the lock may queue calls to it.
    static CShopFrame* s_frame;
};

// The program's "shop" word: the shop window with the program's shop page,
// over the account; the page's UI commands go to the runner (GUI thread).
void OpenShop(CAccount& account, const CShopFrame::CUiCommandRunner& runUiCommand);
