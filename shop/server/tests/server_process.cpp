/*
 * Runs the real server as a child process and exchanges raw bytes with it over loopback TCP. The
 * constructor spawns it with a pipe on its stdout and reads the port lines; the destructor stops
 * and reaps it. A request built by GetRequest goes through RawExchange to such a port, and BodyOf
 * takes the body out of the answer.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/program_folder.h"

extern char** environ;

namespace {

int ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::string& logPath)
{
    int out[2];
    if (pipe(out) != 0)
        return;
    std::vector<std::string> texts = {(ProgramFolder() / "lumivor_shop_server").string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of texts, so texts must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // The server logs each request; by default the tests' output stays without it.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits early ends the read below instead of
    // using up the whole wait.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return;
    }
    // Kept before any port is known, so that the destructor also ends a server that never reported
    // one.
    m_pid = pid;

    // "sntp <port>" and "time <port>" when asked for, "http <port>" and, with a
    // certificate, "https <port>"; then the server
    // serves. Ten seconds at most.
    const bool https = std::find(arguments.begin(), arguments.end(), "--cert") != arguments.end();
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    while (m_httpPort == 0 || (https && m_httpsPort == 0)) {
        pollfd wait{out[0], POLLIN, 0};
        char buffer[256];
        ssize_t n = 0;
        // The ten seconds cover the whole wait: after 4000 ms the next poll gets 6000. A timeout,
        // an error or the pipe's end keeps the ports read so far.
        if (poll(&wait, 1, std::max(0, 10000 - ElapsedMs(start))) <= 0 ||
            (n = read(out[0], buffer, sizeof(buffer))) <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        // A read may end inside a line, so the rest waits for its newline: "http 80" and then "80"
        // with a newline give 8080.
        for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
            int port = 0;
            // "https 8443" does not match here, since %d meets the "s" and fails.
            if (std::sscanf(text.c_str(), "http %d", &port) == 1)
                m_httpPort = port;
            else if (std::sscanf(text.c_str(), "https %d", &port) == 1)
                m_httpsPort = port;
            else if (std::sscanf(text.c_str(), "sntp %d", &port) == 1)
                m_sntpPort = port;
            else if (std::sscanf(text.c_str(), "time %d", &port) == 1)
                m_timePort = port;
        }
    }
    close(out[0]);
}

ServerProcess::~ServerProcess()
{
    // Without the guard, kill with -1 would signal every process it may reach. Waiting for the
    // exit lets a test start another server on the same state folder.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

RawReply RawExchange(int port, const std::string& request, int limitMs)
{
    RawReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return reply;
    }
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL makes a connection closed early by the server a failed send, not a SIGPIPE
        // that ends the tests.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    char buffer[65536];
    for (;;) {
        const int left = limitMs - ElapsedMs(start);
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, left) <= 0)
            break;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        // Zero is an orderly close and -1 an error such as a reset; both count as closed, while
        // running out of time does not.
        if (n <= 0) {
            reply.closed = true;
            reply.closedMs = ElapsedMs(start);
            break;
        }
        if (reply.bytes.empty())
            reply.firstByteMs = ElapsedMs(start);
        reply.bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

std::string GetRequest(const std::string& target, const std::string& agent, const std::string& cookie)
{
    return "GET " + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nUser-Agent: " + agent +
           "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nCookie: " + cookie + "\r\n\r\n";
}

std::string BodyOf(const std::string& reply)
{
    const size_t end = reply.find("\r\n\r\n");
    const size_t length = reply.find("Content-Length: ");
    if (end == std::string::npos || length == std::string::npos || length > end)
        return std::string();
    // The 16 skips "Content-Length: " itself, and stoul stops at the line's end. A body cut short
    // comes back as far as it goes.
    return reply.substr(end + 4, std::stoul(reply.substr(length + 16)));
}

std::string NarrowText(const CString& text)
{
    std::string out;
    // Keeps the low 8 bits, so only characters up to 0xFF survive.
    for (char16_t ch : text.View())
        out += static_cast<char>(ch);
    return out;
}

CString WideText(const std::string& text)
{
    CString out;
    // Through unsigned char the byte 0xFF becomes 0x00FF; a signed char would widen to 0xFFFF.
    for (char ch : text)
        out.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(ch)));
    return out;
}
