// The widget page's window: what it shows, the native controls it floats over
// the page on the page's host commands, and stopping a page that waits for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QListWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/shop/explorer_window.h"
#include "app/shop/tests/shop_window_testing.h"

namespace {

using namespace NExplorer;

// A page that records its page commands.
class RecordingPage : public CExplorer {
public:
    using CExplorer::CExplorer;
    ~RecordingPage() override { Stop(); }
    std::vector<std::string> Commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // Moves the pointer and waits until the page's thread has taken it.
    void PointAt(int x, int y)
    {
        SetPendingPair(x, y);
        const int64_t point = int64_t{x} << 32 | y;
        ASSERT_TRUE(WaitUntil([&] { return m_point.load() == point; }));
    }

protected:
    void MouseMoved(int32_t x, int32_t y) override
    {
        CExplorer::MouseMoved(x, y);
        m_point.store(int64_t{x} << 32 | y);
    }
    bool OnPageCommand(const CString& word, const CString& arguments) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const CString whole = arguments.IsEmpty() ? word : word + u";" + arguments;
        m_commands.push_back(ToUtf8(whole).GetString());
        return true;
    }
    void BuildPage() override
    {
        CText* title = AddText();
        title->x = 10, title->y = 10, title->width = 300, title->height = 24;
        title->text = u"Search the shop";
        CEdit* words = AddEdit();
        words->name = u"words";
        words->x = 10, words->y = 40, words->width = 200, words->height = 24;
        words->text = u"flowers";
        words->command = u"search";
        CDropList* order = AddDropList();
        order->name = u"order";
        order->x = 10, order->y = 80, order->width = 200, order->height = 24;
        order->items = {u"Newest", u"Cheapest", u"Most bought"};
        order->command = u"order;";
        order->SetSelection(0);
        CCheckBox* box = AddCheckBox();
        box->x = 230, box->y = 40, box->width = 150, box->height = 20;
        box->text = u"Members & friends";
        box->checked = true;
        CButton* go = AddButton();
        go->x = 230, go->y = 80, go->width = 100, go->height = 24;
        go->text = u"Search";
        go->command = u"search_now";
        CDate* dates = AddDate();
        dates->x = 10, dates->y = 120, dates->width = 240, dates->height = 24;
        dates->range = true;
        dates->fontSize = 16;
        dates->borderStyle = kBorderSunken;
        dates->borderWidth = 1;
        dates->background = true;
        dates->SetRange(1546300800, 1577836800);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::atomic<int64_t> m_point{-1};
};

class ExplorerWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureApplication());
        window.resize(420, 200);
        window.Attach(&page);
        page.SetSize(400, 300);
        page.Start();
        page.PostText(u"Go");
        ASSERT_TRUE(ServeUntil([&] { return window.GetPicture().width() == 400; }));
    }
    // The page outlives the window, which stops it when it goes.
    RecordingPage page{&window};
    CExplorerWindow window;
};

TEST_F(ExplorerWindow, ShowsThePagesPictureAtItsSize)
{
    EXPECT_EQ(window.GetCanvas()->size(), QSize(400, 300));
    // The button's raised border and grey face.
    EXPECT_EQ(window.GetPicture().pixel(236, 99) & 0xFFFFFF, 0xE6E6E6u);
    EXPECT_EQ(window.GetPicture().pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ExplorerWindow, TheEditBoxTakesTheFocusWidgetsTextAndGivesItBack)
{
    page.PostText(u"OnClick;20;50");
    ASSERT_TRUE(ServeUntil([&] { return window.GetLineEdit()->isVisibleTo(window.GetCanvas()); }));
    EXPECT_EQ(window.GetLineEdit()->text(), "flowers");
    EXPECT_EQ(window.GetLineEdit()->geometry(), QRect(10, 40, 200, 24));
    window.GetLineEdit()->setText("roses & tulips");
    page.PostText(u"OnClick;390;290");
    ASSERT_TRUE(ServeUntil([&] { return !page.Commands().empty(); }));
    EXPECT_EQ(page.Commands(), (std::vector<std::string>{"search"}));
    EXPECT_TRUE(window.GetLineEdit()->isHidden());
}

TEST_F(ExplorerWindow, TheListBoxShowsBelowTheDropListAndPostsTheChoice)
{
    page.PointAt(20, 90);
    page.PostText(u"OnClick;20;90");
    page.PostText(u"OnButtonDown;20;90");
    ASSERT_TRUE(ServeUntil([&] { return window.GetList()->isVisibleTo(window.GetCanvas()); }));
    EXPECT_EQ(window.GetList()->count(), 3);
    EXPECT_EQ(window.GetList()->currentRow(), 0);
    EXPECT_EQ(window.GetList()->geometry().topLeft(), QPoint(10, 104));
    window.GetList()->setCurrentRow(2); // as the arrow keys would
    ASSERT_TRUE(ServeUntil([&] { return !page.Commands().empty(); }));
    EXPECT_EQ(page.Commands(), (std::vector<std::string>{"order;Most bought"}));
    ASSERT_TRUE(ServeUntil([&] { return window.GetList()->isHidden(); }));
}

TEST_F(ExplorerWindow, ClosingWhileThePageWaitsForAHostCommandEndsAtOnce)
{
    page.PostText(u"OnClick;20;50"); // the edit asks for the edit box...
    Sleep(50);                       // ...and waits: this thread serves nothing
    const auto start = std::chrono::steady_clock::now();
    page.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The command queued before the stop is dropped, not carried out.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(window.GetLineEdit()->isHidden());
}

// The window as a user sees it, with the edit box and the calendar open;
// kept for a look when LUMIVOR_EXPLORER_SHOT names a file.
TEST_F(ExplorerWindow, Screenshot)
{
    const char* shot = std::getenv("LUMIVOR_EXPLORER_SHOT");
    if (shot == nullptr)
        GTEST_SKIP() << "LUMIVOR_EXPLORER_SHOT is not set";
    window.resize(420, 380);
    window.show();
    page.PointAt(150, 130);
    page.PostText(u"OnClick;20;50");
    ASSERT_TRUE(ServeUntil([&] { return window.GetLineEdit()->isVisibleTo(window.GetCanvas()); }));
    page.PostText(u"OnClick;150;130");
    page.PostText(u"OnButtonDown;150;130");
    ASSERT_TRUE(ServeUntil([&] { return window.GetCalendar()->isVisibleTo(window.GetCanvas()); }));
    ASSERT_TRUE(window.grab().save(shot));
}

} // namespace
