// How the render benchmarks time a render.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

// The CPU time the process has used, in milliseconds: a pass's own cost on a
// machine busy with other work, where its wall time varies.
inline double ProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
