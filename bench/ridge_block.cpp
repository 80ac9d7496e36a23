// The default ridge block on a canvas of 800 and of 1600 pixels, rendered at full
// quality: both outlines, the side masks, one cross line per border sample
// sampled pixel by pixel and filled, committed into the render buffer.
#include <benchmark/benchmark.h>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/types/ridge_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

void BM_RidgeBlockRender(benchmark::State& state)
{
    CBlockRidge block;
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    auto render = [&] {
        block.renderBuffer.state = BufferMustRender;
        for (CCurve* curve = block.head; curve != nullptr; curve = CBlock::GetNext(curve))
            curve->InvalidateOutlines();
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_RidgeBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

} // namespace
