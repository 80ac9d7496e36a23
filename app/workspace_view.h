// The canvas: the widget that owns the picture document (so the document
// lives exactly as long as the view) and shows the document's pixels, with a
// hit record for each of them so that clicks and hovers reach the block,
// curve or point under the pointer. The document shows its pixels and reads
// the pointer through the view as its screen (CCanvasScreen).
// It carries the program's heartbeat: a 100 ms timer that feeds the hang
// watchdog, redraws the canvas when the paint thread has a new picture and
// keeps the status text in the canvas corner up to date.
//
// Other threads reach the view through a few calls: the Queue... calls queue
// the work for the GUI thread and return; the ...OnGuiThread calls wait for
// the GUI thread to do it (never called from it) and give up when the GUI
// thread waits for the workers. The canvas's mouse and key
// events each go through one On... function, which hands them to the
// document's canvas interaction in window pixels (left, middle and right
// button, moves with the held buttons, the wheel at 120 a notch, the left
// double click, keys as virtual-key codes); losing the focus ends a running
// gesture as a lost mouse capture does.
//
// The program's parts that need the view are handed a CViewLink at the
// start: the view sets it while it lives, and they find the view there.
//
// Threads: the widget and the document's data on the GUI thread; the Post
// and ...OnGuiThread calls, CViewLink::Get and GetMouseEntropy from any
// thread.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>

#include "app/cursors.h"
#include "app/qt_document_shell.h"
#include "app/status_overlay.h"
#include "document/lumivor.h"
#include "foundation/queues/message_queue.h"
#include "shop/account/publish.h"

class CWorkspaceView;

// Where the program's parts find the canvas view: set by the view while it
// lives (from its construction to after its workers stopped), null
// otherwise.
class CViewLink {
public:
    CWorkspaceView* Get() const { return m_view.load(); }
    void Set(CWorkspaceView* view) { m_view.store(view); }

private:
    std::atomic<CWorkspaceView*> m_view{nullptr};
};

// The linked view, or null (no link, or no view now).
inline CWorkspaceView* ViewOf(const CViewLink* link)
{
    return link != nullptr ? link->Get() : nullptr;
}

class CWorkspaceView : public QWidget, private CCanvasScreen {
public:
    static constexpr int kTimerId = 10000;
    static constexpr int kTimerIntervalMs = 100;
    // The document's surface is never smaller than this.
    static constexpr int kMinWidth = 40;
    static constexpr int kMinHeight = 30;

    // The view sets the link (may be null) while it lives.
    CWorkspaceView(QWidget* parent, CDocumentShell& shell, CControlThreadShell* controlShell,
                   CViewLink* link = nullptr);
    ~CWorkspaceView() override;

    // The document the view shows, for the command target, the tool panel's
    // build and tests; the program's other parts use the doors below.
    CLumivor& Document() { return m_document; }
    const CLumivor& Document() const { return m_document; }
    // What the program asks of the document, and what the shop may do.
    CProgramDoor& Program() { return m_document; }
    CShopDoor& Shop() { return m_document; }
    // What the tool panel's build reads.
    CPanelView& Panel() { return m_document; }

    void StopTimer();
    // The account thread's queue: while it handles the export to a file, the
    // timer sends the render's progress to the "dialog" page. Null: none.
    void SetAccount(const CMessage* account) { m_account = account; }
    // Where the running publish's progress is read (the account's
    // GetPublishProgress; false while none runs). Empty: none.
    void SetPublishProgressSource(std::function<bool(CPublishProgress&)> source)
    {
        m_publishProgress = std::move(source);
    }
    bool IsTimerRunning() const { return m_timer.isActive(); }

    // ---- The timer's step and the calls of other threads ----
    // Redraws a new picture, sends the export's progress to the "dialog" page
    // and updates the status text (not while the paint thread holds an
    // export, whose pass is not the canvas's).
    void UpdateProgress();
    void QueueProgressUpdate();
    // Has the control worker build the tool panel again.
    void RefreshPanel();
    void QueuePanelRefresh();
    // Adds a line to the undo history.
    void AddHistoryOnGuiThread(const CString& text);
    // Opens the document at the path; errorText is shown when it cannot be read.
    bool OpenPathOnGuiThread(const CString& path, const CString& errorText);
    // Saves the document where it was saved (asks for a file when it has none).
    bool SaveOnGuiThread();
    void QueueSave();
    // Runs the container of the page ("dialog", "color_select"; empty means
    // "dialog") modally on the GUI thread.
    void RunContainerModal(const CString& name);
    void QueueContainerModal(const CString& name);

    // ---- The canvas's input; the document's operations are connected here ----
    void OnMouseDown(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers);
    void OnMouseUp(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers);
    void OnMouseMove(Qt::MouseButtons buttons, int x, int y, Qt::KeyboardModifiers modifiers);
    void OnMouseWheel(int x, int y, int delta, Qt::KeyboardModifiers modifiers);
    void OnDoubleClick(int x, int y, Qt::KeyboardModifiers modifiers);
    void OnKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // ---- What the document shows through the view ----
    void SetCanvasCursor(int32_t cursorId);
    // The no-edit notice ("!") and the star mark ("*") in the status corner.
    void ShowRefusedMark();
    void ShowStarMark();
    void SetStatusText(const CString& text);
    const CStatusOverlay& StatusOverlay() const { return m_overlay; }
    // The picture as last presented.
    QImage PresentedImage() const { return m_image; }

    // Shows the document's canvas as it is now.
    void Present() { m_document.Present(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Whether zoom and scroll are those of the whole canvas fitted into the
    // present size, as a new or opened picture is shown.
    bool ShowsFittedCanvas() const;
    void OnTimer();
    void SendExportProgress();
    // The running publish's progress: the preview renders, then the upload.
    void SendPublishProgress(const CPublishProgress& publish);
    void UpdateStatusText();
    // Closes the "dialog" pop-up, as a click outside it does.
    void ClosePopup();

    // The document's screen: PresentCanvas stamps the status text into the
    // pixels and shows them; the cursor position is in the view's
    // coordinates.
    void PresentCanvas(CPaintNormal& canvas) override;
    void GetCanvasCursorPosition(int& x, int& y) override;

    CLumivor m_document;
    CViewLink* m_link;
    CEmergencyDocumentOfLumivor m_emergencyDocument{m_document};
    QTimer m_timer;
    CStatusOverlay m_overlay;
    CCursor m_cursors;
    QImage m_image;
    const CMessage* m_account = nullptr;
    std::function<bool(CPublishProgress&)> m_publishProgress;
};

// Qt's modifiers and held buttons as the canvas interaction's EModifierKey
// and EMouseButton bits.
int32_t ModifierKeysOf(Qt::KeyboardModifiers modifiers);
int32_t MouseButtonsOf(Qt::MouseButtons buttons);

// The two 16-bit accumulators of the mouse moves over the canvas (x and y,
// wrapping), which the request scrambling reads.
void GetMouseEntropy(uint16_t& x, uint16_t& y);
