/*
 * Starts, watches and ends the page host process and exchanges messages with its pages through
 * rows of g_shell_section. A start kills old hosts, clears the section, spawns the new host and
 * then waits until it has published its three windows; only then does m_state become Running.
 * Outgoing texts go through Send, which checks them, looks at the host and either replaces a
 * pending row or takes a free one. Incoming texts are taken by OnPollTimer, oldest first. Rows are
 * written under the section lock, the started children have a mutex of their own, and m_state
 * decides which thread reports a lost host and how.
 */
#include "shell/shell_channel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/time_limits.h"

extern char** environ;

CShellChannel g_shell_channel;

namespace {

// Serves both as the file name of the program to start and as the name looked for in
// /proc/<pid>/comm. Linux cuts that name to 15 characters, so a longer name here would no longer
// be found there.
constexpr const char* kHostName = "Canvashell";
constexpr uint32_t kKillPassPauseMs = 100;
// Checked after a complete pass only, so the killing can last longer than this, as each pass may
// also wait kReapWaitMs for a child.
constexpr uint32_t kKillGiveUpMs = ScaledLimitMs(5000);
constexpr uint32_t kReapWaitMs = ScaledLimitMs(2000);

// The page hosts this process started and has not reaped yet.
std::mutex& ChildrenMutex()
{
    // Created at the first call, so it is ready even if that call comes while global objects are
    // still being constructed.
    static std::mutex mutex;
    return mutex;
}
std::set<pid_t>& Children()
{
    static std::set<pid_t> children;
    return children;
}

// Only a parent can reap a process, so this decides whether waiting for a killed host makes sense.
bool IsOwnChild(pid_t pid)
{
    std::lock_guard<std::mutex> lock(ChildrenMutex());
    return Children().count(pid) != 0;
}

// Reaps an own child that has ended or is ending; true once it is reaped
// (or is no child of ours any more).
bool Reap(pid_t pid, uint32_t waitMs)
{
    // With waitMs 0 there is exactly one attempt, because an elapsed time of 0 already reaches the
    // limit. The unsigned subtraction stays right when the tick counter wraps.
    const uint32_t start = GetTickCount();
    for (;;) {
        int status = 0;
        const pid_t result = waitpid(pid, &status, WNOHANG);
        // ECHILD means that the process was already reaped, for instance by another thread. That
        // counts as success, and the id leaves the set, since the system may give it to an
        // unrelated process.
        if (result == pid || (result < 0 && errno == ECHILD)) {
            std::lock_guard<std::mutex> lock(ChildrenMutex());
            Children().erase(pid);
            return true;
        }
        if (GetTickCount() - start >= waitMs)
            return false;
        Sleep(1);
    }
}

// An unreadable file gives an empty text, and a read error gives what was read so far. The limit
// is checked between reads of up to 4096 bytes, so it bounds the work, not the exact length: a
// limit of 64 can still return a whole first chunk.
std::string ReadSmallFile(const std::string& path, size_t limit)
{
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    while (content.size() < limit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return content;
}

// The section a process serves: the value of the override variable in its
// starting environment, or the production name.
std::string SectionOfProcess(const std::string& procFolder)
{
    const std::string environment = ReadSmallFile(procFolder + "/environ", 1 << 20);
    const std::string prefix = std::string(kShellSectionVariable) + "=";
    for (size_t at = 0; at < environment.size();) {
        // The last entry may lack its NUL; find then gives npos and the minimum brings it back to
        // the end of the text.
        const size_t end = std::min(environment.find('\0', at), environment.size());
        // The prefix contains no NUL, so a comparison that runs past a short entry into the next
        // one cannot match.
        if (environment.compare(at, prefix.size(), prefix) == 0) {
            const std::string value = environment.substr(at + prefix.size(), end - at - prefix.size());
            // An empty value counts as no value, and the search goes on with the next entry.
            if (!value.empty())
                return value;
        }
        at = end + 1;
    }
    return kShellSectionDefaultName;
}

// A file URL of a local path: every byte outside the unreserved set and "/"
// is percent-encoded.
std::string FileUrl(const std::string& path)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken as unsigned: a negative char would be invalid for isalnum and would give
    // a wrong index into kHex.
    for (unsigned char ch : path) {
        if (isalnum(ch) || ch == '/' || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            url += static_cast<char>(ch);
        } else {
            url += '%';
            // The high half of the byte comes first: a space, 0x20, becomes "%20", and "#", 0x23,
            // becomes "%23" and so does not start a fragment.
            url += kHex[ch >> 4];
            url += kHex[ch & 15];
        }
    }
    return url;
}

// The environment for the page host: this process's, without the desktop's
// launch feedback tokens, which belong to the program's own first window (the
// host may be started before the program's toolkit has taken them out).
std::vector<char*> HostEnvironment()
{
    // Holds pointers into the live environment, not copies, so the result must be used before the
    // environment is changed.
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The lengths 19 and 21 include the "=", so a variable whose name merely begins like one
        // of these is kept.
        if (strncmp(*entry, "DESKTOP_STARTUP_ID=", 19) == 0 ||
            strncmp(*entry, "XDG_ACTIVATION_TOKEN=", 21) == 0)
            continue;
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    return environment;
}

void DefaultFatalStartFailure()
{
    fprintf(stderr, "Fatal error!: Can not start Canvashell.\n");
    // The hosts must be killed before _exit, which ends every thread at once and runs no exit
    // handlers or destructors.
    CShellChannel::KillShellProcesses();
    _exit(0);
}

} // namespace

