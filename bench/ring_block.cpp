// The ring block at 800 and 1600 pixels, full quality: an ellipse of eight points
// spanning most of the canvas with the width of a new ring point, rendered
// into its buffer (outline, two sides of cross lines filled by the band
// filler, trims, merge, commit). Compare with bench/solid_block.cpp's render
// of a shape of the same size; compare CPU times: the machine may be shared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/types/ring_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

void MakeBlock(CBlockRing& block)
{
    CCurve* curve = block.AddNew();
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * std::numbers::pi * k / 8;
        CCurvePoint* p = curve->AddPoint();
        p->x = 0.5 + 0.32 * std::cos(a);
        p->y = 0.5 + 0.24 * std::sin(a);
        p->width = block.GetDefaultPointWidth();
    }
}

void Invalidate(CBlockRing& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    block.head->InvalidateOutlines();
}

void BM_RingBlockRender(benchmark::State& state)
{
    CBlockRing block;
    MakeBlock(block);
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["samples"] = block.head->outlines[0]->samples.GetCount();
    state.counters["cells"] =
        static_cast<double>(block.renderBuffer.cells.width) * block.renderBuffer.cells.height;
}
BENCHMARK(BM_RingBlockRender)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

} // namespace
