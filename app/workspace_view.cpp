/*
 * Turns the document's canvas into pixels on a widget and the widget's events into calls on the
 * document. PresentCanvas copies a finished canvas into m_image, and paintEvent draws from that
 * copy, so a repaint needs neither the document nor the paint thread. A repeating timer connects
 * the two sides: each tick collects the paint thread's new picture, reports a running publish or
 * export and rewrites the corner text. Worker threads post or wait for a call on the GUI thread.
 * Shutdown depends on order: timer, workers, link and screen are released while the members still
 * exist.
 */
#include "app/workspace_view.h"

#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>

#include "app/control_container.h"
#include "app/crash/emergency_save.h"
#include "app/virtual_keys.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/display_commands.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "shop/account/account_requests.h"

namespace {

// Atomic because mouse moves add to them on the GUI thread while GetMouseEntropy may read them
// from another thread.
std::atomic<uint16_t> s_entropyX{0};
std::atomic<uint16_t> s_entropyY{0};

CString Tr(const char16_t* key)
{
    // A key without a translation is shown as it is, so the result is never built from a null
    // pointer.
    const char16_t* text = Translate(key);
    return CString(text != nullptr ? text : key);
}

// A total as the status text shows it: the number, or "Unknown" for -1.
CString TotalText(int32_t total)
{
    if (total == -1)
        return Tr(u"Unknown");
    CString text;
    text.Format(u"%d", total);
    return text;
}

// The paint's pixels (stored bottom-up, blue, green, red) as an image.
QImage ImageOfPaint(const CPaint& paint, int width, int height)
{
    // The requested size is cut to the buffer's, so the copy loop cannot read past the stored rows
    // or columns.
    const int w = std::min(width, paint.GetBufferWidth());
    const int h = std::min(height, paint.GetBufferHeight());
    // A paint without pixels or with an empty area gives a null image, which paintEvent and
    // SetStatusText both test for before drawing.
    if (!paint.HasPixels() || w <= 0 || h <= 0)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    const int rows = paint.GetBufferHeight();
    for (int y = 0; y < h; ++y) {
        // Row 0 of the image is the last one stored: with 600 rows, y = 0 reads row 599 and y =
        // 599 reads row 0. The flip counts from the buffer's full height, not from h, so a cut
        // height keeps the top of the picture. GetStride counts pixels here, hence the factor of 3
        // bytes.
        const uint8_t* source = paint.GetPixels() + static_cast<size_t>(rows - 1 - y) * paint.GetStride() * 3;
        QRgb* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x, source += 3)
            target[x] = qRgb(source[2], source[1], source[0]);
    }
    return image;
}

} // namespace

// Builds the bits one by one, so Shift and Ctrl together give ModifierShift | ModifierCtrl.
// Modifiers other than the three tested, such as the keypad flag, are dropped.
int32_t ModifierKeysOf(Qt::KeyboardModifiers modifiers)
{
    int32_t keys = ModifierNone;
    if (modifiers.testFlag(Qt::ShiftModifier))
        keys |= ModifierShift;
    if (modifiers.testFlag(Qt::ControlModifier))
        keys |= ModifierCtrl;
    if (modifiers.testFlag(Qt::AltModifier))
        keys |= ModifierAlt;
    return keys;
}

// Several held buttons combine into one mask; side buttons have no bit here and leave the result
// at MouseButtonNone when held alone.
int32_t MouseButtonsOf(Qt::MouseButtons buttons)
{
    int32_t held = MouseButtonNone;
    if (buttons.testFlag(Qt::LeftButton))
        held |= MouseButtonLeft;
    if (buttons.testFlag(Qt::RightButton))
        held |= MouseButtonRight;
    if (buttons.testFlag(Qt::MiddleButton))
        held |= MouseButtonMiddle;
    return held;
}

CWorkspaceView::CWorkspaceView(QWidget* parent, CDocumentShell& shell, CControlThreadShell* controlShell,
                               CViewLink* link)
    : QWidget(parent), m_document(shell, controlShell), m_link(link)
{
    m_document.SetScreen(this);
    // Qt then skips filling the background before paintEvent, which avoids flicker between the
    // erase and the image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is held, and hovering would not reach
    // the document.
    setMouseTracking(true);
    // Key events need the focus; this policy lets the canvas take it by click as well as by Tab.
    setFocusPolicy(Qt::StrongFocus);
    if (m_link != nullptr)
        m_link->Set(this);
    m_cursors.AttachWidget(this);
    if (CEmergencySaveGuard* guard = CEmergencySaveGuard::GetActive())
        guard->RegisterDocument(&m_emergencyDocument);
    m_timer.setInterval(kTimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CWorkspaceView::OnTimer);
    m_timer.start();
}

