#include "host/page_host.h"

#include <QCoreApplication>
#include <QMoveEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

#include "plugin/shell_section.h"

namespace {

std::atomic<CPageHost*> s_host{nullptr};

const PPB_Messaging kMessaging = {&CPageHost::PostFromPlugin};

// The host shows only the program's own pages: every request for anything
// but a local file, a built-in resource or inline data is refused, whether a
// page asks for it (a script, a picture, a link) or not.
class CLocalContentOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!CPageHost::IsLocalUrl(info.requestUrl())) {
            fprintf(stderr, "Canvashell: refused to load %s\n",
                    info.requestUrl().toString().toUtf8().constData());
            info.block(true);
        }
    }
};

constexpr int kParentWindowPollMs = 20;
constexpr int kParentProcessPollMs = 250;

// The default size of a window until the main program sends one.
constexpr int kDefaultWidth = 300;
constexpr int kDefaultHeight = 300;

} // namespace

const char* const CPageHost::kWindowIds[CPageHost::kPageCount] = {"tool", "dialog", "color_select"};

bool CPageHost::IsLocalUrl(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("file") || scheme == QLatin1String("qrc") ||
           scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
           scheme == QLatin1String("about");
}

void CPageBridge::postMessage(const QString& text)
{
    m_host->MessageFromPage(m_page, text);
}

CPageHost::CPageHost(const Options& options) : m_options(options)
{
    m_pages[0].url = options.toolUrl;
    m_pages[1].url = options.toolUrl.resolved(QUrl(QStringLiteral("dialog.htm")));
    m_pages[2].url = options.toolUrl.resolved(QUrl(QStringLiteral("color_select.htm")));
    for (int i = 0; i < kPageCount; ++i)
        m_pages[i].windowId = QString::fromLatin1(kWindowIds[i]);
    m_parentProcess = options.parentProcess != 0 ? options.parentProcess : getppid();
    s_host.store(this);
}

CPageHost::~CPageHost()
{
    Shutdown();
}

const void* CPageHost::GetBrowserInterface(const char* name)
{
    if (name != nullptr && strcmp(name, PPB_MESSAGING_INTERFACE) == 0)
        return &kMessaging;
    return nullptr;
}

bool CPageHost::LoadPlugin()
{
    const QByteArray path = m_options.pluginPath.toUtf8();
    m_library = dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (m_library == nullptr) {
        fprintf(stderr, "Canvashell: cannot load the plug-in %s: %s\n", path.constData(), dlerror());
        return false;
    }
    auto initialise =
        reinterpret_cast<PPP_InitializeModuleFunction>(dlsym(m_library, "PPP_InitializeModule"));
    auto getInterface = reinterpret_cast<PPP_GetInterfaceFunction>(dlsym(m_library, "PPP_GetInterface"));
    m_shutdownModule = reinterpret_cast<PPP_ShutdownModuleFunction>(dlsym(m_library, "PPP_ShutdownModule"));
    if (initialise == nullptr || getInterface == nullptr || m_shutdownModule == nullptr) {
        fprintf(stderr, "Canvashell: %s is not a plug-in (entry points missing)\n", path.constData());
        return false;
    }
    if (initialise(1, &CPageHost::GetBrowserInterface) != 0) {
        fprintf(stderr, "Canvashell: the plug-in module of %s did not start\n", path.constData());
        return false;
    }
    m_moduleStarted = true;
    m_instanceInterface = static_cast<const PPP_Instance*>(getInterface(PPP_INSTANCE_INTERFACE));
    m_messagingInterface = static_cast<const PPP_Messaging*>(getInterface(PPP_MESSAGING_INTERFACE));
    if (m_instanceInterface == nullptr || m_messagingInterface == nullptr) {
        fprintf(stderr, "Canvashell: the plug-in %s lacks the instance or messaging interface\n",
                path.constData());
        return false;
    }
    return true;
}

