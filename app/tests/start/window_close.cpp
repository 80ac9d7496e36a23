#include "app/tests/start/window_close.h"

#include "app/tests/start/x_connection.h"

bool SendDeleteWindow(uint32_t window)
{
    x_connection::CXConnection x;
    Display* display = x.Get();
    if (display == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // The server's answer (an error for a window that is gone) arrives by now.
    return sent != 0 && x.Answered();
}
