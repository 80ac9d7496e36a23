// The single fatal-error path of the program. Allocation failures, container
// counts out of range and (later) crash signals, unhandled exceptions and
// pure virtual calls all end here. Any thread may take it; the first one
// ends the process, and a second caller never starts it over.
#pragma once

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

// Installs the allocation-failure handler (std::set_new_handler) that leads
// every failed operator new to CEmergencySave::OnFatalError. Called once by
// the application at start; calling it again does no harm.
void InstallFatalErrorHandlers();
