// The default eyebrow (its border spans 90 % of the canvas) at full quality,
// in draft, on a fresh worker thread and on the canvas path
// (bench/strand_block_bench.h).
#include "bench/strand_block_bench.h"
#include "blocks/types/eyebrow_block.h"

namespace {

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
