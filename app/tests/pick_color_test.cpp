// The screen colour picker over a fake snapshot: a left click hands the
// pixel's colour on, a right click or a key picks nothing, and the main frame
// and the calling container are put back however it ends.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/pick_color_window.h"

namespace {

// Keeps counters beside the flag: a repeated suspend or resume leaves the flag as it was but still
// shows in the counts.
class CFakeContainer : public CCaptureHolder {
public:
    bool IsCaptureSuspended() const override { return suspended; }
    void SuspendCapture() override
    {
        suspended = true;
        ++suspends;
    }
    void ResumeCapture() override
    {
        suspended = false;
        ++resumes;
    }
    bool suspended = false;
    int suspends = 0;
    int resumes = 0;
};

// What the picker's callbacks reported. Both members accumulate, so a colour handed on twice or a
// second close is noticed.
struct CPickRecord {
    std::vector<std::array<int, 3>> colours;
    int closed = 0;
};

// A 40 x 30 snapshot: red on the left half, blue on the right.
QImage Snapshot()
{
    QImage image(40, 30, QImage::Format_RGB32);
    // Blue fills the whole image first and the loop then overwrites x 0 to 19 with red, so x = 20
    // is the first blue column.
    image.fill(QColor(10, 20, 250));
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, qRgb(250, 20, 10));
    }
    return image;
}

// The callbacks hold the record by reference, so it must outlive the picker. Tests that need
// another grab or a main frame change the returned request before starting.
CPickColorRequest Request(CPickRecord& record, CCaptureHolder* container = nullptr)
{
    CPickColorRequest request;
    request.container = container;
    request.onPicked = [&record](int32_t r, int32_t g, int32_t b) { record.colours.push_back({r, g, b}); };
    request.onClosed = [&record] { ++record.closed; };
    request.grab = [] { return Snapshot(); };
    return request;
}

// The position is in window coordinates and may lie outside the window, as the event goes straight
// to it. sendEvent returns only after the handler has run, so its effects can be checked at once.
void Press(QWidget* window, Qt::MouseButton button, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), window->mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

// Runs an event loop rather than sleeping, so that timers on this thread can fire meanwhile.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the closed window delete itself.
bool IsGone(const QPointer<CPickColorWindow>& window)
{
    // Deferred deletions otherwise wait for the event loop, which these tests mostly do not run.
    // Only deletions already requested are carried out, so a picker that is still open leaves the
    // pointer set and the result false.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}

TEST(PickColor, LeftClickHandsOnThePixelUnderTheMouse)
{
    struct Case {
        QPoint at;
        bool picked;
        std::array<int, 3> colour;
    };
    // x = 5 lies in the red half and x = 30 in the blue one, with y = 29 the last row. x = 60 is
    // past the width of 40: no colour is expected, yet the picker still closes.
    const Case cases[] = {
        {QPoint(5, 5), true, {250, 20, 10}},
        {QPoint(30, 29), true, {10, 20, 250}},
        {QPoint(60, 10), false, {}}, // off the snapshot
    };
    for (const Case& c : cases) {
        CPickRecord record;
        QPointer<CPickColorWindow> window = StartPickColor(false, Request(record));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->GetSnapshot().size(), QSize(40, 30));
        Press(window, Qt::LeftButton, c.at);
        EXPECT_TRUE(IsGone(window));
        // Must stop the test on a mismatch, since the next check reads the first entry.
        ASSERT_EQ(record.colours.size(), c.picked ? 1u : 0u) << c.at.x();
        if (c.picked) {
            EXPECT_EQ(record.colours[0], c.colour);
        }
        EXPECT_EQ(record.closed, 1);
    }
}

TEST(PickColor, RightClickOrAKeyClosesWithoutAColour)
{
    for (bool key : {false, true}) {
        CPickRecord record;
        QPointer<CPickColorWindow> window = StartPickColor(false, Request(record));
        if (key) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &event);
        } else {
            Press(window, Qt::RightButton, QPoint(5, 5));
        }
        EXPECT_TRUE(IsGone(window)) << key;
        EXPECT_TRUE(record.colours.empty()) << key;
        EXPECT_EQ(record.closed, 1) << key;
    }
}

TEST(PickColor, MinimisesTheFrameBeforeTheSnapshotAndRestoresIt)
{
    QWidget frame;
    frame.show();
    CPickRecord record;
    bool frameMinimisedAtGrab = false;
    CPickColorRequest request = Request(record);
    request.mainFrame = &frame;
    // Notes the frame's state at the very moment of the grab; looking later could not prove the
    // order.
    request.grab = [&] {
        frameMinimisedAtGrab = frame.isMinimized();
        return Snapshot();
    };
    QPointer<CPickColorWindow> window = StartPickColor(true, std::move(request));
    EXPECT_TRUE(window->GetSnapshot().isNull()) << "the snapshot waits for the frame to go";
    // The extra 100 ms leaves the picker's delayed grab time to run before the snapshot is
    // checked.
    Wait(CPickColorWindow::kMinimiseDelayMs + 100);
    ASSERT_FALSE(window->GetSnapshot().isNull());
    EXPECT_TRUE(frameMinimisedAtGrab);
    Press(window, Qt::LeftButton, QPoint(1, 1));
    EXPECT_TRUE(IsGone(window));
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_EQ(record.colours.size(), 1u);
}

TEST(PickColor, SuspendsTheContainerOnlyWhenItIsNotSuspendedYet)
{
    CFakeContainer container;
    CPickRecord record;
    // The first picker finds the container free, suspends it and keeps it, which HasContainer
    // reports. Only the picker that suspended it may resume it.
    QPointer<CPickColorWindow> first = StartPickColor(false, Request(record, &container));
    EXPECT_TRUE(first->HasContainer());
    EXPECT_TRUE(container.suspended);

    // A second picker while the first holds the suspension leaves it alone.
    QPointer<CPickColorWindow> second = StartPickColor(false, Request(record, &container));
    EXPECT_FALSE(second->HasContainer());
    Press(second, Qt::RightButton, QPoint(1, 1));
    EXPECT_TRUE(IsGone(second));
    // Had the second picker resumed the container on closing, the first would have lost its
    // suspension while still open.
    EXPECT_TRUE(container.suspended);
    EXPECT_EQ(container.suspends, 1);

    Press(first, Qt::RightButton, QPoint(1, 1));
    EXPECT_TRUE(IsGone(first));
    EXPECT_FALSE(container.suspended);
    EXPECT_EQ(container.resumes, 1);
}

TEST(PickColor, NoSnapshotClosesAtOnce)
{
    CPickRecord record;
    CPickColorRequest request = Request(record);
    request.grab = [] { return QImage(); };
    // With an empty image the picker has already asked for its own deletion when the call returns,
    // without any input. onClosed still runs once, so a caller waiting for the end is told.
    QPointer<CPickColorWindow> window = StartPickColor(false, std::move(request));
    EXPECT_TRUE(IsGone(window));
    EXPECT_EQ(record.closed, 1);
    EXPECT_TRUE(record.colours.empty());
}

} // namespace
