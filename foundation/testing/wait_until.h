#pragma once
// Polls a condition the way the program's own waits do, with a time limit, so a
// test that would otherwise hang fails instead. The limit is generous: it only ends a
// wait that has already gone wrong, and a busy test machine can be slow.
//
// Every limit is multiplied by one factor: $LUMIVOR_WAIT_FACTOR (a whole
// number from 1 to 100) where it is set, else kSanitizerWaitFactor in a test
// program built with a sanitizer (instrumented programs run several times
// slower, and the painter's sessions wait on a whole program's windows), else 1.
#include <cstdint>
#include <cstdlib>

#include "foundation/testing/sanitizer.h"
#include "platform/clock.h"
#include "platform/time_limits.h"

// The program built the same way scales its own limits by this factor.
inline constexpr uint32_t kSanitizerWaitFactor = kTimeLimitFactor;

// The limit `ms` times the wait factor, at most the largest tick.
inline uint32_t ScaledWaitMs(uint32_t ms)
{
    static const uint32_t factor = [] {
        const uint32_t fallback = kUnderSanitizer ? kSanitizerWaitFactor : 1;
        const char* text = std::getenv("LUMIVOR_WAIT_FACTOR");
        const long value = text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
        return value >= 1 && value <= 100 ? static_cast<uint32_t>(value) : fallback;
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
