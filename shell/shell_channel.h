// The main program's end of the shell channel: it starts the page host,
// learns the host's three page windows, writes messages for the pages into
// core-to-shell rows of the shared section, takes the pages' messages out of
// the shell-to-core rows one at a time for the command dispatcher, and pushes
// the tool panel to the "tool" page.
//
// Wire texts. To a page: the row text "<window id>,<row number>,<message>",
// in a big row (numbers 0-3, up to 1048575 characters) or a small row (numbers
// 4-63, up to 10239 characters); the page receives "<row number>,<message>"
// and acknowledges it with "kernel_command_finished;<row number>". From a
// page: the page's text whole, in one of the 64 shell-to-core rows.
//
// A message to a page that begins with "#" replaces a still-pending message
// with the same word for the same window instead of taking another row; the
// "#" itself is not sent.
//
// Faults of the other side cost a sender a bounded time: the section lock is
// waited for at most kShellLockWaitMs (a holder that is stopped), and a host
// that has ended is noticed within kHostCheckMs by every sender, whether it
// waits for a row, for an acknowledgement or neither. The fatal failure is
// raised once, by the first thread that meets it; the others give up quietly.
//
// The host's life, as the channel sees it:
//   Starting    started, its windows not adopted yet: its end is the fatal
//               start failure
//   Running     its windows adopted: its end (noticed by a sender or by the
//               poll step) makes it Lost and is reported once to hostLost
//   Lost        it has ended; messages to the pages are dropped quietly
//   Restarting  a new host started after a loss, its windows not adopted
//               yet; adopting them makes it Running again
//   GivenUp     hosts kept ending soon after their start; no more restarts
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/types.h>

#include "platform/time_limits.h"
#include "platform/wide_string.h"
#include "plugin/shell_section.h"

class CShellChannel {
public:
    // What the channel uses of the world; tests replace them.
    struct Services {
        // Millisecond tick and sleep (GetTickCount and Sleep by default).
        std::function<uint32_t()> tick;
        std::function<void(uint32_t ms)> sleep;
        // Whether the page host is still running. By default: the process that
        // StartShellProcess started, or "running" when it started none.
        std::function<bool()> hostAlive;
        // The page host cannot be started or has gone: by default the message
        // "Can not start Canvashell." (title "Fatal error!") goes to stderr, the
        // hosts are ended and the process exits with code 0. The application
        // installs its message box here. Called once per started host, on the
        // thread that meets the failure first. If it returns, the operations that
        // meet the failure give up.
        std::function<void()> fatalStartFailure;
        // Called once when the adoption of the page windows begins (the start-up
        // shows it on the welcome splash).
        std::function<void()> adoptProgress;
        // A host whose windows were adopted has ended: called once per host, on
        // the thread that notices it first. Unset: the fatal failure instead.
        std::function<void()> hostLost;
        // Starts a new page host for RestartShellProcess; false when it could
        // not be started. By default StartShellProcess's own start.
        std::function<bool()> startHost;
    };

    enum class EHostState { Starting, Running, Lost, Restarting, GivenUp };
    // One step of adopting the windows of a restarted host.
    enum class EAdoptStep { Waiting, Adopted, Failed };

    CShellChannel();
    explicit CShellChannel(Services services);
    ~CShellChannel() = default;
    CShellChannel(const CShellChannel&) = delete;
    CShellChannel& operator=(const CShellChannel&) = delete;

    // Time limits (longer in a build with a sanitizer: platform/time_limits.h).
    // A delivered, unacknowledged row is taken back.
    static constexpr uint32_t kRowReuseMs = ScaledLimitMs(3000);
    // A waiting send returns at the latest.
    static constexpr uint32_t kAcknowledgeWaitMs = ScaledLimitMs(3000);
    // No row became usable: the message is dropped.
    static constexpr uint32_t kSendGiveUpMs = ScaledLimitMs(10000);
    // How often a waiting sender checks the host.
    static constexpr uint32_t kHostCheckMs = 100;
    // The host must publish its windows by then.
    static constexpr uint32_t kAdoptWaitMs = ScaledLimitMs(20000);
    // A host that ends within kShortLivedHostMs of its start counts as a
    // failed restart; after kShortLivedHostLimit of them in a row no new host
    // is started.
    static constexpr uint32_t kShortLivedHostMs = 60000;
    static constexpr int kShortLivedHostLimit = 3;

