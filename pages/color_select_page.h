// The words of the colour pick relay: the colour picked on the screen goes
// back to the page that armed the pick ("color_select" or another page),
// after the prefix that page gave.
//
// Threads: any.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

namespace color_select_page {

// The prefix with each ";" written "," (the page gives its fields with ";"
// so that they pass through its own command), then "<red>,<green>,<blue>".
CString PickedColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue);

} // namespace color_select_page