void CPageHost::ShowPages()
{
    // Nothing of the pages is kept on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_profile->setUrlRequestInterceptor(new CLocalContentOnly(m_profile));
    for (int i = 0; i < kPageCount; ++i) {
        Page& page = m_pages[i];
        page.view = new QWebEngineView();
        page.view->setWindowFlag(Qt::FramelessWindowHint);
        page.view->resize(kDefaultWidth, kDefaultHeight);
        auto* webPage = new QWebEnginePage(m_profile, page.view);
        page.view->setPage(webPage);
        page.bridge = new CPageBridge(this, i);
        page.channel = new QWebChannel(page.view);
        page.channel->registerObject(QStringLiteral("canvashell"), page.bridge);
        webPage->setWebChannel(page.channel);
        // A page that loads (again) gets a fresh instance, as an embedded plug-in
        // would: its window id is learnt anew from its "intialize;" message.
        connect(webPage, &QWebEnginePage::loadStarted, this, [this, i] { StartInstance(i); });
        connect(webPage, &QWebEnginePage::renderProcessTerminated, this,
                [this, i](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                    OnRendererLost(i, static_cast<int>(status), exitCode);
                });
        // The window exists from here on, unmapped, so its id can be published.
        const WId id = page.view->winId();
        g_child_window[i].store(static_cast<uint32_t>(id));
        page.view->load(page.url);
    }
    m_parentWindowTimer = new QTimer(this);
    connect(m_parentWindowTimer, &QTimer::timeout, this, &CPageHost::WatchParentWindow);
    m_parentWindowTimer->start(kParentWindowPollMs);
    m_parentProcessTimer = new QTimer(this);
    connect(m_parentProcessTimer, &QTimer::timeout, this, &CPageHost::WatchParentProcess);
    m_parentProcessTimer->start(kParentProcessPollMs);
}

void CPageHost::Shutdown()
{
    if (m_parentWindowTimer)
        m_parentWindowTimer->stop();
    if (m_parentProcessTimer)
        m_parentProcessTimer->stop();
    for (int i = 0; i < kPageCount; ++i)
        EndInstance(i);
    if (m_moduleStarted && m_shutdownModule)
        m_shutdownModule();
    m_moduleStarted = false;
    s_host.store(nullptr);
    // The pages go before their profile, the views before the application.
    for (Page& page : m_pages) {
        delete page.view;
        page.view = nullptr;
        page.channel = nullptr;
        delete page.bridge;
        page.bridge = nullptr;
        delete page.containerWindow;
        page.containerWindow = nullptr;
    }
    delete m_profile;
    m_profile = nullptr;
    // The library stays loaded: a polling thread that did not stop in time may
    // still run its code until the process ends.
}

void CPageHost::StartInstance(int index)
{
    EndInstance(index);
    if (m_instanceInterface == nullptr)
        return;
    Page& page = m_pages[index];
    const PP_Instance instance = m_nextInstance++;
    if (m_instanceInterface->DidCreate(instance, 0, nullptr, nullptr))
        page.instance = instance;
}

void CPageHost::EndInstance(int index)
{
    Page& page = m_pages[index];
    if (page.instance != 0 && m_instanceInterface != nullptr)
        m_instanceInterface->DidDestroy(page.instance);
    page.instance = 0;
}

void CPageHost::PostFromPlugin(PP_Instance instance, PP_Var message)
{
    CPageHost* host = s_host.load();
    if (host == nullptr || message.type != PP_VARTYPE_STRING)
        return;
    const QString text = QString::fromUtf8(message.utf8, static_cast<qsizetype>(message.length));
    QMetaObject::invokeMethod(
        host, [host, instance, text] { host->DeliverToPage(instance, text); }, Qt::QueuedConnection);
}

void CPageHost::DeliverToPage(PP_Instance instance, const QString& text)
{
    for (Page& page : m_pages) {
        if (page.instance != instance || instance == 0)
            continue;
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        if (comma > 0 && HandleHostWord(page, text.mid(comma + 1))) {
            Acknowledge(page, text.left(comma));
            return;
        }
        emit page.bridge->message(text);
        return;
    }
    // A message for an instance that has ended (its page reloaded) is dropped;
    // the main program takes the row back after its time-out.
}

void CPageHost::MessageFromPage(int index, const QString& text)
{
    Page& page = m_pages[index];
    if (page.instance == 0 || m_messagingInterface == nullptr)
        return;
    const QByteArray utf8 = text.toUtf8();
    m_messagingInterface->HandleMessage(
        page.instance, PP_Var{PP_VARTYPE_STRING, utf8.constData(), static_cast<uint32_t>(utf8.size())});
}

