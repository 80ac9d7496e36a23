// Drafts of every block type, side by side with the reference:
// - BM_BlockRender: draft against full render, on a square canvas of 800 and
//   of 1600 pixels: a full render (outlines rebuilt, the block's own render
//   steps, the commit) and the draft a slider drag asks for (the same at the
//   reduced draft scale, into an approximate buffer), the draft once at the
//   type's own fixed reduction (adaptive 0, the reference) and once at the
//   reduction chosen from what the block's last render cost (adaptive 1).
//   The first render of each benchmark sizes the grids the thread keeps and
//   is not measured. Compare CPU times: the machine may be shared.
// - BM_CanvasWideDragStep: a block of each type scaled to the canvas's
//   width (800 or 1600 pixels, aspect 0.75) alone in the paint thread's
//   picture with 3 render pool threads (four cores): one step of a slider's
//   drag, a pass at the drag's urgency in which the block's draft renders
//   again and the picture is composed, in wall time, with the fixed and the
//   adaptive reduction; `reduction` is the draft's last reduction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "bench/render_timing.h"
#include "blocks/block.h"
#include "blocks/testing/block_samples.h"
#include "document/render/paint_thread.h"
#include "document/render/tests/paint_source_double.h"
#include "foundation/raster/view_geometry.h"
#include "platform/clock.h"

namespace {

void Invalidate(CBlock& block)
{
    block.renderBuffer.state = BufferMustRender;
    for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c))
        c->InvalidateOutlines();
}

// The draft reduction for the benchmark's life: fixed (the type's own) or
// adaptive.
class CAdaptiveScope {
public:
    explicit CAdaptiveScope(bool adaptive) { CDraftScale::SetAdaptive(adaptive); }
    ~CAdaptiveScope() { CDraftScale::SetAdaptive(true); }
};

// state.range(0): the canvas's side in pixels; state.range(1): 1 draft, 2
// full; state.range(2): 1 the adaptive draft reduction.
void Render(benchmark::State& state, const block_samples::CSample& sample)
{
    const CAdaptiveScope adaptive(state.range(2) != 0);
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

void RenderArguments(benchmark::internal::Benchmark* b)
{
    static_assert(UpdateUrgencyDraft == 1 && UpdateUrgencyFull == 2);
    for (int pixels : {800, 1600}) {
        b->Args({pixels, UpdateUrgencyDraft, 0});
        b->Args({pixels, UpdateUrgencyDraft, 1});
        b->Args({pixels, UpdateUrgencyFull, 1});
    }
}

// The steps of a slider's drag on one block in the paint thread's picture.
void DragStep(benchmark::State& state, const block_samples::CSample& sample)
{
    const CAdaptiveScope adaptive(state.range(1) != 0);
    CPaintSourceDouble source(static_cast<int>(state.range(0)));
    std::unique_ptr<CBlock> block = sample.make();
    // Placing settles derived points again (the hilltop adds its top anew).
    if (block->typeCode == BlockTypeHilltop && block->count > 1)
        block->RemoveItem(block->tail);
    Place(*block, 0.5, 0.375, 1.0);
    source.roots.push_back(block.get());
    CBackgroundThreadPaint thread{source};
    // The worker's clock runs a burst's gap ahead before the full pass that
    // starts the picture; the drag's steps follow at once.
    std::atomic<uint32_t> skipped{0};
    thread.m_urgency.SetTickSource([&] { return GetTickCount() + skipped.load(); });
    thread.SetLowestPriority(false);
    thread.SetRenderThreads(3);
    thread.Start();
    auto pass = [&](EUpdateUrgency urgency) {
        {
            CCriticalSectionLock guard(block->renderLock);
            block->renderBuffer.state = BufferMustRender;
        }
        const int before = source.ready.load();
        if (urgency == UpdateUrgencyFull)
            skipped += CUpdateUrgency::kBurstGap;
        thread.Notify(urgency);
        return source.WaitForPictures(before + 1) && WaitUntil([&] { return !thread.IsBusy(); });
    };
    // The full picture, then the drag's first step (which composes the layers).
    if (!pass(UpdateUrgencyFull) || !pass(UpdateUrgencyDragPreview))
        state.SkipWithError("no picture");
    for (auto _ : state) {
        if (!pass(UpdateUrgencyDragPreview))
            state.SkipWithError("no picture");
    }
    thread.Stop();
    state.counters["reduction"] = block->renderBuffer.transform.scaleFactor;
}

const bool g_registered = [] {
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        benchmark::RegisterBenchmark((std::string("BM_BlockRender/") + sample.type).c_str(),
                                     [sample](benchmark::State& state) { Render(state, sample); })
            ->ArgNames({"px", "urgency", "adaptive"})
            ->Apply(RenderArguments)
            ->Unit(benchmark::kMillisecond);
    }
    for (const block_samples::CSample& sample : block_samples::EveryType()) {
        benchmark::RegisterBenchmark((std::string("BM_CanvasWideDragStep/") + sample.type).c_str(),
                                     [sample](benchmark::State& state) { DragStep(state, sample); })
            ->ArgNames({"px", "adaptive"})
            ->ArgsProduct({{800, 1600}, {0, 1}})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    return true;
}();

} // namespace
