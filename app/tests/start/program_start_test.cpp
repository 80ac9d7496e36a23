// The program end to end under a private X server: it starts with a
// document, shows its main window with the "tool" page in the right pane,
// brings itself forward when started again, leaves a recorded id of another
// program alone, and ends cleanly when its window is closed.
//
// The program inherits this test's own shared section (test_section.h), so
// the page host it starts, the instance word and the local socket are all
// this test's.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash/tests/private_x_server.h"
#include "app/single_instance.h"
#include "app/tests/session/session_driver.h"
#include "app/tests/start/window_close.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/testing/wait_until.h"
#include "foundation/threads/fatal_error.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "plugin/shell_section.h"
#include "plugin/tests/section_processes.h"
#include "plugin/tests/test_section.h"

namespace {

namespace fs = std::filesystem;

std::string Output(std::vector<CString> arguments)
{
    CString output;
    if (!RunCommand(&output, arguments, 10000))
        return std::string();
    return ToUtf8Std(output.View());
}

// xwininfo's value of a field ("Absolute upper-left X:  721").
int WindowField(uint32_t window, const std::string& field)
{
    const std::string info = Output({u"xwininfo", u"-id", FromUtf8(std::to_string(window).c_str())});
    const size_t at = info.find(field + ":");
    return at == std::string::npos ? -1 : atoi(info.c_str() + at + field.size() + 1);
}

uint32_t ParentOf(uint32_t window)
{
    const std::string info =
        Output({u"xwininfo", u"-children", u"-id", FromUtf8(std::to_string(window).c_str())});
    const size_t at = info.find("Parent window id: ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(strtoul(info.c_str() + at + 18, nullptr, 16));
}

// The shown window whose title is exactly `title` among those whose title
// matches `pattern`; 0 when there is none.
uint32_t FindWindow(const std::string& title, const char16_t* pattern = u"^Lumivor ")
{
    const std::string ids = Output({u"xdotool", u"search", u"--onlyvisible", u"--name", pattern});
    for (size_t at = 0; at < ids.size();) {
        const size_t end = std::min(ids.find('\n', at), ids.size());
        const uint32_t id = static_cast<uint32_t>(strtoul(ids.substr(at, end - at).c_str(), nullptr, 10));
        if (id != 0) {
            std::string name = Output({u"xdotool", u"getwindowname", FromUtf8(std::to_string(id).c_str())});
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            if (name == title)
                return id;
        }
        at = end + 1;
    }
    return 0;
}

class ProgramStartTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!CPrivateXServer::IsAvailable() || !fs::exists("/usr/bin/xwininfo") ||
            !fs::exists("/usr/bin/import"))
            GTEST_SKIP() << "Xvfb, xdotool, xwininfo and import are needed";
        ASSERT_TRUE(m_server.Start());
        m_folder = fs::temp_directory_path() / ("lumivor-start-" + std::to_string(getpid()));
        fs::create_directories(m_folder);
        m_document = (m_folder / "first picture.lumivor").string();
        CSilentDocumentShell shell;
        CLumivor document(shell);
        ASSERT_TRUE(CDocumentFile::Save(document, FromUtf8(m_document.c_str()), true));
    }

    void TearDown() override
    {
        for (CChildProcess* program : {&m_first, &m_second})
            program->Kill();
        m_other.Kill();
        for (pid_t pid : ProcessesOfThisSection())
            kill(pid, SIGKILL);
        shm_unlink(InstanceWordName().c_str());
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Starts the program (of `folder`) on the X server with these arguments.
    void Start(CChildProcess& program, std::vector<CString> arguments,
               const fs::path& folder = ProgramFolder())
    {
        arguments.insert(arguments.begin(), FromUtf8((folder / "lumivor").string().c_str()));
        const char* platform = getenv("QT_QPA_PLATFORM");
        const std::string saved = platform != nullptr ? platform : "";
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        ASSERT_EQ(program.Start(arguments, false, -1), 0);
        if (platform != nullptr)
            setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
        else
            unsetenv("QT_QPA_PLATFORM");
    }

    // The exit code once the program has ended, at most `ms` later; -1 if not.
    static int WaitForEnd(CChildProcess& program, uint32_t ms)
    {
        WaitUntil([&] { return program.TryReap(); }, ms);
        return program.IsRunning() ? -1 : program.GetExitCode();
    }

    CPrivateXServer m_server;
    fs::path m_folder;
    std::string m_document;
    CChildProcess m_first;
    CChildProcess m_second;
    CChildProcess m_other;
};

