// TSegmentArray against std::vector of the same element type: appending,
// indexed reads in order and in random order, and the segment-by-segment walk.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "foundation/containers/segment_array.h"

namespace {

struct Cell { // a 24-byte record, like the grid cells of the render buffers
    double weight;
    int32_t state;
    int32_t owner;
    double alpha;
};

// Gives element i a value that depends on i. For Cell, i = 3 gives weight 1.5, state 3, owner 4
// and alpha 1.0.
template <class T>
T MakeValue(int i)
{
    if constexpr (std::is_same_v<T, Cell>)
        return Cell{i * 0.5, i, i + 1, 1.0};
    else
        return static_cast<T>(i);
}

// Turns an element into one number for the sums; the Cell made from i = 3 reads as 1.5 + 3 = 4.5.
// Only weight and state are loaded, so owner and alpha add to the stride but not to the work.
template <class T>
double Read(const T& value)
{
    // The test must be if constexpr: the branch not taken is dropped for each T, and int has no
    // weight member to compile.
    if constexpr (std::is_same_v<T, Cell>)
        return value.weight + value.state;
    else
        return static_cast<double>(value);
}

// Appending, the same call for both containers.
template <class T>
void Append(std::vector<T>& values, T value)
{
    values.push_back(std::move(value));
}

// T is deduced from both arguments, so the value must have exactly the container's element type;
// an int passed for an array of double would not compile.
template <class T>
void Append(TSegmentArray<T>& values, T value)
{
    values.Add(std::move(value));
}

// T appears in no parameter, so callers have to name both template arguments.
template <class Container, class T>
void Fill(Container& values, int n)
{
    for (int i = 0; i < n; ++i)
        Append(values, MakeValue<T>(i));
}

template <class Container, class T>
void AppendBody(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Built anew in each iteration and never reserved, so the timing covers growth from empty
        // and the release of the memory.
        Container values;
        Fill<Container, T>(values, n);
        // Letting the address escape, with the clobber after it, makes the compiler keep the
        // stored elements. Reading values[0] needs n of at least 1.
        benchmark::DoNotOptimize(&values[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class Container, class T>
void IndexInOrderBody(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Container values;
    // Filled before the timed loop, so only the reads are measured.
    Fill<Container, T>(values, n);
    for (auto _ : state) {
        // A double holds these sums exactly for int elements: 0 to 4194303 add up to about 8.8e12,
        // past 32 bits but far below 2^53.
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += Read(values[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class T>
void VectorAppend(benchmark::State& state)
{
    AppendBody<std::vector<T>, T>(state);
}

template <class T>
void SegmentArrayAppend(benchmark::State& state)
{
    AppendBody<TSegmentArray<T>, T>(state);
}

template <class T>
void VectorIndexInOrder(benchmark::State& state)
{
    IndexInOrderBody<std::vector<T>, T>(state);
}

template <class T>
void SegmentArrayIndexInOrder(benchmark::State& state)
{
    IndexInOrderBody<TSegmentArray<T>, T>(state);
}

// Does the same sum as SegmentArrayIndexInOrder, but ForEach hands over the elements, so the gap
// between the two is the cost of indexing.
template <class T>
void SegmentArrayWalk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TSegmentArray<T> values;
    Fill<TSegmentArray<T>, T>(values, n);
    for (auto _ : state) {
        double sum = 0;
        values.ForEach([&sum](const T& value) { sum += Read(value); });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Integer sums: the vector loop is vectorised by the compiler, the indexed
// loop over segments is not; the walk runs a plain loop over each segment.
template <class Container>
void IntSumBody(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Container values;
    // The literal 3 is an int, which ties this body to containers of int. Each pass sums to 3n.
    for (int i = 0; i < n; ++i)
        Append(values, 3);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += values[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorIntSum(benchmark::State& state)
{
    IntSumBody<std::vector<int>>(state);
}

void SegmentArrayIntSum(benchmark::State& state)
{
    IntSumBody<TSegmentArray<int>>(state);
}

void SegmentArrayIntSumWalk(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TSegmentArray<int> values;
    for (int i = 0; i < n; ++i)
        values.Add(3);
    for (auto _ : state) {
        int64_t sum = 0;
        values.ForEach([&sum](int value) { sum += value; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A permutation of 0 to n - 1, so each element is read once, as in the ordered runs. The fixed
// seed gives both containers the same order.
std::vector<int> ShuffledIndices(int n)
{
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

template <class Container, class T>
void IndexRandomBody(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Container values;
    Fill<Container, T>(values, n);
    const std::vector<int> order = ShuffledIndices(n);
    for (auto _ : state) {
        double sum = 0;
        // Reading the order vector is part of the timed cost, equally for both containers.
        for (int i : order)
            sum += Read(values[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class T>
void VectorIndexRandom(benchmark::State& state)
{
    IndexRandomBody<std::vector<T>, T>(state);
}

template <class T>
void SegmentArrayIndexRandom(benchmark::State& state)
{
    IndexRandomBody<TSegmentArray<T>, T>(state);
}

// Range keeps both ends and adds the powers of 64 between them, so n is 1024, 4096, 262144 and
// 4194304. At the last, the Cell elements alone take 96 MiB.
#define LUMIVOR_SEGMENT_BENCH(function, type)                                                                \
    BENCHMARK_TEMPLATE(function, type)->RangeMultiplier(64)->Range(1 << 10, 1 << 22)

LUMIVOR_SEGMENT_BENCH(VectorAppend, int);
LUMIVOR_SEGMENT_BENCH(SegmentArrayAppend, int);
LUMIVOR_SEGMENT_BENCH(VectorAppend, double);
LUMIVOR_SEGMENT_BENCH(SegmentArrayAppend, double);
LUMIVOR_SEGMENT_BENCH(VectorAppend, Cell);
LUMIVOR_SEGMENT_BENCH(SegmentArrayAppend, Cell);

LUMIVOR_SEGMENT_BENCH(VectorIndexInOrder, int);
LUMIVOR_SEGMENT_BENCH(SegmentArrayIndexInOrder, int);
LUMIVOR_SEGMENT_BENCH(SegmentArrayWalk, int);
LUMIVOR_SEGMENT_BENCH(VectorIndexInOrder, double);
LUMIVOR_SEGMENT_BENCH(SegmentArrayIndexInOrder, double);
LUMIVOR_SEGMENT_BENCH(SegmentArrayWalk, double);
LUMIVOR_SEGMENT_BENCH(VectorIndexInOrder, Cell);
LUMIVOR_SEGMENT_BENCH(SegmentArrayIndexInOrder, Cell);
LUMIVOR_SEGMENT_BENCH(SegmentArrayWalk, Cell);

// These functions are not templates, so they can't go through the macro; keep their sizes equal to
// its own.
BENCHMARK(VectorIntSum)->RangeMultiplier(64)->Range(1 << 10, 1 << 22);
BENCHMARK(SegmentArrayIntSum)->RangeMultiplier(64)->Range(1 << 10, 1 << 22);
BENCHMARK(SegmentArrayIntSumWalk)->RangeMultiplier(64)->Range(1 << 10, 1 << 22);

LUMIVOR_SEGMENT_BENCH(VectorIndexRandom, int);
LUMIVOR_SEGMENT_BENCH(SegmentArrayIndexRandom, int);
LUMIVOR_SEGMENT_BENCH(VectorIndexRandom, Cell);
LUMIVOR_SEGMENT_BENCH(SegmentArrayIndexRandom, Cell);

} // namespace
