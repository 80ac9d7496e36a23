/*
 * Walks the X server's key codes from the highest down and gives each character a key that holds
 * no symbols, succeeding only when the whole list was placed.
 */
#include "host/tests/keyboard_map.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace keyboard_map {

bool BindCharacters(const std::vector<char32_t>& characters)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perKey = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perKey);
    size_t bound = 0;
    for (int key = high; map != nullptr && key >= low && bound < characters.size(); --key) {
        // The map is one flat array with perKey symbols for each key, starting at low: with low 8
        // and perKey 7, key 10 begins at index 14.
        const KeySym* symbols = map + static_cast<size_t>(key - low) * perKey;
        if (!std::all_of(symbols, symbols + perKey, [](KeySym symbol) { return symbol == NoSymbol; }))
            continue;
        // The keysym of a Unicode character, on the key with and without Shift.
        const KeySym symbol = 0x01000000 + characters[bound++];
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, key, 2, both, 1);
    }
    if (map != nullptr)
        XFree(map);
    // Waits until the server has handled the queued changes, so a client started afterwards reads
    // the new map.
    XSync(display, False);
    XCloseDisplay(display);
    return bound == characters.size();
}

} // namespace keyboard_map
