// The language a painter chose is kept: switched to Chinese in the display
// tab, the program closed and started again; the panel, a file dialog and
// the help window then speak Chinese from the start.
#include <filesystem>
#include <string>

#include "app/tests/session/session_fixture.h"
#include "app/tests/start/window_close.h"
#include "foundation/testing/wait_until.h"
#include "platform/clock.h"

namespace {

constexpr const char* kSetBackground = "Set background";
constexpr const char* kSetBackgroundChinese = "\xE8\xAE\xBE\xE7\xBD\xAE\xE8\x83\x8C\xE6\x99\xAF"; // 设置背景
constexpr const char* kChineseOpenDialog = "^\xE6\x89\x93\xE5\xBC\x80$";                          // 打开
constexpr const char* kChineseHelpWindow = "^\xE5\xB8\xAE\xE5\x8A\xA9$";                          // 帮助

class SessionLanguageTest : public SessionTest {
protected:
    // Picks the other language in the display tab's selector.
    void ChooseChinese()
    {
        ASSERT_TRUE(ShowTab("display.png", Icon("set_background.png")));
        ASSERT_TRUE(m_tool->WaitForText(kSetBackground));
        ASSERT_TRUE(m_tool->WaitAndClick("#panel_area select"));
        Sleep(300);
        ASSERT_TRUE(PressKeys("Down"));
        ASSERT_TRUE(PressKeys("Return"));
        ASSERT_TRUE(m_tool->WaitForText(kSetBackgroundChinese)) << "the captions did not turn Chinese";
    }

    // Closes a window of the program and waits until it is gone.
    static bool CloseWindow(uint32_t window)
    {
        return SendDeleteWindow(window) && WaitUntil([&] { return !IsViewable(window); }, 10000);
    }
};

TEST_F(SessionLanguageTest, ChineseIsKeptOverARestart)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_NO_FATAL_FAILURE(ChooseChinese());
    Shoot("01 Chinese chosen");
    CloseAndExpectTheEnd();

    ASSERT_TRUE(StartProgram({}, std::string())) << "the program did not start again";
    ASSERT_TRUE(ShowTab("display.png", Icon("set_background.png")));
    EXPECT_TRUE(m_tool->WaitForText(kSetBackgroundChinese)) << "the panel is not Chinese after the restart";
    EXPECT_FALSE(m_tool->Shows(kSetBackground));
    Shoot("02 started again");

    // Qt's own file dialog is titled and labelled in Chinese.
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("set_background.png")));
    uint32_t dialog = 0;
    EXPECT_TRUE(WaitUntil([&] { return (dialog = FindShownWindow(kChineseOpenDialog)) != 0; }))
        << "no open dialog titled in Chinese; an English one: " << FindShownWindow(kOpenDialogPattern);
    Shoot("03 open dialog");
    if (dialog == 0)
        dialog = FindShownWindow(kOpenDialogPattern);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(CloseWindow(dialog)) << "the open dialog stayed";

    // Help opens in the program's own window, titled in Chinese.
    ASSERT_TRUE(ShowTab("file.png", Icon("help.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("help.png")));
    uint32_t help = 0;
    EXPECT_TRUE(WaitUntil([&] { return (help = FindShownWindow(kChineseHelpWindow)) != 0; }, 10000))
        << "no help window";
    Shoot("04 help");
    if (help != 0) {
        EXPECT_TRUE(CloseWindow(help)) << "the help window stayed";
    }
    CloseAndExpectTheEnd();
}

} // namespace
