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

private:
    CAlternateSignalStack m_stack;
    struct sigaction m_previous[kSignalCount];
    std::new_handler m_previousNewHandler = nullptr;
    std::terminate_handler m_previousTerminate = nullptr;
};
