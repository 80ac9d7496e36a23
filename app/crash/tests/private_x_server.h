#pragma once
// A private X server for tests that need real windows or a real keyboard:
// Xvfb on a free display number, Unix socket only (no TCP), with DISPLAY
// pointing at it while the holder lives. Keys and window searches go
// through xdotool. Tests skip when Xvfb or xdotool is not installed.
//
// A death test's child runs the test body again: it finds the parent's
// server through kServerVariable and uses it instead of starting its own
// (the child ends without destructors, which would leave a server behind).
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <csignal>

#include <unistd.h>

#include "foundation/testing/wait_until.h"
#include "platform/process.h"

class CPrivateXServer {
public:
    static bool IsAvailable()
    {
        return std::filesystem::exists("/usr/bin/Xvfb") && std::filesystem::exists("/usr/bin/xdotool");
    }

    static constexpr const char* kServerVariable = "LUMIVOR_TEST_X_SERVER";

    // Starts the server and waits for its socket; false when it did not come up.
    bool Start()
    {
        if (const char* inherited = std::getenv(kServerVariable)) {
            setenv("DISPLAY", inherited, 1);
            return true;
        }
        int number = 300 + static_cast<int>(getpid() % 400);
        while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            ++number;
        const std::string display = ":" + std::to_string(number);
        if (m_server.Start({CString(u"/usr/bin/Xvfb"), FromUtf8(display.c_str()), CString(u"-nolisten"),
                            CString(u"tcp")},
                           false, -1) != 0)
            return false;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!WaitUntil([&] { return std::filesystem::exists(socket); }))
            return false;
        if (const char* previous = std::getenv("DISPLAY"))
            m_previousDisplay = previous;
        setenv("DISPLAY", display.c_str(), 1);
        setenv(kServerVariable, display.c_str(), 1);
        m_displaySet = true;
        return true;
    }

    // Ends the server with SIGTERM, so that it removes its lock file and socket.
    ~CPrivateXServer()
    {
        if (!m_displaySet)
            return;
        kill(m_server.GetPid(), SIGTERM);
        WaitUntil([&] { return m_server.TryReap(); }, 5000);
        unsetenv(kServerVariable);
        if (m_previousDisplay)
            setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    // This holder started the server (false in a death test's child).
    bool IsOwner() const { return m_displaySet; }

    // Runs xdotool with these arguments; its exit code (-1 after 20 s).
    static int Xdo(std::vector<CString> arguments)
    {
        arguments.insert(arguments.begin(), CString(u"/usr/bin/xdotool"));
        return RunProcessAndWait(arguments, 20000);
    }

private:
    CChildProcess m_server;
    std::optional<std::string> m_previousDisplay;
    bool m_displaySet = false;
};
