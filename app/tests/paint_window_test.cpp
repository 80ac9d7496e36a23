#include <QApplication>
#include <QImage>
#include <QWidget>

#include <thread>

#include <gtest/gtest.h>

#include "foundation/maths/rectangle.h"
#include "app/paint_window.h"

namespace {

// Widgets need a QApplication, and only one application object may exist in
// a process: create it before any test runs, so that tests which only need a
// QGuiApplication find this one.
class CQtApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() != nullptr)
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // kept to the end of the process
    }
};

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new CQtApplicationEnvironment);

QRgb PixelOf(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST(PaintWindow, PresentsTheSurfaceInAWindow)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);

    CPaintWindow surface;
    surface.width = 40;
    surface.height = 30;
    surface.SetSize(40, 30);
    surface.SetColor(255, 255, 255, 255);
    surface.FillRect(CRectangle{0, 0, 39, 29});
    surface.SetColor(200, 10, 20, 255);
    surface.FillRect(CRectangle{5, 4, 14, 9}); // a red block near the top-left
    surface.SetColor(0, 0, 255, 255);
    surface.SetPixel(39, 29, 0, 0, 255, 255); // the bottom-right pixel

    // Without a window, presenting does nothing (and does not crash).
    surface.Present();

    QWidget window;
    window.resize(60, 50);
    window.show();
    surface.AttachWindow(&window);
    EXPECT_EQ(surface.GetWindow(), &window);
    surface.Present();
    QCoreApplication::processEvents();

    const QImage shown = window.grab().toImage();
    ASSERT_GE(shown.width(), 40);
    ASSERT_GE(shown.height(), 30);
    EXPECT_EQ(PixelOf(shown, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 5, 4), qRgb(200, 10, 20) & 0xFFFFFF) << "rows are shown top-down";
    EXPECT_EQ(PixelOf(shown, 14, 9), qRgb(200, 10, 20) & 0xFFFFFF);
    EXPECT_EQ(PixelOf(shown, 15, 9), 0xFFFFFFu);
    EXPECT_EQ(PixelOf(shown, 39, 29), 0x0000FFu);

    // A second present shows the new pixels.
    surface.SetPixel(0, 0, 0, 255, 0, 255);
    surface.Present();
    EXPECT_EQ(PixelOf(window.grab().toImage(), 0, 0), 0x00FF00u);

    // A raster larger than the buffer presents only what the buffer holds.
    surface.width = 400;
    surface.height = 300;
    surface.Present();
    EXPECT_EQ(PixelOf(window.grab().toImage(), 39, 29), 0x0000FFu);
}

// A render thread may present: the pixels are copied there, the repaint is
// asked for on the GUI thread.
TEST(PaintWindow, PresentFromAnotherThread)
{
    CPaintWindow surface;
    surface.width = 16;
    surface.height = 16;
    surface.SetSize(16, 16);
    surface.SetColor(10, 200, 30, 255);
    surface.FillRect(CRectangle{0, 0, 15, 15});
    QWidget window;
    window.resize(16, 16);
    window.show();
    surface.AttachWindow(&window);
    std::thread worker([&surface] { surface.Present(); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(PixelOf(window.grab().toImage(), 8, 8), qRgb(10, 200, 30) & 0xFFFFFF);
}

TEST(PaintWindow, WindowDestroyedFirstOrReattached)
{
    CPaintWindow surface;
    surface.SetSize(8, 8);
    {
        QWidget window;
        surface.AttachWindow(&window);
    }
    EXPECT_EQ(surface.GetWindow(), nullptr);
    surface.Present(); // nothing to show: no crash

    QWidget first, second;
    surface.AttachWindow(&first);
    surface.AttachWindow(&second);
    EXPECT_EQ(surface.GetWindow(), &second);
    surface.AttachWindow(nullptr);
    EXPECT_EQ(surface.GetWindow(), nullptr);
}

} // namespace
