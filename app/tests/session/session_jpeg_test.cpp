// A painter exports the picture as a JPEG on the real program: a classic
// block, the largest export size, a file name ending in ".jpg". The file is
// a JPEG of the chosen size, and the progress box's bars filled while the
// picture was rendered. A name of a type the program cannot write is
// refused with a message and writes nothing.
#include <QImageReader>
#include <cstdio>
#include <fstream>

#include "app/tests/session/session_fixture.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

namespace fs = std::filesystem;

// The two sides the export size slider shows ("W × H"); false when it
// shows none.
bool ShownSides(const std::string& shown, int& width, int& height)
{
    return sscanf(shown.c_str(), "%d \xC3\x97 %d", &width, &height) == 2;
}

// The first bytes of a file.
std::string Head(const fs::path& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<size_t>(in.gcount()));
    return head;
}

// The widest bar of the "dialog" page's progress view, in per cent; -1
// without bars.
double WidestProgressBar(CPageOnScreen& dialog)
{
    const std::string widest = dialog.Evaluate(
        "(function(){var w=-1;document.querySelectorAll('#progress-bars .bar > div').forEach(function(e){"
        "w=Math.max(w,parseFloat(e.style.width)||0);});return String(w);})()");
    return widest.empty() ? -1 : std::atof(widest.c_str());
}

TEST_F(SessionTest, APainterExportsAJpegAndWatchesItsProgress)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";

    // The largest size: the render takes long enough to be watched.
    const std::string caption = "Export image size";
    ASSERT_TRUE(ShowTab("file.png", "#export_with_tablecloth input"));
    ASSERT_TRUE(m_tool->WaitForQuietPanel());
    ASSERT_TRUE(m_tool->DragSlider(caption, 1.0));
    ASSERT_TRUE(m_tool->WaitForNewPanel()) << "the panel was not rebuilt";
    int width = 0, height = 0;
    ASSERT_TRUE(ShownSides(m_tool->SliderValue(caption), width, height)) << m_tool->SliderValue(caption);
    EXPECT_EQ(width, 4096);
    Shoot("01 export size");

    CPageOnScreen dialog;
    dialog.SetWindow(g_child_window[1].load());
    ASSERT_TRUE(dialog.Connect(m_port, "dialog.htm"));

    const fs::path jpeg = m_folder / "picture.jpg";
    ASSERT_TRUE(ShowTab("file.png", Icon("file_export.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("file_export.png")));
    uint32_t fileDialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (fileDialog = FindShownWindow(kSaveDialogPattern)) != 0; }));
    const auto begin = SessionClock::now();
    ASSERT_TRUE(TypeIntoDialog(fileDialog, jpeg.string()));
    // The box shows the render's progress while it runs.
    const bool barsMoved = WaitUntil([&] { return WidestProgressBar(dialog) > 0; }, 60000);
    if (barsMoved)
        Shoot("02 progress");
    EXPECT_TRUE(barsMoved) << "the progress bars stayed empty";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(jpeg) && fs::file_size(jpeg) > 0; }, 60000))
        << "no file written";
    Record("export of 4096 pixels as JPEG", begin);

    // A JPEG by its bytes and by its decoder, of the chosen size.
    EXPECT_EQ(Head(jpeg, 3), std::string("\xFF\xD8\xFF")) << "not a JPEG file";
    QImageReader reader(QString::fromStdString(jpeg.string()));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(picture.size(), QSize(width, height));
    EXPECT_FALSE(picture.hasAlphaChannel());
    Shoot("03 exported");

    // A bitmap is refused: the box says which types the export writes.
    const fs::path bitmap = m_folder / "picture.bmp";
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("file_export.png")));
    ASSERT_TRUE(WaitUntil([&] { return (fileDialog = FindShownWindow(kSaveDialogPattern)) != 0; }));
    ASSERT_TRUE(TypeIntoDialog(fileDialog, bitmap.string()));
    EXPECT_TRUE(dialog.WaitForText("PNG and JPEG", 20000)) << "no message";
    Shoot("04 refused");
    EXPECT_FALSE(fs::exists(bitmap));
}

} // namespace
