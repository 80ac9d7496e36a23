#include "app/tests/session/session_driver.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/testing/wait_until.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/wide_string.h"
#include "plugin/shell_section.h"
#include "plugin/tests/section_processes.h"

namespace {

std::vector<CString> Wide(const std::vector<std::string>& arguments)
{
    std::vector<CString> wide;
    for (const std::string& argument : arguments)
        wide.push_back(FromUtf8(argument.c_str()));
    return wide;
}

// Where the page last saw the pointer, recorded by a listener that only
// watches (it is added once per page).
constexpr const char* kWatchPointer =
    "(function(){if(window.sessionPointer)return;window.sessionPointer={x:-1,y:-1};"
    "document.addEventListener('pointermove',function(e){sessionPointer.x=e.clientX;"
    "sessionPointer.y=e.clientY;},true);})()";

} // namespace

std::string CommandOutput(const std::vector<std::string>& arguments)
{
    CString output;
    if (!RunCommand(&output, Wide(arguments), 20000))
        return std::string();
    return ToUtf8Std(output.View());
}

bool Xdo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProcessAndWait(Wide(command), 20000) == 0;
}

std::string WindowName(uint32_t window)
{
    std::string name = CommandOutput({"xdotool", "getwindowname", std::to_string(window)});
    // A window that has gone answers with Xlib's error report instead.
    if (name.rfind("X Error", 0) == 0)
        return std::string();
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::vector<uint32_t> ShownWindows(const std::string& pattern)
{
    const std::string ids = CommandOutput({"xdotool", "search", "--onlyvisible", "--name", pattern});
    std::vector<uint32_t> windows;
    for (size_t at = 0; at < ids.size();) {
        const size_t end = std::min(ids.find('\n', at), ids.size());
        const uint32_t id = static_cast<uint32_t>(strtoul(ids.substr(at, end - at).c_str(), nullptr, 10));
        if (id != 0)
            windows.push_back(id);
        at = end + 1;
    }
    return windows;
}

uint32_t FindShownWindow(const std::string& pattern, const std::string& except)
{
    for (const uint32_t window : ShownWindows(pattern)) {
        if (except.empty())
            return window;
        // A window that has gone since the search (the splash closing) has
        // no name any more: it is not the one looked for either.
        const std::string name = WindowName(window);
        if (!name.empty() && name != except)
            return window;
    }
    return 0;
}

bool MoveTo(int x, int y)
{
    // A synchronous move waits for the pointer to move: to where it already
    // is, it would wait until xdotool gives up.
    int nowX = -1, nowY = -1;
    if (sscanf(CommandOutput({"xdotool", "getmouselocation"}).c_str(), "x:%d y:%d", &nowX, &nowY) == 2 &&
        nowX == x && nowY == y)
        return true;
    return Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

bool ClickAt(int x, int y, int button)
{
    return MoveTo(x, y) && Xdo({"click", std::to_string(button)});
}

bool MoveInSteps(int fromX, int fromY, int toX, int toY)
{
    // A hand's pace: the page reads pointer moves once a frame.
    constexpr int kSteps = 8;
    constexpr uint32_t kStepMs = 30;
    for (int step = 1; step <= kSteps; ++step) {
        Sleep(kStepMs);
        if (!MoveTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps))
            return false;
    }
    Sleep(kStepMs);
    return true;
}

bool DragFromTo(int fromX, int fromY, int toX, int toY)
{
    if (!MoveTo(fromX, fromY) || !Xdo({"mousedown", "1"}))
        return false;
    const bool moved = MoveInSteps(fromX, fromY, toX, toY);
    return Xdo({"mouseup", "1"}) && moved;
}

bool PressKeys(const std::string& keys)
{
    return Xdo({"key", "--clearmodifiers", keys});
}

bool TypeIntoDialog(uint32_t window, const std::string& text)
{
    const std::string id = std::to_string(window);
    if (!Xdo({"windowfocus", "--sync", id}) || !Xdo({"key", "ctrl+a"}) || !Xdo({"key", "BackSpace"}) ||
        !Xdo({"type", "--delay", "2", text}))
        return false;
    // A file dialog's name field lists the folders of the typed path as it
    // reads them; on a busy machine that list can open after the typing,
    // and a Return then only closes the list. The text stays: Return is
    // pressed again while the dialog is still shown.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!Xdo({"key", "Return"}))
            return false;
        if (WaitUntil([&] { return !IsViewable(window); }, 5000))
            return true;
        if (!Xdo({"windowfocus", "--sync", id}))
            return !IsViewable(window);
    }
    return false;
}

