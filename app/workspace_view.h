// The canvas: the widget that is at the same time the picture document (it
// derives from CLumivor, so the document lives exactly as long as the view)
// and shows the document's pixels, with a hit record for each of them so
// that clicks and hovers reach the block, curve or point under the pointer.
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
// Threads: the widget and the document's data on the GUI thread; the Post
// and ...OnGuiThread calls, GetWorkspaceView and GetMouseEntropy from any
// thread.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/cursors.h"
#include "app/qt_document_shell.h"
#include "app/status_overlay.h"
#include "document/lumivor.h"
#include "foundation/queues/message_queue.h"
#include "shop/account/publish.h"

class CWorkspaceView : public QWidget, public CLumivor {
public:
    static constexpr int kTimerId = 10000;
    static constexpr int kTimerIntervalMs = 100;
    // The document's surface is never smaller than this.
    static constexpr int kMinWidth = 40;
    static constexpr int kMinHeight = 30;

    CWorkspaceView(QWidget* parent, CDocumentShell& shell, CControlThreadShell* controlShell);
    ~CWorkspaceView() override;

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

    // The surface's slots: Present stamps the status text into the pixels and
    // shows them; the cursor position is in the view's coordinates.
    void Present() override;
    void GetCursorPosition(int& x, int& y) override;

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

    CEmergencyDocumentOfLumivor m_emergencyDocument{*this};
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

// The one workspace view, or null.
CWorkspaceView* GetWorkspaceView();

// The two 16-bit accumulators of the mouse moves over the canvas (x and y,
// wrapping), which the request scrambling reads.
void GetMouseEntropy(uint16_t& x, uint16_t& y);
