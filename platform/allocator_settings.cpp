#include "platform/allocator_settings.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Blocks from this size up are mapped on their own.
constexpr int kMapThreshold = 1 << 20;
// A heap grows by at least this much beyond each request: one system call
// where a render's pieces would take hundreds, and steps that cover whole
// huge pages.
constexpr int kTopPad = 16 << 20;

// glibc reserves the heap of every thread but the first as one mapping of
// this size, aligned to it: an address in the heap names the whole mapping.
constexpr uintptr_t kThreadHeapReservation = uintptr_t{64} << 20;

thread_local bool t_prepared = false;

} // namespace

void ApplyAllocatorSettings()
{
    static std::once_flag applied;
    std::call_once(applied, [] {
        mallopt(M_MMAP_THRESHOLD, kMapThreshold);
        mallopt(M_TOP_PAD, kTopPad);
    });
}

void PrepareThreadHeapForRendering()
{
    if (t_prepared)
        return;
    t_prepared = true;
    ApplyAllocatorSettings();

    // A small block comes from the thread's heap, not from a mapping of its own.
    void* probe = std::malloc(64);
    if (probe == nullptr)
        return;
    const auto address = reinterpret_cast<uintptr_t>(probe);
    std::free(probe);
    // The first thread's heap lies below the program break and grows by it;
    // only the reserved heaps of the other threads are asked for huge pages.
    const auto programBreak = reinterpret_cast<uintptr_t>(sbrk(0));
    if (address < programBreak)
        return;
    void* heap = reinterpret_cast<void*>(address & ~(kThreadHeapReservation - 1));
    // Advice only: where the kernel has no huge pages to give, nothing changes.
    madvise(heap, kThreadHeapReservation, MADV_HUGEPAGE);
}
