// Spline speed. Evaluation: outline sampling evaluates the splines of every curve
// at every pixel step, so evaluation is the hot path of curve rendering.
// Solving: done once per curve and coordinate whenever a curve changes; its time
// and memory grow linearly with the number of points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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

} // namespace
