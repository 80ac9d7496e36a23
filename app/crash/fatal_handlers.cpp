/*
 * Leads crash signals, unhandled exceptions, failed allocations and pure virtual calls into
 * CEmergencySave::OnFatalError. Termination signals go two ways instead: as a byte into a pipe,
 * whose read end TerminationReadFd gives out, and to CEmergencySave::RequestTermination. The
 * constructor keeps the handlers it replaces and the destructor puts them back.
 */
#include "app/crash/fatal_handlers.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/threads/fatal_error.h"

namespace {

const char* SignalReason(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "segmentation fault";
    case SIGBUS:
        return "bus error";
    case SIGFPE:
        return "arithmetic fault";
    case SIGILL:
        return "illegal instruction";
    case SIGABRT:
        return "abort";
    default:
        return "signal";
    }
}

void OnCrashSignal(int signal, siginfo_t*, void*)
{
    CEmergencySave::OnFatalError(SignalReason(signal));
}

std::atomic<int> g_terminationRead{-1};
std::atomic<int> g_terminationWrite{-1};

// Async-signal-safe: two writes and nothing else.
void OnTerminationSignal(int signal)
{
    // The handler may interrupt code that is about to read errno, so the value is restored before
    // returning.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_terminationWrite.load();
    bool told = false;
    if (fd >= 0) {
        ssize_t written;
        // Only an interrupted write is repeated. A full pipe fails at once, as it is non-blocking,
        // and leaves told false.
        do {
            written = write(fd, &byte, 1);
        } while (written < 0 && errno == EINTR);
        told = written == 1;
    }
    // The call stands left of ||, so it is made even when the pipe took the byte.
    told = CEmergencySave::RequestTermination(signal) || told;
    // Nobody heard of the request, so the process ends here and the signal is not lost.
    if (!told)
        CEmergencySave::EndBySignal(signal);
    errno = savedErrno;
}

void OnTerminate()
{
    CEmergencySave::OnFatalError("unhandled exception");
}

} // namespace

// A call of a pure virtual function (through an object under construction or
// destruction) ends in the fatal path instead of the run-time library's abort.
extern "C" void __cxa_pure_virtual()
{
    CEmergencySave::OnFatalError("pure virtual call");
}

CFatalHandlers::CFatalHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK lets a stack overflow be handled where an alternate stack is set; SA_NODEFER lets
    // the same signal arrive again inside the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &m_previous[i]);

    int fds[2];
    // Made before the termination handlers are installed. If it fails, both ends stay -1 and the
    // handler skips the write.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_terminationRead.store(fds[0]);
        g_terminationWrite.store(fds[1]);
    }
    struct sigaction termination {};
    termination.sa_handler = OnTerminationSignal;
    termination.sa_flags = SA_RESTART;
    sigemptyset(&termination.sa_mask);
    for (int i = 0; i < kTerminationSignalCount; ++i)
        sigaction(kTerminationSignals[i], &termination, &m_previousTermination[i]);

    // Read before InstallFatalErrorHandlers, which may replace it.
    m_previousNewHandler = std::get_new_handler();
    InstallFatalErrorHandlers();
    m_previousTerminate = std::set_terminate(OnTerminate);
}

CFatalHandlers::~CFatalHandlers()
{
    std::set_terminate(m_previousTerminate);
    std::set_new_handler(m_previousNewHandler);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    for (int i = 0; i < kTerminationSignalCount; ++i)
        sigaction(kTerminationSignals[i], &m_previousTermination[i], nullptr);
    // The handlers are already restored, and -1 goes in before closing, so a closed descriptor is
    // never handed out.
    const int readEnd = g_terminationRead.exchange(-1);
    const int writeEnd = g_terminationWrite.exchange(-1);
    if (readEnd >= 0)
        close(readEnd);
    if (writeEnd >= 0)
        close(writeEnd);
}

int CFatalHandlers::TerminationReadFd()
{
    return g_terminationRead.load();
}