CWorkspaceView::~CWorkspaceView()
{
    m_timer.stop();
    {
        // A worker that asks the GUI thread now is answered at once.
        CGuiWaitScope waiting;
        // The workers stop before the link is cleared and the screen is detached, since until then
        // they may still call into the view.
        m_document.StopBackgroundThreads();
    }
    // The guard holds a pointer to a member of this view, so it is withdrawn before the members
    // are destroyed.
    if (CEmergencySaveGuard* guard = CEmergencySaveGuard::GetActive())
        guard->RegisterDocument(nullptr);
    if (m_link != nullptr)
        m_link->Set(nullptr);
    // m_document is the first member declared and so the last destroyed; by then m_image and
    // m_overlay are gone, and the document must not present to this view any more.
    m_document.SetScreen(nullptr);
}

// Ends the heartbeat along with the redraws and progress reports, as one timer drives them all.
void CWorkspaceView::StopTimer()
{
    m_timer.stop();
}

void CWorkspaceView::OnTimer()
{
    if (CEmergencySaveGuard* guard = CEmergencySaveGuard::GetActive())
        guard->Heartbeat();
    UpdateProgress();
}

// ---------------------------------------------------------------------------
// Progress and status text

void CWorkspaceView::UpdateProgress()
{
    // Reading and clearing the flag is one atomic step before the redraw. A picture finished
    // during Refresh sets the flag again and is shown at the next tick; clearing it afterwards
    // would lose that picture.
    if (m_document.PaintThread().newPicture.exchange(false))
        m_document.Refresh();
    SendExportProgress();
    UpdateStatusText();
}

void CWorkspaceView::SendExportProgress()
{
    CPublishProgress publish;
    // A running publish takes precedence: its progress is sent and the export check below is
    // skipped.
    if (m_publishProgress && m_publishProgress(publish)) {
        SendPublishProgress(publish);
        return;
    }
    // The comparison limits reports to the time the account is handling the export request; other
    // requests send nothing from here.
    if (m_account == nullptr ||
        m_account->GetCurrentCode() != static_cast<int32_t>(EAccountRequest::ExportImageToFile))
        return;
    CBackgroundThreadPaint& paint = m_document.PaintThread();
    const CBlock* block = paint.currentBlock.load();
    if (paint.passProgress.active.load() == 0 || block == nullptr)
        return;
    // Until the paint thread holds the export, the pass is the canvas's,
    // which the export waits for.
    // The block's counts as its renderer advances them: a large export
    // spends most of its time inside one block's render.
    m_document.Shell().Pages().ExportProgress(!paint.HoldsExport(), block->name,
                                              paint.passProgress.done.load(), paint.passProgress.total.load(),
                                              paint.progress.current.load(), paint.progress.limit.load());
}

void CWorkspaceView::SendPublishProgress(const CPublishProgress& publish)
{
    // Uploading is reported from the publish record alone, so it does not depend on an active
    // paint pass as the rendering states below do.
    if (publish.state == CPublishRecord::kUploading) {
        m_document.Shell().Pages().PublishUploadProgress(publish.label, publish.step, publish.stepCount);
        return;
    }
    if (publish.state != CPublishRecord::kRendering && publish.state != CPublishRecord::kExporting)
        return;
    CBackgroundThreadPaint& paint = m_document.PaintThread();
    const CBlock* block = paint.currentBlock.load();
    // Between passes there is no block to name, so this tick sends nothing.
    if (paint.passProgress.active.load() == 0 || block == nullptr)
        return;
    const CString prefix = publish.state == CPublishRecord::kRendering
                               ? Translated(CString(u"Waiting for render - "))
                               : publish.label;
    m_document.Shell().Pages().PublishRenderProgress(
        prefix, block->name, paint.passProgress.done.load(), paint.passProgress.total.load(),
        paint.progress.current.load(), paint.progress.limit.load(), publish.step, publish.stepCount);
}

void CWorkspaceView::UpdateStatusText()
{
    CBackgroundThreadPaint& paint = m_document.PaintThread();
    // The counters belong to the export's pass now, so the corner text is left as it is.
    if (paint.HoldsExport())
        return;
    if (paint.passProgress.active.load() != 0) {
        const CBlock* block = paint.currentBlock.load();
        const CString name = block != nullptr ? block->name : CString();
        CString text;
        // For a block named star, pass counts 2 and 5 and block counts 40 and -1, the text is
        // "star, 2/5, 40/Unknown". The counters are loaded one after another while the paint
        // thread runs, so they may come from slightly different moments.
        text.Format(u"%s, %d/%s, %d/%s", name.GetString(), paint.passProgress.done.load(),
                    TotalText(paint.passProgress.total.load()).GetString(), paint.blockProgress.done.load(),
                    TotalText(paint.blockProgress.total.load()).GetString());
        SetStatusText(text);
        return;
    }
    // Once no pass is active the text is removed, and an overlay already marked cleared spares
    // idle ticks the redraw.
    if (!m_overlay.IsCleared()) {
        m_overlay.MarkCleared();
        SetStatusText(CString());
    }
}

