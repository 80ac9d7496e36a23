// Closing the main window with a change that is not saved: the save question
// shows its text and buttons in the "dialog" page; Cancel keeps the program
// and the picture, Discard ends the program cleanly, Save asks where through
// the save dialog, saves and ends. Every close request goes to the X window
// the frame had when it was first shown.
#include "app/tests/session/session_fixture.h"

#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQuestionText = "The file is modified, save it?";

class SessionCloseTest : public SessionTest {
protected:
    // Starts the program, keeps the frame's first window and places a
    // classic block from the add-block tab.
    void StartAndChange()
    {
        ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
        m_firstFrame = m_frame;
        ASSERT_EQ(WindowName(m_firstFrame), "Lumivor ");
        ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
        ASSERT_TRUE(m_tool->WaitAndClick(Icon("blocks.png")));
        ASSERT_TRUE(m_tool->WaitFor(".tree_row .name")) << "no block in the tree";
    }

    // Asks the first frame to close: the question comes with its text and
    // its three buttons in the "dialog" page, shown in the box.
    void AskToClose(const std::string& shot)
    {
        ASSERT_TRUE(SendDeleteWindow(m_firstFrame)) << "the main window's first X window has gone";
        ASSERT_TRUE(WaitUntil([&] { return FindShownWindow(kQuestionTitle) != 0; })) << "no save question";
        if (!m_question) {
            m_question = std::make_unique<CPageOnScreen>();
            m_question->SetWindow(g_child_window[1].load());
            ASSERT_TRUE(m_question->Connect(m_port, "dialog.htm"));
        }
        EXPECT_TRUE(m_question->WaitForText(kQuestionText)) << "the question has no text";
        for (const char* answer : {"Save", "Discard", "Cancel"})
            EXPECT_TRUE(m_question->WaitFor(AnswerButton(answer), 5000)) << "no button " << answer;
        const uint32_t page = g_child_window[1].load();
        EXPECT_TRUE(WaitUntil([&] { return IsViewable(page); }, 5000)) << "the box is empty";
        Shoot(shot);
    }

    // Clicks an answer with the real pointer.
    void Answer(const std::string& answer) { ASSERT_TRUE(m_question->Click(AnswerButton(answer))) << answer; }

    void ExpectTheEnd()
    {
        EXPECT_EQ(WaitForEnd(20000), 0);
        EXPECT_TRUE(NothingOfThisSectionRuns());
    }

    uint32_t m_firstFrame = 0;
    std::unique_ptr<CPageOnScreen> m_question;
};

TEST_F(SessionCloseTest, CancelKeepsThePictureAndDiscardEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    const QImage withBlock = SettledCanvasPicture();
    ASSERT_FALSE(withBlock.isNull()) << "the canvas never settled";

    ASSERT_NO_FATAL_FAILURE(AskToClose("01 question"));
    ASSERT_NO_FATAL_FAILURE(Answer("Cancel"));
    EXPECT_TRUE(WaitUntil([&] { return FindShownWindow(kQuestionTitle) == 0; }, 10000)) << "the box stayed";
    EXPECT_EQ(WaitForEnd(1500), -1) << "Cancel ended the program";
    EXPECT_EQ(MainWindow(), m_firstFrame) << "the main window was made anew";
    EXPECT_TRUE(m_tool->WaitFor(".tree_row .name", 5000)) << "the block is gone";
    EXPECT_LT(DifferingShare(withBlock, CanvasPicture(), 2), 0.001) << "the picture changed";
    Shoot("02 cancelled");

    // The second question shows its page again.
    ASSERT_NO_FATAL_FAILURE(AskToClose("03 question again"));
    ASSERT_NO_FATAL_FAILURE(Answer("Discard"));
    ExpectTheEnd();
}

TEST_F(SessionCloseTest, SaveAsksWhereSavesAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    ASSERT_NO_FATAL_FAILURE(AskToClose("01 question"));
    ASSERT_NO_FATAL_FAILURE(Answer("Save"));

    // A new document has no path: the save dialog asks for one.
    uint32_t dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindShownWindow(kSaveDialogPattern)) != 0; }))
        << "no save dialog";
    Shoot("02 save dialog");
    const std::string document = (m_folder / "closed picture.lumivor").string();
    ASSERT_TRUE(TypeIntoDialog(dialog, document));
    ExpectTheEnd();
    EXPECT_EQ(BlockTypesIn(document), std::vector<int32_t>({BlockTypeHair}));
}

} // namespace