void CPageHost::Acknowledge(Page& page, const QString& row)
{
    const QByteArray utf8 = QStringLiteral("kernel_command_finished;%1").arg(row).toUtf8();
    m_messagingInterface->HandleMessage(
        page.instance, PP_Var{PP_VARTYPE_STRING, utf8.constData(), static_cast<uint32_t>(utf8.size())});
}

bool CPageHost::HandleHostWord(Page& page, const QString& message)
{
    const QStringList fields = message.split(QLatin1Char(','));
    const QString& word = fields[0];
    if (word == QLatin1String("shell_window")) {
        if (fields.size() < 6)
            return true;
        bool ok[5] = {};
        const uint32_t container = fields[1].toUInt(&ok[0]);
        const int x = fields[2].toInt(&ok[1]);
        const int y = fields[3].toInt(&ok[2]);
        const int width = fields[4].toInt(&ok[3]);
        const int height = fields[5].toInt(&ok[4]);
        for (bool valid : ok) {
            if (!valid)
                return true;
        }
        page.geometry = QRect(x, y, std::max(width, 1), std::max(height, 1));
        page.placed = true;
        Embed(page, container);
        ApplyPlacement(page);
        return true;
    }
    if (word == QLatin1String("shell_moved")) {
        // Embedded in another process's window, the view learns nothing when that
        // process's top-level moves; a move event makes it read its screen
        // position again before the next pop-up.
        if (page.view != nullptr && page.view->isVisible()) {
            const QPoint position = page.view->pos();
            QMoveEvent event(position, position);
            QCoreApplication::sendEvent(page.view, &event);
            if (QWidget* proxy = page.view->focusProxy()) {
                QMoveEvent proxyEvent(proxy->pos(), proxy->pos());
                QCoreApplication::sendEvent(proxy, &proxyEvent);
            }
        }
        return true;
    }
    if (word == QLatin1String("shell_raise")) {
        if (page.view != nullptr)
            page.view->raise();
        return true;
    }
    if (word == QLatin1String("close")) {
        Embed(page, 0);
        return true;
    }
    return false;
}

void CPageHost::Embed(Page& page, uint32_t container)
{
    if (page.view == nullptr || container == page.container)
        return;
    QWindow* handle = page.view->windowHandle();
    if (handle == nullptr)
        return;
    page.view->hide();
    QWindow* previous = page.containerWindow;
    page.containerWindow = container != 0 ? QWindow::fromWinId(static_cast<WId>(container)) : nullptr;
    handle->setParent(page.containerWindow);
    delete previous;
    page.container = container;
}

void CPageHost::ApplyPlacement(Page& page)
{
    if (page.view == nullptr)
        return;
    // Qt sees a window of another process as 0 x 0, so the size comes from the
    // main program; the window is shown only once it has a container and a size.
    if (page.placed)
        page.view->setGeometry(page.geometry);
    if (page.container != 0 && page.placed) {
        page.view->show();
        page.view->raise();
    }
}

void CPageHost::OnRendererLost(int index, int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    Page& page = m_pages[index];
    fprintf(stderr, "Canvashell: the renderer of the page \"%s\" ended (status %d, code %d)\n",
            qPrintable(page.windowId), status, exitCode);
    // The plug-in instance served the page that is gone; messages meant for it
    // are taken back by the main program after their time-out.
    EndInstance(index);
    if (!page.lossWindow.isValid() || page.lossWindow.elapsed() > kRendererLossWindowMs) {
        page.lossWindow.start();
        page.rendererLosses = 0;
    }
    if (++page.rendererLosses > kRendererLossLimit) {
        fprintf(stderr, "Canvashell: the page \"%s\" lost its renderer %d times; the host ends\n",
                qPrintable(page.windowId), page.rendererLosses);
        QCoreApplication::exit(1);
        return;
    }
    // Loaded again from the event loop, not inside the engine's notification.
    QTimer::singleShot(0, this, [this, index] {
        Page& lost = m_pages[index];
        if (lost.view != nullptr)
            lost.view->load(lost.url);
    });
}

void CPageHost::WatchParentWindow()
{
    const uint32_t parent = g_parent_window.load();
    if (parent == m_seenParentWindow)
        return;
    m_seenParentWindow = parent;
    Page& tool = m_pages[0];
    Embed(tool, parent);
    ApplyPlacement(tool);
}

void CPageHost::WatchParentProcess()
{
    // The main program started this host; without it the pages serve nobody.
    if (getppid() != m_parentProcess)
        QCoreApplication::exit(0);
}
