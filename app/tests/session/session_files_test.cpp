// Saving and opening as a new user meets them: the save question at close
// answered with the keyboard (Escape keeps the file and the program, Enter
// presses the highlighted Save), and a file that is not a picture, opened
// through the file tab or named on the command line, which leaves the
// picture as it was and says so in a box whose OK button closes it.
#include <fstream>
#include <functional>

#include "app/tests/session/session_fixture.h"
#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kErrorTitle = "^Error$";
constexpr const char* kNotAPicture = "This is not a Lumivor picture";

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SessionFilesTest : public SessionTest {
protected:
    // The "dialog" page, connected once; its box is shown with this title.
    bool WaitForBox(const std::string& title, const std::string& text)
    {
        if (!WaitUntil([&] { return (m_box = FindShownWindow(title)) != 0; }))
            return false;
        if (!m_dialog) {
            m_dialog = std::make_unique<CPageOnScreen>();
            m_dialog->SetWindow(g_child_window[1].load());
            if (!m_dialog->Connect(m_port, "dialog.htm"))
                return false;
        }
        const uint32_t page = g_child_window[1].load();
        return m_dialog->WaitForText(text) && WaitUntil([&] { return IsViewable(page); }, 5000);
    }
    bool BoxGone(const std::string& title)
    {
        return WaitUntil([&] { return FindShownWindow(title) == 0; }, 10000);
    }
    // A classic block placed and the picture saved under `path`: the
    // program then closes or opens without a question.
    void PlaceAndSave(const fs::path& path)
    {
        ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
        ASSERT_TRUE(SaveThrough("file_save_as.png", path.string(), "save")) << "the picture was not saved";
        ASSERT_TRUE(WaitUntil([&] { return WindowName(MainWindow()) == "Lumivor " + path.string(); }))
            << "the title does not name the file";
    }

    uint32_t m_box = 0;
    std::unique_ptr<CPageOnScreen> m_dialog;
};

TEST_F(SessionFilesTest, EscapeOnTheSaveQuestionKeepsTheFileAndEnterSaves)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    const uint32_t frame = m_frame;
    const fs::path document = m_folder / "kept.lumivor";
    ASSERT_NO_FATAL_FAILURE(PlaceAndSave(document));
    const std::string saved = FileBytes(document);
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(PlaceHairBlock()) << "the second block was not placed";

    // Escape, and then the box's own close button, each answer Cancel.
    const struct {
        const char* way;
        std::function<bool()> close;
    } ways[] = {
        {"Escape", [] { return PressKeys("Escape"); }},
        {"close button", [this] { return SendDeleteWindow(m_box); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(SendDeleteWindow(frame)) << "the main window has gone";
        ASSERT_TRUE(WaitForBox(kQuestionTitle, "The file is modified, save it?")) << "no save question";
        EXPECT_TRUE(m_dialog->Has(AnswerButton("Save") + ".default")) << "Save is not the highlighted button";
        Shoot(std::string("question before ") + way.way);
        ASSERT_TRUE(way.close());
        EXPECT_TRUE(BoxGone(kQuestionTitle)) << "the box stayed";
        EXPECT_EQ(WaitForEnd(1500), -1) << "the program ended";
        EXPECT_EQ(FileBytes(document), saved) << "the file was overwritten";
        EXPECT_EQ(MainWindow(), frame);
    }

    // Enter presses the highlighted button: the picture is saved over its
    // file, and the program ends.
    ASSERT_TRUE(SendDeleteWindow(frame)) << "the main window has gone";
    ASSERT_TRUE(WaitForBox(kQuestionTitle, "The file is modified, save it?")) << "no save question";
    ASSERT_TRUE(PressKeys("Return"));
    EXPECT_EQ(WaitForEnd(20000), 0);
    EXPECT_EQ(BlockTypesIn(document.string()), std::vector<int32_t>({BlockTypeHair, BlockTypeHair}));
}

TEST_F(SessionFilesTest, OpeningATextFileKeepsThePictureAndSaysSo)
{
    const fs::path notes = m_folder / "notes.txt";
    std::ofstream(notes) << "Shopping list:\n- brushes\n- paper\n";
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    const fs::path document = m_folder / "picture.lumivor";
    ASSERT_NO_FATAL_FAILURE(PlaceAndSave(document));
    const QImage before = SettledCanvasPicture();
    ASSERT_FALSE(before.isNull()) << "the canvas never settled";

    ASSERT_TRUE(ShowTab("file.png", Icon("file_open.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("file_open.png")));
    uint32_t dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindShownWindow(kOpenDialogPattern)) != 0; }))
        << "no open dialog";
    ASSERT_TRUE(TypeIntoDialog(dialog, notes.string()));

    ASSERT_TRUE(WaitForBox(kErrorTitle, kNotAPicture)) << "no box says what is wrong";
    EXPECT_TRUE(m_dialog->Shows(notes.string())) << "the box does not name the file";
    Shoot("not a picture");
    ASSERT_TRUE(m_dialog->Click(AnswerButton("OK"))) << "the box has no OK button";
    EXPECT_TRUE(BoxGone(kErrorTitle)) << "OK did not close the box";

    EXPECT_EQ(WindowName(MainWindow()), "Lumivor " + document.string()) << "the title changed";
    ASSERT_TRUE(ShowTab("blocks.png", ".tree_row .name")) << "the block is gone";
    EXPECT_LT(DifferingShare(before, SettledCanvasPicture(), 2), 0.001) << "the picture changed";
    Shoot("picture kept");
    CloseAndExpectTheEnd();
}

TEST_F(SessionFilesTest, ATextFileOnTheCommandLineStartsANewPictureWithABox)
{
    const fs::path notes = m_folder / "notes.txt";
    std::ofstream(notes) << "not a picture\n";
    ASSERT_TRUE(StartProgram({notes.string()}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(WaitForBox(kErrorTitle, kNotAPicture)) << "no box says what is wrong";
    EXPECT_TRUE(m_dialog->Shows(notes.string())) << "the box does not name the file";
    Shoot("not a picture at start");
    // Enter closes it as its only button does.
    ASSERT_TRUE(PressKeys("Return"));
    EXPECT_TRUE(BoxGone(kErrorTitle)) << "Enter did not close the box";
    EXPECT_EQ(WindowName(MainWindow()), "Lumivor ");
    ASSERT_TRUE(PlaceHairBlock()) << "the new picture takes no block";
    Shoot("new picture");
}

} // namespace
