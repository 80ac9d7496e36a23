#include "foundation/threads/fatal_error.h"

#include <atomic>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "foundation/threads/thread_registry.h"

namespace {

std::atomic<CEmergencySave::Hook> g_hook{nullptr};
std::atomic<bool> g_started{false};
std::atomic<pthread_t> g_owner{};

// write(2) only: the path may run with the heap exhausted or corrupted.
void WriteText(const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

[[noreturn]] void EndProcess()
{
    _exit(kFatalErrorExitCode);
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
        if (pthread_equal(g_owner.load(), self)) {
            // A fault inside the fatal path itself (in the hook, say): end now.
            WriteText("Fatal error while handling a fatal error. Exiting...\n");
            EndProcess();
        }
        // Another thread is already ending the process; wait for the end.
        for (;;)
            pause();
    }
    g_owner.store(self);

    SuspendOtherThreads();

    WriteText("Fatal error");
    if (reason != nullptr && reason[0] != '\0') {
        WriteText(": ");
        WriteText(reason);
    }
    WriteText(". Software may be crashed. Exiting...\n");

    if (Hook hook = g_hook.load())
        hook();
    EndProcess();
}

void CEmergencySave::SetHook(Hook hook)
{
    g_hook.store(hook);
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
}
