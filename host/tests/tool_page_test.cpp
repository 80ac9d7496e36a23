// The "tool" page end to end: the real page host shows the real page, the
// test sends it panel texts and tree messages through the program's channel,
// works its controls with real mouse and key events through the browser's
// debugging connection (on loopback, a port of this test's own) and checks
// the command texts that reach the program.
//
// The page is shown in a window of this test under an X server of its own.
// With TOOL_PAGE_SHOTS set to a folder, the test leaves pictures of the page
// with several panels there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/tests/private_display.h"
#include "host/tests/page_debugger.h"
#include "platform/wide_string.h"
#include "plugin/shell_section.h"
#include "plugin/tests/test_section.h"
#include "shell/shell_channel.h"

extern char** environ;

namespace {

using namespace page_debugger;

const std::string kSeparator =
    "\r\n(====The above is html content and the following is html command====)\r\n";

// An X server of this test's own (Xvfb), so that the page is shown and
// draws: the browser handles pointer moves at its frame rate, which a page
// that is not shown never reaches.
class CXServer {
public:
    CXServer() { m_display = private_display::StartXvfb(m_server); }
    ~CXServer()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }
    CXServer(const CXServer&) = delete;
    CXServer& operator=(const CXServer&) = delete;

    // ":<number>", empty when the server did not start.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_server = 0;
    std::string m_display;
};

// One page host with the real page for the whole suite, shown under an X
// server of its own: starting a host costs seconds (half a minute under
// ThreadSanitizer). Each case reloads the page, so it meets the page as it
// loads, with no panel, tree, language or drag an earlier case left.
struct CToolPageHost {
    std::unique_ptr<CXServer> xServer;
    std::string displayBefore;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QWidget> container;
    CShellChannel::Services services;
    std::unique_ptr<CShellChannel> channel;
    CPageDebugger page;
    std::string skipReason;
    std::string problem;
    // The channel gave the page host up (any thread may say so). Without this
    // service the channel ends the whole test program with status 0.
    std::atomic<bool> hostFailed{false};
};

CToolPageHost* g_host = nullptr;

// The host with the real page, its debugging port and the program's channel.
class ToolPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_host = new CToolPageHost;
        ClearShellSection(g_shell_section);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            g_host->skipReason = "Xvfb is needed";
            return;
        }
        g_host->xServer = std::make_unique<CXServer>();
        if (g_host->xServer->Display().empty()) {
            g_host->problem = "Xvfb did not start";
            return;
        }
        const char* displayBefore = getenv("DISPLAY");
        g_host->displayBefore = displayBefore != nullptr ? displayBefore : "";
        setenv("DISPLAY", g_host->xServer->Display().c_str(), 1);
        const int port = FreePort();
        setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        const uint32_t container = ShowContainer();
        g_host->services.fatalStartFailure = [] { g_host->hostFailed.store(true); };
        g_host->channel = std::make_unique<CShellChannel>(g_host->services);
        g_host->channel->StartShellProcess();
        unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        g_host->channel->AdoptShellWindows(container, 360, 760);
        if (g_host->hostFailed.load()) {
            g_host->problem = "the page host did not show its pages";
            return;
        }
        if (g_host->channel->ToolWindow() == 0) {
            g_host->problem = "no tool window";
            return;
        }
        int initialisations = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (initialisations < 3 && Clock::now() < deadline) {
            const std::string text = ReceiveOne(std::chrono::milliseconds(100));
            initialisations += text.rfind("intialize;", 0) == 0;
        }
        if (initialisations != 3) {
            g_host->problem = std::to_string(initialisations) + " of the 3 pages announced themselves";
            return;
        }
        if (!g_host->page.Connect(port, "interface.htm"))
            g_host->problem = "no debugging connection to the tool page";
    }
    static void TearDownTestSuite()
    {
        g_host->channel.reset();
        CShellChannel::KillShellProcesses();
        g_host->container.reset();
        g_host->application.reset();
        g_host->xServer.reset();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (g_host->displayBefore.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", g_host->displayBefore.c_str(), 1);
        delete g_host;
        g_host = nullptr;
    }

    void SetUp() override
    {
        if (!g_host->skipReason.empty())
            GTEST_SKIP() << g_host->skipReason;
        ASSERT_EQ(g_host->problem, "");
        ASSERT_FALSE(g_host->hostFailed.load()) << "the channel gave the page host up";
        // The page loads anew and announces itself again; whatever the last
        // case left in the channel is taken away first.
        ReceiveAll(std::chrono::milliseconds(50));
        m_page.Call("Page.reload", "{}");
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (text.rfind("intialize;", 0) != 0 && Clock::now() < deadline)
            text = ReceiveOne(std::chrono::milliseconds(100));
        ASSERT_EQ(text.rfind("intialize;", 0), 0u) << "the reloaded page did not announce itself";
        // The page's size as the program's main frame gives it.
        m_page.Call("Emulation.setDeviceMetricsOverride",
                    "{\"width\":360,\"height\":760,\"deviceScaleFactor\":1,\"mobile\":false}");
    }

    // A window of the tool panel's size that the page is shown in.
    static uint32_t ShowContainer()
    {
        static int argc = 1;
        static char name[] = "host_tests";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        g_host->application = std::make_unique<QApplication>(argc, argv);
        g_host->container = std::make_unique<QWidget>();
        g_host->container->resize(360, 760);
        g_host->container->show();
        g_host->application->processEvents();
        return static_cast<uint32_t>(g_host->container->winId());
    }

    // Sends a message to the page and waits until the page has taken it.
    void Tell(const std::string& message)
    {
        ASSERT_TRUE(g_host->channel->Send(FromUtf8(message.c_str(), static_cast<int>(message.size())),
                                          u"tool", message.size() > 9000, true))
            << message;
    }
    void ShowPanel(const std::string& html, const std::string& script)
    {
        Tell("#content," + html + kSeparator + script);
    }

    static std::string ReceiveOne(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        const auto deadline = Clock::now() + timeout;
        CString text;
        while (Clock::now() < deadline) {
            if (g_host->channel->Receive(text))
                return ToUtf8Std(text.View());
            if (g_host->application)
                g_host->application->processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "<nothing>";
    }
    // Every message the page sends within `quiet` of the last one.
    static std::vector<std::string>
    ReceiveAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(600))
    {
        std::vector<std::string> received;
        for (std::string text; (text = ReceiveOne(quiet)) != "<nothing>";)
            received.push_back(text);
        return received;
    }

    void Shoot(const std::string& name)
    {
        g_host->application->processEvents();
        const char* folder = getenv("TOOL_PAGE_SHOTS");
        if (folder != nullptr) {
            EXPECT_TRUE(m_page.Screenshot(std::string(folder) + "/" + name + ".png")) << name;
        }
    }

    CPageDebugger& m_page = g_host->page;
};

