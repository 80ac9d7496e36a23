/*
 * Plays the shop's client against a server: fields are escaped into a query, the query is
 * scrambled and sent as a GET, and the reply is checked with that same request's seeds. A login
 * stores the session values and the cookie that later requests carry. Pages acting for a user
 * therefore need it first.
 */
#include "round_client.h"

#include <gtest/gtest.h>

#include <ctime>

#include "foundation/text/text_utilities.h"
#include "server_process.h"
#include "shop/protocol/scrambler.h"

std::string Query(std::initializer_list<std::pair<const char*, std::string>> fields)
{
    std::string query;
    for (const auto& [key, value] : fields) {
        CString escaped = WideText(value);
        EscapeText(escaped);
        query += (query.empty() ? "" : "&") + std::string(key) + "=" + NarrowText(escaped);
    }
    return query;
}

CRoundClient::CRoundClient(int port)
    : m_exchange([port](const std::string& request) { return RawExchange(port, request).bytes; })
{
}

std::string CRoundClient::Request(const std::string& page, const std::string& query, ScrambleSeeds* seeds)
{
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    SetScrambleNetworkTime(static_cast<uint32_t>(now), now);
    // The scrambler holds its session outside this object, so the client lends it its values,
    // takes them back as the scrambling left them, and zeroes them there so that the next user
    // does not inherit them.
    SetScrambleSession(m_session1, m_session2);
    std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url = WideText("/kernel_data/" + page + ".asp" + (query.empty() ? "" : "?" + query));
    EXPECT_TRUE(ScrambleRequestUrl(agent, url, seeds)) << page;
    GetScrambleSession(m_session1, m_session2);
    SetScrambleSession(0, 0);
    return GetRequest(NarrowText(url), agent, cookie);
}

std::string CRoundClient::Ask(const std::string& page, const std::string& query, std::string* raw)
{
    ScrambleSeeds seeds;
    const std::string reply = m_exchange(Request(page, query, &seeds));
    if (raw != nullptr)
        *raw = reply;
    CString body = WideText(BodyOf(reply));
    CheckScrambledReply(body, seeds);
    return NarrowText(body);
}

bool CRoundClient::LogIn(const std::string& page, const std::string& name, const std::string& password)
{
    // The login goes out as a logged-out client's request, and a refused one leaves the client
    // that way.
    m_session1 = m_session2 = 0;
    cookie.clear();
    std::string raw;
    const std::string reply = Ask(page, Query({{"name", name}, {"password", password}}), &raw);
    if (reply.rfind("OK,", 0) != 0)
        return false;
    // In "OK,12,-7" the search from index 3 finds the comma at 5, which gives "12" and "-7".
    const size_t comma = reply.find(',', 3);
    m_session1 = static_cast<int32_t>(std::stol(reply.substr(3, comma - 3)));
    m_session2 = static_cast<int32_t>(std::stol(reply.substr(comma + 1)));
    EXPECT_NE(raw.find("\r\nSet-Cookie: name=" + name + "\r\n"), std::string::npos) << raw.substr(0, 300);
    cookie = "name=" + name + ";";
    return true;
}
