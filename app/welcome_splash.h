// The welcome splash: a picture with a status line and a progress bar, shown
// while the program starts. It lives on the GUI thread; the blocking start
// steps keep the event loop turning, so it paints its progress and its close
// box works. Progress may be reported from any thread.
#pragma once

#include "platform/wide_string.h"

class CWelcomeSplash {
public:
    // Creates and shows the one splash (GUI thread).
    static void Show();
    // True while the splash is shown.
    static bool Exists();
    // Sets the status text (already translated) and advances the bar by one.
    static void Progress(const CString& status);
    // The user closed the splash with its close box.
    static bool CloseRequested();
    // Closes the splash and waits at most timeoutMs for it to go; false when
    // it did not (GUI thread).
    static bool Close(int timeoutMs);
};
