// The default eyelash (its eyeliner spans 80 % of the canvas) at full quality,
// in draft and on the canvas path (bench/strand_block_bench.h).
#include "bench/strand_block_bench.h"
#include "blocks/types/eyelash_block.h"

namespace {

void BM_EyelashRender(benchmark::State& state)
{
    strand_bench::Render<CBlockEyelash>(state);
}
BENCHMARK(BM_EyelashRender)
    ->ArgName("urgency")
    ->Arg(UpdateUrgencyFull)
    ->Arg(UpdateUrgencyDraft)
    ->Unit(benchmark::kMillisecond);

void BM_EyelashCanvasPath(benchmark::State& state)
{
    strand_bench::CanvasPath<CBlockEyelash>(state);
}
BENCHMARK(BM_EyelashCanvasPath)->Unit(benchmark::kMillisecond);

} // namespace
