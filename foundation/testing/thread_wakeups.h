#pragma once
// How often a thread has gone to sleep of its own accord: the kernel's count of
// its voluntary context switches. A thread that polls with short sleeps adds
// one a sleep; one that waits until it is woken adds one a wake. For tests that
// an idle thread stays asleep. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/clock.h"

// The count of the calling process's thread `tid`; -1 when it cannot be read.
inline int64_t VoluntarySwitchesOf(pid_t tid)
{
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return -1;
}

// How much the count of thread `tid` grows while the caller sleeps `ms`, after
// a short settling sleep; -1 when it cannot be read.
inline int64_t VoluntarySwitchesDuring(pid_t tid, uint32_t ms)
{
    Sleep(20);
    const int64_t before = VoluntarySwitchesOf(tid);
    Sleep(ms);
    const int64_t after = VoluntarySwitchesOf(tid);
    return before < 0 || after < 0 ? -1 : after - before;
}
