// The default eyelash on a square canvas of 800 pixels (its eyeliner spans 80 %
// of it):
// - full quality: the eyeliner's and the guides' outlines rebuilt, the lashes
//   placed, drawn and committed into the render buffer;
// - draft: what a slider drag asks for, the outlines kept and the lashes
//   drawn again at the draft urgency;
// - the canvas path: the full render painted into a paint-cell grid.
// Compare CPU times with bench_solid_block's: the machine may be shared.
#include <benchmark/benchmark.h>

#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/types/eyelash_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

CPaintNormalBase ViewOf(int pixels)
{
    CPaintNormalBase view;
    view.zoom = pixels / 800.0;
    return view;
}

// The render buffer (and, for full quality, the outlines) marked for rendering.
void Invalidate(CBlock& block, bool outlines)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; outlines && c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// state.range(0): 1 draft, 2 full quality.
void BM_EyelashRender(benchmark::State& state)
{
    CBlockEyelash block;
    block.BuildDefaultShape();
    const auto urgency = static_cast<EUpdateUrgency>(state.range(0));
    const CPaintNormalBase view = ViewOf(800);
    auto render = [&] {
        Invalidate(block, urgency == UpdateUrgencyFull);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, urgency, nullptr, nullptr);
    };
    render(); // the first render builds what a draft keeps
    for (auto _ : state) {
        if (!render())
            state.SkipWithError("render failed");
    }
    state.counters["rows"] = block.renderBuffer.cells.height;
}
BENCHMARK(BM_EyelashRender)
    ->ArgName("urgency")
    ->Arg(UpdateUrgencyFull)
    ->Arg(UpdateUrgencyDraft)
    ->Unit(benchmark::kMillisecond);

void BM_EyelashCanvasPath(benchmark::State& state)
{
    CBlockEyelash block;
    block.BuildDefaultShape();
    const CPaintNormalBase view = ViewOf(800);
    CPaintCellGrid grid;
    auto canvasPath = [&] {
        Invalidate(block, true);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr) &&
               block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr);
    };
    canvasPath();
    for (auto _ : state) {
        if (!canvasPath())
            state.SkipWithError("render failed");
    }
}
BENCHMARK(BM_EyelashCanvasPath)->Unit(benchmark::kMillisecond);

} // namespace
