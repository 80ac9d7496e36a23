// The page host or its renderer killed while the picture holds a change that
// is not saved: the program carries on (the panel shows again and takes a
// new block) and the close saves both blocks; a save question that was
// waiting on the killed host is asked again in a native box, whose answer
// saves the picture. When no new host can be started, a native box says so
// and the close asks to save, natively, before the program ends.
#include "app/tests/session/session_fixture.h"

#include <algorithm>
#include <csignal>
#include <string>

#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "plugin/shell_section.h"
#include "plugin/tests/section_processes.h"

namespace {

namespace fs = std::filesystem;

using section_processes::ParentOf;
using section_processes::ProcessFile;

// The page host serving the program `program` (its child); 0 when none runs.
// A host of an earlier program may still be ending.
pid_t PageHost(pid_t program)
{
    for (pid_t pid : ProcessesOfThisSection()) {
        if (ProcessFile(pid, "comm") == "Canvashell\n" && ParentOf(pid) == program)
            return pid;
    }
    return 0;
}

// The processes that run the pages' scripts below the host: the renderers,
// which the browser engine's zygote forks (so they keep its command line).
std::vector<pid_t> RenderersOf(pid_t host)
{
    std::vector<pid_t> renderers;
    for (pid_t pid : section_processes::LiveProcesses()) {
        const pid_t parent = ParentOf(pid);
        if (ProcessFile(parent, "cmdline").find("--type=zygote") == std::string::npos)
            continue;
        pid_t above = parent;
        for (int depth = 0; depth < 8 && above > 1 && above != host; ++depth)
            above = ParentOf(above);
        if (above == host)
            renderers.push_back(pid);
    }
    return renderers;
}

class SessionHostDeathTest : public SessionTest {
protected:
    // Starts the program and places a classic block: a change not saved yet.
    void StartAndChange()
    {
        ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
        m_host = PageHost(m_program.GetPid());
        ASSERT_NE(m_host, 0) << "no page host";
        ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
        m_picture = SettledCanvasPicture();
        ASSERT_FALSE(m_picture.isNull()) << "the canvas never settled";
    }

    // The tool panel is shown again (by the same host or a new one) in the
    // main window, with its file tab.
    void ExpectThePanelBack(const std::string& shot)
    {
        const auto begin = SessionClock::now();
        ASSERT_TRUE(
            WaitUntil([&] { return g_child_window[0].load() != 0 && g_child_window[1].load() != 0; }, 30000))
            << "no page windows";
        m_tool = std::make_unique<CPageOnScreen>();
        m_tool->SetWindow(g_child_window[0].load());
        ASSERT_TRUE(WaitUntil([&] { return m_tool->Connect(m_port, "interface.htm"); }, 30000))
            << "no tool page";
        ASSERT_TRUE(m_tool->WaitFor(Icon("file.png"), 30000)) << "the panel did not come back";
        const uint32_t page = g_child_window[0].load();
        ASSERT_TRUE(WaitUntil([&] { return IsViewable(page); }, 10000)) << "the panel is not shown";
        Record("the panel back", begin);
        // The canvas shows the picture as it was.
        EXPECT_TRUE(WaitUntil([&] { return DifferingShare(m_picture, CanvasPicture(), 2) < 0.001; }, 10000))
            << "the canvas does not show the picture again";
        Shoot(shot);
        EXPECT_EQ(WaitForEnd(0), -1) << "the program ended";
    }

    // Closes the main window and answers the save question in the "dialog"
    // page with Save, then the save dialog with the path: the program ends.
    void CloseAndSave(const fs::path& document)
    {
        ASSERT_TRUE(SendDeleteWindow(MainWindow()));
        ASSERT_TRUE(WaitUntil([&] { return FindShownWindow(kQuestionTitle) != 0; })) << "no save question";
        CPageOnScreen question;
        question.SetWindow(g_child_window[1].load());
        ASSERT_TRUE(question.Connect(m_port, "dialog.htm"));
        ASSERT_TRUE(question.WaitFor(AnswerButton("Save"), 10000)) << "the question shows no buttons";
        Shoot("question");
        ASSERT_TRUE(question.Click(AnswerButton("Save")));
        ExpectSavedAndTheEnd(document);
    }

    // The panel is back, a second block is placed through it, and the close
    // saves both blocks into "<name>.lumivor".
    void CarryOnAndSave(const std::string& name)
    {
        ASSERT_NO_FATAL_FAILURE(ExpectThePanelBack("01 panel " + name));
        ASSERT_TRUE(PlaceHairBlock()) << "the panel does not place a block";
        Shoot("02 second block");
        const fs::path document = m_folder / (name + ".lumivor");
        ASSERT_NO_FATAL_FAILURE(CloseAndSave(document));
        EXPECT_EQ(BlockTypesIn(document.string()), std::vector<int32_t>({BlockTypeHair, BlockTypeHair}));
    }

