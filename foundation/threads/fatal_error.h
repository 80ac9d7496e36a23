// The single fatal-error path of the program. Allocation failures, container
// counts out of range and (later) crash signals, unhandled exceptions and
// pure virtual calls all end here. Any thread may take it; the first one
// ends the process, and a second caller never starts it over.
#pragma once

#include <csignal>
#include <cstddef>

// Exit code of a process ended by the fatal path.
inline constexpr int kFatalErrorExitCode = 70;

class CEmergencySave {
public:
    // Parks every other registered thread, runs the emergency-save hook when
    // one is set, writes a message (with `reason` when given) to stderr and
    // ends the process at once with kFatalErrorExitCode: no destructors, no
    // atexit handlers. Allocates nothing. A second call while the first is
    // running (from the hook, or from another thread) does not start over:
    // the same thread ends the process at once, another thread waits for the
    // end.
    [[noreturn]] static void OnFatalError(const char* reason = nullptr);

    // Called by OnFatalError after the other threads are parked and before the
    // process ends; the shell uses it to offer the emergency save and end the
    // page host. Null (the default) skips it.
    using Hook = void (*)();
    static void SetHook(Hook hook);
};

// The calling thread's alternate stack for signal handlers, mapped while the
// holder lives: the crash signals are handled on it, so a thread that has run
// out of its own stack still reaches the fatal path, which may ask the user
// and save on it (hence its size). The thread registry gives one to every
// thread it starts; the application gives one to the main thread. Destroy it
// on the thread that built it.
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
// every failed operator new to CEmergencySave::OnFatalError. Called once by
// the application at start; calling it again does no harm.
void InstallFatalErrorHandlers();