TEST_F(ProgramStartTest, StartsShowsThePagesComesForwardAndEndsCleanly)
{
    // A crash left the id of a process that is now another program's.
    ASSERT_EQ(m_other.Start({u"/bin/sleep", u"60"}, false, -1), 0);
    {
        CInstanceWord word(InstanceWordName());
        ASSERT_TRUE(word.IsUsable());
        word.Store(m_other.GetPid());
    }

    Start(m_first, {FromUtf8(m_document.c_str())});
    uint32_t frame = 0;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FindWindow("Lumivor " + m_document)) != 0; }, 20000))
        << "no main window titled with the document";
    EXPECT_FALSE(m_other.TryReap()) << "the recorded process of another program was ended";

    // The "tool" page is shown in the right pane: a mapped child of the
    // control pane's container.
    const uint32_t tool = g_child_window[0].load();
    ASSERT_NE(tool, 0u);
    EXPECT_TRUE(WaitUntil([&] { return IsViewable(tool); }, 10000));
    const uint32_t container = ParentOf(tool);
    const uint32_t controlView = ParentOf(container);
    EXPECT_NE(container, 0u);
    const int frameX = WindowField(frame, "Absolute upper-left X");
    const int frameWidth = WindowField(frame, "Width");
    EXPECT_EQ(WindowField(controlView, "Absolute upper-left X"), WindowField(tool, "Absolute upper-left X"));
    EXPECT_GE(WindowField(tool, "Absolute upper-left X") - frameX, frameWidth * 7 / 10);
    EXPECT_NEAR(WindowField(tool, "Width"), frameWidth / 4, 12);

    const std::string shot = (m_folder / "start.png").string();
    EXPECT_EQ(RunProcessAndWait({u"/usr/bin/import", u"-window", u"root", FromUtf8(shot.c_str())}, 20000), 0);
    EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);

    // A second start brings the first forward, at least half the screen in
    // each direction and centred, and gives way.
    ASSERT_EQ(RunProcessAndWait({u"/usr/bin/xdotool", u"windowsize", FromUtf8(std::to_string(frame).c_str()),
                                 u"200", u"150"},
                                5000),
              0);
    WaitUntil([&] { return WindowField(frame, "Width") == 200; }, 5000);
    Start(m_second, {});
    EXPECT_EQ(WaitForEnd(m_second, 20000), 0);
    const int screenWidth = WindowField(ParentOf(frame), "Width");
    EXPECT_TRUE(WaitUntil([&] { return WindowField(frame, "Width") >= screenWidth / 2; }, 5000));
    const int width = WindowField(frame, "Width");
    EXPECT_NEAR(WindowField(frame, "Absolute upper-left X"), (screenWidth - width) / 2, 2);
    {
        CInstanceWord word(InstanceWordName());
        EXPECT_EQ(word.Load(), m_first.GetPid()) << "the second start cleared the running copy's word";
    }

    // The frame kept the X window it was first shown with; closing it ends
    // the program with nothing left behind, and the id is then stale.
    EXPECT_EQ(FindWindow("Lumivor " + m_document), frame) << "the main window was made anew";
    ASSERT_TRUE(SendDeleteWindow(frame));
    EXPECT_EQ(WaitForEnd(m_first, 20000), 0);
    EXPECT_FALSE(SendDeleteWindow(frame)) << "a close request to a window that is gone";
    m_other.Kill();
    EXPECT_TRUE(NothingOfThisSectionRuns());
    EXPECT_EQ(shm_open(InstanceWordName().c_str(), O_RDONLY, 0), -1) << "the instance word was left behind";
}