    void ExpectSavedAndTheEnd(const fs::path& document)
    {
        uint32_t dialog = 0;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindShownWindow(kSaveDialogPattern)) != 0; }))
            << "no save dialog";
        ASSERT_TRUE(TypeIntoDialog(dialog, document.string()));
        EXPECT_EQ(WaitForEnd(20000), 0);
        EXPECT_TRUE(NothingOfThisSectionRuns());
    }

    pid_t m_host = 0;
    QImage m_picture;
};

TEST_F(SessionHostDeathTest, AKilledPageHostIsStartedAgainAndNothingIsLost)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    ASSERT_EQ(kill(m_host, SIGKILL), 0);
    // The section is cleared before a new host starts, so the windows seen
    // from then on are the new host's (the X server may give them the ids the
    // old ones had).
    ASSERT_TRUE(WaitUntil(
        [&] {
            const pid_t host = PageHost(m_program.GetPid());
            return host != 0 && host != m_host;
        },
        30000))
        << "no new page host";
    ASSERT_NO_FATAL_FAILURE(CarryOnAndSave("after the host"));
}

TEST_F(SessionHostDeathTest, AKilledRendererReloadsThePagesAndNothingIsLost)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    const std::vector<pid_t> renderers = RenderersOf(m_host);
    ASSERT_FALSE(renderers.empty()) << "no renderer below the page host";
    const std::string killed = section_processes::DescribeProcesses(renderers);
    for (pid_t renderer : renderers)
        EXPECT_EQ(kill(renderer, SIGKILL), 0) << renderer;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (pid_t renderer : RenderersOf(m_host)) {
                if (std::find(renderers.begin(), renderers.end(), renderer) == renderers.end())
                    return true;
            }
            return false;
        },
        30000))
        << "no new renderer; killed:" << killed
        << "\nrunning:" << section_processes::DescribeProcesses(ProcessesOfThisSection());
    EXPECT_EQ(PageHost(m_program.GetPid()), m_host) << "the host was replaced";
    ASSERT_NO_FATAL_FAILURE(CarryOnAndSave("after the renderer"));
}

TEST_F(SessionHostDeathTest, AQuestionWaitingOnAKilledHostIsAskedInANativeBox)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    ASSERT_TRUE(SendDeleteWindow(MainWindow()));
    uint32_t pageBox = 0;
    ASSERT_TRUE(WaitUntil([&] { return (pageBox = FindShownWindow(kQuestionTitle)) != 0; }))
        << "no save question";
    CPageOnScreen question;
    question.SetWindow(g_child_window[1].load());
    ASSERT_TRUE(question.Connect(m_port, "dialog.htm"));
    ASSERT_TRUE(question.WaitFor(AnswerButton("Save"), 10000)) << "the question shows no buttons";

    ASSERT_EQ(kill(m_host, SIGKILL), 0);
    // The page's box goes; a native one asks the same.
    uint32_t nativeBox = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (uint32_t window : ShownWindows(kQuestionTitle)) {
                if (window != pageBox)
                    nativeBox = window;
            }
            return nativeBox != 0 && !IsViewable(pageBox);
        },
        20000))
        << "no native question";
    Shoot("01 native question");
    EXPECT_EQ(WaitForEnd(0), -1) << "the program ended";
    // Enter answers its default button, Save.
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", std::to_string(nativeBox)}));
    ASSERT_TRUE(PressKeys("Return"));

    const fs::path document = m_folder / "asked natively.lumivor";
    ASSERT_NO_FATAL_FAILURE(ExpectSavedAndTheEnd(document));
    EXPECT_EQ(BlockTypesIn(document.string()), std::vector<int32_t>({BlockTypeHair}));
}

TEST_F(SessionHostDeathTest, WhenNoNewHostStartsTheProgramAsksToSaveBeforeItEnds)
{
    ASSERT_NO_FATAL_FAILURE(StartAndChange());
    // No page host can be started any more.
    fs::remove(m_program_folder / "Canvashell");
    ASSERT_EQ(kill(m_host, SIGKILL), 0);
    uint32_t notice = 0;
    ASSERT_TRUE(WaitUntil([&] { return (notice = FindShownWindow("^Lumivor$")) != 0; }, 20000))
        << "no notice that the panel is gone";
    Shoot("01 notice");
    EXPECT_EQ(WaitForEnd(0), -1) << "the program ended without asking";
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", std::to_string(notice)}));
    ASSERT_TRUE(PressKeys("Return"));

    // The close asks to save, natively.
    uint32_t question = 0;
    ASSERT_TRUE(WaitUntil([&] { return (question = FindShownWindow(kQuestionTitle)) != 0; }, 20000))
        << "no save question";
    Shoot("02 native question");
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", std::to_string(question)}));
    ASSERT_TRUE(PressKeys("Return"));
    const fs::path document = m_folder / "given up.lumivor";
    ASSERT_NO_FATAL_FAILURE(ExpectSavedAndTheEnd(document));
    EXPECT_EQ(BlockTypesIn(document.string()), std::vector<int32_t>({BlockTypeHair}));
}

} // namespace