// Panel pieces in the forms the program writes them.
std::string IconSpan(const std::string& image, const std::string& label, const std::string& command,
                     const std::string& rest = "-1;-1;bottom;0;0;-1;-1;;")
{
    return "<span style=\"display:none;\">This is an icon span;" + image + ";" + label + ";" + command +
           ";;" + rest + "</span>&nbsp;&nbsp;&nbsp;";
}
std::string Placeholder(const std::string& id)
{
    return "<span id=\"" + id + "\"></span>\r\n";
}

TEST_F(ToolPageTest, ControlsSendTheirCommandsWithTheirValues)
{
    const std::string html =
        IconSpan("mirror_horizontal.png", "Horizontal%20mirror", "block_mirror_horizontal%3b0x5a10") +
        IconSpan("delete.png", "%u5220%u9664", "", "-1;-1;bottom;0;1;-1;-1;;") +
        Placeholder("block_visible_0x5a10") + Placeholder("curve_width_0x7b20") +
        Placeholder("eyebrow_start_thickness_rate_0x5a10") + "<span id='color_color_0x5a10_1'></span>" +
        "<span id=\"curve_main_weight_0x7b20\" style=\"display: inline-block; width: 70px; height: 22px; "
        "cursor: hand; \" "
        "></span>" +
        Placeholder("dislay_aspect_ratio") + Placeholder("curve_width_zoom_0x7b20");
    const std::string script =
        "ShowCheckbox(block_visible_0x5a10,\"Visible\",true,\"block_visible;0x5a10;\",false);\r\n"
        "ShowWidthSlider(0.500000000,curve_width_0x7b20,\"Unified width\",\"#curve_width;0x7b20;\",0);\r\n"
        "ShowIconSlider(eyebrow_start_thickness_rate_0x5a10,\"Root "
        "thickness\",0.500000000000,\"a.png\",\"b.png\","
        "\"c.png\",\"#this_call_double;0x5a10;0x3;Eyebrow::SetStartThicknessRate;\",0);\r\n"
        "HtmlAddColor(color_color_0x5a10_1,\"NULL\",  10,20,30,255,  57,18,   "
        "1,\"onclick%3d%22ShellCommand%28%27dialog_"
        "color_select%3b10%2c20%2c30%2c255%2c%23block_set_color_1%3b0x5a10%3b%2calpha_exist%2c0%27%29%3b%"
        "22\",0);\r\n"
        "ShowWeightSlider(0,0,0,0,255,0,0,255,0.250000000,curve_main_weight_0x7b20,\"#curve_main_weight;"
        "0x7b20;\",0);"
        "\r\n"
        "ShowAspectRatio(1.000000000,dislay_aspect_ratio,\"Aspect ratio\",\"#dislay_aspect_ratio;\",1);\r\n"
        "ShowWidthZoomSlider(curve_width_zoom_0x7b20,\"Zoom width\",\"#curve_width_zoom;0x7b20;\",0);\r\n"
        "TreeCommand('Hide');\r\n";
    ShowPanel(html, script);
    Shoot("controls");

    // Icons: the escaped fields are shown unescaped; a disabled icon sends nothing.
    EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('.icon')[1].textContent"),
              "\xE5\x88\xA0\xE9\x99\xA4");
    ASSERT_TRUE(m_page.Click(".icon img"));
    EXPECT_EQ(ReceiveOne(), "block_mirror_horizontal;0x5a10");
    ASSERT_TRUE(m_page.Click(".icon.disabled"));

    // The check box sends its new state.
    ASSERT_TRUE(m_page.Click("#block_visible_0x5a10 input"));
    EXPECT_EQ(ReceiveOne(), "block_visible;0x5a10;0;");

    // A slider drag: from its left end over the middle to past its right
    // end; flag 0 while dragging, 1 on release. (The channel keeps only the
    // newest of the "#" texts that wait, so each is taken before the next.)
    double x = 0, y = 0, right = 0;
    ASSERT_TRUE(m_page.Point("#curve_width_0x7b20 .slider", -0.49, x, y));
    ASSERT_TRUE(m_page.Point("#curve_width_0x7b20 .slider", 0.6, right, y));
    m_page.Mouse("mouseMoved", x, y, "none");
    m_page.Mouse("mousePressed", x, y);
    EXPECT_EQ(ReceiveOne(), "#curve_width;0x7b20;0;0;");
    m_page.Mouse("mouseMoved", (x + right) / 2, y);
    const std::string middle = ReceiveOne();
    EXPECT_TRUE(std::regex_match(middle, std::regex("#curve_width;0x7b20;0\\.[0-9]+;0;"))) << middle;
    m_page.Mouse("mouseMoved", right, y);
    EXPECT_EQ(ReceiveOne(), "#curve_width;0x7b20;1;0;");
    m_page.Mouse("mouseReleased", right, y);
    EXPECT_EQ(ReceiveOne(), "#curve_width;0x7b20;1;1;");

    // The block's own icon slider: a click is a drag without moving.
    ASSERT_TRUE(m_page.Point("#eyebrow_start_thickness_rate_0x5a10 .slider", 0.49, x, y));
    m_page.Mouse("mousePressed", x, y);
    EXPECT_EQ(ReceiveOne(), "#this_call_double;0x5a10;0x3;Eyebrow::SetStartThicknessRate;1;0;");
    m_page.Mouse("mouseReleased", x, y);
    EXPECT_EQ(ReceiveOne(), "#this_call_double;0x5a10;0x3;Eyebrow::SetStartThicknessRate;1;1;");

    // The colour swatch opens the colour dialog with its command.
    ASSERT_TRUE(m_page.Click("#color_color_0x5a10_1 .swatch"));
    EXPECT_EQ(ReceiveOne(), "dialog_color_select;10,20,30,255,#block_set_color_1;0x5a10;,alpha_exist,0");

    // The weight slider from its left end.
    ASSERT_TRUE(m_page.Point("#curve_main_weight_0x7b20 .gradient_slider", -0.5, x, y));
    m_page.Mouse("mousePressed", x, y);
    EXPECT_EQ(ReceiveOne(), "#curve_main_weight;0x7b20;0;0;");
    m_page.Mouse("mouseReleased", x, y);
    EXPECT_EQ(ReceiveOne(), "#curve_main_weight;0x7b20;0;1;");

    // The width zoom: the widths it starts from are kept first and
    // forgotten after the release, in texts that no drag text replaces.
    ASSERT_TRUE(m_page.Point("#curve_width_zoom_0x7b20 .slider", 0.49, x, y));
    m_page.Mouse("mousePressed", x, y);
    EXPECT_EQ(ReceiveOne(), "curve_width_zoom;0x7b20;0.5;save_original_data;");
    EXPECT_EQ(ReceiveOne(), "#curve_width_zoom;0x7b20;1;0;");
    m_page.Mouse("mouseReleased", x, y);
    EXPECT_EQ(ReceiveOne(), "#curve_width_zoom;0x7b20;1;1;");
    EXPECT_EQ(ReceiveOne(), "curve_width_zoom;0x7b20;0.5;clear_original_data;");

    // A disabled control sends nothing.
    ASSERT_TRUE(m_page.Click("#dislay_aspect_ratio .slider"));
    EXPECT_EQ(ReceiveAll(), std::vector<std::string>{});
}