CShellChannel::CShellChannel() : CShellChannel(Services{}) {}

CShellChannel::CShellChannel(Services services) : m_services(std::move(services))
{
    // Only the clock and the pause get defaults, so they can be called without a check. The other
    // services may stay empty and are tested where they are used.
    if (!m_services.tick)
        m_services.tick = [] { return GetTickCount(); };
    if (!m_services.sleep)
        m_services.sleep = [](uint32_t ms) { Sleep(ms); };
}

bool CShellChannel::HostAlive()
{
    if (m_services.hostAlive)
        return m_services.hostAlive();
    const pid_t pid = m_hostProcess.load();
    // Before any host was spawned there is nothing that could have ended, so this counts as alive.
    if (pid == 0)
        return true;
    // Once the host is known to be gone its id is not looked at again, since it may belong to
    // another process by now.
    if (m_hostGone.load())
        return false;
    // SpawnHost changes the id and the flag under the same mutex. The flag is read again here
    // because another thread may have reaped the host meanwhile. A host already reaped by
    // KillShellProcesses is noticed too, as Reap treats ECHILD as gone.
    std::lock_guard<std::mutex> lock(m_hostMutex);
    if (!m_hostGone.load() && Reap(pid, 0))
        m_hostGone.store(true);
    return !m_hostGone.load();
}

bool CShellChannel::CheckHost()
{
    if (HostAlive())
        return true;
    // Only the thread that sees the running host end reports it; a host that is
    // already known to be lost is given up on quietly.
    EHostState running = EHostState::Running;
    // The exchange succeeds for one thread only, so simultaneous senders cause one report and one
    // count for each lost host.
    if (m_state.compare_exchange_strong(running, EHostState::Lost)) {
        if (!m_services.hostLost) {
            FailStart("the page host has ended; messages to the pages are not sent");
            return false;
        }
        // Counts hosts in a row that ended soon after their start; one that lived longer sets the
        // count back to 0. RestartShellProcess stops at the limit, which prevents an endless loop
        // of starts.
        const bool shortLived = m_services.tick() - m_hostStartedAt.load() < kShortLivedHostMs;
        if (shortLived)
            m_shortLivedHosts.fetch_add(1);
        else
            m_shortLivedHosts.store(0);
        ShellLog("the page host has ended; messages to the pages are dropped until a new host runs");
        m_services.hostLost();
        return false;
    }
    // During a first start the end of the host is a failed start. While a restart is going on
    // nothing is reported here, because AdoptRestartedWindows does that itself.
    if (m_state.load() == EHostState::Starting)
        FailStart("the page host has ended; messages to the pages are not sent");
    return false;
}

