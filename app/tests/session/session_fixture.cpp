#include "app/tests/session/session_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/single_instance.h"
#include "app/tests/start/window_close.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/testing/wait_until.h"
#include "platform/program_folder.h"
#include "plugin/shell_section.h"
#include "plugin/tests/test_section.h"

namespace fs = std::filesystem;
// The selector of a panel icon by its picture.
std::string Icon(const std::string& image)
{
    return "img[src=\"" + image + "\"]";
}

std::string AnswerButton(const std::string& answer)
{
    return "button[data-answer=\"" + answer + "\"]";
}

// Clicks the panel icon whose caption is `label`.
bool ClickIconLabelled(CPageOnScreen& tool, const std::string& label)
{
    // Scripts are evaluated as one expression.
    const std::string mark = "(function(){document.querySelectorAll('[data-aim]').forEach(function(e){"
                             "e.removeAttribute('data-aim');});"
                             "Array.from(document.querySelectorAll('#panel_area .icon')).forEach(function(e){"
                             "if(e.textContent.trim()===" +
                             page_debugger::JsonString(label) + ")e.setAttribute('data-aim','1');});})()";
    // A panel rebuilt while the icon is aimed at (one that follows a change
    // of the account or of the document) takes the mark with it: the icon is
    // marked again in the new panel and aimed at once more.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool marked = WaitUntil(
            [&] {
                tool.Evaluate(mark);
                return tool.Has("[data-aim]");
            },
            5000);
        if (!marked)
            return false;
        if (tool.Click("[data-aim]"))
            return true;
    }
    return false;
}

// The types in a saved document, in the order of its block list.
std::vector<int32_t> BlockTypesIn(const std::string& path)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    std::vector<int32_t> types;
    if (!CDocumentFile::Open(document, FromUtf8(path.c_str())).ok)
        return types;
    CBlockList::CNodeHeader* cursor = document.Blocks().head;
    while (const CBlock* block = document.Blocks().GetNext(cursor))
        types.push_back(block->typeCode);
    return types;
}

// The share of pixels of two pictures of one size that differ by more than
// `tolerance` in a channel; 1 when the sizes differ.
double DifferingShare(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    int64_t differing = 0;
    for (int y = 0; y < first.height(); ++y) {
        const QRgb* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const QRgb* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x) {
            if (std::abs(qRed(one[x]) - qRed(other[x])) > tolerance ||
                std::abs(qGreen(one[x]) - qGreen(other[x])) > tolerance ||
                std::abs(qBlue(one[x]) - qBlue(other[x])) > tolerance ||
                std::abs(qAlpha(one[x]) - qAlpha(other[x])) > tolerance)
                ++differing;
        }
    }
    return static_cast<double>(differing) / (static_cast<double>(first.width()) * first.height());
}

void SessionTest::SetUp()
{
    if (!CPrivateXServer::IsAvailable() || !fs::exists("/usr/bin/xwininfo") || !fs::exists("/usr/bin/import"))
        GTEST_SKIP() << "Xvfb, xdotool, xwininfo and import are needed";
    ASSERT_TRUE(m_server.Start());
    m_folder = fs::temp_directory_path() / ("lumivor-session-" + std::to_string(getpid()));
    fs::remove_all(m_folder);
    CopyProgramFolder();
    // Each test keeps its own artefacts.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    m_artefacts = fs::current_path() / "session_artefacts" / test->name();
    std::error_code ignored;
    fs::remove_all(m_artefacts, ignored);
    fs::create_directories(m_artefacts);
    m_port = page_debugger::FreePort();
}

void SessionTest::TearDown()
{
    if (HasFailure() && m_artefacts.has_filename())
        Shoot("failure");
    m_program.Kill();
    // Killed processes with many threads can take seconds to end on a busy
    // machine; the next test starts without them.
    WaitUntil(
        [] {
            const std::vector<pid_t> left = ProcessesOfThisSection();
            for (pid_t pid : left)
                kill(pid, SIGKILL);
            return left.empty();
        },
        30000);
    shm_unlink(InstanceWordName().c_str());
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    WriteTimings();
}

// A fresh program folder: the program, its page host and the data it reads
// beside itself (pages, classic blocks, the widgets' and canvas markers'
// small pictures), and no settings yet.
void SessionTest::CopyProgramFolder()
{
    m_program_folder = m_folder / "program";
    fs::create_directories(m_program_folder);
    for (const char* name : {"lumivor", "lumivor_prompt", "Canvashell", "libCanvashell.so", "www",
                             "ClassicBlock", "small_control"})
        fs::copy(ProgramFolder() / name, m_program_folder / name, fs::copy_options::recursive);
}

