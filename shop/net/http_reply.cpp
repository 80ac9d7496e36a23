/*
 * Reads one HTTP reply as a state machine and turns its parts into text, a file or a log line.
 * Reset opens an empty body and waits for the header; Feed then moves through the states, with
 * StartBody choosing how the body is delimited once the header's blank line has arrived. The sized
 * and chunked paths share m_due as their countdown, and m_maxBody bounds all three body paths.
 * Failure goes through Fail, which drops the body and leaves a state that only Reset can leave.
 * The free functions keep no state and work on bytes or text handed to them.
 */
#include "shop/net/http_reply.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/text/text_utilities.h"
#include "platform/ansi_text.h"
#include "shop/protocol/scrambler.h"

namespace {

// Folds only A to Z, so the result does not depend on the locale; bytes above 127 must match
// exactly.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value of the first header line named `name` (any case); false when no
// line has that name. The status line is skipped.
bool FindField(std::string_view header, std::string_view name, std::string_view& value)
{
    // Starting at the first line break is what skips the status line; a header without a line
    // break has no fields.
    size_t start = header.find_first_of("\r\n");
    while (start != std::string_view::npos && start < header.size()) {
        // A run of CR and LF characters counts as one separator, so CRLF, bare LF and bare CR all
        // split lines. At the closing blank line nothing is left and the search ends.
        start = header.find_first_not_of("\r\n", start);
        if (start == std::string_view::npos)
            return false;
        size_t end = header.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = header.size();
        const std::string_view line = header.substr(start, end - start);
        const size_t colon = line.find(':');
        // The whole name before the colon is compared, so "X-Content-Length" is not taken for
        // "content-length". A line without a colon is passed over.
        if (colon != std::string_view::npos && EqualsNoCase(Trimmed(line.substr(0, colon)), name)) {
            value = Trimmed(line.substr(colon + 1));
            return true;
        }
        start = end;
    }
    return false;
}

// Decimal digits only, at most `cap`; false for anything else.
bool ParseLength(std::string_view text, uint32_t cap, uint32_t& value)
{
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v at or below a 32-bit cap before the next
        // multiplication, so the 64-bit v cannot overflow however long the text is. With a cap of
        // 4194304, a row of nines is refused at the seventh digit.
        if (v > cap)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Hexadecimal digits, optionally followed by ";" and an extension; false for
// anything else or a size above `cap`.
bool ParseChunkSize(std::string_view line, uint32_t cap, uint32_t& value)
{
    const size_t semicolon = line.find(';');
    // Without a semicolon the position is npos and substr takes the whole line. "A;x=1" leaves
    // "A", which is 10.
    const std::string_view digits = Trimmed(line.substr(0, semicolon));
    if (digits.empty())
        return false;
    uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
        // As in ParseLength, the test per digit stops long input early: "100000005" exceeds a cap
        // of 4194304 at its seventh digit (16777216), where 32-bit arithmetic would have wrapped
        // round to 5.
        if (v > cap)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool EndsWith(const std::string& text, std::string_view end)
{
    // The size test must come first, since the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() && std::string_view(text).substr(text.size() - end.size()) == end;
}

} // namespace

void CHttpReply::Reset(uint32_t maxBody)
{
    Clear();
    m_maxBody = maxBody;
    // Clear leaves kFailed, so the state has to be set after it.
    m_state = kHeader;
    m_body.Open(nullptr, CMyFile::kOpenMemory);
}

// Ends in kFailed, so Feed takes no bytes and reports failure until the next Reset. The body cap
// is kept.
void CHttpReply::Clear()
{
    m_header.clear();
    m_chunkLine.clear();
    m_due = 0;
    m_body.Close();
    m_state = kFailed;
}

// The partial body is dropped but m_header stays, so the status and header text can still be read
// after a failure.
int CHttpReply::Fail()
{
    m_body.Close();
    m_state = kFailed;
    return kPollFailed;
}

int CHttpReply::Result() const
{
    if (m_state == kDone)
        return kPollComplete;
    return m_state == kFailed ? kPollFailed : kPollWaiting;
}

bool CHttpReply::HeaderEnded() const
{
    // Tested after each byte, so the header stops exactly at its last byte and the next one
    // already belongs to the body.
    return EndsWith(m_header, "\r\n\r\n") || EndsWith(m_header, "\n\r\n\r") || EndsWith(m_header, "\n\n") ||
           EndsWith(m_header, "\r\r");
}

void CHttpReply::StartBody()
{
    // Bytes that are not an HTTP reply (a peer of another protocol) are refused.
    if (m_header.compare(0, 5, "HTTP/") != 0) {
        Fail();
        return;
    }
    // A chunked body is read as chunks even where a length is given too: the
    // length of such a reply does not say where it ends.
    std::string_view value;
    if (FindField(m_header, "transfer-encoding", value)) {
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (EqualsNoCase(value, "chunked")) {
            m_chunkLine.clear();
            m_state = kChunkSize;
            return;
        }
    }
    if (FindField(m_header, "content-length", value)) {
        if (!ParseLength(value, m_maxBody, m_due)) {
            Fail();
            return;
        }
        // Room for the whole body is obtained here, so that a length that cannot be held fails
        // before body bytes are taken.
        if (!m_body.TryReserve(m_due)) {
            Fail();
            return;
        }
        m_body.Seek(0);
        // An empty body must be complete at once: no further byte may come to move the state on.
        m_state = m_due == 0 ? kDone : kSized;
        return;
    }
    m_state = kOpen;
}

void CHttpReply::ChunkLineEnded()
{
    // This view points into m_chunkLine, so the string may be cleared only after the size has been
    // parsed.
    std::string_view line(m_chunkLine);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // The line break that ends a chunk's data comes before the next size.
    if (line.empty()) {
        m_chunkLine.clear();
        return;
    }
    uint32_t size = 0;
    // The cap applies to the sum of the chunks: with a cap of 16 and 10 bytes held, a size of 7 is
    // refused. The subtraction cannot wrap, because each accepted chunk fitted into what remained.
    if (!ParseChunkSize(line, m_maxBody - m_body.GetLength(), size)) {
        Fail();
        return;
    }
    m_chunkLine.clear();
    // The zero chunk completes the reply; trailer lines or a blank line after it are not waited
    // for.
    if (size == 0) {
        m_state = kDone;
        return;
    }
    m_due = size;
    m_state = kChunkData;
}

void CHttpReply::TakeBody(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // The cast loses nothing, since callers pass at most m_due or the remaining part of m_maxBody.
    // A short write fails the reply.
    if (m_body.Write(data, static_cast<uint32_t>(size)) != size)
        Fail();
}

int CHttpReply::Feed(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size && m_state != kDone && m_state != kFailed) {
        switch (m_state) {
        case kHeader:
            // The header is taken byte by byte because its end may lie inside a block; the rest of
            // the block then goes to the state StartBody has set.
            m_header.push_back(static_cast<char>(data[at++]));
            if (HeaderEnded())
                StartBody();
            else if (m_header.size() > kMaxHeaderBytes)
                Fail();
            break;
        case kSized:
        case kChunkData: {
            const size_t n = std::min<size_t>(m_due, size - at);
            TakeBody(data + at, n);
            at += n;
            m_due -= static_cast<uint32_t>(n);
            // TakeBody may have failed the reply, and that state must not be overwritten. After a
            // chunk the next line read is the line break behind its data, which ChunkLineEnded
            // skips.
            if (m_due == 0 && m_state != kFailed)
                m_state = m_state == kSized ? kDone : kChunkSize;
            break;
        }
        case kOpen: {
            const size_t n = size - at;
            // Checked before writing, so a block that would pass the cap is refused whole.
            if (m_body.GetLength() + n > m_maxBody)
                return Fail();
            TakeBody(data + at, n);
            at = size;
            break;
        }
        case kChunkSize:
            m_chunkLine.push_back(static_cast<char>(data[at++]));
            if (m_chunkLine.back() == '\n')
                ChunkLineEnded();
            else if (m_chunkLine.size() > kMaxChunkLineBytes)
                Fail();
            break;
        case kDone:
        case kFailed:
            break;
        }
    }
    return Result();
}

// A reply that is already complete stays complete, so a close after the last byte does no harm.
int CHttpReply::PeerClosed()
{
    if (m_state == kOpen)
        m_state = kDone;
    else if (m_state != kDone)
        Fail();
    return Result();
}

CString CHttpReply::GetHeaderText() const
{
    CString text;
    text.Preallocate(static_cast<int>(m_header.size()));
    // Going through uint8_t keeps bytes above 127 from being sign-extended where char is signed:
    // 0xE9 becomes U+00E9, not U+FFE9.
    for (char c : m_header)
        text.AppendChar(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return text;
}

int CHttpReply::GetStatus() const
{
    return ParseStatusLine(m_header);
}

int ParseStatusLine(std::string_view line)
{
    // "HTTP/1.x NNN ..."
    const size_t space = line.find(' ');
    // Three characters must follow the space: in "HTTP/1.1 200" it is at 8, and 8 + 4 equals the
    // length of 12. The npos test comes before the addition, which would wrap.
    if (line.substr(0, 5) != "HTTP/" || space == std::string_view::npos || space + 4 > line.size())
        return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

CString DecodeReplyBody(const CString& header, const uint8_t* body, size_t size)
{
    static constexpr std::string_view kMeta =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>";
    const std::string_view bytes(reinterpret_cast<const char*>(body), body != nullptr ? size : 0);
    // Both conditions are exact: another reason phrase, or a meta line with other spacing or case,
    // leaves the body to UTF-8.
    if (StartsWith(header, CString(u"HTTP/1.1 500 Internal Server Error")) &&
        bytes.find(kMeta) != std::string_view::npos)
        return CString(ansi_detail::CharsetToWide(bytes, "GB18030"));
    return CString(FromUtf8Std(bytes));
}

CString ReplyText(const CString& header, const uint8_t* body, size_t size, bool scramble)
{
    CString text = DecodeReplyBody(header, body, size);
    if (scramble)
        CheckScrambledReply(text);
    return text;
}

bool SaveBytesToFile(const CString& path, const uint8_t* data, uint32_t size)
{
    CMyFile file;
    if (!file.Open(path.GetString(), CMyFile::kOpenWrite | CMyFile::kOpenCreate))
        return false;
    // An empty file counts as written without calling Write.
    const bool written = size == 0 || file.Write(data, size) == size;
    file.Close();
    return written;
}

CString UrlForLog(const CString& url)
{
    CString shown = url;
    // The query goes first, so a "/" or "@" in it cannot be mistaken for part of the host.
    const int query = shown.Find(u'?');
    if (query >= 0)
        shown = shown.Left(query) + u"?...";
    // A user name and password written before the host ("user:pw@host").
    const int scheme = shown.Find(u"://");
    if (scheme >= 0) {
        const int hostStart = scheme + 3;
        int hostEnd = shown.Find(u'/', hostStart);
        if (hostEnd < 0)
            hostEnd = shown.GetLength();
        const int at = shown.Left(hostEnd).ReverseFind(u'@');
        if (at >= hostStart)
            shown = shown.Left(hostStart) + u"...@" + shown.Mid(at + 1);
    }
    return shown;
}
