// The windows that give the page host's pages a place in the program: the
// container of the "tool" page in the main frame's right pane (with the
// shadow that hides the page while it is resized), the two dialog containers
// in which the "dialog" and "color_select" pages pop up, and the HTML
// message box, the program's way of asking the user through the "dialog"
// page.
//
// The page windows belong to another process: the program sends the host a
// container window id and a size ("#shell_window"), and the host re-parents
// its window onto it and shows it; closing a dialog gives the page window
// back to the root, hidden.
//
// A dialog container is hidden when it ends, never closed: Qt destroys the X
// window of a closed window, and X destroys the windows inside it with it, so
// closing would take the page host's page window away for good (the next
// opening would show an empty box). Each container keeps one X window for
// the program's life.
//
// Rules kept here:
//  - One question at a time: a question from another thread waits (under a
//    lock) for the one before it, and a container that is already open is
//    not run modally again (a question waits until it has closed).
//  - Other threads reach the GUI thread through a blocking queued call that
//    is never made from the GUI thread itself. While the GUI thread waits for
//    the workers (CGuiWaitScope), a call that has not started yet is given
//    up (a question then answers its default), so a worker asking while the
//    GUI thread waits for it does not deadlock.
//  - Message texts are HTML: callers escape what they did not write.
//  - A question never waits on a page that is gone: while the page host is
//    lost (and until a new one has its windows), and when the page of an
//    open box is lost meanwhile, the question is asked in a native box with
//    the same text and buttons. An open pop-up whose page is lost ends as
//    cancelled; its next opening places the new host's page window in it.
//
// Threads: the windows on the GUI thread; ShowMessage, DoModalAnyThread,
// ResultCode and RunOnGuiThread from any thread.
#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/wide_string.h"

// ---------------------------------------------------------------------------
// Calls from other threads

bool IsGuiThread();

// Runs `call` on the GUI thread and waits until it has run: at once on the
// GUI thread, else queued. A call that returns false is not finished (what it
// needs is busy) and is run again a little later. False when the call was
// given up: no application, or the GUI thread waits for the workers.
bool RunOnGuiThread(const std::function<bool()>& call);

// Marks the GUI thread as waiting for worker threads for its lifetime.
class CGuiWaitScope {
public:
    CGuiWaitScope();
    ~CGuiWaitScope();
    CGuiWaitScope(const CGuiWaitScope&) = delete;
    CGuiWaitScope& operator=(const CGuiWaitScope&) = delete;
    static bool IsWaiting();
};

// ---------------------------------------------------------------------------
// The "tool" page

// A snapshot of the screen shown over the "tool" page while it is resized.
class CWindowShadow : public QWidget {
public:
    explicit CWindowShadow(QWidget* parent);
    // Copies the screen area (screen coordinates) into the snapshot and shows
    // it; all four -1: the shadow's own area. When the area differs from the
    // shadow's own, the rest is white with a black border.
    void Capture(int x, int y, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_snapshot;
};

// The window in the control pane onto which the host places the "tool" page;
// its poll timer drives the channel.
class CControlContainer : public QWidget {
public:
    static constexpr int kPollTimerId = 2134322;
    static constexpr int kPollIntervalMs = 100;
    // Until the pages report they are ready, the channel is also polled this
    // often: the main window shows once the third page's "intialize" is taken,
    // one message a step, and at the poll timer's pace three of them would
    // hold it back by up to three intervals.
    static constexpr int kStartPollIntervalMs = 10;

    explicit CControlContainer(QWidget* parent);
    ~CControlContainer() override;

    // Waits, keeping `pump` called, until the host has published its page
    // windows, adopts them with the "tool" page in this window and starts the
    // poll timer (and the start's quicker poll).
    void Adopt(const std::function<void()>& pump);
    // Takes the pane's size: an unchanged size only raises the "tool" page;
    // a new one is hidden behind the shadow until the page is raised again.
    void Place(int width, int height);
    bool IsAdopted() const { return m_adopted; }
    uint32_t NativeId();
    // After the channel restarted the page host: adopts the new host's windows
    // in steps of the event loop, the "tool" page in this window at its size,
    // and then tells `done` whether they came.
    void AdoptRestarted(std::function<void(bool adopted)> done);

private:
    void OnPollTimer();
    void OnStartPollTimer();
    void OnAdoptTimer();

    CWindowShadow* m_shadow;
    QTimer m_pollTimer;
    QTimer m_startPollTimer;
    QTimer m_adoptTimer;
    std::function<void(bool)> m_adoptDone;
    QSize m_placed;
    bool m_adopted = false;
};

// ---------------------------------------------------------------------------
// The pop-up pages

class CControlDialogContainer : public QDialog {
public:
    static constexpr int kCaptureTimerId = 213421;
    enum EResult : int32_t { ResultNone = 0, ResultCancelled = 1, ResultConfirmed = 2 };

