#include "foundation/maths/random_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The table is fixed for ever: renders, stored buffers and the scrambler's server
// side depend on these exact values.
TEST(RandomTable, ValuesArePinned)
{
    uint64_t hash = 1469598103934665603ull; // FNV-1a over the little-endian bytes
    for (int i = 0; i < kRandomTableSize; ++i) {
        for (int b = 0; b < 4; ++b) {
            hash ^= (g_randomTable[i] >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 0x10061199b079b6d2ull);
    EXPECT_EQ(g_randomTable[0], 0x31CF98E0u);
    EXPECT_EQ(g_randomTable[kRandomTableSize - 1], 0x49787E16u);
}

TEST(RandomTable, NextMapsTableValuesIntoMinusOneToOne)
{
    CRandomTable random;
    for (int i = 0; i < 2 * kRandomTableSize; ++i) {
        const double expected =
            (static_cast<double>(g_randomTable[i % kRandomTableSize]) - 2147483648.0) / 2147483648.0;
        const double value = random.Next();
        ASSERT_EQ(value, expected) << i;
        ASSERT_GE(value, -1.0);
        ASSERT_LT(value, 1.0);
    }
    EXPECT_EQ(random.counter, 2u * kRandomTableSize);
}

TEST(RandomTable, SeedSubtractsLowWordAndAddsHighWord)
{
    CRandomTable random;
    const uint8_t bytes[8] = {1, 0, 0, 0, 10, 0, 0, 0};
    random.Seed(bytes);
    EXPECT_EQ(random.counter, 9u);
    random.Seed(bytes);
    EXPECT_EQ(random.counter, 18u);

    // Wrap-around: the counter is an unsigned 32-bit value and the draw reduces it mod 2468.
    CRandomTable wrapped;
    const uint8_t down[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    wrapped.Seed(down);
    EXPECT_EQ(wrapped.counter, 0xFFFFFFFBu);
    const double first = wrapped.Next();
    EXPECT_EQ(first, (static_cast<double>(g_randomTable[0xFFFFFFFBu % kRandomTableSize]) - 2147483648.0) /
                         2147483648.0);

    // Seeding with a double uses its raw bytes.
    CRandomTable a, b;
    double value = 0.37;
    uint8_t raw[8];
    std::memcpy(raw, &value, 8);
    a.Seed(value);
    b.Seed(raw);
    EXPECT_EQ(a.counter, b.counter);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.Next(), b.Next());
}

// Independent model of the urn: the draw of rank r removes the r-th smallest
// remaining item.
std::vector<int> ModelDraws(int n, uint32_t seed)
{
    std::vector<int> items(n);
    for (int i = 0; i < n; ++i)
        items[i] = i;
    std::vector<int> order;
    uint32_t counter = seed;
    while (!items.empty()) {
        const uint32_t r = (g_randomTable[counter % kRandomTableSize] & 0x7FFFFFFFu) % items.size();
        ++counter;
        order.push_back(items[r]);
        items.erase(items.begin() + r);
    }
    return order;
}

TEST(RandomUrn, DrawsEveryItemOnceInTheModelOrder)
{
    struct Case {
        int n;
        uint32_t seed;
    };
    const Case cases[] = {
        {1, 0},     {5, 12345},          {31, 7},    {32, 7},    {33, 0xFFFFFFFFu}, {1024, 99},
        {1025, 3},  {3000, 0x80000000u}, {5625, 42}, {2047, 11}, {2048, 12},        {2049, 13},
        {20000, 77}};
    for (const Case& c : cases) {
        ASSERT_TRUE(InitRandomUrn(c.n, c.seed));
        std::vector<int> drawn;
        for (int i = 0; i < c.n; ++i)
            drawn.push_back(DrawRandomUrn());
        EXPECT_EQ(drawn, ModelDraws(c.n, c.seed)) << "n=" << c.n;
        std::sort(drawn.begin(), drawn.end());
        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ(drawn[i], i) << "n=" << c.n;
    }
}

TEST(RandomUrn, FullCapacityAndRefillWithFewerItems)
{
    ASSERT_TRUE(InitRandomUrn(kRandomUrnCapacity, 5));
    std::vector<char> seen(kRandomUrnCapacity, 0);
    for (int i = 0; i < kRandomUrnCapacity; ++i) {
        const int k = DrawRandomUrn();
        ASSERT_GE(k, 0);
        ASSERT_LT(k, kRandomUrnCapacity);
        ASSERT_EQ(seen[k], 0);
        seen[k] = 1;
    }
    // A smaller refill after a large one must not see the old items.
    ASSERT_TRUE(InitRandomUrn(40, 5));
    std::vector<int> drawn;
    for (int i = 0; i < 40; ++i)
        drawn.push_back(DrawRandomUrn());
    EXPECT_EQ(drawn, ModelDraws(40, 5));
}

TEST(RandomUrn, SizeOutOfRangeAndExhaustionFailClearly)
{
    EXPECT_FALSE(InitRandomUrn(kRandomUrnCapacity + 1, 1));
    EXPECT_FALSE(InitRandomUrn(-1, 1));
    EXPECT_EQ(DrawRandomUrn(), 0); // a failed fill leaves an empty urn

    ASSERT_TRUE(InitRandomUrn(0, 1));
    EXPECT_EQ(DrawRandomUrn(), 0);
    EXPECT_EQ(DrawRandomUrn(), 0);

    ASSERT_TRUE(InitRandomUrn(2, 1));
    DrawRandomUrn();
    DrawRandomUrn();
    EXPECT_EQ(DrawRandomUrn(), -1); // nothing left: no division by zero
}

TEST(RandomUrn, ScramblePermutationAndInverse)
{
    BuildScramblePermutation(0, 0xC0FFEE);
    std::vector<char> seen(kScramblePermutationSize, 0);
    for (int i = 0; i < kScramblePermutationSize; ++i) {
        const int k = g_scramblePermutation[i];
        ASSERT_GE(k, 0);
        ASSERT_LT(k, kScramblePermutationSize);
        ASSERT_EQ(seen[k], 0);
        seen[k] = 1;
        ASSERT_EQ(g_scrambleInverse[k], i);
    }
    const std::vector<int> expected = ModelDraws(kScramblePermutationSize, 0xC0FFEE);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), g_scramblePermutation));

    // The same seed gives the same permutation whatever the first argument.
    std::vector<int32_t> first(g_scramblePermutation, g_scramblePermutation + kScramblePermutationSize);
    BuildScramblePermutation(17, 0xC0FFEE);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), g_scramblePermutation));
}

} // namespace
