// The welcome splash: its layout around the picture, its progress steps from
// the GUI thread and from others, the close box and the bounded close.
#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/welcome_splash.h"
#include "platform/program_folder.h"

namespace {

// Drives the welcome splash through static calls, so the window and the close handler belong to no
// test object and last until they are taken away. The fixture writes a black 320 by 200 picture
// for the tests to show, and afterwards drops the handler, closes the splash and deletes the file.
// Between those steps the tests read back position, status text and child widgets, both after
// direct calls and after calls from a worker thread.
class SplashTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing one picture.
        picture =
            std::filesystem::temp_directory_path() / ("lumivor_splash_" + std::to_string(getpid()) + ".png");
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::black);
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    }
    void TearDown() override
    {
        // The handler goes first: one test's handler holds a reference to a local counter, which
        // is gone by the time this runs.
        CWelcomeSplash::SetCloseHandler(nullptr);
        CWelcomeSplash::Close(1000);
        std::filesystem::remove(picture);
    }
    std::filesystem::path picture;
};

TEST_F(SplashTest, ShowsThePictureWithStatusAndBarBelow)
{
    CWelcomeSplash::ShowPicture(picture);
    ASSERT_TRUE(CWelcomeSplash::Exists());
    QWidget* window = CWelcomeSplash::GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumivor Welcome"));
    EXPECT_EQ(window->width(), 320);
    EXPECT_GT(window->height(), 200);
    EXPECT_EQ(CWelcomeSplash::GetStatus(), CString(u"Welcome to Lumivor!"));
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 12);
    EXPECT_EQ(bar->value(), 0);
    // The picture fills rows 0 to 199, so row 200 is the first one below it.
    EXPECT_EQ(bar->y(), 200);

    // The version in the bottom right corner of the picture, in light cyan.
    const QImage shot = window->grab(QRect(0, 0, 320, 200)).toImage();
    // The picture is all black, so a light cyan pixel can only come from the text drawn over it.
    // The test asks for a minimum, as the exact count depends on the font.
    int versionPixels = 0;
    for (int y = 170; y < 200; ++y) {
        for (int x = 120; x < 320; ++x)
            versionPixels += (shot.pixel(x, y) & 0xFFFFFF) == 0xC8FFFF;
    }
    EXPECT_GT(versionPixels, 20);
}

TEST_F(SplashTest, ProgressStepsStopAtTheTopOfTheRange)
{
    CWelcomeSplash::ShowPicture(picture);
    // Three calls more than the bar has steps: call 12 reaches 12, and calls 13 to 15 must leave
    // it there.
    for (int i = 1; i <= 15; ++i) {
        CWelcomeSplash::Progress(CString(u"Loading Hair..."));
        EXPECT_EQ(CWelcomeSplash::GetPosition(), std::min(i, 12)) << i;
    }
    EXPECT_EQ(CWelcomeSplash::GetStatus(), CString(u"Loading Hair..."));
}

TEST_F(SplashTest, ProgressFromAnotherThreadArrivesThroughTheEventLoop)
{
    CWelcomeSplash::ShowPicture(picture);
    std::thread worker([] {
        CWelcomeSplash::Progress(CString(u"Starting the pages"));
        CWelcomeSplash::Step();
    });
    worker.join();
    // Both calls have returned, yet nothing has moved, because this thread has not run its event
    // loop since. Progress and Step then count one each, which makes 2.
    EXPECT_EQ(CWelcomeSplash::GetPosition(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(CWelcomeSplash::GetPosition(), 2);
    EXPECT_EQ(CWelcomeSplash::GetStatus(), CString(u"Starting the pages"));

    // Once the splash is gone, late reports are dropped.
    ASSERT_TRUE(CWelcomeSplash::Close(1000));
    std::thread late([] { CWelcomeSplash::Progress(CString(u"late")); });
    late.join();
    // Gives anything the late call may have queued its chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(CWelcomeSplash::Exists());
}

TEST_F(SplashTest, CloseBoxRunsTheHandlerAndCloseIsBounded)
{
    int handled = 0;
    CWelcomeSplash::SetCloseHandler([&handled] { ++handled; });
    CWelcomeSplash::ShowPicture(picture);
    EXPECT_FALSE(CWelcomeSplash::CloseRequested());
    auto* closeBox = CWelcomeSplash::GetWindow()->findChild<QToolButton*>();
    ASSERT_NE(closeBox, nullptr);
    closeBox->click();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(CWelcomeSplash::CloseRequested());
    EXPECT_TRUE(CWelcomeSplash::Exists()) << "the program decides what a close by hand does";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CWelcomeSplash::Close(2000));
    // Staying under the limit shows that Close returned because the window was gone and not
    // because its time ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(CWelcomeSplash::Exists());
    EXPECT_EQ(handled, 1) << "closing by the program is no close by hand";
    EXPECT_TRUE(CWelcomeSplash::Close(0)) << "nothing left to close";
}

TEST_F(SplashTest, AMissingPictureStillShowsTheSplash)
{
    CWelcomeSplash::ShowPicture(picture.string() + ".missing");
    ASSERT_TRUE(CWelcomeSplash::Exists());
    EXPECT_EQ(CWelcomeSplash::GetWindow()->width(), 400);
}

TEST_F(SplashTest, TheProgramsWelcomePictureReads)
{
    CWelcomeSplash::Show();
    ASSERT_TRUE(CWelcomeSplash::Exists());
    // A picture that can't be read gives a width of 400, as the test above shows, so 480 means
    // that the program's own picture was loaded.
    EXPECT_EQ(CWelcomeSplash::GetWindow()->width(), 480);
}

} // namespace
