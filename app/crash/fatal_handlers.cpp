#include "app/crash/fatal_handlers.h"

#include <cstring>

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
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &m_previous[i]);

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
}
