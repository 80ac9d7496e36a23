// The hair block's default shape rendered into a square canvas of 800 or 1600
// pixels: at full quality (the block's own layers, density and background
// setting) and in the draft a drag asks for (draft urgency: the fast path,
// two layers, strands twenty times as far apart, the area pre-filled, whatever
// the document's fast-hair setting), both through UpdateBuffer as the paint
// thread renders.
#include <benchmark/benchmark.h>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/types/hair_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

void Invalidate(CBlockHair& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// Outlines, direction field, part lines, strands, committed into the buffer.
void RenderDefault(benchmark::State& state, EUpdateUrgency urgency)
{
    CBlockHair block;
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = static_cast<double>(state.range(0)) / 800.0;
    auto render = [&] {
        Invalidate(block);
        return block.UpdateBuffer(BufferObjectRender, view, nullptr, urgency, nullptr, nullptr);
    };
    TimeRenders(state, render);
    state.counters["rows"] = block.renderBuffer.cells.height;
}

void BM_HairBlockFullQuality(benchmark::State& state)
{
    RenderDefault(state, UpdateUrgencyFull);
}
BENCHMARK(BM_HairBlockFullQuality)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_HairBlockDraft(benchmark::State& state)
{
    RenderDefault(state, UpdateUrgencyDraft);
}
BENCHMARK(BM_HairBlockDraft)->Arg(800)->Arg(1600)->Unit(benchmark::kMillisecond);

} // namespace

// The heaviest render a record can ask for at the smallest zoom: a Border just
// within the area one render may take, 31 guides across it and every
// parameter at the end of its range that costs most. The render stops (and
// refuses the block) when its work budget runs out.
void BM_HairBlockHeaviestRecord(benchmark::State& state)
{
    CBlockHair block;
    block.BuildDefaultShape();
    const double scale = 14.0; // 0.8 x 14 canvas units: about 900 pixels at zoom 0.1
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
        for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next) {
            p->x *= scale;
            p->y *= scale;
        }
    }
    for (int g = 0; g < 29; ++g) {
        CCurve* guide = block.AddNew();
        guide->open = 1;
        for (int i = 0; i < 2; ++i) {
            CCurvePoint* p = guide->AddPoint();
            p->x = scale * (0.15 + 0.025 * g + 0.1 * i);
            p->y = scale * (0.05 + 0.9 * i);
        }
    }
    block.densityEx = CBlockHair::kMaxDensityEx;
    block.layerCount = CBlockHair::kMaxLayerCount;
    block.rowStep = CBlockHair::kMinRowStep;
    block.strandWidth = CBlockHair::kMaxStrandWidth;
    block.widthChangeAmplitude = CBlockHair::kMaxAmplitude;
    block.fillBackground = true;
    CPaintNormalBase view;
    view.zoom = CPaintNormalBase::kMinZoom;
    for (auto _ : state) {
        Invalidate(block);
        CGratingLease grating(&block);
        benchmark::DoNotOptimize(block.Render(CHairRenderMode{}, *grating, nullptr, view, nullptr,
                                              BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    }
}
BENCHMARK(BM_HairBlockHeaviestRecord)->Unit(benchmark::kMillisecond);