    // Ends running page hosts, clears the section and starts the page host
    // hidden. Cannot start it: the fatal start failure. After
    // LaunchShellProcess it starts nothing more: it reports that launch's
    // failure, if any.
    void StartShellProcess();
    // The same start without the report, for a program that starts the page
    // host before it can report anything (before its application object and
    // its handlers exist); false (logged) when the host could not be started.
    // GUI thread.
    bool LaunchShellProcess();
    // Ends every running process of this user named "Canvashell" that serves
    // this program's shared section, reaping those this process started, and
    // returns once a scan finds none.
    static void KillShellProcesses();
    // KillShellProcesses, then this process leaves the shared section, which
    // removes it when no other process is present: for the ends that run no
    // exit handlers (_exit, a signal, the fatal path).
    static void EndShellProcessesForExit();

    // Publishes the container window of the "tool" page, waits (bounded) until
    // the host has published its three page windows, keeps their ids and asks
    // the host to show the "tool" page in the container at the given size. A
    // host that dies or does not publish its windows in time is a fatal start
    // failure.
    void AdoptShellWindows(uint32_t container, int width, int height);
    // After a loss: ends what is left of the old host and starts a new one
    // (Restarting). False, and GivenUp, when hosts keep ending soon after
    // their start or the new one cannot be started.
    bool RestartShellProcess();
    // One non-blocking step of adopting the windows of the restarted host into
    // the same containers: Adopted (Running again, the "tool" page placed in
    // the container at the size given) once it has published its three
    // windows; Failed when it has ended or did not publish them within
    // kAdoptWaitMs of its start; else Waiting.
    EAdoptStep AdoptRestartedWindows(uint32_t container, int width, int height);
    EHostState HostState() const { return m_state.load(); }
    // Whether the pages are gone: the host was lost and no new one has its
    // windows adopted yet (or none will be started).
    bool PagesLost() const
    {
        const EHostState state = m_state.load();
        return state == EHostState::Lost || state == EHostState::Restarting || state == EHostState::GivenUp;
    }

    // Sends "close" to "color_select", "dialog" and "tool" and forgets their
    // windows (here and in the section).
    void CloseShellWindows();
    void BringToolWindowToTop();
    // Places a page window in a container of the main program (0: none, the
    // window is hidden), at x, y with the size given (the host cannot learn the
    // size of a window of this process).
    void PlaceShellWindow(const CString& windowId, uint32_t container, int x, int y, int width, int height);
    // A top-level window of the main program moved: pop-ups of the pages must
    // open at the new place.
    void NotifyShellWindowsMoved();

    // One poll step: notices a running host that has ended, takes one page
    // message and hands it to the command handler; a page's "intialize;"
    // message then goes to the page-started handler too.
    void OnPollTimer();
    // Takes the oldest pending page message; false when none is pending, or the
    // section lock was not free in time (logged).
    bool Receive(CString& text);
    // Sends a message to a page ("tool", "dialog" or "color_select"), in a big
    // or a small row, and with `wait` until the page acknowledges it (at most
    // kAcknowledgeWaitMs). Any thread. False when the message was not written:
    // it does not fit a row, no row became usable in time, or the section lock
    // was not free in time (each logged); and false when the host has gone,
    // before or while waiting for the acknowledgement.
    bool Send(const CString& message, const CString& windowId, bool big, bool wait);

    // Builds the tool panel and sends it, unless `shouldStop` (the control
    // worker's stop-or-newer-request test) says it is no longer wanted.
    void UpdateToolPanel(const std::function<bool()>& shouldStop = {});
    // "#content," followed by the panel text, to "tool" in a big row, no wait.
    void SendToolPanelContent(const CString& text);

