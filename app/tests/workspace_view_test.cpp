// The canvas view: its smallest surface, the status text it draws from
// the paint thread's progress, and the hit map that lets a click on the
// picture reach the block under it.
#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/qt_document_shell.h"
#include "app/workspace_view.h"
#include "blocks/testing/test_document.h"
#include "document/edit/display_commands.h"
#include "document/model/tests/document_doubles.h"
#include "document/model/tests/document_setup.h"
#include "foundation/queues/message_queue.h"
#include "foundation/testing/wait_until.h"
#include "pages/testing/worded_pages.h"
#include "platform/clock.h"
#include "shop/account/account_requests.h"

namespace {

// The view shown at 400 x 300 without its timer, so that only the test
// redraws it.
void ShowQuietView(CWorkspaceView& view)
{
    view.StopTimer();
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
}

TEST(WorkspaceView, ATinyWindowStillGivesTheDocumentItsSmallestSurface)
{
    CQtDocumentShell shell;
    CViewLink link;
    CWorkspaceView view(nullptr, shell, nullptr, &link);
    view.resize(20, 10);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Document().CPaintBase::width, CWorkspaceView::kMinWidth);
    EXPECT_EQ(view.Document().CPaintBase::height, CWorkspaceView::kMinHeight);
    EXPECT_EQ(link.Get(), &view);
}

