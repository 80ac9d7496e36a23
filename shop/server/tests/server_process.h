// The real lumivor_shop_server started from a test on loopback ports, and a
// raw socket that sends one request and reads until the server closes.
#pragma once

#include <string>
#include <vector>

#include "platform/wide_string.h"

// Starts build/bin/lumivor_shop_server (beside the test program) with the
// arguments, its log (stderr) going to logPath, reads the ports it prints, and
// ends it when destroyed.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& arguments = {},
                           const std::string& logPath = "/dev/null");
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Started() const { return m_httpPort != 0; }
    int HttpPort() const { return m_httpPort; }
    int HttpsPort() const { return m_httpsPort; }
    int SntpPort() const { return m_sntpPort; } // with --sntp-port
    int TimePort() const { return m_timePort; } // with --time-port

private:
    int m_pid = -1;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    int m_sntpPort = 0;
    int m_timePort = 0;
};

struct RawReply {
    std::string bytes;
    bool closed = false;  // the server closed the connection
    int firstByteMs = -1; // when the first byte came
    int closedMs = -1;    // when the close came
};

// Connects to 127.0.0.1:port, sends the request and reads until the server
// closes or limitMs passes.
RawReply RawExchange(int port, const std::string& request, int limitMs = 5000);

// "GET <target> HTTP/1.1" with a Host line, a User-Agent line and a Cookie
// line (empty by default), as the shop's socket client sends it.
std::string GetRequest(const std::string& target, const std::string& agent = "Mozilla/5.0 (Windows NT 6.1;)",
                       const std::string& cookie = "");

// The body of a reply that carries "Content-Length:" (empty when it has none).
std::string BodyOf(const std::string& reply);

// Texts of single-byte characters as the scrambler's wide texts and back.
std::string NarrowText(const CString& text);
CString WideText(const std::string& text);
