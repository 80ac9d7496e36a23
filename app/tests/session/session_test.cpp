// A painter's session on the real program: a classic block is placed,
// saved, exported, the program closed and started again with the document.
// The reopened canvas shows the exported picture; the block is picked with a
// click on the canvas; sliders change it, each drag one history entry;
// undo and redo walk the history, and a save with the key lets the program
// close without a question.
#include <QImage>
#include <QRect>
#include <cmath>
#include <cstdlib>

#include "app/tests/session/session_fixture.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "platform/clock.h"
#include "plugin/shell_section.h"

namespace {

using Clock = SessionClock;

constexpr const char* kHistoryTitle = "^History$";

std::string PropertyIcon(bool enabled)
{
    return std::string(".icon") + (enabled ? ":not(.disabled)" : ".disabled") + " > " + Icon("property.png");
}

// The two squares of the margin around the canvas rectangle.
bool IsMargin(QRgb pixel)
{
    return qRed(pixel) == 220 &&
           ((qGreen(pixel) == 255 && qBlue(pixel) == 220) || (qGreen(pixel) == 220 && qBlue(pixel) == 255));
}

// The first position from `from` along one line of the picture where the
// margin starts (`margin`) or ends; `end` when it never does.
int FindAlong(const QImage& picture, int from, int end, bool margin, bool rows, int line)
{
    for (int i = from; i < end; ++i) {
        const QRgb pixel = rows ? picture.pixel(line, i) : picture.pixel(i, line);
        if (IsMargin(pixel) == margin)
            return i;
    }
    return end;
}

// Where the canvas rectangle lies on the screen's canvas: what is not margin
// along the middle row and, from there, along a column near its left edge.
QRect FindCanvasRect(const QImage& canvas)
{
    const int middle = canvas.height() / 2;
    const int left = FindAlong(canvas, 0, canvas.width(), false, false, middle);
    const int right = FindAlong(canvas, left, canvas.width(), true, false, middle);
    const int column = std::min(left + 4, canvas.width() - 1);
    const int top = FindAlong(canvas, 0, canvas.height(), false, true, column);
    const int bottom = FindAlong(canvas, top, canvas.height(), true, true, column);
    return QRect(left, top, right - left, bottom - top);
}

class PainterSessionTest : public SessionTest {
protected:
    // A left click where the pointer is. (ClickAt moves the pointer first,
    // and a move to where it already is waits long.)
    static bool Click() { return Xdo({"click", "1"}); }

    // The screen point of the canvas at fractions of its size.
    std::pair<int, int> At(double fx, double fy)
    {
        int x = 0, y = 0;
        CanvasPoint(fx, fy, x, y);
        return {x, y};
    }

    // The pixel of the block nearest to a canvas point: one whose 5 x 5
    // neighbourhood is all dark (hair), so the click lands on the block.
    bool FindBlockPixel(double fx, double fy, int& x, int& y)
    {
        const QImage canvas = CanvasPicture();
        const CScreenBox frame = WindowBox(MainWindow());
        const auto [cx, cy] = At(fx, fy);
        auto dark = [&](int px, int py) {
            for (int j = -2; j <= 2; ++j) {
                for (int i = -2; i <= 2; ++i) {
                    if (!canvas.valid(px + i, py + j) || qGray(canvas.pixel(px + i, py + j)) > 110)
                        return false;
                }
            }
            return true;
        };
        for (int r = 0; r < 60; ++r) {
            for (int j = -r; j <= r; ++j) {
                for (int i = -r; i <= r; ++i) {
                    if (std::max(std::abs(i), std::abs(j)) != r || !dark(cx - frame.x + i, cy - frame.y + j))
                        continue;
                    x = cx + i;
                    y = cy + j;
                    return true;
                }
            }
        }
        return false;
    }

    // Picks the block with a click on it on the canvas and shows its
    // properties, waiting until the slider captioned `caption` shows a value.
    // The click rebuilds the panel; the properties tab opens unless it is
    // open already (its tab then shows the block's own icon).
    bool SelectOnCanvas(const std::string& caption = "Density")
    {
        int x = 0, y = 0;
        if (!FindBlockPixel(0.5, 0.5, x, y) || !MoveTo(x - 10, y) || !MoveTo(x, y))
            return false;
        m_tool->MarkPanel();
        if (!Click() || !m_tool->WaitForNewPanel(5000))
            return false;
        const std::string property = PropertyIcon(true);
        if (m_tool->WaitFor(property, 1000)) {
            // The panel may be scrolled down to a slider: the tab comes into view first.
            m_tool->Evaluate("document.querySelector(" + page_debugger::JsonString(property) +
                             ").scrollIntoView({block:'center'})");
            Sleep(200);
            if (!m_tool->Click(property))
                return false;
        }
        return m_tool->WaitForText(caption) &&
               WaitUntil([&] { return !m_tool->SliderValue(caption).empty(); }, 10000);
    }

