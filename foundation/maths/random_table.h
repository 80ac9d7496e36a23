// The fixed table of pseudo-random values, the deterministic generator the
// renders draw from, and the urn that draws indices without replacement (the
// request scrambler's shuffles and permutation).
//
// The table is constant and a generator is a plain value: any thread may use
// them, a generator one thread at a time. The urn and the scramble permutation
// are process-wide and not locked: one thread at a time uses them.
#pragma once

#include <cstdint>

constexpr int kRandomTableSize = 2468;

// 2468 fixed values (random_table_data.cpp). Key material: the request
// scrambler's server side holds the same values, and renders depend on them.
extern const uint32_t g_randomTable[kRandomTableSize];

// Deterministic source over the fixed table. Created with counter 0, then seeded.
class CRandomTable {
public:
    // counter = counter - (bytes 0..3) + (bytes 4..7), each read as a
    // little-endian unsigned 32-bit value. Several seeds in a row combine.
    void Seed(const void* eightBytes);
    // Seeds with the 8 raw bytes of a double.
    void Seed(double value);

    // The next table value mapped to [-1, 1).
    double Next();

    uint32_t counter = 0;
};

// The urn holds at most this many items.
constexpr int kRandomUrnCapacity = 65536;

// The one urn of the process (used by one thread at a time, not locked).
// Items are bits in words; 32 words make a block. A draw finds its block
// among 32 running counts, its word among the block's 32 running counts, then
// the bit inside the word: each step compares a short row of counts at once
// rather than walking a chain of dependent loads.
struct CRandomUrn {
    static constexpr int kWords = kRandomUrnCapacity / 64;
    static constexpr int kBlockWords = 32;
    static constexpr int kBlocks = kWords / kBlockWords;

    int32_t total = 0;
    int32_t remaining = 0;
    // One bit an item, set while the item remains.
    uint64_t words[kWords] = {};
    // Items remaining in the blocks before each block; blocks past the items
    // hold the whole remaining count, which no rank reaches.
    alignas(16) int32_t blockBefore[kBlocks] = {};
    // Items remaining in the words before each word, within its block.
    alignas(16) int16_t wordBefore[kWords] = {};
    uint32_t drawCounter = 0; // table position of the next draw
};

extern CRandomUrn g_randomUrn;

// Fills the urn with the items 0..n-1 and sets the draw counter to the seed.
// False (and an empty urn) when n is below 0 or above 65536.
bool InitRandomUrn(int n, uint32_t seed);

// Removes one item chosen through the table and returns its index. An urn filled
// with n = 0 gives 0; an urn whose items are all drawn gives -1.
int DrawRandomUrn();

constexpr int kScramblePermutationSize = 5625;

// Written by BuildScramblePermutation: g_scrambleInverse[g_scramblePermutation[i]] == i.
extern int32_t g_scramblePermutation[kScramblePermutationSize];
extern int32_t g_scrambleInverse[kScramblePermutationSize];

// Fills the urn with 5625 items from the seed and draws them all into the
// permutation and its inverse. The first argument is not used.
void BuildScramblePermutation(int unused, uint32_t seed);