    // The command dispatcher and the tool panel generator are attached here.
    void SetCommandHandler(std::function<void(const CString&)> handler)
    {
        m_commandHandler = std::move(handler);
    }
    void SetToolPanelGenerator(std::function<CString()> generator)
    {
        m_toolPanelGenerator = std::move(generator);
    }
    // Told the window id of every page that reports "intialize" (a page that
    // loads, again after its renderer or its host was lost).
    void SetPageStartedHandler(std::function<void(const CString&)> handler)
    {
        m_pageStartedHandler = std::move(handler);
    }
    // The program's handling of a lost host (see Services); set before the
    // windows are adopted.
    void SetHostLostHandler(std::function<void()> handler) { m_services.hostLost = std::move(handler); }
    // The program's own report of the fatal start failure (see Services); set
    // before the page host is started.
    void SetFatalStartFailure(std::function<void()> report)
    {
        m_services.fatalStartFailure = std::move(report);
    }

    uint32_t ToolWindow() const { return m_toolWindow.load(); }
    uint32_t DialogWindow() const { return m_dialogWindow.load(); }
    uint32_t ColorSelectWindow() const { return m_colorSelectWindow.load(); }
    pid_t HostProcess() const { return m_hostProcess.load(); }

    // Counted by the dispatcher's start completion; ready from the third
    // "intialize" message on. Written on the UI thread, read by any.
    std::atomic<int> m_initialiseCount{0};
    std::atomic<bool> m_ready{false};

private:
    // Writes "<window id>,<row number>,<message>" into the row (under the lock)
    // and gives it the next sequence number; returns that number.
    uint64_t WriteRow(int rowNumber, const CString& windowId, const CString& message);
    // The pending row of the same word for the window that a "#" message
    // replaces, written; -1 when there is none or the lock was not free.
    int ReplacePendingRow(const CString& windowId, const CString& text, int firstRow, int lastRow,
                          uint64_t* sequence, bool* locked);
    // Waits (bounded) for a free row, or a delivered one old enough to take
    // back, and writes it; -1 when none came or the host has gone.
    int WriteFreeRow(const CString& windowId, const CString& text, int firstRow, int lastRow,
                     uint64_t* sequence);
    // Waits until the page has acknowledged the row (or it carries a newer
    // message), at most kAcknowledgeWaitMs; false when the host has gone.
    bool WaitForAcknowledgement(int rowNumber, uint64_t sequence);
    bool HostAlive();
    // False, after reporting it, when the host has gone.
    bool CheckHost();
    // Logs the reason and raises the fatal failure, once per started host.
    void FailStart(const char* reason);
    // Spawns the page host; false (logged) when it cannot be started.
    bool SpawnHost();
    // Clears what the old host left in the section and forgets its windows.
    void ResetForNewHost();

    Services m_services;
    std::function<void(const CString&)> m_commandHandler;
    std::function<CString()> m_toolPanelGenerator;
    std::function<void(const CString&)> m_pageStartedHandler;
    std::atomic<EHostState> m_state{EHostState::Starting};
    // When the current host was started, and how many hosts in a row ended
    // soon after their start (GUI thread, and the thread that reports a loss).
    std::atomic<uint32_t> m_hostStartedAt{0};
    std::atomic<int> m_shortLivedHosts{0};
    std::atomic<uint32_t> m_toolWindow{0};
    std::atomic<uint32_t> m_dialogWindow{0};
    std::atomic<uint32_t> m_colorSelectWindow{0};
    std::atomic<pid_t> m_hostProcess{0};
    std::atomic<bool> m_hostGone{false};
    std::atomic<bool> m_failureRaised{false};
    // What LaunchShellProcess did, until StartShellProcess takes it (GUI thread).
    enum class ELaunch { None, Started, Failed };
    ELaunch m_launch = ELaunch::None;
    std::mutex m_hostMutex;
};

// The program's channel.
extern CShellChannel g_shell_channel;
