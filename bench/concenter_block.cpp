// The concenter block's default shape (the classic prototype's curves in the
// unit square) rendered at 800 and 1600 pixels square, full quality: outlines, the ray
// test, the contours through the band filler, and the commit into the render
// buffer; beside it the same render clipped to a quarter of the picture, as
// the canvas renders a zoomed-in view.
#include <benchmark/benchmark.h>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/types/concenter_block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

void Render(benchmark::State& state, const CRectangle* clip)
{
    CBlockConcenter block;
    block.SetDefaultSettings(block.gradientSets);
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, clip);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}

void BM_ConcenterBlockRender(benchmark::State& state)
{
    Render(state, nullptr);
}
BENCHMARK(BM_ConcenterBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_ConcenterBlockRenderQuarterClip(benchmark::State& state)
{
    const int pixels = static_cast<int>(state.range(0));
    const CRectangle clip{pixels / 2, pixels * 3 / 8, pixels - 1, pixels * 3 / 4 - 1};
    Render(state, &clip);
}
BENCHMARK(BM_ConcenterBlockRenderQuarterClip)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

} // namespace
