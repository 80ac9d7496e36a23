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

namespace {

std::string ReadWholeFile(const std::string& path)
{
    // A process that ends while it is read fails the read: what was read counts.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<CString> Wide(const std::vector<std::string>& arguments)
{
    std::vector<CString> wide;
    for (const std::string& argument : arguments)
        wide.push_back(FromUtf8(argument.c_str()));
    return wide;
}

// The number after "field:" in xwininfo's answer; -1 when it is missing.
int InfoField(const std::string& info, const std::string& field)
{
    const size_t at = info.find(field + ":");
    return at == std::string::npos ? -1 : atoi(info.c_str() + at + field.size() + 1);
}

std::string WindowInfo(uint32_t window)
{
    return CommandOutput({"xwininfo", "-id", std::to_string(window)});
}

bool HasEnvironmentEntry(const std::string& environment, const std::string& entry)
{
    for (size_t at = 0; at < environment.size();) {
        const size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, end - at, entry) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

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

CScreenBox WindowBox(uint32_t window)
{
    const std::string info = WindowInfo(window);
    return {InfoField(info, "Absolute upper-left X"), InfoField(info, "Absolute upper-left Y"),
            InfoField(info, "Width"), InfoField(info, "Height")};
}

bool IsViewable(uint32_t window)
{
    return WindowInfo(window).find("Map State: IsViewable") != std::string::npos;
}

std::string WindowName(uint32_t window)
{
    std::string name = CommandOutput({"xdotool", "getwindowname", std::to_string(window)});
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
        if (except.empty() || WindowName(window) != except)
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

bool DragFromTo(int fromX, int fromY, int toX, int toY)
{
    // A hand's pace: the page reads pointer moves once a frame.
    constexpr int kSteps = 8;
    constexpr uint32_t kStepMs = 30;
    if (!MoveTo(fromX, fromY) || !Xdo({"mousedown", "1"}))
        return false;
    for (int step = 1; step <= kSteps; ++step) {
        Sleep(kStepMs);
        if (!MoveTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps))
            break;
    }
    Sleep(kStepMs);
    return Xdo({"mouseup", "1"});
}

bool PressKeys(const std::string& keys)
{
    return Xdo({"key", "--clearmodifiers", keys});
}

bool TypeIntoDialog(uint32_t window, const std::string& text)
{
    const std::string id = std::to_string(window);
    return Xdo({"windowfocus", "--sync", id}) && Xdo({"key", "ctrl+a"}) && Xdo({"key", "BackSpace"}) &&
           Xdo({"type", "--delay", "2", text}) && Xdo({"key", "Return"});
}

bool TakeScreenshot(const std::string& path)
{
    return RunProcessAndWait({u"/usr/bin/import", u"-window", u"root", FromUtf8(path.c_str())}, 20000) == 0;
}

std::vector<pid_t> ProcessesOfThisSection()
{
    const std::string entry = std::string(kShellSectionVariable) + "=" + (ShellSectionName() + 1);
    std::vector<pid_t> found;
    DIR* folder = opendir("/proc");
    if (folder == nullptr)
        return found;
    while (dirent* item = readdir(folder)) {
        const pid_t pid = static_cast<pid_t>(atoi(item->d_name));
        if (pid <= 0 || pid == getpid())
            continue;
        const std::string proc = std::string("/proc/") + item->d_name;
        if (ReadWholeFile(proc + "/comm") == "Xvfb\n")
            continue;
        // Ended processes that only wait to be reaped do not count.
        const std::string stat = ReadWholeFile(proc + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            continue;
        if (HasEnvironmentEntry(ReadWholeFile(proc + "/environ"), entry))
            found.push_back(pid);
    }
    closedir(folder);
    return found;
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

bool CPageOnScreen::Click(const std::string& selector, int button)
{
    int x = 0, y = 0;
    return ScreenPoint(selector, 0, x, y) && ClickAt(x, y, button);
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

bool CPageOnScreen::DragSlider(const std::string& caption, double fraction)
{
    // Scrolled into view first, and measured once the page has drawn the
    // scrolled panel, where the pointer will find it.
    m_debugger.Evaluate("(function(b){if(b)b.scrollIntoView({block:'center'});})(" + SliderBox(caption) +
                        ")");
    Sleep(100);
    // The knob's centre and the slider's inner track, in page pixels.
    const std::string where = m_debugger.Evaluate(
        "(function(b){if(!b)return '';"
        "document.querySelectorAll('[data-old-panel]').forEach(function(e){e.removeAttribute('data-old-panel'"
        ");});"
        "b.setAttribute('data-old-panel','1');"
        "var k=b.querySelector('.knob').getBoundingClientRect(),s=b.querySelector('.slider')."
        "getBoundingClientRect();return (k.left+k.width/2)+' '+(k.top+k.height/2)+' '+(s.left+6)+' '+"
        "(s.width-12);})(" +
        SliderBox(caption) + ")");
    double knobX = 0, knobY = 0, left = 0, width = 0;
    if (m_window == 0 || sscanf(where.c_str(), "%lf %lf %lf %lf", &knobX, &knobY, &left, &width) != 4)
        return false;
    const CScreenBox box = WindowBox(m_window);
    return DragFromTo(box.x + static_cast<int>(knobX), box.y + static_cast<int>(knobY),
                      box.x + static_cast<int>(left + width * fraction), box.y + static_cast<int>(knobY));
}

void CPageOnScreen::MarkPanel()
{
    m_debugger.Evaluate("document.querySelectorAll('#panel_area .icon').forEach(function(e){"
                        "e.setAttribute('data-old-panel','1');})");
}

bool CPageOnScreen::WaitForNewPanel(uint32_t ms)
{
    return WaitUntil([&] { return !Has("[data-old-panel]"); }, ms);
}

bool CPageOnScreen::WaitForQuietPanel(uint32_t quietMs)
{
    constexpr uint32_t kLimitMs = 20000;
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start < kLimitMs) {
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
