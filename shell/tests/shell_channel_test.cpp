// The channel between the main program and the pages, both ends in one
// process: the plug-in library driven by a stand-in page host, and the
// program's CShellChannel with a clock of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_string.h"
#include "plugin/shell_section.h"
#include "plugin/tests/channel_log.h"
#include "plugin/tests/fake_page_host.h"
#include "plugin/tests/pending_rows.h"
#include "plugin/tests/test_section.h"
#include "shell/shell_channel.h"

namespace {

constexpr PP_Instance kTool = 1;
constexpr PP_Instance kDialog = 2;

class ShellChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearShellSection(g_shell_section);
        CChannelLog::Start();
        ASSERT_TRUE(m_host.Started());
    }
    void TearDown() override
    {
        m_host.StopAutoAcknowledge();
        CChannelLog::Stop();
    }

    // A clock that moves only when the channel sleeps. Now and then a short real
    // pause lets the page threads run; a yield at every step would cost a whole
    // time slice each on a busy machine (tens of seconds for a 20000 ms wait).
    CShellChannel::Services FakeTime()
    {
        CShellChannel::Services services;
        services.tick = [this] { return m_now.load(); };
        services.sleep = [this](uint32_t ms) {
            m_now += ms;
            if (++m_fakeSleeps % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
        services.hostAlive = [this] { return m_hostAlive.load(); };
        services.fatalStartFailure = [this] { ++m_fatalFailures; };
        return services;
    }
    CShellChannel::Services RealTime()
    {
        CShellChannel::Services services;
        services.hostAlive = [this] { return m_hostAlive.load(); };
        services.fatalStartFailure = [this] { ++m_fatalFailures; };
        return services;
    }

    static std::vector<std::string> ReceiveAll(CShellChannel& channel)
    {
        std::vector<std::string> texts;
        CString text;
        while (channel.Receive(text))
            texts.push_back(ToUtf8Std(text.View()));
        return texts;
    }

    // Texts of the pending core-to-shell rows, by row number.
    static std::vector<std::string> PendingRows() { return PendingCoreToShellTexts(); }

    static char16_t RowState(int number)
    {
        CShellSectionLock lock;
        return LoadRowState(CoreToShellRow(g_shell_section, number));
    }

    // Marks a core-to-shell row delivered at `tick`, as the plug-in does.
    static void MarkDelivered(int number, uint32_t tick)
    {
        CShellSectionLock lock;
        char16_t* row = CoreToShellRow(g_shell_section, number);
        StoreRowTick(row, tick);
        StoreRowState(row, kRowDelivered);
    }

    // Frees a core-to-shell row, as the plug-in does on an acknowledgement.
    static void FreeRow(int number)
    {
        CShellSectionLock lock;
        StoreRowState(CoreToShellRow(g_shell_section, number), kRowFree);
    }

    static int FirstFreeSmallRow()
    {
        CShellSectionLock lock;
        for (int number = kCoreToShellBigRowCount; number < kCoreToShellRowCount; ++number) {
            if (LoadRowState(CoreToShellRow(g_shell_section, number)) == kRowFree)
                return number;
        }
        return -1;
    }

    // Waits (real time) until the row has the state.
    static bool WaitForRowState(int number, char16_t state)
    {
        for (int i = 0; i < 5000; ++i) {
            if (RowState(number) == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void InitialisePage(CShellChannel& channel, PP_Instance page, const std::string& windowId)
    {
        m_host.PageSends(page, "intialize;" + windowId);
        CString text;
        ASSERT_TRUE(channel.Receive(text));
        EXPECT_EQ(ToUtf8Std(text.View()), "intialize;" + windowId);
    }

    // Sends a message to a page that has announced itself and waits until the
    // plug-in has delivered it; returns the row number the page was given.
    int Deliver(CShellChannel& channel, PP_Instance page, const char16_t* window, const CString& message)
    {
        const size_t before = m_host.Posted(page).size();
        EXPECT_TRUE(channel.Send(message, window, false, false));
        if (!m_host.WaitForPosts(page, before + 1))
            return -1;
        const int row = std::stoi(m_host.Posted(page)[before]);
        EXPECT_TRUE(WaitForRowState(row, kRowDelivered));
        return row;
    }

    // "tool" and "dialog" pages that have announced themselves.
    void InitialiseToolAndDialog(CShellChannel& channel)
    {
        ASSERT_TRUE(m_host.CreatePage(kTool));
        ASSERT_TRUE(m_host.CreatePage(kDialog));
        InitialisePage(channel, kTool, "tool");
        InitialisePage(channel, kDialog, "dialog");
    }

    static std::string Acknowledgement(int row) { return "kernel_command_finished;" + std::to_string(row); }

    CFakePageHost m_host;
    std::atomic<uint32_t> m_now{100000};
    std::atomic<uint32_t> m_fakeSleeps{0};
    std::atomic<bool> m_hostAlive{true};
    std::atomic<int> m_fatalFailures{0};
};

TEST_F(ShellChannelTest, PageMessagesReachTheProgramInTheOrderThePageSentThem)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    m_host.PageSends(kTool, "first;1");
    m_host.PageSends(kTool, "second;2");
    m_host.PageSends(kTool, "third;3");
    CString text;
    ASSERT_TRUE(channel.Receive(text));
    EXPECT_EQ(text, u"first;1");
    // The freed row 0 is the first free row, so the fourth message lands in a
    // lower row than the second and third.
    m_host.PageSends(kTool, "fourth;4");
    EXPECT_EQ(ReceiveAll(channel), (std::vector<std::string>{"second;2", "third;3", "fourth;4"}));
}

TEST_F(ShellChannelTest, AWindowIdFromIntializeRoutesRowsToItsPage)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    ASSERT_TRUE(m_host.CreatePage(kDialog));
    // Before its "intialize;" a page gets nothing: the row stays pending.
    ASSERT_TRUE(channel.Send(u"early", u"tool", false, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(m_host.Posted(kTool).empty());
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"tool,4,early"});

    InitialisePage(channel, kTool, "tool");
    ASSERT_TRUE(m_host.WaitForPosts(kTool, 1));
    EXPECT_EQ(m_host.Posted(kTool), std::vector<std::string>{"4,early"});
    EXPECT_TRUE(WaitForRowState(4, kRowDelivered));

    // A row for "dialog" never goes to "tool".
    ASSERT_TRUE(channel.Send(u"to dialog,\u00e9\U0001F600", u"dialog", false, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_host.Posted(kTool).size(), 1u);
    InitialisePage(channel, kDialog, "dialog");
    ASSERT_TRUE(m_host.WaitForPosts(kDialog, 1));
    EXPECT_EQ(m_host.Posted(kDialog), std::vector<std::string>{"5,to dialog,\xC3\xA9\xF0\x9F\x98\x80"});
}

TEST_F(ShellChannelTest, APageFreesOnlyTheRowsDeliveredToItAndTheProgramHearsNothing)
{
    CShellChannel channel(FakeTime());
    InitialiseToolAndDialog(channel);
    struct Case {
        const char* what;
        const char16_t* window; // where the row goes
        PP_Instance page;       // the page that is given it (0: none, it stays pending)
        std::string number;     // acknowledged by "tool"; "#": the row's own number
        bool freed;
    };
    const Case cases[] = {
        {"its own row", u"tool", kTool, "#", true},
        {"a row delivered to another page", u"dialog", kDialog, "#", false},
        {"a number that names no row", u"tool", kTool, "64", false},
        {"a negative number", u"tool", kTool, "-1", false},
        {"no number", u"tool", kTool, "", false},
        {"not a number", u"tool", kTool, "x", false},
        {"a pending row", u"color_select", 0, "#", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int row = FirstFreeSmallRow();
        if (c.page != 0) {
            row = Deliver(channel, c.page, c.window, u"message");
        } else {
            ASSERT_TRUE(channel.Send(u"message", c.window, false, false));
        }
        ASSERT_GE(row, kCoreToShellBigRowCount);
        const char16_t before = RowState(row);
        m_host.PageSends(kTool,
                         "kernel_command_finished;" + (c.number == "#" ? std::to_string(row) : c.number));
        EXPECT_EQ(RowState(row), c.freed ? kRowFree : before);
        // The page that was given the row still frees it.
        if (!c.freed && c.page != 0) {
            m_host.PageSends(c.page, Acknowledgement(row));
            EXPECT_EQ(RowState(row), kRowFree);
        }
        CString text;
        EXPECT_FALSE(channel.Receive(text));
    }

    // A row whose text names another row (as a forged or damaged row would):
    // the page acknowledges the number it was given, which frees nothing.
    const int other = Deliver(channel, kDialog, u"dialog", u"for the dialog");
    const int forged = FirstFreeSmallRow();
    ASSERT_GE(forged, 0);
    // Counted before the row is committed: the page host may deliver it at once.
    const size_t posted = m_host.Posted(kTool).size();
    {
        CShellSectionLock lock;
        g_shell_section.coreToShellSequence[forged].store(g_shell_section.nextCoreToShellSequence++);
        CommitRow(CoreToShellRow(g_shell_section, forged),
                  u"tool," + FromUtf8Std(std::to_string(other)) + u",forged");
    }
    ASSERT_TRUE(m_host.WaitForPosts(kTool, posted + 1));
    EXPECT_EQ(m_host.Posted(kTool).back(), std::to_string(other) + ",forged");
    ASSERT_TRUE(WaitForRowState(forged, kRowDelivered));
    m_host.PageSends(kTool, Acknowledgement(other));
    EXPECT_EQ(RowState(other), kRowDelivered);
    EXPECT_EQ(RowState(forged), kRowDelivered);
}

TEST_F(ShellChannelTest, ARowTakenBackFromAPageIsFreedOnlyByThePageThatHasItNow)
{
    CShellChannel channel(FakeTime());
    InitialiseToolAndDialog(channel);
    const int row = Deliver(channel, kTool, u"tool", u"slow");
    ASSERT_EQ(row, kCoreToShellBigRowCount);
    // Every other small row is pending for a page that does not exist.
    for (int number = row + 1; number < kCoreToShellRowCount; ++number)
        ASSERT_TRUE(channel.Send(u"filler", u"color_select", false, false));
    // "tool" does not acknowledge in time: the row is taken back for "dialog".
    m_now = LoadRowTick(CoreToShellRow(g_shell_section, row)) + CShellChannel::kRowReuseMs + 1;
    ASSERT_EQ(Deliver(channel, kDialog, u"dialog", u"next"), row);
    m_host.PageSends(kTool, Acknowledgement(row));
    EXPECT_EQ(RowState(row), kRowDelivered);
    m_host.PageSends(kDialog, Acknowledgement(row));
    EXPECT_EQ(RowState(row), kRowFree);
}

TEST_F(ShellChannelTest, OnlyPendingRowsArePageMessages)
{
    CShellChannel channel(FakeTime());
    // A row in the delivered state, with a text after it, written by something
    // other than a page.
    {
        CShellSectionLock lock;
        CommitRow(g_shell_section.shellToCore[0], u"\u0001zoom_all");
    }
    ASSERT_TRUE(m_host.CreatePage(kTool));
    m_host.PageSends(kTool, "zoom_in");
    // A page cannot write one: its text would begin with that state.
    m_host.PageSends(kTool, "\x01zoom_out");
    EXPECT_TRUE(CChannelLog::Mentions("beginning with a row state"));
    EXPECT_EQ(ReceiveAll(channel), std::vector<std::string>{"zoom_in"});
}

TEST_F(ShellChannelTest, AHashCommandReplacesOnlyAPendingPreviewOfTheSameControl)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    struct Case {
        std::vector<std::string> sent;
        std::vector<std::string> received;
    };
    const std::string a =
        "#this_call_double;0x0000000000000A00;0x0000000000000B00;Eyebrow::SetStartThicknessRate;";
    const std::string b =
        "#this_call_double;0x0000000000000A00;0x0000000000000C00;Eyebrow::SetEndThicknessRate;";
    const std::string c = "#block_set_color_1;0x0000000000000E00;";
    const Case cases[] = {
        // Dragging one slider: each value replaces the previous one.
        {{a + "0.1;0", a + "0.2;0", a + "0.3;1"}, {a + "0.3;1"}},
        // A colour dragged in the dialog, its fields completed with ";" each.
        {{c + "255;0;0;255;0;", c + "250;3;0;255;0;", c + "240;9;0;255;1;"}, {c + "240;9;0;255;1;"}},
        // Two sliders of the same command: each keeps its own final value.
        {{a + "0.1;1", b + "0.7;1"}, {a + "0.1;1", b + "0.7;1"}},
        {{a + "0.1;0", b + "0.7;0", a + "0.2;1"}, {b + "0.7;0", a + "0.2;1"}},
        // A pending final value is never replaced.
        {{a + "0.3;1", a + "0.4;0"}, {a + "0.3;1", a + "0.4;0"}},
        {{"#curve_width_zoom;0x0000000000000D00;0.5;save_original_data",
          "#curve_width_zoom;0x0000000000000D00;0.6;0"},
         {"#curve_width_zoom;0x0000000000000D00;0.5;save_original_data",
          "#curve_width_zoom;0x0000000000000D00;0.6;0"}},
        // A word that only begins like the pending one is another command.
        {{"#curve_width;0x0000000000000D00;0.5;0", "#curve_width_zoom;0x0000000000000D00;0.6;0"},
         {"#curve_width;0x0000000000000D00;0.5;0", "#curve_width_zoom;0x0000000000000D00;0.6;0"}},
        // Without "#" every message takes its own row, even an equal one.
        {{"zoom_all", "zoom_all"}, {"zoom_all", "zoom_all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.front());
        ClearShellSection(g_shell_section);
        for (const std::string& text : c.sent)
            m_host.PageSends(kTool, text);
        EXPECT_EQ(ReceiveAll(channel), c.received);
    }
}

TEST_F(ShellChannelTest, WithEveryRowPendingAPageMessageIsDroppedAndLogged)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    std::vector<std::string> sent;
    for (int i = 0; i < kShellToCoreRowCount; ++i) {
        sent.push_back("command;" + std::to_string(i));
        m_host.PageSends(kTool, sent.back());
    }
    m_host.PageSends(kTool, "lost;64");
    EXPECT_TRUE(CChannelLog::Mentions("dropped"));
    EXPECT_EQ(ReceiveAll(channel), sent);
}

TEST_F(ShellChannelTest, APageTextMustFitARowWhole)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(kShellRowUnits - 1, 'a'), true},
        {std::string(kShellRowUnits, 'a'), false},
        // Four UTF-8 bytes make two UTF-16 units: 5119 of them and one unit more fit.
        {"b" +
             [] {
                 std::string s;
                 for (int i = 0; i < (kShellRowUnits - 2) / 2; ++i)
                     s += "\xF0\x9F\x98\x80";
                 return s;
             }(),
         true},
        {"bb" +
             [] {
                 std::string s;
                 for (int i = 0; i < (kShellRowUnits - 2) / 2; ++i)
                     s += "\xF0\x9F\x98\x80";
                 return s;
             }(),
         false},
        // A zero unit would end the text early.
        {std::string("cut;1\0;2", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        CChannelLog::Clear();
        m_host.PageSends(kTool, c.text);
        const std::vector<std::string> received = ReceiveAll(channel);
        if (c.accepted) {
            EXPECT_EQ(received, std::vector<std::string>{c.text});
        } else {
            EXPECT_TRUE(received.empty());
            EXPECT_TRUE(CChannelLog::Mentions("dropped"));
        }
    }
    // Nothing at all, or no text, is ignored.
    m_host.PageSendsNothing(kTool);
    m_host.PageSends(kTool, "");
    EXPECT_TRUE(ReceiveAll(channel).empty());
}

TEST_F(ShellChannelTest, AHashMessageToAPageReplacesAPendingOneOfTheSameWordAndWindow)
{
    CShellChannel channel(FakeTime());
    struct Message {
        const char16_t* text;
        const char16_t* window;
        bool big;
    };
    struct Case {
        const char* what;
        std::vector<Message> sent;
        std::vector<std::string> pending;
    };
    const Case cases[] = {
        {"a newer panel",
         {{u"#content,A", u"tool", true}, {u"#content,B", u"tool", true}},
         {"tool,0,content,B"}},
        {"without #",
         {{u"#content,A", u"tool", true}, {u"content,B", u"tool", true}},
         {"tool,0,content,A", "tool,1,content,B"}},
        {"another window",
         {{u"#weight_back,1", u"tool", false}, {u"#weight_back,2", u"dialog", false}},
         {"tool,4,weight_back,1", "dialog,5,weight_back,2"}},
        {"a word that only begins alike",
         {{u"#dialog_size_x,2", u"tool", false}, {u"#dialog_size,1", u"tool", false}},
         {"tool,4,dialog_size_x,2", "tool,5,dialog_size,1"}},
        {"big and small rows apart",
         {{u"#content,A", u"tool", true}, {u"#content,B", u"tool", false}},
         {"tool,0,content,A", "tool,4,content,B"}},
        {"no pending match", {{u"#other,1", u"tool", false}}, {"tool,4,other,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearShellSection(g_shell_section);
        for (const Message& message : c.sent)
            ASSERT_TRUE(channel.Send(message.text, message.window, message.big, false));
        EXPECT_EQ(PendingRows(), c.pending);
    }
}

TEST_F(ShellChannelTest, ToolPanelsReplaceEachOtherAndAStalePanelIsDropped)
{
    CShellChannel channel(FakeTime());
    CString panel = u"A";
    channel.SetToolPanelGenerator([&] { return panel; });
    channel.UpdateToolPanel();
    panel = u"B";
    channel.UpdateToolPanel([] { return false; });
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"tool,0,content,B"});
    panel = u"C";
    channel.UpdateToolPanel([] { return true; });
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"tool,0,content,B"});
}

TEST_F(ShellChannelTest, APageGetsItsMessagesInTheOrderTheyWereSent)
{
    CShellChannel channel(FakeTime());
    ASSERT_TRUE(m_host.CreatePage(kTool));
    MarkDelivered(4, m_now);                                    // an earlier message, not yet acknowledged
    ASSERT_TRUE(channel.Send(u"one", u"tool", false, false));   // row 5
    ASSERT_TRUE(channel.Send(u"two", u"tool", true, false));    // big row 0
    FreeRow(4);                                                 // acknowledged now
    ASSERT_TRUE(channel.Send(u"three", u"tool", false, false)); // row 4 again
    InitialisePage(channel, kTool, "tool");
    ASSERT_TRUE(m_host.WaitForPosts(kTool, 3));
    EXPECT_EQ(m_host.Posted(kTool), (std::vector<std::string>{"5,one", "0,two", "4,three"}));
}

TEST_F(ShellChannelTest, AnUnacknowledgedRowIsTakenBackOnlyWhenMoreThan3000msOld)
{
    CShellChannel channel(FakeTime());
    for (int number = 4; number < kCoreToShellRowCount; ++number)
        MarkDelivered(number, 1000);
    MarkDelivered(30, 900);
    MarkDelivered(20, 900);                   // as old as row 30: the lower row is taken
    m_now = 900 + CShellChannel::kRowReuseMs; // exactly the limit (3000 ms): not yet
    ASSERT_TRUE(channel.Send(u"late", u"dialog", false, false));
    EXPECT_EQ(m_now.load(), 900u + CShellChannel::kRowReuseMs + 1);
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"dialog,20,late"});
    // Big rows are never taken for a small message, even when free.
    EXPECT_EQ(RowState(0), kRowFree);
}