TEST(WorkspaceView, TheStatusTextShowsTheRenderProgressAndIsClearedOnce)
{
    CQtDocumentShell shell;
    CWorkspaceView view(nullptr, shell, nullptr);
    ShowQuietView(view);
    CBackgroundThreadPaint& paint = view.Document().PaintThread();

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

// An account queue whose handler holds each request until it is released,
// so that the request stays the one being handled.
class CHoldingAccount : public CMessage {
public:
    ~CHoldingAccount() override
    {
        release = true;
        Stop();
    }
    std::atomic<bool> release{false};

protected:
    void HandleMessage() override
    {
        EndRead();
        while (!release.load())
            Sleep(1);
    }
};

// The "dialog" page hears the render's progress only while the account
// exports to a file and the pass has a block; the prefix says whether the
// export still waits for the canvas's pass. The export's pass is not shown
// in the canvas corner.
TEST(WorkspaceView, TheExportShowsItsProgressInTheDialogPageOnly)
{
    CRecordingShell shell;
    CWordedPages worded{shell};
    CWorkspaceView view(nullptr, shell, nullptr);
    ShowQuietView(view);
    CBlock* block = view.Document().AddNew(BlockTypeSolid);
    block->name = u"ring \u4e00";
    CBackgroundThreadPaint& paint = view.Document().PaintThread();
    paint.passProgress.done = 3;
    paint.passProgress.total = 10;
    // Inside a block's render: the renderer's own counter has moved, the
    // block progress copies it only once the block has rendered.
    paint.blockProgress.done = 0;
    paint.blockProgress.total = 0;
    paint.progress.Reset(7, 2);

    CHoldingAccount account;
    account.Start();
    view.SetAccount(&account);
    const auto handle = [&](EAccountRequest code) {
        account.release = true;
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
        account.release = false;
        CMessage::CRequest request(account, static_cast<int32_t>(code));
        request.WriteString(u"/tmp/x.png");
    };
    const auto progressAfterTick = [&] {
        shell.Forget();
        view.UpdateProgress();
        return shell.TextsStartingWith(u"update_progress");
    };
    CExportJob job;
    struct {
        const char* what;
        EAccountRequest request;
        bool active, hasBlock, holdsExport;
        const char16_t* sent; // null: nothing
    } cases[] = {
        {"no export", EAccountRequest::SearchServer, true, true, false, nullptr},
        {"waiting", EAccountRequest::ExportImageToFile, true, true, false,
         u"update_progress2,Waiting for render - ring%20%u4e00,3/10,2/7"},
        {"exporting", EAccountRequest::ExportImageToFile, true, true, true,
         u"update_progress2,ring%20%u4e00,3/10,2/7"},
        {"pass ended", EAccountRequest::ExportImageToFile, false, true, true, nullptr},
        {"no block", EAccountRequest::ExportImageToFile, true, false, true, nullptr},
    };
    for (const auto& c : cases) {
        handle(c.request);
        ASSERT_TRUE(WaitUntil([&] { return account.GetCurrentCode() == static_cast<int32_t>(c.request); }));
        paint.passProgress.active = c.active ? 1 : 0;
        paint.currentBlock = c.hasBlock ? block : nullptr;
        if (c.holdsExport && !paint.HoldsExport()) {
            ASSERT_TRUE(paint.QueueExport(job));
        }
        const std::vector<CString> sent = progressAfterTick();
        if (c.sent == nullptr) {
            EXPECT_TRUE(sent.empty()) << c.what;
        } else {
            EXPECT_EQ(sent, (std::vector<CString>{CString(c.sent)})) << c.what;
            EXPECT_EQ(shell.Sent().back().window, CString(u"dialog"));
            EXPECT_FALSE(shell.Sent().back().wait);
        }
    }

    // The corner shows the canvas's pass, never the export's.
    paint.passProgress.active = 1;
    paint.currentBlock = block;
    CStatusOverlay shown;
    shown.SetText(u"ring \u4e00, 3/10, 0/0");
    paint.passProgress.done = 4;
    view.UpdateProgress();
    EXPECT_EQ(view.StatusOverlay().Mask(), shown.Mask()) << "changed by the export's pass";
    paint.EndExport(job);
    view.UpdateProgress();
    shown.SetText(u"ring \u4e00, 4/10, 0/0");
    EXPECT_EQ(view.StatusOverlay().Mask(), shown.Mask()) << "the canvas's pass";
    paint.currentBlock = nullptr;
    view.SetAccount(nullptr);
}

// While a publish runs, the "dialog" page hears its progress instead of an
// export's: the preview renders with the block's counts and the publish's
// step, then the upload's label and step.
TEST(WorkspaceView, APublishShowsItsStepsInTheDialogPage)
{
    CRecordingShell shell;
    CWordedPages worded{shell};
    CWorkspaceView view(nullptr, shell, nullptr);
    ShowQuietView(view);
    CBlock* block = view.Document().AddNew(BlockTypeSolid);
    block->name = u"ring \u4e00";
    CBackgroundThreadPaint& paint = view.Document().PaintThread();
    paint.passProgress.done = 3;
    paint.passProgress.total = 10;
    paint.progress.Reset(7, 2);
    CPublishProgress publish;
    bool running = true;
    view.SetPublishProgressSource([&](CPublishProgress& progress) {
        progress = publish;
        return running;
    });
    struct {
        const char* what;
        int32_t state;
        const char16_t* label;
        int32_t step;
        bool active, hasBlock;
        const char16_t* sent; // null: nothing
    } cases[] = {
        {"waiting for the canvas", CPublishRecord::kRendering, u"", 0, true, true,
         u"update_progress3,Waiting for render - ring%20%u4e00,3/10,2/7,0/4"},
        {"a preview renders", CPublishRecord::kExporting, u"Rendering preview with background - ", 2, true,
         true, u"update_progress3,Rendering preview with background - ring%20%u4e00,3/10,2/7,2/4"},
        {"no pass", CPublishRecord::kExporting, u"Rendering preview with background - ", 2, false, true,
         nullptr},
        {"no block", CPublishRecord::kExporting, u"Rendering preview with background - ", 2, true, false,
         nullptr},
        {"uploading", CPublishRecord::kUploading, u"Uploading Lumivor data...,1/4,1024/3000", 4, false, false,
         u"update_progress3,Uploading Lumivor data...,1/4,1024/3000,4/4"},
        {"failed", CPublishRecord::kFailed, u"Can not upload file.", 4, true, true, nullptr},
        {"finished", CPublishRecord::kFinished, u"", 4, true, true, nullptr},
    };
    for (const auto& c : cases) {
        publish.state = c.state;
        publish.label = c.label;
        publish.step = c.step;
        publish.stepCount = CPublishRecord::kStepCount;
        paint.passProgress.active = c.active ? 1 : 0;
        paint.currentBlock = c.hasBlock ? block : nullptr;
        shell.Forget();
        view.UpdateProgress();
        const std::vector<CString> sent = shell.TextsStartingWith(u"update_progress");
        if (c.sent == nullptr)
            EXPECT_TRUE(sent.empty()) << c.what;
        else
            EXPECT_EQ(sent, (std::vector<CString>{CString(c.sent)})) << c.what;
    }
    // Once the publish is over, nothing more.
    running = false;
    publish.state = CPublishRecord::kUploading;
    shell.Forget();
    view.UpdateProgress();
    EXPECT_TRUE(shell.TextsStartingWith(u"update_progress").empty());
    paint.currentBlock = nullptr;
    paint.passProgress.active = 0;
}

void LeftClick(CWorkspaceView& view, QPoint at)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
}

// The window pixel of a picture position at the view's zoom and scroll.
QPoint PixelOf(const CWorkspaceView& view, double x, double y)
{
    const double scale = view.Document().zoom * 800;
    return QPoint(static_cast<int>(std::lround(x * scale)) - view.Document().scrollX,
                  static_cast<int>(std::lround(y * scale)) - view.Document().scrollY);
}

