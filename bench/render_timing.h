// How the render benchmarks time a render.
#pragma once

#include <benchmark/benchmark.h>

// Renders once untimed, then once a timed iteration: a render thread keeps
// its grids, so every render after its first reuses what the first
// allocated. A render that fails (returns false) ends the benchmark with an
// error.
template <class Render>
void TimeRenders(benchmark::State& state, Render&& render)
{
    render();
    for (auto _ : state) {
        if (!render()) {
            state.SkipWithError("render failed");
            break;
        }
    }
}
