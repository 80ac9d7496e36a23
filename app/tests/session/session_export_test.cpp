// A painter exports the picture on the real program: a classic block over a
// background image, the export size chosen with the file tab's slider, one
// picture with the background and one without, neither with the tablecloth
// or the canvas. Each file has the chosen size; where the block is not, the
// first shows the background and the second is transparent.
#include <QColor>
#include <cmath>
#include <cstdio>

#include "app/tests/session/session_fixture.h"
#include "foundation/testing/wait_until.h"

namespace {

namespace fs = std::filesystem;

// The background: one colour, in the picture's proportions (4 : 3), so
// that it covers the whole picture.
const QColor kBackground(40, 160, 220);

bool WriteBackground(const std::string& path)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(kBackground);
    return picture.save(QString::fromStdString(path), "PNG");
}

// The two sides the export size slider shows ("W × H"); false when it
// shows none.
bool ShownSides(const std::string& shown, int& width, int& height)
{
    return sscanf(shown.c_str(), "%d \xC3\x97 %d", &width, &height) == 2;
}

// The slider's place for a size: it runs from 64 to 4096 on a logarithmic
// scale.
double ExportSizeFraction(int size)
{
    return std::log(size / 64.0) / std::log(4096.0 / 64.0);
}

bool IsBackground(QRgb pixel)
{
    constexpr int kTolerance = 3;
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - kBackground.red()) <= kTolerance &&
           std::abs(qGreen(pixel) - kBackground.green()) <= kTolerance &&
           std::abs(qBlue(pixel) - kBackground.blue()) <= kTolerance;
}

// What the two exports show, pixel by pixel.
struct CExportComparison {
    int64_t pixels = 0;
    int64_t empty = 0;                  // transparent without the background
    int64_t emptyShowingBackground = 0; // of those, the background with it
    int64_t drawn = 0;                  // opaque without the background
    int64_t drawnOverBackground = 0;    // of those, not the bare background with it
};

CExportComparison Compare(const QImage& withBackground, const QImage& withoutBackground)
{
    const QImage with = withBackground.convertToFormat(QImage::Format_ARGB32);
    const QImage without = withoutBackground.convertToFormat(QImage::Format_ARGB32);
    CExportComparison seen;
    for (int y = 0; y < without.height(); ++y) {
        const QRgb* one = reinterpret_cast<const QRgb*>(with.constScanLine(y));
        const QRgb* other = reinterpret_cast<const QRgb*>(without.constScanLine(y));
        for (int x = 0; x < without.width(); ++x) {
            ++seen.pixels;
            if (qAlpha(other[x]) == 0) {
                ++seen.empty;
                seen.emptyShowingBackground += IsBackground(one[x]) ? 1 : 0;
            } else if (qAlpha(other[x]) == 255) {
                ++seen.drawn;
                seen.drawnOverBackground += IsBackground(one[x]) ? 0 : 1;
            }
        }
    }
    return seen;
}

// The share of the canvas on screen that shows the background's colour.
double BackgroundShare(const QImage& canvas)
{
    const QImage picture = canvas.convertToFormat(QImage::Format_ARGB32);
    int64_t found = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            found += IsBackground(row[x]) ? 1 : 0;
    }
    return picture.isNull() ? 0.0 : static_cast<double>(found) / (picture.width() * picture.height());
}

TEST_F(SessionTest, APainterExportsAtAChosenSizeWithAndWithoutTheBackground)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    Shoot("01 classic block");

    // The background image, chosen in the open dialog, shows on the canvas.
    const std::string background = (m_folder / "background.png").string();
    ASSERT_TRUE(WriteBackground(background));
    ASSERT_TRUE(SetBackground(background)) << "the background was not set";
    EXPECT_TRUE(WaitUntil([&] { return BackgroundShare(CanvasPicture()) > 0.2; }, 10000))
        << "the canvas does not show the background";
    Shoot("02 background");

    // Neither tablecloth nor canvas: only the block and the background.
    ASSERT_TRUE(ShowTab("file.png", "#export_with_tablecloth input"));
    ASSERT_TRUE(SetExportOption("export_with_tablecloth", false));
    ASSERT_TRUE(SetExportOption("export_with_canvas", false));
    ASSERT_TRUE(SetExportOption("export_with_background_image", true)) << "the background option is off";

    // The size, moved with the pointer near 320 pixels; the slider shows
    // the two sides the files must have.
    const std::string caption = "Export image size";
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider(caption, ExportSizeFraction(320)));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    int width = 0, height = 0;
    ASSERT_TRUE(ShownSides(m_tool->SliderValue(caption), width, height)) << m_tool->SliderValue(caption);
    EXPECT_NEAR(width, 320, 32) << "the slider did not move where it was dragged";
    EXPECT_EQ(height, static_cast<int>(std::lround(width * 0.75)));
    Shoot("03 export size");

    const QImage with = Export((m_folder / "with background.png").string(), "export with the background");
    ASSERT_FALSE(with.isNull()) << "no picture exported with the background";
    EXPECT_EQ(with.size(), QSize(width, height));

    ASSERT_TRUE(SetExportOption("export_with_background_image", false));
    const QImage without =
        Export((m_folder / "without background.png").string(), "export without the background");
    ASSERT_FALSE(without.isNull()) << "no picture exported without the background";
    EXPECT_EQ(without.size(), QSize(width, height));
    Shoot("04 exported");
    with.save(QString::fromStdString((m_artefacts / "export with background.png").string()));
    without.save(QString::fromStdString((m_artefacts / "export without background.png").string()));
    ASSERT_EQ(with.size(), without.size());

    // Without the background the block stands on nothing: most of the
    // picture is transparent and the block is drawn. With it, every
    // transparent place shows the background and the block covers it.
    const CExportComparison seen = Compare(with, without);
    EXPECT_GT(seen.empty, seen.pixels / 2) << "the export without the background is not transparent";
    EXPECT_GT(seen.drawn, seen.pixels / 200) << "the block is missing from the export";
    EXPECT_EQ(seen.emptyShowingBackground, seen.empty) << "places without the block miss the background";
    EXPECT_GT(seen.drawnOverBackground, seen.drawn * 9 / 10) << "the background covers the block";
}

} // namespace
