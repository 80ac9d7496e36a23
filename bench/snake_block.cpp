// A new snake block (default settings and point values) drawn along an S
// through a square canvas of 800 pixels, rendered at full quality:
// - the render on the main thread (outline, splines, both passes, trim,
//   merge, caps, commit), with rounded and with connectable tips;
// - the canvas path on a worker thread, where the paint thread renders: the
//   render, then its buffer painted into a paint-cell grid the thread keeps.
// Compare CPU times with bench_solid_block's: the machine may be shared.
#include <benchmark/benchmark.h>

#include <thread>
#include <utility>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/types/snake_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

void MakeBlock(CBlockSnake& block, bool connectable)
{
    block.SetDefaultSettings(block.gradientSets);
    CCurve* curve = block.AddNew();
    curve->open = 1;
    curve->name = u"snake";
    for (const auto& [x, y] : {std::pair{0.12, 0.62}, {0.35, 0.3}, {0.62, 0.68}, {0.88, 0.38}}) {
        CCurvePoint* p = curve->AddPoint();
        p->x = x;
        p->y = y;
        p->width = block.GetDefaultPointWidth();
    }
    block.startTipConnectable = connectable;
    block.endTipConnectable = connectable;
}

void Invalidate(CBlockSnake& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    block.head->InvalidateOutlines();
}

// The canvas of `pixels` x `pixels`: one world unit spans it.
CPaintNormalBase ViewOf(int pixels)
{
    CPaintNormalBase view;
    view.zoom = pixels / 800.0;
    return view;
}

// The whole render committed into the render buffer; range(1) 1 for
// connectable tips.
void BM_SnakeBlockRender(benchmark::State& state)
{
    CBlockSnake block;
    MakeBlock(block, state.range(1) != 0);
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(0)));
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["cells"] =
        static_cast<double>(block.renderBuffer.cells.width) * block.renderBuffer.cells.height;
}
BENCHMARK(BM_SnakeBlockRender)
    ->ArgNames({"pixels", "connectable"})
    ->Args({800, 0})
    ->Args({800, 1})
    ->Args({1600, 0})
    ->Args({1600, 1})
    ->Unit(benchmark::kMillisecond);

// The render and the paint into the paint-cell grid, every iteration on one
// worker thread.
void BM_SnakeBlockCanvasPathOnWorker(benchmark::State& state)
{
    CBlockSnake block;
    MakeBlock(block, false);
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(0)));
    CPaintCellGrid grid;
    auto canvasPath = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr) &&
               block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr);
    };
    std::thread worker([&] { TimeRenders(state, canvasPath); });
    worker.join();
}
BENCHMARK(BM_SnakeBlockCanvasPathOnWorker)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