TEST_F(ProgramStartTest, AMissingDocumentIsReportedInTheDialogPageAndANewOneStarts)
{
    const std::string missing = (m_folder / "gone & lost.lumivor").string();
    Start(m_first, {FromUtf8(missing.c_str())});
    uint32_t box = 0;
    ASSERT_TRUE(WaitUntil([&] { return (box = FindWindow("Error", u"^Error$")) != 0; }, 20000))
        << "no message box";
    // The "dialog" page is shown inside the box.
    const uint32_t page = g_child_window[1].load();
    EXPECT_TRUE(WaitUntil([&] { return ParentOf(page) == box && IsViewable(page); }, 10000));
    ASSERT_TRUE(SendDeleteWindow(box));
    uint32_t frame = 0;
    EXPECT_TRUE(WaitUntil([&] { return (frame = FindWindow("Lumivor ")) != 0; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { return !IsViewable(page); }, 10000)) << "the page stayed shown";
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(SendDeleteWindow(frame));
    EXPECT_EQ(WaitForEnd(m_first, 20000), 0);
}

TEST_F(ProgramStartTest, ACrashHidesTheWindowAsksAndEndsThePageHost)
{
    Start(m_first, {});
    uint32_t frame = 0;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FindWindow("Lumivor ")) != 0; }, 20000));
    ASSERT_EQ(kill(m_first.GetPid(), SIGSEGV), 0);
    // Nothing to save: the prompt only says that the program ends.
    uint32_t box = 0;
    ASSERT_TRUE(WaitUntil([&] { return (box = FindWindow("Error", u"^Error$")) != 0; }, 20000))
        << "no crash prompt";
    EXPECT_FALSE(IsViewable(frame)) << "the main window stayed shown";
    ASSERT_TRUE(SendDeleteWindow(box));
    EXPECT_EQ(WaitForEnd(m_first, 20000), kFatalErrorExitCode) << "a crash must not end with status 0";
    EXPECT_TRUE(NothingOfThisSectionRuns());
}

