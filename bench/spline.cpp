// Spline speed. Evaluation: outline sampling evaluates the splines of every curve
// at every pixel step, so evaluation is the hot path of curve rendering.
// Solving: done once per curve and coordinate whenever a curve changes; its time
// and memory grow linearly with the number of points. The outline of one long
// open run (a freehand stroke of 20,480 points) shows that finding a piece
// stays cheap however many points the run has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/curves/spline.h"

namespace {

constexpr int kPoints = 100;
constexpr int kParameters = 100000;
constexpr int kLongCurve = 10000;

// Knots at the point indices 0..count-1 and values on a wavy rising line.
template <class Spline>
void FillSamples(Spline& spline, int count)
{
    for (int i = 0; i < count; ++i) {
        spline.knots[i] = i;
        spline.values[i] = std::sin(i * 0.37) * 100.0 + i;
    }
}

// Sizing and solving: natural ends for the open spline, periodic for the closed one.
void SetSamples(CSPLineOpen& spline, int count)
{
    spline.SetSize(count);
    FillSamples(spline, count);
}

void SetSamples(CSPLineClose& spline, int count)
{
    spline.Reset(count);
    FillSamples(spline, count);
}

void SolveSpline(CSPLineOpen& spline)
{
    spline.SolveNatural();
}

void SolveSpline(CSPLineClose& spline)
{
    spline.Solve();
}

// A spline through 100 points, evaluated at 100,000 parameters spread evenly over them.
template <class Spline>
void SplineValue(benchmark::State& state)
{
    Spline spline;
    SetSamples(spline, kPoints);
    SolveSpline(spline);
    std::vector<double> parameters(kParameters);
    for (int i = 0; i < kParameters; ++i)
        parameters[i] = (kPoints - 1) * (i + 0.5) / kParameters;

    for (auto _ : state) {
        double sum = 0.0;
        for (double t : parameters)
            sum += spline.Value(t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}

// Solving the second derivatives of a spline through 10,000 points.
template <class Spline>
void SplineSolve(benchmark::State& state)
{
    Spline spline;
    SetSamples(spline, kLongCurve);
    for (auto _ : state) {
        SolveSpline(spline);
        benchmark::DoNotOptimize(spline.second[kLongCurve / 2]);
    }
    state.SetItemsProcessed(state.iterations() * kLongCurve);
}

// The open natural spline at the point indices 0..99.
void BM_OpenSplineValue(benchmark::State& state)
{
    SplineValue<CSPLineOpen>(state);
}
BENCHMARK(BM_OpenSplineValue)->Unit(benchmark::kMillisecond);

// The same parameters on a periodic spline of 100 values, for comparison: its
// piece is found by truncation instead of a search.
void BM_ClosedSplineValue(benchmark::State& state)
{
    SplineValue<CSPLineClose>(state);
}
BENCHMARK(BM_ClosedSplineValue)->Unit(benchmark::kMillisecond);

void BM_OpenSplineSolve(benchmark::State& state)
{
    SplineSolve<CSPLineOpen>(state);
}
BENCHMARK(BM_OpenSplineSolve)->Unit(benchmark::kMicrosecond);

void BM_ClosedSplineSolve(benchmark::State& state)
{
    SplineSolve<CSPLineClose>(state);
}
BENCHMARK(BM_ClosedSplineSolve)->Unit(benchmark::kMicrosecond);

// An open curve of 20,480 points meandering across the canvas in 20 rows of
// 1,024 points (about 0.7 pixels apart at zoom 1), sampled into its outline.
void BM_OpenRunOutline(benchmark::State& state)
{
    constexpr int kRows = 20;
    constexpr int kPerRow = 1024;
    CCurve curve;
    curve.open = 1;
    for (int i = 0; i < kRows * kPerRow; ++i) {
        const int row = i / kPerRow;
        const int column = row % 2 == 0 ? i % kPerRow : kPerRow - 1 - i % kPerRow;
        CCurvePoint* p = curve.AddPoint();
        p->x = 0.05 + 0.9 * column / (kPerRow - 1);
        p->y = 0.05 + 0.03 * row + 0.004 * std::sin(column * 0.05);
    }
    CCurveOutline& outline = *curve.GetOutline(0);
    for (auto _ : state) {
        outline.state = OutlineRebuild;
        outline.Prepare(1.0, &curve, nullptr, false, UpdateUrgencyFull, nullptr, nullptr);
        benchmark::DoNotOptimize(outline.samples.GetCount());
    }
    state.counters["points"] = curve.points.count;
    state.counters["samples"] = outline.samples.GetCount();
}
BENCHMARK(BM_OpenRunOutline)->Unit(benchmark::kMillisecond);

} // namespace