// The default handler ends the process, but an injected one may return, so callers must leave
// their own work after this call. ResetForNewHost arms the report again.
void CShellChannel::FailStart(const char* reason)
{
    // Every thread that meets the failure gives up; only the first reports it.
    if (m_failureRaised.exchange(true))
        return;
    ShellLog("%s", reason);
    if (m_services.fatalStartFailure) {
        m_services.fatalStartFailure();
    } else {
        DefaultFatalStartFailure();
    }
}

void CShellChannel::KillShellProcesses()
{
    // Skips the leading "/" of the object name, because the environment variable holds the name
    // without it: "/LumivorTest12" is compared as "LumivorTest12".
    const std::string ownSection = ShellSectionName() + 1;
    const uid_t ownUser = getuid();
    const pid_t self = getpid();
    const uint32_t start = GetTickCount();
    // Passes are repeated until one finds nothing to kill, since a process that starts while /proc
    // is being read can be missed by that pass.
    for (;;) {
        int killed = 0;
        if (DIR* folder = opendir("/proc")) {
            while (dirent* entry = readdir(folder)) {
                char* end = nullptr;
                const long number = strtol(entry->d_name, &end, 10);
                // Keeps only entries that are a number from start to end, so "self" and the other
                // files of /proc are passed over.
                if (end == entry->d_name || *end != 0 || number <= 0 || number == self)
                    continue;
                const pid_t pid = static_cast<pid_t>(number);
                const std::string procFolder = std::string("/proc/") + entry->d_name;
                std::string name = ReadSmallFile(procFolder + "/comm", 64);
                if (!name.empty() && name.back() == '\n')
                    name.pop_back();
                if (name != kHostName)
                    continue;
                struct stat status {};
                // The folder of a process normally belongs to the user it runs as, so hosts of
                // other users are left alone.
                if (stat(procFolder.c_str(), &status) != 0 || status.st_uid != ownUser)
                    continue;
                // Another program instance with a section of its own keeps its hosts.
                if (SectionOfProcess(procFolder) != ownSection)
                    continue;
                // A process that has already ended only waits to be reaped.
                const std::string stat = ReadSmallFile(procFolder + "/stat", 4096);
                // The name in parentheses may itself contain ")", so the last one is searched for.
                // In "42 (Canvashell) S 1" the state is two characters behind it.
                const size_t close = stat.rfind(')');
                const char state =
                    close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
                // An ended process must not count as killed, or a zombie that another parent has
                // not reaped would keep the loop going until the time limit.
                if (state == 'Z' || state == 'X') {
                    if (IsOwnChild(pid))
                        Reap(pid, 0);
                    continue;
                }
                if (kill(pid, SIGKILL) != 0)
                    continue;
                ++killed;
                if (IsOwnChild(pid))
                    Reap(pid, kReapWaitMs);
            }
            closedir(folder);
        }
        // The hosts this process started are of its section whatever /proc still
        // shows of them: one whose threads are still ending after the kill (which
        // can take seconds on a busy machine) has already lost its environment and
        // shows a zombie state, yet cannot be reaped. It is waited for in the next
        // pass too, not left behind.
        std::vector<pid_t> own;
        {
            // The ids are copied because Reap locks the same mutex; calling it with the mutex held
            // would block this thread for ever.
            std::lock_guard<std::mutex> lock(ChildrenMutex());
            own.assign(Children().begin(), Children().end());
        }
        for (const pid_t pid : own) {
            if (Reap(pid, 0))
                continue;
            kill(pid, SIGKILL);
            // Counting the child forces another pass, so the function does not return normally
            // while one of its own hosts is still unreaped.
            ++killed;
        }
        if (killed == 0)
            return;
        if (GetTickCount() - start >= kKillGiveUpMs) {
            ShellLog("page host processes are still running after %u ms of killing", kKillGiveUpMs);
            return;
        }
        Sleep(kKillPassPauseMs);
    }
}

