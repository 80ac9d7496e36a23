/*
 * Shows a picture's pixels in a Qt widget without subclassing it. AttachWindow builds a presenter
 * that filters the widget's events; Present converts the buffer to a QImage, hands it over under a
 * mutex and asks for a repaint, and the later paint event draws it. A new presenter starts with no
 * image, so nothing is drawn until the next Present.
 */
#include "app/paint_window.h"

#include <algorithm>
#include <mutex>

#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>

// Paints the last presented image into the window in the window's paint
// event. Lives on the GUI thread (created by AttachWindow).
class CPaintWindow::CPresenter : public QObject {
public:
    explicit CPresenter(QWidget* target) : window(target) { target->installEventFilter(this); }

    ~CPresenter() override
    {
        if (window)
            window->removeEventFilter(this);
    }

    void SetImage(QImage&& newImage)
    {
        std::lock_guard<std::mutex> lock(imageLock);
        image = std::move(newImage);
    }

    void RequestRepaint()
    {
        QWidget* target = window.data();
        if (target == nullptr)
            return;
        if (QThread::currentThread() == target->thread()) {
            target->update();
            return;
        }
        // The widget may be destroyed before the queued call runs; the QPointer is then null and
        // the update is skipped.
        QPointer<QWidget> guarded = window;
        QMetaObject::invokeMethod(
            this,
            [guarded]() {
                if (guarded)
                    guarded->update();
            },
            Qt::QueuedConnection);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window.data() || event->type() != QEvent::Paint)
            return false;
        QPainter painter(window.data());
        std::lock_guard<std::mutex> lock(imageLock);
        if (!image.isNull())
            painter.drawImage(0, 0, image);
        // Consumes the event, so the widget's own paintEvent does not run and cannot paint over
        // the image.
        return true;
    }

    QPointer<QWidget> window;

private:
    std::mutex imageLock;
    QImage image;
};

CPaintWindow::CPaintWindow() = default;

CPaintWindow::~CPaintWindow() = default;

void CPaintWindow::AttachWindow(QWidget* window)
{
    // Destroying the old presenter takes its filter off the previous window and drops its image.
    presenter.reset();
    if (window != nullptr)
        presenter = std::make_unique<CPresenter>(window);
}

QWidget* CPaintWindow::GetWindow() const
{
    return presenter ? presenter->window.data() : nullptr;
}

void CPaintWindow::Present()
{
    if (!presenter || !presenter->window || !HasPixels())
        return;
    const int w = std::min(width, GetBufferWidth());
    const int h = std::min(height, GetBufferHeight());
    if (w <= 0 || h <= 0)
        return;
    QImage image(w, h, QImage::Format_RGB32);
    const uint8_t* pixels = GetPixels();
    const int stride = GetStride();
    const int rows = GetBufferHeight();
    // Rows count from the buffer's top: with 100 rows and h = 80, y = 0 reads stored row 99 and y
    // = 79 reads row 20.
    for (int y = 0; y < h; ++y) {
        // Stored bottom-up, 3 bytes a pixel: blue, green, red.
        const uint8_t* source = pixels + static_cast<size_t>(rows - 1 - y) * stride * 3;
        QRgb* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, source += 3)
            target[x] = qRgb(source[2], source[1], source[0]);
    }
    presenter->SetImage(std::move(image));
    presenter->RequestRepaint();
}
