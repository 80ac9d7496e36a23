// The hair block's default shape rendered into an 800 x 800 canvas: at full
// quality (the block's own layers, density and background setting) and in the
// draft the paint thread renders while the document's fast-hair setting is on
// (two layers, strands twenty times as far apart, the area pre-filled).
#include <benchmark/benchmark.h>

#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/types/hair_block.h"
#include "foundation/raster/view_geometry.h"

namespace {

constexpr int kCanvas = 800;

void Invalidate(CBlockHair& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// Outlines, direction field, part lines, strands, committed into the buffer.
void RenderDefault(benchmark::State& state, bool fast)
{
    CBlockHair block;
    block.BuildDefaultShape();
    CPaintNormalBase view;
    view.zoom = kCanvas / 800.0;
    const CHairRenderMode mode{fast, fast ? 1 : 0};
    for (auto _ : state) {
        Invalidate(block);
        CGratingLease grating(&block);
        if (!block.Render(mode, *grating, nullptr, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr,
                          nullptr)) {
            state.SkipWithError("render failed");
            break;
        }
        Commit(block.renderBuffer, *grating, block);
    }
    state.counters["rows"] = block.renderBuffer.cells.height;
}

void BM_HairBlockFullQuality(benchmark::State& state)
{
    RenderDefault(state, false);
}
BENCHMARK(BM_HairBlockFullQuality)->Unit(benchmark::kMillisecond);

void BM_HairBlockDraft(benchmark::State& state)
{
    RenderDefault(state, true);
}
BENCHMARK(BM_HairBlockDraft)->Unit(benchmark::kMillisecond);

} // namespace
