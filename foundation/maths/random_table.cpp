#include "foundation/maths/random_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CRandomUrn g_randomUrn;
int32_t g_scramblePermutation[kScramblePermutationSize];
int32_t g_scrambleInverse[kScramblePermutationSize];

namespace {

uint32_t ReadLittleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Where the set bit of the given rank (0 = lowest) lies in a word that has
// more than rank bits set, without branches: the byte that holds it is found
// from the bytes' running bit counts, the bit inside that byte from a table.
int SelectBit(uint64_t word, int32_t rank)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    static const auto kSelectInByte = [] {
        std::array<std::array<uint8_t, 8>, 256> table{};
        for (int b = 0; b < 256; ++b) {
            int n = 0;
            for (int k = 0; k < 8; ++k) {
                if ((b >> k) & 1)
                    table[b][n++] = static_cast<uint8_t>(k);
            }
        }
        return table;
    }();

    // Bits set in each byte, then byte i holds the count of bytes 0..i.
    uint64_t counts = word - ((word >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    const uint64_t running = counts * kOnes;
    // A byte's high bit stays set where its running count is at most the rank
    // (running counts are at most 64, so no byte borrows from the next):
    // those are the whole bytes below the one that holds the bit.
    const uint64_t below = ((kHighs | (static_cast<uint64_t>(rank) * kOnes)) - running) & kHighs;
    const int byteIndex = static_cast<int>(((below >> 7) * kOnes) >> 56);
    const int before = static_cast<int>(((running << 8) >> (8 * byteIndex)) & 0xFF);
    const uint64_t byte = (word >> (8 * byteIndex)) & 0xFF;
    return 8 * byteIndex + kSelectInByte[byte][rank - before];
}

// A row of 32 running counts (never falling along the row): how many are
// at most the rank, and taking one from every count after an index.
#if defined(__SSE2__)
int CountAtMost(const int32_t* row, int32_t rank)
{
    const __m128i r = _mm_set1_epi32(rank);
    uint32_t above = 0;
    for (int i = 0; i < 32; i += 8) {
        const __m128i a = _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(row + i)), r);
        const __m128i b = _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(row + i + 4)), r);
        above |= static_cast<uint32_t>(
                     _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128())) & 0xFF)
                 << i;
    }
    // The counts above the rank are a tail of the row.
    return above == 0 ? 32 : __builtin_ctz(above);
}

int CountAtMost(const int16_t* row, int32_t rank)
{
    const __m128i r = _mm_set1_epi16(static_cast<int16_t>(rank));
    uint32_t above = 0;
    for (int i = 0; i < 32; i += 16) {
        const __m128i a = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(row + i)), r);
        const __m128i b = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(row + i + 8)), r);
        above |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << i;
    }
    return above == 0 ? 32 : __builtin_ctz(above);
}

void DecrementAfter(int32_t* row, int index)
{
    const __m128i limit = _mm_set1_epi32(index);
    __m128i position = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    for (int i = 0; i < 32; i += 4) {
        __m128i* cell = reinterpret_cast<__m128i*>(row + i);
        // All ones where the position is past the index: adding it takes one.
        _mm_store_si128(cell, _mm_add_epi32(_mm_load_si128(cell), _mm_cmpgt_epi32(position, limit)));
        position = _mm_add_epi32(position, four);
    }
}

void DecrementAfter(int16_t* row, int index)
{
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(index));
    __m128i position = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i eight = _mm_set1_epi16(8);
    for (int i = 0; i < 32; i += 8) {
        __m128i* cell = reinterpret_cast<__m128i*>(row + i);
        _mm_store_si128(cell, _mm_add_epi16(_mm_load_si128(cell), _mm_cmpgt_epi16(position, limit)));
        position = _mm_add_epi16(position, eight);
    }
}
#else
template <typename Count>
int CountAtMost(const Count* row, int32_t rank)
{
    int count = 0;
    for (int i = 0; i < 32; ++i)
        count += row[i] <= rank;
    return count;
}

template <typename Count>
void DecrementAfter(Count* row, int index)
{
    for (int i = index + 1; i < 32; ++i)
        --row[i];
}
#endif

} // namespace

void CRandomTable::Seed(const void* eightBytes)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(eightBytes);
    counter = counter - ReadLittleEndian32(bytes) + ReadLittleEndian32(bytes + 4);
}

void CRandomTable::Seed(double value)
{
    uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof(bytes)); // x86-64: the little-endian image
    Seed(bytes);
}

double CRandomTable::Next()
{
    const uint32_t value = g_randomTable[counter % kRandomTableSize];
    counter = counter + 1;
    return (static_cast<double>(value) - 2147483648.0) / 2147483648.0;
}

bool InitRandomUrn(int n, uint32_t seed)
{
    CRandomUrn& urn = g_randomUrn;
    urn.drawCounter = seed;
    if (n < 0 || n > kRandomUrnCapacity) {
        urn.total = urn.remaining = 0;
        return false;
    }
    urn.total = urn.remaining = n;
    const int words = (n + 63) / 64;
    for (int w = 0; w < words; ++w) {
        const int inWord = std::min(64, n - 64 * w);
        urn.words[w] = inWord == 64 ? ~uint64_t{0} : (uint64_t{1} << inWord) - 1;
    }
    constexpr int kBlockItems = 64 * CRandomUrn::kBlockWords;
    for (int b = 0; b < CRandomUrn::kBlocks; ++b)
        urn.blockBefore[b] = std::min(b * kBlockItems, n);
    for (int w = 0; w < CRandomUrn::kWords; ++w) {
        const int blockStart = (w / CRandomUrn::kBlockWords) * kBlockItems;
        const int inBlock = std::clamp(n - blockStart, 0, kBlockItems);
        urn.wordBefore[w] = static_cast<int16_t>(std::min(64 * (w % CRandomUrn::kBlockWords), inBlock));
    }
    return true;
}

int DrawRandomUrn()
{
    CRandomUrn& urn = g_randomUrn;
    const uint32_t c = urn.drawCounter;
    urn.drawCounter = c + 1;
    if (urn.total == 0)
        return 0;
    if (urn.remaining <= 0)
        return -1; // every item has been drawn

    int32_t rank = static_cast<int32_t>((g_randomTable[c % kRandomTableSize] & 0x7FFFFFFFu) %
                                        static_cast<uint32_t>(urn.remaining));

    // The running counts only grow along a row, so the last one at most the
    // rank marks the block (then the word) that holds the item of that rank.
    const int block = CountAtMost(urn.blockBefore, rank) - 1;
    rank -= urn.blockBefore[block];
    int16_t* wordRow = urn.wordBefore + block * CRandomUrn::kBlockWords;
    const int wordInBlock = CountAtMost(wordRow, rank) - 1;
    rank -= wordRow[wordInBlock];
    const int word = block * CRandomUrn::kBlockWords + wordInBlock;

    const int bit = SelectBit(urn.words[word], rank);
    urn.words[word] &= ~(uint64_t{1} << bit);
    DecrementAfter(urn.blockBefore, block);
    DecrementAfter(wordRow, wordInBlock);
    --urn.remaining;
    return word * 64 + bit;
}

void BuildScramblePermutation(int /*unused*/, uint32_t seed)
{
    InitRandomUrn(kScramblePermutationSize, seed);
    for (int i = 0; i < kScramblePermutationSize; ++i) {
        const int k = DrawRandomUrn();
        g_scramblePermutation[i] = k;
        g_scrambleInverse[k] = i;
    }
}
