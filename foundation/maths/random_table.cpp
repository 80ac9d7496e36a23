#include "foundation/maths/random_table.h"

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
        urn.total = urn.remaining = urn.coarseBlocks = 0;
        return false;
    }
    urn.total = urn.remaining = n;
    urn.coarseBlocks = (n + 1023) / 1024;
    for (int block = 0; block < urn.coarseBlocks; ++block) {
        urn.coarseCounts[block] = 0;
        std::memset(&urn.fineCounts[block * 32], 0, 32 * sizeof(int32_t));
        std::memset(&urn.present[block * 1024], 0, 1024);
    }
    for (int i = 0; i < n; ++i) {
        ++urn.coarseCounts[i / 1024];
        ++urn.fineCounts[i / 32];
        urn.present[i] = 1;
    }
    return true;
}

int DrawRandomUrn()
{
    CRandomUrn& urn = g_randomUrn;
    const uint32_t c = urn.drawCounter;
    urn.drawCounter = c + 1;
    if (urn.coarseBlocks == 0)
        return 0;
    if (urn.remaining <= 0)
        return -1; // every item has been drawn

    int32_t rank = static_cast<int32_t>((g_randomTable[c % kRandomTableSize] & 0x7FFFFFFFu) %
                                        static_cast<uint32_t>(urn.remaining));

    int coarse = 0;
    while (coarse < urn.coarseBlocks - 1 && rank >= urn.coarseCounts[coarse])
        rank -= urn.coarseCounts[coarse++];
    int fine = coarse * 32;
    while (fine < coarse * 32 + 31 && rank >= urn.fineCounts[fine])
        rank -= urn.fineCounts[fine++];
    int index = fine * 32;
    for (;; ++index) {
        if (urn.present[index] != 0) {
            if (rank == 0)
                break;
            --rank;
        }
        if (index == fine * 32 + 31)
            return -1; // the counts disagree with the items: cannot happen in a filled urn
    }

    urn.present[index] = 0;
    --urn.fineCounts[fine];
    --urn.coarseCounts[coarse];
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
