// The page host: shows the three pages of the user interface ("tool",
// "dialog", "color_select") in browser views, loads the plug-in library and
// gives each page its own plug-in instance, bridged to the page's script
// through a web channel.
//
// The views are created as unmapped top-level windows whose ids are published
// in the shared section; the main program gives each a place in its own
// windows. The host then re-parents its window onto the main program's
// container and shows it at the size the main program sends. A few message
// words addressed to a page are the host's own and never reach the page's
// script; the host acknowledges them itself:
//   "shell_window,<container>,<x>,<y>,<width>,<height>"  re-parent onto the
//        container window (0: back to the root, hidden) and place the window
//   "shell_moved"   the main program's top-level moved: re-announce the
//        window's position so that pop-ups of the page open in the right place
//   "shell_raise"   bring the window to the top among its siblings
//   "close"         hide the window and give it back to the root
// The "tool" window also follows the container id in g_parent_window.
//
// A page whose renderer process ends abnormally is loaded again in the same
// window (which stays embedded where it was); the page's "intialize" message
// then tells the main program that it starts afresh. A page whose renderer
// keeps ending (kRendererLossLimit times within kRendererLossWindowMs) ends
// the host instead, and the main program starts a new one.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <memory>
#include <sys/types.h>

#include "plugin/plugin_interface.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class QWindow;
class QTimer;

// The object a page's script sees as "canvashell": postMessage(text) into the
// page's plug-in instance and the message(text) signal out of it.
class CPageBridge : public QObject {
    Q_OBJECT
public:
    CPageBridge(class CPageHost* host, int page) : m_host(host), m_page(page) {}

public slots:
    void postMessage(const QString& text);

signals:
    void message(const QString& text);

private:
    class CPageHost* m_host;
    int m_page;
};

class CPageHost : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString pluginPath;      // the plug-in library
        QUrl toolUrl;            // "tool"; "dialog.htm" and "color_select.htm" beside it
        pid_t parentProcess = 0; // the host ends when its parent is gone
    };

    explicit CPageHost(const Options& options);
    ~CPageHost() override;

    // Loads the plug-in and its module; false (with a message on stderr) when
    // the library or its entry points are missing or the module refuses.
    bool LoadPlugin();
    // Creates the three views, publishes their window ids and loads the pages.
    void ShowPages();
    // Ends the instances and the module and deletes the views; the application
    // object is deleted after this.
    void Shutdown();

    // The browser side of the plug-in interface. PostFromPlugin runs on any
    // thread: the plug-in posts a message to a page.
    static void PostFromPlugin(PP_Instance instance, PP_Var message);
    static const void* GetBrowserInterface(const char* name);

    // A local file, a built-in resource or inline data: what the host loads.
    static bool IsLocalUrl(const QUrl& url);

    static constexpr int kPageCount = 3;
    static constexpr int kRendererLossLimit = 3;
    static constexpr qint64 kRendererLossWindowMs = 60000;
    static const char* const kWindowIds[kPageCount];

private:
    friend class CPageBridge;

    struct Page {
        QString windowId;
        QUrl url;
        QWebEngineView* view = nullptr;
        QWebChannel* channel = nullptr;
        CPageBridge* bridge = nullptr;
        PP_Instance instance = 0;
        // Embedding state.
        uint32_t container = 0;
        QWindow* containerWindow = nullptr;
        QRect geometry;
        bool placed = false; // a geometry has been sent
        // Renderer losses counted since `lossWindow` began.
        int rendererLosses = 0;
        QElapsedTimer lossWindow;
    };

    void DeliverToPage(PP_Instance instance, const QString& text);
    void MessageFromPage(int page, const QString& text);
    void StartInstance(int page);
    void EndInstance(int page);
    bool HandleHostWord(Page& page, const QString& message);
    void Embed(Page& page, uint32_t container);
    void ApplyPlacement(Page& page);
    void Acknowledge(Page& page, const QString& row);
    void OnRendererLost(int page, int status, int exitCode);
    void WatchParentWindow();
    void WatchParentProcess();

    Options m_options;
    void* m_library = nullptr;
    PPP_ShutdownModuleFunction m_shutdownModule = nullptr;
    const PPP_Instance* m_instanceInterface = nullptr;
    const PPP_Messaging* m_messagingInterface = nullptr;
    bool m_moduleStarted = false;
    PP_Instance m_nextInstance = 1;

    QWebEngineProfile* m_profile = nullptr;
    std::array<Page, kPageCount> m_pages;
    QTimer* m_parentWindowTimer = nullptr;
    QTimer* m_parentProcessTimer = nullptr;
    uint32_t m_seenParentWindow = 0;
    pid_t m_parentProcess = 0;
};
