// What this process can learn of another one by its id, from /proc: whether
// it runs this very executable, and how long ago it started. Used to tell
// whether a file or a record named by a process id belongs to a copy of the
// program that still runs.
//
// Threads: any; the functions keep no state.
#pragma once

#include <cstdint>
#include <sys/types.h>

// Whether the process runs this program's executable (/proc/<pid>/exe);
// false for a process that has gone or only waits to be reaped.
bool IsProcessOfThisProgram(pid_t pid);

// Milliseconds since the process started; 0 when it is not known.
int64_t ProcessAgeMs(pid_t pid);
