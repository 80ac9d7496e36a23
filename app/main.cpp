// The program: sets the environment the windows need, launches the page host
// (CLumivorApp::StartEarly), builds the Qt application object, then the
// program's own objects, and runs them.
//
// Environment (values already set win, except the locale): the xcb platform,
// since the page host's windows are embedded by their X11 ids; no high-DPI
// scaling, so that hit-testing is per pixel; and numbers always in the "C"
// locale, whatever the user's.
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <utility>

#include "app/lumivor_app.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
    setenv("LC_NUMERIC", "C", 1);
    // The page host takes the longest of the start: it is launched before
    // the toolkit's own start-up.
    CLumivorApp::CEarlyStart early = CLumivorApp::StartEarly();
    QApplication application(argc, argv);
    // Qt adopts the environment's locale when it starts.
    setlocale(LC_NUMERIC, "C");
    CLumivorApp program(application, std::move(early));
    return program.Run();
}
