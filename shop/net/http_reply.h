// CHttpReply: the receive side of one HTTP/1.1 reply, fed with the bytes as
// they arrive in blocks of any size. It finds the end of the header, reads the
// body by its Content-Length, as chunks, or up to the peer's close when the
// header gives neither, and turns a finished reply into text.
//
// Rules it keeps:
// - Header names are matched without regard to case.
// - A length or chunk size that is negative, malformed or larger than the body
//   cap fails the reply before anything is allocated for it; so does a header
//   longer than kMaxHeaderBytes.
// - A sized or chunked body that the peer ends early is a failure; only a body
//   without a length ends with the peer's close.
// - Bytes after the end of a complete reply are ignored (each request has its
//   connection of its own).
//
// Not thread-safe: one owner (the socket client) feeds and reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"

// The largest reply body read as text (a shop page), and as a download.
inline constexpr uint32_t kMaxTextReplyBytes = 4u << 20;
inline constexpr uint32_t kMaxDownloadBytes = 64u << 20;

// Poll results shared by the transports: no transfer to poll, the reply is
// complete, more bytes are awaited, the transfer failed.
enum EPollResult : int { kPollIdle = 0, kPollComplete = 1, kPollWaiting = 2, kPollFailed = 3 };

class CHttpReply {
public:
    static constexpr uint32_t kMaxHeaderBytes = 64u << 10;
    static constexpr uint32_t kMaxChunkLineBytes = 1024;

    // Starts a new reply whose body may hold at most maxBody bytes.
    void Reset(uint32_t maxBody);
    // Takes the next received bytes. Returns kPollComplete once the reply is
    // whole, kPollFailed once it cannot be (and from then on), else
    // kPollWaiting.
    int Feed(const uint8_t* data, size_t size);
    // The peer closed the connection: a body without length is complete,
    // anything else unfinished has failed.
    int PeerClosed();

    bool IsComplete() const { return m_state == kDone; }
    bool HasFailed() const { return m_state == kFailed; }
    // The status line and header lines as received, one byte a unit.
    CString GetHeaderText() const;
    // The status code of the status line ("HTTP/1.1 200 OK" gives 200); 0 when
    // there is none.
    int GetStatus() const;
    // The body received (memory stream; its length is the bytes received).
    CMyFile& Body() { return m_body; }
    const CMyFile& Body() const { return m_body; }
    // Drops the body and the header.
    void Clear();

private:
    enum EState { kHeader, kSized, kOpen, kChunkSize, kChunkData, kDone, kFailed };

    bool HeaderEnded() const;
    void StartBody();
    void ChunkLineEnded();
    void TakeBody(const uint8_t* data, size_t size);
    int Fail();
    int Result() const;

    EState m_state = kFailed;
    uint32_t m_maxBody = 0;
    std::string m_header;
    std::string m_chunkLine;
    // Body bytes still due in the sized body or the current chunk.
    uint32_t m_due = 0;
    CMyFile m_body;
};

// The status code of a status line ("HTTP/1.1 200 OK" gives 200); 0 when the
// text does not begin with one.
int ParseStatusLine(std::string_view line);

// The reply body as text, by the rule both transports share: a "500" reply
// whose body carries the gb2312 meta line is decoded as GB18030 (the superset
// of gb2312), any other as UTF-8.
CString DecodeReplyBody(const CString& header, const uint8_t* body, size_t size);

// The reply text of a transport: the body decoded (DecodeReplyBody), then,
// under the scramble flag, through the reply check (CheckScrambledReply).
CString ReplyText(const CString& header, const uint8_t* body, size_t size, bool scramble);

// Writes the bytes to a new file at path (replacing one that is there).
bool SaveBytesToFile(const CString& path, const uint8_t* data, uint32_t size);

// A URL as it may be written to a log: without its query, which may carry a
// name or a password, and without a user name and password before the host.
CString UrlForLog(const CString& url);
