// The channel end to end: the real page host with the real pages, started by
// the program's CShellChannel, in this test's own shared section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/socket.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/page_host.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/wide_string.h"
#include "plugin/shell_section.h"
#include "plugin/tests/channel_log.h"
#include "plugin/tests/stopped_lock_holder.h"
#include "plugin/tests/section_processes.h"
#include "plugin/tests/test_section.h"
#include "host/tests/private_display.h"
#include "shell/shell_channel.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using private_display::HaveProgram;
using private_display::Output;

using section_processes::ProcessesOfSection;
using section_processes::ReadProcFile;

std::vector<pid_t> ProcessesOfThisSection()
{
    return ProcessesOfSection(ShellSectionName() + 1);
}

bool AllRowsToThePagesFree()
{
    CShellSectionLock lock;
    for (int number = 0; number < kCoreToShellRowCount; ++number) {
        if (LoadRowState(CoreToShellRow(g_shell_section, number)) != kRowFree)
            return false;
    }
    return true;
}

// Whether the process's command line holds `argument`.
bool CommandLineHas(pid_t pid, const std::string& argument)
{
    const std::string commandLine = ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (size_t at = 0; at < commandLine.size();) {
        const size_t end = std::min(commandLine.find('\0', at), commandLine.size());
        if (commandLine.compare(at, end - at, argument) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Fields of /proc/<pid>/stat after the program name: the state, then the parent.
char ProcessState(pid_t pid)
{
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}
pid_t ParentProcess(pid_t pid)
{
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 4 < stat.size() ? atoi(stat.c_str() + close + 4) : 0;
}

// The number of threads of a process (0 when it has gone).
int ThreadCount(pid_t pid)
{
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    // The count is the 18th field after the program name.
    for (int field = 0; field < 18 && at != std::string::npos; ++field)
        at = stat.find(' ', at + 1);
    return at == std::string::npos ? 0 : atoi(stat.c_str() + at + 1);
}

// The browser processes that run the pages' scripts: the renderers, which the
// browser's zygote forks, so that they keep its command line. A child fresh
// from the fork has one thread until the zygote has handed it over; a signal
// then would end the hand-over half done and leave the browser waiting for a
// renderer that never comes. While any child is that young, none is returned.
std::vector<pid_t> PageRenderers()
{
    std::vector<pid_t> renderers;
    for (const pid_t pid : ProcessesOfThisSection()) {
        if (!CommandLineHas(ParentProcess(pid), "--type=zygote"))
            continue;
        if (ThreadCount(pid) <= 1)
            return {};
        renderers.push_back(pid);
    }
    return renderers;
}

// The page renderers, once there are some: waits at most `limit`.
std::vector<pid_t> WaitForPageRenderers(std::chrono::seconds limit)
{
    std::vector<pid_t> renderers;
    const auto deadline = Clock::now() + limit;
    while ((renderers = PageRenderers()).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return renderers;
}

// The page renderers, stopped for as long as this object says: a page then
// takes messages but answers none of them.
class CStoppedPageScripts {
public:
    CStoppedPageScripts()
    {
        for (const pid_t pid : WaitForPageRenderers(std::chrono::seconds(10))) {
            if (kill(pid, SIGSTOP) == 0)
                m_stopped.push_back(pid);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        for (const pid_t pid : m_stopped) {
            while (ProcessState(pid) != 'T' && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CStoppedPageScripts() { Resume(); }
    CStoppedPageScripts(const CStoppedPageScripts&) = delete;
    CStoppedPageScripts& operator=(const CStoppedPageScripts&) = delete;

    bool Any() const { return !m_stopped.empty(); }
    void Resume()
    {
        for (const pid_t pid : m_stopped)
            kill(pid, SIGCONT);
        m_stopped.clear();
    }

private:
    std::vector<pid_t> m_stopped;
};

// What the page host writes to its stderr: the test's stderr is a memory
// file while the host starts, which the host keeps.
class CHostOutput {
public:
    CHostOutput() : m_file(memfd_create("host-output", MFD_CLOEXEC)) {}
    ~CHostOutput()
    {
        if (m_file >= 0)
            close(m_file);
    }
    CHostOutput(const CHostOutput&) = delete;
    CHostOutput& operator=(const CHostOutput&) = delete;

    // Runs `start` with the memory file as stderr.
    template <class Start>
    void Capture(Start start)
    {
        fflush(stderr);
        const int saved = dup(2);
        dup2(m_file, 2);
        start();
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    std::string Text() const
    {
        std::string text;
        char buffer[65536];
        ssize_t got;
        for (off_t at = 0; (got = pread(m_file, buffer, sizeof buffer, at)) > 0; at += got)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    // Waits until the host has written `part`, at most `timeout`.
    bool WaitFor(const std::string& part, std::chrono::milliseconds timeout) const
    {
        const auto deadline = Clock::now() + timeout;
        while (Text().find(part) == std::string::npos) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    int m_file;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearShellSection(g_shell_section);
        m_services.fatalStartFailure = [this] { ++m_fatalFailures; };
        CChannelLog::Start();
    }
    void TearDown() override
    {
        CChannelLog::Stop();
        CShellChannel::KillShellProcesses();
        // The host's browser processes end with it.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!ProcessesOfThisSection().empty() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(ProcessesOfThisSection(), std::vector<pid_t>{}) << "processes left running";
        // Whatever is left is ended, so that no later test or run meets it.
        for (pid_t pid : ProcessesOfThisSection())
            kill(pid, SIGKILL);
    }

    // Takes page messages until `count` "intialize" messages have arrived (or
    // `limit` is up); returns every message taken.
    std::vector<std::string> ReceiveInitialisations(CShellChannel& channel, int count,
                                                    QApplication* application = nullptr,
                                                    std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::vector<std::string> received;
        int initialisations = 0;
        const auto deadline = Clock::now() + limit;
        while (initialisations < count && Clock::now() < deadline) {
            CString text;
            if (channel.Receive(text)) {
                received.push_back(ToUtf8Std(text.View()));
                initialisations += received.back().rfind("intialize;", 0) == 0;
                continue;
            }
            if (application)
                application->processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return received;
    }

    // The next page message, waiting at most 10 s.
    std::string ReceiveOne(CShellChannel& channel)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        CString text;
        while (Clock::now() < deadline) {
            if (channel.Receive(text))
                return ToUtf8Std(text.View());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "<nothing>";
    }

    // A channel clock that runs at a fifth of real time: on a loaded machine a
    // page may take seconds to answer, which must not pass for a missing
    // acknowledgement (the channel's own limits are 3000 of these ticks).
    static uint32_t SlowTick()
    {
        static const auto start = Clock::now();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 5);
    }

    // Waits until the core-to-shell row has the state, at most 10 s.
    static bool WaitForRowState(int number, char16_t state)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (LoadRowState(CoreToShellRow(g_shell_section, number)) != state) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    CShellChannel::Services m_services;
    std::atomic<int> m_fatalFailures{0};
};

TEST_F(HostTest, ThePagesAnnounceThemselvesAndAnswer)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // What a killed earlier run may have left: window ids, a page message, a
    // message to a page.
    for (auto& window : g_child_window)
        window = 0xDEAD;
    g_parent_window = 0xBEEF;
    CommitRow(g_shell_section.shellToCore[9], u"stale;1");
    CommitRow(g_core_to_shell_small[0], u"tool,4,stale");

    m_services.tick = &SlowTick;
    CShellChannel channel(m_services);
    channel.StartShellProcess();
    ASSERT_NE(channel.HostProcess(), 0);
    EXPECT_TRUE(AllRowsToThePagesFree());
    // A row to the program in the delivered state, left there before the pages
    // have loaded: it is no page message, and the pages' messages go around it.
    {
        CShellSectionLock lock;
        CommitRow(g_shell_section.shellToCore[0], u"\u0001zoom_all");
    }
    channel.AdoptShellWindows(0, 300, 200);
    EXPECT_EQ(m_fatalFailures, 0);
    for (uint32_t window : {channel.ToolWindow(), channel.DialogWindow(), channel.ColorSelectWindow()}) {
        EXPECT_NE(window, 0u);
        EXPECT_NE(window, 0xDEADu);
    }

    const std::vector<std::string> received = ReceiveInitialisations(channel, 3);
    EXPECT_EQ(std::multiset<std::string>(received.begin(), received.end()),
              (std::multiset<std::string>{"intialize;tool", "intialize;dialog", "intialize;color_select"}));

    // Each page answers every message with its acknowledgement: a waiting send
    // returns on it, well before its time limit, with every row free again (an
    // unacknowledged row would still be delivered).
    const auto acknowledged = [&](const CString& message, const char16_t* window, bool big) {
        const auto start = Clock::now();
        if (!channel.Send(message, window, big, true))
            return false;
        EXPECT_LT(Clock::now() - start,
                  std::chrono::milliseconds(CShellChannel::kAcknowledgeWaitMs * 5 - 1000));
        return AllRowsToThePagesFree();
    };
    for (const char16_t* window : {u"tool", u"dialog", u"color_select"}) {
        SCOPED_TRACE(ToUtf8Std(window));
        EXPECT_TRUE(acknowledged(FromUtf8("test_message,\xC3\xA9\xF0\x9F\x98\x80,a;b"), window, false));
    }
    // A big message is delivered whole and acknowledged too.
    EXPECT_TRUE(acknowledged(u"#content," + CString(std::u16string(500000, u'p')), u"tool", true));

    // A forged row 13 that names row 14, while row 14 is delivered but not to
    // "tool": the page acknowledges 14, which frees nothing.
    {
        CShellSectionLock lock;
        char16_t* other = CoreToShellRow(g_shell_section, 14);
        StoreRowTick(other, GetTickCount());
        StoreRowState(other, kRowDelivered);
        g_shell_section.coreToShellSequence[13].store(g_shell_section.nextCoreToShellSequence++);
        CommitRow(CoreToShellRow(g_shell_section, 13), u"tool,14,forged");
    }
    ASSERT_TRUE(WaitForRowState(13, kRowDelivered));
    // The page answers in order, so once a later message is acknowledged the
    // forged acknowledgement has been handled.
    const auto start = Clock::now();
    ASSERT_TRUE(channel.Send(u"after the forged one", u"tool", false, true));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CShellChannel::kAcknowledgeWaitMs * 5 - 1000));
    EXPECT_EQ(LoadRowState(CoreToShellRow(g_shell_section, 4)), kRowFree);
    EXPECT_EQ(LoadRowState(CoreToShellRow(g_shell_section, 14)), kRowDelivered);
    EXPECT_EQ(LoadRowState(CoreToShellRow(g_shell_section, 13)), kRowDelivered);

    // Neither the stale page message nor the delivered row went anywhere.
    CString text;
    EXPECT_FALSE(channel.Receive(text));
    EXPECT_EQ(m_fatalFailures, 0);
}

// The program launches the host before its handlers exist; its start then
// goes on with that host instead of ending it for a new one.
TEST_F(HostTest, TheStartGoesOnWithTheHostLaunchedBeforeIt)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CShellChannel channel(m_services);
    ASSERT_TRUE(channel.LaunchShellProcess());
    const pid_t launched = channel.HostProcess();
    ASSERT_NE(launched, 0);
    channel.StartShellProcess();
    EXPECT_EQ(channel.HostProcess(), launched);
    EXPECT_EQ(kill(launched, 0), 0) << "the launched host was ended";
    channel.AdoptShellWindows(0, 300, 200);
    EXPECT_EQ(m_fatalFailures, 0);
    EXPECT_EQ(ReceiveInitialisations(channel, 3).size(), 3u);
}

TEST_F(HostTest, AKilledHostIsReportedOnceWithinASecondByEverySender)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CShellChannel channel(m_services);
    channel.StartShellProcess();
    channel.AdoptShellWindows(0, 300, 200);
    ASSERT_EQ(m_fatalFailures, 0);
    ASSERT_EQ(ReceiveInitialisations(channel, 3).size(), 3u);

    // Senders as the program has them: the block tree's worker waits for each
    // acknowledgement, the control worker and the UI thread do not.
    struct Sender {
        Sender(const char16_t* windowId, bool bigRow, bool waits) : window(windowId), big(bigRow), wait(waits)
        {
        }
        const char16_t* window;
        bool big;
        bool wait;
        std::atomic<int> sent{0};
        std::atomic<bool> refused{false};
        Clock::time_point refusedAt;
        std::atomic<int> sentAfterRefusal{0};
    };
    Sender senders[] = {{u"tool", false, true}, {u"tool", true, false}, {u"dialog", false, false}};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Sender& sender : senders) {
        threads.emplace_back([&sender, &channel, &stop] {
            while (!stop) {
                if (channel.Send(u"#progress,1", sender.window, sender.big, sender.wait)) {
                    sender.sent += 1;
                    sender.sentAfterRefusal += sender.refused ? 1 : 0;
                } else if (!sender.refused) {
                    sender.refusedAt = Clock::now();
                    sender.refused = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Each has sent to the living host before it is killed.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (Sender& sender : senders) {
        while (sender.sent < 3 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto killedAt = Clock::now();
    ASSERT_EQ(kill(channel.HostProcess(), SIGKILL), 0);
    for (Sender& sender : senders) {
        while (!sender.refused && Clock::now() < killedAt + std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A little longer, to see that no sender reports a message sent again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    for (const Sender& sender : senders) {
        SCOPED_TRACE(ToUtf8Std(sender.window) + (sender.wait ? ", waiting" : "") +
                     (sender.big ? ", big" : ""));
        EXPECT_GE(sender.sent, 3);
        EXPECT_TRUE(sender.refused);
        if (sender.refused) {
            EXPECT_LT(sender.refusedAt - killedAt, std::chrono::milliseconds(1000));
        }
        EXPECT_EQ(sender.sentAfterRefusal, 0);
    }
    EXPECT_EQ(m_fatalFailures, 1);
    EXPECT_EQ(CChannelLog::Count("has ended"), 1);
}

TEST_F(HostTest, KilledRenderersReloadThePagesUntilTheHostGivesUpAndANewHostIsStarted)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atomic<int> losses{0};
    m_services.hostLost = [&] { ++losses; };
    CShellChannel channel(m_services);
    channel.StartShellProcess();
    channel.AdoptShellWindows(0, 300, 200);
    const pid_t host = channel.HostProcess();
    ASSERT_EQ(ReceiveInitialisations(channel, 3).size(), 3u);

    // Each loss of the renderer loads the three pages again, which announce
    // themselves anew; one loss too many ends the host. On a loaded machine
    // the engine has taken close to a minute to notice a killed renderer.
    const auto lossLimit = std::chrono::seconds(120);
    for (int loss = 1; loss <= CPageHost::kRendererLossLimit + 1; ++loss) {
        SCOPED_TRACE(loss);
        const std::vector<pid_t> renderers = WaitForPageRenderers(lossLimit);
        ASSERT_FALSE(renderers.empty()) << "no renderer";
        for (const pid_t renderer : renderers)
            kill(renderer, SIGKILL);
        if (loss <= CPageHost::kRendererLossLimit) {
            std::vector<std::string> received = ReceiveInitialisations(channel, 3, nullptr, lossLimit);
            EXPECT_EQ(std::count_if(received.begin(), received.end(),
                                    [](const std::string& text) { return text.rfind("intialize;", 0) == 0; }),
                      3);
            EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Running);
        }
    }
    const auto deadline = Clock::now() + lossLimit;
    while (channel.HostState() == CShellChannel::EHostState::Running && Clock::now() < deadline) {
        channel.OnPollTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(channel.HostState(), CShellChannel::EHostState::Lost) << "the host did not end";
    EXPECT_EQ(losses.load(), 1);

    // A new host, its windows adopted into the same container.
    ASSERT_TRUE(channel.RestartShellProcess());
    EXPECT_NE(channel.HostProcess(), host);
    CShellChannel::EAdoptStep step = CShellChannel::EAdoptStep::Waiting;
    while ((step = channel.AdoptRestartedWindows(0, 300, 200)) == CShellChannel::EAdoptStep::Waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(step, CShellChannel::EAdoptStep::Adopted);
    EXPECT_NE(channel.ToolWindow(), 0u);
    EXPECT_EQ(ReceiveInitialisations(channel, 3).size(), 3u);
    EXPECT_EQ(m_fatalFailures, 0);
}

TEST_F(HostTest, AStoppedLockHolderCostsAtMostTheLockTimeLimit)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CHostOutput hostOutput;
    CShellChannel channel(m_services);
    hostOutput.Capture([&] { channel.StartShellProcess(); });
    channel.AdoptShellWindows(0, 300, 200);
    ASSERT_EQ(ReceiveInitialisations(channel, 3).size(), 3u);

    // A message the plug-in delivers now and the page acknowledges later, once
    // the lock is held by a stopped process.
    CStoppedPageScripts scripts;
    ASSERT_TRUE(scripts.Any());
    ASSERT_TRUE(channel.Send(u"answered late", u"tool", false, false));
    ASSERT_TRUE(WaitForRowState(4, kRowDelivered));
    CStoppedLockHolder holder;
    ASSERT_TRUE(holder.Holding());

    // The program: a send and a receive, on two threads at once, each cost the
    // lock's time limit, are reported and dropped.
    const auto costs = [](auto operation) {
        const auto start = Clock::now();
        EXPECT_FALSE(operation());
        const auto spent = Clock::now() - start;
        EXPECT_GE(spent, std::chrono::milliseconds(kShellLockWaitMs - 10));
        EXPECT_LT(spent, std::chrono::milliseconds(kShellLockWaitMs + 500));
    };
    std::thread receiver([&] {
        costs([&] {
            CString text;
            return channel.Receive(text);
        });
    });
    costs([&] { return channel.Send(u"dropped", u"dialog", false, false); });
    receiver.join();
    EXPECT_EQ(CChannelLog::Count("was not free within"), 2);

    // The plug-in: the page's acknowledgement waits on the host's main thread
    // for the same limit, and is dropped while the holder is still stopped.
    scripts.Resume();
    EXPECT_TRUE(hostOutput.WaitFor("the acknowledgement of row 4 was dropped",
                                   std::chrono::milliseconds(kShellLockWaitMs + 10000)))
        << hostOutput.Text();
    EXPECT_EQ(LoadRowState(CoreToShellRow(g_shell_section, 4)), kRowDelivered);

    // Once the holder has gone the lock is taken over and the channel works.
    holder.End();
    ASSERT_TRUE(channel.Send(u"after the holder", u"tool", false, true));
    EXPECT_EQ(LoadRowState(CoreToShellRow(g_shell_section, 5)), kRowFree);
    EXPECT_EQ(m_fatalFailures, 0);
}

TEST_F(HostTest, KillingEndsAndReapsOnlyTheHostsOfThisSection)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A host that serves another section (another test, or a program run with
    // its own section) is not this program's business.
    const std::string otherSection = std::string(ShellSectionName() + 1) + "x";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        if (strncmp(*variable, kShellSectionVariable, strlen(kShellSectionVariable)) != 0)
            environment.push_back(*variable);
    }
    environment.push_back(std::string(kShellSectionVariable) + "=" + otherSection);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = (ProgramFolder() / "Canvashell").string();
    char* argv[] = {program.data(), nullptr};
    pid_t other = 0;
    ASSERT_EQ(posix_spawn(&other, argv[0], nullptr, nullptr, argv, envp.data()), 0);

    CShellChannel channel(m_services);
    channel.StartShellProcess();
    const pid_t own = channel.HostProcess();
    channel.AdoptShellWindows(0, 300, 200);
    CShellChannel::KillShellProcesses();
    EXPECT_EQ(kill(own, 0), -1) << "the own host still exists";
    EXPECT_EQ(waitpid(own, nullptr, WNOHANG), -1) << "the own host was not reaped";
    EXPECT_EQ(kill(other, 0), 0) << "the other section's host was ended";
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!ProcessesOfSection(otherSection).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    shm_unlink(("/" + otherSection).c_str());
}

TEST_F(HostTest, TheHostEndsWhenTheProgramThatStartedItIsGone)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A shell stands in for the program: it starts the host and ends once the
    // host has published its windows (the flag file appears).
    const std::string flag = "/tmp/lumivor-host-test-" + std::to_string(getpid());
    unlink(flag.c_str());
    // The shell waits at most 120 s, so that it never outlives a failed test.
    std::vector<std::string> arguments = {
        "/bin/sh", "-c",
        "\"$0\" & i=0; while [ ! -e \"$1\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done",
        (ProgramFolder() / "Canvashell").string(), flag};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t shell = 0;
    ASSERT_EQ(posix_spawn(&shell, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (g_child_window[2].load() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(g_child_window[2].load(), 0u) << "the host did not start";
    FILE* file = fopen(flag.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    waitpid(shell, nullptr, 0);
    unlink(flag.c_str());
    // No killing here: the host and its browser processes end by themselves.
    const auto gone = Clock::now() + std::chrono::seconds(30);
    while (!ProcessesOfThisSection().empty() && Clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ProcessesOfThisSection(), std::vector<pid_t>{});
}

TEST_F(HostTest, TheHostShowsNoPageFromTheNetwork)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A server of the test's own on loopback stands in for a remote site.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 4), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "--url=http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/interface.htm";

    std::string program = (ProgramFolder() / "Canvashell").string();
    std::string urlArgument = url;
    char* argv[] = {program.data(), urlArgument.data(), nullptr};
    pid_t host = 0;
    ASSERT_EQ(posix_spawn(&host, argv[0], nullptr, nullptr, argv, environ), 0);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((ended = waitpid(host, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(host, SIGKILL);
        waitpid(host, &status, 0);
    }
    EXPECT_EQ(ended, host) << "the host showed a page from the network";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_EQ(g_child_window[0].load(), 0u);
    pollfd connection{server, POLLIN, 0};
    EXPECT_EQ(poll(&connection, 1, 0), 0) << "the host connected to the server";
    close(server);
}

// Under an X server: the "tool" window ends up inside a container window of
// this process, as the X server itself reports.
class EmbeddingTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (!HaveProgram("Xvfb") || !HaveProgram("xwininfo"))
            GTEST_SKIP() << "Xvfb and xwininfo are needed";
        m_display = std::make_unique<private_display::CPrivateDisplay>();
        ASSERT_TRUE(m_display->Started()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        m_display.reset();
        HostTest::TearDown();
    }

    // Children of an X window, as xwininfo lists them ("0x... " tokens).
    static std::set<uint32_t> ChildrenOf(uint32_t window)
    {
        std::set<uint32_t> children;
        const std::string output = Output({"xwininfo", "-children", "-id", std::to_string(window)});
        const size_t list = output.find("child");
        for (size_t at = output.find("\n", list == std::string::npos ? output.size() : list);
             at < output.size();) {
            const size_t id = output.find("0x", at);
            if (id == std::string::npos)
                break;
            children.insert(static_cast<uint32_t>(strtoul(output.c_str() + id, nullptr, 16)));
            at = output.find('\n', id);
        }
        return children;
    }

    std::unique_ptr<private_display::CPrivateDisplay> m_display;
};

TEST_F(EmbeddingTest, TheToolWindowIsShownInsideTheContainer)
{
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    // Both go away whether the test passes or not, the container first.
    std::unique_ptr<QApplication> application = std::make_unique<QApplication>(argc, argv);
    std::unique_ptr<QWidget> container = std::make_unique<QWidget>();
    container->resize(640, 480);
    container->show();
    const uint32_t containerId = static_cast<uint32_t>(container->winId());
    application->processEvents();

    CShellChannel channel(m_services);
    channel.StartShellProcess();
    channel.AdoptShellWindows(containerId, 400, 300);
    ASSERT_EQ(m_fatalFailures, 0);
    const uint32_t tool = channel.ToolWindow();
    ASSERT_NE(tool, 0u);
    EXPECT_EQ(ReceiveInitialisations(channel, 3, application.get()).size(), 3u);

    // The host re-parents and shows its window once the page is up.
    const auto waitFor = [&](auto condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (!condition() && Clock::now() < deadline) {
            application->processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    const auto toolInfo = [&] { return Output({"xwininfo", "-id", std::to_string(tool)}); };
    waitFor([&] {
        return ChildrenOf(containerId).count(tool) != 0 && toolInfo().find("IsViewable") != std::string::npos;
    });
    EXPECT_EQ(ChildrenOf(containerId).count(tool), 1u) << Output({"xwininfo", "-tree", "-root"});
    std::string info = toolInfo();
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 400"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 300"), std::string::npos) << info;
    // The other pages stay unmapped until a dialog of the program shows them.
    EXPECT_NE(Output({"xwininfo", "-id", std::to_string(channel.DialogWindow())}).find("IsUnMapped"),
              std::string::npos);

    // A new place and size in the container.
    channel.PlaceShellWindow(u"tool", containerId, 10, 20, 500, 350);
    waitFor([&] { return toolInfo().find("Width: 500") != std::string::npos; });
    info = toolInfo();
    EXPECT_NE(info.find("Relative upper-left X:  10"), std::string::npos) << info;
    EXPECT_NE(info.find("Relative upper-left Y:  20"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 350"), std::string::npos) << info;

    // Closing hands the window back to the root, hidden, before the container
    // goes away.
    channel.CloseShellWindows();
    waitFor([&] { return ChildrenOf(containerId).count(tool) == 0; });
    EXPECT_EQ(ChildrenOf(containerId).count(tool), 0u);
    EXPECT_NE(toolInfo().find("IsUnMapped"), std::string::npos);
    EXPECT_EQ(m_fatalFailures, 0);

    CShellChannel::KillShellProcesses();
}

} // namespace
