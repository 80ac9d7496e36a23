// The words of the "color_select" page: the colour selection it shows, its
// visibility beside the dialog page's transparent view, the relay from that
// view, and the colour pick relay: the colour picked on the screen goes back
// to the page that armed the pick ("color_select" or another page), after
// the prefix that page gave.
//
// Threads: any.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

namespace color_select_page {

// The prefix with each ";" written "," (the page gives its fields with ";"
// so that they pass through its own command), then "<red>,<green>,<blue>".
CString PickedColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue);

// "dialog_color_select," and the selection's arguments as its page gave them.
CString ColorSelectText(const CString& arguments);
// "dialog_color_select_visible,1" or ",0".
CString SelectVisibleText(bool visible);
// The transparent view's relay back to the selection:
// "#dialog_color_select_color_transparent_back," and the arguments, each ";"
// written ",".
CString TransparentBackText(const CString& arguments);

} // namespace color_select_page