// The program rebuilds the panel after every value a drag sends. A panel
// that arrives while the user still holds a slider waits: the slider stays
// under the pointer and sends its final value on release. A panel that comes
// after the release takes the waiting one's place; without one, the waiting
// panel is shown shortly after the release.
TEST_F(ToolPageTest, APanelArrivingDuringADragWaitsForTheRelease)
{
    const std::string command = "#this_call_double;0x5a10;0x5;Hair::SetRowStepForDensity;";
    auto panel = [&](const char* value) {
        ShowPanel(Placeholder("hair_density_0x5a10"),
                  std::string("ShowIconSlider(hair_density_0x5a10,\"Density\",") + value +
                      ",\"a.png\",\"b.png\",\"c.png\",\"" + command + "\",0);\r\n");
    };
    const std::string shown = "document.querySelector('#hair_density_0x5a10 .value').textContent";
    for (const bool newerPanelAfterRelease : {true, false}) {
        SCOPED_TRACE(newerPanelAfterRelease ? "a newer panel after the release" : "no newer panel");
        panel("0.5");
        double x = 0, y = 0, right = 0;
        ASSERT_TRUE(m_page.Point("#hair_density_0x5a10 .slider", -0.49, x, y));
        ASSERT_TRUE(m_page.Point("#hair_density_0x5a10 .slider", 0.49, right, y));
        m_page.Mouse("mouseMoved", x, y, "none");
        m_page.Mouse("mousePressed", x, y);
        EXPECT_EQ(ReceiveOne(), command + "0;0;");
        panel("0.25"); // the program's panel after the first value
        EXPECT_EQ(m_page.Evaluate(shown), "0.00");
        m_page.Mouse("mouseMoved", right, y);
        EXPECT_EQ(ReceiveOne(), command + "1;0;");
        m_page.Mouse("mouseReleased", right, y);
        EXPECT_EQ(ReceiveOne(), command + "1;1;");
        if (newerPanelAfterRelease)
            panel("0.75");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(m_page.Evaluate(shown), newerPanelAfterRelease ? "0.75" : "0.25");
    }
}

TEST_F(ToolPageTest, PanelTextIsShownSafely)
{
    // A block name with markup in an icon label is shown as text; a script
    // line that names an unknown function is skipped, the others still run.
    ShowPanel(
        IconSpan("bad_block.png",
                 "%3cimg%20src%3dx%20onerror%3d%22ShellCommand%28%27injected%27%29%22%3e%3cb%3eB%3c/b%3e",
                 "tool_block_show%3b0x1%3b1") +
            Placeholder("a_box"),
        "alert(1);\r\nShowCheckbox(a_box,\"Box\",false,\"fast_paint_hair;1\",false);\r\n");
    EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('#panel_area img').length"), "1");
    EXPECT_EQ(m_page.Evaluate("document.querySelector('.icon_label b').textContent"), "B");
    ASSERT_TRUE(m_page.Click("#a_box input"));
    // A command that does not end in ";" is sent unchanged.
    EXPECT_EQ(ReceiveAll(), std::vector<std::string>{"fast_paint_hair;1"});
}

TEST_F(ToolPageTest, TheTreeFollowsItsMessagesAndSendsTreeCommands)
{
    ShowPanel("", "TreeCommand('Show');\r\n");
    Tell("tree,OnType,0x10;1;1;effectee;0;0,0x20;1;0;effectee;0;0,0x30;0;0;effector;0;0");
    Tell(
        "tree,OnTopology,edit,0x10;0x0;0x0;0x0;0;My%20folder;open;0;1;1,0x20;0xb2;0x10;0x0;1;Face;open;1;1;1,"
        "0x30;0xb3;0x20;0xb2;2;%u5149;leaf;0;0;0");
    Tell("tree,OnBlockIcons,0xb2,bad_block.png?,x,0xb3,data:image/"
         "png;base64,"
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAMAASsJTYQAAAAASUVORK5CYII=");
    Shoot("tree");

    EXPECT_EQ(m_page.Evaluate("Array.prototype.map.call(document.querySelectorAll('.tree_row .name'),"
                              "function(e){return e.textContent}).join('|')"),
              "My folder|Face|\xE5\x85\x89");
    EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('.tree_row')[2].style.paddingLeft"), "36px");
    EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('.tree_row .thumb')[1].getAttribute('src')"),
              "data:image/"
              "png;base64,"
              "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAMAASsJTYQAAAAASUVORK5CYII=");
    EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('.tree_row')[1].className"), "tree_row selected");

    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(2) .name"));
    EXPECT_EQ(ReceiveOne(), "tree_on_select;0x20");
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(1) .toggle"));
    EXPECT_EQ(ReceiveOne(), "tree_close_folder;0x10");
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(3) input.visible"));
    EXPECT_EQ(ReceiveOne(), "block_visible;0xb3;1;");
    ASSERT_TRUE(m_page.Click("#tree_new_folder"));
    EXPECT_EQ(ReceiveOne(), "tree_create_folder;0x20");

    // A block choice: only the listed block answers a click; a right click
    // sends the choice's own command.
    ShowPanel("", "TreeCommand('Show');\r\nTreeCommand('BlockOption,on_mouse_right_clicked,0xb3');\r\n");
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(2) .name"));
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(3) .name"));
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(1) .name", "right"));
    EXPECT_EQ(ReceiveAll(), (std::vector<std::string>{"tree_on_select;0x30", "on_mouse_right_clicked"}));

    // Without edit rights the tree only shows.
    Tell("tree,BlockOptionClear");
    Tell("tree,OnTopology,none,0x20;0xb2;0x0;0x0;0;Face;leaf;0;1;1");
    ASSERT_TRUE(m_page.Click(".tree_row .name"));
    EXPECT_EQ(ReceiveAll(), std::vector<std::string>{});

    // Another panel tab hides the tree.
    ShowPanel("<br/>", "TreeCommand('Hide');\r\n");
    EXPECT_EQ(m_page.Evaluate("getComputedStyle(document.getElementById('tree_area')).display"), "none");
}

