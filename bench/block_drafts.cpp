// Draft against full render of every block type, side by side, on a square
// canvas of 800 and of 1600 pixels: a full render (outlines rebuilt, the
// block's own render steps, the commit) and the draft a slider drag asks for
// (the same at the reduced draft scale, into an approximate buffer). The
// first render of each benchmark sizes the grids the thread keeps and is not
// measured. Compare CPU times: the machine may be shared.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/testing/block_samples.h"
#include "foundation/raster/view_geometry.h"

namespace {

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// state.range(0): the canvas's side in pixels; state.range(1): 1 draft, 2 full.
void Render(benchmark::State& state, const block_samples::CSample& sample)
{
    std::unique_ptr<CBlock> block = sample.make();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    const auto urgency = static_cast<EUpdateUrgency>(state.range(1));
    auto render = [&] {
        Invalidate(*block);
        return block->UpdateBuffer(BufferObjectRender, view, nullptr, urgency, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block->renderBuffer.cells.height;
}

const bool g_registered = [] {
    static_assert(UpdateUrgencyDraft == 1 && UpdateUrgencyFull == 2);
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        benchmark::RegisterBenchmark((std::string("BM_BlockRender/") + sample.type).c_str(),
                                     [sample](benchmark::State& state) { Render(state, sample); })
            ->ArgNames({"px", "urgency"})
            ->ArgsProduct({{800, 1600}, {UpdateUrgencyDraft, UpdateUrgencyFull}})
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
