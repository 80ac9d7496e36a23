/*
 * Checks that the save keys are reported as down only while Ctrl, Alt and S are held together,
 * using simulated key presses on a private X server, and as up when no server can be reached.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/crash/save_keys.h"
#include "app/crash/tests/private_x_server.h"

namespace {

TEST(SaveKeysTest, AllThreeKeysMustBeDown)
{
    if (!CPrivateXServer::IsAvailable())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    CPrivateXServer server;
    ASSERT_TRUE(server.Start());
    CX11SaveKeyState state;
    EXPECT_FALSE(state.AreSaveKeysDown());

    struct CCase {
        const char16_t* keys;
        bool down;
    };
    // The last case holds the right-hand Ctrl and Alt, which must count like the left ones.
    for (const CCase& held : {CCase{u"ctrl+alt+s", true}, CCase{u"ctrl+s", false}, CCase{u"alt+s", false},
                              CCase{u"ctrl+alt", false}, CCase{u"Control_R+Alt_R+s", true}}) {
        ASSERT_EQ(CPrivateXServer::Xdo({CString(u"keydown"), CString(held.keys)}), 0);
        EXPECT_EQ(state.AreSaveKeysDown(), held.down) << ToUtf8(CString(held.keys)).GetString();
        ASSERT_EQ(CPrivateXServer::Xdo({CString(u"keyup"), CString(held.keys)}), 0);
        EXPECT_FALSE(state.AreSaveKeysDown());
    }
}

TEST(SaveKeysTest, KeysAreUpWithoutAnXServer)
{
    const char* previous = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv; the optional keeps an unset
    // variable apart from an empty one.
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
