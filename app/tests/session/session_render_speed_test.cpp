// A painter's session that times the canvas: a star, a hilltop and a hair
// block, each alone in the picture, get a slider dragged, and the time from the
// slider's release to the canvas showing the block rendered again is recorded
// (under "slider release to the re-rendered canvas" in the timings). The
// canvas is read from the X server one picture after another (a few
// milliseconds each): a figure is the start of the first read that shows the
// final picture, so it is late by at most one read.
#include <QImage>

#include <string>
#include <utility>
#include <vector>

#include "app/tests/session/session_fixture.h"
#include "foundation/testing/wait_until.h"

namespace {

class RenderSpeedSession : public SessionTest {
protected:
    // The add-block tab's icons, then a click in the middle of the canvas.
    bool PlaceClassic(const std::vector<std::string>& icons)
    {
        if (!m_tool->WaitAndClick(Icon("new_block.png")))
            return false;
        for (const std::string& icon : icons) {
            if (!m_tool->WaitAndClick(Icon(icon)))
                return false;
        }
        int x = 0, y = 0;
        CanvasPoint(0.5, 0.5, x, y);
        return MoveTo(x - 10, y) && MoveTo(x, y) && m_tool->WaitForText("Left click to create it,") &&
               ClickAt(x, y) && !SettledCanvasPicture().isNull();
    }
    // A block drawn point by point around the middle of the canvas.
    bool DrawAroundTheMiddle(const std::string& icon)
    {
        if (!m_tool->WaitAndClick(Icon("new_block.png")) || !m_tool->WaitAndClick(Icon(icon)) ||
            !m_tool->WaitForText("Click on work window, to create control point."))
            return false;
        for (const auto& [fx, fy] : {std::pair{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7}}) {
            int x = 0, y = 0;
            CanvasPoint(fx, fy, x, y);
            if (!ClickAt(x, y))
                return false;
        }
        return m_tool->WaitAndClick(Icon("finish.png")) && !SettledCanvasPicture().isNull();
    }
    // The star's first arm shown in the panel: its width slider.
    bool ShowTheStarArm()
    {
        const std::string property = ".icon:not(.disabled) > " + Icon("property.png");
        if (!m_tool->WaitAndClick(Icon("blocks.png")) || !m_tool->WaitAndClick(".tree_row .name") ||
            !m_tool->WaitAndClick(property) || !m_tool->WaitForText("Curves:"))
            return false;
        m_tool->MarkPanel();
        return ClickIconLabelled(*m_tool, "Arm1") && m_tool->WaitForNewPanel() &&
               WaitUntil([&] { return !m_tool->SliderValue("Unified width").empty(); }, 10000);
    }

    // Drags the slider and records the time from its release to the first
    // screenshot that shows the picture the canvas settles on: the picture
    // that then stays for a second (a draft can stay for a moment too).
    void TimeSliderRelease(const std::string& caption, double fraction, const std::string& block)
    {
        const QImage before = SettledCanvasPicture();
        ASSERT_FALSE(before.isNull()) << block << ": the canvas does not settle";
        ASSERT_TRUE(m_tool->WaitForQuietPanel());
        ASSERT_TRUE(m_tool->DragSlider(caption, fraction)) << block;
        // Timed from the button's release, not from the page's word that it
        // took it: the canvas may follow before that word comes.
        const SessionClock::time_point released = m_tool->LastRelease();
        // The pictures since the last change: the first shot that showed
        // them, and how many shots were taken in all.
        QImage shown;
        SessionClock::time_point shownSince = released;
        int shots = 0;
        const auto quiet = std::chrono::milliseconds(ScaledWaitMs(1000));
        const auto limit = std::chrono::milliseconds(ScaledWaitMs(10000));
        bool settled = false;
        while (!settled && SessionClock::now() - released < limit) {
            const SessionClock::time_point taken = SessionClock::now();
            QImage now = CanvasPicture();
            ++shots;
            if (now.isNull() || now != shown) {
                shown = std::move(now);
                shownSince = taken;
            } else {
                settled = taken - shownSince >= quiet;
            }
        }
        ASSERT_TRUE(settled) << block << ": the canvas did not settle";
        EXPECT_NE(shown, before) << block << ": the canvas was not re-rendered";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(shownSince - released).count();
        m_timings += block + ": slider release to the re-rendered canvas: " + std::to_string(ms) + " ms (" +
                     std::to_string(shots) + " screenshots)\n";
        Shoot(block + " re-rendered");
    }

    // Undoes the slider and the block: the picture is empty again.
    void UndoTwice()
    {
        for (int i = 0; i < 2; ++i) {
            m_tool->MarkPanel();
            ASSERT_TRUE(KeysOnCanvas("ctrl+z"));
            ASSERT_TRUE(m_tool->WaitForNewPanel());
        }
    }
};

TEST_F(RenderSpeedSession, TheCanvasFollowsASlidersReleaseForAStarAHilltopAndHair)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";

    ASSERT_TRUE(PlaceClassic({"new_star_block.png", "new_star_block_5.png"})) << "no star";
    ASSERT_TRUE(ShowTheStarArm()) << "the star's arm shows no width slider";
    TimeSliderRelease("Unified width", 0.9, "star");
    UndoTwice();

    ASSERT_TRUE(DrawAroundTheMiddle("new_hilltop_block.png")) << "no hilltop";
    ASSERT_TRUE(ShowTheBlock("Open halo")) << "the hilltop shows no halo slider";
    TimeSliderRelease("Open halo", 0.9, "hilltop");
    UndoTwice();

    ASSERT_TRUE(PlaceClassic({"new_fur_block.png", "new_hair_block.png"})) << "no hair";
    ASSERT_TRUE(ShowTheBlock("Density")) << "the hair shows no density slider";
    TimeSliderRelease("Density", 0.9, "hair");
}

} // namespace
