// The main window: a frame split into the canvas on the left (the workspace
// view, three quarters of the width) and the control pane on the right (a
// quarter), over which the "tool" page is placed. The frame stays hidden
// until the pages are ready.
//
// Closing the frame asks to save the picture (cancel keeps everything as it
// was), then stops the hang watchdog and the view's timer; the frame is then
// hidden and the closed handler ends the application's loop, after which the
// program destroys the frame: the view stops the document's workers, and the
// "tool" container closes the pages.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <functional>

class QSplitter;
class CControlContainer;
class CViewLink;
class CWorkspaceView;
class CDocumentShell;
class CControlThreadShell;

// The control pane: keeps the "tool" container over its whole area.
class CControlView : public QWidget {
public:
    static constexpr int kContainerId = 2021401;

    explicit CControlView(QWidget* parent);
    ~CControlView() override;

    // Moves the container to the pane's area, when it exists.
    void PlaceContainer();
    CControlContainer* Container() const { return m_container; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CControlContainer* m_container;
};

class CMainFrame : public QMainWindow {
public:
    // The canvas view sets the link (may be null) while it lives.
    CMainFrame(CDocumentShell& documentShell, CControlThreadShell* controlShell, CViewLink* link = nullptr);
    ~CMainFrame() override;

    // Lays the panes out at the frame's size and lets the "tool" container
    // adopt the page windows, calling `pump` while it waits.
    void CreateClient(const std::function<void()>& pump);
    // Shows the frame, makes it the active window and brings it forward.
    void ShowAndActivate();
    // Runs `then` from the event loop once the frame has been exposed and
    // drawn (at the latest kDrawnWaitMs after this call: a frame that is
    // never exposed does not hold it up). Nothing runs once the frame has gone.
    void RunOnceDrawn(std::function<void()> then);
    static constexpr int kDrawnWaitMs = 1000;
    // Called once the frame has closed (the application ends its loop).
    void SetClosedHandler(std::function<void()> closed) { m_closed = std::move(closed); }

    CWorkspaceView* View() const { return m_view; }
    CControlView* ControlView() const { return m_controlView; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSplitter* m_splitter;
    CWorkspaceView* m_view;
    CControlView* m_controlView;
    std::function<void()> m_closed;
};

// The one main frame, or null.
CMainFrame* GetMainFrame();

// Hides the main frame on the fatal path, from whatever thread failed: the
// GUI thread may be the one that broke, so the window is unmapped through a
// display connection of the caller's own. Nothing before the frame was shown.
void HideMainFrameOnFatalPath();

// Centres the window on its screen at a size: each of width and height is -1
// (keep), -2 (half the screen), -3 (the larger of the current size and half
// the screen) or pixels. Nothing without a window.
void CenterWindowOnScreen(QWidget* window, int width, int height);
