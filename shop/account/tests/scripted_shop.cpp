/*
 * Runs a small HTTP server on a loopback port, on a thread of its own, for tests that need to
 * choose the replies. Serve accepts one connection at a time and passes it to Answer, which reads
 * the request head, records it and sends the body set for that page. The test fills the reply maps
 * and reads the record while that thread runs, so both sides take m_lock for them. A reply has to
 * be set before its request arrives, or the default goes out.
 */
#include "shop/account/tests/scripted_shop.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done. With MSG_NOSIGNAL a
        // client that has left gives an error here instead of a SIGPIPE that would end the test
        // program.
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// The value of a header line ("Cookie"), "" when missing.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    // The line break before the name ties the match to the start of a line, so "Cookie" is not
    // found inside "Set-Cookie:".
    const std::string key = "\r\n" + name + ":";
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return "";
    size_t start = at + key.size();
    while (start < head.size() && head[start] == ' ')
        ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

// "GET /kernel_data/search.asp?a=1 HTTP/1.1" gives page "search" and query "a=1". An empty head
// gives an empty page, since npos + 1 wraps to 0 in the searches.
CScriptedRequest ParseRequest(const std::string& head)
{
    CScriptedRequest request;
    const size_t space = head.find(' ');
    const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    const size_t question = target.find('?');
    request.hasQuestionMark = question != std::string::npos;
    const std::string path = target.substr(0, question);
    if (request.hasQuestionMark)
        request.query = target.substr(question + 1);
    const size_t slash = path.rfind('/');
    request.page = path.substr(slash + 1);
    if (request.page.size() > 4 && request.page.ends_with(".asp"))
        request.page.resize(request.page.size() - 4);
    request.cookie = HeaderValue(head, "Cookie");
    return request;
}

} // namespace

CServerInformation TestServerInformation(const std::string& base, bool scrambled)
{
    CServerInformation server;
    server.base = FromUtf8(base.c_str());
    server.siteText = u"Lumivor shop";
    server.advertisementText = u"Welcome";
    server.latestMajor = 3;
    server.latestMinor = 2;
    server.scrambled = scrambled;
    return server;
}

CScriptedShop::CScriptedShop()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The address was bound with port 0, so the system picked a free port; it is read back here
    // for Base.
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
    listen(m_listen, 64);
    m_thread = std::thread([this] { Serve(); });
}

CScriptedShop::~CScriptedShop()
{
    // The thread must have ended before the sockets are closed: it still polls m_listen and may
    // add to m_held.
    m_run = false;
    m_thread.join();
    for (int fd : m_held)
        close(fd);
    close(m_listen);
}

std::string CScriptedShop::Base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void CScriptedShop::SetReply(const std::string& page, const std::string& body)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies[page] = body;
}

void CScriptedShop::SetCookieName(const std::string& page, const std::string& user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cookieNames[page] = user;
}

void CScriptedShop::Hang(const std::string& page)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hanging[page] = true;
}

std::vector<CScriptedRequest> CScriptedShop::Requests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<std::string> CScriptedShop::Pages()
{
    std::vector<std::string> pages;
    // Requests takes m_lock and returns a copy; holding the lock here as well would deadlock, as
    // std::mutex is not recursive.
    for (const CScriptedRequest& request : Requests())
        pages.push_back(request.page);
    return pages;
}

void CScriptedShop::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

void CScriptedShop::Serve()
{
    while (m_run.load()) {
        pollfd waiting{m_listen, POLLIN, 0};
        // The 10 ms limit is how soon an idle server notices that m_run was cleared.
        if (poll(&waiting, 1, 10) <= 0)
            continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            Answer(fd);
    }
}

void CScriptedShop::Answer(int fd)
{
    std::string head;
    char buffer[4096];
    // The head may come in pieces. Reading stops at its blank line, at a close or an error, or
    // after 2 seconds of silence, and what has come is parsed and recorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 2000) <= 0)
            break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<size_t>(got));
    }
    const CScriptedRequest request = ParseRequest(head);
    std::string body = "OK,";
    std::string cookieName;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(request);
        // The request is already recorded, and its socket stays open until the destructor, so the
        // client sees neither a reply nor a close.
        if (m_hanging.count(request.page) != 0) {
            m_held.push_back(fd);
            return;
        }
        if (m_replies.count(request.page) != 0)
            body = m_replies[request.page];
        if (m_cookieNames.count(request.page) != 0)
            cookieName = m_cookieNames[request.page];
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    if (!cookieName.empty())
        reply += "Set-Cookie: name=" + cookieName + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    SendAll(fd, reply);
    close(fd);
}
