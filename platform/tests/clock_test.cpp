#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

void IgnoreSignal(int) {}

// A signal arriving during Sleep (the fatal path and profilers send them)
// must not cut the wait short.
TEST(Clock, SleepWaitsTheWholeTimeDespiteSignals)
{
    struct sigaction action {};
    action.sa_handler = IgnoreSignal; // no SA_RESTART: nanosleep returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    const pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(sleeper, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    Sleep(100);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done.store(true);
    interrupter.join();
    sigaction(SIGUSR2, &previous, nullptr);

    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
}

// The tick count runs in milliseconds and is read by unsigned difference.
TEST(Clock, TickCountCountsMilliseconds)
{
    // The steady readings enclose the tick readings, so a pause between two
    // readings (a loaded machine) cannot make the ticks look too fast.
    const auto steadyStart = std::chrono::steady_clock::now();
    const uint32_t start = GetTickCount();
    Sleep(60);
    const uint32_t passed = GetTickCount() - start;
    const auto steadyPassed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steadyStart)
            .count();
    EXPECT_GE(passed, 59u);
    EXPECT_LE(passed, static_cast<uint32_t>(steadyPassed) + 2);
}

} // namespace
