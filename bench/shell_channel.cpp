// The shell channel with the real page host and pages (offscreen):
// - BM_SmallMessageAcknowledged: small messages to the "tool" page, each sent
//   with the wait flag, so one iteration is one message from the program to
//   the page and its acknowledgement back; median_ms is the median of the
//   1000 round trips.
// - BM_StartToThirdIntialize: from StartShellProcess until the program has
//   taken the third "intialize" message (all three pages loaded).
// The benchmark uses a shared section of its own, like the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "plugin/tests/test_section.h"
#include "shell/shell_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes page messages until three "intialize" messages have arrived; false
// when they do not come within 30 s.
bool WaitForThreeIntialize(CShellChannel& channel)
{
    int count = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (count < 3 && Clock::now() < deadline) {
        CString text;
        if (channel.Receive(text)) {
            count += text.Find(u"intialize;") == 0;
        } else {
            Sleep(1);
        }
    }
    return count == 3;
}

void BM_SmallMessageAcknowledged(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CShellChannel channel;
    channel.StartShellProcess();
    channel.AdoptShellWindows(0, 300, 200);
    if (!WaitForThreeIntialize(channel)) {
        state.SkipWithError("the pages did not load");
        CShellChannel::KillShellProcesses();
        return;
    }
    std::vector<double> milliseconds;
    milliseconds.reserve(static_cast<size_t>(state.max_iterations));
    int unacknowledged = 0;
    int number = 0;
    for (auto _ : state) {
        CString message;
        message.Format(u"bench_message,%d", number++);
        const auto start = Clock::now();
        channel.Send(message, u"tool", false, true);
        const auto end = Clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        unacknowledged += milliseconds.back() >= CShellChannel::kAcknowledgeWaitMs;
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2];
    state.counters["max_ms"] = milliseconds.empty() ? 0.0 : milliseconds.back();
    state.counters["unacknowledged"] = unacknowledged;
    CShellChannel::KillShellProcesses();
}
BENCHMARK(BM_SmallMessageAcknowledged)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_StartToThirdIntialize(benchmark::State& state)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CShellChannel channel;
    for (auto _ : state) {
        const auto start = Clock::now();
        channel.StartShellProcess();
        const bool loaded = WaitForThreeIntialize(channel);
        const auto end = Clock::now();
        CShellChannel::KillShellProcesses();
        if (!loaded) {
            state.SkipWithError("the pages did not load");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_StartToThirdIntialize)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
