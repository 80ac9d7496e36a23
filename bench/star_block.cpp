// The default five-armed star on an 800 x 800 canvas (zoom 1), rendered at
// full quality: the arms' splines, the cross lines of every sector from the
// tips to the centre with their callback, the trim by the star's outline,
// committed into the render buffer.
#include <benchmark/benchmark.h>

#include "blocks/block.h"
#include "blocks/types/star_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

void BM_StarBlockRender(benchmark::State& state)
{
    CBlockStar::SetArmCount(5);
    CBlockStar block;
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = 1.0;
    for (auto _ : state) {
        block.renderBuffer.state = BufferMustRender;
        if (!block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr))
            state.SkipWithError("render failed");
    }
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_StarBlockRender)->Unit(benchmark::kMillisecond);

} // namespace
