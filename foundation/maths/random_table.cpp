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
    int span = 1;
    while (span < n)
        span *= 2;
    urn.span = n == 0 ? 0 : span;
    // Every item 0..n-1 is present: node i covers the items (i - lowbit(i), i].
    for (int i = 1; i <= urn.span; ++i) {
        const int low = i - (i & -i);
        urn.counts[i] = std::max(0, std::min(i, n) - low);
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

    // The remaining item of this rank, in index order. The whole tree
    // (node span) holds more than the rank, so the descent starts below it;
    // the steps are chosen without branches, since a random rank makes each
    // one a coin toss for the branch predictor.
    int position = 0;
    for (int step = urn.span / 2; step > 0; step /= 2) {
        const int next = position + step;
        const int32_t count = urn.counts[next];
        const bool take = count <= rank;
        position = take ? next : position;
        rank -= take ? count : 0;
    }
    const int index = position; // the item at 1-based position + 1
    for (int i = index + 1; i <= urn.span; i += i & -i)
        --urn.counts[i];
    --urn.remaining;
    return index;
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