TEST_F(ShellChannelTest, AWaitingSendReturnsOnTheAcknowledgementOrAfter3000ms)
{
    ASSERT_TRUE(m_host.CreatePage(kTool));
    {
        CShellChannel channel(RealTime());
        InitialisePage(channel, kTool, "tool");
        m_host.AutoAcknowledge(kTool);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(channel.Send(u"#tree,icons", u"tool", false, true));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(RowState(4), kRowFree);
        m_host.StopAutoAcknowledge();
    }
    CShellChannel channel(FakeTime());
    const uint32_t start = m_now;
    ASSERT_TRUE(channel.Send(u"unanswered", u"tool", false, true));
    EXPECT_EQ(m_now - start, CShellChannel::kAcknowledgeWaitMs);
    EXPECT_NE(RowState(4), kRowFree);
}

TEST_F(ShellChannelTest, ASenderWaitsBoundedForARow)
{
    CShellChannel channel(FakeTime());
    for (int i = 0; i < kCoreToShellSmallRowCount; ++i)
        ASSERT_TRUE(channel.Send(u"stuck", u"dialog", false, false));
    const uint32_t start = m_now;
    EXPECT_FALSE(channel.Send(u"one more", u"dialog", false, false));
    EXPECT_EQ(m_now - start, CShellChannel::kSendGiveUpMs);
    EXPECT_EQ(m_fatalFailures.load(), 0);
    EXPECT_TRUE(CChannelLog::Mentions("dropped"));
    EXPECT_EQ(PendingRows().size(), static_cast<size_t>(kCoreToShellSmallRowCount));
}

