// Spline evaluation speed: outline sampling evaluates the splines of every curve
// at every pixel step, so evaluation is the hot path of curve rendering.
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

} // namespace
