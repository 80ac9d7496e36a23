// Records a damaged or hostile file can bring, at the sizes that used to cost
// seconds and hundreds of megabytes: a solid block whose four points lie near
// +-12000 (960000 pixels out at the smallest zoom), rendered as the paint thread
// and the block panel render it; a closed curve of 100000 break points turned
// into its runs and its outline; 100000 follow links listed from the end of
// their chain, and the outline of the curve they make. The counters give what
// the outlines keep.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "blocks/block.h"
#include "blocks/types/solid_block.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/curves/follow_links.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

void MakeFarBlock(CBlockSolid& block)
{
    CCurve* curve = block.AddNew();
    curve->open = 0;
    const double points[][2] = {{-12000, -12000}, {11999, -11990}, {12000, 11999}, {-11990, 12000}};
    for (const auto& [x, y] : points) {
        CCurvePoint* p = curve->AddPoint();
        p->x = x;
        p->y = y;
    }
}

// The smallest zoom, clipped to the 80 x 60 canvas, then the 48 x 48 icon.
void RenderLikeTheFuzzTarget(CBlockSolid& block)
{
    block.renderBuffer.state = BufferMustRender;
    block.head->InvalidateOutlines();
    CPaintNormalBase view;
    view.zoom = CPaintNormalBase::kMinZoom;
    const CRectangle visible{0, 0, 79, 59};
    benchmark::DoNotOptimize(
        block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, &visible));
    CString icon;
    block.GetIconDataUri(icon);
    benchmark::DoNotOptimize(icon.GetLength());
}

// state.range(0) blocks, each rendered and kept.
void BM_FarPointsSolidBlock(benchmark::State& state)
{
    const int64_t heldBefore = CCurveOutline::GetHeldBytes();
    std::vector<std::unique_ptr<CBlockSolid>> blocks;
    for (int64_t i = 0; i < state.range(0); ++i) {
        blocks.push_back(std::make_unique<CBlockSolid>());
        MakeFarBlock(*blocks.back());
    }
    for (auto _ : state) {
        for (auto& block : blocks)
            RenderLikeTheFuzzTarget(*block);
    }
    state.counters["held_MB"] = static_cast<double>(CCurveOutline::GetHeldBytes() - heldBefore) / (1 << 20);
    state.counters["samples"] = blocks.front()->head->outlines[CCurve::kOutlineBuffer]->samples.GetCount();
}
BENCHMARK(BM_FarPointsSolidBlock)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// A closed curve of 100000 break points, all at one place.
void BM_ManyBreakPointsOutline(benchmark::State& state)
{
    CCurve curve;
    curve.open = 0;
    for (int i = 0; i < 100000; ++i)
        curve.AddPoint()->breakPoint = 1;
    CCurveOutline& outline = *curve.GetOutline(CCurve::kOutlineBuffer);
    for (auto _ : state) {
        outline.state = OutlineRebuild;
        outline.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
        benchmark::DoNotOptimize(outline.samples.GetCount());
    }
    state.counters["segments"] = outline.segmentCount.load();
}
BENCHMARK(BM_ManyBreakPointsOutline)->Unit(benchmark::kMillisecond);

// A closed curve whose 100000 points follow one another, each the next.
void BM_FollowChainOutline(benchmark::State& state)
{
    CCurve curve;
    curve.open = 0;
    std::vector<CCurvePoint*> points;
    for (int i = 0; i < 100000; ++i)
        points.push_back(curve.AddPoint());
    for (int i = 0; i + 1 < 100000; ++i)
        points[i]->followed = points[i + 1];
    CCurveOutline& outline = *curve.GetOutline(CCurve::kOutlineBuffer);
    for (auto _ : state) {
        outline.state = OutlineRebuild;
        outline.Prepare(1.0, &curve, nullptr, true, UpdateUrgencyFull, nullptr, nullptr);
        benchmark::DoNotOptimize(outline.samples.GetCount());
    }
}
BENCHMARK(BM_FollowChainOutline)->Unit(benchmark::kMillisecond);

class CChainDocument : public CFollowDocument {
public:
    void ForEachCurve(const std::function<void(CCurve&)>& visit) override { visit(curve); }
    CCurve curve;
};

// Point i follows point i + 1; the links are listed from the chain's end.
void BM_FollowChainListedFromItsEnd(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    CChainDocument document;
    std::vector<CCurvePoint*> points;
    for (int i = 0; i <= links; ++i)
        points.push_back(document.curve.AddPoint());
    CFollowList list(&document);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = links - 1; i >= 0; --i) {
            CFollowPointFromPoint* link = list.AddNew();
            link->follower = points[i];
            link->followed = points[i + 1];
        }
        state.ResumeTiming();
        list.Apply();
    }
    state.counters["chain_kept"] = points[0]->GetFollowRoot() == points[links] ? 1 : 0;
}
BENCHMARK(BM_FollowChainListedFromItsEnd)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
