// The shop's navigation bar (its slide and buttons) and the advertisement
// panel (what it shows, which links it follows).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>
#include <vector>

#include "app/shop/shop_tool_bar.h"
#include "app/shop/tests/shop_window_testing.h"
#include "foundation/text/dictionary.h"

namespace {

// ---------------------------------------------------------------------------
// The slide

struct SlideCase {
    // Given to SCOPED_TRACE, so that a failed comparison names the case it came from.
    const char* name;
    // Pointer points, one a tick; the bar's top after each, and its state at
    // the end.
    std::vector<QPoint> pointer;
    // Needs one entry for each pointer point, because the test records a top after every tick and
    // compares the two vectors whole.
    std::vector<int> tops;
    CToolSlide::EState end;
};

// A top of -48 is fully up and 0 fully down, so a whole slide takes 48 / 16 = 3 ticks. Each case
// feeds its points to a fresh slide and compares the full path of tops, so a step that is missing,
// doubled or late shows up even when the end state is right.
TEST(ToolSlide, FollowsThePointerInStepsOfSixteenPixels)
{
    // At a top of -48 and a height of 67 the bar still shows rows 0 to 18, so the grip at y 10
    // lies on it. The point inBar at y 40 is on the bar only after it has come down some way.
    const QPoint grip(150, 10), inBar(150, 40), below(150, 300), above(150, -5), beside(60, 10);
    const std::vector<SlideCase> cases = {
        {"pointer elsewhere: stays up", {below, beside}, {-48, -48}, CToolSlide::Hidden},
        // Once started, a slide ends wherever the pointer goes.
        {"pointer on the grip: slides down", {grip, below, below}, {-32, -16, 0}, CToolSlide::Shown},
        // Down, then the pointer goes: three steps back up.
        {"pointer leaves: slides up",
         {grip, grip, grip, inBar, below, below, below, below},
         {-32, -16, 0, 0, -16, -32, -48, -48},
         CToolSlide::Hidden},
        {"leaving the view upwards above the bar keeps it down",
         {grip, grip, grip, above, above},
         {-32, -16, 0, 0, 0},
         CToolSlide::Shown},
        // The right edge counts as above the bar; one past it does not.
        {"above the right edge", {grip, grip, grip, QPoint(285, -5)}, {-32, -16, 0, 0}, CToolSlide::Shown},
        {"above one past the right edge",
         {grip, grip, grip, QPoint(286, -5)},
         {-32, -16, 0, -16},
         CToolSlide::SlidingUp},
        // The right edge itself is outside the rectangle.
        {"grip's right edge is outside", {QPoint(285, 10)}, {-48}, CToolSlide::Hidden},
    };
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        CToolSlide slide;
        // Left 103 plus width 182 gives a right edge of 285, with 284 as the last column inside.
        // The edge cases above depend on these numbers, so a changed size stops the test here
        // first.
        ASSERT_EQ(slide.GetRectangle(), QRect(103, -48, 182, 67));
        std::vector<int> tops;
        for (const QPoint& point : c.pointer) {
            slide.Tick(point.x(), point.y());
            tops.push_back(slide.GetRectangle().top());
        }
        EXPECT_EQ(tops, c.tops);
        EXPECT_EQ(slide.GetState(), c.end);
    }
}

// Checks that the hit test moves with the bar: after the shift the pointer is compared with the
// new left edge, not with the one the slide was built with.
TEST(ToolSlide, AShiftedBarTakesThePointerWhereItIsNow)
{
    // The scroll is taken off the unscrolled left edge: 103 - 40 = 63.
    CToolSlide slide(40); // scrolled 40 pixels to the right
    EXPECT_EQ(slide.GetRectangle().left(), 63);
    // A shift is relative to the present place: 63 - 20 = 43.
    slide.Shift(-20);
    // Column 42 is just outside the bar and 43 is its first column, so the left edge counts as
    // inside, unlike the right one. The first tick leaves the bar up, the second takes it from -48
    // to -32.
    EXPECT_FALSE(slide.Tick(42, 10));
    EXPECT_TRUE(slide.Tick(43, 10));
    EXPECT_EQ(slide.GetRectangle(), QRect(43, -32, 182, 67));
}

// Drives a real bar with actions that only record their names, so the order and number of calls
// can be compared. The expected geometry uses the same numbers as the slide tests, which ties the
// widget's place to the slide's rectangle.
TEST(ToolBar, ButtonsRunTheirActionsAndFollowTheHistory)
{
    // A QWidget cannot be created without a QApplication, so the test stops here when there is
    // none.
    ASSERT_TRUE(EnsureApplication());
    QWidget frame;
    std::vector<std::string> ran;
    CDialogExplorerTool::CActions actions;
    actions.back = [&] { ran.push_back("back"); };
    actions.forward = [&] { ran.push_back("forward"); };
    actions.refresh = [&] { ran.push_back("refresh"); };
    actions.deleteCache = [&] { ran.push_back("delete"); };
    CDialogExplorerTool bar(&frame, &frame, actions, 0);
    EXPECT_EQ(bar.geometry(), QRect(103, -48, 182, 67));
    EXPECT_EQ(bar.BackButton()->text(), "Backward");
    EXPECT_EQ(bar.DeleteButton()->text(), "Clear cache");
    // Nothing to go back or forward to yet.
    bar.BackButton()->click();
    bar.ForwardButton()->click();
    EXPECT_TRUE(ran.empty());
    // Back is now allowed and forward still is not. Of the four clicks that follow three may be
    // recorded, and "forward" must be missing from the list.
    bar.SetPageButtons(true, false);
    bar.BackButton()->click();
    bar.ForwardButton()->click();
    bar.RefreshButton()->click();
    bar.DeleteButton()->click();
    EXPECT_EQ(ran, (std::vector<std::string>{"back", "refresh", "delete"}));
    bar.Tick(QPoint(150, 10));
    EXPECT_EQ(bar.geometry(), QRect(103, -32, 182, 67));
    // Sets the left edge to an absolute place and must keep the height the slide has reached, here
    // a top of -32.
    bar.MoveLeftTo(3);
    EXPECT_EQ(bar.geometry(), QRect(3, -32, 182, 67));
}

