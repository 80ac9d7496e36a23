// A second start with a document while Lumivor runs, as the desktop makes it:
// the installer associates documents with the program for a user of the
// test's own, and the document is opened through that association (its
// desktop entry). The running program asks about its own changes first,
// then opens the document; the second process ends.
#include "app/tests/session/session_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "platform/program_folder.h"
#include "plugin/shell_section.h"
#include "plugin/tests/section_processes.h"
#include "shop/account/download_files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMimeType = "application/x-lumivor";

// What a tool printed; "(did not run)" when it could not start or did not end.
std::string RunTool(const std::vector<std::string>& argv)
{
    std::vector<CString> command;
    for (const std::string& argument : argv)
        command.push_back(FromUtf8(argument.c_str()));
    CString output;
    if (!RunCommand(&output, command, 30000))
        return "(did not run)";
    return ToUtf8Std(output.View());
}

bool HasTool(const char* tool)
{
    return RunTool({"/bin/sh", "-c", std::string("command -v ") + tool + " >/dev/null && echo yes"}) ==
           "yes\n";
}

class SessionSecondStartTest : public SessionTest {
protected:
    void TearDown() override
    {
        for (const auto& [name, value] : m_savedEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        SessionTest::TearDown();
    }

    void SetEnvironment(const char* name, const char* value)
    {
        if (m_savedEnvironment.find(name) == m_savedEnvironment.end()) {
            const char* old = getenv(name);
            m_savedEnvironment[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    // A desktop user of the test's own, on a desktop of no particular kind,
    // for whom the installer in the program folder associates documents.
    void InstallForATestUser()
    {
        const fs::path user = m_folder / "user";
        for (const char* folder : {"home", "data", "config", "config-dirs"})
            fs::create_directories(user / folder);
        SetEnvironment("HOME", (user / "home").c_str());
        SetEnvironment("XDG_DATA_HOME", (user / "data").c_str());
        SetEnvironment("XDG_CONFIG_HOME", (user / "config").c_str());
        SetEnvironment("XDG_CONFIG_DIRS", (user / "config-dirs").c_str());
        SetEnvironment("XDG_CURRENT_DESKTOP", "X-Generic");
        SetEnvironment("DBUS_SESSION_BUS_ADDRESS", nullptr);
        fs::copy_file(ProgramFolder() / "install", m_program_folder / "install");
        const std::string said = RunTool(
            {"/bin/sh", "-c", "\"$0\" 2>&1; echo \"status $?\"", (m_program_folder / "install").string()});
        ASSERT_TRUE(said.ends_with("status 0\n")) << said;
        // The installer leaves the database updates running.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return RunTool({"xdg-mime", "query", "default", kMimeType}) == "lumivor.desktop\n";
            },
            30000))
            << "the desktop does not know the document type's opener";
        // The updates may still write (the MIME database syncs every file,
        // slow on a busy disk); the program's end is checked without them.
        EXPECT_TRUE(WaitUntil([&] { return DatabaseUpdates().empty(); }, 60000))
            << "the database updates still run:" << section_processes::DescribeProcesses(DatabaseUpdates());
    }

    // The installer's database updates that still run.
    static std::vector<pid_t> DatabaseUpdates()
    {
        std::vector<pid_t> found;
        for (const pid_t pid : ProcessesOfThisSection()) {
            if (section_processes::ProcessFile(pid, "comm").rfind("update-", 0) == 0)
                found.push_back(pid);
        }
        return found;
    }

    // The processes that run this program folder's program.
    std::vector<pid_t> ProgramProcesses()
    {
        std::vector<pid_t> found;
        const std::string program = (m_program_folder / "lumivor").string();
        for (const pid_t pid : section_processes::LiveProcesses()) {
            char target[4096];
            const ssize_t length =
                readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
            if (length > 0 && std::string(target, static_cast<size_t>(length)) == program)
                found.push_back(pid);
        }
        return found;
    }

    bool WaitForTitle(const std::string& title)
    {
        return WaitUntil([&] { return WindowName(MainWindow()) == title; }, 20000);
    }

    std::map<std::string, std::optional<std::string>> m_savedEnvironment;
};

TEST_F(SessionSecondStartTest, ADocumentOpenedFromTheDesktopOpensInTheRunningProgram)
{
    if (!HasTool("gio") || !HasTool("xdg-mime") || !HasTool("update-mime-database"))
        GTEST_SKIP() << "gio, xdg-mime and update-mime-database are needed";
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";

    // Two documents: the first with one block, the second with two; then a
    // third block that is not saved.
    const std::string first = (m_folder / "first picture.lumivor").string();
    const std::string second = (m_folder / "second picture.lumivor").string();
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    ASSERT_TRUE(SaveThrough("file_save_as.png", first, "save first"));
    ASSERT_TRUE(PlaceHairBlock()) << "no second block";
    ASSERT_TRUE(SaveThrough("file_save_as.png", second, "save second"));
    ASSERT_TRUE(WaitForTitle("Lumivor " + second));
    ASSERT_TRUE(PlaceHairBlock()) << "no third block";
    ASSERT_TRUE(WaitForTitle("Lumivor " + second + " *")) << WindowName(MainWindow());
    Shoot("01 a change not saved");
    const std::vector<pid_t> running = ProgramProcesses();
    ASSERT_EQ(running.size(), 1u);

    ASSERT_NO_FATAL_FAILURE(InstallForATestUser());
    const auto begin = SessionClock::now();
    // The second start runs on the X display, as the first.
    SetEnvironment("QT_QPA_PLATFORM", "xcb");
    // As from a file manager: the started program's output goes elsewhere
    // than to the pipe of gio, which ends at once.
    EXPECT_EQ(RunTool({"/bin/sh", "-c", "gio open \"$0\" >\"$1\" 2>&1; echo \"status $?\"", first,
                       (m_folder / "second start.log").string()}),
              "status 0\n");
    SetEnvironment("QT_QPA_PLATFORM", "offscreen");

    // The running program asks about its own change first.
    ASSERT_TRUE(WaitUntil([&] { return FindShownWindow(kQuestionTitle) != 0; }, 30000))
        << "no save question: the document did not reach the running program; the title is "
        << WindowName(MainWindow());
    Record("second start to the save question", begin);
    CPageOnScreen question;
    question.SetWindow(g_child_window[1].load());
    ASSERT_TRUE(question.Connect(m_port, "dialog.htm"));
    ASSERT_TRUE(question.WaitFor(AnswerButton("Discard"), 5000));
    Shoot("02 save question");
    // The second process has ended meanwhile: only the first runs.
    EXPECT_TRUE(WaitUntil([&] { return ProgramProcesses() == running; }, 20000))
        << "the second start still runs";
    ASSERT_TRUE(question.Click(AnswerButton("Discard")));

    EXPECT_TRUE(WaitForTitle("Lumivor " + first)) << WindowName(MainWindow());
    EXPECT_EQ(MainWindow(), m_frame) << "the document opened in another window";
    Shoot("03 the first document");
    // The change was discarded, not saved.
    EXPECT_EQ(BlockTypesIn(second), std::vector<int32_t>({BlockTypeHair, BlockTypeHair}));

    CloseAndExpectTheEnd();
}

// Two starts at the same moment, each with a document: one goes on, the
// other hands its document over and ends; the one that goes on shows its
// own document and then the one handed over, which stays.
TEST_F(SessionSecondStartTest, TwoStartsAtOnceShowBothDocumentsInTurn)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    const std::string documents[] = {(m_folder / "first picture.lumivor").string(),
                                     (m_folder / "second picture.lumivor").string()};
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    ASSERT_TRUE(SaveThrough("file_save_as.png", documents[0], "save first"));
    ASSERT_TRUE(PlaceHairBlock()) << "no second block";
    ASSERT_TRUE(SaveThrough("file_save_as.png", documents[1], "save second"));
    // No shop server is configured here: the file tab says so.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return m_tool->Evaluate("Array.from(document.querySelectorAll('#panel_area .icon')).some("
                                    "function(e){return e.textContent.trim()==='No shop server set';})") ==
                   "true";
        },
        10000))
        << "the file tab does not say that no shop server is set";
    m_tool->Evaluate("Array.from(document.querySelectorAll('#panel_area .icon')).find(function(e){"
                     "return e.textContent.trim()==='No shop server set';}).scrollIntoView()");
    Shoot("03 the file tab without a shop server");
    m_tool.reset();
    const pid_t ended = m_program.GetPid();
    CloseAndExpectTheEnd();

    // The copy that ended left two downloads: an untouched one, which the
    // next start removes, and one the user saved work into, which stays.
    const fs::path cache = m_program_folder / "CookieAndTempl";
    fs::create_directories(cache);
    const fs::path untouched = cache / ("download_" + std::to_string(ended) + "_1_100.lumivor");
    const fs::path savedInto = cache / ("download_" + std::to_string(ended) + "_2_200.lumivor");
    std::ofstream(untouched) << "document";
    std::ofstream(savedInto) << "document";
    ASSERT_TRUE(MarkUntouchedDownload(untouched));

    CChildProcess starts[2];
    const auto begin = SessionClock::now();
    SetEnvironment("QT_QPA_PLATFORM", "xcb");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(starts[i].Start({FromUtf8((m_program_folder / "lumivor").string().c_str()),
                                   FromUtf8(documents[i].c_str())},
                                  false, -1),
                  0);
    }
    SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    int gaveWay = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int i = 0; i < 2 && gaveWay < 0; ++i)
                gaveWay = starts[i].TryReap() ? i : -1;
            return gaveWay >= 0;
        },
        60000))
        << "neither start gave way";
    EXPECT_EQ(starts[gaveWay].GetExitCode(), 0);
    CChildProcess& running = starts[1 - gaveWay];
    const std::string handed = documents[gaveWay];

    // The document handed over is the last one opened, and stays.
    ASSERT_TRUE(WaitForTitle("Lumivor " + handed)) << WindowName(MainWindow());
    Record("two starts to the handed document", begin);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(WindowName(MainWindow()), "Lumivor " + handed) << "the handed document was replaced";
    Shoot("04 two starts at once");
    EXPECT_FALSE(fs::exists(untouched)) << "the ended copy's download was kept";
    EXPECT_TRUE(fs::exists(savedInto)) << "a download the user saved into was removed";

    ASSERT_TRUE(SendDeleteWindow(MainWindow()));
    EXPECT_TRUE(WaitUntil([&] { return running.TryReap(); }, 20000));
    EXPECT_EQ(running.GetExitCode(), 0);
    EXPECT_TRUE(NothingOfThisSectionRuns());
}

} // namespace
