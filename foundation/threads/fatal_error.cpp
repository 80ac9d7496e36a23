#include "foundation/threads/fatal_error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "foundation/threads/thread_registry.h"

namespace {

// What the crash thread reads from its pipe for a fatal error; any other byte
// is the number of a termination signal.
constexpr unsigned char kFatalByte = 0;
constexpr long kWatchStepNs = 10 * 1000 * 1000;

std::atomic<CEmergencySave::Hook> g_hook{nullptr};
std::atomic<CEmergencySave::Hook> g_recoveryHook{nullptr};
std::atomic<CEmergencySave::TerminationHook> g_terminationHook{nullptr};
std::atomic<bool> g_started{false};
std::atomic<pthread_t> g_owner{};
std::atomic<uint32_t> g_progressLimitMs{CEmergencySave::kDefaultProgressLimitMs};
std::atomic<uint64_t> g_lastProgressMs{0};

// The crash thread and the write end of its pipe (-1 until it runs).
std::mutex g_crashThreadStart;
std::atomic<int> g_wakeFd{-1};
std::atomic<bool> g_crashThreadRunning{false};
std::atomic<pthread_t> g_crashThread{};

// write(2) only: the path may run with the heap exhausted or corrupted.
void WriteText(const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

[[noreturn]] void EndProcess()
{
    _exit(kFatalErrorExitCode);
}

bool IsCrashThread()
{
    return g_crashThreadRunning.load() && pthread_equal(g_crashThread.load(), pthread_self());
}

bool Wake(unsigned char byte)
{
    const int fd = g_wakeFd.load();
    if (fd < 0)
        return false;
    ssize_t written;
    do {
        written = write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    return written == 1;
}

void RunFatalWork()
{
    CEmergencySave::NoteProgress();
    if (CEmergencySave::Hook recovery = g_recoveryHook.load())
        recovery();
    CEmergencySave::NoteProgress();
    const pthread_t failing = g_owner.load();
    SuspendOtherThreads(&failing);
    CEmergencySave::NoteProgress();
    if (CEmergencySave::Hook hook = g_hook.load())
        hook();
    EndProcess();
}

void* CrashThreadMain(void* argument)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return nullptr;
        if (byte == kFatalByte)
            RunFatalWork();
        // A fatal error that began meanwhile wins over the termination.
        if (g_started.load())
            continue;
        if (CEmergencySave::TerminationHook hook = g_terminationHook.load())
            hook(byte);
        CEmergencySave::EndBySignal(byte);
    }
}

void OnAllocationFailure()
{
    CEmergencySave::OnFatalError("out of memory");
}

} // namespace

void CEmergencySave::OnFatalError(const char* reason)
{
    const pthread_t self = pthread_self();
    bool expected = false;
    if (!g_started.compare_exchange_strong(expected, true)) {
        if (pthread_equal(g_owner.load(), self) || IsCrashThread()) {
            // A fault inside the fatal path itself (in a hook, say): end now.
            WriteText("Fatal error while handling a fatal error. Exiting...\n");
            EndProcess();
        }
        // Another thread is already ending the process; wait for the end.
        for (;;)
            pause();
    }
    g_owner.store(self);

    WriteText("Fatal error");
    if (reason != nullptr && reason[0] != '\0') {
        WriteText(": ");
        WriteText(reason);
    }
    WriteText(". Software may be crashed. Exiting...\n");

    // The crash thread itself failed before any fatal error: nobody is left
    // to save.
    if (IsCrashThread())
        EndProcess();
    NoteProgress();
    if (!Wake(kFatalByte))
        EndProcess();
    for (;;) {
        timespec step{0, kWatchStepNs};
        nanosleep(&step, nullptr);
        if (MonotonicMs() - g_lastProgressMs.load() > g_progressLimitMs.load()) {
            WriteText("The emergency save did not finish in time. Exiting...\n");
            EndProcess();
        }
    }
}

void CEmergencySave::SetHook(Hook hook)
{
    g_hook.store(hook);
    if (hook != nullptr)
        StartCrashThread();
}

void CEmergencySave::SetRecoveryHook(Hook hook)
{
    g_recoveryHook.store(hook);
    if (hook != nullptr)
        StartCrashThread();
}

void CEmergencySave::SetTerminationHook(TerminationHook hook)
{
    g_terminationHook.store(hook);
    if (hook != nullptr)
        StartCrashThread();
}

bool CEmergencySave::StartCrashThread()
{
    std::lock_guard<std::mutex> guard(g_crashThreadStart);
    if (g_crashThreadRunning.load())
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // A full pipe must never block a signal handler.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);

    // The thread takes no signals that a handler could meet on it instead of
    // on a thread that can wait: the termination signals and the park signal
    // go elsewhere; the crash signals (synchronous) still reach it.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, CrashThreadMain,
                                     reinterpret_cast<void*>(static_cast<intptr_t>(fds[0])));
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    g_crashThread.store(thread);
    g_crashThreadRunning.store(true);
    g_wakeFd.store(fds[1]);
    return true;
}

bool CEmergencySave::RequestTermination(int signal)
{
    if (signal <= 0 || signal > 255)
        return false;
    return Wake(static_cast<unsigned char>(signal));
}

void CEmergencySave::NoteProgress()
{
    g_lastProgressMs.store(MonotonicMs());
}

void CEmergencySave::SetProgressLimit(uint32_t milliseconds)
{
    g_progressLimitMs.store(milliseconds);
}

void CEmergencySave::EndBySignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), signal);
    // A signal whose default is to go on (or that another thread blocks and
    // takes its time over): end the way a shell reports a signal.
    timespec wait{0, 200 * 1000 * 1000};
    nanosleep(&wait, nullptr);
    _exit(128 + signal);
}

CAlternateSignalStack::CAlternateSignalStack()
{
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    m_memory = memory;
    stack_t stack{};
    stack.ss_sp = m_memory;
    stack.ss_size = kBytes;
    sigaltstack(&stack, &m_previous);
}

CAlternateSignalStack::~CAlternateSignalStack()
{
    if (m_memory == nullptr)
        return;
    sigaltstack(&m_previous, nullptr);
    munmap(m_memory, kBytes);
}

void InstallFatalErrorHandlers()
{
    std::set_new_handler(OnAllocationFailure);
    CEmergencySave::StartCrashThread();
}