TEST_F(ShellChannelTest, AHostThatHasEndedIsReportedOnceAndEverySenderGivesUp)
{
    struct Case {
        const char* what;
        bool rowsFull;
        bool wait;
        uint32_t endsAfter; // the host ends this long after the send begins
        size_t written;     // rows written by the send
    };
    const Case cases[] = {
        {"before the message is written", false, false, 0, 0},
        {"while waiting for a row", true, false, 250, 0},
        {"while waiting for the acknowledgement", false, true, 250, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearShellSection(g_shell_section);
        CChannelLog::Clear();
        m_fatalFailures = 0;
        CShellChannel::Services services = FakeTime();
        std::atomic<uint32_t> endsAt{UINT32_MAX};
        services.hostAlive = [&] { return m_now < endsAt; };
        CShellChannel channel(services);
        if (c.rowsFull) {
            for (int i = 0; i < kCoreToShellSmallRowCount; ++i)
                ASSERT_TRUE(channel.Send(u"stuck", u"dialog", false, false));
        }
        const size_t pendingBefore = PendingRows().size();
        const uint32_t start = m_now;
        endsAt = start + c.endsAfter;
        EXPECT_FALSE(channel.Send(u"lost", u"dialog", false, c.wait));
        EXPECT_LE(m_now - start, c.endsAfter + CShellChannel::kHostCheckMs);
        EXPECT_EQ(PendingRows().size(), pendingBefore + c.written);
        // Every later sender gives up at once, without raising it again.
        for (int i = 0; i < 3; ++i) {
            const uint32_t at = m_now;
            EXPECT_FALSE(channel.Send(u"later", u"tool", false, true));
            EXPECT_EQ(m_now, at);
        }
        EXPECT_EQ(m_fatalFailures.load(), 1);
        EXPECT_EQ(CChannelLog::Count("has ended"), 1);
    }
}

TEST_F(ShellChannelTest, AMessageToAPageMustFitItsRowWhole)
{
    CShellChannel channel(FakeTime());
    // "tool", two commas and the widest row number of the kind: 1 digit for big
    // rows, 2 for small ones.
    const int smallRoom = kShellRowUnits - 1 - 8;
    const int bigRoom = kShellBigRowUnits - 1 - 7;
    struct Case {
        int length;
        bool big;
        bool sent;
    };
    const Case cases[] = {{smallRoom, false, true},
                          {smallRoom + 1, false, false},
                          {bigRoom, true, true},
                          {bigRoom + 1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ClearShellSection(g_shell_section);
        const CString message(std::u16string(static_cast<size_t>(c.length), u'x'));
        EXPECT_EQ(channel.Send(message, u"tool", c.big, false), c.sent);
        const std::vector<std::string> pending = PendingRows();
        if (c.sent) {
            ASSERT_EQ(pending.size(), 1u);
            EXPECT_EQ(pending[0].size(),
                      std::string(c.big ? "tool,0," : "tool,4,").size() + static_cast<size_t>(c.length));
        } else {
            EXPECT_TRUE(pending.empty());
            EXPECT_TRUE(CChannelLog::Mentions("does not fit"));
        }
    }
    // Window ids that cannot be written into a row.
    EXPECT_FALSE(channel.Send(u"x", u"", false, false));
    EXPECT_FALSE(channel.Send(u"x", u"to,ol", false, false));
    EXPECT_TRUE(PendingRows().empty());
}

TEST_F(ShellChannelTest, AdoptingAndClosingThePageWindows)
{
    CShellChannel channel(FakeTime());
    g_child_window[0] = 11;
    g_child_window[1] = 12;
    g_child_window[2] = 13;
    channel.AdoptShellWindows(77, 400, 300);
    EXPECT_EQ(g_parent_window.load(), 77u);
    EXPECT_EQ(channel.ToolWindow(), 11u);
    EXPECT_EQ(channel.DialogWindow(), 12u);
    EXPECT_EQ(channel.ColorSelectWindow(), 13u);
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"tool,4,shell_window,77,0,0,400,300"});

    channel.CloseShellWindows();
    EXPECT_EQ(PendingRows(),
              (std::vector<std::string>{"tool,4,shell_window,77,0,0,400,300", "color_select,5,close",
                                        "dialog,6,close", "tool,7,close"}));
    EXPECT_EQ(channel.ToolWindow() | channel.DialogWindow() | channel.ColorSelectWindow(), 0u);
    EXPECT_EQ(g_child_window[0] | g_child_window[1] | g_child_window[2] | g_parent_window, 0u);
    EXPECT_EQ(m_fatalFailures.load(), 0);
}