void CShellChannel::EndShellProcessesForExit()
{
    // The hosts are ended before this process gives up its own use of the section it shares with
    // them.
    KillShellProcesses();
    LeaveShellSection();
}

void CShellChannel::ResetForNewHost()
{
    // The old host has gone, so only this program's own senders may still touch
    // the section; they write rows under the lock.
    {
        CShellSectionLock lock;
        ClearShellSection(g_shell_section);
    }
    // These handles belong to windows of the old host. They stay 0 until the windows of the new
    // one are adopted.
    m_toolWindow.store(0);
    m_dialogWindow.store(0);
    m_colorSelectWindow.store(0);
    // A new host: its failure is reported anew.
    m_failureRaised.store(false);
}

void CShellChannel::StartShellProcess()
{
    // A host launched earlier is the one the program goes on with.
    if (m_launch == ELaunch::None)
        LaunchShellProcess();
    // The outcome of an earlier LaunchShellProcess is used up here, so the next call launches
    // again. An early launch that failed is not tried a second time but reported now.
    const bool started = m_launch == ELaunch::Started;
    m_launch = ELaunch::None;
    if (!started)
        FailStart("the page host cannot be started");
}

bool CShellChannel::LaunchShellProcess()
{
    // The order matters: an old host that was still running could write rows into the section
    // after it was cleared, and the new host must not start before the clearing.
    KillShellProcesses();
    m_state.store(EHostState::Starting);
    ResetForNewHost();
    m_launch = SpawnHost() ? ELaunch::Started : ELaunch::Failed;
    return m_launch == ELaunch::Started;
}

bool CShellChannel::RestartShellProcess()
{
    // Giving up leaves a state in which CheckHost only returns false, so later messages are
    // dropped without another report.
    if (m_shortLivedHosts.load() >= kShortLivedHostLimit) {
        ShellLog("%d page hosts in a row ended within %u ms of their start; no new one is started",
                 m_shortLivedHosts.load(), kShortLivedHostMs);
        m_state.store(EHostState::GivenUp);
        return false;
    }
    m_state.store(EHostState::Restarting);
    bool started = false;
    if (m_services.startHost) {
        ResetForNewHost();
        // SpawnHost records the start time itself; with an injected start it has to be set here,
        // as the checks for short-lived hosts and for adoption measure from it.
        m_hostStartedAt.store(m_services.tick());
        started = m_services.startHost();
    } else {
        KillShellProcesses();
        ResetForNewHost();
        started = SpawnHost();
    }
    if (!started) {
        m_state.store(EHostState::GivenUp);
        return false;
    }
    // At this point only the process exists. The state stays Restarting until
    // AdoptRestartedWindows finds the windows.
    ShellLog("a new page host was started");
    return true;
}

// One step that never sleeps: the caller repeats it as long as it gets Waiting. When no restart is
// going on, the answer follows from the state, Adopted for Running and Failed for everything else.
CShellChannel::EAdoptStep CShellChannel::AdoptRestartedWindows(uint32_t container, int width, int height)
{
    const EHostState state = m_state.load();
    if (state != EHostState::Restarting)
        return state == EHostState::Running ? EAdoptStep::Adopted : EAdoptStep::Failed;
    g_parent_window.store(container);
    // The host publishes its windows one by one, so a partly filled set is not adopted.
    if (g_child_window[0].load() != 0 && g_child_window[1].load() != 0 && g_child_window[2].load() != 0) {
        m_toolWindow.store(g_child_window[0].load());
        m_dialogWindow.store(g_child_window[1].load());
        m_colorSelectWindow.store(g_child_window[2].load());
        // Running is set before the first message, so that a host ending during that Send is
        // reported as lost.
        m_state.store(EHostState::Running);
        PlaceShellWindow(u"tool", container, 0, 0, width, height);
        return EAdoptStep::Adopted;
    }
    const bool alive = HostAlive();
    if (alive && m_services.tick() - m_hostStartedAt.load() < kAdoptWaitMs)
        return EAdoptStep::Waiting;
    if (alive)
        ShellLog("the new page host did not publish its windows within %u ms", kAdoptWaitMs);
    else
        ShellLog("the new page host ended before it showed its pages");
    // A host that never showed its windows counts as short-lived however long it ran, so repeated
    // failures of this kind reach the restart limit as well.
    ++m_shortLivedHosts;
    m_state.store(EHostState::Lost);
    return EAdoptStep::Failed;
}

