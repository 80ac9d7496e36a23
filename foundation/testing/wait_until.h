#pragma once
// Polls a condition the way the program's own waits do, with a time limit, so a
// test that would otherwise hang fails instead. The limit is generous: it only ends a
// wait that has already gone wrong, and a busy test machine can be slow.
#include <cstdint>

#include "platform/clock.h"

template <class Predicate>
bool WaitUntil(Predicate predicate, uint32_t timeoutMs = 20000)
{
    const uint32_t start = GetTickCount();
    while (!predicate()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(1);
    }
    return true;
}
