#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for output or for the child's end lasts before the child
// is looked at again.
constexpr int kPollSliceMs = 10;
// One read from the output pipe.
constexpr size_t kReadChunk = 16384;

// The spawn attributes of every child: a process group of its own, nothing
// blocked and default handling for every signal.
class CSpawnAttributes {
public:
    CSpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setpgroup(&m_attributes, 0);
        posix_spawnattr_setflags(&m_attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~CSpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// The child's standard input from /dev/null and, when outputFd is given, its
// standard output and standard error into it; no other descriptor of ours.
class CSpawnFileActions {
public:
    explicit CSpawnFileActions(int outputFd)
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (outputFd >= 0) {
            posix_spawn_file_actions_adddup2(&m_actions, outputFd, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&m_actions, outputFd, STDERR_FILENO);
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Descriptors this process opened without close-on-exec stay ours.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
#endif
    }
    ~CSpawnFileActions()
    {
        posix_spawn_file_actions_destroy(&m_actions);
    }
    CSpawnFileActions(const CSpawnFileActions&) = delete;
    CSpawnFileActions& operator=(const CSpawnFileActions&) = delete;
    const posix_spawn_file_actions_t* Get() const
    {
        return &m_actions;
    }

private:
    posix_spawn_file_actions_t m_actions;
};

// The output kept from a child: its first kMaxCapturedBytes bytes.
class COutputBuffer {
public:
    void Append(const char* bytes, size_t n)
    {
        const size_t room = kMaxCapturedBytes - std::min<size_t>(m_bytes.size(), kMaxCapturedBytes);
        m_bytes.append(bytes, std::min(n, room));
    }
    // Reads once from fd into the buffer; false at the end of the output (or
    // on an error that ends it).
    bool ReadFrom(int fd)
    {
        char chunk[kReadChunk];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            Append(chunk, static_cast<size_t>(got));
            return true;
        }
        return got < 0 && (errno == EINTR || errno == EAGAIN);
    }
    // Reads what fd holds now, without waiting for more (a program that the
    // child left running may keep the pipe open).
    void Drain(int fd)
    {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        char chunk[kReadChunk];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0)
                Append(chunk, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                return;
        }
    }
    // The bytes up to the first zero, as UTF-8.
    CString Text() const { return FromUtf8(m_bytes.c_str()); }

private:
    std::string m_bytes;
};

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, kPollSliceMs));
}

// Waits until the child has ended, reading the pipe outputFd (when not
// negative) into output meanwhile. False when the deadline passed first.
bool WaitForChild(CChildProcess& child, int outputFd, COutputBuffer* output, Clock::time_point deadline)
{
    bool pipeOpen = outputFd >= 0;
    for (;;) {
        if (child.TryReap()) {
            if (pipeOpen)
                output->Drain(outputFd);
            return true;
        }
        const int slice = RemainingMs(deadline);
        if (slice == 0 && Clock::now() >= deadline)
            return false;
        if (!pipeOpen) {
            poll(nullptr, 0, slice);
            continue;
        }
        pollfd entry{outputFd, POLLIN, 0};
        if (poll(&entry, 1, slice) > 0)
            pipeOpen = output->ReadFrom(outputFd);
    }
}

std::vector<std::string> ToUtf8Arguments(const std::vector<CString>& argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(argv.size());
    for (const CString& argument : argv)
        arguments.push_back(ToUtf8Std(argument.View()));
    return arguments;
}

