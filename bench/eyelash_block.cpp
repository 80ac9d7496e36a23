// The default eyelash (its eyeliner spans 80 % of the canvas) at full quality,
// in draft, on a fresh worker thread and on the canvas path
// (bench/strand_block_bench.h).
#include "bench/strand_block_bench.h"
#include "blocks/types/eyelash_block.h"

namespace {

void BM_EyelashRender(benchmark::State& state)
{
    strand_bench::Render<CBlockEyelash>(state);
}
BENCHMARK(BM_EyelashRender)->Apply(strand_bench::RenderArgs);

void BM_EyelashRenderOnFreshThread(benchmark::State& state)
{
    strand_bench::RenderOnFreshThread<CBlockEyelash>(state);
}
BENCHMARK(BM_EyelashRenderOnFreshThread)
    ->Arg(800)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EyelashCanvasPath(benchmark::State& state)
{
    strand_bench::CanvasPath<CBlockEyelash>(state);
}
BENCHMARK(BM_EyelashCanvasPath)->Unit(benchmark::kMillisecond);

} // namespace
