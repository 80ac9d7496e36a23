// Millisecond time services of the platform layer: the sleep of the calling
// thread and the 32-bit tick counter that time-outs are measured with. Both keep
// no state of their own; any thread may call them.
#pragma once

#include <cstdint>

// Blocks the calling thread for at least `ms` milliseconds, resuming the wait
// when a signal interrupts it. Sleep(0) gives the rest of the time slice away.
void Sleep(uint32_t ms);

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC), truncated to
// 32 bits: it wraps after about 49.7 days, so callers compare two readings by
// their unsigned difference (GetTickCount() - start >= timeout).
uint32_t GetTickCount();
