#include "foundation/threads/fatal_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <new>
#include <thread>

#include "foundation/threads/thread_registry.h"
#include "foundation/testing/sanitizer.h"

namespace {

class FatalErrorDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalErrorDeathTest, EndsTheProcessWithAMessageAndNonZeroCode)
{
    EXPECT_EXIT(CEmergencySave::OnFatalError("disk on fire"), ::testing::ExitedWithCode(kFatalErrorExitCode),
                "Fatal error: disk on fire\\. Software may be crashed\\. Exiting\\.\\.\\.");
    EXPECT_EXIT(CEmergencySave::OnFatalError(), ::testing::ExitedWithCode(kFatalErrorExitCode),
                "Fatal error\\. Software may be crashed");
}

std::atomic<long> g_spins{0};

int32_t Spin(void*)
{
    for (;;)
        g_spins.fetch_add(1);
}

// The hook (the shell's emergency save) runs only once the other registered
// threads have stopped.
void ReportWhetherOthersStopped()
{
    const long before = g_spins.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fprintf(stderr,
                 before > 0 && g_spins.load() == before ? "others parked\n" : "others still running\n");
}

TEST_F(FatalErrorDeathTest, HookRunsAfterOtherThreadsAreParked)
{
    EXPECT_EXIT(
        {
            StartRegisteredThread(Spin, nullptr);
            while (g_spins.load() == 0)
                std::this_thread::yield();
            CEmergencySave::SetHook(ReportWhetherOthersStopped);
            CEmergencySave::OnFatalError("test");
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "others parked");
}

void FailAgain()
{
    CEmergencySave::OnFatalError("second");
}

// A fault inside the fatal path (here in the hook) must end the process, not
// recurse or wait for itself.
TEST_F(FatalErrorDeathTest, FaultInsideTheFatalPathEndsAtOnce)
{
    EXPECT_EXIT(
        {
            CEmergencySave::SetHook(FailAgain);
            CEmergencySave::OnFatalError("first");
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "first.*\n.*while handling a fatal error");
}

TEST_F(FatalErrorDeathTest, FailedAllocationEndsInTheFatalPath)
{
    if (kUnderSanitizer)
        GTEST_SKIP() << "the sanitizer reports failed allocations itself";
    EXPECT_EXIT(
        {
            InstallFatalErrorHandlers();
            void* volatile block = ::operator new (std::size_t{1} << 62);
            std::fprintf(stderr, "allocated %p\n", block);
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode), "Fatal error: out of memory");
}

} // namespace
