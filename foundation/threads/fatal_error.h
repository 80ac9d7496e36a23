// The single fatal-error path of the program. Allocation failures, container
// counts out of range, crash signals, unhandled exceptions and pure virtual
// calls all end here. Any thread may take it; the first one ends the
// process, and a second caller never starts it over.
//
// The failing thread may have broken anything (the heap, a lock it held), so
// it does only async-signal-safe work: it writes the message with write(2),
// wakes the crash thread (started in advance, waiting on a pipe) and then
// watches the time. The crash thread writes the recovery file, parks the
// other threads, asks the user and saves (the hooks below), and ends the
// process. Each step reports progress; when the crash thread reports none for
// the progress limit (it is stuck on a lock the failing thread holds, say),
// the failing thread ends the process itself. Either way the exit code is
// kFatalErrorExitCode.
//
// The same crash thread serves the termination signals (SIGTERM and the
// like): their handlers hand the signal number over the pipe, and the crash
// thread runs the termination hook.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/time_limits.h"

// Exit code of a process ended by the fatal path.
inline constexpr int kFatalErrorExitCode = 70;

class CEmergencySave {
public:
    // Writes a message (with `reason` when given) to stderr, hands the rest to
    // the crash thread and waits until it ends the process, or until it has
    // made no progress for the progress limit; then ends the process with
    // kFatalErrorExitCode: no destructors, no atexit handlers. Without a
    // crash thread it ends the process at once. Async-signal-safe. A second
    // call while the first is running does not start over: the failing thread
    // or the crash thread ends the process at once, another thread waits for
    // the end.
    [[noreturn]] static void OnFatalError(const char* reason = nullptr);

    using Hook = void (*)();
    // The crash thread's work after the other threads are parked: the shell
    // offers the emergency save and ends the page host. Null (the default)
    // skips it. Setting a hook starts the crash thread.
    static void SetHook(Hook hook);
    // The crash thread's first work, before it parks any thread or takes any
    // lock: the shell writes the recovery file. Must not allocate or lock.
    static void SetRecoveryHook(Hook hook);
    // Runs on the crash thread for a termination request, with the signal
    // number; it is expected to end the process. Without one (or when it
    // returns) the process ends by the signal.
    using TerminationHook = void (*)(int signal);
    static void SetTerminationHook(TerminationHook hook);

    // Starts the crash thread unless it runs; false when it cannot start.
    // Not from a signal handler.
    static bool StartCrashThread();
    // Hands a termination signal to the crash thread. Async-signal-safe;
    // false when no crash thread runs.
    static bool RequestTermination(int signal);
    // The crash thread (or whatever works for it) is still making progress.
    // Async-signal-safe.
    static void NoteProgress();
    // How long the crash path may go without progress before the failing
    // thread ends the process.
    static constexpr uint32_t kDefaultProgressLimitMs = ScaledLimitMs(10000);
    static void SetProgressLimit(uint32_t milliseconds);
    // Ends the process as the signal would when nobody handled it; the exit
    // code 128 + signal when the signal does not end it.
    [[noreturn]] static void EndBySignal(int signal);
};

// The calling thread's alternate stack for signal handlers, mapped while the
// holder lives: the crash signals are handled on it, so a thread that has run
// out of its own stack still reaches the fatal path. The thread registry
// gives one to every thread it starts; the application gives one to the main
// thread. Destroy it on the thread that built it.
class CAlternateSignalStack {
public:
    CAlternateSignalStack();
    ~CAlternateSignalStack();
    CAlternateSignalStack(const CAlternateSignalStack&) = delete;
    CAlternateSignalStack& operator=(const CAlternateSignalStack&) = delete;

    static constexpr size_t kBytes = size_t{1} << 20;

private:
    void* m_memory = nullptr;
    stack_t m_previous{};
};

// Installs the allocation-failure handler (std::set_new_handler) that leads
// every failed operator new to CEmergencySave::OnFatalError, and starts the
// crash thread. Called once by the application at start; calling it again
// does no harm.
void InstallFatalErrorHandlers();