// A topology too long for one message comes in pieces: the tree keeps what
// it shows until the last piece, then reads the pieces joined.
TEST_F(ToolPageTest, TheTreeJoinsTheTopologyPieces)
{
    ShowPanel("", "TreeCommand('Show');\r\n");
    Tell("tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hair;leaf;0;1;1");
    Tell("tree,OnTopologyPart,edit,0x10;0x0;0x0;0x0;0;My%20fo");
    Tell("tree,OnTopologyPart,lder;open;0;1;1");
    const std::string names = "Array.prototype.map.call(document.querySelectorAll('.tree_row .name'),"
                              "function(e){return e.textContent}).join('|')";
    EXPECT_EQ(m_page.Evaluate(names), "Hair");
    Tell("tree,OnTopology,,0x20;0xb2;0x10;0x0;1;Face;leaf;1;1;1");
    EXPECT_EQ(m_page.Evaluate(names), "My folder|Face");
    // The next topology starts afresh.
    Tell("tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hair;leaf;0;1;1");
    EXPECT_EQ(m_page.Evaluate(names), "Hair");
}

// The tree's Delete acts on the row last clicked only while that row shows
// it selected: once the painter selects another block on the canvas, Delete
// must not take the block clicked in the tree long before.
TEST_F(ToolPageTest, TheTreeButtonsActOnlyOnARowShownSelected)
{
    ShowPanel("", "TreeCommand('Show');\r\n");
    const std::string noneSelected = "tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hill;leaf;0;1;1,"
                                     "0x50;0xb3;0x0;0x0;0;Ridge;leaf;0;1;1";
    const std::string hillSelected = "tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hill;leaf;1;1;1,"
                                     "0x50;0xb3;0x0;0x0;0;Ridge;leaf;0;1;1";
    const std::string ridgeSelected = "tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hill;leaf;0;1;1,"
                                      "0x50;0xb3;0x0;0x0;0;Ridge;leaf;1;1;1";
    Tell(noneSelected);
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(1) .name"));
    EXPECT_EQ(ReceiveOne(), "tree_on_select;0x40");
    // The program's answer to the click, and an icon message after it.
    Tell(hillSelected);
    Tell("tree,OnBlockIcons,0xb2,bad_block.png?,x");
    const std::string deleteDisabled = "String(document.getElementById('tree_delete').disabled)";
    EXPECT_EQ(m_page.Evaluate(deleteDisabled), "false");
    // The ridge selected on the canvas.
    Tell(ridgeSelected);
    EXPECT_EQ(m_page.Evaluate(deleteDisabled), "true");
    ASSERT_TRUE(m_page.Click("#tree_delete"));
    EXPECT_EQ(ReceiveAll(), std::vector<std::string>{});
    // A row clicked is the target again; the program answers a click on a
    // selected block with the selection cleared, then set.
    ASSERT_TRUE(m_page.Click(".tree_row:nth-child(2) .name"));
    EXPECT_EQ(ReceiveOne(), "tree_on_select;0x50");
    Tell(noneSelected);
    Tell(ridgeSelected);
    ASSERT_TRUE(m_page.Click("#tree_delete"));
    EXPECT_EQ(ReceiveOne(), "tree_delete;0x50");
}

// A double click on a row's name opens its name for editing. The program
// answers each click with the tree anew; the field must outlive that answer,
// and the name typed reaches the program.
TEST_F(ToolPageTest, ATreeRowRenamedByDoubleClickKeepsItsFieldWhileTheTreeIsRedrawn)
{
    ShowPanel("", "TreeCommand('Show');\r\n");
    const std::string selected = "tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hair;leaf;1;1;1";
    Tell(selected);
    double x = 0, y = 0;
    ASSERT_TRUE(m_page.Point(".tree_row .name", 0, x, y));
    m_page.Mouse("mouseMoved", x, y, "none");
    for (int clicks = 1; clicks <= 2; ++clicks) {
        m_page.Mouse("mousePressed", x, y, "left", clicks);
        m_page.Mouse("mouseReleased", x, y, "left", clicks);
        EXPECT_EQ(ReceiveOne(), "tree_on_select;0x40");
        Tell(selected);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string field = "String(document.querySelectorAll('#tree_list input.rename').length)";
    ASSERT_EQ(m_page.Evaluate(field), "1");
    m_page.Type("Fringe");
    m_page.Key(13, "Enter");
    EXPECT_EQ(ReceiveOne(), "tree_on_rename;0x40;Fringe;");
    // With the field gone the tree shows the newest rows again.
    Tell("tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Fringe;leaf;1;1;1");
    EXPECT_EQ(m_page.Evaluate("document.querySelector('.tree_row .name').textContent"), "Fringe");

    // A name emptied keeps the old one: a nameless row has nothing left to
    // double-click.
    ASSERT_TRUE(m_page.Point(".tree_row .name", 0, x, y));
    m_page.Mouse("mousePressed", x, y, "left", 1);
    m_page.Mouse("mouseReleased", x, y, "left", 1);
    m_page.Mouse("mousePressed", x, y, "left", 2);
    m_page.Mouse("mouseReleased", x, y, "left", 2);
    ASSERT_EQ(m_page.Evaluate(field), "1");
    m_page.Key(8, "Backspace");
    m_page.Key(13, "Enter");
    EXPECT_EQ(ReceiveAll(), (std::vector<std::string>{"tree_on_select;0x40", "tree_on_select;0x40"}));
    EXPECT_EQ(m_page.Evaluate("document.querySelector('.tree_row .name').textContent"), "Fringe");
}

// The tree draws its rows anew for every message, and after a history step
// its messages keep coming (topology, then the icons). A message between the
// press and the release on a row must not cost the click: the row is drawn
// anew only after the click, and then shows the newest state.
TEST_F(ToolPageTest, ATreeMessageBetweenPressAndReleaseKeepsTheClick)
{
    ShowPanel("", "TreeCommand('Show');\r\n");
    Tell("tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hair;leaf;1;1;1");
    double x = 0, y = 0;
    ASSERT_TRUE(m_page.Point(".tree_row .name", 0, x, y));
    m_page.Mouse("mouseMoved", x, y, "none");
    m_page.Mouse("mousePressed", x, y);
    Tell("tree,OnTopology,edit,0x40;0xb2;0x0;0x0;0;Hair;leaf;0;1;1");
    m_page.Mouse("mouseReleased", x, y);
    EXPECT_EQ(ReceiveOne(), "tree_on_select;0x40");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_page.Evaluate("document.querySelector('.tree_row').className"), "tree_row");
}

