#include "app/main_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "app/control_container.h"
#include "app/crash/emergency_save.h"
#include "app/shop/shop_frame.h"
#include "app/workspace_view.h"
#include "shell/shell_channel.h"

namespace {

CMainFrame* s_frame = nullptr;
// The frame's X window once it was shown, for the fatal path.
std::atomic<unsigned long> s_frameWindow{0};

// The frame's first size: three quarters of the screen.
QSize FirstFrameSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize area = screen != nullptr ? screen->availableSize() : QSize(1024, 768);
    return QSize(area.width() * 3 / 4, area.height() * 3 / 4);
}

} // namespace

// ---------------------------------------------------------------------------
// The control pane

CControlView::CControlView(QWidget* parent) : QWidget(parent), m_container(new CControlContainer(this))
{
    setAttribute(Qt::WA_NativeWindow);
    m_container->setGeometry(0, 0, 100, 100);
}

CControlView::~CControlView() = default;

void CControlView::PlaceContainer()
{
    if (m_container != nullptr)
        m_container->Place(width(), height());
}

void CControlView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceContainer();
}

// ---------------------------------------------------------------------------
// The frame

CMainFrame::CMainFrame(CDocumentShell& documentShell, CControlThreadShell* controlShell, CViewLink* link)
    : m_splitter(new QSplitter(Qt::Horizontal, this))
{
    s_frame = this;
    setWindowTitle(QStringLiteral("Lumivor "));
    m_view = new CWorkspaceView(m_splitter, documentShell, controlShell, link);
    m_controlView = new CControlView(m_splitter);
    m_splitter->addWidget(m_view);
    m_splitter->addWidget(m_controlView);
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);
    resize(FirstFrameSize());
}

CMainFrame::~CMainFrame()
{
    // The view (and with it the document's workers) goes before the control
    // pane closes the pages.
    delete m_view;
    m_view = nullptr;
    delete m_controlView;
    m_controlView = nullptr;
    if (s_frame == this)
        s_frame = nullptr;
    s_frameWindow.store(0);
}

void CMainFrame::CreateClient(const std::function<void()>& pump)
{
    // Lay the hidden frame out, so that the panes have their sizes before the
    // "tool" page is placed.
    if (layout() != nullptr)
        layout()->activate();
    const int width = m_splitter->width();
    m_splitter->setSizes({width * 3 / 4, width / 4});
    m_controlView->Container()->setGeometry(0, 0, m_controlView->width(), m_controlView->height());
    // The document's workers start once the host has published its windows:
    // no page can talk to them before, and until then the host's start has
    // the processor without their polls.
    m_controlView->Container()->Adopt(pump);
    m_view->Document().Start();
}

void CMainFrame::ShowAndActivate()
{
    s_frameWindow.store(static_cast<unsigned long>(winId()));
    show();
    raise();
    activateWindow();
}

namespace {

// Calls `exposed` once when the watched window is exposed, then goes.
class CExposeWatch : public QObject {
public:
    CExposeWatch(QWindow* window, QObject* owner, std::function<void()> exposed)
        : QObject(owner), m_exposed(std::move(exposed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && m_exposed && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            std::exchange(m_exposed, nullptr)();
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_exposed;
};

} // namespace

void CMainFrame::RunOnceDrawn(std::function<void()> then)
{
    // The expose watch and the deadline share it: the first to come runs it.
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    auto run = [pending] {
        if (*pending)
            std::exchange(*pending, nullptr)();
    };
    // The window draws while its expose event is handled; the zero timer
    // runs once that is done.
    QWindow* window = windowHandle();
    if (window != nullptr && window->isExposed()) {
        QTimer::singleShot(0, this, run);
        return;
    }
    if (window != nullptr)
        new CExposeWatch(window, this, [this, run] { QTimer::singleShot(0, this, run); });
    QTimer::singleShot(kDrawnWaitMs, this, run);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_view != nullptr && !m_view->Program().QuerySaveModified()) {
        event->ignore();
        return;
    }
    // The shop window goes with the main window.
    CShopWindows::Close();
    if (CEmergencySaveGuard* guard = CEmergencySaveGuard::GetActive()) {
        CGuiWaitScope waiting;
        guard->StopWatchdog();
    }
    if (m_view != nullptr)
        m_view->StopTimer();
    event->accept();
    if (m_closed)
        m_closed();
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (m_controlView != nullptr && m_controlView->Container()->IsAdopted()) {
        m_controlView->PlaceContainer();
        g_shell_channel.NotifyShellWindowsMoved();
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_controlView != nullptr && !isMinimized())
        m_controlView->PlaceContainer();
}

CMainFrame* GetMainFrame()
{
    return s_frame;
}

void CenterWindowOnScreen(QWidget* window, int width, int height)
{
    if (window == nullptr)
        return;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->geometry();
    const auto sized = [](int requested, int current, int half) {
        switch (requested) {
        case -1:
            return current;
        case -2:
            return half;
        case -3:
            return std::max(current, half);
        default:
            return requested;
        }
    };
    const QSize size(sized(width, window->width(), area.width() / 2),
                     sized(height, window->height(), area.height() / 2));
    window->resize(size);
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    window->update();
}

// Xlib comes last: its macros would break the Qt headers above.
#include <X11/Xlib.h>

namespace {

struct CDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

} // namespace

void HideMainFrameOnFatalPath()
{
    const unsigned long window = s_frameWindow.load();
    if (window == 0)
        return;
    std::unique_ptr<Display, CDisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return;
    XUnmapWindow(display.get(), window);
    XFlush(display.get());
}
