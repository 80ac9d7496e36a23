/*
 * Keeps one frameless start window behind static functions, with g_window as the shared handle
 * under g_lock. ShowPicture builds the window and then publishes the pointer. SetStatus and Step
 * go through Apply, which changes the window directly on the GUI thread and posts the change from
 * another one. Close takes the pointer away before it closes the window, so later reports are
 * dropped. A close by hand is refused by the window and becomes a flag and a handler call.
 */
#include "app/welcome_splash.h"

#include <atomic>
#include <mutex>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include "foundation/raster/paint_surface.h"
#include "platform/program_folder.h"

namespace {

constexpr int kDefaultPictureWidth = 400;
constexpr int kDefaultPictureHeight = 300;
constexpr int kVersionFontPixels = 20;
constexpr int kVersionMargin = 6;
constexpr int kCloseBoxSize = 20;

QString ToQString(const CString& text)
{
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

// The picture through the paint surface's reader, as a Qt image; a dark
// default-sized one when it does not read.
QImage LoadPicture(const std::filesystem::path& path)
{
    CPaint surface;
    const std::u16string name = path.u16string();
    // A read that succeeds without pixels counts as a failure too, so the caller gets an image
    // with a real size to lay the window out from.
    if (!surface.LoadImageFile(name.c_str()) || !surface.HasPixels()) {
        QImage empty(kDefaultPictureWidth, kDefaultPictureHeight, QImage::Format_RGB32);
        empty.fill(QColor(24, 28, 40));
        return empty;
    }
    QImage image(surface.GetBufferWidth(), surface.GetBufferHeight(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            uint8_t r = 0, g = 0, b = 0;
            surface.GetPixel(x, y, r, g, b);
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return image;
}

// The picture with the version in its bottom right corner.
class CWelcomePicture : public QWidget {
public:
    CWelcomePicture(const QImage& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        setFixedSize(picture.size());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
        QFont font = painter.font();
        font.setPixelSize(kVersionFontPixels);
        painter.setFont(font);
        painter.setPen(QColor(200, 255, 255));
        const QString version = QStringLiteral("Lumivor Version: %1.%2")
                                    .arg(CWelcomeSplash::kVersionMajor)
                                    .arg(CWelcomeSplash::kVersionMinor);
        // The rectangle loses 6 pixels at the right and bottom, so on a 400 x 300 picture the text
        // is aligned to the corner at 394, 294.
        painter.drawText(rect().adjusted(0, 0, -kVersionMargin, -kVersionMargin),
                         Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, version);
    }

private:
    QImage m_picture;
};

class CWelcomeWindow : public QWidget {
public:
    explicit CWelcomeWindow(const QImage& picture);

    void SetStatus(const QString& text) { m_status->setText(text); }
    // Capped at the maximum: with the bar at 12, a further step sets 12 again.
    void Step() { m_bar->setValue(std::min(m_bar->value() + 1, m_bar->maximum())); }
    QString Status() const { return m_status->text(); }
    int Position() const { return m_bar->value(); }
    // Closes without it counting as a close by hand.
    void CloseQuietly()
    {
        m_closing = true;
        close();
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceCentred(int width, int height);

    QLineEdit* m_status;
    QProgressBar* m_bar;
    // Tells closeEvent which close it sees: true once CloseQuietly has run, false for the close
    // box or the window system.
    bool m_closing = false;
};

// The splash; written on the GUI thread, read by any thread under the lock.
std::mutex g_lock;
CWelcomeWindow* g_window = nullptr;
std::atomic<bool> g_closeRequested{false};
std::function<void()> g_closeHandler;

CWelcomeWindow::CWelcomeWindow(const QImage& picture)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Lumivor Welcome"));
    // An accepted close schedules the deletion that Close waits for; one refused in closeEvent
    // leaves the window alive.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* view = new CWelcomePicture(picture, this);
    view->move(0, 0);

    auto* closeBox = new QToolButton(this);
    closeBox->setText(QStringLiteral("\u00D7"));
    closeBox->setAutoRaise(true);
    closeBox->setFixedSize(kCloseBoxSize, kCloseBoxSize);
    closeBox->move(picture.width() - kCloseBoxSize - 2, 2);
    closeBox->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    // Reaches closeEvent with m_closing still false, so a click asks for a close rather than
    // making one.
    QObject::connect(closeBox, &QToolButton::clicked, this, [this] { close(); });

    m_status = new QLineEdit(this);
    m_status->setReadOnly(true);
    m_status->setFocusPolicy(Qt::NoFocus);
    m_status->setText(QStringLiteral("Welcome to Lumivor!"));
    const int rowHeight = m_status->sizeHint().height();
    const int statusWidth = picture.width() / 2;
    m_status->setGeometry(0, picture.height(), statusWidth, rowHeight);

    m_bar = new QProgressBar(this);
    m_bar->setRange(0, CWelcomeSplash::kProgressSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // The bar takes the remainder, not a second half, so an odd width leaves no gap: 401 splits
    // into 200 and 201.
    m_bar->setGeometry(statusWidth, picture.height(), picture.width() - statusWidth, rowHeight);

    PlaceCentred(picture.width(), picture.height() + rowHeight);
}

void CWelcomeWindow::PlaceCentred(int width, int height)
{
    setFixedSize(width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The screen's origin is added because it need not be 0, 0. On a screen 1920 wide starting
        // at 0, a window 400 wide lands at x = 760.
        move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
    }
}

void CWelcomeWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // A close by hand: the program decides; the window stays until it does.
    event->ignore();
    // Set before the handler runs, so a handler that asks CloseRequested gets true.
    g_closeRequested = true;
    if (g_closeHandler)
        g_closeHandler();
}

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Runs the change on the window: at once on the GUI thread, which then lets
// the window paint and the close box work; through the event queue from any
// other thread.
template <class F>
void Apply(F change)
{
    // Held until the change is made or posted, so Close cannot take the window away in between.
    // The mutex is not recursive: a change must not call a function that locks it, such as Exists.
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_window == nullptr)
        return;
    if (!OnGuiThread()) {
        // The posted change may come up after the window is gone; the QPointer turns null on
        // deletion, and the change is then skipped.
        QPointer<CWelcomeWindow> window(g_window);
        QMetaObject::invokeMethod(
            g_window,
            [window, change] {
                if (window)
                    change(*window);
            },
            Qt::QueuedConnection);
        return;
    }
    change(*g_window);
}

void TurnEventLoop()
{
    // Exists has released g_lock by the time events run, which matters because a close handler
    // reached from here may call Close, and that takes the lock.
    if (OnGuiThread() && CWelcomeSplash::Exists())
        QCoreApplication::processEvents();
}

} // namespace

void CWelcomeSplash::Show()
{
    ShowPicture(ProgramFolder() / "www" / "welcome.jpg");
}

void CWelcomeSplash::ShowPicture(const std::filesystem::path& picture)
{
    if (Exists())
        return;
    // Built before the lock is taken, so reports from other threads do not wait for the picture to
    // load; until the pointer is published they are dropped.
    auto* window = new CWelcomeWindow(LoadPicture(picture));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_window = window;
    }
    // Clears a request left by an earlier splash before this one can receive clicks.
    g_closeRequested = false;
    window->show();
    window->raise();
    TurnEventLoop();
}

bool CWelcomeSplash::Exists()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_window != nullptr;
}

