// The "dialog" and "color_select" pages as a user meets them: the real page
// host shows the real pages inside windows of this test, under an X server
// of the test's own; xdotool presses keys and clicks the mouse, and the test
// reads the texts the pages send back to the program.
//
// With PAGES_TEST_SHOTS set to a folder, each case leaves a screenshot of the
// page it drove there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/tests/keyboard_map.h"
#include "host/tests/private_display.h"
#include "platform/wide_string.h"
#include "shell/shell_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
using private_display::HaveProgram;
using private_display::Output;

constexpr int kDialogWidth = 480;
constexpr int kDialogHeight = 400;
constexpr int kColourWidth = 380;
constexpr int kColourHeight = 320;

// One page host for the whole suite: starting it costs about a second.
struct CPagesUnderTest {
    std::unique_ptr<private_display::CPrivateDisplay> display;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QWidget> dialogContainer;
    std::unique_ptr<QWidget> colourContainer;
    std::unique_ptr<CShellChannel> channel;
    std::string skipReason;
};

CPagesUnderTest* g_pages = nullptr;

class PagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_pages = new CPagesUnderTest;
        if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) {
            g_pages->skipReason = "Xvfb and xdotool are needed";
            return;
        }
        g_pages->display = std::make_unique<private_display::CPrivateDisplay>();
        if (!g_pages->display->Started()) {
            g_pages->skipReason = "Xvfb did not start";
            return;
        }
        // The character the product form is given, on a key of its own before
        // the page host reads the map.
        ASSERT_TRUE(keyboard_map::BindCharacters({U'\u4E00'}));
        static int argc = 1;
        static char name[] = "host_tests";
        static char* argv[] = {name, nullptr};
        g_pages->application = std::make_unique<QApplication>(argc, argv);
        g_pages->dialogContainer = MakeContainer(0, kDialogWidth, kDialogHeight);
        g_pages->colourContainer = MakeContainer(700, kColourWidth, kColourHeight);

        CShellChannel::Services services;
        services.fatalStartFailure = [] {};
        g_pages->channel = std::make_unique<CShellChannel>(services);
        CShellChannel& channel = *g_pages->channel;
        channel.StartShellProcess();
        channel.AdoptShellWindows(0, 300, 200);
        int initialisations = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (initialisations < 3 && Clock::now() < deadline) {
            CString text;
            if (channel.Receive(text))
                initialisations += ToUtf8Std(text.View()).rfind("intialize;", 0) == 0;
            else
                Pause(2);
        }
        if (initialisations < 3) {
            g_pages->skipReason = "the pages did not load";
            return;
        }
        channel.PlaceShellWindow(u"dialog", ContainerId(*g_pages->dialogContainer), 0, 0, kDialogWidth,
                                 kDialogHeight);
        channel.PlaceShellWindow(u"color_select", ContainerId(*g_pages->colourContainer), 0, 0, kColourWidth,
                                 kColourHeight);
        WaitUntilViewable(channel.DialogWindow());
        WaitUntilViewable(channel.ColorSelectWindow());
    }

    static void TearDownTestSuite()
    {
        if (g_pages->channel)
            CShellChannel::KillShellProcesses();
        g_pages->channel.reset();
        g_pages->colourContainer.reset();
        g_pages->dialogContainer.reset();
        g_pages->application.reset();
        g_pages->display.reset();
        delete g_pages;
        g_pages = nullptr;
    }

    void SetUp() override
    {
        if (!g_pages->skipReason.empty())
            GTEST_SKIP() << g_pages->skipReason;
        // Whatever an earlier case left is taken away.
        CString text;
        while (Channel().Receive(text)) {
        }
    }

    static std::unique_ptr<QWidget> MakeContainer(int x, int width, int height)
    {
        auto container = std::make_unique<QWidget>();
        container->setGeometry(x, 0, width, height);
        container->show();
        g_pages->application->processEvents();
        return container;
    }
    static uint32_t ContainerId(QWidget& widget) { return static_cast<uint32_t>(widget.winId()); }
    static CShellChannel& Channel() { return *g_pages->channel; }
    static uint32_t DialogWindow() { return Channel().DialogWindow(); }
    static uint32_t ColourWindow() { return Channel().ColorSelectWindow(); }

    static void Pause(int ms)
    {
        if (g_pages->application)
            g_pages->application->processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    static void WaitUntilViewable(uint32_t window)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (Output({"xwininfo", "-id", std::to_string(window)}).find("IsViewable") == std::string::npos &&
               Clock::now() < deadline) {
            Pause(20);
        }
    }

    // Sends a message to a page and returns once the page has handled it.
    static void Send(const char16_t* window, const std::string& message, bool big = false)
    {
        ASSERT_TRUE(
            Channel().Send(FromUtf8(message.c_str(), static_cast<int>(message.size())), window, big, true))
            << message;
    }

    // The next page message, waiting until `deadline`; none when none came.
    static std::optional<std::string> NextMessage(Clock::time_point deadline)
    {
        CString text;
        while (!Channel().Receive(text)) {
            if (Clock::now() >= deadline)
                return std::nullopt;
            Pause(2);
        }
        return ToUtf8Std(text.View());
    }

    // The page messages that arrive until one equals `last` (or 10 s pass).
    static std::vector<std::string> ReceiveUntil(const std::string& last)
    {
        std::vector<std::string> received;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (const std::optional<std::string> message = NextMessage(deadline)) {
            received.push_back(*message);
            if (*message == last)
                break;
        }
        return received;
    }

    // The page messages waiting now. Once a waiting Send has returned, all
    // that the page sent while it handled the message are among them.
    static std::vector<std::string> Pending()
    {
        std::vector<std::string> pending;
        CString text;
        while (Channel().Receive(text))
            pending.push_back(ToUtf8Std(text.View()));
        return pending;
    }

    // The next page message that begins with `prefix`, others skipped.
    static std::string ReceiveStartingWith(const std::string& prefix)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (const std::optional<std::string> message = NextMessage(deadline)) {
            if (message->rfind(prefix, 0) == 0)
                return *message;
        }
        return "<nothing starting with " + prefix + ">";
    }

    // A click at x, y of a page window: it also gives the page the keyboard.
    static void Click(uint32_t window, int x, int y)
    {
        Output({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                std::to_string(y), "click", "1"});
        Pause(50);
    }
    static void Keys(std::vector<std::string> keys)
    {
        keys.insert(keys.begin(), {"xdotool", "key", "--delay", "30"});
        Output(keys);
    }
    static void Type(const std::string& text) { Output({"xdotool", "type", "--delay", "30", text}); }

    // Hides every view of the page, then clicks its empty top-left corner so
    // that its keys reach it.
    static void FreshPage(const char16_t* window, uint32_t windowId)
    {
        Send(window, "clear");
        Click(windowId, 3, 3);
    }

    // A screenshot of the page at the size it asked for ("dialog_size;<id>;<w>;<h>",
    // or "dialog_height;<id>;<h>" at the message box's quarter of the screen's
    // width), as the program shows it; the page gets its test size back after.
    static void Shot(const std::string& name, const char16_t* window, const std::string& sizeRequest)
    {
        const char* folder = getenv("PAGES_TEST_SHOTS");
        if (folder == nullptr || *folder == '\0')
            return;
        const bool dialog = std::u16string_view(window) == u"dialog";
        QWidget& container = dialog ? *g_pages->dialogContainer : *g_pages->colourContainer;
        const QSize testSize = container.size();
        std::vector<int> numbers;
        for (size_t at = sizeRequest.find(';', sizeRequest.find(';') + 1); at != std::string::npos;
             at = sizeRequest.find(';', at + 1))
            numbers.push_back(atoi(sizeRequest.c_str() + at + 1));
        const int width = numbers.size() == 2 ? numbers[0] : 1280 / 4;
        const int height = numbers.empty() ? testSize.height() : numbers.back();
        const auto place = [&](int w, int h) {
            container.resize(w, h);
            Channel().PlaceShellWindow(window, ContainerId(container), 0, 0, w, h);
            Pause(400);
        };
        place(width, height);
        Output({"import", "-window", std::to_string(ContainerId(container)),
                std::string(folder) + "/" + name + ".png"});
        place(testSize.width(), testSize.height());
    }
};