bool CShellChannel::SpawnHost()
{
    const std::filesystem::path& folder = ProgramFolder();
    const std::string program = (folder / kHostName).string();
    std::vector<std::string> arguments = {
        program,
        "--ppapi-out-of-process",
        "--register-pepper-plugins=" + (folder / "libCanvashell.so").string() + ";application/x-ppapi-stub",
        "--disable-web-security",
        "--url=" + FileUrl((folder / "www" / "interface.htm").string()),
    };
    // The pointers refer to the strings in `arguments`, which must not be changed or destroyed
    // before posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The host starts with default signal handling and nothing blocked,
    // whatever this process has set up for its own threads.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are both inherited by a started program, so the mask is emptied
    // and every signal is set back to its default action.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> environment = HostEnvironment();
    pid_t pid = 0;
    int result;
    {
        // Held over the start and the insertion, so that another thread in KillShellProcesses
        // cannot find the new host running but not yet listed as a child.
        std::lock_guard<std::mutex> lock(ChildrenMutex());
        result = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environment.data());
        if (result == 0)
            Children().insert(pid);
    }
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself and need not set errno, hence strerror(result).
    if (result != 0) {
        ShellLog("cannot start %s: %s", program.c_str(), strerror(result));
        return false;
    }
    {
        // The new id and the cleared flag change together; otherwise HostAlive could set the flag
        // of the old host for the new one.
        std::lock_guard<std::mutex> lock(m_hostMutex);
        m_hostProcess.store(pid);
        m_hostGone.store(false);
    }
    m_hostStartedAt.store(m_services.tick());
    return true;
}

// The blocking counterpart of AdoptRestartedWindows for the first start. It returns when all three
// windows are there, or after FailStart when the host ends or the time runs out.
void CShellChannel::AdoptShellWindows(uint32_t container, int width, int height)
{
    if (m_services.adoptProgress)
        m_services.adoptProgress();
    g_parent_window.store(container);
    const uint32_t start = m_services.tick();
    uint32_t lastHostCheck = start;
    while (g_child_window[0].load() == 0 || g_child_window[1].load() == 0 || g_child_window[2].load() == 0) {
        const uint32_t now = m_services.tick();
        // The host is looked at only every kHostCheckMs, since each look is a system call, while
        // the handles are polled about every millisecond.
        if (now - lastHostCheck >= kHostCheckMs) {
            lastHostCheck = now;
            if (!HostAlive()) {
                FailStart("the page host ended before it showed its pages");
                return;
            }
        }
        if (now - start >= kAdoptWaitMs) {
            FailStart(
                ("the page host did not publish its windows within " + std::to_string(kAdoptWaitMs) + " ms")
                    .c_str());
            return;
        }
        m_services.sleep(1);
    }
    m_toolWindow.store(g_child_window[0].load());
    m_dialogWindow.store(g_child_window[1].load());
    m_colorSelectWindow.store(g_child_window[2].load());
    m_state.store(EHostState::Running);
    PlaceShellWindow(u"tool", container, 0, 0, width, height);
}

void CShellChannel::CloseShellWindows()
{
    struct Window {
        const char16_t* id;
        std::atomic<uint32_t>* handle;
        int entry;
    };
    const Window windows[] = {{u"color_select", &m_colorSelectWindow, 2},
                              {u"dialog", &m_dialogWindow, 1},
                              {u"tool", &m_toolWindow, 0}};
    // A host that has gone takes no more messages.
    const bool alive = HostAlive();
    for (const Window& window : windows) {
        // Without "#" the message takes a row of its own and does not overwrite a pending one.
        if (alive)
            Send(u"close", window.id, false, false);
        window.handle->store(0);
        g_child_window[window.entry].store(0);
    }
    g_parent_window.store(0);
}

