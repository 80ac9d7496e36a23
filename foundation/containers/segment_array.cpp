/*
 * Raw memory and error reports for the segmented array, kept free of the element type: callers
 * pass byte sizes and alignments, and failures end in the fatal path.
 */
#include "foundation/containers/segment_array.h"

#include <cstdio>

#include "foundation/threads/fatal_error.h"

namespace segment_array_detail {

// Takes long long because grid widths are computed in 64 bits: bounds 0 to 2147483647 give
// 2147483648, which an int cannot hold.
void CountOutOfRange(long long count)
{
    char reason[96];
    std::snprintf(reason, sizeof reason, "container count %lld out of range (0 to %d)", count,
                  TSegmentArray<char>::kMaxCount);
    CEmergencySave::OnFatalError(reason);
}

void RemovalOutOfRange(int index, int n, int count)
{
    char reason[128];
    std::snprintf(reason, sizeof reason, "container range of %d elements at index %d out of range (count %d)",
                  n, index, count);
    CEmergencySave::OnFatalError(reason);
}

void* AllocateSegment(std::size_t bytes, std::size_t alignment)
{
    // The nothrow forms return null instead of throwing, so the failed size can be reported below.
    void* block = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
                      ? ::operator new(bytes, std::align_val_t(alignment), std::nothrow)
                      : ::operator new(bytes, std::nothrow);
    if (block == nullptr) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "cannot allocate %zu bytes for a container segment", bytes);
        CEmergencySave::OnFatalError(reason);
    }
    return block;
}

void FreeSegment(void* block, std::size_t alignment) noexcept
{
    // Repeats AllocateSegment's test, so callers must pass the same alignment: aligned blocks need
    // the aligned delete.
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete(block, std::align_val_t(alignment));
    else
        ::operator delete(block);
}

} // namespace segment_array_detail
