#include "platform/allocator_settings.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The sanitizers bring allocators of their own, which have no such heaps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kForeignAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kForeignAllocator = true;
#else
constexpr bool kForeignAllocator = false;
#endif
#else
constexpr bool kForeignAllocator = false;
#endif

// Blocks from this size up that the heap cannot give from its free space are
// mapped on their own.
constexpr int kMapThreshold = 1 << 20;
// The main heap grows by at least this much beyond each request (the heap of
// another thread gets it once, when it is made): one system call where a
// render's pieces would take hundreds.
constexpr int kTopPad = 16 << 20;

// glibc reserves the heap of every thread but the first as one mapping of
// this size, aligned to it: an address in the heap names the whole mapping.
// The part in use is readable and writable, the rest inaccessible.
constexpr uintptr_t kThreadHeapReservation = uintptr_t{64} << 20;

// A transparent huge page (x86-64, and arm64 with 4 KB pages).
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// The heap's first huge page is filled with blocks of this size: below the map
// threshold, they come from the heap. Three cover it.
constexpr size_t kSpacerSize = kMapThreshold / 4 * 3;
constexpr int kMaxSpacers = 3;
// The last block reaches this far into the second huge page, which leaves the
// heap's free space, and its header, there.
constexpr uintptr_t kSpacerOvershoot = 64;

// The blocks that hold the rest of the first huge page of the calling thread's
// heap. Nothing is written to them; the thread's end frees them.
class CHeapSpacers {
public:
    CHeapSpacers() = default;
    CHeapSpacers(const CHeapSpacers&) = delete;
    CHeapSpacers& operator=(const CHeapSpacers&) = delete;
    ~CHeapSpacers()
    {
        for (int i = 0; i < m_count; ++i)
            std::free(m_blocks[i]);
    }

    bool Full() const { return m_count == kMaxSpacers; }
    void Keep(void* block) { m_blocks[m_count++] = block; }

private:
    void* m_blocks[kMaxSpacers] = {};
    int m_count = 0;
};

thread_local bool t_prepared = false;
thread_local CHeapSpacers t_spacers;

// Heaps already advised and made writable to their end. A new thread often
// takes over the heap of a thread that ended, and then finds it here and
// skips the system calls. A heap unmapped and made again at the same address
// passes for prepared, and grows in 4 KB pages as it would unprepared.
class CPreparedHeaps {
public:
    bool Contains(uintptr_t heap) const
    {
        for (const auto& slot : m_heaps) {
            if (slot.load(std::memory_order_relaxed) == heap)
                return true;
        }
        return false;
    }
    // Past the last slot, heaps are prepared again by each thread.
    void Add(uintptr_t heap)
    {
        for (auto& slot : m_heaps) {
            uintptr_t empty = 0;
            if (slot.compare_exchange_strong(empty, heap, std::memory_order_relaxed))
                return;
        }
    }

private:
    std::atomic<uintptr_t> m_heaps[128] = {};
};

constinit CPreparedHeaps g_preparedHeaps;

// A mapping as the kernel describes it (the PROCMAP_QUERY request on
// /proc/self/maps, from Linux 6.11; older kernels refuse it).
struct SMappingQuery {
    uint64_t size = sizeof(SMappingQuery);
    uint64_t queryFlags = 0;
    uint64_t queryAddress = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t flags = 0;
    uint64_t pageSize = 0;
    uint64_t offset = 0;
    uint64_t inode = 0;
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    uint32_t nameSize = 0;
    uint32_t buildIdSize = 0;
    uint64_t nameAddress = 0;
    uint64_t buildIdAddress = 0;
};
static_assert(sizeof(SMappingQuery) == 104);
constexpr unsigned long kQueryMapping = _IOWR('f', 17, SMappingQuery);
constexpr uint64_t kMappingReadable = 0x1;
constexpr uint64_t kMappingWritable = 0x2;
constexpr uint64_t kMappingExecutable = 0x4;
constexpr uint64_t kMappingShared = 0x8;