// Drag values of a colour that the final value replaced while they waited in
// the channel are gone by design; the rest must arrive in this order.
std::vector<std::string> WithoutReplaceableDrags(const std::vector<std::string>& messages)
{
    std::vector<std::string> kept;
    for (const std::string& message : messages) {
        const bool replaceableDrag =
            message[0] == '#' && message.size() > 2 && message.compare(message.size() - 2, 2, ";0") == 0;
        if (!replaceableDrag)
            kept.push_back(message);
    }
    return kept;
}

TEST_F(PagesTest, TheMessageBoxAnswersTheButtonTheUserPresses)
{
    // The text and the buttons come with every "," written as "#"; a "#" of
    // the text itself comes as "&num;".
    const std::string message = "dialog_message_select,<b>Save changes to</b> /tmp/a#b/&num;1.lumivor?,"
                                "[Save#now]*Save[Discard]Discard[Cancel]Cancel";
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        const char* answer;
    } cases[] = {
        {"the default button, with Enter", {"Return"}, "messasge_selected;Save,now"},
        {"the next button, with Tab and Space", {"Tab", "space"}, "messasge_selected;Discard"},
        {"the last button, with Tab twice", {"Tab", "Tab", "Return"}, "messasge_selected;Cancel"},
        {"Escape cancels", {"Escape"}, "messasge_selected;Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPage(u"dialog", DialogWindow());
        Send(u"dialog", message);
        // The page asks for the height its text needs.
        const std::string height = ReceiveStartingWith("dialog_height;dialog;");
        EXPECT_EQ(height.substr(0, 20), "dialog_height;dialog");
        if (&c == &cases[0])
            Shot("dialog_message_box", u"dialog", height);
        Keys(c.keys);
        EXPECT_EQ(ReceiveStartingWith("messasge_selected;"), c.answer);
    }

    // A box with a single button, and one that names none: the page shows
    // an OK button; Enter and Escape both close either.
    for (const char* buttons : {"[OK]OK", ""}) {
        for (const char* key : {"Return", "Escape"}) {
            SCOPED_TRACE(std::string(buttons) + " " + key);
            FreshPage(u"dialog", DialogWindow());
            Send(u"dialog",
                 std::string("dialog_message_select,Can not read file. Bad signature!,") + buttons);
            ReceiveStartingWith("dialog_height;dialog;");
            Keys({key});
            EXPECT_EQ(ReceiveStartingWith("messasge_selected;"), "messasge_selected;OK");
        }
    }
}

