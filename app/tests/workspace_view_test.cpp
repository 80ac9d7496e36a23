// The canvas view: its smallest surface and the status text it draws from
// the paint thread's progress.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/qt_document_shell.h"
#include "app/workspace_view.h"

namespace {

TEST(WorkspaceView, ATinyWindowStillGivesTheDocumentItsSmallestSurface)
{
    CQtDocumentShell shell;
    CWorkspaceView view(nullptr, shell, nullptr);
    view.resize(20, 10);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.CPaintBase::width, CWorkspaceView::kMinWidth);
    EXPECT_EQ(view.CPaintBase::height, CWorkspaceView::kMinHeight);
    EXPECT_EQ(GetWorkspaceView(), &view);
}

TEST(WorkspaceView, TheStatusTextShowsTheRenderProgressAndIsClearedOnce)
{
    CQtDocumentShell shell;
    CWorkspaceView view(nullptr, shell, nullptr);
    view.StopTimer();
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
    CBackgroundThreadPaint& paint = view.PaintThread();

    paint.passProgress.done = 3;
    paint.passProgress.total = -1;
    paint.blockProgress.done = 2;
    paint.blockProgress.total = 7;
    paint.passProgress.active = 1;
    view.UpdateProgress();
    CStatusOverlay expected;
    expected.SetText(u", 3/Unknown, 2/7");
    EXPECT_EQ(view.StatusOverlay().Mask(), expected.Mask());
    EXPECT_FALSE(view.StatusOverlay().IsCleared());

    paint.passProgress.active = 0;
    view.UpdateProgress();
    EXPECT_TRUE(view.StatusOverlay().IsCleared());
    expected.SetText(CString());
    EXPECT_EQ(view.StatusOverlay().Mask(), expected.Mask());
}

} // namespace