// Starts the program as the run script does, with its debugging port for
// the pages, and waits for the main window; false when it did not come.
bool SessionTest::StartProgram(const std::vector<std::string>& arguments, const std::string& title)
{
    std::vector<CString> command = {FromUtf8((m_program_folder / "lumivor").string().c_str())};
    for (const std::string& argument : arguments)
        command.push_back(FromUtf8(argument.c_str()));
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(m_port)).c_str(), 1);
    const int started = m_program.Start(command, false, -1);
    unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (started != 0)
        return false;
    const auto begin = SessionClock::now();
    m_splashSeen = false;
    const bool shown = WaitUntil(
        [&] {
            m_splashSeen = m_splashSeen || FindShownWindow("^" + std::string(kSplashTitle) + "$") != 0;
            m_frame = MainWindow();
            return m_frame != 0 && (title.empty() || WindowName(m_frame) == title);
        },
        60000);
    Record("start to the main window", begin);
    if (!shown)
        return false;
    m_tool = std::make_unique<CPageOnScreen>();
    m_tool->SetWindow(g_child_window[0].load());
    return m_tool->Connect(m_port, "interface.htm") && m_tool->WaitFor(Icon("file.png"));
}

// The program's end and its exit code; -1 when it still runs after `ms`.
int SessionTest::WaitForEnd(uint32_t ms)
{
    WaitUntil([&] { return m_program.TryReap(); }, ms);
    return m_program.IsRunning() ? -1 : m_program.GetExitCode();
}

// The main window as it is now (its title follows the document).
uint32_t SessionTest::MainWindow()
{
    return FindShownWindow(kMainWindowPattern, kSplashTitle);
}

// Closes the main window: the program ends with status 0 and leaves
// nothing running.
void SessionTest::CloseAndExpectTheEnd()
{
    const uint32_t frame = MainWindow();
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(SendDeleteWindow(frame));
    ASSERT_EQ(WaitForEnd(20000), 0);
    EXPECT_TRUE(NothingOfThisSectionRuns());
}

void SessionTest::Shoot(const std::string& name)
{
    EXPECT_TRUE(TakeScreenshot((m_artefacts / (name + ".png")).string())) << name;
}

void SessionTest::Record(const std::string& what, SessionClock::time_point begin)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(SessionClock::now() - begin).count();
    m_timings += what + ": " + std::to_string(ms) + " ms\n";
}

void SessionTest::WriteTimings()
{
    if (m_timings.empty())
        return;
    std::ofstream(m_artefacts / "timings.txt") << m_timings;
    printf("%s", m_timings.c_str());
}

// The centre of the canvas: the frame's part left of the control pane.
void SessionTest::CanvasPoint(double fx, double fy, int& x, int& y)
{
    const CScreenBox frame = WindowBox(CanvasFrame());
    const CScreenBox pane = WindowBox(g_child_window[0].load());
    x = frame.x + static_cast<int>((pane.x - frame.x) * fx);
    y = frame.y + static_cast<int>(frame.height * fy);
}

// What the screen shows of the canvas now.
QImage SessionTest::CanvasPicture()
{
    const CScreenBox frame = WindowBox(CanvasFrame());
    const CScreenBox pane = WindowBox(g_child_window[0].load());
    if (frame.width <= 0 || pane.width <= 0)
        return QImage();
    return ScreenArea({frame.x, frame.y, pane.x - frame.x, frame.height});
}

QImage SessionTest::SettledCanvasPicture(uint32_t ms)
{
    const auto end = SessionClock::now() + std::chrono::milliseconds(ScaledWaitMs(ms));
    // A full render can follow its draft by half a second (a star's), and
    // one that the sanitizers slow down pauses longer: a picture counts as
    // settled when it is the same a second later, a pause that grows with
    // the wait factor.
    const useconds_t pause = ScaledWaitMs(1000) * 1000;
    QImage last = CanvasPicture();
    while (SessionClock::now() < end) {
        usleep(pause);
        QImage now = CanvasPicture();
        if (!now.isNull() && now == last)
            return now;
        last = std::move(now);
    }
    return QImage();
}

// Clicks the tab's icon until the panel shows `shown`: a click that met a
// panel being rebuilt is made again (a tab's icon only shows the tab).
bool SessionTest::ShowTab(const std::string& tab, const std::string& shown)
{
    constexpr int kAttempts = 3;
    constexpr uint32_t kShownMs = 5000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_tool->WaitAndClick(Icon(tab)) && m_tool->WaitFor(shown, kShownMs))
            return true;
    }
    return false;
}

