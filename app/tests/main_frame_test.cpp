// The main frame's close: the save question comes first, and a cancel leaves
// the frame, the canvas timer, the hang watchdog and the shop window as they
// were; a close closes the shop window too.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/control_container.h"
#include "app/crash/tests/emergency_doubles.h"
#include "app/main_frame.h"
#include "app/qt_document_shell.h"
#include "app/shop/shop_frame.h"
#include "app/workspace_view.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

class MainFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClearShellSection(g_shell_section);
        m_services.prompt = &m_prompt;
        m_services.keys = &m_keys;
        m_services.clock = &m_clock;
    }

    // Closes the frame and answers the save question with `answer`; returns
    // the question's title, empty when none was asked.
    QString CloseAnswering(CMainFrame& frame, const CString& answer)
    {
        QString asked;
        QTimer::singleShot(50, &m_dialog, [&] {
            asked = m_dialog.windowTitle();
            OnMessageSelected(answer);
        });
        frame.close();
        QCoreApplication::processEvents();
        return asked;
    }

    CViewLink m_link;
    CQtDocumentShell m_shell{&m_link};
    CControlDialogContainer m_dialog{u"dialog"};
    CScriptedPrompt m_prompt;
    CFakeClock m_clock;
    CFakeKeys m_keys{m_clock};
    CEmergencySaveServices m_services;
};

TEST_F(MainFrameTest, CancellingTheSaveQuestionKeepsEverythingRunning)
{
    CEmergencySaveGuard guard(m_services);
    CMainFrame frame(m_shell, nullptr, &m_link);
    frame.show();
    CWorkspaceView& view = *frame.View();
    view.Document().History().Add(u"file_new");
    ASSERT_NE(view.Document().AddNewBlock(1), nullptr);
    view.Document().History().Add(u"new_block;1");
    ASSERT_TRUE(view.Document().History().IsModified());
    guard.Heartbeat();
    ASSERT_TRUE(guard.IsWatchdogRunning());

    EXPECT_EQ(CloseAnswering(frame, u"Cancel"), QStringLiteral("Save the file?"));
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(view.IsTimerRunning());
    EXPECT_TRUE(guard.IsWatchdogRunning());

    EXPECT_EQ(CloseAnswering(frame, u"Discard"), QStringLiteral("Save the file?"));
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(view.IsTimerRunning());
    EXPECT_FALSE(guard.IsWatchdogRunning());
}

TEST_F(MainFrameTest, AnUnmodifiedPictureClosesWithoutAQuestion)
{
    CMainFrame frame(m_shell, nullptr, &m_link);
    frame.show();
    EXPECT_EQ(CloseAnswering(frame, u"Cancel"), QString());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(GetMainFrame(), &frame);
}

// An account that asks for nothing.
class QuietShopAccount : public IShopAccount {
public:
    void RequestPage(int) override {}
    void RequestHistoryBack() override {}
    void RequestHistoryForward() override {}
    bool ShowsLoginForm() override { return false; }
    CString GetAdvertisement() override { return CString(); }
    void GetPageButtons(bool& back, bool& forward) override { back = forward = false; }
};

TEST_F(MainFrameTest, TheShopWindowClosesWithTheMainFrameOnly)
{
    QuietShopAccount account;
    CMainFrame frame(m_shell, nullptr, &m_link);
    frame.show();
    CWorkspaceView& view = *frame.View();
    view.Document().History().Add(u"file_new");
    ASSERT_NE(view.Document().AddNewBlock(1), nullptr);
    view.Document().History().Add(u"new_block;1");
    CShopWindows::Open(account, [](CShopView& shopView, IShopWindow&, NExplorer::IImageFetch& fetch) {
        return std::make_unique<NExplorer::CExplorer>(&shopView, &fetch);
    });
    ASSERT_TRUE(CShopWindows::HasShop());

    CloseAnswering(frame, u"Cancel");
    EXPECT_TRUE(CShopWindows::HasShop());
    CloseAnswering(frame, u"Discard");
    EXPECT_FALSE(CShopWindows::HasShop());
}

// What waits for the frame to be drawn (the start's document) runs once,
// from the event loop, after the frame was exposed; never on a frame that
// went before it was drawn.
TEST_F(MainFrameTest, WorkWaitingForTheDrawnFrameRunsOnceAfterItsExpose)
{
    auto pump = [](int ms) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    {
        CMainFrame frame(m_shell, nullptr, &m_link);
        frame.winId();
        int runs = 0;
        bool exposedWhenRun = false;
        frame.RunOnceDrawn([&] {
            ++runs;
            exposedWhenRun = frame.windowHandle()->isExposed();
        });
        pump(100);
        EXPECT_EQ(runs, 0) << "ran before the frame was shown";
        frame.show();
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::processEvents();
            return runs > 0;
        }));
        EXPECT_TRUE(exposedWhenRun);
        pump(CMainFrame::kDrawnWaitMs + 200);
        EXPECT_EQ(runs, 1) << "the deadline ran it again";

        // A frame already drawn runs it from the loop, not in the call.
        frame.RunOnceDrawn([&] { ++runs; });
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::processEvents();
            return runs == 2;
        }));
    }
    int runs = 0;
    {
        CMainFrame frame(m_shell, nullptr, &m_link);
        frame.winId();
        frame.RunOnceDrawn([&] { ++runs; });
    }
    pump(CMainFrame::kDrawnWaitMs + 200);
    EXPECT_EQ(runs, 0) << "ran for a frame that had gone";
}

} // namespace
