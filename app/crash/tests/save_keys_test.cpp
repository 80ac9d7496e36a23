#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/crash/save_keys.h"
#include "foundation/testing/wait_until.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// A private X server (no TCP) with DISPLAY pointing at it while the fixture
// lives; keys are pressed with xdotool.
class SaveKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        int number = 300 + static_cast<int>(getpid() % 400);
        while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        m_display = ":" + std::to_string(number);
        ASSERT_EQ(m_server.Start({CString(u"/usr/bin/Xvfb"), FromUtf8(m_display.c_str()),
                                  CString(u"-nolisten"), CString(u"tcp")},
                                 false, -1),
                  0);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }));
        if (const char* display = std::getenv("DISPLAY"))
            m_previousDisplay = display;
        setenv("DISPLAY", m_display.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previousDisplay)
            setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    void Keys(const char16_t* action, const char16_t* keys)
    {
        ASSERT_EQ(RunProcessAndWait({CString(u"/usr/bin/xdotool"), CString(action), CString(keys)}, 10000),
                  0);
    }

    CChildProcess m_server;
    std::string m_display;
    std::optional<std::string> m_previousDisplay;
};

TEST_F(SaveKeysTest, AllThreeKeysMustBeDown)
{
    CX11SaveKeyState state;
    EXPECT_FALSE(state.AreSaveKeysDown());

    struct CCase {
        const char16_t* keys;
        bool down;
    };
    for (const CCase& held : {CCase{u"ctrl+alt+s", true}, CCase{u"ctrl+s", false}, CCase{u"alt+s", false},
                              CCase{u"ctrl+alt", false}, CCase{u"Control_R+Alt_R+s", true}}) {
        Keys(u"keydown", held.keys);
        EXPECT_EQ(state.AreSaveKeysDown(), held.down) << ToUtf8(CString(held.keys)).GetString();
        Keys(u"keyup", held.keys);
        EXPECT_FALSE(state.AreSaveKeysDown());
    }
}

TEST(SaveKeysWithoutServerTest, KeysAreUpWithoutAnXServer)
{
    const char* previous = std::getenv("DISPLAY");
    const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("DISPLAY", ":9999", 1);
    CX11SaveKeyState state;
    EXPECT_FALSE(state.AreSaveKeysDown());
    EXPECT_FALSE(state.AreSaveKeysDown());
    if (kept)
        setenv("DISPLAY", kept->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
