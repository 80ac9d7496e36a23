// Spline speed. Evaluation: outline sampling evaluates the splines of every curve
// at every pixel step, so evaluation is the hot path of curve rendering.
// Solving: done once per curve and coordinate whenever a curve changes; its time
// and memory grow linearly with the number of points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/spline.h"

namespace {

constexpr int kPoints = 100;
constexpr int kParameters = 100000;

// An open natural spline through 100 points at the point indices 0..99, evaluated
// at 100,000 parameters spread evenly over them.
void BM_OpenSplineValue(benchmark::State& state)
{
    CSPLineOpen spline;
    spline.SetSize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        spline.knots[i] = i;
        spline.values[i] = std::sin(i * 0.37) * 100.0 + i;
    }
    spline.SolveNatural();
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
BENCHMARK(BM_OpenSplineValue)->Unit(benchmark::kMillisecond);

// The same parameters on a periodic spline of 100 values, for comparison: its
// piece is found by truncation instead of a search.
void BM_ClosedSplineValue(benchmark::State& state)
{
    CSPLineClose spline;
    spline.Reset(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        spline.values[i] = std::sin(i * 0.37) * 100.0 + i;
        spline.knots[i] = i;
    }
    spline.Solve();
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
BENCHMARK(BM_ClosedSplineValue)->Unit(benchmark::kMillisecond);

constexpr int kLongCurve = 10000;

// Solving the second derivatives of an open natural spline through 10,000 points.
void BM_OpenSplineSolve(benchmark::State& state)
{
    CSPLineOpen spline;
    spline.SetSize(kLongCurve);
    for (int i = 0; i < kLongCurve; ++i) {
        spline.knots[i] = i;
        spline.values[i] = std::sin(i * 0.37) * 100.0 + i;
    }
    for (auto _ : state) {
        spline.SolveNatural();
        benchmark::DoNotOptimize(spline.second[kLongCurve / 2]);
    }
    state.SetItemsProcessed(state.iterations() * kLongCurve);
}
BENCHMARK(BM_OpenSplineSolve)->Unit(benchmark::kMicrosecond);

// Solving the second derivatives of a periodic spline through 10,000 values.
void BM_ClosedSplineSolve(benchmark::State& state)
{
    CSPLineClose spline;
    spline.Reset(kLongCurve);
    for (int i = 0; i < kLongCurve; ++i) {
        spline.values[i] = std::sin(i * 0.37) * 100.0 + i;
        spline.knots[i] = i;
    }
    for (auto _ : state) {
        spline.Solve();
        benchmark::DoNotOptimize(spline.second[kLongCurve / 2]);
    }
    state.SetItemsProcessed(state.iterations() * kLongCurve);
}
BENCHMARK(BM_ClosedSplineSolve)->Unit(benchmark::kMicrosecond);

} // namespace
