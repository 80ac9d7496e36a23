#include "platform/allocator_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIVOR_TEST_FOREIGN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUMIVOR_TEST_FOREIGN_ALLOCATOR 1
#endif
#endif

namespace {

// A process started with this variable (a number of megabytes) allocates that
// much in small blocks on a new thread prepared for rendering, writes all of
// it, prints the page faults the thread took, and ends: its thread gets a heap
// of its own that nothing used before.
constexpr const char* kFaultsVariable = "LUMIVOR_TEST_HEAP_FAULTS";
constexpr size_t kBlockSize = 16 << 10;

const bool g_faultsChild = [] {
    const char* megabytes = std::getenv(kFaultsVariable);
    if (megabytes == nullptr)
        return false;
    long faults = -1;
    std::thread worker([&] {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        PrepareThreadHeapForRendering();
        const size_t count = (size_t{1} << 20) / kBlockSize * std::strtoul(megabytes, nullptr, 10);
        std::vector<void*> blocks(count);
        for (void*& block : blocks) {
            block = std::malloc(kBlockSize);
            std::memset(block, 1, kBlockSize);
        }
        getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
        for (void* block : blocks)
            std::free(block);
    });
    worker.join();
    std::printf("%ld\n", faults);
    std::fflush(stdout);
    _exit(0);
}();

// The page faults of a new process's thread that allocates and writes
// `megabytes` in small blocks; -1 if the process failed.
long FaultsOfFreshThread(int megabytes)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    const std::string command =
        std::string(kFaultsVariable) + "=" + std::to_string(megabytes) + " '" + self + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return -1;
    long faults = -1;
    if (std::fscanf(child, "%ld", &faults) != 1)
        faults = -1;
    return pclose(child) == 0 ? faults : -1;
}

bool HugePagesOnAdvice()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

// Linux 6.11 on describes a single mapping on request, which the heap's
// preparation needs before it makes the heap's reservation writable.
bool KernelDescribesMappings()
{
    utsname name{};
    int major = 0, minor = 0;
    if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 11);
}

TEST(AllocatorSettings, BlocksBeyondTheHeapsPadAreReturnedWhenFreed)
{
#ifdef LUMIVOR_TEST_FOREIGN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps no such statistics";
#endif
    // A block larger than what a heap keeps free gets a mapping of its own,
    // which freeing returns. Left to itself, the allocator would raise the
    // bound for such blocks to the largest block freed so far, and keep later
    // blocks below it (an export's surfaces) in the heap.
    const auto mapped = [] { return mallinfo2().hblkhd; };
    const auto check = [&](const char* where) {
        std::free(std::malloc(size_t{30} << 20));
        for (const size_t size : {size_t{24} << 20, size_t{40} << 20}) {
            const size_t before = mapped();
            void* block = std::malloc(size);
            ASSERT_NE(block, nullptr);
            EXPECT_GE(mapped(), before + size) << where << ", " << size << " bytes";
            std::free(block);
            EXPECT_EQ(mapped(), before) << where << ", " << size << " bytes";
        }
    };
    ApplyAllocatorSettings();
    check("first thread");
    std::thread worker([&] {
        PrepareThreadHeapForRendering();
        check("thread prepared for rendering");
    });
    worker.join();
}

TEST(AllocatorSettings, PreparedThreadHeapTakesHugePages)
{
#ifdef LUMIVOR_TEST_FOREIGN_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator has no such heaps";
#endif
    if (!HugePagesOnAdvice())
        GTEST_SKIP() << "transparent huge pages are off";
    // In 4 KB pages, each megabyte written takes 256 page faults (the old
    // heaps took 518 for 6 MB and 6,682 for 40 MB).
    const struct {
        int megabytes;
        bool needsMappingQuery;
        const char* what;
    } cases[] = {
        {6, false, "within the heap's first writable part, whose first huge page held its header"},
        {40, true, "beyond the heap's first writable part, which grows a request at a time"},
    };
    for (const auto& c : cases) {
        if (c.needsMappingQuery && !KernelDescribesMappings())
            continue;
        const long faults = FaultsOfFreshThread(c.megabytes);
        ASSERT_GE(faults, 0) << c.what;
        // Huge pages take a fault per 2 MB. The kernel may fail to find one
        // on a busy machine and map that range in 4 KB pages: the bound is a
        // quarter of what 4 KB pages throughout would take.
        EXPECT_LE(faults, c.megabytes * 256 / 4) << c.megabytes << " MB " << c.what;
    }
}

} // namespace