// A red square block, deselected, that the view's started paint thread has
// rendered and the view shows, with its hit records.
CBlock* AddRenderedSquare(CWorkspaceView& view)
{
    CBlock* block = view.Document().AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}, {0.1, 0.3}});
    block->colorPair.first = block->colorPair.second = CRgba{200, 0, 0, 255};
    view.Document().Tree().Validate();
    block->SetSelected(false);
    view.Document().Start();
    view.Document().InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return view.Document().PaintThread().newPicture.load(); }));
    view.UpdateProgress();
    return block;
}

// The view as the program builds it, nothing enabled by hand: a click on a
// block that the paint thread rendered selects it, a click on the empty
// canvas lets it go.
TEST(WorkspaceView, AClickOnARenderedBlockSelectsItAndOneBesideItDeselects)
{
    CRecordingShell shell;
    CWorkspaceView view(nullptr, shell, nullptr);
    ShowQuietView(view);
    CBlock* block = AddRenderedSquare(view);

    LeftClick(view, PixelOf(view, 0.2, 0.2));
    EXPECT_EQ(CDocumentSetup(view.Document()).SelectedBlock(), block);
    EXPECT_TRUE(block->selected.load());

    LeftClick(view, PixelOf(view, 0.4, 0.2));
    EXPECT_EQ(CDocumentSetup(view.Document()).SelectedBlock(), nullptr);
    EXPECT_FALSE(block->selected.load());
    view.Document().StopBackgroundThreads();
}

// Pages that are always ready: the drag holds the control thread, which
// must be able to finish the panel rebuild it may have begun.
class CReadyControlShell : public CControlThreadShell {
public:
    bool IsChannelReady() const override { return true; }
    bool HasContainerWindow() const override { return true; }
    void UpdateToolPanel() override {}
};

// A block dragged on the canvas lands where the pointer lets it go: the drag
// starts on the first move and measures from the press, not from that move.
TEST(WorkspaceView, ADraggedBlockMovesExactlyAsFarAsThePointer)
{
    CRecordingShell shell;
    CReadyControlShell pages;
    CWorkspaceView view(nullptr, shell, &pages);
    ShowQuietView(view);
    CBlock* block = AddRenderedSquare(view);
    std::vector<std::pair<double, double>> before;
    for (const CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next)
        before.emplace_back(p->x, p->y);

    const QPoint press = PixelOf(view, 0.2, 0.2);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    for (int step = 1; step <= 3; ++step)
        send(QEvent::MouseMove, press + QPoint(20 * step, 10 * step), Qt::LeftButton);
    EXPECT_EQ(CDocumentSetup(view.Document()).ToolMode(), ToolModeDragBlock);
    send(QEvent::MouseButtonRelease, press + QPoint(60, 30), Qt::NoButton);
    view.Document().StopBackgroundThreads();

    const double scale = view.Document().zoom * 800;
    size_t i = 0;
    for (const CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next, ++i) {
        EXPECT_DOUBLE_EQ(p->x - before[i].first, 60 / scale) << i;
        EXPECT_DOUBLE_EQ(p->y - before[i].second, 30 / scale) << i;
    }
}

// A picture shown whole, as a new one is, fills a window made larger (a
// maximised one); a view the user zoomed stays as it is.
TEST(WorkspaceView, AResizedWindowRefitsAWholePictureButKeepsAZoomedView)
{
    CRecordingShell shell;
    CWorkspaceView view(nullptr, shell, nullptr);
    ShowQuietView(view);
    view.Document().DisplayCommands().OnZoomFile();
    const double fitted = view.Document().zoom;

    view.resize(800, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.Document().CPaintBase::width, 800);
    // Twice the size shows the 4:3 picture twice as large, placed as a fit
    // at this size places it.
    EXPECT_NEAR(view.Document().zoom, 2 * fitted, 1e-12);
    const int refitX = view.Document().scrollX, refitY = view.Document().scrollY;
    view.Document().DisplayCommands().OnZoomFile();
    EXPECT_EQ(view.Document().scrollX, refitX);
    EXPECT_EQ(view.Document().scrollY, refitY);

    view.OnMouseWheel(400, 300, 240, Qt::NoModifier);
    const double zoomed = view.Document().zoom;
    const int scrollX = view.Document().scrollX, scrollY = view.Document().scrollY;
    ASSERT_NE(zoomed, 2 * fitted);
    view.resize(600, 500);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.Document().CPaintBase::width, 600);
    EXPECT_EQ(view.Document().zoom, zoomed);
    EXPECT_EQ(view.Document().scrollX, scrollX);
    EXPECT_EQ(view.Document().scrollY, scrollY);
}

} // namespace