// A classic hair block from the add-block tab, placed with a click in the
// middle of the canvas.
bool SessionTest::PlaceHairBlock()
{
    if (!ShowTab("new_block.png", Icon("new_fur_block.png")) ||
        !ShowTab("new_fur_block.png", Icon("new_hair_block.png")) ||
        !m_tool->WaitAndClick(Icon("new_hair_block.png")))
        return false;
    int x = 0, y = 0;
    CanvasPoint(0.5, 0.5, x, y);
    // The pointer comes onto the canvas before the click, as a hand's does.
    return MoveTo(x - 10, y) && MoveTo(x, y) && m_tool->WaitForText("Left click to create it,") &&
           ClickAt(x, y) && BlockPlaced();
}

bool SessionTest::BlockPlaced()
{
    // Asked as a whole: a page that did not answer has not shown the change.
    const std::string gone =
        "document.body.innerText.indexOf(" + page_debugger::JsonString("Left click to create it,") + ")<0";
    return WaitUntil([&] { return m_tool->Evaluate(gone) == "true"; });
}

// The display tab's "Set background", the open dialog answered with the
// path; the background is there once the panel offers to remove it.
bool SessionTest::SetBackground(const std::string& path)
{
    if (!ShowTab("display.png", Icon("set_background.png")) ||
        !m_tool->WaitAndClick(Icon("set_background.png")))
        return false;
    uint32_t dialog = 0;
    if (!WaitUntil([&] { return (dialog = FindShownWindow(kOpenDialogPattern)) != 0; }))
        return false;
    Shoot("dialog set_background.png");
    return TypeIntoDialog(dialog, path) && m_tool->WaitFor(".icon:not(.disabled) > " + Icon("delete.png"));
}

// Clicks the check box when it is not as wanted, then waits for the panel
// the program rebuilt, which shows the stored flag.
bool SessionTest::SetExportOption(const std::string& id, bool on)
{
    const std::string box = "#" + id + " input";
    const std::string checked = "document.querySelector(" + page_debugger::JsonString(box) + ").checked";
    if (!m_tool->WaitFor(box))
        return false;
    if (m_tool->Evaluate(checked) == (on ? "true" : "false"))
        return true;
    m_tool->MarkPanel();
    return m_tool->Click(box) && m_tool->WaitForNewPanel() &&
           m_tool->Evaluate(checked) == (on ? "true" : "false");
}

// Picks the block in the block tree and shows its properties; the
// slider panel is marked as the old one first.
bool SessionTest::ShowTheBlock(const std::string& caption)
{
    const std::string property = ".icon:not(.disabled) > " + Icon("property.png");
    if (!m_tool->WaitAndClick(Icon("blocks.png")) || !m_tool->WaitAndClick(".tree_row .name"))
        return false;
    return m_tool->WaitAndClick(property) && m_tool->WaitForText(caption) &&
           WaitUntil([&] { return !m_tool->SliderValue(caption).empty(); }, 10000);
}

// Keys on the canvas: the pointer rests over it, where the keys go.
bool SessionTest::KeysOnCanvas(const std::string& keys)
{
    int x = 0, y = 0;
    CanvasPoint(0.9, 0.9, x, y);
    return MoveTo(x, y) && PressKeys(keys);
}

// Waits until the slider captioned `caption` shows `value`.
bool SessionTest::WaitForSliderValue(const std::string& caption, const std::string& value)
{
    return WaitUntil([&] { return m_tool->SliderValue(caption) == value; }, 10000);
}

// Answers the save dialog with this path and waits for the file.
bool SessionTest::SaveThrough(const std::string& icon, const std::string& path, const std::string& timing)
{
    if (!ShowTab("file.png", Icon(icon)) || !m_tool->WaitAndClick(Icon(icon)))
        return false;
    uint32_t dialog = 0;
    if (!WaitUntil([&] { return (dialog = FindShownWindow(kSaveDialogPattern)) != 0; }))
        return false;
    Shoot("dialog " + icon);
    const auto begin = SessionClock::now();
    if (!TypeIntoDialog(dialog, path))
        return false;
    const bool written = WaitUntil([&] { return fs::exists(path) && fs::file_size(path) > 0; }, 60000);
    Record(timing, begin);
    return written;
}

// Exports through the file tab and decodes the picture.
QImage SessionTest::Export(const std::string& path, const std::string& timing)
{
    if (!SaveThrough("file_export.png", path, timing))
        return QImage();
    QImage picture;
    WaitUntil([&] { return picture.load(QString::fromStdString(path)); }, 20000);
    return picture;
}
