// The pixel outline of a closed 20-point curve at zoom 1 (800 pixels to the
// canvas unit), with and without its inside mask.
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"

namespace {

// A wavy closed curve of 20 points across most of the 800 x 600 canvas.
void MakeCurve(CCurve& curve)
{
    curve.open = 0;
    for (int i = 0; i < 20; ++i) {
        const double angle = i * 2.0 * 3.141592653589793 / 20.0;
        const double radius = 0.3 + (i % 2 == 0 ? 0.04 : -0.02);
        CCurvePoint* p = curve.AddPoint();
        p->x = 0.5 + radius * std::cos(angle);
        p->y = 0.375 + 0.8 * radius * std::sin(angle);
        p->width = 0.2 + 0.03 * i;
    }
}

class CWidthsUsed : public CPointValueUser {
public:
    bool UsesPointWidth(const CCurve*) const override { return true; }
};

void BM_ClosedCurveOutline(benchmark::State& state)
{
    CCurve curve;
    MakeCurve(curve);
    CWidthsUsed block;
    CCurveOutline& outline = *curve.GetOutline(0);
    const bool mask = state.range(0) != 0;
    for (auto _ : state) {
        outline.state = OutlineRebuild;
        outline.Prepare(1.0, &curve, &block, mask, UpdateUrgencyFull, nullptr, nullptr);
        benchmark::DoNotOptimize(outline.samples.GetCount());
    }
    state.counters["samples"] = outline.samples.GetCount();
    state.counters["mask_cells"] = mask ? static_cast<double>(outline.mask.width) * outline.mask.height : 0.0;
    state.SetItemsProcessed(state.iterations() * outline.samples.GetCount());
}
BENCHMARK(BM_ClosedCurveOutline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