// Whole panels as the program builds them, in English or Chinese.
struct CPanelWriter {
    explicit CPanelWriter(bool inChinese) : chinese(inChinese) {}

    bool chinese;
    std::string html, script;

    std::string T(const char* english, const char* chinese_) const { return chinese ? chinese_ : english; }
    static std::string Escape(const std::string& text)
    {
        // The main program's escaping of UTF-8 text: ASCII outside the kept
        // set as %xx, other characters as %uxxxx.
        std::string out;
        const CString wide = FromUtf8(text.c_str(), static_cast<int>(text.size()));
        for (const char16_t unit : wide.View()) {
            char buffer[8];
            if (unit > 255)
                snprintf(buffer, sizeof buffer, "%%u%04x", unit);
            else if (unit < 128 && unit != 0 && (isalnum(unit) || strchr("*+-./@_", static_cast<char>(unit))))
                snprintf(buffer, sizeof buffer, "%c", static_cast<char>(unit));
            else
                snprintf(buffer, sizeof buffer, "%%%02x", unit);
            out += buffer;
        }
        return out;
    }
    void Icon(const std::string& image, const std::string& label, const std::string& command,
              bool current = false, bool disabled = false, int cellWidth = -1, int size = -1)
    {
        html += "<span style=\"display:none;\">This is an icon span;" + image + ";" + Escape(label) + ";" +
                Escape(command) + ";;" + std::to_string(size) + ";" + std::to_string(size) + ";bottom;" +
                (current ? "1" : "0") + ";" + (disabled ? "1" : "0") + ";" + std::to_string(cellWidth) +
                ";-1;;</span>" + "&nbsp;&nbsp;&nbsp;";
    }
    void Rule(bool low)
    {
        html += std::string("<img src=\"split_line") + (low ? "_low" : "") +
                ".png\" style=\"width: 100%; height: 2px;\" />\r\n<div>&nbsp;</div>\r\n";
    }
    void Title(const std::string& title)
    {
        html += "<div>&nbsp;</div>\r\n<div>\r\n<span style=\"background:white;\">\r\n" + title +
                "&nbsp;&nbsp;\r\n</span>\r\n</div>\r\n<img src=\"split_line_low.png\" "
                "style=\"margin-top:-10px;float:left;width: 100%; height: 2px;\" />\r\n";
    }
    void Tip(const std::string& text)
    {
        html += "<img src=\"tips.png\" style=\"width:20px; height:20px;\">" + text;
    }
    void Script(const std::string& line) { script += line; }
    void Header(int tab)
    {
        if (tab != 0)
            Icon("property.png", T("Property", "属性"), "menu_block_curve_point");
        TabButtons(tab);
    }
    void TabButtons(int tab)
    {
        Icon("blocks.png", T("Blocks", "块"), "menu_blocks", tab == 1);
        Icon("new_block.png", T("Create block", "创建块"), "menu_add_block", tab == 2);
        Icon("edit.png", T("Edit", "编辑"), "menu_edit_tool", tab == 3);
        Icon("display.png", T("Display", "显示"), "menu_display", tab == 4);
        Icon("file.png", T("File", "文件"), "menu_file", tab == 5);
        Rule(false);
    }
    void Selector(const std::string& label, const std::string& id, int r, int g, int b, int a,
                  const std::string& command, int width, int height)
    {
        html += "<span id='" + id + "'></span>";
        const std::string attribute = Escape(
            "onclick=\"ShellCommand('dialog_color_select;" + std::to_string(r) + "," + std::to_string(g) +
            "," + std::to_string(b) + "," + std::to_string(a) + "," + command + ",alpha_exist,0');\"");
        char line[1024];
        snprintf(line, sizeof line, "HtmlAddColor(%s,\"%s\",  %d,%d,%d,%d,  %d,%d,   1,\"%s\",0);\r\n",
                 id.c_str(), label.empty() ? "NULL" : label.c_str(), r, g, b, a, width, height,
                 attribute.c_str());
        script += line;
    }
    void Checkbox(const std::string& label, const std::string& id, bool checked, const std::string& command)
    {
        html += Placeholder(id);
        script += "ShowCheckbox(" + id + ",\"" + label + "\"," + (checked ? "true" : "false") + ",\"" +
                  command + "\",false);\r\n";
    }
    void Slider(const char* function, double value, const std::string& id, const std::string& label,
                const std::string& command)
    {
        html += Placeholder(id) + "&nbsp;&nbsp;\r\n";
        char line[512];
        snprintf(line, sizeof line, "%s(%0.9f,%s,\"%s\",\"%s\",0);\r\n", function, value, id.c_str(),
                 label.c_str(), command.c_str());
        script += line;
    }
    void Weight(const std::string& caption, const std::string& id, double value, const std::string& command)
    {
        html +=
            "<span style=\"display: inline-block; text-align:center;\">\r\n<span id=\"" + id +
            "\" style=\"display: inline-block; width: 70px; height: 22px; cursor: hand; \" ></span><br/>\r\n"
            "<span style=\"text-align:center;\">" +
            caption + "</span>\r\n</span>\r\n";
        char line[512];
        snprintf(line, sizeof line, "ShowWeightSlider(0,0,0,0,40,90,200,255,%0.9f,%s,\"%s\",0);\r\n", value,
                 id.c_str(), command.c_str());
        script += line;
    }
    // The end of a panel other than the tree tab.
    std::string Finish()
    {
        html += "<br/>\r\n<br/>\r\n";
        script += "TreeCommand('Hide');\r\n";
        return html + kSeparator + script;
    }
};

