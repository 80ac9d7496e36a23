// Feeds arbitrary bytes to the receive side of the socket client (CHttpReply)
// as a reply arriving in blocks: the first byte gives the block size, the
// second whether the peer closes at the end. A reply may never hold more body
// than its cap, and a complete one is decoded as text the way both transports
// do.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "shop/net/http_reply.h"

namespace {

constexpr uint32_t kCap = 1 << 16;

void WriteSeed(const std::string& path, const std::string& bytes)
{
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seed = std::getenv("LUMIVOR_FUZZ_SEED")) {
        const char* replies[] = {
            "\x07\x00HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
            "\x03\x00HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
            "\x10\x01HTTP/1.1 200 OK\r\n\r\nopen body",
            ("\x01\x01HTTP/1.1 500 Internal Server Error\r\ncontent-length: 70\r\n\r\n<meta "
             "http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>"),
        };
        int index = 0;
        for (const char* reply : replies)
            WriteSeed(std::string(seed) + "-" + std::to_string(index++),
                      std::string(reply, 2 + std::strlen(reply + 2)));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t block = data[0] == 0 ? 1 : data[0];
    const bool closes = (data[1] & 1) != 0;
    data += 2;
    size -= 2;

    CHttpReply reply;
    reply.Reset(kCap);
    int result = kPollWaiting;
    for (size_t at = 0; at < size && result == kPollWaiting; at += block)
        result = reply.Feed(data + at, std::min(block, size - at));
    if (result == kPollWaiting && closes)
        result = reply.PeerClosed();
    if (result == kPollComplete) {
        const CMyFile& body = reply.Body();
        if (body.GetLength() > kCap)
            std::abort();
        const CString text = DecodeReplyBody(reply.GetHeaderText(), body.GetBuffer(), body.GetLength());
        (void)text;
        (void)reply.GetStatus();
    } else if (result == kPollFailed && reply.Body().GetLength() != 0) {
        std::abort();
    }
    return 0;
}
