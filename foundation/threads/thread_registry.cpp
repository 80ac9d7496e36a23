#include "foundation/threads/thread_registry.h"

#include "foundation/threads/fatal_error.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <mutex>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/time_limits.h"

namespace {

struct CThreadRegistry;

// One registered thread. The thread stores its own handle and id; the registry reads
// them only after `started` says they are there.
struct CThreadRecord {
    RegisteredThreadFunction function = nullptr;
    void* data = nullptr;
    CThreadRegistry* registry = nullptr;
    pthread_t handle{};
    std::atomic<int32_t> threadId{0};
    std::atomic<bool> started{false};
    std::atomic<bool> parkRequested{false};
    std::atomic<bool> parked{false};
    CThreadRecord* previous = nullptr;
    CThreadRecord* next = nullptr;
};

struct CThreadRegistry {
    CThreadRecord* first = nullptr;
    CThreadRecord* last = nullptr;
    int32_t count = 0;
    // Recursive: the fatal path may be entered by a thread that already holds it (an
    // allocation failure while a record is appended). The crash thread only tries it
    // for a while: it must not wait for ever on a lock the failing thread holds.
    std::recursive_mutex lock;

    void Append(CThreadRecord* record)
    {
        record->previous = last;
        record->next = nullptr;
        if (last)
            last->next = record;
        else
            first = record;
        last = record;
        ++count;
    }

    void Unlink(CThreadRecord* record)
    {
        if (record->previous)
            record->previous->next = record->next;
        else
            first = record->next;
        if (record->next)
            record->next->previous = record->previous;
        else
            last = record->previous;
        --count;
    }
};

// Never destroyed: threads still running at process exit may use it, and records left
// in it at exit are simply abandoned.
CThreadRegistry& Registry()
{
    static CThreadRegistry* registry = new CThreadRegistry;
    return *registry;
}

std::atomic<bool> g_suspending{false};
// How long SuspendOtherThreads tries the registry's lock.
constexpr uint32_t kRegistryWaitMs = ScaledLimitMs(500);
std::atomic<SuspendHideWindowsHook> g_hideWindowsHook{nullptr};

int ParkSignal()
{
    return SIGRTMIN + 3;
}

int32_t CurrentThreadId()
{
    return static_cast<int32_t>(syscall(SYS_gettid));
}

void SleepOneMillisecond()
{
    timespec delay{0, 1000000};
    nanosleep(&delay, nullptr);
}

[[noreturn]] void ParkForever(CThreadRecord* record)
{
    if (record)
        record->parked.store(true);
    for (;;)
        pause();
}

void ParkSignalHandler(int, siginfo_t* info, void*)
{
    ParkForever(static_cast<CThreadRecord*>(info->si_value.sival_ptr));
}

void InstallParkHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = ParkSignalHandler;
        action.sa_flags = SA_SIGINFO;
        sigfillset(&action.sa_mask);
        sigaction(ParkSignal(), &action, nullptr);
    });
}

[[noreturn]] void FatalTerminateHandler()
{
    CEmergencySave::OnFatalError("unhandled exception in a registered thread");
}

// Runs the thread's function with an alternate stack for the crash signals.
int32_t RunOnSignalStack(CThreadRecord* record)
{
    CAlternateSignalStack signalStack;
    return record->function(record->data);
}

int32_t RegisteredThreadProc(CThreadRecord* record) noexcept
{
    std::set_terminate(FatalTerminateHandler);
    record->handle = pthread_self();
    record->threadId.store(CurrentThreadId());
    record->started.store(true);
    // A suspension that began before this thread could be seen by it: park now.
    if (g_suspending.load())
        ParkForever(record);

    const int32_t result = RunOnSignalStack(record);

    CThreadRegistry& registry = *record->registry;
    {
        std::lock_guard<std::recursive_mutex> guard(registry.lock);
        registry.Unlink(record);
    }
    delete record;
    return result;
}

void* ThreadEntry(void* argument) noexcept
{
    RegisteredThreadProc(static_cast<CThreadRecord*>(argument));
    return nullptr;
}

} // namespace

void StartRegisteredThread(RegisteredThreadFunction function, void* data)
{
    CThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    auto* record = new CThreadRecord;
    record->function = function;
    record->data = data;
    record->registry = &registry;
    registry.Append(record);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, ThreadEntry, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        registry.Unlink(record);
        delete record;
        CEmergencySave::OnFatalError("a thread could not be started");
    }
}

void RegisterCurrentThread()
{
    CThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    const pthread_t self = pthread_self();
    for (CThreadRecord* r = registry.first; r; r = r->next)
        if (r->started.load() && pthread_equal(r->handle, self))
            return;
    auto* record = new CThreadRecord;
    record->registry = &registry;
    record->handle = self;
    record->threadId.store(CurrentThreadId());
    record->started.store(true);
    registry.Append(record);
}

void SetSuspendHideWindowsHook(SuspendHideWindowsHook hook)
{
    g_hideWindowsHook.store(hook);
}

void SuspendOtherThreads(const pthread_t* spared)
{
    if (SuspendHideWindowsHook hide = g_hideWindowsHook.load())
        hide();

    InstallParkHandler();
    g_suspending.store(true);

    CThreadRegistry& registry = Registry();
    std::unique_lock<std::recursive_mutex> guard(registry.lock, std::defer_lock);
    for (uint32_t waited = 0; !guard.try_lock(); ++waited) {
        if (waited >= kRegistryWaitMs)
            return;
        SleepOneMillisecond();
    }
    const pthread_t self = pthread_self();
    for (CThreadRecord* r = registry.first; r; r = r->next) {
        // A record whose thread has not stored its handle yet parks itself when it does.
        if (!r->started.load() || pthread_equal(r->handle, self))
            continue;
        if (spared != nullptr && pthread_equal(r->handle, *spared))
            continue;
        if (r->parkRequested.exchange(true))
            continue;
        sigval value{};
        value.sival_ptr = r;
        pthread_sigqueue(r->handle, ParkSignal(), value);
    }

    // Signals arrive asynchronously: give the threads up to a second (longer in a
    // build with a sanitizer) to reach the park.
    for (uint32_t waited = 0; waited < ScaledLimitMs(1000); ++waited) {
        bool all = true;
        for (CThreadRecord* r = registry.first; r && all; r = r->next)
            if (r->parkRequested.load() && !r->parked.load())
                all = false;
        if (all)
            break;
        SleepOneMillisecond();
    }
}

int32_t RegisteredThreadCount()
{
    CThreadRegistry& registry = Registry();
    std::lock_guard<std::recursive_mutex> guard(registry.lock);
    return registry.count;
}
