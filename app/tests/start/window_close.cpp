#include "app/tests/start/window_close.h"

#include <X11/Xlib.h>
#include <memory>

namespace {

struct CDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

bool SendDeleteWindow(uint32_t window)
{
    std::unique_ptr<Display, CDisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
    return true;
}
