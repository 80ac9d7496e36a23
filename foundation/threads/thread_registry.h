// Every thread of the program except the UI thread is started through this registry,
// and the UI thread records itself here at start-up, so that the fatal-error path can
// stop every other thread before it talks to the user. Any thread may start threads
// or ask for the count; the registry is locked.
//
// Linux cannot suspend another thread: SuspendOtherThreads parks each registered thread
// instead, by sending it a signal whose handler waits for ever. Nothing resumes a parked
// thread; the caller is expected to end the process.
#pragma once

#include <cstdint>
#include <pthread.h>

// A registered thread's body: takes the data pointer, returns the thread's exit code.
using RegisteredThreadFunction = int32_t (*)(void* data);

// Records the thread and starts it at once (default stack size, normal priority). The
// caller does not wait for the thread. A thread that cannot be created ends in the
// fatal-error path. An exception escaping the function ends in the fatal-error path too.
// The thread handles signals on an alternate stack of its own (CAlternateSignalStack).
void StartRegisteredThread(RegisteredThreadFunction function, void* data);

// Records the calling thread (the UI thread, at the start of the application's
// initialisation). A second call from a thread already recorded does nothing.
void RegisterCurrentThread();

// Hides the program's top-level windows (through the hook below, when one is set), then
// parks every registered thread but the caller (and `spared`, when given: the thread that
// met a fatal error waits for the crash thread's progress and must not be parked) and
// waits briefly until each has parked. A registered thread that has not yet started
// running parks itself as soon as it does, and so does every thread started after this
// call. When the registry stays locked for half a second (the failing thread holds it),
// nothing is parked but those threads.
void SuspendOtherThreads(const pthread_t* spared = nullptr);

// The shell installs a function that hides the splash, shop and main frame windows; it
// runs first in SuspendOtherThreads. Null removes it.
using SuspendHideWindowsHook = void (*)();
void SetSuspendHideWindowsHook(SuspendHideWindowsHook hook);

// Number of threads currently recorded (the UI thread's record included).
int32_t RegisteredThreadCount();
