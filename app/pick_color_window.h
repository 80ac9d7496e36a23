// The screen colour picker: a full-screen, topmost window over a snapshot of
// the screen, with the colour-pick cursor. A left click hands the red, green
// and blue of the snapshot pixel under the mouse to the program's callback
// (the document's SendPickedColor) and closes the picker; a right click or
// any key closes it without a colour.
//
// While it is open the calling page container's mouse capture is suspended
// (unless it already was, for another picker), and with the minimise flag
// the main frame leaves the screen before the snapshot is taken and comes
// back when the picker closes. The window deletes itself when it closes.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

// What the picker asks of the page container that started it.
class CCaptureHolder {
public:
    virtual bool IsCaptureSuspended() const = 0;
    // Marks the capture suspended and lets go of the mouse.
    virtual void SuspendCapture() = 0;
    // Ends the suspension: takes the mouse again if it held it, and comes to
    // the top.
    virtual void ResumeCapture() = 0;

protected:
    ~CCaptureHolder() = default;
};

struct CPickColorRequest {
    // Minimised while picking and restored afterwards (may be null).
    QWidget* mainFrame = nullptr;
    // The calling page container (may be null).
    CCaptureHolder* container = nullptr;
    // Receives the colour of a left click.
    std::function<void(int32_t red, int32_t green, int32_t blue)> onPicked;
    // Runs when the picker closes, with or without a colour (the document
    // clears its colour-picking flag).
    std::function<void()> onClosed;
    // Takes the snapshot; the screen by default.
    std::function<QImage()> grab;
};

class CPickColorWindow : public QWidget {
public:
    // The time the main frame is given to leave the screen.
    static constexpr int kMinimiseDelayMs = 230;

    CPickColorWindow(bool minimise, CPickColorRequest request);
    ~CPickColorWindow() override;

    const QImage& GetSnapshot() const { return m_snapshot; }
    bool HasContainer() const { return m_container != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Begin();
    void TakeSnapshotAndShow();
    void Finish();

    bool m_minimise;
    CPickColorRequest m_request;
    CCaptureHolder* m_container = nullptr;
    QImage m_snapshot;
    bool m_finished = false;
};

// The whole primary screen (X11: the root window).
QImage GrabScreen();

// Opens the picker. The returned window lives until it closes.
CPickColorWindow* StartPickColor(bool minimise, CPickColorRequest request);
