// The handlers that lead every way a process can break into the one fatal
// path (CEmergencySave::OnFatalError): the crash signals SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT, handled on an alternate stack so that a
// thread that has run out of stack still reaches the path; a failed
// operator new; std::terminate (an exception nobody caught); and a call of a
// pure virtual function.
//
// The signal handlers run with their own signal unblocked, so that a fault
// inside the fatal path enters it again and the path ends the process at
// once. The holder gives the thread that installs the handlers (the main
// thread, at start) an alternate signal stack; the thread registry gives one
// to every thread it starts.
//
// The termination signals SIGTERM, SIGHUP, SIGINT and SIGQUIT (what kill,
// a log-out and a closed terminal send) are handled too: the handler writes
// the signal's number into a pipe that the user interface thread watches
// (TerminationReadFd) and hands it to the crash thread, and does nothing
// else; the work is theirs (see emergency_save.h).
//
// Install from one thread while no other thread changes these handlers;
// destroying the holder puts back what was there before.
#pragma once

#include <csignal>
#include <exception>
#include <new>

#include "foundation/threads/fatal_error.h"

class CFatalHandlers {
public:
    CFatalHandlers();
    ~CFatalHandlers();
    CFatalHandlers(const CFatalHandlers&) = delete;
    CFatalHandlers& operator=(const CFatalHandlers&) = delete;

    // The signals that end in the fatal path.
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    static constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
    // The signals that end the program at once, with the recovery file.
    static constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    static constexpr int kTerminationSignalCount =
        sizeof(kTerminationSignals) / sizeof(kTerminationSignals[0]);

    // The read end of the termination pipe (non-blocking; one byte, the
    // signal's number, per signal), or -1 while no holder lives.
    static int TerminationReadFd();

private:
    CAlternateSignalStack m_stack;
    struct sigaction m_previous[kSignalCount];
    struct sigaction m_previousTermination[kTerminationSignalCount];
    std::new_handler m_previousNewHandler = nullptr;
    std::terminate_handler m_previousTerminate = nullptr;
};
