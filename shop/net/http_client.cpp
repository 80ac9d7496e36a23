/*
 * Sends one HTTP request over an IPv4 socket and gathers the reply while the owner polls. Get and
 * Post drop the previous request, split the URL and fill a template; SendRequest connects, sends
 * the whole text and prepares m_reply. Poll then feeds received blocks to m_reply until it is
 * complete, fails or runs out of time. Host names are looked up on detached threads that share a
 * job with the waiting caller, and longer waits are cut into slices so that a cleared run flag is
 * noticed.
 */
#include "shop/net/http_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "foundation/text/text_utilities.h"
#include "platform/ansi_text.h"
#include "platform/clock.h"
#include "shop/protocol/scrambler.h"

namespace {

// The order of the marks must match the values given to FillTemplate: path, host, cookie. An empty
// cookie still sends the "Cookie:" line.
constexpr const char* kGetTemplate =
    "GET %s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1;)\r\n"
    "Accept: */*\r\nAccept-Language: zh-cn\r\nCookie: %s\r\n\r\n";
// Values go in as path, host, body length, cookie and body.
constexpr const char* kPostTemplate =
    "POST %s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\nContent-Type: "
    "application/x-www-form-urlencoded\r\nContent-Length: %s\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1;)\r\n"
    "Accept: */*\r\nAccept-Language: zh-cn\r\nCookie: %s\r\n\r\n%s";

// Bytes read by one receive call.
constexpr int kReceiveBlock = 64 * 1024;

// The template with each "%s" replaced by the next value, in order; the values
// are not scanned again.
std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    auto value = values.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Once the values are used up, a further "%s" is copied as plain text.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && value != values.end()) {
            out.append(*value++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

int PollOne(int fd, short events, uint32_t ms)
{
    pollfd entry{fd, events, 0};
    const int n = ::poll(&entry, 1, static_cast<int>(ms));
    // An interrupted wait counts as one that ran out, so the callers' loops go round and work out
    // the remaining time again.
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    return n;
}

bool SystemLookup(const char* name, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    // The AF_INET hint is what makes this cast valid; only the first address found is used.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return true;
}

std::atomic<CClientSocket::HostLookup> g_lookup{SystemLookup};

// One look-up on its own thread. The thread holds the job too, so a caller
// that gave up may leave and the thread still ends on its own.
struct CLookupJob {
    // Guards done, found and address. The name is set before the thread starts and only read after
    // that, so it needs no lock.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool found = false;
    uint32_t address = 0;
    std::string name;
};

} // namespace

void CClientSocket::SetHostLookup(HostLookup lookup)
{
    g_lookup.store(lookup != nullptr ? lookup : SystemLookup);
}

bool CClientSocket::ResolveHostAddress(const char* name, uint32_t& address, uint32_t timeoutMs,
                                       const std::atomic<bool>* run)
{
    in_addr numeric{};
    if (inet_pton(AF_INET, name, &numeric) == 1) {
        address = ntohl(numeric.s_addr);
        return true;
    }
    auto job = std::make_shared<CLookupJob>();
    job->name = name;
    try {
        // The look-up function is loaded on the caller's thread, so a later SetHostLookup does not
        // affect a job already started.
        std::thread([job, lookup = g_lookup.load()] {
            uint32_t found = 0;
            const bool ok = lookup(job->name.c_str(), found);
            // Locked only after the look-up has returned; held during it, the mutex would keep the
            // caller from giving up on time.
            const std::lock_guard<std::mutex> lock(job->mutex);
            job->done = true;
            job->found = ok;
            job->address = found;
            job->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    const uint32_t start = GetTickCount();
    std::unique_lock<std::mutex> lock(job->mutex);
    // An answer that is already in is used even if the time has just run out; the loop also
    // absorbs spurious wake-ups.
    while (!job->done) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        const uint32_t spent = GetTickCount() - start;
        if (spent >= timeoutMs || (run != nullptr && !run->load()))
            return false;
        // Cannot wrap below zero, because spent is less than timeoutMs here. With 2980 of 3000 ms
        // spent, the wait is 20 ms.
        job->finished.wait_for(lock, std::chrono::milliseconds(std::min(kRunFlagSliceMs, timeoutMs - spent)));
    }
    if (job->found)
        address = job->address;
    return job->found;
}

bool CClientSocket::Connect(const CString& host, uint16_t port, bool blocking, int type, int protocol,
                            uint32_t address)
{
    Close();
    // Taken before the look-up, so both steps share connectMs: of 3000 ms, a look-up of 2000 ms
    // leaves 1000 ms for connecting.
    const uint32_t start = GetTickCount();
    if (address == 0) {
        const std::string name = WideToAnsiText(host.View());
        if (!ResolveHostAddress(name.c_str(), address, m_limits.connectMs, m_run))
            return false;
    }
    // Opened non-blocking whatever the caller asked for, since a blocking connect could not be
    // bounded in time; the flag is taken off below. SOCK_CLOEXEC keeps the descriptor out of
    // programs started later.
    m_socket = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (m_socket < 0)
        return false;
    m_host = host;
    m_port = port;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    // A non-blocking connect normally reports EINPROGRESS, and its outcome is then awaited by
    // WaitConnected; any other error is final.
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
        (errno != EINPROGRESS || !WaitConnected(start))) {
        Close();
        return false;
    }
    if (blocking) {
        const int flags = fcntl(m_socket, F_GETFL);
        if (flags < 0 || fcntl(m_socket, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            Close();
            return false;
        }
    }
    return true;
}

bool CClientSocket::WaitConnected(uint32_t start)
{
    for (;;) {
        if (!ShouldRun())
            return false;
        const uint32_t spent = GetTickCount() - start;
        if (spent >= m_limits.connectMs)
            return false;
        const int ready = PollOne(m_socket, POLLOUT, std::min(kRunFlagSliceMs, m_limits.connectMs - spent));
        if (ready < 0)
            return false;
        if (ready > 0) {
            // A failed connect makes the socket ready as well, so only SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof error;
            return getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
}

void CClientSocket::Close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // The value -1 means no socket, so a repeated Close does not close a descriptor number that
    // may since belong to something else.
    m_socket = -1;
    m_host.Empty();
    m_port = 0;
}

int CClientSocket::Receive(void* buffer, int size)
{
    if (m_socket < 0)
        return 0;
    for (;;) {
        // MSG_DONTWAIT keeps this from waiting even on a socket that was connected with blocking
        // set.
        const ssize_t n = ::recv(m_socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // Closes the socket but leaves a derived client's reply alone, because Poll must still ask
        // it whether the peer's closing completes the body.
        CClientSocket::Close();
        return -1;
    }
}

int CClientSocket::Send(const void* data, int length)
{
    if (m_socket < 0)
        return 0;
    const auto* bytes = static_cast<const char*>(data);
    int sent = 0;
    // Restarted whenever bytes go out, so idleMs limits a stall and not the length of the whole
    // send.
    uint32_t lastMove = GetTickCount();
    while (sent < length) {
        const ssize_t n =
            ::send(m_socket, bytes + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            lastMove = GetTickCount();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A slice that ends without room is no failure: PollOne returns 0 and the loop tries to
        // send again.
        if (!wouldBlock || !ShouldRun() || GetTickCount() - lastMove >= m_limits.idleMs ||
            PollOne(m_socket, POLLOUT, kRunFlagSliceMs) < 0) {
            CClientSocket::Close();
            return -1;
        }
    }
    return length;
}

bool HasNoBlankOrControl(const CString& url)
{
    for (const char16_t c : url.View()) {
        if (c <= u' ' || c == 0x7F)
            return false;
    }
    return true;
}

bool CHTMLClient::SplitUrl(const CString& url, CUrlParts& parts)
{
    if (!StartsWith(url, CString(u"http://")) || !HasNoBlankOrControl(url))
        return false;
    const int slash = url.Find(u'/', 7);
    if (slash < 0)
        return false;
    parts.host = url.Mid(7, slash - 7);
    parts.path = url.Mid(slash);
    parts.hostName = parts.host;
    parts.port = 80;
    const int colon = parts.host.Find(u':');
    if (colon >= 0) {
        const CString digits = parts.host.Mid(colon + 1);
        // Five digits at most keep the sum below 100000, so it cannot overflow before the range
        // check; leading zeros count as digits.
        if (digits.IsEmpty() || digits.GetLength() > 5)
            return false;
        uint32_t port = 0;
        for (int i = 0; i < digits.GetLength(); ++i) {
            const char16_t c = digits[i];
            if (c < u'0' || c > u'9')
                return false;
            port = port * 10 + static_cast<uint32_t>(c - u'0');
        }
        if (port == 0 || port > 65535)
            return false;
        parts.port = static_cast<uint16_t>(port);
        parts.hostName = parts.host.Left(colon);
    }
    return !parts.hostName.IsEmpty();
}

std::string CHTMLClient::BuildGet(const std::string& path, const std::string& host, const std::string& cookie)
{
    return FillTemplate(kGetTemplate, {path, host, cookie});
}

std::string CHTMLClient::BuildPost(const std::string& path, const std::string& host,
                                   const std::string& cookie, const std::string& data)
{
    // The length counts the encoded bytes, so data must already be in the form that is sent, as
    // Post passes it.
    return FillTemplate(kPostTemplate, {path, host, std::to_string(data.size()), cookie, data});
}

bool CHTMLClient::SendRequest(const CUrlParts& parts, uint32_t address, const std::string& request)
{
    // Set before the connect, so that its time counts towards the request's total.
    m_startTick = GetTickCount();
    if (!Connect(parts.hostName, parts.port, false, SOCK_STREAM, 0, address))
        return false;
    if (CClientSocket::Send(request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size())) {
        Close();
        return false;
    }
    // Reached only once the request has gone out whole; until then m_polling stays false and Poll
    // does not receive.
    m_reply.Reset(m_bodyLimit);
    m_lastByteTick = GetTickCount();
    m_polling = true;
    return true;
}

bool CHTMLClient::Get(const CString& url, const CString* cookie, uint32_t address)
{
    Close();
    CString sent = url;
    std::string pattern = kGetTemplate;
    CUrlParts parts;
    if (!SplitUrl(url, parts))
        return false;
    if (m_scramble) {
        // Scrambling is given the template too, so it must come before the filling. The parts are
        // split again so that the path, host and port are those of the scrambled URL.
        if (!ScrambleRequestUrl(pattern, sent) || !SplitUrl(sent, parts))
            return false;
    }
    const std::string cookieText = cookie != nullptr ? ToUtf8Std(cookie->View()) : std::string();
    const std::string request = FillTemplate(
        pattern, {WideToAnsiText(parts.path.View()), WideToAnsiText(parts.host.View()), cookieText});
    return SendRequest(parts, address, request);
}

bool CHTMLClient::Post(const CString& url, const CString& data, const CString* cookie, uint32_t address)
{
    Close();
    CUrlParts parts;
    if (!SplitUrl(url, parts))
        return false;
    const std::string cookieText = cookie != nullptr ? ToUtf8Std(cookie->View()) : std::string();
    return SendRequest(parts, address,
                       BuildPost(WideToAnsiText(parts.path.View()), WideToAnsiText(parts.host.View()),
                                 cookieText, ToUtf8Std(data.View())));
}

int CHTMLClient::Poll()
{
    // A finished reply stays readable until Close; a failed one was dropped.
    if (!m_polling)
        return m_reply.IsComplete() ? kPollComplete : kPollIdle;
    // Keeps 64 KB off the stack. Clients polled on one thread share the block, which works because
    // its bytes are used up before the next receive.
    static thread_local uint8_t block[kReceiveBlock];
    for (;;) {
        if (!ShouldRun()) {
            Close();
            return kPollFailed;
        }
        const int n = Receive(block, kReceiveBlock);
        if (n < 0) {
            // The peer closed (or the connection broke): only a body without a
            // length may end this way.
            const int result = m_reply.PeerClosed();
            m_polling = false;
            // A reply cut short is dropped; a complete one stays, and later polls report it
            // through IsComplete.
            if (result != kPollComplete)
                Close();
            return result;
        }
        if (n == 0) {
            if (TimeIsUp()) {
                Close();
                return kPollFailed;
            }
            return kPollWaiting;
        }
        m_lastByteTick = GetTickCount();
        int result = m_reply.Feed(block, static_cast<size_t>(n));
        // Arriving data keeps resetting the idle clock, so a busy peer is stopped by the total
        // time. A reply completed by this very block still counts.
        if (result == kPollWaiting && TimeIsUp())
            result = kPollFailed;
        if (result == kPollFailed)
            Close();
        // A complete reply leaves the socket open, but the next Get or Post closes it first, so
        // connections are not reused.
        if (result != kPollWaiting) {
            m_polling = false;
            return result;
        }
    }
}

bool CHTMLClient::TimeIsUp() const
{
    const uint32_t now = GetTickCount();
    // Both limits are needed: with 30 s idle and 60 s total, a peer sending one byte every 20 s
    // passes the first test but is stopped by the second.
    return now - m_lastByteTick >= GetLimits().idleMs ||
           now - m_startTick >= GetLimits().TotalTimeMs(m_bodyLimit);
}

void CHTMLClient::GetText(CString& text)
{
    const CMyFile& body = m_reply.Body();
    text = ReplyText(m_reply.GetHeaderText(), body.GetBuffer(), body.GetLength(), m_scramble);
}

bool CHTMLClient::SaveReceivedData(const CString& path)
{
    return SaveBytesToFile(path, m_reply.Body().GetBuffer(), m_reply.Body().GetLength());
}

void CHTMLClient::Close()
{
    // Close is not virtual, so calls made inside CClientSocket end only the socket; this one drops
    // the reply and polling state as well.
    CClientSocket::Close();
    m_reply.Clear();
    m_polling = false;
}
