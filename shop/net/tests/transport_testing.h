// Helpers of the transport tests: polling a carrier to its end, a test
// certificate, and an environment variable set for one test only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/clock.h"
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
