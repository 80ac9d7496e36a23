#pragma once
// Polls a condition the way the program's own waits do, with a time limit, so a
// test that would otherwise hang fails instead.
#include <cstdint>

#include "platform/clock.h"

template <class Predicate>
bool WaitUntil(Predicate predicate, uint32_t timeoutMs = 3000)
{
    const uint32_t start = GetTickCount();
    while (!predicate()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}
