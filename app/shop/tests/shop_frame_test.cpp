// The shop window: one at most, its keys (F5, Tab through the log-in form),
// the account's words, the background around the page, the side bars'
// layout, and closing while the page waits for the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/account_hooks.h"
#include "app/control_container.h"
#include "app/shop/shop_frame.h"
#include "app/shop/tests/shop_window_testing.h"

namespace {

using namespace NExplorer;

// Stands in for the account and notes each request as a short word, in order, so that a test can
// compare the whole sequence. The lock lets requests and the reading test be on different threads;
// Requests() returns a copy for the same reason.
class FakeAccount : public IShopAccount {
public:
    // A reload arrives as page -1 and is noted as "page -1", the entry that the F5, Refresh, Clear
    // cache and ReloadShopPage checks look for.
    void RequestPage(int page) override { Record("page " + std::to_string(page)); }
    void RequestHistoryBack() override { Record("back"); }
    void RequestHistoryForward() override { Record("forward"); }
    bool ShowsLoginForm() override { return loginForm.load(); }
    // Inline HTML, so the panel shows "Brushes" without a worker or a network.
    CString GetAdvertisement() override { return CString(u"data:text/html,<p>Brushes</p>"); }
    void GetPageButtons(bool& back, bool& forward) override { back = forward = false; }

    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Atomic, as a test sets it while the window's code may ask from elsewhere.
    std::atomic<bool> loginForm{true};

private:
    void Record(const std::string& request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// A log-in form (password2 shown or not) on a tall page; it records the
// texts it is handed, and on "hold" or "ask" waits for the window (a host
// command, a call on the GUI thread).
class LoginPage : public CExplorer {
public:
    LoginPage(IExplorerHost* host, IImageFetch* fetch, bool password2)
        : CExplorer(host, fetch), m_password2(password2)
    {
    }
    // The page's thread calls this class's overrides and fills m_texts, so the page is stopped
    // before those members are destroyed.
    ~LoginPage() override { Stop(); }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }
    // Set just before the page's thread makes its blocking call, so a test that sees it knows the
    // page is waiting or about to.
    std::atomic<bool> waiting{false};

protected:
    void BuildPage() override
    {
        // Taller than the 600-pixel frame of the tests, so the view has something to scroll; the
        // 800 pixels leave room beside the page in a 1000-pixel frame.
        SetSize(800, 2100);
        SetBackdropColour(CRgba{10, 20, 30, 255});
        const char16_t* names[] = {u"name", u"password", u"password2"};
        const char16_t* texts[] = {u"ann", u"secret", u"again"};
        // The edits stand at y 40, 80 and 120, each 24 high. The third is always made and only
        // hidden without password2, so Tab has to skip a widget that exists.
        for (int i = 0; i < 3; ++i) {
            CEdit* edit = AddEdit();
            edit->name = names[i];
            edit->text = texts[i];
            edit->x = 100, edit->y = 40 + 40 * i, edit->width = 200, edit->height = 24;
            edit->password = i > 0;
            edit->visible = i < 2 || m_password2;
        }
    }
    bool OnPageCommand(const CString& word, const CString& arguments) override
    {
        {
            // Locked for the push alone. The branches below can block until the GUI thread
            // answers, and a GUI thread waiting in Texts() for this lock would then never answer.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(ToUtf8(arguments.IsEmpty() ? word : word + u";" + arguments).GetString());
        }
        if (word == CString(u"backdrop")) {
            SetBackdropColour(CRgba{200, 210, 220, 255});
            RedrawPage();
        } else if (word == CString(u"hold")) {
            // Has to come before the command is sent: the send does not return while the window
            // serves nothing, and the test would wait for the flag in vain.
            waiting = true;
            CHostCommand command;
            command.kind = EHostCommand::HideEdit;
            SendHostCommand(command);
        } else if (word == CString(u"ask")) {
            waiting = true;
            RunOnGuiThread([] { return true; });
        }
        return true;
    }

private:
    bool m_password2;
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// Gives each test its own account and a way to open a real shop window on a LoginPage. The test's
// thread is the GUI thread, so events are handled only while a test serves them, which several
// tests use to hold calls in the queue.
class ShopFrame : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
    // Runs even after a failed ASSERT has left the test early, so the next test does not find this
    // one's window open.
    void TearDown() override { CShopWindows::Close(); }

    // Opens the shop window with a log-in page and waits for its picture.
    CShopFrame* Open(bool password2 = true)
    {
        CShopFrame* frame = CShopWindows::Open(
            account,
            [password2](CShopView& view, IShopWindow&, IImageFetch& fetch) -> std::unique_ptr<CExplorer> {
                return std::make_unique<CShopWindowPage<LoginPage>>(&view, &fetch, password2);
            });
        frame->resize(1000, 600);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros cannot be used in a
        // function that returns a value. The size set in BuildPage reaching the view shows that
        // the page has started and presented.
        EXPECT_TRUE(ServeUntil([&] { return frame->View()->GetPageSize() == QSize(800, 2100); }));
        return frame;
    }
    // The cast holds because the factory in Open builds each page from LoginPage.
    LoginPage& PageOf(CShopFrame* frame) { return static_cast<LoginPage&>(*frame->Page()); }
    // sendEvent delivers at once, so the key has been handled when this returns. With repeated set
    // the event is an auto-repeat, as from a key held down.
    static void Press(QWidget* target, int key, bool repeated = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
        QCoreApplication::sendEvent(target, &press);
    }

    // The same values as in LoginPage: the first from BuildPage, the second from its "backdrop"
    // command. They have to change together.
    static inline const QColor kBackdrop{10, 20, 30};
    static inline const QColor kOtherBackdrop{200, 210, 220};
    // Destroyed with the fixture, after TearDown has closed the window that holds a reference to
    // it.
    FakeAccount account;
};

TEST_F(ShopFrame, OpensOnceWithItsTitleAndRaisesTheOpenOne)
{
    CShopFrame* frame = Open();
    EXPECT_TRUE(CShopWindows::HasShop());
    EXPECT_EQ(frame->windowTitle(), "Lumivor shop -- Powered by Tessaro Explorer");
    // Made small on purpose, so the size checks below pass only if the second Open enlarges the
    // window.
    frame->resize(300, 200);
    // The empty factory shows that no second page is built while a window is open.
    EXPECT_EQ(CShopWindows::Open(account, {}), frame);
    // Raised at least half the screen large, centred.
    const QRect screen = frame->screen()->availableGeometry();
    EXPECT_GE(frame->width(), screen.width() / 2);
    EXPECT_GE(frame->height(), screen.height() / 2);
    // The two offsets are added up, so one pixel each way, from rounding odd and even sizes, still
    // passes.
    EXPECT_LE((frame->geometry().center() - screen.center()).manhattanLength(), 2);
    CShopWindows::Close();
    EXPECT_FALSE(CShopWindows::HasShop());
    EXPECT_EQ(CShopWindows::Current(), nullptr);
}

TEST_F(ShopFrame, FiveReloadsOncePerPressInTheViewAndInTheEditBox)
{
    CShopFrame* frame = Open();
    Press(frame->View()->GetCanvas(), Qt::Key_F5);
    Press(frame->View()->GetCanvas(), Qt::Key_F5, true);
    Press(frame->View()->GetCanvas(), Qt::Key_F5, true);
    Press(frame->View()->GetLineEdit(), Qt::Key_F5);
    Press(frame->View()->GetLineEdit(), Qt::Key_F5, true);
    // Five key events but two requests: the canvas's first press and the edit box's first press
    // count, their three repeats do not.
    EXPECT_EQ(account.Requests(), (std::vector<std::string>{"page -1", "page -1"}));
}

TEST_F(ShopFrame, TabMovesThroughTheLoginForm)
{
    struct Case {
        const char* name;
        bool password2;
        int start; // the edit clicked first: 0 name, 1 password, 2 password2
        bool loginForm;
        bool repeated;
        const char* shown; // the edit box's text afterwards
    };
    const Case cases[] = {
        {"name to password", true, 0, true, false, "secret"},
        {"password to password2", true, 1, true, false, "again"},
        {"password to name when password2 is hidden", false, 1, true, false, "ann"},
        {"password2 to name", true, 2, true, false, "ann"},
        {"a held key moves nothing", true, 0, true, true, "ann"},
        {"no log-in form: nothing moves", true, 0, false, false, "ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account.loginForm = c.loginForm;
        CShopFrame* frame = Open(c.password2);
        QLineEdit* edit = frame->View()->GetLineEdit();
        // Clicks at y 50, 90 or 130, inside the edits that start at 40, 80 and 120.
        frame->Page()->PostText(FormatText(u"OnClick;%d;%d", 150, 50 + 40 * c.start));
        ASSERT_TRUE(ServeUntil([&] { return edit->isVisibleTo(frame->View()->GetCanvas()); }));
        // Makes sure the intended edit is open, so that the text after Tab tells where the focus
        // went.
        ASSERT_EQ(edit->text(), QString::fromUtf16(c.start == 0   ? u"ann"
                                                   : c.start == 1 ? u"secret"
                                                                  : u"again"));
        Press(edit, Qt::Key_Tab, c.repeated);
        const QString shown = QString::fromUtf8(c.shown);
        // Where nothing should move, the text matches already and this returns at once; the pause
        // and second check below are what test those cases.
        ASSERT_TRUE(ServeUntil([&] { return edit->text() == shown; }));
        // Let a wrong move show before the next case.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(edit->text(), shown);
        // A password shows as "#".
        if (shown != "ann") {
            // One mark per character: "secret" is displayed as six.
            EXPECT_EQ(edit->displayText(), QString(shown.size(), QLatin1Char('#')));
        }
        // The next case needs a page with its own password2; with this window open, Open would
        // hand it back instead.
        CShopWindows::Close();
    }
}

TEST_F(ShopFrame, AMessageBoxShowsTheWholeEscapedTextAsTheUserReadsIt)
{
    CShopFrame* frame = Open();
    // The page's thread asks for the box.
    std::thread page([frame] {
        frame->ShowHtmlMessage(CString(u"Name &lt;img src=x onerror=alert(1)&gt; &amp; co; taken"));
    });
    // Joined before any event is served, so ShowHtmlMessage has to queue the box and return;
    // waiting for the GUI thread would hang here.
    page.join();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(ServeUntil([&] { return (box = frame->View()->findChild<QMessageBox*>()) != nullptr; }));
    // Reads the box's text as rich text, the way it is displayed. The img tag must come out as
    // plain characters, which shows that it stayed escaped on the way.
    QTextDocument shown;
    shown.setHtml(box->text());
    EXPECT_EQ(shown.toPlainText(), "Name <img src=x onerror=alert(1)> & co; taken");
    // The box is the window's: nothing reaches the page.
    EXPECT_TRUE(PageOf(frame).Texts().empty());
}

TEST_F(ShopFrame, ANewPageScrollsToTheTopLeft)
{
    CShopFrame* frame = Open();
    frame->View()->verticalScrollBar()->setValue(500);
    frame->View()->horizontalScrollBar()->setValue(10);
    // setValue clamps to the bar's range, so this confirms that the view really left the top
    // before it is sent back.
    ASSERT_NE(frame->View()->verticalScrollBar()->value(), 0);
    std::thread page([frame] { frame->ScrollToTop(); });
    page.join();
    ASSERT_TRUE(ServeUntil([&] { return frame->View()->verticalScrollBar()->value() == 0; }));
    EXPECT_EQ(frame->View()->horizontalScrollBar()->value(), 0);
}

TEST_F(ShopFrame, TheAccountsCallsArriveInOrderAndNoneAfterTheWindowWent)
{
    // The program's view of the shop, as the account thread calls it.
    CProgramAccountView view;
    EXPECT_FALSE(view.HasShop());
    CShopFrame* frame = Open();
    EXPECT_TRUE(view.HasShop());
    // This local name hides the fixture's account, hence this->account further down.
    std::thread account([&view] {
        for (int i = 0; i < 50; ++i)
            view.UpdatePageButtons(i % 2 == 0, i % 2 == 1);
        // The loop's last call, with i at 49, gives back false and forward true. This one reverses
        // both, so the buttons end up right only if the calls are handled in order.
        view.UpdatePageButtons(true, false);
        view.ReloadShopPage();
    });
    account.join();
    // The reload was posted last, so once its request is seen the button updates before it have
    // been carried out.
    ASSERT_TRUE(ServeUntil([&] { return !this->account.Requests().empty(); }));
    EXPECT_TRUE(frame->ToolBar()->BackButton()->isEnabled());
    EXPECT_FALSE(frame->ToolBar()->ForwardButton()->isEnabled());
    EXPECT_EQ(this->account.Requests(), (std::vector<std::string>{"page -1"}));
    // Queued, then the window goes: the calls are dropped.
    std::thread late([&view] {
        view.UpdatePageButtons(false, true);
        view.ReloadShopPage();
    });
    // Nothing has served events since these calls were made, so they are still queued when the
    // window closes.
    late.join();
    CShopWindows::Close();
    EXPECT_FALSE(view.HasShop());
    std::thread after([&view] { view.ReloadShopPage(); });
    after.join();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // Still the single reload from before: neither the queued calls nor the one made without a
    // window reached the account.
    EXPECT_EQ(this->account.Requests().size(), 1u);
}

// Every pixel of the image is the colour.
::testing::AssertionResult AllOf(const QImage& image, const QColor& colour)
{
    // Stops at the first pixel that differs and reports its place and colour. An image without
    // pixels passes, so the grabbed rectangle must not be empty.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return ::testing::AssertionFailure()
                       << x << "," << y << " is " << image.pixelColor(x, y).name().toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(ShopFrame, ThePagesBackdropShowsAroundItAndTheViewScrollsWiderThanThePage)
{
    CShopFrame* frame = Open();
    QWidget* canvas = frame->View()->GetCanvas();
    // The canvas is 200 pixels wider than the 800-pixel page; the strip from x 800 is where the
    // backdrop has to show.
    EXPECT_EQ(canvas->size(), QSize(1000, 2100));
    ASSERT_TRUE(ServeUntil(
        [&] { return canvas->grab(QRect(800, 0, 1, 1)).toImage().pixelColor(0, 0) == kBackdrop; }));
    EXPECT_TRUE(AllOf(canvas->grab(QRect(800, 0, 200, 600)).toImage(), kBackdrop));
    // A window wider than the scrolled area shows the same colour beyond it.
    frame->resize(1300, 600);
    QCoreApplication::processEvents();
    // Grabbed from the viewport, as x 1000 lies beyond the canvas and only the viewport paints
    // there.
    EXPECT_TRUE(AllOf(frame->View()->viewport()->grab(QRect(1000, 0, 60, 60)).toImage(), kBackdrop));
    // The page's new backdrop replaces the old one everywhere.
    frame->Page()->PostText(CString(u"backdrop"));
    // Served until the new colour arrives, since the page changes it on its own thread after the
    // posted text.
    ASSERT_TRUE(ServeUntil([&] {
        return frame->View()->viewport()->grab(QRect(1000, 0, 1, 1)).toImage().pixelColor(0, 0) ==
               kOtherBackdrop;
    }));
    EXPECT_TRUE(AllOf(canvas->grab(QRect(800, 0, 200, 600)).toImage(), kOtherBackdrop));
}

TEST_F(ShopFrame, TheAdvertisementPanelShowsThePagesBackdropWhereItsAdvertisementPaintsNothing)
{
    CShopFrame* frame = Open();
    frame->resize(1100, 600);
    frame->ShowSideBars(true);
    frame->LayoutSideBars();
    CDialogExplorerAdvertisement* panel = frame->Advertisement();
    ASSERT_TRUE(ServeUntil([&] { return panel->toPlainText() == "Brushes"; }));
    ASSERT_TRUE(
        ServeUntil([&] { return frame->grab(QRect(800, 0, 1, 1)).toImage().pixelColor(0, 0) == kBackdrop; }));
    // Below the advertisement's one line, the panel is see-through.
    const QImage below = frame->grab(QRect(panel->x(), panel->y() + 100, panel->width(), 100)).toImage();
    // Grabbed from the frame, not from the panel, so the image holds what shows through from
    // behind. A hundred pixels down is well clear of the single line of text.
    EXPECT_TRUE(AllOf(below, kBackdrop));
    // With no advertisement at all, the whole panel is.
    panel->Navigate(CString());
    ASSERT_TRUE(ServeUntil([&] { return panel->toPlainText().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(AllOf(frame->grab(panel->geometry()).toImage(), kBackdrop));
}

TEST_F(ShopFrame, TheSideBarsFollowTheWidthAndTheScroll)
{
    CShopFrame* frame = Open();
    struct Case {
        int frameWidth, scroll;
        int panelX, panelWidth, barX;
    };
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->View()->verticalScrollBar()->isVisible());
    // The bar's width depends on the style, so the cases add it to the width they want the view to
    // have.
    const int v = frame->View()->verticalScrollBar()->width();
    // The panel starts at 800 less the scroll and fills the rest of the view, from 1 to 200
    // pixels; the tool bar stands at 103 less the scroll. At 700 + v scrolled by 150, the panel is
    // at 650 with 700 - 650 = 50 pixels, and the bar at 103 - 150 = -47. A 1200-pixel frame would
    // leave more than 200, but the panel stops there.
    const Case cases[] = {
        {1200, 0, 800, 200, 103},
        {700, 0, 800, 1, 103}, // narrower than the page and its scroll bar: one pixel
        {800 + v, 0, 800, 1, 103},
        {900 + v, 0, 800, 100, 103},
        {700 + v, 150, 650, 50, -47}, // scrolled right
        {700 + v, 300, 500, 200, -197},
    };
    frame->ShowSideBars(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameWidth) + " scrolled " + std::to_string(c.scroll));
        frame->resize(c.frameWidth, 600);
        // The scroll range follows the new width, so the resize has to be handled before the
        // scroll is set; otherwise the value could be clamped to the old range.
        QCoreApplication::processEvents();
        frame->View()->horizontalScrollBar()->setValue(c.scroll);
        ASSERT_EQ(frame->View()->horizontalScrollBar()->value(), c.scroll);
        // Called directly, so the positions are current when they are checked.
        frame->LayoutSideBars();
        EXPECT_EQ(frame->Advertisement()->x(), c.panelX);
        EXPECT_EQ(frame->Advertisement()->width(), c.panelWidth);
        EXPECT_EQ(frame->ToolBar()->x(), c.barX);
    }
}

TEST_F(ShopFrame, TheToolBarDrivesTheAccountsHistory)
{
    CShopFrame* frame = Open();
    // The fake account offers neither direction, and click() does nothing on a disabled button.
    frame->ToolBar()->SetPageButtons(true, true);
    frame->ToolBar()->BackButton()->click();
    frame->ToolBar()->ForwardButton()->click();
    frame->ToolBar()->RefreshButton()->click();
    frame->ToolBar()->DeleteButton()->click();
    // Clear cache also loads the page again, hence the second "page -1".
    EXPECT_EQ(account.Requests(), (std::vector<std::string>{"back", "forward", "page -1", "page -1"}));
}

TEST_F(ShopFrame, ClosingWhileThePageWaitsForTheWindowNeverHangs)
{
    // Each round draws a whole page, which takes the instrumented pixel code
    // of a sanitizer build over a second: fewer rounds there.
    const int rounds = kUnderSanitizer ? 10 : 100;
    // The two ways a page can block on the window: "hold" sends a host command, "ask" runs a call
    // on the GUI thread.
    for (const char* wait : {"hold", "ask"}) {
        for (int i = 0; i < rounds; ++i) {
            SCOPED_TRACE(std::string(wait) + " " + std::to_string(i));
            CShopFrame* frame = Open();
            frame->Page()->PostText(FromUtf8(wait));
            // This thread serves nothing now: the page waits for it.
            ASSERT_TRUE(WaitUntil([&] { return PageOf(frame).waiting.load(); }));
            const auto start = std::chrono::steady_clock::now();
            // Alternates the two ways of closing, so each is tried against each kind of wait.
            if (i % 2 == 0)
                frame->close(); // the close box
            else
                CShopWindows::Close(); // the main frame closes
            // The shop has to count as gone at once, before any further event is served.
            EXPECT_FALSE(CShopWindows::HasShop());
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            // Carries out pending deleteLater calls, as no event loop runs here to do it; closed
            // windows could otherwise pile up over the rounds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace
