/*
 * Shows a frozen picture of the screen and reads one pixel from it. The constructor settles the
 * cursor, the snapshot source and the capture suspension, then Begin takes the snapshot at once or
 * after the minimise delay. Input handlers only report a colour and call close(); the clean-up
 * sits in Finish, which the destructor runs, so every way of ending the picker restores the same
 * state.
 */
#include "app/pick_color_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "app/cursors.h"
#include "platform/program_folder.h"

QImage GrabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QImage();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

CPickColorWindow::CPickColorWindow(bool minimise, CPickColorRequest request)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_minimise(minimise),
      m_request(std::move(request))
{
    setAttribute(Qt::WA_DeleteOnClose);
    QCursor cursor;
    if (LoadCursorFile(ProgramFolder() / "www" / "cursor" / "cursor_color_pick.cur", cursor))
        setCursor(cursor);
    else
        setCursor(Qt::CrossCursor);
    if (!m_request.grab)
        m_request.grab = GrabScreen;
    // A container whose capture is already suspended belongs to another
    // picker: this one leaves it alone.
    if (m_request.container != nullptr && !m_request.container->IsCaptureSuspended()) {
        m_container = m_request.container;
        m_container->SuspendCapture();
    }
    Begin();
}

CPickColorWindow::~CPickColorWindow()
{
    Finish();
}

void CPickColorWindow::Begin()
{
    if (m_minimise && m_request.mainFrame != nullptr) {
        m_request.mainFrame->showMinimized();
        // The window is the timer's context object, so the pending snapshot is dropped if the
        // picker is destroyed during the delay.
        QTimer::singleShot(kMinimiseDelayMs, this, [this] { TakeSnapshotAndShow(); });
        return;
    }
    TakeSnapshotAndShow();
}

void CPickColorWindow::TakeSnapshotAndShow()
{
    m_snapshot = m_request.grab();
    if (m_snapshot.isNull()) {
        // Without a snapshot the window is not shown. WA_DeleteOnClose defers the deletion to the
        // event loop, so the pointer StartPickColor returns is still valid when this happens
        // inside the constructor.
        close();
        return;
    }
    m_snapshot = m_snapshot.convertToFormat(QImage::Format_RGB32);
    setGeometry(0, 0, m_snapshot.width(), m_snapshot.height());
    show();
    raise();
    activateWindow();
}

void CPickColorWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_snapshot);
}

void CPickColorWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // A click off the snapshot (a screen larger than it) picks nothing.
        if (m_snapshot.rect().contains(at) && m_request.onPicked) {
            const QRgb k = m_snapshot.pixel(at);
            // The colour must go out before close(), because closing leads to onClosed, where the
            // caller ends its picking.
            m_request.onPicked(qRed(k), qGreen(k), qBlue(k));
        }
    }
    close();
}

void CPickColorWindow::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    close();
}

void CPickColorWindow::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_minimise && m_request.mainFrame != nullptr)
        m_request.mainFrame->showNormal();
    if (m_request.onClosed)
        m_request.onClosed();
    // Resumed last, since the container comes to the top and would otherwise be covered by the
    // restored main frame.
    if (m_container != nullptr)
        m_container->ResumeCapture();
}

CPickColorWindow* StartPickColor(bool minimise, CPickColorRequest request)
{
    return new CPickColorWindow(minimise, std::move(request));
}
