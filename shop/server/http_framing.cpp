/*
 * Parses the bytes of an HTTP/1.x request and writes replies, either regular or broken in a chosen
 * way. ParseHttpRequest must be given the request from its first byte and starts anew at each
 * call; it splits the header, lets BodyLength decide the framing and reports whether more bytes
 * are needed. FormatResponse turns a reply and a fault mode into a list of steps, each a delay and
 * the bytes that go with it. The functions work on their arguments alone and keep no state between
 * calls.
 */
#include "shop/server/http_framing.h"

#include "shop/protocol/wire_texts.h"

std::optional<QByteArray> HttpRequest::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

namespace {

// True for a non-empty run of visible ASCII characters other than a colon. Bytes from 0x80 up fail
// either way: as negative values where char is signed, as 127 or more where it is not.
bool IsToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char ch : text) {
        if (ch <= ' ' || ch >= 127 || ch == ':')
            return false;
    }
    return true;
}

// A decimal length of at most 18 digits and nothing else.
std::optional<qint64> ParseLength(const QByteArray& text)
{
    // Eighteen digits stay below the limit of qint64, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

// The length of the request's body: 0 without a "Content-Length" header.
// nullopt when a length is not a number, or when two of them differ: which
// one frames the body would be a guess that a proxy in front may not share.
std::optional<qint64> BodyLength(const HttpRequest& request)
{
    std::optional<qint64> length;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // Values are compared as numbers, so "5" and "05" agree, while "5" and "6" refuse the
        // request.
        const std::optional<qint64> parsed = ParseLength(value);
        if (!parsed || (length && *length != *parsed))
            return std::nullopt;
        length = parsed;
    }
    return length.value_or(0);
}

QByteArray StatusLine(const HttpResponse& response)
{
    return "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
}

QByteArray OtherHeaders(const HttpResponse& response)
{
    QByteArray text;
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    text += "Connection: close\r\n";
    return text;
}

QByteArray Chunks(const QByteArray& body)
{
    // Small chunks of changing size, so that a reader meets several.
    QByteArray text;
    // A body of 30 bytes goes out as chunks of 7, 22 and 1, with the sizes written "7", "16" and
    // "1" in hexadecimal; an empty body gives just the closing chunk.
    qsizetype at = 0;
    qsizetype size = 7;
    while (at < body.size()) {
        const qsizetype take = std::min(size, body.size() - at);
        text += QByteArray::number(take, 16) + "\r\n" + body.mid(at, take) + "\r\n";
        at += take;
        size = size * 3 + 1;
    }
    return text + "0\r\n\r\n";
}

} // namespace

ERequestParse ParseHttpRequest(const QByteArray& data, HttpRequest& request, qsizetype& consumed)
{
    // Without the blank line the header is unfinished; it is given up as too large once the bytes
    // exceed the limit, so the caller need not buffer without end.
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return data.size() > kMaxRequestHeaderBytes ? ERequestParse::TooLarge : ERequestParse::Incomplete;
    if (end > kMaxRequestHeaderBytes)
        return ERequestParse::TooLarge;

    request = HttpRequest{};
    const QList<QByteArray> lines = data.left(end).split('\n');
    QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !IsToken(requestLine[0]) ||
        !requestLine[1].startsWith('/'))
        return ERequestParse::Malformed;
    request.method = requestLine[0];
    request.target = requestLine[1];
    const qsizetype question = request.target.indexOf('?');
    // The flag tells "/a?" from "/a", since both have an empty query.
    request.hasQuery = question >= 0;
    request.path = request.hasQuery ? request.target.left(question) : request.target;
    request.query = request.hasQuery ? request.target.mid(question + 1) : QByteArray();

    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // A colon at 0 means an empty name. IsToken also refuses a space before the colon and a
        // line that begins with a space, so folded headers are not accepted.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !IsToken(line.left(colon)))
            return ERequestParse::Malformed;
        request.headers.append(
            std::pair<QByteArray, QByteArray>(line.left(colon), line.mid(colon + 1).trimmed()));
    }

    // Bodies are framed by length alone, so a request with a transfer coding is refused instead of
    // being cut in the wrong place.
    if (request.Header("Transfer-Encoding"))
        return ERequestParse::Malformed;
    const std::optional<qint64> length = BodyLength(request);
    if (!length)
        return ERequestParse::Malformed;
    // The limit is tested before the body has arrived, so an excessive announced length is refused
    // at once.
    if (*length > kMaxRequestBodyBytes)
        return ERequestParse::TooLarge;
    const qsizetype bodyStart = end + 4;
    if (data.size() - bodyStart < *length)
        return ERequestParse::Incomplete;
    request.body = data.mid(bodyStart, *length);
    // Bytes after the body are not counted in consumed, which is set only on Complete.
    consumed = bodyStart + *length;
    return ERequestParse::Complete;
}

// Control characters are written as "\x" and two digits: a line feed becomes "\x0a". The backslash
// is escaped too, as "\x5c", so that a path holding the four characters "\x0a" does not look like
// an escaped line feed. Bytes from 0x80 up pass unchanged.
QByteArray LoggedPath(const QByteArray& path)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(path.size());
    for (const char ch : path) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
            text += ch;
            continue;
        }
        text += "\\x";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