TEST_F(PagesTest, AClickInTheHistoryListGoesToThatEntry)
{
    FreshPage(u"dialog", DialogWindow());
    const std::string list =
        "<div style=\"width:100%; background-color:#dcdcdc; cursor: hand; \" "
        "onclick=\"ShellCommand('history;0');\">file_new</div>\r\n"
        "<div style=\"width:100%; background-color:#dcdcff; cursor: default; \" >new_snake_block</div>\r\n"
        "<div style=\"width:100%; background-color:#ffffff; cursor: hand; \" "
        "onclick=\"ShellCommand('history;2');\">block_set_dye_2;0x0000002a;10;20;30;255;1</div>\r\n";
    Send(u"dialog", "show_history," + list, true);
    EXPECT_EQ(ReceiveStartingWith("dialog_title;"), "dialog_title;dialog;History");
    Shot("dialog_history", u"dialog", "dialog_size;dialog;640;400");
    // The first line is at the top of the window; the present one does nothing.
    Click(DialogWindow(), 60, 38);
    Click(DialogWindow(), 60, 8);
    EXPECT_EQ(ReceiveUntil("history;0"), std::vector<std::string>{"history;0"});

    // A refresh after the jump replaces the list in place.
    Send(u"dialog", "show_history,<div>(Empty)</div>", true);
    Click(DialogWindow(), 60, 8);
    // Escape closes the list's window.
    Keys({"Escape"});
    EXPECT_EQ(ReceiveStartingWith("messasge_selected;"), "messasge_selected;cancel");
    Send(u"dialog", "clear");
    CString text;
    EXPECT_FALSE(Channel().Receive(text)) << ToUtf8Std(text.View());
}

