#include "foundation/threads/fatal_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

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
std::thread::id g_mainThread;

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

std::mutex g_heldByTheFailingThread;

void ReportRecovery()
{
    std::fprintf(stderr, "[recovery written]\n");
}

void AskThenNeedTheHeldLock()
{
    std::fprintf(stderr, "[asking]\n");
    std::lock_guard<std::mutex> lock(g_heldByTheFailingThread);
    std::fprintf(stderr, "[saved]\n");
}

// The failing thread broke while it held a lock that the crash thread's work
// needs (as a crash inside the allocator holds the allocator's): the recovery
// still comes first, and the process ends within the progress limit instead
// of hanging.
TEST_F(FatalErrorDeathTest, ACrashPathStuckOnALockOfTheFailingThreadEndsWithinTheLimit)
{
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            CEmergencySave::SetProgressLimit(300);
            CEmergencySave::SetRecoveryHook(ReportRecovery);
            CEmergencySave::SetHook(AskThenNeedTheHeldLock);
            g_heldByTheFailingThread.lock();
            CEmergencySave::OnFatalError("held");
        },
        ::testing::ExitedWithCode(kFatalErrorExitCode),
        "\\[recovery written\\]\n(.*\n)*\\[asking\\]\n(.*\n)*.*did not finish in time");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
}

void ReportTermination(int signal)
{
    std::fprintf(stderr, "[termination %d on the crash thread: %s]\n", signal,
                 std::this_thread::get_id() == g_mainThread ? "no" : "yes");
    _exit(3);
}

// A termination signal's number goes over the pipe to the crash thread, which
// runs the termination hook; without one the process ends by the signal.
TEST_F(FatalErrorDeathTest, ATerminationRequestReachesTheCrashThread)
{
    EXPECT_EXIT(
        {
            g_mainThread = std::this_thread::get_id();
            CEmergencySave::SetTerminationHook(ReportTermination);
            CEmergencySave::RequestTermination(SIGHUP);
            for (;;)
                pause();
        },
        ::testing::ExitedWithCode(3), "\\[termination 1 on the crash thread: yes\\]");
    EXPECT_EXIT(
        {
            ASSERT_TRUE(CEmergencySave::StartCrashThread());
            CEmergencySave::RequestTermination(SIGTERM);
            for (;;)
                pause();
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
