#include "app/tests/start/window_close.h"

#include <X11/Xlib.h>
#include <memory>
#include <mutex>

namespace {

struct CDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Xlib's error handler is one for the whole process: while it is replaced,
// errors are counted instead of ending the process.
std::mutex s_handlerLock;
int s_errors = 0;

int CountError(Display*, XErrorEvent*)
{
    ++s_errors;
    return 0;
}

// Replaces the error handler for its lifetime.
class CErrorCounter {
public:
    CErrorCounter() : m_lock(s_handlerLock), m_previous(XSetErrorHandler(&CountError)) { s_errors = 0; }
    ~CErrorCounter() { XSetErrorHandler(m_previous); }
    CErrorCounter(const CErrorCounter&) = delete;
    CErrorCounter& operator=(const CErrorCounter&) = delete;
    bool Failed() const { return s_errors != 0; }

private:
    std::lock_guard<std::mutex> m_lock;
    int (*m_previous)(Display*, XErrorEvent*);
};

} // namespace

bool SendDeleteWindow(uint32_t window)
{
    std::unique_ptr<Display, CDisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    CErrorCounter errors;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
    // The server's answer (an error for a window that is gone) arrives by now.
    XSync(display.get(), False);
    return sent != 0 && !errors.Failed();
}