TEST_F(PagesTest, TheProgressAndAboutViewsAskTheirSizeAndCloseWithTheirButton)
{
    struct Case {
        const char* shot;
        std::vector<std::string> messages;
        const char* title; // what the page titles its window, if anything
        const char* answer;
    } cases[] = {
        // The block name comes escaped; the prefix may hold commas of its own.
        {"dialog_progress",
         {"progress2,Export", "update_progress2,Waiting, please - ring%20%u4e00,3/10,50/200",
          "update_progress3,Uploading Lumivor data, preparing...,0/0,0/0,2/4"},
         "dialog_title;dialog;Export",
         "messasge_selected;cancel"},
        {"dialog_about",
         {"dialog_help_about,3.2,A painting program made of blocks, curves and colours."},
         "",
         "messasge_selected;ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        FreshPage(u"dialog", DialogWindow());
        for (const std::string& message : c.messages)
            Send(u"dialog", message);
        // The latest size asked: the progress view grows with its counts.
        std::string size, title;
        for (const std::string& sent : Pending()) {
            if (sent.rfind("dialog_size;", 0) == 0)
                size = sent;
            if (sent.rfind("dialog_title;", 0) == 0)
                title = sent;
        }
        EXPECT_EQ(size.substr(0, 23), "dialog_size;dialog;380;");
        EXPECT_EQ(title, c.title);
        Shot(c.shot, u"dialog", size);
        // The view's one button.
        Keys({"Tab", "Return"});
        EXPECT_EQ(ReceiveStartingWith("messasge_selected;"), c.answer);
    }
}

TEST_F(PagesTest, TheColourPairOptionsSendAllFiveFlags)
{
    FreshPage(u"dialog", DialogWindow());
    Send(u"dialog", "color_2_settings,block_set_dye_settings,0x0000002a,0,0,1,0,0");
    const std::string size = ReceiveStartingWith("dialog_size;dialog;");
    EXPECT_EQ(ReceiveStartingWith("dialog_title;"), "dialog_title;dialog;Color settings");
    Shot("dialog_color_settings", u"dialog", size);
    Keys({"Tab", "space"});
    EXPECT_EQ(ReceiveStartingWith("block_set_dye_settings;"), "block_set_dye_settings;0x0000002a;1;0;1;0;0");
    // The program answers with the stored flags; the view shows them.
    Send(u"dialog", "color_2_settings,block_set_dye_settings,0x0000002a,1,0,1,0,0");
    Keys({"Tab", "Tab", "space"});
    EXPECT_EQ(ReceiveStartingWith("block_set_dye_settings;"), "block_set_dye_settings;0x0000002a;1;0;0;0;0");

    // The page's own words follow the language the program sends.
    Send(u"dialog", "clear");
    Send(u"dialog", "set_current_language,zh-cn");
    Send(u"dialog", "dialog_refresh");
    Send(u"dialog", "color_2_settings,block_set_color_settings,0x0000002a,0,0,0,0,1");
    EXPECT_EQ(ReceiveStartingWith("dialog_title;"),
              "dialog_title;dialog;\xE9\xA2\x9C\xE8\x89\xB2\xE8\xAE\xBE\xE7\xBD\xAE");
    Shot("dialog_color_settings_chinese", u"dialog", size);
    Send(u"dialog", "set_current_language,en-us");
    Send(u"dialog", "dialog_refresh");
}

TEST_F(PagesTest, TheProductFormAnswersItsSevenTextsEscaped)
{
    const std::vector<std::string> expected = {
        "set_product_information;My%20picture%20%u4e00;A%2cb%3bc;female;;painter;;cartoon",
        "messasge_selected;ok"};
    // The typed Chinese character goes through the X server's key map, which
    // on a loaded machine now and then drops it before the page sees it: a
    // form whose answer lacks exactly that character is filled again, up to
    // three times. Any other difference fails at once.
    std::vector<std::string> answer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        FreshPage(u"dialog", DialogWindow());
        // Every item comes escaped; a value that is no option of a
        // user-definable field is the user's own text.
        Send(u"dialog", "product_information,disabled,0;"
                        "singleline_text,Product%20name,My%20picture;"
                        "read_only_text,Productor,Anonymous,If%20the%20productor%20has%20not%20login...;"
                        "multiline_text,Description,A%2Cb%3Bc;"
                        "enum,Sex,female,male.Male,female.Female;"
                        "enum,Age%20group,,child.Child,adult.Adult;"
                        "user_define,Occupation,painter,User%20define.User%20define,teacher.Teacher;"
                        "user_define,Race,,User%20define.User%20define,asian.Asian;"
                        "user_define,Style,cartoon,User%20define.User%20define,cartoon.Cartoon;"
                        "read_only_text,Product%20ID,No%20product%20ID,;");
        const std::string size = ReceiveStartingWith("dialog_size;dialog;");
        EXPECT_EQ(ReceiveStartingWith("dialog_title;"), "dialog_title;dialog;Product information");
        Shot("dialog_product_information", u"dialog", size);
        // The name has the keyboard; Enter in it confirms the form.
        Keys({"End"});
        Type(" \xE4\xB8\x80");
        Keys({"Return"});
        answer = ReceiveUntil("messasge_selected;ok");
        const bool characterLost =
            answer.size() == 2 && answer[1] == expected[1] &&
            answer[0] == "set_product_information;My%20picture%20;A%2cb%3bc;female;;painter;;cartoon";
        if (!characterLost)
            break;
    }
    EXPECT_EQ(answer, expected);
}

