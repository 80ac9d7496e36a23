// Helpers of the transport tests: polling a carrier to its end, a test
// certificate, and an environment variable set for one test only.
#pragma once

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
