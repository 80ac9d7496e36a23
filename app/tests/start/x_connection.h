// A connection of the tests' own to the X server on $DISPLAY, for the reads
// and requests they make without a helper program. Xlib's default error
// handler ends the process, and a window that went away between two requests
// is an ordinary moment of a test: while a connection is open, errors are
// counted instead. The handler is one for the whole process, so one
// connection is open at a time. Include it only in sources compiled alone:
// Xlib's macros (None, Bool, Status) break the headers that follow them.
#pragma once

#include <X11/Xlib.h>
#include <mutex>

namespace x_connection {

inline std::mutex g_handlerLock;
inline int g_errors = 0;

inline int CountError(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

class CXConnection {
public:
    CXConnection() : m_lock(g_handlerLock), m_display(XOpenDisplay(nullptr))
    {
        m_previous = XSetErrorHandler(&CountError);
        g_errors = 0;
    }
    ~CXConnection()
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        XSetErrorHandler(m_previous);
    }
    CXConnection(const CXConnection&) = delete;
    CXConnection& operator=(const CXConnection&) = delete;

    // Null when there is no server to talk to.
    Display* Get() const { return m_display; }
    // The requests so far were answered without an error (waits for the answers).
    bool Answered() const
    {
        XSync(m_display, False);
        return g_errors == 0;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

} // namespace x_connection
