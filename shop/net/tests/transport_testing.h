// Helpers of the transport tests: polling a carrier to its end, a peer that
// answers one request, a test certificate, and an environment variable set
// for one test only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/wide_string.h"
#include "shop/net/http_reply.h"

// Polls until the carrier is done (or 20 s pass), 1 ms apart as the account
// thread does.
template <class Client>
int PollToEnd(Client& client)
{
    const uint32_t start = GetTickCount();
    for (;;) {
        const int result = client.Poll();
        if (result != kPollWaiting || GetTickCount() - start > 20000)
            return result;
        Sleep(1);
    }
}

// A TCP socket bound to a free loopback port (not yet listening); -1 when
// none could be made. port gets the port.
inline int BindLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A peer that answers one request on loopback with a fixed reply, then
// closes, and keeps the request's header; tests write the reply whole (a
// header the server of our own never sets, a picture).
class COneReplyPeer {
public:
    explicit COneReplyPeer(std::string reply)
    {
        m_listener = BindLoopback(m_port);
        listen(m_listener, 1);
        m_thread = std::thread([this, reply = std::move(reply)] {
            const int peer = accept(m_listener, nullptr, nullptr);
            if (peer < 0)
                return;
            std::string request;
            char block[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(peer, block, sizeof block, 0);
                if (n <= 0)
                    break;
                request.append(block, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_request = request;
            }
            send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(peer);
        });
    }
    ~COneReplyPeer()
    {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    COneReplyPeer(const COneReplyPeer&) = delete;
    COneReplyPeer& operator=(const COneReplyPeer&) = delete;

    uint16_t Port() const { return m_port; }
    CString Url(const std::string& path) const
    {
        return CString(FromUtf8Std("http://127.0.0.1:" + std::to_string(m_port) + path));
    }
    // The request's header once it came; empty before.
    std::string Request()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_request;
    }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::string m_request;
};

// A self-signed certificate (cert.pem, key.pem in folder) for 127.0.0.1 and
// the names given ("DNS:shop.test"), made with openssl.
inline bool MakeTestCertificate(const std::filesystem::path& folder, const std::string& moreNames = "")
{
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" +
        (moreNames.empty() ? "" : "," + moreNames) + " -keyout '" + (folder / "key.pem").string() +
        "' -out '" + (folder / "cert.pem").string() + "' >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

// Sets an environment variable for the life of the holder, then puts back
// what was there, so no later test sees it.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};
