// Picture loading: refusing a few hundred bytes of PNG, JPEG or BMP whose
// header declares 30000 x 30000 pixels (target: within 50 ms and 64 MB each),
// and, for scale, loading a real 1024 x 1024 JPEG (its time includes the page
// faults of fresh buffers, which vary with how the allocator reuses memory
// freed by the previous load). Each refusal reports how far the process's peak
// resident memory rose above its resident memory at the start of the
// benchmark (an upper bound of what the refusal took).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/raster/paint_surface.h"
#include "foundation/raster/tests/hand_made_pictures.h"
#include "foundation/stream/object_stream.h"

namespace {

// A "VmRSS" or "VmHWM" (peak) line of /proc/self/status, in megabytes.
double StatusMegabytes(const char* field)
{
    double kilobytes = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, field, std::strlen(field)) == 0)
                std::sscanf(line + std::strlen(field), ": %lf", &kilobytes);
        }
        std::fclose(f);
    }
    return kilobytes / 1024;
}

void Open(CMyFile& memory, const std::vector<uint8_t>& bytes)
{
    memory.Open(u"", CMyFile::kOpenMemory);
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void RefuseDeclared(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    CMyFile memory;
    Open(memory, bytes);
    const double before = StatusMegabytes("VmRSS");
    bool loaded = false;
    for (auto _ : state) {
        CPaint paint;
        loaded |= paint.LoadImage(memory);
        benchmark::DoNotOptimize(paint.GetPixels());
    }
    if (loaded)
        state.SkipWithError("the picture was loaded");
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["peak_rise_MB"] = StatusMegabytes("VmHWM") - before;
}

void BM_RefusePngDeclaring30000(benchmark::State& state)
{
    RefuseDeclared(state, hand_made::PngDeclaring(30000, 30000));
}
BENCHMARK(BM_RefusePngDeclaring30000)->Unit(benchmark::kMillisecond);

void BM_RefuseJpegDeclaring30000(benchmark::State& state)
{
    RefuseDeclared(state, hand_made::JpegDeclaring(30000, 30000));
}
BENCHMARK(BM_RefuseJpegDeclaring30000)->Unit(benchmark::kMillisecond);

void BM_RefuseBmpDeclaring30000(benchmark::State& state)
{
    RefuseDeclared(state, hand_made::BmpDeclaring(30000, 30000));
}
BENCHMARK(BM_RefuseBmpDeclaring30000)->Unit(benchmark::kMillisecond);

void BM_LoadJpeg1024(benchmark::State& state)
{
    constexpr int kSize = 1024;
    FIBITMAP* bitmap = FreeImage_Allocate(kSize, kSize, 24);
    for (int i = 0; i < kSize; ++i) {
        BYTE* line = FreeImage_GetScanLine(bitmap, i);
        for (int j = 0; j < kSize * 3; ++j)
            line[j] = static_cast<BYTE>((i * 7 + j * 3) ^ (j / 48 % 2 ? 0xFF : 0));
    }
    CMyFile memory;
    Open(memory, hand_made::Encode(bitmap, FIF_JPEG, JPEG_QUALITYGOOD));
    FreeImage_Unload(bitmap);
    CPaint paint;
    for (auto _ : state) {
        if (!paint.LoadImage(memory))
            state.SkipWithError("the picture did not load");
        benchmark::DoNotOptimize(paint.GetPixels());
    }
}
BENCHMARK(BM_LoadJpeg1024)->Unit(benchmark::kMillisecond);

} // namespace
