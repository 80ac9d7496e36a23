/*
 * Drives the canvas through its mouse, wheel and command entry points and checks how the selection
 * transform moves, scales and turns blocks, the view and the background image. A gesture is a
 * press, some moves and a release; the tests compare the points before and after, the tool mode
 * and the text recorded in the history. Positions in the document are fractions of the canvas
 * width, and 800 window pixels make 1.0, so a drag of 80 pixels is a move of 0.1. The canvas is
 * 0.75 high in the same unit. A gesture that changed something leaves one history record at its
 * end, and one that changed nothing leaves none.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "document/edit/selection_transform.h"
#include "document/edit/tests/edit_fixture.h"

namespace {

// Compares shapes regardless of where they lie, since a move keeps the distances between points.
double Distance(const std::pair<double, double>& a, const std::pair<double, double>& b)
{
    return std::hypot(a.first - b.first, a.second - b.second);
}

} // namespace

class TransformTest : public EditTest {
protected:
    // Presses on a drawn block at window pixel (x, y).
    void PressBlock(CBlock* block, int x, int y)
    {
        // The hit record has to be there before the button goes down, because the press finds its
        // block through it.
        RecordBlockAt(block, x, y);
        document->Interaction().OnLButtonDown(x, y, ModifierNone);
    }
    void DragTo(int x, int y) { document->Interaction().OnMouseMove(x, y, MouseButtonLeft, ModifierNone); }
    void Release(int x, int y) { document->Interaction().OnLButtonUp(x, y, ModifierNone); }
};

TEST_F(TransformTest, AThousandSmallMovesEqualOneBigMove)
{
    CLumivor& doc = MakeCanvas();
    CBlock* stepped = AddSquare(0.1, 0.1, 0.05);
    CBlock* jumped = AddSquare(0.1, 0.3, 0.05);
    const int x0 = PixelX(0.12), y0 = PixelY(0.12);
    PressBlock(stepped, x0, y0);
    // A wobbling path: i % 7 jitters y, and the last step ends at y0 + 56. The extra DragTo after
    // the loop brings the pointer to the same offset as the single jump, 300 and 50 pixels.
    for (int i = 1; i <= 1000; ++i)
        DragTo(x0 + (i * 3) / 10, y0 + (i % 7) + i / 20);
    DragTo(x0 + 300, y0 + 50);
    EXPECT_EQ(doc.ToolState().mode, ToolModeDragBlock);
    Release(x0 + 300, y0 + 50);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);

    const int x1 = PixelX(0.12), y1 = PixelY(0.32);
    PressBlock(jumped, x1, y1);
    DragTo(x1 + 300, y1 + 50);
    Release(x1 + 300, y1 + 50);

    const auto a = PointsOf(*stepped);
    const auto b = PointsOf(*jumped);
    for (size_t i = 0; i < a.size(); ++i) {
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so rounding errors added up
        // over a thousand steps would show here.
        EXPECT_DOUBLE_EQ(a[i].first, b[i].first);
        // The squares started 0.2 apart in y, so they must end 0.2 apart.
        EXPECT_DOUBLE_EQ(a[i].second + 0.2, b[i].second);
    }
    // One record for each gesture, whatever the number of moves.
    const std::vector<CString> texts = HistoryTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(texts[0], FormatText(u"move;%0.12f,%0.12f", 300.0 / 800, 50.0 / 800));
}

TEST_F(TransformTest, ABlockDraggedOffTheEdgeStopsThereWithItsShape)
{
    MakeCanvas();
    CBlock* block = AddBlock({{0.2, 0.2}, {0.35, 0.22}, {0.3, 0.4}});
    const auto before = PointsOf(*block);
    const int x0 = PixelX(0.3), y0 = PixelY(0.3);
    PressBlock(block, x0, y0);
    DragTo(x0 - 100, y0 - 20);   // within reach
    // Asks for a move of -0.5 and +1.25. The leftmost point is at 0.2 and the lowest at 0.4, so
    // the block may only go -0.2 in x and +0.35 in y, each axis being limited by itself.
    DragTo(x0 - 400, y0 + 1000); // far beyond the left and bottom edges
    const auto after = PointsOf(*block);
    EXPECT_EQ(std::min({after[0].first, after[1].first, after[2].first}), 0.0);
    EXPECT_EQ(std::max({after[0].second, after[1].second, after[2].second}), 0.75);
    // Distances to the first point must survive, which would fail if each point were clamped on
    // its own instead of the move as a whole.
    for (size_t i = 1; i < before.size(); ++i)
        EXPECT_NEAR(Distance(after[i], after[0]), Distance(before[i], before[0]), 1e-12);
    Release(x0 - 400, y0 + 1000);
    // The recorded move is the clamped one that was applied.
    EXPECT_EQ(HistoryTexts().back(), FormatText(u"move;%0.12f,%0.12f", -0.2, 0.75 - 0.4));
}

TEST_F(TransformTest, AClickThatNeverMovedDoesNotDragItsBlockLater)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    const auto before = PointsOf(*block);
    const int x0 = PixelX(0.15), y0 = PixelY(0.15);
    PressBlock(block, x0, y0);
    // A release without a move is a click: it selects the block, but the press must not be
    // remembered.
    Release(x0, y0);
    EXPECT_EQ(doc.Selection().block, block);
    // A drag that begins on the empty canvas.
    RecordCanvasAt(300, 250);
    // This press hits no object. If the earlier one still counted, the moves that follow would
    // drag the block.
    doc.Interaction().OnLButtonDown(300, 250, ModifierNone);
    DragTo(350, 260);
    Release(350, 260);
    EXPECT_EQ(PointsOf(*block), before);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}

TEST_F(TransformTest, BackAtItsStartADragLeavesEverythingWhereItWas)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.3, 0.3, 0.1);
    const auto before = PointsOf(*block);
    const int x0 = PixelX(0.32), y0 = PixelY(0.32);
    PressBlock(block, x0, y0);
    DragTo(x0 + 60, y0 - 30);
    DragTo(x0, y0);
    // Compared exactly, not within a tolerance: returning to the start must give back the very
    // same numbers.
    EXPECT_EQ(PointsOf(*block), before);
    Release(x0, y0);
    EXPECT_TRUE(HistoryTexts().empty());

    // The zoom tool acts on the selection, hence the explicit selecting. The same demand holds for
    // it: back at the press the factor is 1 and the points are unchanged.
    block->SetSelected(true);
    doc.Interaction().OnZoom(true);
    doc.Interaction().OnLButtonDown(20, 280, ModifierNone);
    DragTo(120, 280);
    DragTo(20, 280);
    EXPECT_EQ(PointsOf(*block), before);
}

TEST_F(TransformTest, TheZoomToolDoublesPerThreeHundredPixelsAndRefusesToLeaveTheCanvas)
{
    CLumivor& doc = MakeCanvas();
    // Moving right and moving up both enlarge, and the two add up: 150 right and 150 up count as
    // 300 pixels, which is a factor of 2.
    const struct {
        int dx;
        int dy;
        double factor; // 0: refused
    } cases[] = {
        {300, 0, 2.0},    {0, -300, 2.0}, {-300, 0, 0.5},
        {150, -150, 2.0}, {900, 0, 0.0}, // eight times would leave the canvas
    };
    for (const auto& c : cases) {
        doc.ResetDocument(true);
        CBlock* block = AddSquare(0.3, 0.3, 0.1);
        block->SetSelected(true);
        const auto before = PointsOf(*block);
        doc.Interaction().OnZoom(true);
        ASSERT_EQ(doc.ToolState().mode, ToolModeZoom);
        // The marker is placed at the centre of the selection when the tool starts: 0.3 plus half
        // of 0.1.
        EXPECT_DOUBLE_EQ(doc.Transform().zoomMarker.x, 0.35);
        // The press is kept away from the marker, because a drag begun on the marker would move
        // the centre instead of scaling.
        const int x0 = 20, y0 = 280;
        doc.Interaction().OnLButtonDown(x0, y0, ModifierNone);
        DragTo(x0 + c.dx / 2, y0 + c.dy / 2);
        const auto half = PointsOf(*block);
        DragTo(x0 + c.dx, y0 + c.dy);
        const auto after = PointsOf(*block);
        // A factor of eight would reach 0.4 to either side of 0.35, down to -0.05, so that step is
        // refused and the block keeps the size of the half-way step. The expected ratio is
        // therefore measured from the half-way points.
        const double expected =
            c.factor == 0 ? Distance(half[0], half[2]) / Distance(before[0], before[2]) : c.factor;
        EXPECT_NEAR(Distance(after[0], after[2]) / Distance(before[0], before[2]), expected, 1e-9)
            << c.dx << "," << c.dy;
        Release(x0 + c.dx, y0 + c.dy);
        EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
        // The recorded scaling is the one applied (the refused step left out).
        EXPECT_EQ(HistoryTexts().back(),
                  FormatText(u"move;%0.12f,%0.12f;%0.12f", 0.35, 0.35,
                             Distance(after[0], after[2]) / Distance(before[0], before[2])));
    }
}

TEST_F(TransformTest, RotationTurnsByWhereTheDragBeganAboutTheCentre)
{
    // 500 pixels make half a turn, so 100 pixels are a fifth of pi, or 36 degrees.
    const double turn = 100 * std::numbers::pi / 500;
    // With y pointing down, a positive angle is clockwise on the screen. The sign depends on which
    // side of the centre (0.4, 0.4) the press was: for a sideways move above or below counts, for
    // an upright move left or right. Pressing at (0.6, 0.6) is both right and below, so there the
    // direction of the move decides.
    const struct {
        int dx;
        int dy;
        double pressX;
        double pressY;
        double angle;
    } cases[] = {
        {100, 0, 0.2, 0.2, turn},   // above the centre, moving right
        {100, 0, 0.2, 0.6, -turn},  // below, moving right
        {0, 100, 0.2, 0.2, -turn},  // left of the centre, moving down
        {0, 100, 0.6, 0.2, turn},   // right of it, moving down
        {0, -100, 0.6, 0.6, -turn}, // right, moving up
        {-100, 0, 0.6, 0.6, turn},  // below, moving left
        {50, 50, 0.6, 0.6, 0.0},    // neither direction leads: d is 0
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CSelectionTransform::DragRotateAngle(c.dx, c.dy, c.pressX, c.pressY, 0.4, 0.4),
                         c.angle)
            << c.dx << "," << c.dy << " from " << c.pressX << "," << c.pressY;
}

TEST_F(TransformTest, TheRotateToolTurnsTheSelectionAboutTheMarker)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.3, 0.3, 0.1);
    block->SetSelected(true);
    const auto before = PointsOf(*block);
    doc.Interaction().OnRotate(true);
    const int x0 = PixelX(0.2), y0 = PixelY(0.2);
    doc.Interaction().OnLButtonDown(x0, y0, ModifierNone);
    DragTo(x0 + 500, y0); // half a turn
    const auto after = PointsOf(*block);
    for (size_t i = 0; i < before.size(); ++i) {
        // Half a turn about (0.35, 0.35) takes each coordinate p to 0.7 - p, for instance 0.3 to
        // 0.4.
        EXPECT_NEAR(after[i].first, 0.7 - before[i].first, 1e-12);
        EXPECT_NEAR(after[i].second, 0.7 - before[i].second, 1e-12);
    }
    Release(x0 + 500, y0);
    EXPECT_TRUE(HistoryTexts().back().View().starts_with(u"rotate;"));
}

TEST_F(TransformTest, DuringADragBuffersAreShownThroughTheTransformAndRenderedAfter)
{
    MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    block->renderBuffer.state = BufferRendered;
    const int x0 = PixelX(0.15), y0 = PixelY(0.15);
    PressBlock(block, x0, y0);
    DragTo(x0 + 80, y0);
    // While the drag lasts the old picture is not rendered again but shown shifted, here by 80 /
    // 800 = 0.1.
    EXPECT_EQ(block->renderBuffer.state, BufferApproximate);
    EXPECT_EQ(block->renderBuffer.transform.mapping, CTransform2D::MappingTranslation);
    EXPECT_DOUBLE_EQ(block->renderBuffer.transform.translateX, 0.1);
    // The first three workers have their urgency held for as long as the drag runs, and the
    // release has to let go of each.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fakes[i].m_urgency.IsHeld());
    // The paint thread reads the buffers' states under the block's render
    // lock while the release marks them (a write without the lock is a data
    // race the thread sanitizer reports).
    std::atomic<bool> released{false};
    // Keeps the value read in use; the count itself is not checked, as it depends on timing.
    std::atomic<int> renderedReads{0};
    std::thread paint([&] {
        // The guard ends with each pass, before the condition is tested, so the release can get
        // the lock between two passes. The do loop makes sure of at least one read.
        do {
            CCriticalSectionLock guard(block->renderLock);
            renderedReads += block->renderBuffer.state == BufferRendered ? 1 : 0;
        } while (!released.load());
    });
    Release(x0 + 80, y0);
    released = true;
    // Joined before the state is read below without the lock.
    paint.join();
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
    EXPECT_FALSE(block->moving);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(fakes[i].m_urgency.IsHeld());
}

TEST_F(TransformTest, ALostCaptureEndsTheGesture)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    const int x0 = PixelX(0.15), y0 = PixelY(0.15);
    PressBlock(block, x0, y0);
    DragTo(x0 + 80, y0);
    // The capture is lost with the button still down. The move made so far is kept and recorded,
    // just as a release would do.
    doc.Interaction().OnCaptureLost();
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    EXPECT_FALSE(doc.Transform().IsActive());
    EXPECT_EQ(HistoryTexts().back(), FormatText(u"move;%0.12f,%0.12f", 0.1, 0.0));
    // A move afterwards moves nothing.
    DragTo(x0 + 200, y0);
    // 0.1 plus the recorded 0.1. Had the late move counted, 200 pixels would have put the point at
    // 0.35.
    EXPECT_DOUBLE_EQ(PointsOf(*block)[0].first, 0.2);
}

TEST_F(TransformTest, DeletingWhatADragMovesAbandonsTheGesture)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    const int x0 = PixelX(0.15), y0 = PixelY(0.15);
    PressBlock(block, x0, y0);
    DragTo(x0 + 80, y0);
    // The block goes away in the middle of its own drag. The transform must let go of it at once,
    // because the move and the release that follow still reach the canvas.
    doc.DeleteBlock(block);
    EXPECT_FALSE(doc.Transform().IsActive());
    DragTo(x0 + 120, y0);
    Release(x0 + 120, y0);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}

TEST_F(TransformTest, WithoutEditRightsADragShowsTheNoticeAndMovesNothing)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    // Set after the square is made and before the press, so only the drag meets the missing
    // rights.
    doc.AccessState() = 1;
    const auto before = PointsOf(*block);
    const int x0 = PixelX(0.15), y0 = PixelY(0.15);
    PressBlock(block, x0, y0);
    DragTo(x0 + 80, y0);
    // A second move of the same gesture, to show that the notice appears once and not with each
    // move.
    DragTo(x0 + 90, y0);
    EXPECT_EQ(sink.notices, 1);
    EXPECT_EQ(PointsOf(*block), before);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}

TEST_F(TransformTest, TheWheelFactorStaysWithinItsBounds)
{
    // The factor is 1.001 to the power of delta, about 1.127 for 120, and is held between 0.1 and
    // 10. The two extreme deltas go beyond what a double can hold, so the bounds must also catch
    // infinity and zero.
    const struct {
        int delta;
        double factor;
    } cases[] = {
        {120, std::pow(1.001, 120)},
        {-120, std::pow(1.001, -120)},
        {0, 1.0},
        {1200000, 10.0},
        {-1200000, 0.1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CSelectionTransform::WheelZoomFactor(c.delta), c.factor) << c.delta;
}

TEST_F(TransformTest, TheWheelZoomsTheViewOutsideTheBackgroundTool)
{
    CLumivor& doc = MakeCanvas();
    doc.Interaction().OnMouseWheel(100, 100, 120);
    EXPECT_DOUBLE_EQ(doc.zoom, std::pow(1.001, 120));
    // Zooming the view leaves the document as it is, so nothing is recorded.
    EXPECT_TRUE(HistoryTexts().empty());
}

TEST_F(TransformTest, TheBackgroundToolMovesAndZoomsTheImageAndRecordsBoth)
{
    CLumivor& doc = MakeCanvas();
    // The image is encoded into a memory file and loaded back from a copy of its bytes. At 40 by
    // 30 it has the same proportions as the placement of 1 by 0.75 set below.
    CPaint image;
    image.SetSize(40, 30);
    CMyFile encoded;
    encoded.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    ASSERT_TRUE(image.SaveImage(encoded, 13));
    ASSERT_TRUE(doc.Background().LoadFromBytes(
        std::vector<uint8_t>(encoded.GetBuffer(), encoded.GetBuffer() + encoded.GetLength())));
    doc.Background().SetPlacement(CBackgroundPlacement{0, 0, 1, 0.75});
    doc.ToolState().mode = ToolModeBackground;

    // A negative delta shrinks the image: from a width of 1 to about 0.887.
    doc.Interaction().OnMouseWheel(200, 150, -120);
    const CBackgroundPlacement zoomed = doc.Background().GetPlacement();
    EXPECT_NEAR(zoomed.Width(), std::pow(1.001, -120), 1e-12);
    EXPECT_EQ(HistoryTexts().back(), FormatText(u"background_zoom;%0.12f", std::pow(1.001, -120)));

    doc.Interaction().OnMButtonDown(200, 150);
    doc.Interaction().OnMouseMove(210, 150, MouseButtonMiddle, ModifierNone);
    doc.Interaction().OnMouseMove(220, 150, MouseButtonMiddle, ModifierNone);
    doc.Interaction().OnMButtonUp();
    // Measured from the placement after the wheel, since zooming may have shifted the left edge.
    // The two moves of 10 pixels count together as one recorded move of 20 / 800 = 0.025.
    EXPECT_NEAR(doc.Background().GetPlacement().left - zoomed.left, 20.0 / 800, 1e-12);
    EXPECT_EQ(HistoryTexts().back(), FormatText(u"background_move;%0.12f,%0.12f", 20.0 / 800, 0.0));
    // Outside the tool the middle button scrolls the view.
    doc.ToolState().mode = ToolModeNone;
    doc.zoom = 2;
    doc.contentWidth = 1600;
    doc.contentHeight = 1200;
    doc.Interaction().OnMButtonDown(200, 150);
    doc.Interaction().OnMouseMove(150, 120, MouseButtonMiddle, ModifierNone);
    // The content follows the pointer: pulling it 50 pixels left and 30 up raises the scroll
    // position by as much.
    EXPECT_EQ(doc.scrollX, 50);
    EXPECT_EQ(doc.scrollY, 30);
}

TEST_F(TransformTest, DraggingTheMarkerMovesTheCentreAndKeepsTheTool)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.3, 0.3, 0.1);
    block->SetSelected(true);
    const auto before = PointsOf(*block);
    doc.Interaction().OnZoom(true);
    // The press lands right on the marker at the centre of the square, which is what makes this a
    // drag of the marker and not a scaling.
    const int cx = PixelX(0.35), cy = PixelY(0.35);
    doc.Interaction().OnLButtonDown(cx, cy, ModifierNone);
    DragTo(cx + 40, cy + 8);
    Release(cx + 40, cy + 8);
    EXPECT_EQ(doc.ToolState().mode, ToolModeZoom);
    EXPECT_EQ(PointsOf(*block), before);
    // 40 pixels are 0.05 and 8 pixels are 0.01, so the centre goes to (0.40, 0.36) while the block
    // stays put.
    EXPECT_DOUBLE_EQ(doc.Transform().zoomMarker.x, 0.35 + 40.0 / 800);
    EXPECT_DOUBLE_EQ(doc.Transform().zoomMarker.y, 0.35 + 8.0 / 800);
    EXPECT_TRUE(HistoryTexts().empty());
    // Leaving the tool hides the marker.
    doc.Interaction().OnCommandNone();
    EXPECT_FALSE(doc.Transform().zoomMarker.IsPlaced());
}