bool TakeScreenshot(const std::string& path)
{
    return RunProcessAndWait({u"/usr/bin/import", u"-window", u"root", FromUtf8(path.c_str())}, 20000) == 0;
}

std::vector<pid_t> ProcessesOfThisSection()
{
    return section_processes::ProcessesOfSection(ShellSectionName() + 1, false);
}

testing::AssertionResult NothingOfThisSectionRuns(uint32_t ms)
{
    if (WaitUntil([] { return ProcessesOfThisSection().empty(); }, ms))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "processes left running:" << section_processes::DescribeProcesses(ProcessesOfThisSection());
}

// ---------------------------------------------------------------------------
// A page on the screen

bool CPageOnScreen::Connect(int port, const std::string& page)
{
    return m_debugger.Connect(port, page);
}

bool CPageOnScreen::Has(const std::string& selector)
{
    return m_debugger.Evaluate("!!document.querySelector(" + page_debugger::JsonString(selector) + ")") ==
           "true";
}

bool CPageOnScreen::WaitFor(const std::string& selector, uint32_t ms)
{
    return WaitUntil([&] { return Has(selector); }, ms);
}

bool CPageOnScreen::Shows(const std::string& text)
{
    return m_debugger.Evaluate("document.body.innerText.indexOf(" + page_debugger::JsonString(text) +
                               ")>=0") == "true";
}

bool CPageOnScreen::WaitForText(const std::string& text, uint32_t ms)
{
    return WaitUntil([&] { return Shows(text); }, ms);
}

bool CPageOnScreen::ScreenPoint(const std::string& selector, double dx, int& x, int& y)
{
    double pageX = 0, pageY = 0;
    if (m_window == 0 || !m_debugger.Point(selector, dx, pageX, pageY))
        return false;
    const CScreenBox box = WindowBox(m_window);
    x = box.x + static_cast<int>(pageX);
    y = box.y + static_cast<int>(pageY);
    return true;
}

bool CPageOnScreen::PointAt(int x, int y, const std::string& test)
{
    // From beside the point, so that the page sees a move even when the
    // pointer rests there already.
    m_debugger.Evaluate(kWatchPointer);
    if (!MoveTo(x - 3, y) || !MoveTo(x, y))
        return false;
    const CScreenBox box = WindowBox(m_window);
    const std::string pageX = std::to_string(x - box.x), pageY = std::to_string(y - box.y);
    const std::string seen = "(function(){var p=window.sessionPointer;if(!p||Math.abs(p.x-" + pageX +
                             ")>1||Math.abs(p.y-" + pageY +
                             ")>1)return false;var e=document.elementFromPoint(" + pageX + "," + pageY +
                             ");return !!e&&(" + test + ");})()";
    return WaitUntil([&] { return m_debugger.Evaluate(seen) == "true"; }, 5000);
}

bool CPageOnScreen::Click(const std::string& selector, int button)
{
    // Aimed again when the page, rebuilt meanwhile, shows something else
    // under the pointer.
    constexpr int kAttempts = 3;
    const std::string over = "!!e.closest(" + page_debugger::JsonString(selector) + ")";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int x = 0, y = 0;
        if (!ScreenPoint(selector, 0, x, y))
            return false;
        if (PointAt(x, y, over))
            return Xdo({"click", std::to_string(button)});
    }
    return false;
}

namespace {

// A script expression for the slider box captioned `caption`, or null.
std::string SliderBox(const std::string& caption)
{
    return "(function(){var c=document.querySelectorAll('.control .caption');for(var i=0;i<c.length;++i)"
           "if(c[i].textContent===" +
           page_debugger::JsonString(caption) + ")return c[i].parentNode;return null;})()";
}

} // namespace

std::string CPageOnScreen::SliderValue(const std::string& caption)
{
    return m_debugger.Evaluate("(function(b){return b?b.querySelector('.value').textContent:'';})(" +
                               SliderBox(caption) + ")");
}

