#pragma once
// Polls a condition the way the program's own waits do, with a time limit, so a
// test that would otherwise hang fails instead. The limit is generous: it only ends a
// wait that has already gone wrong, and a busy test machine can be slow.
//
// $LUMIVOR_WAIT_FACTOR (a whole number from 1 to 100; scripts/sanitize sets
// it) multiplies every limit: instrumented programs run several times slower,
// and the painter's sessions wait on a whole program's windows.
#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"

// The limit `ms` times the wait factor, at most the largest tick.
inline uint32_t ScaledWaitMs(uint32_t ms)
{
    static const uint32_t factor = [] {
        const char* text = std::getenv("LUMIVOR_WAIT_FACTOR");
        const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
        return static_cast<uint32_t>(value >= 1 && value <= 100 ? value : 1);
    }();
    const uint64_t scaled = static_cast<uint64_t>(ms) * factor;
    return scaled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

template <class Predicate>
bool WaitUntil(Predicate predicate, uint32_t timeoutMs = 20000)
{
    const uint32_t limit = ScaledWaitMs(timeoutMs);
    const uint32_t start = GetTickCount();
    while (!predicate()) {
        if (GetTickCount() - start > limit)
            return false;
        Sleep(1);
    }
    return true;
}