TEST_F(PagesTest, TheTransparentViewSendsItsColourAsDragThenFinal)
{
    FreshPage(u"dialog", DialogWindow());
    Send(u"dialog",
         "dialog_color_transparent,10,20,30,128,#block_set_dye_2;0x0000002a;,alpha_exist,0,200,100,50");
    Send(u"dialog", "dialog_color_transparent_visible,1");
    const std::string size = ReceiveStartingWith("dialog_size;dialog;");
    EXPECT_EQ(ReceiveStartingWith("dialog_title;"), "dialog_title;dialog;Color");
    Shot("dialog_color_transparent", u"dialog", size);

    // One step of the weight with the keyboard: the switch button, the system
    // colour dialog's button, then the weight.
    Keys({"Tab", "Tab", "Tab", "Right"});
    const std::string relay = "#dialog_color_select_color_transparent_back;10;20;30;129";
    EXPECT_EQ(WithoutReplaceableDrags(ReceiveUntil(relay)),
              (std::vector<std::string>{"block_set_dye_2;0x0000002a;10;20;30;129;0",
                                        "#block_set_dye_2;0x0000002a;10;20;30;129;1", relay}));

    // The system colour dialog is asked with the stored base colour; its answer
    // becomes the base colour, is stored and is sent with the weight kept.
    Keys({"shift+Tab", "Return"});
    EXPECT_EQ(ReceiveStartingWith("dialog_color_transparent_select_color;"),
              "dialog_color_transparent_select_color;200;100;50;dialog_color_transparent_base,");
    Send(u"dialog", "dialog_color_transparent_base,1,2,3,1");
    const std::string relay2 = "#dialog_color_select_color_transparent_back;1;2;3;129";
    EXPECT_EQ(WithoutReplaceableDrags(ReceiveUntil(relay2)),
              (std::vector<std::string>{"base_color_save;1;2;3", "block_set_dye_2;0x0000002a;1;2;3;129;0",
                                        "#block_set_dye_2;0x0000002a;1;2;3;129;1", relay2}));
    // The way to the select view.
    Keys({"shift+Tab", "Return"});
    EXPECT_EQ(ReceiveStartingWith("dialog_color_switch_to_"), "dialog_color_switch_to_select");
}