std::string AddBlockTab(bool chinese)
{
    CPanelWriter w(chinese);
    w.Header(2);
    w.Icon("new_solid_block.png", w.T("Solid", "实心"), "new_solid_block");
    w.Icon("new_snake_block.png", w.T("Snake", "蛇形"), "new_snake_block");
    w.Icon("new_ring_block.png", w.T("Ring", "环"), "new_ring_block");
    w.Icon("new_hilltop_block.png", w.T("Hillock", "山丘"), "new_hilltop_block");
    w.Icon("new_ridge_block.png", w.T("Ridge", "山脊"), "new_ridge_block");
    w.Icon("new_concenter_block.png", w.T("Concenter", "同心"), "new_concenter_block");
    w.Icon("new_star_block.png", w.T("Star", "星形"), "new_star_block");
    w.Icon("new_fur_block.png", w.T("Hair", "毛发"), "new_fur_block");
    w.Rule(false);
    for (int arms = 3; arms <= 7; ++arms) {
        w.Icon("new_star_block_" + std::to_string(arms) + ".png", std::to_string(arms) + w.T(" Angle", " 角"),
               "new_star_block_angle;" + std::to_string(arms), arms == 5);
    }
    w.Rule(false);
    w.Tip(w.T("Move the mouse cursor to the workspace window.", "将鼠标移到工作窗口。"));
    w.html += "<br/>\r\n";
    w.Tip(w.T("or right click to cancel.", "或者单击鼠标右键取消。"));
    w.html += "<br/>\r\n";
    w.Icon("cancel.png", w.T("Cancel", "取消"), "cancel_new_classic_block", false, false, -1, 30);
    w.html += "<br/>\r\n";
    return w.Finish();
}

std::string DisplayTab(bool chinese)
{
    CPanelWriter w(chinese);
    w.Header(4);
    w.Icon("zoom_all.png", w.T("Zoom all", "全部缩放"), "zoom_all", false, false, 100);
    w.Icon("zoom_selection.png", w.T("Zoom selection", "缩放选中"), "zoom_selection", false, true, 100);
    w.Icon("zoom_file.png", w.T("Zoom file", "缩放文件"), "zoom_file", false, false, 100);
    w.Icon("refresh.png", w.T("Refresh", "刷新"), "refresh");
    w.Rule(true);
    w.Selector(w.T("Margin color 1", "边缘颜色1"), "margin_color_1", 220, 255, 220, 255,
               "#display_margin_color_1;", 80, 27);
    w.html += "&nbsp;&nbsp;";
    w.Selector(w.T("Margin color 2", "边缘颜色2"), "margin_color_2", 220, 220, 255, 255,
               "#display_margin_color_2;", 80, 27);
    w.html += "&nbsp;&nbsp;";
    w.Selector(w.T("Canvas color", "画布颜色"), "canvas_color", 255, 255, 255, 200, "#display_canvas_color;",
               80, 27);
    w.html += "&nbsp;&nbsp;";
    w.Icon("display_margin_canvas_color_default.png", w.T("Default", "默认"),
           "display_margin_canvas_color_default", false, false, -1, 25);
    w.Rule(true);
    w.Icon("set_background.png", w.T("Set background", "设置背景"), "background_set");
    w.Weight(w.T("Background to top rate", "背景到顶层比率"), "background_to_top_rate", 0.4,
             "#background_to_top_rate;");
    w.Icon("background_toggle_to_background.png", w.T("Toggle to background", "切换到背景"),
           "background_toggle_to_background", false, false, 143);
    w.Icon("background_forbidden.png", w.T("Background forbidden", "禁止背景"), "background_forbidden;1");
    w.Icon("background_move_zoom.png", w.T("Move/Zoom", "移动/缩放"), "background_move_zoom;1", false, false,
           90);
    w.Icon("delete.png", w.T("Remove ", "删除 "), "background_remove", false, false, 90);
    w.html += "<br/>\r\n";
    w.Rule(true);
    w.html += Placeholder("dislay_aspect_ratio");
    w.Script("ShowAspectRatio(0.750000000,dislay_aspect_ratio,\"" + w.T("Aspect ratio", "宽高比") +
             "\",\"#dislay_aspect_ratio;\",0);\r\n");
    w.Rule(true);
    w.Checkbox(w.T("Fast paint hair", "快速绘制毛发"), "fast_paint_hair", false, "fast_paint_hair;1");
    w.Rule(true);
    w.html +=
        std::string(
            "<span style=\"display: block-inline;\">\r\n<select onchange=\"ShellCommand('set_language;'+"
            "this.value);\">\r\n<option value=\"en-us\" ") +
        (chinese ? "" : "selected") + ">English(U.S.A.)</option>\r\n<option value=\"zh-cn\" " +
        (chinese ? "selected" : "") + ">简体中文（中国）</option>\r\n</select>\r\n<br/>\r\n" +
        w.T("Set language", "设置语言") + "<span/>\r\n";
    w.Rule(true);
    return w.Finish();
}

std::string FileTab(bool chinese)
{
    CPanelWriter w(chinese);
    w.Header(5);
    w.Icon("file_new.png", w.T("New", "新建"), "file_new");
    w.Icon("file_open.png", w.T("Open", "打开"), "file_open");
    w.Icon("file_save.png", w.T("Save", "保存"), "file_save");
    w.Icon("file_save_as.png", w.T("Save as", "另存为"), "file_save_as");
    w.Rule(false);
    w.Icon("access_structure_ok.png", w.T("Structure access", "可读结构"), "", false, false, 100);
    w.Icon("access_edit_ok.png", w.T("Edit access", "可编辑"), "", false, false, 100);
    w.Icon("file_access_refresh.png", w.T("Refresh access", "刷新权限"), "file_access_refresh", false, true,
           90, 32);
    w.Icon("product_information.png", w.T("Product information", "产品信息"), "file_product_information");
    w.Rule(false);
    w.Icon("file_export.png", w.T("Export", "导出"), "file_export");
    w.html += Placeholder("export_image_size");
    w.Script("ShowExportSizeSlider(1024,export_image_size,\"" + w.T("Export image size", "导出图像大小") +
             "\",\"file_export_size;\",0.750000000000);");
    w.Checkbox(w.T("Export with tablecloth", "导出时带桌布"), "export_with_tablecloth", true,
               "file_export_with_tablecloth;0");
    w.Checkbox(w.T("Export with canvas", "导出时带画布"), "export_with_canvas", false,
               "file_export_with_canvas;1");
    w.html += Placeholder("export_with_background_image");
    w.Script("ShowCheckbox(export_with_background_image,\"" +
             w.T("Export with background image", "导出时带背景图像") +
             "\",false,\"file_export_with_background_image;1\",true);\r\n");
    w.Rule(false);
    w.Icon("account.png", w.T("Login", "登录"), "shop");
    w.Icon("search_server.png", w.T("Search server", "搜索服务器"), "search_server", false, false, 110);
    w.Icon("publish.png", w.T("Publish", "发布"), "publish", false, true, 180);
    w.Rule(false);
    w.Icon("help.png", w.T("Help", "帮助"), "help_help");
    w.Icon("about.png", w.T("About", "关于"), "help_about");
    w.Icon("official_website.png", w.T("Official website", "官方网站"), "official_website", false, true);
    return w.Finish();
}

