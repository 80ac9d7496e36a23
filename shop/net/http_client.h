// The program's own HTTP/1.1 client for "http://" URLs.
//
// CClientSocket: one IPv4 socket (TCP or UDP): resolution (a dotted quad is
// converted, never looked up), a connect bounded in time, a receive that never
// waits and a send that waits only while the peer's window is full.
// CHTMLClient: one request at a time over a CClientSocket: a GET or POST from
// a fixed template, sent in one piece, then the reply received in blocks by
// CHttpReply (http_reply.h) as the owner polls.
//
// Time limits: a connect must succeed within connectMs, a transfer fails
// when no byte moved for idleMs, and a request fails when its whole reply has
// not come within the total time for the size it may have (a peer that sends
// a byte now and then never trips the idle limit); all are set through
// CNetLimits (tests make them short). Every wait is cut into slices of at most 50 ms, after each of
// which the run flag (when one is given) is read: clearing it ends a connect,
// a send or the next poll as a failure.
//
// Not thread-safe: one thread owns a client (the run flag may be cleared from
// any thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shop/net/http_reply.h"
#include "platform/time_limits.h"
#include "platform/wide_string.h"

struct CNetLimits {
    uint32_t connectMs = ScaledLimitMs(3000);
    uint32_t idleMs = ScaledLimitMs(30000);
    // The longest a request may take in all, connect included: a shop page
    // (at most kMaxTextReplyBytes) and a download (at most kMaxDownloadBytes)
    // at a slow line.
    uint32_t pageTimeMs = ScaledLimitMs(60000);
    uint32_t maxTimeMs = ScaledLimitMs(600000);

    // The total time of a request whose reply may have up to bodyLimit bytes.
    uint32_t TotalTimeMs(uint32_t bodyLimit) const
    {
        return bodyLimit <= kMaxTextReplyBytes ? pageTimeMs : maxTimeMs;
    }
};

// The longest wait before the run flag is read again.
inline constexpr uint32_t kRunFlagSliceMs = 50;

// Whether a URL holds no blank and no control character (below 0x20, 0x7F).
bool HasNoBlankOrControl(const CString& url);

class CClientSocket {
public:
    CClientSocket() = default;
    ~CClientSocket() { Close(); }
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // A look-up of a host name: the IPv4 address in host byte order, or false.
    using HostLookup = bool (*)(const char* name, uint32_t& address);

    // The IPv4 address (host byte order) of a name: a dotted quad is converted
    // as it stands, any other name looked up on a thread of its own, so that a
    // look-up the resolver does not answer gives up after timeoutMs (or soon
    // after the run flag is cleared). False when it does not resolve in time.
    static bool ResolveHostAddress(const char* name, uint32_t& address,
                                   uint32_t timeoutMs = ScaledLimitMs(3000),
                                   const std::atomic<bool>* run = nullptr);
    // Replaces the system's look-up (getaddrinfo); null puts it back. Tests
    // give a resolver that is slow or never answers.
    static void SetHostLookup(HostLookup lookup);

    // Closes any open socket, then connects to the host (or to address, in
    // host byte order, when not 0) at port, look-up and connect together
    // within connectMs. type and protocol as for socket().
    // Unless blocking is set the socket is non-blocking afterwards.
    bool Connect(const CString& host, uint16_t port, bool blocking, int type, int protocol, uint32_t address);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

    // One receive of up to size bytes: the count received; 0 when nothing is
    // waiting or no socket is open; -1 when the peer closed or an error came
    // (the socket is then closed).
    int Receive(void* buffer, int size);
    // Sends every byte, waiting while the peer cannot take more. Returns the
    // length; 0 when no socket is open; -1 on an error, a stall of idleMs or a
    // cleared run flag (the socket is then closed).
    int Send(const void* data, int length);

    void SetLimits(const CNetLimits& limits) { m_limits = limits; }
    const CNetLimits& GetLimits() const { return m_limits; }
    // The flag read between waits; null: never stopped.
    void SetRunFlag(const std::atomic<bool>* run) { m_run = run; }
    bool ShouldRun() const { return m_run == nullptr || m_run->load(); }

    const CString& GetHost() const { return m_host; }
    uint16_t GetPort() const { return m_port; }

private:
    bool WaitConnected(uint32_t start);

    int m_socket = -1;
    CString m_host;
    uint16_t m_port = 0;
    CNetLimits m_limits;
    const std::atomic<bool>* m_run = nullptr;
};

class CHTMLClient : public CClientSocket {
public:
    // The parts of an "http://" URL: the host text as written (with its port),
    // the port (80 when none is written) and the path from the first "/".
    struct CUrlParts {
        CString host;
        CString hostName;
        uint16_t port = 80;
        CString path;
    };
    // False for a URL that does not begin with "http://", has no "/" after the
    // host, writes a port that is not 1-65535, or holds a blank or a control
    // character (which would end or split the request's header).
    static bool SplitUrl(const CString& url, CUrlParts& parts);

    // The request texts, byte for byte as sent (the GET before scrambling).
    static std::string BuildGet(const std::string& path, const std::string& host, const std::string& cookie);
    static std::string BuildPost(const std::string& path, const std::string& host, const std::string& cookie,
                                 const std::string& data);

    // Sends a GET (scrambled while the flag is set) or a POST. False, with
    // nothing left open, when the URL is refused, the host does not resolve,
    // the connect fails or the request is not sent whole.
    bool Get(const CString& url, const CString* cookie, uint32_t address);
    bool Post(const CString& url, const CString& data, const CString* cookie, uint32_t address);
    // Receives what has come: kPollIdle with no connection, kPollComplete,
    // kPollWaiting or kPollFailed (the data received is then dropped; also
    // when the request's total time has passed).
    int Poll();
    // The body as text (the gb2312 rule; the reply check under the scramble
    // flag).
    void GetText(CString& text);
    // Writes the whole body to a new file at path.
    bool SaveReceivedData(const CString& path);
    // Closes the socket and drops the reply.
    void Close();

    // The body received; its length is the bytes received.
    CMyFile& Body() { return m_reply.Body(); }
    CString GetHeaderText() const { return m_reply.GetHeaderText(); }
    int GetStatus() const { return m_reply.GetStatus(); }
    bool IsComplete() const { return m_reply.IsComplete(); }

    // The most body bytes a reply may have (kMaxTextReplyBytes at first).
    void SetBodyLimit(uint32_t bytes) { m_bodyLimit = bytes; }
    void SetScramble(bool on) { m_scramble = on; }
    bool GetScramble() const { return m_scramble; }

private:
    bool SendRequest(const CUrlParts& parts, uint32_t address, const std::string& request);
    // Whether the reply stalled for the idle limit or the request ran past
    // its total time.
    bool TimeIsUp() const;

    CHttpReply m_reply;
    uint32_t m_startTick = 0;
    uint32_t m_lastByteTick = 0;
    uint32_t m_bodyLimit = kMaxTextReplyBytes;
    bool m_polling = false;
    bool m_scramble = false;
};
