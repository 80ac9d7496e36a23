// The benchmarks of the strand blocks, for a block type with a default shape:
// - full quality: the outlines rebuilt, the strands walked and committed into
//   the render buffer;
// - draft: what a slider drag asks for, the outlines kept and the strands
//   drawn again at the draft urgency;
// - the canvas path: the full render painted into a paint-cell grid.
// On a square canvas of 800 pixels (1600 where the benchmark says). Compare CPU times with
// bench_solid_block's: the machine may be shared.
#pragma once

#include <benchmark/benchmark.h>

#include <thread>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "foundation/raster/view_geometry.h"

namespace strand_bench {

inline CPaintNormalBase ViewOf(int pixels)
{
    CPaintNormalBase view;
    view.zoom = pixels / 800.0;
    return view;
}

// The buffers (and, for full quality, the outlines) marked for rendering.
inline void Invalidate(CBlock& block, bool outlines)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; outlines && c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// state.range(0): the urgency, 1 draft or 2 full quality; state.range(1):
// the canvas's side in pixels.
template <class Block>
void Render(benchmark::State& state)
{
    Block block;
    block.BuildDefaultShape();
    const auto urgency = static_cast<EUpdateUrgency>(state.range(0));
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(1)));
    auto render = [&] {
        Invalidate(block, urgency == UpdateUrgencyFull);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, urgency, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}

// Full renders on a worker thread started for the benchmark, as a paint
// thread renders: its first render (which sizes what the thread keeps) is
// not measured. A worker's heap gives freed memory back to the system far
// more readily than the main thread's, so a render that allocates its grids
// afresh pays their page faults every time here.
template <class Block>
void RenderOnFreshThread(benchmark::State& state)
{
    Block block;
    block.BuildDefaultShape();
    const CPaintNormalBase view = ViewOf(static_cast<int>(state.range(0)));
    auto render = [&] {
        Invalidate(block, true);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    std::thread worker([&] { TimeRenders(state, render); });
    worker.join();
}

// The urgencies and sizes of Render.
inline void RenderArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"urgency", "pixels"});
    for (int pixels : {800, 1600})
        for (int urgency : {UpdateUrgencyFull, UpdateUrgencyDraft})
            b->Args({urgency, pixels});
    b->Unit(benchmark::kMillisecond);
}

template <class Block>
void CanvasPath(benchmark::State& state)
{
    Block block;
    block.BuildDefaultShape();
    const CPaintNormalBase view = ViewOf(800);
    CPaintCellGrid grid;
    auto canvasPath = [&] {
        Invalidate(block, true);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr) &&
               block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr);
    };
    TimeRenders(state, canvasPath);
}

} // namespace strand_bench
