// The benchmarks of the strand blocks, for a block type with a default shape:
// - full quality: the outlines rebuilt, the strands walked and committed into
//   the render buffer;
// - draft: what a slider drag asks for, the outlines kept and the strands
//   drawn again at the draft urgency;
// - the canvas path: the full render painted into a paint-cell grid.
// All on a square canvas of 800 pixels. Compare CPU times with
// bench_solid_block's: the machine may be shared.
#pragma once

#include <benchmark/benchmark.h>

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

// state.range(0): the urgency, 1 draft or 2 full quality.
template <class Block>
void Render(benchmark::State& state)
{
    Block block;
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
    canvasPath();
    for (auto _ : state) {
        if (!canvasPath())
            state.SkipWithError("render failed");
    }
}

} // namespace strand_bench
