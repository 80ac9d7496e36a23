// The keyboard map of the X server the tests type on.
//
// xdotool types a character that no key carries by binding it to a spare key
// for one press and unbinding it right after. A client that reads the changed
// map only after the unbinding (a slow page host) sees another key, or none,
// and the character is lost. A test binds the characters it types once,
// before the clients start, and xdotool then presses the bound key.
#pragma once

#include <vector>

namespace keyboard_map {

// Binds each character to a key that carries nothing, on the X server that
// DISPLAY names; false when the server cannot be reached or has too few
// spare keys.
bool BindCharacters(const std::vector<char32_t>& characters);

} // namespace keyboard_map
