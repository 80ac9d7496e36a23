// The request scrambler on the largest query it takes (64 KiB of symbols) and
// on a typical shop query: scrambling (shuffle draws, permutation, pairs) and
// unscrambling.

#include <benchmark/benchmark.h>

#include <random>

#include "shop/protocol/scrambler.h"

namespace {

CString Query(int length)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pick(0, 74);
    CString text;
    for (int i = 0; i < length; ++i)
        text.AppendChar(static_cast<char16_t>(kScrambleSymbols[pick(random)]));
    return text;
}

void BM_ScrambleText(benchmark::State& state)
{
    const CString clear = Query(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CString text = clear;
        ScrambleText(text, 0x6553f102u, 0x04030206u);
        benchmark::DoNotOptimize(text.GetString());
    }
}
BENCHMARK(BM_ScrambleText)->Arg(60)->Arg(kMaxScrambledLength)->Unit(benchmark::kMillisecond);

void BM_UnscrambleText(benchmark::State& state)
{
    CString scrambled = Query(static_cast<int>(state.range(0)));
    ScrambleText(scrambled, 0x6553f102u, 0x04030206u);
    for (auto _ : state) {
        CString text = scrambled;
        UnscrambleText(text, nullptr);
        benchmark::DoNotOptimize(text.GetString());
    }
}
BENCHMARK(BM_UnscrambleText)->Arg(60)->Arg(kMaxScrambledLength)->Unit(benchmark::kMillisecond);

} // namespace