TEST_F(ShellChannelTest, WindowsThatNeverComeAreAFatalStartFailure)
{
    struct Case {
        const char* what;
        bool hostAlive;
        uint32_t waited;
    };
    const Case cases[] = {
        {"the host runs but publishes nothing", true, CShellChannel::kAdoptWaitMs},
        {"the host has ended", false, CShellChannel::kHostCheckMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearShellSection(g_shell_section);
        g_child_window[0] = 11; // one window is not enough
        m_fatalFailures = 0;
        m_hostAlive = c.hostAlive;
        CShellChannel channel(FakeTime());
        const uint32_t start = m_now;
        channel.AdoptShellWindows(77, 400, 300);
        EXPECT_EQ(m_now - start, c.waited);
        EXPECT_EQ(m_fatalFailures.load(), 1);
        EXPECT_EQ(channel.ToolWindow(), 0u);
    }
}

TEST_F(ShellChannelTest, OnePollStepHandsOneMessageToTheDispatcher)
{
    CShellChannel channel(FakeTime());
    std::vector<std::string> dispatched;
    channel.SetCommandHandler([&](const CString& text) { dispatched.push_back(ToUtf8Std(text.View())); });
    ASSERT_TRUE(m_host.CreatePage(kTool));
    m_host.PageSends(kTool, "intialize;tool");
    m_host.PageSends(kTool, "zoom_all");
    channel.OnPollTimer();
    EXPECT_EQ(dispatched, std::vector<std::string>{"intialize;tool"});
    channel.OnPollTimer();
    channel.OnPollTimer();
    EXPECT_EQ(dispatched, (std::vector<std::string>{"intialize;tool", "zoom_all"}));
}

// The host's life after its windows were adopted: a host that ends is lost,
// reported once and replaced; the new host's windows are adopted into the
// same container.
class ShellChannelRestartTest : public ShellChannelTest {
protected:
    CShellChannel::Services Restartable()
    {
        CShellChannel::Services services = FakeTime();
        services.hostLost = [this] { ++m_losses; };
        services.startHost = [this] {
            ++m_starts;
            m_hostAlive = true;
            return m_startSucceeds;
        };
        return services;
    }

    static void PublishWindows(uint32_t first)
    {
        g_child_window[0] = first;
        g_child_window[1] = first + 1;
        g_child_window[2] = first + 2;
    }

    // A running host whose windows were adopted into container 77.
    void Run(CShellChannel& channel)
    {
        PublishWindows(11);
        channel.AdoptShellWindows(77, 400, 300);
        ASSERT_EQ(channel.HostState(), CShellChannel::EHostState::Running);
        ClearShellSection(g_shell_section);
    }

    // Restarts the lost host and adopts the new one's windows at once.
    void RestartAndAdopt(CShellChannel& channel, uint32_t firstWindow)
    {
        ASSERT_TRUE(channel.RestartShellProcess());
        PublishWindows(firstWindow);
        ASSERT_EQ(channel.AdoptRestartedWindows(77, 400, 300), CShellChannel::EAdoptStep::Adopted);
    }

    std::atomic<int> m_losses{0};
    std::atomic<int> m_starts{0};
    bool m_startSucceeds = true;
};

TEST_F(ShellChannelRestartTest, ARunningHostThatEndsIsLostOnceAndItsSuccessorTakesTheSameContainer)
{
    CShellChannel channel(Restartable());
    ASSERT_NO_FATAL_FAILURE(Run(channel));
    EXPECT_FALSE(channel.PagesLost());

    // Noticed by the poll step, with nothing sent; every later sender gives up
    // at once, without a report and without the fatal failure.
    m_hostAlive = false;
    channel.OnPollTimer();
    EXPECT_EQ(m_losses.load(), 1);
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Lost);
    EXPECT_TRUE(channel.PagesLost());
    for (int i = 0; i < 3; ++i) {
        const uint32_t at = m_now;
        EXPECT_FALSE(channel.Send(u"later", u"tool", false, true));
        EXPECT_EQ(m_now, at);
        channel.OnPollTimer();
    }
    EXPECT_EQ(m_losses.load(), 1);
    EXPECT_EQ(m_fatalFailures.load(), 0);
    EXPECT_TRUE(PendingRows().empty());

    // The new host: the old one's windows are forgotten, and the new ones are
    // waited for without blocking.
    g_shell_section.shellToCore[0][0] = u'x';
    ASSERT_TRUE(channel.RestartShellProcess());
    EXPECT_EQ(m_starts.load(), 1);
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Restarting);
    EXPECT_TRUE(channel.PagesLost());
    EXPECT_EQ(channel.ToolWindow(), 0u);
    EXPECT_EQ(channel.AdoptRestartedWindows(77, 500, 350), CShellChannel::EAdoptStep::Waiting);
    EXPECT_EQ(g_parent_window.load(), 77u) << "the host's \"tool\" window follows the container";
    PublishWindows(21);
    EXPECT_EQ(channel.AdoptRestartedWindows(77, 500, 350), CShellChannel::EAdoptStep::Adopted);
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Running);
    EXPECT_FALSE(channel.PagesLost());
    EXPECT_EQ(channel.ToolWindow(), 21u);
    EXPECT_EQ(channel.DialogWindow(), 22u);
    EXPECT_EQ(channel.ColorSelectWindow(), 23u);
    EXPECT_EQ(PendingRows(), std::vector<std::string>{"tool,4,shell_window,77,0,0,500,350"});

    // The successor is watched like the first host.
    m_hostAlive = false;
    EXPECT_FALSE(channel.Send(u"lost again", u"tool", false, false));
    EXPECT_EQ(m_losses.load(), 2);
    EXPECT_EQ(m_fatalFailures.load(), 0);
}

