// An X server of a test's own (Xvfb on a display number it picks itself),
// and the small X tools the page tests drive: xwininfo, xdotool, import.
//
// CPrivateDisplay starts the server, points DISPLAY at it and makes Qt use
// it; its destructor stops the server and puts DISPLAY and the Qt platform
// back. Construct it on the test's thread; the tools run as child processes.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace private_display {

inline bool HaveProgram(const char* name)
{
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (access((std::string(folder) + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs a program (found on PATH) and returns what it wrote to stdout.
inline std::string Output(std::vector<std::string> arguments)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    if (result == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(got));
        waitpid(pid, nullptr, 0);
    }
    close(pipeEnds[0]);
    return output;
}

// Starts Xvfb with one 1280 x 800 screen and waits (at most 20 s) until it
// accepts clients; returns its display (":N"), empty when it did not come up.
// server receives the process to end and reap (0 when none was started).
inline std::string StartXvfb(pid_t& server)
{
    server = 0;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const std::string fd = std::to_string(pipeEnds[1]);
    // -noreset: a server that resets when its last client leaves can lose its
    // display number to another server that is looking for a free one.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd",  fd,          "-noreset", "-screen",
                                          "0",    "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // Not the test's own output either: a server that outlived a test program
    // that crashed would hold ctest's pipe open, and ctest waits for its end.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string display;
    // The server writes its display number once it accepts clients.
    pollfd ready{pipeEnds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spawned == 0 && display.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (poll(&ready, 1, 100) > 0) {
            char buffer[32];
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            display.append(buffer, static_cast<size_t>(got));
        }
    }
    close(pipeEnds[0]);
    if (spawned != 0)
        server = 0;
    if (display.find('\n') == std::string::npos)
        return {};
    return ":" + display.substr(0, display.find('\n'));
}

class CPrivateDisplay {
public:
    // Starts Xvfb with one 1280 x 800 screen; Started() tells whether it came up.
    CPrivateDisplay()
    {
        const char* before = getenv("DISPLAY");
        m_hadDisplay = before != nullptr;
        m_displayBefore = m_hadDisplay ? before : "";
        const std::string display = StartServer();
        if (display.empty())
            return;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ~CPrivateDisplay()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The server is gone: a later test (or a repeat) must not reach for it.
        if (!m_hadDisplay)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_displayBefore.c_str(), 1);
    }
    CPrivateDisplay(const CPrivateDisplay&) = delete;
    CPrivateDisplay& operator=(const CPrivateDisplay&) = delete;

    bool Started() const { return m_started; }

private:
    // The display name (":N"), empty when the server did not start.
    std::string StartServer()
    {
        const std::string display = StartXvfb(m_server);
        m_started = !display.empty();
        return display;
    }

    pid_t m_server = 0;
    bool m_started = false;
    bool m_hadDisplay = false;
    std::string m_displayBefore;
};

} // namespace private_display