// A hilltop block selected: its path, common properties and own controls.
std::string BlockTab(bool chinese)
{
    CPanelWriter w(chinese);
    w.html += "<span style=\"display:none;\">This is an icon span;bad_block.png;" +
              CPanelWriter::Escape(w.T("Hill 1", "山丘 1")) +
              ";tool_block_show%3b0x5a10%3b1;;-1;-1;bottom;1;0;-1;-1;rename_block_0x5a10;block_rename%"
              "3b0x5a10%3b</span>"
              "&nbsp;&nbsp;&nbsp;";
    w.TabButtons(0);
    w.Checkbox(w.T("Visible", "可见"), "block_visible_0x5a10", true, "block_visible;0x5a10;");
    w.html += "&nbsp;\r\n";
    w.Checkbox(w.T("Select", "选择"), "select_block_0x5a10", true, "block_select;0x5a10;");
    w.html += "&nbsp;\r\n<span id=\"color_type\"></span>\r\n";
    w.Script("ShowBlockTypeDropList(color_type,0,\"block_set_color_type;0x5a10;\",0);\r\n");
    w.html +=
        "&nbsp;\r\n<span style=\"display:inline-block;\">\r\n<span style=\"display:inline-block;\">\r\n";
    w.Selector("", "color_color_0x5a10_1", 250, 200, 80, 255, "#block_set_color_1;0x5a10;", 57, 18);
    w.html += "<br/>\r\n";
    w.Selector("", "color_color_0x5a10_2", 120, 40, 10, 255, "#block_set_color_2;0x5a10;", 57, 18);
    w.html +=
        "</span>\r\n<span style=\"display:inline-block; position: relative; left: -4px; top: 5px;\">\r\n"
        "<span style=\"display:none;\">This is an icon "
        "span;color_exchange.png;;block_set_color_exchange%3b0x5a10;"
        ";12;30;bottom;0;0;12;30;;</span><br/>\r\n"
        "<span style=\"display:none;\">This is an icon "
        "span;color_2_settings.png;;block_color_2_settings_show%3b"
        "block_set_color_settings%2c0x5a10%2c0%2c0%2c1%2c0%2c0;;18;18;bottom;0;0;18;18;;</span></span>\r\n"
        "<div style=\"width:80px;text-align:center;\">\r\n" +
        w.T("Color", "颜色") + "</div>\r\n</span>\r\n";
    w.html +=
        "&nbsp;&nbsp;<span id=\"main_gradient_type\"></span>\r\n<span style=\"display:inline-block;\">\r\n"
        "<canvas id=\"main_highlight_power\"></canvas><br/>\r\n<div style=\"\">\r\n" +
        w.T("Highlight power", "高光强度") + "</div>\r\n</span>\r\n";
    w.Script(
        "ShowGradientDropList(main_gradient_type,\"4\",\"block_set_gradient_type_main;0x5a10;\",0,0);\r\n");
    w.Script("ShowHighlightPower(main_highlight_power,8.000000,\"#block_set_highlight_power_main;0x5a10;\",0)"
             ";\r\n");
    w.html += "<span id=\"branch_gradient_type\"></span>\r\n<span id=\"top_type\"></span>\r\n"
              "<span style=\"display: inline-block;\">\r\n<span id=\"block_top_position\"></span>\r\n"
              "<div style='font-size:5px;'>&nbsp;</div>\r\n<div style=''>" +
              w.T("Light position", "光源位置") + "</div>\r\n</span>\r\n&nbsp;&nbsp;";
    w.Script("ShowGradientDropList(branch_gradient_type,\"1\",\"block_set_gradient_type_branch;0x5a10;\",1,0)"
             ";\r\n");
    w.Script("ShowTopTypeDropList(top_type,1,\"block_set_top_type;0x5a10;\",0);\r\n");
    w.Script("ShowTopPositionSelect(block_top_position,-0.400000,-0.300000,\"#block_set_top_position;0x5a10;"
             "\",0);\r\n");
    w.Icon("effectee.png", w.T("Effectors", "影响者"), "block_show_effector;0x5a10");
    w.Icon("mask_add.png", w.T("Add mask", "添加蒙版"), "block_mask_add;0x5a10");
    w.Icon("mirror_horizontal.png", w.T("Horizontal mirror", "水平镜像"), "block_mirror_horizontal;0x5a10");
    w.Icon("mirror_vertical.png", w.T("Vertical mirror", "垂直镜像"), "block_mirror_vertical;0x5a10");
    w.html += Placeholder("hilltop_halo_0x5a10");
    w.Script("ShowIconSlider(hilltop_halo_0x5a10,\"" + w.T("Open halo", "光晕") +
             "\",0.300000000000,\"open_halo_min.jpg\",\"open_halo_max.jpg\",\"new_hilltop_block.png\","
             "\"#this_call_double;0x5a10;0x2;Hilltop::SetOpenHalo;\",0);\r\n");
    w.Icon("load_default.png", w.T("Load default", "载入默认值"),
           "this_call;0x5a10;0x1;Hilltop::LoadDefault;");
    w.Title(w.T("Curves: ", "曲线: "));
    w.Icon("bad_curve.png", w.T("Outline", "轮廓"), "tool_curve_show;0x7b20;1");
    w.Icon("one_point_curve.png", w.T("Top", "顶点"), "tool_curve_show;0x7b30;1");
    return w.Finish();
}