std::optional<EFaultMode> FaultModeFromWord(const QString& word)
{
    static const std::pair<const char*, EFaultMode> kWords[] = {
        {"none", EFaultMode::None},
        {"garbage", EFaultMode::Garbage},
        {"not-http", EFaultMode::NotHttp},
        {"slow", EFaultMode::Slow},
        {"500", EFaultMode::ServerError},
        {"truncated", EFaultMode::Truncated},
        {"close", EFaultMode::Close},
        {"lowercase-length", EFaultMode::LowercaseLength},
        {"no-length", EFaultMode::NoLength},
        {"chunked", EFaultMode::Chunked},
        {"huge-length", EFaultMode::HugeLength},
        {"bad-chunk", EFaultMode::BadChunk},
        {"trickle", EFaultMode::Trickle},
    };
    // Words match exactly; an unknown one gives nullopt rather than None, so a typing error does
    // not pass as no fault.
    for (const auto& [text, mode] : kWords) {
        if (word == QLatin1String(text))
            return mode;
    }
    return std::nullopt;
}

QList<SendStep> FormatResponse(const HttpResponse& given, EFaultMode fault, const FaultParameters& parameters)
{
    // The error page replaces the reply first, so the status, headers and length below are taken
    // from it.
    const HttpResponse response = fault == EFaultMode::ServerError ? MakeGb2312ErrorResponse() : given;
    const QByteArray status = StatusLine(response);
    const QByteArray others = OtherHeaders(response);
    const QByteArray length = QByteArray::number(response.body.size());
    const QByteArray& body = response.body;

    switch (fault) {
    case EFaultMode::Close:
        return {};
    case EFaultMode::Garbage: {
        // Framed as HTTP, so the client reads it whole; a scrambled page's
        // check then refuses it.
        static const char kGarbage[] = "\x00\xff\xfe garbage \x01\x02 not a page\x7f";
        // The size is given because the text begins with a zero byte, at which a plain char
        // pointer would end; one is taken off for the terminator.
        const QByteArray garbage(kGarbage, sizeof(kGarbage) - 1);
        return {{0, status + others + "Content-Length: " + QByteArray::number(garbage.size()) + "\r\n\r\n" +
                        garbage}};
    }
    case EFaultMode::NotHttp: {
        static const char kNotHttp[] = "\x00\xff\xfe garbage \x01\x02 not a reply\r\n\r\n\x7f";
        return {{0, QByteArray(kNotHttp, sizeof(kNotHttp) - 1)}};
    }
    case EFaultMode::Slow:
        return {{0, status},
                {parameters.slowDelayMs, others + "Content-Length: " + length + "\r\n\r\n" + body}};
    // A body of 9 bytes is announced as 9 and sent as its first 4.
    case EFaultMode::Truncated:
        return {{0, status + others + "Content-Length: " + length + "\r\n\r\n" + body.left(body.size() / 2)}};
    case EFaultMode::Trickle: {
        QList<SendStep> steps{{0, status + others + "Content-Length: " + length + "\r\n\r\n"}};
        for (const char byte : body)
            steps.append({parameters.slowDelayMs, QByteArray(1, byte)});
        return steps;
    }
    case EFaultMode::LowercaseLength:
        return {{0, status + others + "content-length: " + length + "\r\n\r\n" + body}};
    // Without a length the body ends where the connection closes.
    case EFaultMode::NoLength:
        return {{0, status + others + "\r\n" + body}};
    case EFaultMode::Chunked:
        return {{0, status + others + "Transfer-Encoding: chunked\r\n\r\n" + Chunks(body)}};
    case EFaultMode::HugeLength:
        return {{0, status + others + "Content-Length: " + parameters.hugeLength + "\r\n\r\n" + body}};
    case EFaultMode::BadChunk:
        return {{0, status + others + "Transfer-Encoding: chunked\r\n\r\n" + parameters.badChunkSize +
                        "\r\n" + body + "\r\n0\r\n\r\n"}};
    case EFaultMode::None:
    case EFaultMode::ServerError:
        break;
    }
    return {{0, status + others + "Content-Length: " + length + "\r\n\r\n" + body}};
}

HttpResponse MakeGb2312ErrorResponse()
{
    HttpResponse response;
    response.status = 500;
    response.reason = "Internal Server Error";
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html; charset=gb2312"));
    // "服务器错误" (server error) in gb2312.
    static const char kServerError[] = "\xb7\xfe\xce\xf1\xc6\xf7\xb4\xed\xce\xf3";
    // The meta line and status 500 together make the reply one that IsGb2312ErrorReply accepts.
    response.body = "<html><head>" + QByteArray(kGb2312MetaLine.data(), kGb2312MetaLine.size()) +
                    "</head><body>" + QByteArray(kServerError) + "</body></html>";
    return response;
}

// The text is sent as given, so it must already be UTF-8.
HttpResponse MakeTextResponse(int status, const QByteArray& reason, const QByteArray& text)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/plain; charset=utf-8"));
    response.body = text;
    return response;
}