TEST_F(PagesTest, AClickInTheColourPageIsShownAndKept)
{
    FreshPage(u"color_select", ColourWindow());
    Send(u"color_select", "dialog_color_select,255,0,0,255,#display_canvas_color;,no_transparent_dialog,0");
    Send(u"color_select", "dialog_color_select_visible,1");
    const std::string size = ReceiveStartingWith("dialog_size;");
    EXPECT_EQ(size.substr(0, 29), "dialog_size;color_select;356;");
    Shot("color_select", u"color_select", size);
    // The middle of the saturation and value plane (150 pixels inside a
    // border, 12 pixels from the corner) at the hue of red.
    Click(ColourWindow(), 12 + 76, 12 + 76);
    EXPECT_EQ(WithoutReplaceableDrags(ReceiveUntil("#display_canvas_color;128;64;64;255;1")),
              (std::vector<std::string>{"display_canvas_color;128;64;64;255;0",
                                        "#display_canvas_color;128;64;64;255;1"}));
}

TEST_F(PagesTest, ATypedColourIsAnsweredInTheTemplatesForm)
{
    struct Case {
        const char* message;
        std::vector<std::string> expected;
    } cases[] = {
        // Without alpha: three values, and no way to the transparent view.
        {"dialog_color_select,220,255,220,255,#display_margin_color_1;,no_alpha,1",
         {"display_margin_color_1;100;255;220;0", "#display_margin_color_1;100;255;220;1"}},
        // With alpha: four values, and the transparent view follows.
        {"dialog_color_select,1,2,3,4,#block_set_dye_2;0x0000002a;,alpha_exist,0",
         {"block_set_dye_2;0x0000002a;100;2;3;4;0", "#block_set_dye_2;0x0000002a;100;2;3;4;1",
          "#dialog_color_transparent_select_color_back;100;2;3;4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FreshPage(u"color_select", ColourWindow());
        Send(u"color_select", c.message);
        Send(u"color_select", "dialog_color_select_visible,1");
        ReceiveStartingWith("dialog_size;");
        // The red number is the first field of the page.
        Keys({"Tab", "ctrl+a"});
        Type("100");
        Keys({"Tab"});
        EXPECT_EQ(WithoutReplaceableDrags(ReceiveUntil(c.expected.back())), c.expected);
    }
}

TEST_F(PagesTest, APickedScreenColourIsTakenWithItsAlphaKept)
{
    FreshPage(u"color_select", ColourWindow());
    Send(u"color_select", "dialog_color_select,1,2,3,77,#block_set_color_1;0x0000002a;,alpha_exist,1");
    Send(u"color_select", "dialog_color_select_visible,1");
    ReceiveStartingWith("dialog_size;");
    // The dropper asks the program to pick, hiding the window as the setting says.
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});
    EXPECT_EQ(ReceiveStartingWith("pick_color;"), "pick_color;true;color_select_picked,;color_select");
    Send(u"color_select", "color_select_picked,9,8,7");
    const std::string relay = "#dialog_color_transparent_select_color_back;9;8;7;77";
    EXPECT_EQ(WithoutReplaceableDrags(ReceiveUntil(relay)),
              (std::vector<std::string>{"block_set_color_1;0x0000002a;9;8;7;77;0",
                                        "#block_set_color_1;0x0000002a;9;8;7;77;1", relay}));
}

} // namespace
