// The colour pick relay's commands as the command dispatcher calls them: a
// page arms the relay with the prefix and window its answer goes to, and
// chooses whether the main frame leaves the screen while the user picks.
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/wide_string.h"

class CColorPickOperations {
public:
    virtual void OnPickColor(bool arm, const CString& prefix, const CString& target) = 0;
    virtual void OnConfigurePickColorHideWindow(bool hide) = 0;

protected:
    ~CColorPickOperations() = default;
};