    // A click on the empty canvas lets every block go: no handles are drawn.
    bool DeselectOnCanvas()
    {
        const auto [x, y] = At(0.1, 0.1);
        return MoveTo(x, y) && Click() && m_tool->WaitFor(PropertyIcon(false), 5000);
    }

    // The canvas once it has stayed the same for half a second.
    QImage StillCanvas()
    {
        QImage last = CanvasPicture();
        QImage now;
        WaitUntil(
            [&] {
                Sleep(500);
                now = CanvasPicture();
                const bool still = now == last;
                last = now;
                return still;
            },
            20000);
        return now;
    }

    // The number of lines of the history page: the "H" key shows it; a click
    // outside it closes it again. -1 when it did not come.
    int HistoryLength()
    {
        CPageOnScreen dialog;
        if (!dialog.Connect(m_port, "dialog.htm"))
            return -1;
        // The lines of an earlier showing are marked, to wait for new ones.
        dialog.Evaluate("document.querySelectorAll('#history-list > div').forEach(function(e){"
                        "e.setAttribute('data-old','1');})");
        if (!KeysOnCanvas("h") || !dialog.WaitFor("#history-list > div:not([data-old])", 10000))
            return -1;
        const int lines =
            std::atoi(dialog.Evaluate("document.querySelectorAll('#history-list > div').length").c_str());
        if (!WaitUntil([&] { return FindShownWindow(kHistoryTitle) != 0; }, 10000))
            return -1;
        Shoot("history " + std::to_string(lines));
        // The page stands in the middle of the screen; the click goes left
        // above it.
        const auto [x, y] = At(0.05, 0.05);
        if (!ClickAt(x, y) || !WaitUntil([&] { return FindShownWindow(kHistoryTitle) == 0; }, 10000))
            return -1;
        return lines;
    }

    // Sets the file tab's export size as near to `width` as the slider's
    // pixels allow and yields the width the slider then shows (0 when it did
    // not take). The slider runs from 64 to 4096 on a logarithmic scale.
    int SetExportWidth(int width)
    {
        if (!m_tool->WaitAndClick(Icon("file.png")) || !m_tool->WaitForText("Export image size") ||
            !m_tool->WaitForQuietPanel())
            return 0;
        const double fraction = std::log(width / 64.0) / std::log(4096.0 / 64.0);
        if (!m_tool->DragSlider("Export image size", fraction) || !m_tool->WaitForNewPanel())
            return 0;
        return std::atoi(m_tool->SliderValue("Export image size").c_str());
    }

    // The canvas rectangle as the screen shows it now.
    QRect CanvasRect() { return FindCanvasRect(CanvasPicture().convertToFormat(QImage::Format_RGB32)); }