bool CPageOnScreen::AimAtSlider(const std::string& caption, CSliderAim& aim)
{
    // The knob's centre and the slider's inner track in page pixels, with
    // the slider marked as the one to drag and its panel as the old one.
    const std::string measure =
        "(function(b){if(!b)return '';b.scrollIntoView({block:'center'});"
        "document.querySelectorAll('[data-old-panel]').forEach(function(e){"
        "e.removeAttribute('data-old-panel');});b.setAttribute('data-old-panel','1');"
        "window.sessionSlider=b.querySelector('.slider');"
        "var k=b.querySelector('.knob').getBoundingClientRect(),s=sessionSlider.getBoundingClientRect();"
        "return Math.round(k.left+k.width/2)+' '+Math.round(k.top+k.height/2)+' '+Math.round(s.left+6)+' '+"
        "Math.round(s.width-12);})(" +
        SliderBox(caption) + ")";
    // Measured until two looks a frame apart agree: a scroll or a rebuilt
    // panel moves the knob.
    std::string where = m_debugger.Evaluate(measure);
    for (int look = 0; look < 50; ++look) {
        Sleep(100);
        const std::string again = m_debugger.Evaluate(measure);
        if (!again.empty() && again == where)
            break;
        where = again;
    }
    int knobX = 0, knobY = 0, left = 0, width = 0;
    if (m_window == 0 || sscanf(where.c_str(), "%d %d %d %d", &knobX, &knobY, &left, &width) != 4)
        return false;
    const CScreenBox box = WindowBox(m_window);
    aim = {box.x + knobX, box.y + knobY, box.x + left, width};
    return true;
}

std::string CPageOnScreen::DragState()
{
    return m_debugger.Evaluate("(function(s){if(!s)return 'none';return (s.classList.contains('dragging')?"
                               "'held':'free')+(s.isConnected?'':' detached');})(window.sessionSlider)");
}

bool CPageOnScreen::WaitForDragState(const std::string& state, uint32_t ms)
{
    // The slider may be replaced by a newer panel as soon as it is free.
    return WaitUntil([&] { return DragState().rfind(state, 0) == 0; }, ms);
}

std::string CPageOnScreen::TryDrag(const std::string& caption, double fraction, bool& retry)
{
    retry = true;
    CSliderAim aim;
    if (!AimAtSlider(caption, aim))
        return "no slider captioned \"" + caption + "\"";
    if (!PointAt(aim.knobX, aim.knobY,
                 "!!window.sessionSlider&&sessionSlider.isConnected&&sessionSlider.contains(e)"))
        return "the page did not see the pointer over the knob";
    if (!Xdo({"mousedown", "1"}))
        return "xdotool failed to press";
    // The page takes the press when its slider shows the drag.
    if (!WaitForDragState("held", 5000)) {
        Xdo({"mouseup", "1"});
        return "the page did not take the press (slider " + DragState() + ")";
    }
    retry = false;
    const int toX = aim.left + static_cast<int>(aim.width * fraction);
    const bool moved = MoveInSteps(aim.knobX, aim.knobY, toX, aim.knobY);
    const bool released = Xdo({"mouseup", "1"});
    m_lastRelease = std::chrono::steady_clock::now();
    if (!released || !moved)
        return "xdotool failed to drag";
    // The page takes the release when its slider, still shown, ends the
    // drag: the final value has then been sent.
    if (WaitForDragState("free", 5000))
        return std::string();
    const std::string state = DragState();
    if (state == "held detached")
        return "the page dropped the drag: its panel was replaced while the knob was held, and no final "
               "value was sent";
    return "the page did not take the release (slider " + state + ")";
}

testing::AssertionResult CPageOnScreen::DragSlider(const std::string& caption, double fraction)
{
    constexpr int kAttempts = 3;
    std::string problems;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool retry = false;
        const std::string problem = TryDrag(caption, fraction, retry);
        if (problem.empty())
            return testing::AssertionSuccess();
        problems += "\n  attempt " + std::to_string(attempt) + ": " + problem;
        if (!retry)
            break;
    }
    return testing::AssertionFailure() << "dragging \"" << caption << "\" failed:" << problems;
}

void CPageOnScreen::MarkPanel()
{
    m_debugger.Evaluate("document.querySelectorAll('#panel_area .icon').forEach(function(e){"
                        "e.setAttribute('data-old-panel','1');})");
}

bool CPageOnScreen::WaitForNewPanel(uint32_t ms)
{
    constexpr uint32_t kQuietMs = 1000;
    return WaitUntil([&] { return !Has("[data-old-panel]"); }, ms) && WaitForQuietPanel(kQuietMs);
}

bool CPageOnScreen::WaitForQuietPanel(uint32_t quietMs)
{
    const uint32_t limitMs = ScaledWaitMs(20000);
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start < limitMs) {
        MarkPanel();
        Sleep(quietMs);
        if (Has("[data-old-panel]"))
            return true;
    }
    return false;
}

bool CPageOnScreen::WaitAndClick(const std::string& selector, uint32_t ms)
{
    return WaitFor(selector, ms) && Click(selector);
}
