/*
 * Polls the X server for Ctrl+Alt+S over a private connection. The first poll opens the connection
 * and looks up the key codes; later polls fetch the state of the whole keyboard and test the bits
 * of those keys.
 */
#include "app/crash/save_keys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

// One connection to the X server with the key codes of the keys polled.
class CX11SaveKeyState::CConnection {
public:
    explicit CConnection(Display* display) : m_display(display)
    {
        m_s = XKeysymToKeycode(display, XK_s);
        m_control[0] = XKeysymToKeycode(display, XK_Control_L);
        m_control[1] = XKeysymToKeycode(display, XK_Control_R);
        m_alt[0] = XKeysymToKeycode(display, XK_Alt_L);
        m_alt[1] = XKeysymToKeycode(display, XK_Alt_R);
    }
    ~CConnection() { XCloseDisplay(m_display); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    bool AreSaveKeysDown() const
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        // Either the left or the right Control and Alt will do.
        return IsDown(keys, m_s) && (IsDown(keys, m_control[0]) || IsDown(keys, m_control[1])) &&
               (IsDown(keys, m_alt[0]) || IsDown(keys, m_alt[1]));
    }

private:
    // A key code of 0 is a key the keyboard does not have.
    static bool IsDown(const char (&keys)[32], KeyCode code)
    {
        // The key map holds one bit per key code: code 39 is bit 7 of byte 4.
        return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
    }

    Display* m_display;
    KeyCode m_s = 0;
    KeyCode m_control[2] = {};
    KeyCode m_alt[2] = {};
};

CX11SaveKeyState::CX11SaveKeyState() = default;
// Defined here, where CConnection is complete, as unique_ptr needs that to delete it.
CX11SaveKeyState::~CX11SaveKeyState() = default;

bool CX11SaveKeyState::AreSaveKeysDown()
{
    if (!m_tried) {
        // Set before opening, so a failed attempt is not repeated at every poll.
        m_tried = true;
        if (Display* display = XOpenDisplay(nullptr))
            m_connection = std::make_unique<CConnection>(display);
    }
    return m_connection != nullptr && m_connection->AreSaveKeysDown();
}
