// The default five-armed star on a canvas of 800 and of 1600 pixels, rendered at
// full quality: the arms' splines, the cross lines of every sector from the
// tips to the centre with their callback, the trim by the star's outline,
// committed into the render buffer. BM_StarBlockRenderOnCores renders with
// the paint thread's render pool as the runner of its sectors (the cores
// less one as its threads; wall time); on one core the sectors are filled in
// turn.
#include <benchmark/benchmark.h>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render_jobs.h"
#include "blocks/types/star_block.h"
#include "document/render/render_pool.h"
#include "foundation/raster/view_geometry.h"

namespace {

void BM_StarBlockRender(benchmark::State& state)
{
    CBlockStar::SetArmCount(5);
    CBlockStar block;
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    auto render = [&] {
        block.renderBuffer.state = BufferMustRender;
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_StarBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_StarBlockRenderOnCores(benchmark::State& state)
{
    CRenderPool pool;
    pool.SetThreadCount(static_cast<int>(state.range(1)) - 1);
    const CRenderJobsScope scope(&pool);
    BM_StarBlockRender(state);
}
BENCHMARK(BM_StarBlockRenderOnCores)
    ->ArgsProduct({{800, 1600}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
