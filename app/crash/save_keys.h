// The keyboard state that the hang watchdog polls for Ctrl+Alt+S: read from
// the X server over a connection of the watchdog's own, since the UI thread
// that owns the program's connection does not pump its events while it
// hangs.
//
// One thread only (the watchdog thread): the connection is opened on the
// first poll and closed with the object. Without an X server every poll
// says the keys are up.
#pragma once

#include <memory>

#include "app/crash/emergency_save.h"

class CX11SaveKeyState final : public CSaveKeyState {
public:
    CX11SaveKeyState();
    ~CX11SaveKeyState();
    CX11SaveKeyState(const CX11SaveKeyState&) = delete;
    CX11SaveKeyState& operator=(const CX11SaveKeyState&) = delete;

    bool AreSaveKeysDown() override;

private:
    class CConnection;
    std::unique_ptr<CConnection> m_connection;
    bool m_tried = false;
};
