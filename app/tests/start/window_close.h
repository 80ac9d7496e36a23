// Closing a window of another program the way a window manager's close
// button does: a WM_DELETE_WINDOW client message (Xlib stays out of the
// test's own source, whose other headers its macros would break).
#pragma once

#include <cstdint>

// Sends the close request to the window on $DISPLAY; false without a display
// or when the window does not exist (any more), never an end of the process.
bool SendDeleteWindow(uint32_t window);
