// One-off generator of foundation/maths/random_table_data.cpp, the fixed table of 2468
// pseudo-random 32-bit values behind CRandomTable and the urn.
//
// The table was generated ONCE with this program and committed. It must never be
// regenerated with other settings: renders, stored classic block buffers and the
// server side of the request scrambler all depend on the exact values.
//
// Generator: SplitMix64 (Steele, Lea, Flood 2014), state seeded with
// 0x4C756D69766F7201, each value the high 32 bits of one output.
//
// Build and run (from the repository root):
//   g++ -std=c++20 -O2 tools/make_random_table.cpp -o /tmp/make_random_table
//   /tmp/make_random_table > foundation/maths/random_table_data.cpp
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kTableSize = 2468;
constexpr uint64_t kSeed = 0x4C756D69766F7201ull;

uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

int main()
{
    uint64_t state = kSeed;
    std::printf("// Generated once by tools/make_random_table.cpp (SplitMix64, seed 0x4C756D69766F7201,\n"
                "// high 32 bits of each output). Fixed for ever: do not edit or regenerate.\n"
                "// clang-format off\n"
                "#include \"foundation/maths/random_table.h\"\n\n"
                "const uint32_t g_randomTable[kRandomTableSize] = {\n");
    for (int i = 0; i < kTableSize; ++i) {
        const uint32_t value = static_cast<uint32_t>(SplitMix64(state) >> 32);
        std::printf("%s0x%08Xu,%s", i % 6 == 0 ? "    " : "", value,
                    i % 6 == 5 || i == kTableSize - 1 ? "\n" : " ");
    }
    std::printf("};\n// clang-format on\n");
    return 0;
}