void CShellChannel::BringToolWindowToTop()
{
    // The "#" lets repeated requests share one row as long as the page has not been given the
    // first.
    Send(u"#shell_raise", u"tool", false, false);
}

void CShellChannel::PlaceShellWindow(const CString& windowId, uint32_t container, int x, int y, int width,
                                     int height)
{
    CString message;
    // The word ends at the first comma, so a newer placement replaces a pending one for the same
    // window whatever its numbers are, and the page gets the latest position.
    message.Format(u"#shell_window,%u,%d,%d,%d,%d", container, x, y, width, height);
    Send(message, windowId, false, false);
}

void CShellChannel::NotifyShellWindowsMoved()
{
    for (const char16_t* id : {u"tool", u"dialog", u"color_select"})
        Send(u"#shell_moved", id, false, false);
}

void CShellChannel::OnPollTimer()
{
    // A host that ends while nothing is sent is noticed here.
    if (m_state.load() == EHostState::Running)
        CheckHost();
    // At most one message is taken per tick. Receive has released the section lock when it
    // returns, so the handlers below may call Send.
    CString text;
    if (!Receive(text))
        return;
    if (m_commandHandler)
        m_commandHandler(text);
    // The spelling is part of the protocol and must equal what the pages send. From
    // "intialize;tool" the started handler gets "tool", after the command handler has seen the
    // whole text.
    static constexpr std::u16string_view kInitialise = u"intialize;";
    if (m_pageStartedHandler && text.View().substr(0, kInitialise.size()) == kInitialise)
        m_pageStartedHandler(CString(text.View().substr(kInitialise.size())));
}

bool CShellChannel::Receive(CString& text)
{
    CShellSectionLock lock;
    if (!lock.Locked()) {
        ShellLog("the section lock was not free within %u ms; no page message was taken", kShellLockWaitMs);
        return false;
    }
    // Only pending rows are page messages: a row in any other state holds no
    // command, whatever its text.
    int oldest = -1;
    uint64_t oldestSequence = 0;
    // The place of a row says nothing about its age, so the lowest sequence wins: with sequence 9
    // in row 0 and 7 in row 2, row 2 is taken first.
    for (int i = 0; i < kShellToCoreRowCount; ++i) {
        if (!RowIsPending(g_shell_section.shellToCore[i]))
            continue;
        const uint64_t sequence = g_shell_section.shellToCoreSequence[i].load();
        if (oldest < 0 || sequence < oldestSequence) {
            oldest = i;
            oldestSequence = sequence;
        }
    }
    if (oldest < 0)
        return false;
    char16_t* row = g_shell_section.shellToCore[oldest];
    // The text is copied out before the row is marked free, because a free row may be filled
    // again.
    text = CString(RowText(row, kShellRowUnits));
    StoreRowState(row, kRowFree);
    return true;
}

// The caller must hold the section lock, which protects both the counter and the row. The stored
// text has the form "tool,12,content,a,b", which SplitCoreToShellText takes apart again.
uint64_t CShellChannel::WriteRow(int rowNumber, const CString& windowId, const CString& message)
{
    CString text = windowId;
    text.AppendFormat(u",%d,", rowNumber);
    text += message;
    const uint64_t sequence = g_shell_section.nextCoreToShellSequence++;
    // Stored ahead of the commit, so that a row seen as pending already carries its own sequence.
    g_shell_section.coreToShellSequence[rowNumber].store(sequence);
    CommitRow(CoreToShellRow(g_shell_section, rowNumber), text.View());
    return sequence;
}

namespace {

void LogDroppedForLock(const CString& windowId, const CString& text)
{
    ShellLog("the section lock was not free within %u ms; a message for \"%s\" was dropped: %.80s",
             kShellLockWaitMs, ToUtf8Std(windowId.View()).c_str(), ToUtf8Std(text.View()).c_str());
}

} // namespace

