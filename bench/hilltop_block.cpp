// A hilltop block (a seven-point hill footprint with its top at the centre
// of the points, "Top auto" on) rendered at 800 and 1600 pixels square, full quality:
// the outline, the contours towards the top through the band filler, and the
// commit into the render buffer; once with the outline as drawn and once
// with the halo fully open (the outline scaled 2.85 times about the top and
// clipped to the picture, as the canvas renders it). The open halo is also
// rendered with the paint thread's render pool as the runner of its contours
// (BM_HilltopBlockRenderOpenHaloOnCores: the cores less one as the pool's
// threads, wall time; the CPU column is the calling thread's, cpu_ms that of
// all threads): on one core the contours are filled in one run, the
// reference; on more they are filled in runs apart and merged. Last, the
// colouring of that open halo's buffer into paint cells, which every pass
// does after a block's render: a gradient colour for each cell's weight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/render_jobs.h"
#include "blocks/types/hilltop_block.h"
#include "document/render/render_pool.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

void MakeBlock(CBlockHilltop& block)
{
    block.SetDefaultSettings(block.gradientSets);
    CCurve* curve = block.AddNew();
    curve->open = 0;
    for (const auto& [x, y] : {std::pair{0.15, 0.55},
                               {0.3, 0.2},
                               {0.6, 0.15},
                               {0.85, 0.4},
                               {0.8, 0.75},
                               {0.5, 0.88},
                               {0.25, 0.8}}) {
        CCurvePoint* p = curve->AddPoint();
        p->x = x;
        p->y = y;
    }
    block.OnEdited();
}

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

void Render(benchmark::State& state, double enlarge)
{
    CBlockHilltop block;
    MakeBlock(block);
    block.enlarge = enlarge;
    CPaintNormalBase view;
    const int pixels = static_cast<int>(state.range(0));
    view.zoom = pixels / 800.0;
    const CRectangle picture{0, 0, pixels - 1, pixels - 1};
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, &picture);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}

void BM_HilltopBlockRender(benchmark::State& state)
{
    Render(state, 1.0);
}
BENCHMARK(BM_HilltopBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_HilltopBlockRenderOpenHalo(benchmark::State& state)
{
    Render(state, 2.85);
}
BENCHMARK(BM_HilltopBlockRenderOpenHalo)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_HilltopBlockRenderOpenHaloOnCores(benchmark::State& state)
{
    CRenderPool pool;
    pool.SetThreadCount(static_cast<int>(state.range(1)) - 1);
    const CRenderJobsScope scope(&pool);
    const double cpuBefore = ProcessCpuMilliseconds();
    Render(state, 2.85);
    // The work of all threads a render (the first, untimed, included).
    state.counters["cpu_ms"] = (ProcessCpuMilliseconds() - cpuBefore) /
                               std::max<double>(1, static_cast<double>(state.iterations()) + 1);
}
// Width, cores.
BENCHMARK(BM_HilltopBlockRenderOpenHaloOnCores)
    ->ArgsProduct({{800, 1600}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HilltopOpenHaloPaintCells(benchmark::State& state)
{
    CBlockHilltop block;
    MakeBlock(block);
    block.enlarge = 2.85;
    CPaintNormalBase view;
    const int pixels = static_cast<int>(state.range(0));
    view.zoom = pixels / 800.0;
    const CRectangle picture{0, 0, pixels - 1, pixels - 1};
    Invalidate(block);
    if (!block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, &picture)) {
        state.SkipWithError("no render");
        return;
    }
    CPaintCellGrid grid;
    for (auto _ : state) {
        if (!block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr))
            state.SkipWithError("not painted");
    }
    state.counters["rows"] = grid.height;
}
BENCHMARK(BM_HilltopOpenHaloPaintCells)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

} // namespace