bool RunCaptured(CString* output, const std::vector<CString>& argv, bool searchPath, uint32_t timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int fds[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return false;
    CFileDescriptor readEnd(fds[0]);
    CFileDescriptor writeEnd(fds[1]);
    CChildProcess child;
    if (child.Start(argv, searchPath, writeEnd.Get()) != 0)
        return false;
    // Only the child holds the write end now, so the pipe ends with its output.
    writeEnd.Reset();
    COutputBuffer captured;
    if (!WaitForChild(child, readEnd.Get(), &captured, deadline)) {
        child.Kill();
        return false;
    }
    if (output != nullptr)
        *output = captured.Text();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Holders

CFileDescriptor& CFileDescriptor::operator=(CFileDescriptor&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

void CFileDescriptor::Reset(int fd)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

int CFileDescriptor::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int CChildProcess::Start(const std::vector<CString>& argv, bool searchPath, int outputFd)
{
    Kill();
    m_exitCode = -1;
    if (argv.empty())
        return EINVAL;
    std::vector<std::string> arguments = ToUtf8Arguments(argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const CSpawnAttributes attributes;
    const CSpawnFileActions actions(outputFd);
    pid_t pid = 0;
    const int result =
        searchPath
            ? posix_spawnp(&pid, pointers[0], actions.Get(), attributes.Get(), pointers.data(), environ)
            : posix_spawn(&pid, pointers[0], actions.Get(), attributes.Get(), pointers.data(), environ);
    if (result == 0)
        m_pid = pid;
    return result;
}

bool CChildProcess::TryReap()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    const pid_t result = waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid) {
        Reaped(status);
        return true;
    }
    if (result < 0 && errno == ECHILD) {
        // Someone else reaped it (SIGCHLD ignored): ended, status unknown.
        m_pid = 0;
        m_exitCode = -1;
        return true;
    }
    return false;
}

void CChildProcess::Kill()
{
    if (m_pid <= 0)
        return;
    // Until it is reaped the child's id names it and its group, so these
    // cannot reach another process.
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    int status = 0;
    pid_t result;
    do {
        result = waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid)
        Reaped(status);
    else
        m_pid = 0;
}

pid_t CChildProcess::Release()
{
    const pid_t pid = m_pid;
    m_pid = 0;
    return pid;
}

void CChildProcess::Reaped(int status)
{
    m_pid = 0;
    if (WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_exitCode = 128 + WTERMSIG(status);
    else
        m_exitCode = -1;
}

// ---------------------------------------------------------------------------
// Runners

bool RunHiddenCaptured(CString* output, const std::vector<CString>& argv, uint32_t timeoutMs)
{
    return RunCaptured(output, argv, false, timeoutMs);
}

bool RunCommand(CString* output, const std::vector<CString>& argv, uint32_t timeoutMs)
{
    return RunCaptured(output, argv, true, timeoutMs);
}

bool RunShellDelete(const CString& path)
{
    if (path.IsEmpty())
        return false;
    return unlink(ToUtf8Std(path.View()).c_str()) == 0;
}

int RunProcessAndWait(const std::vector<CString>& argv, uint32_t timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    CChildProcess child;
    if (child.Start(argv, false, -1) != 0)
        return -1;
    if (!WaitForChild(child, -1, nullptr, deadline)) {
        child.Kill();
        return -1;
    }
    return child.GetExitCode();
}

int StartDetached(const std::vector<CString>& argv, bool searchPath)
{
    CChildProcess child;
    const int result = child.Start(argv, searchPath, -1);
    if (result != 0)
        return result;
    const pid_t pid = child.Release();
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs, and is left for the
        // system to reap when this process ends.
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Folder paths

void NormalizeFolderPath(CString& path)
{
    if (path.IsEmpty())
        return;
    std::u16string text = path.Std();
    std::replace(text.begin(), text.end(), u'\\', u'/');
    std::u16string folded;
    for (size_t i = 0; i < text.size(); ++i) {
        folded += text[i];
        if (text[i] == u'/' && i + 1 < text.size() && text[i + 1] == u'/')
            ++i;
    }
    if (folded.back() != u'/')
        folded += u'/';
    path = CString(std::move(folded));
}

void GetParentFolder(CString& path)
{
    NormalizeFolderPath(path);
    if (path.IsEmpty())
        return;
    std::u16string text = path.Std();
    text.pop_back();
    const size_t last = text.rfind(u'/');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    path = CString(std::move(text));
    NormalizeFolderPath(path);
}
