/*
 * Loads a help page into a text browser window, titles it and brings it forward.
 */
#include "app/help_window.h"

#include "app/main_frame.h"
#include "app/qt_document_shell.h"
#include "foundation/text/dictionary.h"

namespace {

constexpr int kWidth = 820;

} // namespace

CHelpWindow::CHelpWindow()
{
    setOpenExternalLinks(true);
    setOpenLinks(true);
}

void CHelpWindow::ShowPage(const QUrl& page)
{
    if (source() != page)
        setSource(page);
    setWindowTitle(ToQString(Translated(u"Help")));
    // Only a hidden window is placed, so one the user moved stays there.
    if (!isVisible())
        CenterWindowOnScreen(this, kWidth, -2);
    showNormal();
    raise();
    activateWindow();
}
