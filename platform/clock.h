#pragma once

#include <cstdint>

// Millisecond time services of the platform layer.

// Blocks the calling thread for at least `ms` milliseconds, resuming the wait
// when a signal interrupts it. Sleep(0) gives the rest of the time slice away.
void Sleep(uint32_t ms);

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC), truncated to
// 32 bits: it wraps after about 49.7 days, so callers compare two readings by
// their unsigned difference (GetTickCount() - start >= timeout).
uint32_t GetTickCount();
