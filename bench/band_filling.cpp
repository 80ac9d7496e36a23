// Full renders of the band-filled block types on a square canvas of 800 and
// of 1600 pixels, side by side in the fillers' plain form (every splat made,
// cross lines sampled by the plain bisection) and in their usual one, which
// gives the same buffers to the byte. The first render of each benchmark
// sizes the grids the thread keeps and is not measured. Compare CPU times:
// the machine may be shared.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/testing/block_samples.h"
#include "foundation/raster/view_geometry.h"

namespace {

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// state.range(0): the canvas's side in pixels; state.range(1): 1 for the
// plain form.
void Render(benchmark::State& state, const block_samples::CSample& sample)
{
    std::unique_ptr<CBlock> block = sample.make();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    SetPlainBandFilling(state.range(1) != 0);
    auto render = [&] {
        Invalidate(*block);
        return block->UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    SetPlainBandFilling(false);
    state.counters["rows"] = block->renderBuffer.cells.height;
}

const bool g_registered = [] {
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        const std::string type = sample.type;
        if (type != "star" && type != "concenter" && type != "hilltop" && type != "ridge" &&
            type != "snake" && type != "ring")
            continue;
        benchmark::RegisterBenchmark(("BM_BandFilling/" + type).c_str(),
                                     [sample](benchmark::State& state) { Render(state, sample); })
            ->ArgNames({"px", "plain"})
            ->ArgsProduct({{800, 1600}, {1, 0}})
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