bool CShellChannel::Send(const CString& message, const CString& windowId, bool big, bool wait)
{
    CString text = message;
    // The "#" only asks for replacement and is removed, so it never reaches the page.
    const bool replaces = !text.IsEmpty() && text[0] == u'#';
    if (replaces)
        text.Delete(0);
    // The first unit of a row is also its state, so a window id beginning with a state value would
    // make the row look free or delivered. A comma in the id would shift the fields, and a NUL
    // would cut the text short.
    if (windowId.IsEmpty() || windowId[0] == kRowFree || windowId[0] == kRowDelivered ||
        windowId.Find(u',') >= 0 || text.Find(u'\0') >= 0) {
        ShellLog("a message for the window \"%s\" cannot be sent: %.80s", ToUtf8Std(windowId.View()).c_str(),
                 ToUtf8Std(text.View()).c_str());
        return false;
    }
    // The big rows come first in the numbering and the small ones follow, so each kind is a
    // half-open range from firstRow up to lastRow.
    const int firstRow = big ? 0 : kCoreToShellBigRowCount;
    const int lastRow = big ? kCoreToShellBigRowCount : kCoreToShellRowCount;
    const int capacity = big ? kShellBigRowUnits : kShellRowUnits;
    // The whole row text and its terminator must fit the row; counted with the
    // widest row number of the kind, so whether a text fits does not depend on
    // the row it happens to get.
    const int numberDigits = big ? 1 : 2;
    // For "tool" and "content,a,b" in a small row this is 4 + 1 + 2 + 1 + 11 = 19 units, and the
    // terminator makes 20.
    const int length = windowId.GetLength() + 1 + numberDigits + 1 + text.GetLength();
    if (length > capacity - 1) {
        ShellLog("a message of %d characters for \"%s\" does not fit a %s row and was not sent: %.80s",
                 text.GetLength(), ToUtf8Std(windowId.View()).c_str(), big ? "big" : "small",
                 ToUtf8Std(text.View()).c_str());
        return false;
    }
    // Rows written for a host that has ended would never be read.
    if (!CheckHost())
        return false;

    int written = -1;
    uint64_t sequence = 0;
    if (replaces) {
        bool locked = true;
        written = ReplacePendingRow(windowId, text, firstRow, lastRow, &sequence, &locked);
        // The lock has already cost its full waiting time here, so the sender does not wait for it
        // a second time in WriteFreeRow.
        if (!locked)
            return false;
    }
    if (written < 0)
        written = WriteFreeRow(windowId, text, firstRow, lastRow, &sequence);
    if (written < 0)
        return false;
    // Without `wait`, true means that the message is stored in a row, not that the page has read
    // it.
    return !wait || WaitForAcknowledgement(written, sequence);
}

int CShellChannel::ReplacePendingRow(const CString& windowId, const CString& text, int firstRow, int lastRow,
                                     uint64_t* sequence, bool* locked)
{
    // The same word for the same window: a newer value replaces one the page
    // has not been given yet.
    const std::u16string_view key = PageMessageWord(text.View());
    CShellSectionLock lock;
    *locked = lock.Locked();
    if (!*locked) {
        LogDroppedForLock(windowId, text);
        return -1;
    }
    // Only pending rows may be overwritten; a delivered one has already been handed to the page.
    for (int number = firstRow; number < lastRow; ++number) {
        int rowCapacity = 0;
        const char16_t* row = CoreToShellRow(g_shell_section, number, &rowCapacity);
        if (!RowIsPending(row))
            continue;
        std::u16string_view rowWindow, rowMessage;
        if (!SplitCoreToShellText(RowText(row, rowCapacity), &rowWindow, &rowMessage))
            continue;
        if (rowWindow == windowId.View() && PageMessageWord(rowMessage) == key) {
            *sequence = WriteRow(number, windowId, text);
            // The rewritten row has a new sequence, so a sender still waiting for the replaced
            // message sees the change and stops waiting.
            return number;
        }
    }
    return -1;
}

