// What the picture document needs of the program's shell: the pages and the
// message box (typed calls, worded by the pages layer), the page windows, the main frame's title, the canvas cursor, the call that
// tells the canvas a new picture is ready, the file dialogs and the message
// box. The shell implements the
// interface with its channel and its widgets; the document never sees a
// widget, and tests use a double that records what it is asked.
//
// Threads: Pages may be called from any thread (the user-interface thread and
// the document's workers); the other operations only from the user-interface
// thread, except PostPictureReady, which the paint thread calls.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

class CMessageSink;
class CPageSink;

class CDocumentShell {
public:
    // The pages, which word what the document tells them.
    virtual CPageSink& Pages() = 0;
    // The message box's calls, worded by the pages, shown with ShowMessage.
    virtual CMessageSink& Messages() = 0;

    // Closes the windows that host the pages' dialogs (a reset document shows
    // none of the old document's dialogs).
    virtual void ClosePageWindows() = 0;

    // Sets the main frame's title when the frame exists.
    virtual void SetFrameTitle(const CString& title) = 0;

    // Shows one of the canvas cursors (0 is the default arrow).
    virtual void SetCanvasCursor(int32_t cursorId) = 0;

    // The paint thread has copied a new picture: the canvas is to draw it
    // later, on the user-interface thread, and only if it still exists.
    virtual void PostPictureReady() = 0;

    // Asks the user for a file to save to: the dialog proposes the file name,
    // adds the default extension (without its dot) to a name typed without
    // one, offers the filter ("Png files|*.png|All files|*.*||") and asks
    // before an existing file is overwritten. False when the user cancels.
    virtual bool AskSaveFile(const CString& proposedName, const CString& defaultExtension,
                             const CString& filter, CString& path) = 0;

    // Asks the user for a document to open: the dialog proposes the first
    // pattern of the filter ("Lumivor files|*.lumivor|All files|*.*||").
    // False when the user cancels.
    virtual bool AskOpenFile(const CString& filter, CString& path) = 0;

    // Shows the HTML message box on the "dialog" page and waits for the user:
    // a title, an HTML text and the buttons as "[answer]label" pairs, the
    // default one marked with "*" ("[Save]*Save[Discard]Discard"; empty: no
    // buttons). Returns the answer of the button chosen, the default one when
    // the box was closed otherwise. The texts are dictionary keys or what
    // the pages worded (Messages), which keep them within what the box shows
    // whole and escape what came from outside.
    virtual CString ShowMessage(const CString& title, const CString& text, const CString& buttons) = 0;

protected:
    ~CDocumentShell() = default;
};
