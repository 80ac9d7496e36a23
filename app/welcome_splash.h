// The welcome splash: a frameless window with the welcome picture (and the
// program version written on it), a status line, a progress bar of twelve
// steps and a close box, shown while the program starts. Its window is
// titled "Lumivor Welcome", the title by which a second start finds it.
//
// It lives on the GUI thread. The blocking start steps keep the event loop
// turning: a status or step reported on the GUI thread is painted at once
// and lets pending events (the close box) run. Progress may be reported from
// any thread; it reaches the window through its event queue and is dropped
// once the splash is gone. Closing it by hand (close box, Alt+F4) runs the
// close handler that the program gives (it ends the program); without one
// the request is only remembered. Show and Close are GUI-thread calls, and
// Close waits only as long as it is told.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/wide_string.h"

class QWidget;

class CWelcomeSplash {
public:
    // The bar's range is 0 to this; steps past it are ignored.
    static constexpr int kProgressSteps = 12;
    // The program version written on the picture.
    static constexpr int kVersionMajor = 3;
    static constexpr int kVersionMinor = 2;

    // Creates and shows the one splash with the program folder's
    // www/welcome.jpg (GUI thread).
    static void Show();
    // The same with another picture; a picture that does not read leaves the
    // picture area at 400 x 300, dark.
    static void ShowPicture(const std::filesystem::path& picture);
    // True while the splash is shown.
    static bool Exists();
    // Sets the status text (already translated) and advances the bar by one.
    static void Progress(const CString& status);
    // The two halves of Progress.
    static void SetStatus(const CString& status);
    static void Step();
    // The user closed the splash with its close box.
    static bool CloseRequested();
    // What a close by hand runs (GUI thread); none by default.
    static void SetCloseHandler(std::function<void()> handler);
    // Closes the splash and waits at most timeoutMs for it to go; false when
    // it did not (GUI thread).
    static bool Close(int timeoutMs);

    // The window, its status text and bar position (GUI thread; tests).
    static QWidget* GetWindow();
    static CString GetStatus();
    static int GetPosition();
};