void CWorkspaceView::SetStatusText(const CString& text)
{
    // Only the corner is recomposed and shown again.
    const QImage& corner = m_overlay.SetText(text);
    // Before the first canvas is presented there is nothing to draw on; the overlay has the text
    // already, and PresentCanvas stamps it later.
    if (m_image.isNull())
        return;
    QPainter painter(&m_image);
    painter.drawImage(0, 0, corner);
    painter.end();
    update(QRect(0, 0, CStatusOverlay::kWidth, CStatusOverlay::kHeight));
}

void CWorkspaceView::ShowRefusedMark()
{
    SetStatusText(u"!");
}

void CWorkspaceView::ShowStarMark()
{
    SetStatusText(u"*");
}

// ---------------------------------------------------------------------------
// Calls of other threads

void CWorkspaceView::QueueProgressUpdate()
{
    // A queued call runs from the GUI thread's event loop, even when queued on that thread. With
    // the view as context object, Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { UpdateProgress(); }, Qt::QueuedConnection);
}

void CWorkspaceView::RefreshPanel()
{
    m_document.NotifyControl();
}

void CWorkspaceView::QueuePanelRefresh()
{
    QMetaObject::invokeMethod(
        this, [this] { RefreshPanel(); }, Qt::QueuedConnection);
}

void CWorkspaceView::AddHistoryOnGuiThread(const CString& text)
{
    // Capturing the text by reference relies on the caller waiting here; a queued call would need
    // a copy.
    RunOnGuiThread([this, &text] {
        m_document.RecordHistory(text);
        return true;
    });
}

bool CWorkspaceView::OpenPathOnGuiThread(const CString& path, const CString& errorText)
{
    // Stays false when the GUI thread does not run the call, so false means either a failed
    // opening or one that was not attempted.
    bool opened = false;
    RunOnGuiThread([&] {
        opened = m_document.OpenDocument(path, errorText);
        return true;
    });
    return opened;
}

bool CWorkspaceView::SaveOnGuiThread()
{
    bool saved = false;
    RunOnGuiThread([&] {
        saved = m_document.SaveDocument();
        return true;
    });
    return saved;
}

void CWorkspaceView::QueueSave()
{
    QMetaObject::invokeMethod(
        this, [this] { m_document.SaveDocument(); }, Qt::QueuedConnection);
}

void CWorkspaceView::RunContainerModal(const CString& name)
{
    const CString id = name.IsEmpty() ? CString(u"dialog") : name;
    if (id != u"dialog" && id != u"color_select")
        return;
    if (CControlDialogContainer* container = GetDialogContainer(id))
        container->DoModalAnyThread(false);
}

void CWorkspaceView::QueueContainerModal(const CString& name)
{
    // The name is captured by value because the caller has usually returned by the time the call
    // runs.
    QMetaObject::invokeMethod(
        this, [this, name] { RunContainerModal(name); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The surface

void CWorkspaceView::PresentCanvas(CPaintNormal& canvas)
{
    // A canvas without pixels leaves the last picture on show instead of blanking the view.
    if (!canvas.HasPixels())
        return;
    m_overlay.Stamp(canvas);
    m_image = ImageOfPaint(canvas, canvas.CPaintBase::width, canvas.CPaintBase::height);
    update();
}

void CWorkspaceView::GetCanvasCursorPosition(int& x, int& y)
{
    // The pointer may be outside the widget, so the coordinates can be negative or beyond its
    // size.
    const QPoint position = mapFromGlobal(QCursor::pos());
    x = position.x();
    y = position.y();
}

void CWorkspaceView::SetCanvasCursor(int32_t cursorId)
{
    m_cursors.SetCursor(cursorId);
}

void CWorkspaceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_image.isNull())
        painter.drawImage(0, 0, m_image);
}

bool CWorkspaceView::ShowsFittedCanvas() const
{
    // The fit is tried on a copy of the view, leaving the document's own zoom and scroll
    // untouched. Exact comparison suits this, since the same fit over the same size gives the same
    // numbers, and a zoom or scroll that differs at all counts as the user's.
    CPaintNormal fitted;
    fitted.CopyView(m_document);
    double fx = 1, fy = 1;
    m_document.GetAspectFactors(fx, fy);
    return fitted.FitToRect(0, 0, fx, fy, CDisplayCommands::kZoomFileWheel) &&
           fitted.zoom == m_document.zoom && fitted.scrollX == m_document.scrollX &&
           fitted.scrollY == m_document.scrollY;
}

void CWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A picture shown whole, as a new or opened one is, is fitted to the new
    // size (a maximised window shows it larger); a view the user zoomed or
    // scrolled keeps its zoom and scroll.
    const bool refit = ShowsFittedCanvas();
    // The fit test had to come first, because it measures against the size that this call
    // replaces. A 20 x 10 widget still gives the document a 40 x 30 surface.
    m_document.SetSize(std::max(QWidget::width(), kMinWidth), std::max(QWidget::height(), kMinHeight));
    if (refit)
        m_document.DisplayCommands().OnZoomFile();
    m_document.Refresh();
}