// The program on a section of its own, which this test does not use, so that
// the program and its page host are its only users. Before each start an
// abandoned section lies under the name (sized, nobody present): the start
// removes it and makes a new one. However the program ends, closed, by a
// termination signal or by a crash, its section is gone afterwards.
TEST_F(ProgramStartTest, EveryEndRemovesTheSharedSection)
{
    const std::string section = std::string(ShellSectionName() + 1) + "-ends";
    const std::string object = "/" + section;
    const std::string variable = std::string(kShellSectionVariable) + "=" + section;
    const auto endByClosing = [&](uint32_t frame) {
        ASSERT_TRUE(SendDeleteWindow(frame));
        EXPECT_EQ(WaitForEnd(m_first, 20000), 0);
    };
    const auto endBySignal = [&](int signal) {
        return [&, signal](uint32_t) {
            ASSERT_EQ(kill(m_first.GetPid(), signal), 0);
            EXPECT_EQ(WaitForEnd(m_first, 20000), 128 + signal);
        };
    };
    const auto endByCrash = [&](uint32_t) {
        ASSERT_EQ(kill(m_first.GetPid(), SIGSEGV), 0);
        uint32_t box = 0;
        ASSERT_TRUE(WaitUntil([&] { return (box = FindWindow("Error", u"^Error$")) != 0; }, 20000))
            << "no crash prompt";
        ASSERT_TRUE(SendDeleteWindow(box));
        EXPECT_EQ(WaitForEnd(m_first, 20000), kFatalErrorExitCode);
    };
    const struct {
        const char* ending;
        std::function<void(uint32_t frame)> end;
    } cases[] = {
        {"the window closed", endByClosing},
        {"SIGTERM", endBySignal(SIGTERM)},
        {"SIGINT", endBySignal(SIGINT)},
        {"a crash", endByCrash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        shm_unlink(object.c_str());
        const int abandoned = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(abandoned, 0);
        ASSERT_EQ(ftruncate(abandoned, 4096), 0);

        const std::string saved = ShellSectionName() + 1;
        setenv(kShellSectionVariable, section.c_str(), 1);
        Start(m_first, {});
        setenv(kShellSectionVariable, saved.c_str(), 1);
        uint32_t frame = 0;
        const bool shown = WaitUntil([&] { return (frame = FindWindow("Lumivor ")) != 0; }, 20000);
        struct stat status {};
        EXPECT_EQ(fstat(abandoned, &status), 0);
        close(abandoned);
        if (shown) {
            EXPECT_EQ(status.st_nlink, 0u) << "the abandoned section was kept";
            EXPECT_EQ(access(("/dev/shm" + object).c_str(), F_OK), 0) << "the program has no section";
            c.end(frame);
            EXPECT_TRUE(
                WaitUntil([&] { return section_processes::ProcessesOfSection(section).empty(); }, 20000))
                << section_processes::DescribeProcesses(section_processes::ProcessesOfSection(section));
            EXPECT_NE(access(("/dev/shm" + object).c_str(), F_OK), 0) << "the section stayed";
        }
        m_first.Kill();
        for (pid_t pid : section_processes::ProcessesOfSection(section))
            kill(pid, SIGKILL);
        shm_unlink(object.c_str());
        shm_unlink((object + "-instance").c_str());
        ASSERT_TRUE(shown) << "no main window";
    }
}

// A program folder with all but the named files.
fs::path ProgramFolderWithout(const fs::path& parent, const std::vector<std::string>& missing)
{
    const fs::path folder = parent / "program";
    fs::create_directories(folder);
    for (const char* name :
         {"lumivor", "lumivor_prompt", "Canvashell", "libCanvashell.so", "www", "ClassicBlock"}) {
        if (std::find(missing.begin(), missing.end(), name) == missing.end())
            fs::copy(ProgramFolder() / name, folder / name, fs::copy_options::recursive);
    }
    return folder;
}

TEST_F(ProgramStartTest, AMissingPartOfTheProgramIsReportedAndEndsIt)
{
    struct Case {
        const char* name;
        const char* missing;
        // The box's title, a pattern; null: the program's own box.
        const char16_t* boxTitle;
    };
    const Case cases[] = {
        {"a classic block file", "ClassicBlock", nullptr},
        {"the page host", "Canvashell", u"^Fatal error!$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(m_folder / "program", ignored);
        const fs::path folder = ProgramFolderWithout(m_folder, {c.missing});
        Start(m_first, {}, folder);
        // The windows the box may be: every shown one of the program but the
        // splash (shown from before the load), or of that title.
        std::vector<uint32_t> boxes;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const CString pid = FromUtf8(std::to_string(m_first.GetPid()).c_str());
                const std::string found =
                    c.boxTitle != nullptr
                        ? Output({u"xdotool", u"search", u"--onlyvisible", u"--name", c.boxTitle})
                        : Output({u"xdotool", u"search", u"--onlyvisible", u"--pid", pid});
                boxes.clear();
                for (size_t at = 0; at < found.size();) {
                    const size_t end = std::min(found.find('\n', at), found.size());
                    const uint32_t id = static_cast<uint32_t>(strtoul(found.c_str() + at, nullptr, 10));
                    if (id != 0 && id != FindWindow("Lumivor Welcome", u"^Lumivor Welcome$"))
                        boxes.push_back(id);
                    at = end + 1;
                }
                return !boxes.empty();
            },
            20000))
            << "no message box";
        EXPECT_EQ(WaitForEnd(m_first, 1000), -1) << "the program ended before the user read the message";
        for (const uint32_t box : boxes)
            SendDeleteWindow(box);
        EXPECT_EQ(WaitForEnd(m_first, 20000), 0);
        EXPECT_TRUE(NothingOfThisSectionRuns());
    }
}

} // namespace
