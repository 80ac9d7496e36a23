#include "app/crash/fatal_handlers.h"

#include <cstring>

#include <sys/mman.h>

#include "foundation/threads/fatal_error.h"

namespace {

// The fatal path asks the user, runs a save and starts the prompt process on
// this stack, so it is much larger than a signal handler would usually need.
constexpr size_t kAlternateStackBytes = size_t{1} << 20;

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

// The calling thread's alternate signal stack, mapped on construction and
// switched off and unmapped on destruction.
class CFatalHandlers::CAlternateStack {
public:
    CAlternateStack()
    {
        void* memory =
            mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        m_memory = memory;
        stack_t stack{};
        stack.ss_sp = m_memory;
        stack.ss_size = kAlternateStackBytes;
        sigaltstack(&stack, &m_previous);
    }
    ~CAlternateStack()
    {
        if (m_memory == nullptr)
            return;
        sigaltstack(&m_previous, nullptr);
        munmap(m_memory, kAlternateStackBytes);
    }
    CAlternateStack(const CAlternateStack&) = delete;
    CAlternateStack& operator=(const CAlternateStack&) = delete;

private:
    void* m_memory = nullptr;
    stack_t m_previous{};
};

CFatalHandlers::CFatalHandlers() : m_stack(std::make_unique<CAlternateStack>())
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
