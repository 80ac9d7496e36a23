// Alpha-blending one 800 x 600 surface onto another: the surface's Blit (pixel
// by pixel through SetPixel and the blend mode) against a plain loop over
// packed 32-bit pixels doing the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/raster/paint_surface.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A source with an alpha map: colours and alphas that vary over the surface.
void MakeSource(CPaint& source)
{
    source.SetSize(kWidth, kHeight);
    source.SetAlphaEnabled(true); // blend Replace: pixels and alphas as given
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            source.SetPixel(x, y, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                            static_cast<uint8_t>(x + y), static_cast<uint8_t>(x * 7 + y * 3));
        }
    }
}

void MakeDestination(CPaint& dest)
{
    dest.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            dest.SetPixel(x, y, 40, 80, static_cast<uint8_t>(y), 255);
    }
}

void BM_SurfaceBlitMix(benchmark::State& state)
{
    CPaint source, dest;
    MakeSource(source);
    MakeDestination(dest);
    dest.SetBlendMode(EBlendMode::Mix);
    for (auto _ : state) {
        dest.Blit(0, 0, source);
        benchmark::DoNotOptimize(dest.GetPixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SurfaceBlitMix)->Unit(benchmark::kMillisecond);

void BM_SurfaceBlitComposite(benchmark::State& state)
{
    CPaint source, dest;
    MakeSource(source);
    MakeDestination(dest);
    dest.SetAlphaEnabled(true);
    dest.SetBlendMode(EBlendMode::Composite);
    for (auto _ : state) {
        dest.Blit(0, 0, source);
        benchmark::DoNotOptimize(dest.GetPixels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SurfaceBlitComposite)->Unit(benchmark::kMillisecond);

// The same mix, d = (s x a + d x (255 - a)) / 255 per channel, over packed
// 0xAARRGGBB pixels.
void BM_PlainLoopMix(benchmark::State& state)
{
    std::vector<uint32_t> source(kWidth * kHeight), dest(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t a = static_cast<uint8_t>(x * 7 + y * 3);
            source[y * kWidth + x] =
                a << 24 | uint32_t(uint8_t(x)) << 16 | uint32_t(uint8_t(y)) << 8 | uint8_t(x + y);
            dest[y * kWidth + x] = 0xFF000000u | 40u << 16 | 80u << 8 | uint8_t(y);
        }
    }
    for (auto _ : state) {
        const size_t count = source.size();
        for (size_t i = 0; i < count; ++i) {
            const uint32_t s = source[i], d = dest[i];
            const uint32_t a = s >> 24, rest = 255 - a;
            const uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * rest) / 255;
            const uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * rest) / 255;
            const uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * rest) / 255;
            dest[i] = (d & 0xFF000000u) | r << 16 | g << 8 | b;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PlainLoopMix)->Unit(benchmark::kMillisecond);

} // namespace