    explicit CControlDialogContainer(const CString& windowId);
    ~CControlDialogContainer() override;

    const CString& WindowId() const { return m_windowId; }

    // Runs the container modally: on the GUI thread it returns the result
    // code; from another thread it posts (post) or waits for the run, and
    // returns 0. An open container is not run again.
    int32_t DoModalAnyThread(bool post);
    // The HTML message box (on the "dialog" container): the answer of the
    // button chosen (Enter: the default one); DismissMessageAnswer when it
    // was closed with Escape or its close button; the default one when it
    // could not be asked. Buttons that name none show an "OK" button.
    // A title, text or button list that is a dictionary key is shown in the
    // current language.
    CString ShowMessage(const CString& title, const CString& text, const CString& buttons);

    // The title; one that is a dictionary key is shown in the language that
    // is current when the container opens.
    void SetTitle(const CString& title);
    void SetResizable(bool resizable);
    void SetRequestedSize(int width, int height);
    // Makes the client area the requested size and places the page in it.
    void ApplySize();
    // Ends an open container; `sendClear` tells whether the page is sent
    // "clear" (a colour view switch keeps the page as it is).
    void EndWithMode(bool sendClear);
    // On while a system dialog runs over the container: the outside-click
    // capture is let go, and taken again when it ends.
    void SuspendCapture(bool on);
    // The answer the page sent for the message box.
    void SetAnswer(const CString& answer);
    // The page shown in the container is gone (its renderer or its host
    // ended): an open message box is asked again in a native box, any other
    // open container ends as cancelled.
    void OnPageLost();

    int32_t ResultCode() const { return m_result.load(); }
    void ResetResultCode() { m_result.store(ResultNone); }
    bool IsOpen() const { return m_open; }
    bool IsCaptureSuspended() const { return m_captureSuspended; }
    bool IsMessageMode() const { return m_messageMode; }
    QSize RequestedSize() const { return QSize(m_width, m_height); }

protected:
    void accept() override;
    void reject() override;
    // Hides the container and ends its modal loop; the window stays.
    void done(int result) override;
    // A close request (the window manager's close box) cancels; the window
    // stays.
    void closeEvent(QCloseEvent* event) override;
    // In the message box, Enter answers the default button; Escape cancels
    // (as everywhere).
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int32_t RunModal();
    // Shows the container application-modal and turns the event loop until
    // it is hidden again.
    void RunModalLoop();
    CString ShowMessageHere(const CString& title, const CString& text, const CString& buttons);
    void OnCaptureTimer();
    void PlacePage();
    void ReleaseCapture();
    void ApplyResizable();
    // The client area at the requested size, with the resizable setting.
    void ResizeClient();

    CString m_windowId;
    int m_width = 300;
    int m_height = 300;
    CString m_title{u"Dialog"};
    bool m_resizable = false;
    CString m_answer;
    CString m_enterAnswer;
    bool m_messageMode = false;
    bool m_sendClear = true;
    bool m_captureHeld = false;
    bool m_captureSuspended = false;
    bool m_open = false;
    bool m_askNatively = false;
    std::atomic<int32_t> m_result{ResultNone};
    QTimer m_captureTimer;
    QPointer<QEventLoop> m_loop;
};

// The default answer of a list of buttons ("[Save]*Save[Discard]...").
CString DefaultMessageAnswer(const CString& buttons);
// One button of a list: "[answer]label", with "*" before the label of the
// default one.
struct SMessageButton {
    CString answer;
    CString label;
    bool isDefault = false;
};
// The buttons of a list in their order; a button without an answer is left out.
std::vector<SMessageButton> MessageButtonList(const CString& buttons);
// The message box asked in a native box (the pages are gone): the same title,
// HTML text and buttons, the answer of the button chosen (Enter: the default
// one); DismissMessageAnswer when it was closed otherwise.
CString AskInNativeBox(const CString& title, const CString& text, const CString& buttons);
// The buttons a message box shows: the caller's, or a single default "OK"
// button (its label translated) when they hold none, so that every box can
// be closed with a button, Enter or Escape.
CString MessageButtons(const CString& buttons);
// The answer of a box closed without a button (Escape, the window's close
// button): the "Cancel" button's when the box has one, else the default.
CString DismissMessageAnswer(const CString& buttons);
// The container of a page ("dialog" or "color_select"), or null.
CControlDialogContainer* GetDialogContainer(const CString& windowId);
// The page's answer to the message box: kept, and the box closed.
void OnMessageSelected(const CString& answer);
// Closes the open pop-ups ("dialog", then "color_select"), each sending "clear".
void CloseDialogContainers();
