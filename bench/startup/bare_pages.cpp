// The yardstick of the start-up benchmark: a bare browser-engine window that
// loads three local pages (the program's own "tool", "dialog" and
// "color_select" pages, from the www/ folder given as the argument) and shows
// itself once all three have loaded, as the program shows its main window once
// its pages are ready. Nothing else: no page host, no channel, no document.
// The browser engine runs with the settings the page host gives it.
#include <QApplication>
#include <QHBoxLayout>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bench_startup_bare <www folder>\n");
        return 2;
    }
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing --process-per-site", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare pages"));
    window.resize(1000, 700);
    auto* layout = new QHBoxLayout(&window);
    int loaded = 0;
    for (const char* page : {"interface.htm", "dialog.htm", "color_select.htm"}) {
        auto* view = new QWebEngineView(&window);
        layout->addWidget(view);
        QObject::connect(view, &QWebEngineView::loadFinished, &window, [&window, &loaded] {
            if (++loaded == 3)
                window.show();
        });
        view->load(QUrl::fromLocalFile(folder + QLatin1Char('/') + QLatin1String(page)));
    }
    return application.exec();
}
