// The canvas's Qt events reach the document's canvas interaction (positions,
// buttons, modifiers, the wheel, the double click, keys and a lost focus),
// and the colour pick relay opens the picker whose colour reaches the page.
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

#include <gtest/gtest.h>

#include "app/program_target.h"
#include "app/workspace_view.h"
#include "blocks/block.h"
#include "document/model/tests/document_doubles.h"
#include "document/model/tests/document_setup.h"
#include "pages/testing/worded_pages.h"
#include "shell/shell_channel.h"

namespace {

// What the canvas asks of the program, recorded.
class CSinkRecord : public CCanvasCommandSink {
public:
    // Only this call leaves a trace; the other overrides give fixed answers or do nothing, so a
    // test can compare the commands as a whole list in order.
    void DispatchCommand(const CString& command) override { commands.push_back(command); }
    bool IsChannelReady() const override { return true; }
    bool IsDialogShown() const override { return false; }
    bool IsColorWindowShown() const override { return false; }
    void ShowNoEditNotice() override {}
    void PostSaveMessage() override {}

    std::vector<CString> commands;
};

// Sends Qt events straight to a shown view and reads the outcome from the document, the recorded
// commands or the shell.
class CanvasInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        view.StopTimer();
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
        // The sink is set after the show events have run, so commands from those would not be in
        // the record.
        view.Document().Interaction().SetCommandSink(&sink);
    }
    // The sink is declared after the view and so destroyed before it; taking the pointer back here
    // keeps the interaction from holding a dead sink.
    void TearDown() override { view.Document().Interaction().SetCommandSink(nullptr); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent delivers before it returns, so the event can live on the stack and a test can
        // check the effect at once.
        QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), button, held, modifiers);
        QCoreApplication::sendEvent(&view, &event);
    }
    void Click(Qt::MouseButton button, QPoint at)
    {
        // Qt reports the buttons held after the event: the press includes its own button, the
        // release no longer does.
        Mouse(QEvent::MouseButtonPress, button, at, button);
        Mouse(QEvent::MouseButtonRelease, button, at);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&view, &event);
    }

    // The shell comes first because the pages and the view are built with a reference to it, and
    // it is destroyed after them.
    CRecordingShell shell;
    CWordedPages worded{shell};
    CWorkspaceView view{nullptr, shell, nullptr};
    CSinkRecord sink;
};

TEST_F(CanvasInputTest, KeysArriveAsVirtualKeysWithTheirModifiers)
{
    Key(Qt::Key_A);
    Key(Qt::Key_F5);
    Key(Qt::Key_Q, Qt::ControlModifier);
    // Comparing the whole list also fails on a repeated or an additional command, not just on a
    // missing one.
    EXPECT_EQ(sink.commands, (std::vector<CString>{u"select_all;1", u"refresh", u"new_hilltop_block"}));
    // Ctrl with "Q" asks for the dye preset of the new block.
    EXPECT_EQ(view.Document().Interaction().pendingPreset, 2);
}

TEST_F(CanvasInputTest, ARightClickEndsAPickingToolAndALeftClickOnEmptyCanvasDeselects)
{
    // A tool has to be active first, or the check for ToolModeNone would hold without the click.
    CDocumentSetup(view.Document()).SetToolMode(ToolModeInsertPoint);
    Click(Qt::RightButton, {50, 50});
    EXPECT_EQ(CDocumentSetup(view.Document()).ToolMode(), ToolModeNone);

    // The pixel under the click is the empty canvas's, as a drawn canvas marks it.
    CBlock* block = view.Document().AddNew(BlockTypeSolid);
    block->SetSelected(true);
    CDocumentSetup(view.Document()).SelectBlock(block);
    // The record is filled, stored for the point 200,150 and then reset. The click below has to
    // use the same point to meet kCanvasClickHandler.
    CObjectInfo& record = view.Document().currentObjectInfo;
    record.Reset();
    record.Set(1, &view.Document(), kCanvasClickHandler, 0);
    view.Document().recordingSuspended = false;
    view.Document().SetObjectInfoAt(200, 150);
    view.Document().ResetCurrentObjectInfo();
    Click(Qt::LeftButton, {200, 150});
    EXPECT_EQ(CDocumentSetup(view.Document()).SelectedBlock(), nullptr);
}

TEST_F(CanvasInputTest, TheWheelZoomsTheDoubleClickOpensTheMenuAndFocusLossEndsADrag)
{
    const double zoom = view.Document().zoom;
    // An angle delta of 120 is one notch of an ordinary wheel. The check asks only that the zoom
    // changes, not in which direction or by how much.
    QWheelEvent wheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_NE(view.Document().zoom, zoom);

    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, {60, 60}, Qt::LeftButton);
    // The list holds this one command, so the wheel event before it must have dispatched none.
    EXPECT_EQ(sink.commands, std::vector<CString>{u"menu_block_curve_point"});

    CDocumentSetup(view.Document()).SetToolMode(ToolModeMove);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&view, &focusOut);
    EXPECT_EQ(CDocumentSetup(view.Document()).ToolMode(), ToolModeNone);
}

TEST_F(CanvasInputTest, APickedColourReachesThePageAlsoWhenTheFrameStaysOnScreen)
{
    QImage screen(8, 8, QImage::Format_RGB32);
    // One colour fills the whole screen image, so the result does not depend on how the press
    // position maps to a pixel.
    screen.fill(qRgb(10, 20, 30));
    {
        // The scope decides when the target is destroyed, which the last check needs. The sink is
        // given the target's address and, declared later, goes first.
        CProgramCommandTarget target(view, nullptr, [screen] { return screen; });
        CProgramCanvasSink programSink(
            view, [](const CString&) {}, &target);
        // The page's first field is "hide the frame while picking": false here.
        target.OnPickColor(false, u"color_select_picked,", u"color_select");
        // ASSERT stops the test here if no picker opened, before the pointer to it is used.
        ASSERT_TRUE(target.IsPickerShown());
        EXPECT_TRUE(programSink.IsColorWindowShown());
        CPickColorWindow* picker = target.Picker();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), picker->mapToGlobal(QPointF(3, 3)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picker, &press);
        // Deletions queued with deleteLater are carried out here, without waiting for an event
        // loop; the picker pointer must not be used from here on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(target.IsPickerShown());
        // The answer is the prefix given to OnPickColor followed by red, green and blue: 10, 20
        // and 30 from the filled image.
        EXPECT_EQ(shell.TextsStartingWith(u"color_select_picked,"),
                  std::vector<CString>{u"color_select_picked,10,20,30"});
        EXPECT_FALSE(CDocumentSetup(view.Document()).PickArmed());

        // A picker still open when the target goes is closed and disarms.
        target.OnPickColor(true, u"x,", u"dialog");
        // Shows that the pick is armed again, so the check after the scope can only pass if the
        // target's end disarmed it.
        EXPECT_TRUE(CDocumentSetup(view.Document()).PickArmed());
    }
    EXPECT_FALSE(CDocumentSetup(view.Document()).PickArmed());
}

} // namespace
