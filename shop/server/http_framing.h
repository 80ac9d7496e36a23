// HTTP framing of our shop server: reading one request from the bytes a
// connection delivered, writing a response, and the faults a test can make the
// server commit on purpose (see CShopServer's control page).
//
// Every response ends the connection: the shop's clients open one connection
// per request, and a body without a length ends when the server closes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Requests above these sizes are refused (413): the shop's largest request is
// a publish POST of hexadecimal bytes.
constexpr int kMaxRequestHeaderBytes = 64 * 1024;
constexpr qint64 kMaxRequestBodyBytes = 64ll * 1024 * 1024;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;   // up to the first "?"
    QByteArray query;  // after the first "?"; empty without one
    bool hasQuery = false;
    QList<std::pair<QByteArray, QByteArray>> headers; // names as sent, values trimmed
    QByteArray body;

    // The first header of that name, matched without regard to case.
    std::optional<QByteArray> Header(const QByteArray& name) const;
};

enum class ERequestParse {
    Incomplete, // more bytes needed
    Complete,   // request filled; consumed bytes reported
    Malformed,  // answer 400 and close
    TooLarge,   // answer 413 and close
};

// Reads one request from the start of data. On Complete, consumed is the
// number of bytes it took. A body needs "Content-Length" (chunked request
// bodies are not accepted: no client of the shop sends one); a request whose
// "Content-Length" headers differ is Malformed.
ERequestParse ParseHttpRequest(const QByteArray& data, HttpRequest& request, qsizetype& consumed);

// A request's path as the log shows it: every byte below 0x20, 0x7f and "\"
// written as "\xHH", so that no request can move the terminal's cursor,
// change its colours or forge a line of the log.
QByteArray LoggedPath(const QByteArray& path);

struct HttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers; // besides the length
    QByteArray body;
};

// The faults the server commits on request. None answers normally.
enum class EFaultMode {
    None,
    Garbage,         // a whole 200 reply whose body is bytes no page would send
    NotHttp,         // bytes that are not HTTP, then close
    Slow,            // the status line, then a pause, then the rest
    ServerError,     // "500": the error page with the gb2312 meta line
    Truncated,       // the full length announced, half the body sent, close
    Close,           // close without a byte
    LowercaseLength, // "content-length:" in lower case
    NoLength,        // no length: the body ends at the close
    Chunked,         // the body in chunks
    HugeLength,      // a length far above any cap, the real body, close
    BadChunk,        // chunked with a chunk-size line that is not a size
    Trickle,         // the header, then the body a byte at a time, a pause before each
};

// The mode of a control word ("garbage", "not-http", "slow", "500", ...); nullopt for an
// unknown word.
std::optional<EFaultMode> FaultModeFromWord(const QString& word);

// Parameters of a fault: the pause of "slow" and "trickle" (milliseconds) and the texts
// written as the length of "huge-length" and the chunk size of "bad-chunk".
struct FaultParameters {
    int slowDelayMs = 5000;
    QByteArray hugeLength = "1099511627776";
    QByteArray badChunkSize = "zz";
};

// One piece of a response: bytes written after a pause.
struct SendStep {
    int delayMs = 0;
    QByteArray bytes;
};

// The bytes of a response, committing the fault. The response's own length
// header is written as "Content-Length:" exactly in that letter case (the
// shop's socket client matches only that spelling). The connection closes after
// the last step.
QList<SendStep> FormatResponse(const HttpResponse& response, EFaultMode fault = EFaultMode::None,
                               const FaultParameters& parameters = {});

// The error page that the "500" fault sends: status 500, and an HTML body in
// the gb2312 character set that carries the meta line naming it.
HttpResponse MakeGb2312ErrorResponse();

// A plain-text response with a status.
HttpResponse MakeTextResponse(int status, const QByteArray& reason, const QByteArray& text);