int CShellChannel::WriteFreeRow(const CString& windowId, const CString& text, int firstRow, int lastRow,
                                uint64_t* sequence)
{
    const uint32_t start = m_services.tick();
    uint32_t lastHostCheck = start;
    for (;;) {
        {
            // Taken anew for every attempt and released before the pause below, so that rows can
            // be freed between attempts.
            CShellSectionLock lock;
            if (!lock.Locked()) {
                LogDroppedForLock(windowId, text);
                return -1;
            }
            // Read once the lock is held, so a row delivered during the wait for it is not later
            // than `now`; a later tick would wrap to an enormous age.
            const uint32_t now = m_services.tick();
            int written = -1;
            int oldest = -1;
            uint32_t oldestAge = 0;
            for (int number = firstRow; number < lastRow; ++number) {
                const char16_t* row = CoreToShellRow(g_shell_section, number);
                const char16_t state = LoadRowState(row);
                if (state == kRowFree) {
                    written = number;
                    break;
                }
                if (state == kRowDelivered) {
                    // Unsigned subtraction also works over a wrap of the counter: with now 5 and a
                    // row tick of 0xFFFFFFFB the age is 10.
                    const uint32_t age = now - LoadRowTick(row);
                    if (oldest < 0 || age > oldestAge) {
                        oldest = number;
                        oldestAge = age;
                    }
                }
            }
            // A delivered row that the page never acknowledged is taken back.
            if (written < 0 && oldest >= 0 && oldestAge > kRowReuseMs)
                written = oldest;
            if (written >= 0) {
                *sequence = WriteRow(written, windowId, text);
                return written;
            }
        }
        // Read again after the lock is released, so the time spent waiting for it counts towards
        // both limits.
        const uint32_t now = m_services.tick();
        if (now - lastHostCheck >= kHostCheckMs) {
            lastHostCheck = now;
            if (!CheckHost())
                return -1;
        }
        if (now - start >= kSendGiveUpMs) {
            ShellLog("no row to the pages became free within %u ms; a message for \"%s\" was dropped: %.80s",
                     kSendGiveUpMs, ToUtf8Std(windowId.View()).c_str(), ToUtf8Std(text.View()).c_str());
            return -1;
        }
        m_services.sleep(1);
    }
}

// Runs without the section lock, which would otherwise keep other senders out during the wait;
// state and sequence are therefore loaded one by one.
bool CShellChannel::WaitForAcknowledgement(int rowNumber, uint64_t sequence)
{
    // Acknowledged when the row is free again, or already carries a newer
    // message (freed and taken by another sender in between). A host that has
    // ended acknowledges nothing: it is looked for while waiting.
    const char16_t* row = CoreToShellRow(g_shell_section, rowNumber);
    const uint32_t writtenAt = m_services.tick();
    uint32_t lastHostCheck = writtenAt;
    while (LoadRowState(row) != kRowFree &&
           g_shell_section.coreToShellSequence[rowNumber].load() == sequence) {
        const uint32_t now = m_services.tick();
        // A page that stays silent for this long ends the wait, and the result is still true.
        // False is kept for a host that has ended.
        if (now - writtenAt >= kAcknowledgeWaitMs)
            break;
        if (now - lastHostCheck >= kHostCheckMs) {
            lastHostCheck = now;
            if (!CheckHost())
                return false;
        }
        m_services.sleep(1);
    }
    return true;
}

void CShellChannel::UpdateToolPanel(const std::function<bool()>& shouldStop)
{
    if (!m_toolPanelGenerator)
        return;
    // Generating the panel may take a while, so the request is checked for staleness after it and
    // before anything is sent.
    const CString panel = m_toolPanelGenerator();
    // A newer request or a stop makes this panel stale.
    if (shouldStop && shouldStop())
        return;
    SendToolPanelContent(panel);
}

void CShellChannel::SendToolPanelContent(const CString& text)
{
    // A panel goes into a big row, and the "#" lets a newer panel replace one that is still
    // pending. The sender does not wait for the page.
    Send(u"#content," + text, u"tool", true, false);
}
