// Writing and reading a memory stream field by field, against appending the same
// bytes to a std::vector<uint8_t>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/stream/object_stream.h"

namespace {

constexpr int32_t kFields = 10'000'000;

void BM_VectorAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; i < kFields; ++i) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&i);
            bytes.insert(bytes.end(), p, p + 4);
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFields} * 4);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

// Opens `file` as a memory stream and writes one chunk of the fields 0..kFields-1.
void WriteFields(CMyFile& file)
{
    file.Open(nullptr, CMyFile::kOpenMemory);
    file.mode = CMyFile::kModeWrite;
    file.BeginChunk();
    for (int32_t i = 0; i < kFields; ++i)
        file.Serialize(i);
    file.EndChunk();
}

// The fields of one chunk, written into a fresh memory stream.
void BM_StreamWrite(benchmark::State& state)
{
    for (auto _ : state) {
        CMyFile file;
        WriteFields(file);
        benchmark::DoNotOptimize(file.GetBuffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFields} * 4);
}
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);

// The same chunk read back field by field (each read is checked against the chunk).
void BM_StreamRead(benchmark::State& state)
{
    CMyFile file;
    WriteFields(file);
    int64_t sum = 0;
    for (auto _ : state) {
        file.SeekToBegin();
        file.mode = CMyFile::kModeRead;
        file.BeginChunk();
        for (int32_t i = 0; i < kFields; ++i) {
            int32_t value = 0;
            file.Serialize(value);
            sum += value;
        }
        file.EndChunk();
        benchmark::DoNotOptimize(sum);
    }
    if (sum != int64_t{kFields} * (kFields - 1) / 2 * state.iterations())
        state.SkipWithError("wrong values read");
    state.SetBytesProcessed(state.iterations() * int64_t{kFields} * 4);
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);

} // namespace
