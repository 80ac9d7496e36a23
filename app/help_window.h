// The help window: the program's help page (www/help.htm, or the Chinese
// one) shown in a text browser window of the program's own, so that help
// needs no web browser on the machine. Links within the page move inside the
// window; links to the web go to the desktop's browser. The window is titled
// in the program's language and is not modal: the painter keeps working
// beside it.
//
// GUI thread only.
#pragma once

#include <QTextBrowser>
#include <QUrl>

class CHelpWindow : public QTextBrowser {
public:
    CHelpWindow();

    // Shows the page of a local file address and brings the window forward;
    // a second call with the same page keeps the place the reader scrolled to.
    void ShowPage(const QUrl& page);
};
