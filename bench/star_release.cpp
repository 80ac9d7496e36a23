// The default star scaled to the canvas's width, 800 or 1600 pixels wide, in
// the paint thread's picture: the release of a slider, a full-quality pass in
// which the star alone renders again and the picture is composed, in wall
// time, with 0, 1 and 3 render pool threads beside the paint thread (one,
// two and four cores). cpu_ms is the process's CPU time a pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bench/render_timing.h"
#include "blocks/types/star_block.h"
#include "document/render/paint_thread.h"
#include "document/render/tests/paint_source_double.h"
#include "platform/clock.h"

namespace {

void BM_CanvasWideStarRelease(benchmark::State& state)
{
    CPaintSourceDouble source(static_cast<int>(state.range(0)));
    CBlockStar::SetArmCount(5);
    CBlockStar* star = source.document.blocks.AddNew<CBlockStar>();
    star->BuildDefaultShape();
    Place(*star, 0.5, 0.375, 1.0);
    source.roots.push_back(star);
    CBackgroundThreadPaint thread{source};
    // The worker's clock runs a burst's gap ahead at every pass: back-to-back
    // passes would otherwise run as a burst's drafts.
    std::atomic<uint32_t> skipped{0};
    thread.m_urgency.SetTickSource([&] { return GetTickCount() + skipped.load(); });
    thread.SetLowestPriority(false);
    thread.SetRenderThreads(static_cast<int>(state.range(1)));
    thread.Start();
    auto pass = [&] {
        {
            CCriticalSectionLock guard(star->renderLock);
            star->renderBuffer.state = BufferMustRender;
        }
        const int before = source.ready.load();
        skipped += CUpdateUrgency::kBurstGap;
        thread.Notify(UpdateUrgencyFull);
        return source.WaitForPictures(before + 1) && WaitUntil([&] { return !thread.IsBusy(); });
    };
    pass();
    const double cpuBefore = ProcessCpuMilliseconds();
    for (auto _ : state) {
        if (!pass())
            state.SkipWithError("no picture");
    }
    state.counters["cpu_ms"] =
        (ProcessCpuMilliseconds() - cpuBefore) / std::max<double>(1, state.iterations());
    thread.Stop();
}
// Width, render pool threads.
BENCHMARK(BM_CanvasWideStarRelease)
    ->ArgsProduct({{800, 1600}, {0, 1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace
