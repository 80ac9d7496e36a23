// Canvashell: the page host started by the main program.
//
// Command line (as the main program gives it):
//   Canvashell --ppapi-out-of-process
//              --register-pepper-plugins=<folder>/libCanvashell.so;application/x-ppapi-stub
//              --disable-web-security --url=file://<folder>/www/interface.htm
// The "tool" page is the --url page; "dialog.htm" and "color_select.htm" are
// taken from the same folder. Other arguments go to the application object.
#include <QApplication>
#include <QFileInfo>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/page_host.h"

namespace {

void SetDefault(const char* name, const char* value)
{
    setenv(name, value, 0);
}

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Taken first: the host serves the program that started it and ends with it.
    const pid_t parentProcess = getppid();
    // The browser engine's settings must be in place before the application
    // object exists; values already in the environment win.
    if (geteuid() == 0)
        SetDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
    SetDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing --process-per-site");
    SetDefault("QT_QUICK_BACKEND", "software");
    SetDefault("QT_ENABLE_HIGHDPI_SCALING", "0");
    setenv("LC_NUMERIC", "C", 1);

    const QString programFolder = QFileInfo(QString::fromLocal8Bit("/proc/self/exe")).canonicalPath();
    CPageHost::Options options;
    options.parentProcess = parentProcess;
    options.pluginPath = programFolder + QStringLiteral("/libCanvashell.so");
    options.toolUrl = QUrl::fromLocalFile(programFolder + QStringLiteral("/www/interface.htm"));

    // Our own switches are taken out: the browser engine reads the application's
    // arguments too, and must not try to load the plug-in itself.
    std::vector<char*> appArguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (StartsWith(argument, "--register-pepper-plugins=")) {
            std::string value = argument + strlen("--register-pepper-plugins=");
            value = value.substr(0, value.find(';'));
            options.pluginPath = QString::fromUtf8(value.c_str());
        } else if (StartsWith(argument, "--url=")) {
            options.toolUrl = QUrl(QString::fromUtf8(argument + strlen("--url=")));
        } else if (strcmp(argument, "--ppapi-out-of-process") == 0 ||
                   strcmp(argument, "--disable-web-security") == 0) {
            // Accepted and ignored: the plug-in always runs in this process, and
            // the host shows only the local pages.
        } else {
            appArguments.push_back(argv[i]);
        }
    }
    // Only the program's own pages are shown.
    if (!options.toolUrl.isLocalFile()) {
        fprintf(stderr, "Canvashell: %s is not a local page; nothing is shown\n",
                options.toolUrl.toString().toUtf8().constData());
        return 1;
    }
    appArguments.push_back(nullptr);
    int appArgumentCount = static_cast<int>(appArguments.size()) - 1;

    auto* application = new QApplication(appArgumentCount, appArguments.data());
    setlocale(LC_NUMERIC, "C");
    application->setQuitOnLastWindowClosed(false);

    auto* host = new CPageHost(options);
    int result = 1;
    if (host->LoadPlugin()) {
        host->ShowPages();
        result = QApplication::exec();
    }
    host->Shutdown();
    delete host;
    delete application;
    return result;
}