void CWelcomeSplash::SetStatus(const CString& status)
{
    // Converted before Apply, so a posted change owns its text and needs nothing from the caller's
    // string.
    const QString text = ToQString(status);
    Apply([text](CWelcomeWindow& window) { window.SetStatus(text); });
}

void CWelcomeSplash::Step()
{
    Apply([](CWelcomeWindow& window) { window.Step(); });
}

void CWelcomeSplash::Progress(const CString& status)
{
    SetStatus(status);
    Step();
    TurnEventLoop();
}

bool CWelcomeSplash::CloseRequested()
{
    return g_closeRequested.load();
}

void CWelcomeSplash::SetCloseHandler(std::function<void()> handler)
{
    g_closeHandler = std::move(handler);
}

bool CWelcomeSplash::Close(int timeoutMs)
{
    QPointer<CWelcomeWindow> window;
    {
        // Once the pointer is cleared, Exists is false and new reports are dropped. The lock ends
        // with this block, before events run that may need it.
        std::lock_guard<std::mutex> guard(g_lock);
        window = g_window;
        g_window = nullptr;
    }
    if (!window)
        return true;
    window->CloseQuietly();
    // The window deletes itself once closed; wait for that, within the limit.
    QElapsedTimer clock;
    clock.start();
    while (window && clock.elapsed() <= timeoutMs) {
        // processEvents leaves deferred deletions alone, so they are sent explicitly; without this
        // the window would stay and the wait would run to its limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return !window;
}

QWidget* CWelcomeSplash::GetWindow()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_window;
}

CString CWelcomeSplash::GetStatus()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_window == nullptr)
        return CString();
    const QString text = g_window->Status();
    return CString(reinterpret_cast<const char16_t*>(text.utf16()));
}

int CWelcomeSplash::GetPosition()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // 0 means either no splash or a bar not yet advanced; Exists tells them apart.
    return g_window == nullptr ? 0 : g_window->Position();
}