// The caption's width comes from the button's own font, so a longer translation or another font
// can fail this test. A caption 50 pixels wide, for example, needs a button of at least 56.
TEST(ToolBar, EveryCaptionFitsItsButtonInEachLanguage)
{
    ASSERT_TRUE(EnsureApplication());
    InitDictionary();
    QWidget frame;
    for (const char16_t* language : {u"en-us", u"zh-cn"}) {
        ASSERT_TRUE(SelectLanguageByCode(CString(language)));
        // Built after the language is selected, so that each round measures a bar created under
        // its own language.
        CDialogExplorerTool bar(&frame, &frame, {}, 0);
        for (QPushButton* button :
             {bar.BackButton(), bar.ForwardButton(), bar.RefreshButton(), bar.DeleteButton()}) {
            // The caption's width and a margin of three pixels on each side.
            const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 6;
            EXPECT_FALSE(button->text().isEmpty());
            EXPECT_LE(needed, button->width()) << button->text().toStdString();
        }
    }
    // The selected language outlasts this test, and other tests in the process compare English
    // captions such as "Backward".
    SelectLanguageByCode(CString(u"en-us"));
}

// ---------------------------------------------------------------------------
// The advertisement panel

class AdvertisementPanel : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
    // Declared before the panel, whose callback writes to it: members are destroyed in reverse
    // order, so the vector outlives the panel.
    std::vector<std::string> opened;
    CDialogExplorerAdvertisement panel{
        nullptr, [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); }};
};

TEST_F(AdvertisementPanel, InlineHtmlShowsInThePanelWithItsOwnBodyAndHtmlTags)
{
    // The bold tag splits the sentence in the markup only; the plain text must join it again to
    // "Spring brushes". The script's source must not turn up as text.
    panel.Navigate(CString(u"data:text/html,<html><body><b>Spring</b> brushes<script>document.write('x')"
                           u"</script></body></html>"));
    ASSERT_TRUE(ServeUntil([&] { return panel.toPlainText().contains("Spring brushes"); }));
    EXPECT_FALSE(panel.toPlainText().contains("document.write"));
    // Another text that is neither inline nor an address shows nothing.
    panel.Navigate(CString(u"ftp://example.invalid/"));
    // The panel still holds the inline text from above, so an empty text proves that the refused
    // address cleared it.
    ASSERT_TRUE(ServeUntil([&] { return panel.toPlainText().isEmpty(); }));
}

TEST_F(AdvertisementPanel, PopOutLinksOpenOnlyWebAddresses)
{
    struct Case {
        const char* link;
        const char* opened; // "" when nothing may open
    };
    const Case cases[] = {
        {"http://shop.example/sale_pop_window_for_advertisement", "http://shop.example/sale"},
        {"https://shop.example/a?b=1_pop_window_for_advertisement", "https://shop.example/a?b=1"},
        {"javascript:alert(1)_pop_window_for_advertisement", ""},
        {"file:///etc/passwd_pop_window_for_advertisement", ""},
        {"JavaScript:alert(1)//http://x_pop_window_for_advertisement", ""},
        {"http:_pop_window_for_advertisement", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        // Emits the browser's own signal in place of a mouse click, so the test needs no layout or
        // link position.
        emit panel.anchorClicked(QUrl(QString::fromUtf8(c.link)));
        // Nothing opened is an empty vector, not a vector with one empty string, so a callback
        // made with an empty address would fail the case.
        const std::vector<std::string> expected =
            *c.opened == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.opened};
        EXPECT_EQ(opened, expected);
    }
}

TEST_F(AdvertisementPanel, LoadsNothingRemoteForTheInlineHtml)
{
    for (const char* address :
         {"http://127.0.0.1:1/x.png", "https://shop.example/x.png", "file:///etc/hostname"}) {
        SCOPED_TRACE(address);
        // An invalid QVariant means the panel supplies no data for the image. Local files are
        // refused like remote addresses.
        EXPECT_FALSE(
            panel.loadResource(QTextDocument::ImageResource, QUrl(QString::fromUtf8(address))).isValid());
    }
}

TEST_F(AdvertisementPanel, AWebAddressIsFetchedAndItsHtmlShown)
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The blank line ends the request's headers, and the answer waits for it.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            const QByteArray body = "<html><body><i>Brush week</i> on now</body></html>";
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending bytes are written, so the body is not cut short.
            socket->disconnectFromHost();
        });
    });
    // The process id sets the address apart from that of another run that was given the same port.
    const QString address = QStringLiteral("http://127.0.0.1:%1/advertisement_%2.html")
                                .arg(server.serverPort())
                                .arg(QCoreApplication::applicationPid());
    panel.Navigate(
        CString(reinterpret_cast<const char16_t*>(address.utf16()), static_cast<int>(address.size())));
    // The server lives in this thread as well, so it can accept and answer only while ServeUntil
    // processes events.
    EXPECT_TRUE(ServeUntil([&] { return panel.toPlainText().contains("Brush week on now"); }))
        << panel.toPlainText().toStdString();
}

} // namespace
