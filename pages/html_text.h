// The one HTML escaper of the pages: a text from outside (a path, a name, a
// reader's failure text) becomes HTML content that shows it as it is.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/wide_string.h"

// Text as HTML element or attribute content: & < > " and ' become entities.
// The result holds at most maxLength units: the text is cut before the first
// character whose escaped form would not fit, never inside an entity or a
// surrogate pair.
CString EscapeHtml(std::u16string_view text, size_t maxLength = SIZE_MAX);