// A break point of a segmented curve with its sliders.
std::string PointTab(bool chinese)
{
    CPanelWriter w(chinese);
    w.html +=
        "<span style=\"display:none;\">This is an icon span;point_break_has_2_parameters_both.png;" +
        CPanelWriter::Escape("<span style=\"display: inline-block;\"> 0.25000\r\n<br/>0.61250</span>\r\n") +
        ";tool_point_segment_show%3b0x9c40%3b1%3b1;;48;24;bottom;1;0;58;58;;</span>&nbsp;&nbsp;&nbsp;";
    w.Icon("bad_curve.png", w.T("Stroke", "笔画"), "tool_curve_show;0x7b20;1");
    w.Icon("bad_block.png", w.T("Snake 2", "蛇形 2"), "tool_block_show;0x5a10;1");
    w.TabButtons(0);
    w.Checkbox(w.T("Select", "选择"), "select_point_0x9c40", true, "point_select;0x9c40;");
    w.html += "<span style='display: inline-block;'>\r\n<div style='font-size:bigger'>X=0.250000</div>\r\n"
              "<div style='font-size:bigger'>Y=0.612500</div>\r\n<div style='font-size:5px;'>&nbsp;</div>\r\n"
              "<div style='text-align:center;'>" +
              w.T("Coordinate", "坐标") + "</div>\r\n</span>&nbsp;&nbsp;\r\n";
    w.Checkbox(w.T("Break", "断点"), "break_point_0x9c40", true, "point_break;0x9c40;");
    w.Slider("ShowWidthSlider", 0.5, "point_width_0x9c40", w.T("Width(this side)", "宽度(本侧)"),
             "#point_width;0x9c40;");
    w.Slider("ShowWidthSlider", 0.3, "point_width_end_0x9c40", w.T("Width(this side)", "宽度(本侧)"),
             "#point_width_end;0x9c40;");
    w.Slider("ShowPeakPositionSlider", 0.5, "point_peak_0x9c40", w.T("Peak", "峰值"),
             "#point_peak_position;0x9c40;");
    w.Weight(w.T("Weight", "权重"), "point_main_weight_9c40", 0.2, "#point_main_weight;0x9c40;");
    w.html += "&nbsp;&nbsp;\r\n";
    w.Slider("ShowAsymmetricWidthSlider", 0.5, "point_asymmetric_width_0x9c40",
             w.T("Asymmetric width", "不对称宽度"), "#point_asymmetric_width;0x9c40;");
    return w.Finish();
}

TEST_F(ToolPageTest, BlockControlsSendTheirValues)
{
    Tell("#content," + BlockTab(false));

    // Renaming the block at its icon: the new name goes out escaped. The
    // program answers each click with the panel anew; the field outlives it.
    ASSERT_TRUE(m_page.DoubleClick(".icon.current .icon_label"));
    EXPECT_EQ(ReceiveOne(), "tool_block_show;0x5a10;1");
    EXPECT_EQ(ReceiveOne(), "tool_block_show;0x5a10;1");
    Tell("#content," + BlockTab(false));
    Tell("#content," + BlockTab(false));
    EXPECT_EQ(m_page.Evaluate("document.activeElement.id"), "rename_block_0x5a10");
    m_page.Type("Brow \xE7\x9C\x89;");
    m_page.Call("Input.dispatchKeyEvent",
                "{\"type\":\"rawKeyDown\",\"windowsVirtualKeyCode\":13,\"key\":\"Enter\"}");
    EXPECT_EQ(ReceiveOne(), "block_rename;0x5a10;Brow%20%u7709%3b;");

    // A gradient type is chosen by its curve.
    ASSERT_TRUE(m_page.Click("#main_gradient_type .chosen"));
    ASSERT_TRUE(m_page.Click("#main_gradient_type .option:nth-child(3)"));
    EXPECT_EQ(ReceiveOne(), "block_set_gradient_type_main;0x5a10;2;");

    // The light position: both coordinates, then the flag; the point stays
    // on the unit disc.
    double x = 0, y = 0;
    ASSERT_TRUE(m_page.Point("#block_top_position canvas", 0, x, y));
    m_page.Mouse("mousePressed", x, y);
    const std::string centre = ReceiveOne();
    EXPECT_TRUE(std::regex_match(
        centre, std::regex("#block_set_top_position;0x5a10;-?0(\\.0[0-9]*)?;-?0(\\.0[0-9]*)?;0;")))
        << centre;
    m_page.Mouse("mouseReleased", x + 100, y);
    const std::string edge = ReceiveOne();
    EXPECT_TRUE(std::regex_match(
        edge, std::regex("#block_set_top_position;0x5a10;(1|0\\.99[0-9]*);-?0(\\.0[0-9]*)?;1;")))
        << edge;
}

// Every panel fits the tool window's width in both languages; with
// TOOL_PAGE_SHOTS set, each is left there as a picture.
TEST_F(ToolPageTest, PanelsFitTheToolWindow)
{
    using Build = std::string (*)(bool);
    const std::pair<const char*, Build> panels[] = {{"block", &BlockTab},
                                                    {"point", &PointTab},
                                                    {"add_block", &AddBlockTab},
                                                    {"display", &DisplayTab},
                                                    {"file", &FileTab}};
    for (const bool chinese : {false, true}) {
        Tell(std::string("set_current_language,") + (chinese ? "zh-cn" : "en-us"));
        for (const auto& [name, build] : panels) {
            SCOPED_TRACE(std::string(name) + (chinese ? " (Chinese)" : ""));
            Tell("#content," + build(chinese));
            EXPECT_EQ(m_page.Evaluate("document.documentElement.scrollWidth <= window.innerWidth"), "true");
            EXPECT_EQ(m_page.Evaluate("document.querySelectorAll('.icon').length > 3"), "true");
            Shoot(std::string(name) + (chinese ? "_zh" : "_en"));
        }
    }
    EXPECT_EQ(ReceiveAll(std::chrono::milliseconds(100)), std::vector<std::string>{});
}

TEST_F(ToolPageTest, KeysAndRightClicksGoToTheProgram)
{
    ShowPanel("<div id=\"space\" style=\"height:100px\">&nbsp;</div>", "TreeCommand('Hide');\r\n");
    m_page.Key(65, "A");
    EXPECT_EQ(ReceiveOne(), "on_keyboard_key_pressed;65");
    ASSERT_TRUE(m_page.Click("#space", "right"));
    EXPECT_EQ(ReceiveOne(), "on_mouse_right_clicked");
}

} // namespace