    // Compares the reopened canvas, without handles, with an export of the
    // same document scaled to the canvas rectangle on the screen.
    void ExpectCanvasShows(const QImage& exported)
    {
        const QImage canvas = StillCanvas().convertToFormat(QImage::Format_RGB32);
        const QRect rect = FindCanvasRect(canvas);
        ASSERT_GT(rect.width(), 100) << "no canvas rectangle on the screen";
        ASSERT_GT(rect.height(), 100) << "no canvas rectangle on the screen";
        // The export keeps the canvas's aspect: its scale to the rectangle
        // differs from the canvas's zoom by less than a pixel's share.
        EXPECT_NEAR(static_cast<double>(rect.height()) / rect.width(),
                    static_cast<double>(exported.height()) / exported.width(), 2.0 / rect.width());
        const QImage shown = canvas.copy(rect);
        const QImage scaled = exported.convertToFormat(QImage::Format_RGB32)
                                  .scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shown.save(QString::fromStdString((m_artefacts / "canvas rectangle.png").string()));
        scaled.save(QString::fromStdString((m_artefacts / "export scaled.png").string()));
        // Thin strokes rendered at two scales differ in single pixels (some
        // 0.3 % here); the hair alone covers some 5 % of the rectangle.
        EXPECT_LT(DifferingShare(shown, scaled, 60), 0.01) << "the canvas does not show the document";
    }
};

TEST_F(PainterSessionTest, APainterDrawsSavesReopensAndExports)
{
    // 1. The start: the splash, then the main window with the tool panel.
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    EXPECT_TRUE(m_splashSeen) << "no splash before the main window";
    EXPECT_TRUE(WaitUntil([&] { return FindShownWindow("^" + std::string(kSplashTitle) + "$") == 0; }))
        << "the splash stayed";
    EXPECT_TRUE(IsViewable(g_child_window[0].load()));
    Shoot("01 started");

    // 2. A classic block from the add-block tab, placed with a click.
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    Shoot("02 classic block");

    // 3. Save as, export, close, start again with the document.
    const std::string document = (m_folder / "session picture.lumivor").string();
    ASSERT_TRUE(SaveThrough("file_save_as.png", document, "save")) << "the document was not saved";
    EXPECT_EQ(BlockTypesIn(document), std::vector<int32_t>({BlockTypeHair}));
    const QImage before = Export((m_folder / "before.png").string());
    ASSERT_FALSE(before.isNull()) << "no exported picture";
    Shoot("03 saved and exported");

    CloseAndExpectTheEnd();

    auto phase = Clock::now();
    const auto opening = phase;
    ASSERT_TRUE(StartProgram({document}, "Lumivor " + document)) << "the document did not open";
    Record("open", opening);
    Shoot("04 reopened");

    // 4. The same picture as before the close, in an export and on the
    // canvas: a click on the empty canvas takes the handles away.
    phase = Clock::now();
    const QImage after = Export((m_folder / "after.png").string());
    EXPECT_LT(DifferingShare(before, after, 2), 0.001) << "the reopened document looks different";
    ASSERT_TRUE(DeselectOnCanvas()) << "a click on the empty canvas left the block selected";
    const int width = SetExportWidth(CanvasRect().width());
    ASSERT_GT(width, 0) << "the export size did not take";
    ExpectCanvasShows(Export((m_folder / "shown.png").string()));
    Shoot("04 canvas without handles");
    Record("canvas against an export", phase);

    // 5. The block picked with a click on it on the canvas; a slider of
    // whole numbers changes it.
    phase = Clock::now();
    ASSERT_TRUE(SelectOnCanvas("Layer count")) << "a click on the block did not select it";
    Record("select on the canvas", phase);
    Shoot("05 selected on the canvas");
    const std::string layers = m_tool->SliderValue("Layer count");
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider("Layer count", 0.1));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    const std::string newLayers = m_tool->SliderValue("Layer count");
    EXPECT_NE(newLayers, layers);

    // 6. A slider dragged and released is one change: the value changes, the
    // canvas re-renders, the rebuilt panel shows the value and the history
    // has one entry more.
    phase = Clock::now();
    const int entries = HistoryLength();
    ASSERT_GT(entries, 0) << "no history page";
    Record("history page", phase);
    ASSERT_TRUE(SelectOnCanvas("Density"));
    const std::string density = m_tool->SliderValue("Density");
    const QImage canvas = CanvasPicture();
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider("Density", 0.9));
    const auto released = Clock::now();
    EXPECT_TRUE(WaitUntil([&] { return CanvasPicture() != canvas; }, 10000))
        << "the canvas was not re-rendered";
    Record("slider release to the re-rendered canvas", released);
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    const std::string newDensity = m_tool->SliderValue("Density");
    EXPECT_NE(newDensity, density);
    EXPECT_EQ(HistoryLength(), entries + 1) << "a slider's drag is not one history entry";

    const char* const kAmplitude = "Direction change amplitude";
    ASSERT_TRUE(SelectOnCanvas(kAmplitude));
    EXPECT_EQ(m_tool->SliderValue("Density"), newDensity);
    const std::string amplitude = m_tool->SliderValue(kAmplitude);
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider(kAmplitude, 0.9));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    EXPECT_NE(m_tool->SliderValue(kAmplitude), amplitude);
    Shoot("06 sliders");

    // 7. Undo twice, redo once: the density's change is back, the
    // amplitude's is not. A step of the history drops the selection: the
    // block is picked again on the canvas to read its values.
    phase = Clock::now();
    for (const char* keys : {"ctrl+z", "ctrl+z", "ctrl+y"}) {
        m_tool->MarkPanel();
        ASSERT_TRUE(KeysOnCanvas(keys));
        ASSERT_TRUE(m_tool->WaitForNewPanel());
    }
    ASSERT_TRUE(SelectOnCanvas(kAmplitude));
    Record("undo, redo and select", phase);
    EXPECT_EQ(m_tool->SliderValue("Density"), newDensity);
    EXPECT_EQ(m_tool->SliderValue(kAmplitude), amplitude);
    EXPECT_EQ(m_tool->SliderValue("Layer count"), newLayers);
    Shoot("07 undone and redone");

    // 8. Saved with the key, the program closes without a question.
    phase = Clock::now();
    ASSERT_TRUE(KeysOnCanvas("ctrl+s"));
    EXPECT_TRUE(WaitUntil([&] { return WindowName(MainWindow()) == "Lumivor " + document; }))
        << WindowName(MainWindow());
    CloseAndExpectTheEnd();
    Record("save and close", phase);
    EXPECT_EQ(BlockTypesIn(document), std::vector<int32_t>({BlockTypeHair}));
}

} // namespace
