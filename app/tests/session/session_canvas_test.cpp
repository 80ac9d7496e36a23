// A painter's session on the canvas itself: a block dragged with the pointer
// lands where the pointer lets it go, and a window made as large as the
// screen, as a maximised one is, shows the whole picture larger.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdio>

#include "app/tests/session/session_fixture.h"
#include "foundation/testing/wait_until.h"

namespace {

// The box of the canvas pixels that show the solid's grey.
QRect GreyBox(const QImage& canvas)
{
    QRect box;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor c = canvas.pixelColor(x, y);
            if (std::abs(c.red() - kSolidGrey.red()) <= 2 && std::abs(c.green() - kSolidGrey.green()) <= 2 &&
                std::abs(c.blue() - kSolidGrey.blue()) <= 2)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

TEST_F(SessionTest, ADraggedBlockLandsUnderThePointerAndAMaximisedWindowShowsThePictureLarger)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";

    // A grey solid drawn point by point.
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("new_block.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("new_solid_block.png")));
    ASSERT_TRUE(m_tool->WaitForText("Click on work window, to create control point."));
    for (const auto& [fx, fy] : {std::pair{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.35}, {0.1, 0.35}}) {
        int x = 0, y = 0;
        CanvasPoint(fx, fy, x, y);
        ASSERT_TRUE(ClickAt(x, y));
    }
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("finish.png")));
    QRect placed;
    ASSERT_TRUE(WaitUntil([&] { return (placed = GreyBox(SettledCanvasPicture())).width() > 50; }, 20000))
        << "the solid is not painted";
    Shoot("01 solid");

    // Pressed in its middle and moved in steps: the block goes as far as the
    // pointer, the first step included.
    int x = 0, y = 0;
    CanvasPoint(0.2, 0.22, x, y);
    const int dx = 96, dy = 48;
    ASSERT_TRUE(DragFromTo(x, y, x + dx, y + dy));
    QRect moved;
    EXPECT_TRUE(WaitUntil(
        [&] {
            moved = GreyBox(SettledCanvasPicture());
            return moved.size() == placed.size() && moved.topLeft() != placed.topLeft();
        },
        20000))
        << "the block did not move";
    EXPECT_NEAR(moved.left() - placed.left(), dx, 1);
    EXPECT_NEAR(moved.top() - placed.top(), dy, 1);
    Shoot("02 dragged");

    // The window as large as the screen: the canvas grows and the picture,
    // shown whole at the start, is fitted to it.
    int screenWidth = 0, screenHeight = 0;
    ASSERT_EQ(sscanf(CommandOutput({"xdotool", "getdisplaygeometry"}).c_str(), "%d %d", &screenWidth,
                     &screenHeight),
              2);
    const uint32_t frame = MainWindow();
    const CScreenBox before = WindowBox(frame);
    ASSERT_LT(before.width, screenWidth) << "the window already fills the screen";
    ASSERT_TRUE(Xdo({"windowmove", "--sync", std::to_string(frame), "0", "0"}));
    ASSERT_TRUE(Xdo({"windowsize", "--sync", std::to_string(frame), std::to_string(screenWidth),
                     std::to_string(screenHeight)}));
    QRect larger;
    EXPECT_TRUE(WaitUntil(
        [&] {
            larger = GreyBox(SettledCanvasPicture());
            return larger.width() > moved.width() * 1.2;
        },
        20000))
        << "the picture was not fitted to the larger window: " << moved.width() << " -> " << larger.width();
    // The block keeps its shape: the box grows alike in both directions.
    EXPECT_NEAR(static_cast<double>(larger.width()) / larger.height(),
                static_cast<double>(moved.width()) / moved.height(), 0.05);
    Shoot("03 maximised");
}