// ---------------------------------------------------------------------------
// Input

void CWorkspaceView::ClosePopup()
{
    if (CControlDialogContainer* dialog = GetDialogContainer(u"dialog"))
        dialog->EndWithMode(true);
}

void CWorkspaceView::mousePressEvent(QMouseEvent* event)
{
    ClosePopup();
    const QPoint at = event->position().toPoint();
    OnMouseDown(event->button(), at.x(), at.y(), event->modifiers());
}

void CWorkspaceView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        ClosePopup();
    OnMouseUp(event->button(), at.x(), at.y(), event->modifiers());
}

void CWorkspaceView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The cast wraps as the sum does: an x of -1, possible while dragging outside the widget, adds
    // 65535, and 65530 plus 10 gives 4.
    s_entropyX.fetch_add(static_cast<uint16_t>(at.x()));
    s_entropyY.fetch_add(static_cast<uint16_t>(at.y()));
    // The document stores the position itself once the move is handled: a
    // drag that starts on this move measures from where the button went down.
    OnMouseMove(event->buttons(), at.x(), at.y(), event->modifiers());
}

void CWorkspaceView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a left double click is the double click alone.
    if (event->button() != Qt::LeftButton) {
        // Qt sends the second press of a quick pair as a double click instead of a press, so for
        // the other buttons it is passed on as the press it replaces.
        mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    OnDoubleClick(at.x(), at.y(), event->modifiers());
}

void CWorkspaceView::wheelEvent(QWheelEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Only the vertical turn is passed on; a purely horizontal one gives 0 here and is dropped in
    // OnMouseWheel.
    OnMouseWheel(at.x(), at.y(), event->angleDelta().y(), event->modifiers());
    event->accept();
}

void CWorkspaceView::keyPressEvent(QKeyEvent* event)
{
    OnKeyDown(event->key(), event->modifiers());
}

void CWorkspaceView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The canvas no longer receives the mouse: a running gesture ends here.
    m_document.Interaction().OnCaptureLost();
}

// Where the document's canvas operations are connected.
void CWorkspaceView::OnMouseDown(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers)
{
    // The right button acts on its press and without a position, which is why OnMouseUp has no
    // branch for it.
    switch (button) {
    case Qt::LeftButton:
        m_document.Interaction().OnLButtonDown(x, y, ModifierKeysOf(modifiers));
        return;
    case Qt::MiddleButton:
        m_document.Interaction().OnMButtonDown(x, y);
        return;
    case Qt::RightButton:
        m_document.Interaction().OnMouseRightClicked();
        return;
    default:
        return;
    }
}

void CWorkspaceView::OnMouseUp(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers)
{
    if (button == Qt::LeftButton)
        m_document.Interaction().OnLButtonUp(x, y, ModifierKeysOf(modifiers));
    else if (button == Qt::MiddleButton)
        m_document.Interaction().OnMButtonUp();
}

void CWorkspaceView::OnMouseMove(Qt::MouseButtons buttons, int x, int y, Qt::KeyboardModifiers modifiers)
{
    m_document.Interaction().OnMouseMove(x, y, MouseButtonsOf(buttons), ModifierKeysOf(modifiers));
}

void CWorkspaceView::OnMouseWheel(int x, int y, int delta, Qt::KeyboardModifiers)
{
    if (delta != 0)
        m_document.Interaction().OnMouseWheel(x, y, delta);
}

void CWorkspaceView::OnDoubleClick(int, int, Qt::KeyboardModifiers)
{
    m_document.Interaction().OnDoubleClick();
}

void CWorkspaceView::OnKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const int32_t virtualKey = VirtualKeyFromQtKey(key);
    // A key without a virtual-key code maps to 0 and does not reach the document.
    if (virtualKey != 0)
        m_document.Interaction().OnKeyDown(virtualKey, ModifierKeysOf(modifiers));
}

// ---------------------------------------------------------------------------

void GetMouseEntropy(uint16_t& x, uint16_t& y)
{
    // Two separate loads: a move between them can pair the old x with the new y, so the values are
    // not a consistent position.
    x = s_entropyX.load();
    y = s_entropyY.load();
}
