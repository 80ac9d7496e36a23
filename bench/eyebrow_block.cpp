// The default eyebrow (its border spans 90 % of the canvas) at full quality,
// in draft, on a fresh worker thread and on the canvas path
// (bench/strand_block_bench.h), and its first render in a fresh process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/strand_block_bench.h"
#include "blocks/types/eyebrow_block.h"
#include "platform/allocator_settings.h"

namespace {

// A process started with this variable (the canvas's side in pixels) makes
// one full render of the eyebrow on a new worker thread before main runs,
// prints its wall milliseconds and the page faults it took, and ends: nothing
// of the benchmark library or of an earlier render (kept grids, tables filled
// on first use) is in it. The worker prepares its heap when it starts, before
// the render is timed, as the program's render threads (the paint thread and
// the render pool's) do.
constexpr const char* kFirstRenderVariable = "LUMIVOR_BENCH_FIRST_RENDER";

const bool g_firstRenderChild = [] {
    const char* pixels = std::getenv(kFirstRenderVariable);
    if (pixels == nullptr)
        return false;
    CBlockEyebrow block;
    block.BuildDefaultShape();
    const CPaintNormalBase view = strand_bench::ViewOf(std::atoi(pixels));
    double ms = -1;
    long faults = 0;
    std::thread worker([&] {
        PrepareThreadHeapForRendering();
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const auto start = std::chrono::steady_clock::now();
        if (block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr))
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    });
    worker.join();
    std::printf("%.4f %ld\n", ms, faults);
    std::fflush(stdout);
    _exit(ms < 0 ? 1 : 0);
}();

// Each iteration starts this program again with the variable set and takes
// the render time it prints (manual time: the process start is not counted);
// first-touched memory is most of that time where page faults are dear.
void BM_EyebrowFirstRenderInFreshProcess(benchmark::State& state)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        state.SkipWithError("no /proc/self/exe");
        return;
    }
    const std::string command =
        std::string(kFirstRenderVariable) + "=" + std::to_string(state.range(0)) + " '" + self + "'";
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double ms = -1;
        long faults = 0;
        if (child == nullptr || std::fscanf(child, "%lf %ld", &ms, &faults) != 2 || pclose(child) != 0 ||
            ms < 0) {
            state.SkipWithError("the child's render failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        state.counters["page_faults"] = static_cast<double>(faults);
    }
}
BENCHMARK(BM_EyebrowFirstRenderInFreshProcess)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

void BM_EyebrowRender(benchmark::State& state)
{
    strand_bench::Render<CBlockEyebrow>(state);
}
BENCHMARK(BM_EyebrowRender)->Apply(strand_bench::RenderArgs);

void BM_EyebrowRenderOnFreshThread(benchmark::State& state)
{
    strand_bench::RenderOnFreshThread<CBlockEyebrow>(state);
}
BENCHMARK(BM_EyebrowRenderOnFreshThread)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EyebrowCanvasPath(benchmark::State& state)
{
    strand_bench::CanvasPath<CBlockEyebrow>(state);
}
BENCHMARK(BM_EyebrowCanvasPath)->Unit(benchmark::kMillisecond);

} // namespace