TEST_F(ShellChannelRestartTest, SendersOnManyThreadsReportTheLossOnce)
{
    CShellChannel::Services services = RealTime();
    services.hostLost = [this] { ++m_losses; };
    CShellChannel channel(services);
    ASSERT_NO_FATAL_FAILURE(Run(channel));
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&, i] {
            bool wasRefused = false;
            while (!stop.load()) {
                const bool sent = channel.Send(u"#preview", i % 2 ? u"tool" : u"dialog", false, i == 0);
                if (!sent && !wasRefused) {
                    wasRefused = true;
                    ++refused;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_hostAlive = false;
    for (int i = 0; i < 2000 && refused.load() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(refused.load(), 4);
    EXPECT_EQ(m_losses.load(), 1);
    EXPECT_EQ(m_fatalFailures.load(), 0);
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Lost);
}

TEST_F(ShellChannelRestartTest, HostsThatKeepEndingSoonAfterTheirStartAreGivenUp)
{
    struct Case {
        const char* what;
        // How each successor fails: it ends once adopted, or never publishes.
        bool publishes;
        bool alive;
    };
    const Case cases[] = {
        {"each new host ends soon after its windows came", true, false},
        {"each new host ends before it publishes its windows", false, false},
        {"each new host runs but never publishes its windows", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearShellSection(g_shell_section);
        m_hostAlive = true;
        m_losses = 0;
        m_starts = 0;
        CShellChannel channel(Restartable());
        ASSERT_NO_FATAL_FAILURE(Run(channel));
        m_now += CShellChannel::kShortLivedHostMs;
        m_hostAlive = false;
        channel.OnPollTimer();
        int restarts = 0;
        while (channel.RestartShellProcess()) {
            ASSERT_LT(++restarts, 10);
            if (c.publishes) {
                PublishWindows(31);
                ASSERT_EQ(channel.AdoptRestartedWindows(77, 400, 300), CShellChannel::EAdoptStep::Adopted);
                m_now += 1000;
                m_hostAlive = false;
                channel.OnPollTimer();
                continue;
            }
            m_hostAlive = c.alive;
            CShellChannel::EAdoptStep step;
            while ((step = channel.AdoptRestartedWindows(77, 400, 300)) == CShellChannel::EAdoptStep::Waiting)
                m_now += 100;
            EXPECT_EQ(step, CShellChannel::EAdoptStep::Failed);
        }
        // The first host ran long; its successors each ended soon after
        // their start.
        EXPECT_EQ(restarts, CShellChannel::kShortLivedHostLimit);
        EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::GivenUp);
        EXPECT_TRUE(channel.PagesLost());
        EXPECT_EQ(m_fatalFailures.load(), 0);
    }
}

TEST_F(ShellChannelRestartTest, AHostThatRanLongEnoughStartsTheCountAfresh)
{
    CShellChannel channel(Restartable());
    ASSERT_NO_FATAL_FAILURE(Run(channel));
    for (int i = 0; i < 2 * CShellChannel::kShortLivedHostLimit; ++i) {
        SCOPED_TRACE(i);
        m_now += CShellChannel::kShortLivedHostMs;
        m_hostAlive = false;
        channel.OnPollTimer();
        ASSERT_NO_FATAL_FAILURE(RestartAndAdopt(channel, 41));
    }
    EXPECT_EQ(m_losses.load(), 2 * CShellChannel::kShortLivedHostLimit);
}

TEST_F(ShellChannelRestartTest, ANewHostThatCannotBeStartedIsGivenUp)
{
    CShellChannel channel(Restartable());
    ASSERT_NO_FATAL_FAILURE(Run(channel));
    m_hostAlive = false;
    channel.OnPollTimer();
    m_startSucceeds = false;
    EXPECT_FALSE(channel.RestartShellProcess());
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::GivenUp);
    EXPECT_EQ(channel.AdoptRestartedWindows(77, 400, 300), CShellChannel::EAdoptStep::Failed);
    EXPECT_EQ(m_fatalFailures.load(), 0);
}

TEST_F(ShellChannelTest, EveryIntializeNamesItsPageToThePageStartedHandler)
{
    CShellChannel channel(FakeTime());
    std::vector<std::string> started;
    std::vector<std::string> dispatched;
    channel.SetPageStartedHandler([&](const CString& id) { started.push_back(ToUtf8Std(id.View())); });
    channel.SetCommandHandler([&](const CString& text) { dispatched.push_back(ToUtf8Std(text.View())); });
    ASSERT_TRUE(m_host.CreatePage(kDialog));
    for (const char* text : {"intialize;dialog", "zoom_all", "intialize;dialog"}) {
        m_host.PageSends(kDialog, text);
        channel.OnPollTimer();
    }
    EXPECT_EQ(started, (std::vector<std::string>{"dialog", "dialog"}));
    EXPECT_EQ(dispatched.size(), 3u);
}

} // namespace
