/*
 * Derives a pair's transparent second colour from its first; the strand defaults already agree, so
 * fading them stores nothing.
 */
#include "blocks/render/faded_colour.h"

void FadeSecondColour(CColorPair& pair, CCriticalSection& lock)
{
    // Taken before the comparison, so of two renders at once the later sees the earlier's write.
    CCriticalSectionLock hold(lock);
    const CRgba faded{pair.first.red, pair.first.green, pair.first.blue, 0};
    if (!(pair.second == faded))
        pair.second = faded;
}

void SetStrandColours(CColorPair& pair)
{
    pair.first.red = 20;
    pair.first.green = 10;
    pair.first.blue = 20;
    pair.second = CRgba{20, 10, 20, 0};
}
