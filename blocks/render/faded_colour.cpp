#include "blocks/render/faded_colour.h"

void FadeSecondColour(CColorPair& pair, CCriticalSection& lock)
{
    CCriticalSectionLock hold(lock);
    const CRgba faded{pair.first.red, pair.first.green, pair.first.blue, 0};
    if (!(pair.second == faded))
        pair.second = faded;
}
