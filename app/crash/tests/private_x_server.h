#pragma once
// A private X server for tests that need real windows or a real keyboard:
// Xvfb on a display number it finds free itself, Unix socket only (no TCP),
// with DISPLAY pointing at it while the holder lives. Keys and window searches go
// through xdotool. Tests skip when Xvfb or xdotool is not installed.
//
// A death test's child runs the test body again: it finds the parent's
// server through kServerVariable and uses it instead of starting its own
// (the child ends without destructors, which would leave a server behind).
#include <cstdio>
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

    // Starts the server and waits until it accepts clients; false when it did
    // not come up. Xvfb picks the first free display number and writes it to
    // standard output (-displayfd) once it listens: a socket file alone can
    // exist before the server accepts, and two tests choosing a number at once
    // could pick the same one. Its output goes to a file with no name, read
    // here by offset; what it wrote is shown when it did not come up. The
    // server never resets when its last client leaves (a program that ended):
    // while a server resets, another one looking for a free display can take
    // its number, and its own clients then find no server there.
    bool Start()
    {
        if (const char* inherited = std::getenv(kServerVariable)) {
            setenv("DISPLAY", inherited, 1);
            return true;
        }
        char path[] = "/tmp/lumivor-xvfb-XXXXXX";
        const int output = mkstemp(path);
        if (output < 0)
            return false;
        unlink(path);
        std::optional<int> number;
        if (m_server.Start({CString(u"/usr/bin/Xvfb"), CString(u"-displayfd"), CString(u"1"),
                            CString(u"-noreset"), CString(u"-nolisten"), CString(u"tcp")},
                           false, output) == 0)
            WaitUntil([&] { return (number = ReadDisplayNumber(output)) || m_server.TryReap(); });
        if (!number) {
            std::fprintf(stderr, "Xvfb did not start: %s\n", ReadAll(output).c_str());
            close(output);
            return false;
        }
        close(output);
        const std::string display = ":" + std::to_string(*number);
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
    static std::string ReadAll(int fd)
    {
        std::string text(4096, '\0');
        const ssize_t got = pread(fd, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return text;
    }

    // The display number: a line of digits alone among the server's messages.
    static std::optional<int> ReadDisplayNumber(int fd)
    {
        const std::string text = ReadAll(fd);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line.size() < 6 && line.find_first_not_of("0123456789") == std::string::npos)
                return std::stoi(line);
        }
        return std::nullopt;
    }

    CChildProcess m_server;
    std::optional<std::string> m_previousDisplay;
    bool m_displaySet = false;
};