// The mapping that holds `address`, if it is private memory of no file.
bool QueryAnonymousMapping(int maps, uintptr_t address, SMappingQuery* mapping)
{
    *mapping = SMappingQuery{};
    mapping->queryAddress = address;
    if (ioctl(maps, kQueryMapping, mapping) != 0)
        return false;
    return (mapping->flags & (kMappingShared | kMappingExecutable)) == 0 && mapping->inode == 0 &&
           mapping->deviceMajor == 0 && mapping->deviceMinor == 0;
}

// Whether a writable mapping is charged in full against a commit limit
// (strict overcommit accounting), as the heap's reservation is not.
bool StrictCommitAccounting()
{
    static const bool strict = [] {
        const int file = open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return true;
        char mode = 0;
        const bool read1 = read(file, &mode, 1) == 1;
        close(file);
        return !read1 || mode == '2';
    }();
    return strict;
}

// Makes the inaccessible rest of the heap's reservation writable. The heap
// grows into it a request at a time, so the writable part ends short of a huge
// page boundary, where the kernel maps the next pages 4 KB at a time; writable
// to its end, the reservation gets huge pages throughout. Nothing is touched:
// pages come when the heap grows over them, and its own requests to make them
// writable then change nothing. The reservation is left alone unless the
// kernel shows it to be a heap: private memory of no file, writable from its
// start (a mapping that began before it is the previous heap, made writable to
// its end and merged), inaccessible from where that ends to its very end.
void OpenHeapReservation(uintptr_t heap)
{
    if (StrictCommitAccounting())
        return;
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    const uintptr_t end = heap + kThreadHeapReservation;
    constexpr uint64_t kReadWrite = kMappingReadable | kMappingWritable;
    SMappingQuery used, rest;
    const bool closedRest = QueryAnonymousMapping(maps, heap, &used) && used.start <= heap &&
                            used.end < end && (used.flags & kReadWrite) == kReadWrite &&
                            QueryAnonymousMapping(maps, used.end, &rest) && rest.start == used.end &&
                            rest.end == end && (rest.flags & kReadWrite) == 0;
    close(maps);
    if (closedRest)
        mprotect(reinterpret_cast<void*>(used.end), end - used.end, PROT_READ | PROT_WRITE);
}

// The heap's first huge page cannot be one: the allocator wrote the heap's
// header there before the heap was advised, and the kernel maps the rest of
// that range 4 KB at a time, a page fault each. Blocks kept until the thread
// ends take whatever of that range the heap has not used yet, so that a
// render's blocks come from huge pages. A block that the heap gives from past
// that range (a heap in use before) is returned at once.
void SkipFirstHugePage(uintptr_t heap)
{
    const uintptr_t boundary = heap + kHugePage;
    while (!t_spacers.Full()) {
        void* spacer = std::malloc(kSpacerSize);
        const auto start = reinterpret_cast<uintptr_t>(spacer);
        if (spacer == nullptr || start < heap || start >= boundary) {
            std::free(spacer);
            return;
        }
        if (start + kSpacerSize <= boundary) {
            t_spacers.Keep(spacer);
            continue;
        }
        // Shrinking gives the tail back to the heap in place.
        void* shrunk = std::realloc(spacer, boundary + kSpacerOvershoot - start);
        t_spacers.Keep(shrunk != nullptr ? shrunk : spacer);
        return;
    }
}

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
    if (kForeignAllocator)
        return;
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
    const uintptr_t heap = address & ~(kThreadHeapReservation - 1);
    if (!g_preparedHeaps.Contains(heap)) {
        // Advice only: where the kernel has no huge pages to give, nothing changes.
        if (madvise(reinterpret_cast<void*>(heap), kThreadHeapReservation, MADV_HUGEPAGE) != 0)
            return;
        OpenHeapReservation(heap);
        g_preparedHeaps.Add(heap);
    }
    SkipFirstHugePage(heap);
}
