#include "foundation/maths/random_table.h"

#include <algorithm>
#include <cstring>

CRandomUrn g_randomUrn;
int32_t g_scramblePermutation[kScramblePermutationSize];
int32_t g_scrambleInverse[kScramblePermutationSize];

namespace {

uint32_t ReadLittleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// For each byte: how many bits it has set, and where its k-th set bit is.
struct CByteTables {
    uint8_t count[256];
    uint8_t select[256][8];
};

const CByteTables& ByteTables()
{
    static const CByteTables tables = [] {
        CByteTables t{};
        for (int b = 0; b < 256; ++b) {
            int n = 0;
            for (int k = 0; k < 8; ++k) {
                if ((b >> k) & 1)
                    t.select[b][n++] = static_cast<uint8_t>(k);
            }
            t.count[b] = static_cast<uint8_t>(n);
        }
        return t;
    }();
    return tables;
}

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
        urn.total = urn.remaining = urn.span = 0;
        return false;
    }
    urn.total = urn.remaining = n;
    const int words = (n + 63) / 64;
    for (int w = 0; w < words; ++w) {
        const int inWord = std::min(64, n - 64 * w);
        urn.words[w] = inWord == 64 ? ~uint64_t{0} : (uint64_t{1} << inWord) - 1;
    }
    int span = 1;
    while (span < words)
        span *= 2;
    urn.span = n == 0 ? 0 : span;
    // Node i covers the words (i - lowbit(i), i], that is the items from
    // 64 (i - lowbit(i)) up to 64 i, of which those below n are present.
    for (int i = 1; i <= urn.span; ++i) {
        const int low = i - (i & -i);
        urn.wordCounts[i] = std::max(0, std::min(64 * i, n) - 64 * low);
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

    // The word holding the remaining item of this rank, in index order. The
    // whole tree (node span) holds more than the rank, so the descent starts
    // below it; the steps are chosen without branches, since a random rank
    // makes each one a coin toss for the branch predictor.
    int position = 0;
    for (int step = urn.span / 2; step > 0; step /= 2) {
        const int next = position + step;
        const int32_t count = urn.wordCounts[next];
        const bool take = count <= rank;
        position = take ? next : position;
        rank -= take ? count : 0;
    }
    // Inside the word: whole bytes below the rank first, then the item
    // inside its byte.
    const CByteTables& tables = ByteTables();
    uint64_t bits = urn.words[position];
    int bit = 0;
    for (;;) {
        const int inByte = tables.count[bits & 0xFF];
        if (rank < inByte)
            break;
        rank -= inByte;
        bits >>= 8;
        bit += 8;
    }
    bit += tables.select[bits & 0xFF][rank];
    urn.words[position] &= ~(uint64_t{1} << bit);
    for (int i = position + 1; i <= urn.span; i += i & -i)
        --urn.wordCounts[i];
    --urn.remaining;
    return position * 64 + bit;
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
