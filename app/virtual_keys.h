// The canvas's keys: a Qt key code turned into the virtual-key code that the
// document's shortcuts are written for (letters and digits keep their ASCII
// codes; the named keys take their fixed codes).
//
// Threads: any (a pure function).
#pragma once

#include <cstdint>

// The virtual-key code of a Qt key (Qt::Key), or 0 for a key without one.
int32_t VirtualKeyFromQtKey(int qtKey);
