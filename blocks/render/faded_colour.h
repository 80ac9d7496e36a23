// The one-colour look of the eyebrow and eyelash blocks: their second colour
// is always the first one made fully transparent, so weight 0 shows the colour
// and weight 1 nothing; new blocks start in one dark colour. A render sets the
// second colour; the canvas and the thumbnail of one block render on two
// threads at once, so the write is made under a lock of the block that nothing
// else is taken under, and only when the colour differs (a render of an
// unchanged block writes nothing that a painting thread might be reading).
#pragma once

#include "blocks/block.h"
#include "platform/critical_section.h"

// Second colour = first colour's red, green and blue with alpha 0.
void FadeSecondColour(CColorPair& pair, CCriticalSection& lock);

// The colours of a new strand block: a dark brown-purple, RGB (20, 10, 20),
// the first colour keeping its alpha, the second transparent.
void SetStrandColours(CColorPair& pair);
