/*
 * Checks reply parsing and the text around requests, mostly without a network. The HttpReplyTest
 * cases push literal replies through CHttpReply with FeedAll and compare the final poll result and
 * the stored body. The HttpRequestTextTest cases compare built requests, split URLs and log texts
 * with literals; one of them listens on a loopback port to show that a refused URL opens no
 * connection.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <string>

#include "shop/net/http_client.h"
#include "shop/net/http_reply.h"
#include "transport_testing.h"

namespace {

// For a failing case the expected body is empty even if some bytes had arrived, because a failure
// closes the body stream.
struct FramingCase {
    const char* name;
    std::string bytes;
    bool peerCloses; // the peer closes after the bytes
    int expected;    // the final result
    std::string body;
};

// Feeds the bytes in blocks of `block` bytes, then the close when asked.
int FeedAll(CHttpReply& reply, const std::string& bytes, size_t block, bool peerCloses)
{
    int result = kPollWaiting;
    // Feeding stops at the first final result, so a case that completes or fails early never sees
    // its later blocks.
    for (size_t at = 0; at < bytes.size() && result == kPollWaiting; at += block) {
        const size_t n = std::min(block, bytes.size() - at);
        result = reply.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
    }
    // The close is reported only to a reply that still waits; one that has already ended keeps its
    // result.
    if (result == kPollWaiting && peerCloses)
        result = reply.PeerClosed();
    return result;
}

std::string BodyOf(const CHttpReply& reply)
{
    // Built from pointer and length, so a zero byte in a body would not cut the comparison short.
    return std::string(reinterpret_cast<const char*>(reply.Body().GetBuffer()), reply.Body().GetLength());
}

TEST(HttpReplyTest, FramingCasesInAnyBlockSize)
{
    // One byte over the cap, 4194305, the smallest length that must be refused.
    const std::string huge = std::to_string(uint64_t{kMaxTextReplyBytes} + 1);
    // Some cases sit on an edge. "A;x=1" announces 10 bytes, so the chunked body is 3 + 10 = 13
    // bytes long. The quoted case ends right after "0\r\n", without a blank line. An empty length
    // is a malformed one, not a missing one, so it fails instead of opening a body up to the
    // close. 7fffffff fits 32 bits but not the cap, while 100000005 would become 5 if it were cut
    // to 32 bits.
    const FramingCase cases[] = {
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, kPollComplete, ""},
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, kPollComplete, "hello"},
        {"bytes after the body are ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false,
         kPollComplete, "he"},
        {"lowercase header", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabcdef", false, kPollComplete,
         "abc"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;x=1\r\n0123456789\r\n0\r\n\r\n",
         false, kPollComplete, "abc0123456789"},
        {"chunked, quoted and in capitals",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: \"CHUNKED\"\r\n\r\n1\r\nz\r\n0\r\n", false, kPollComplete,
         "z"},
        {"chunked with a length as well: the chunks say where it ends",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         false, kPollComplete, "abc"},
        {"open body ends at the close, not at a blank line",
         "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nline\r\n\r\nmore", true, kPollComplete, "line\r\n\r\nmore"},
        {"header ended by bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 1\n\nx", false, kPollComplete,
         "x"},
        {"truncated sized body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, kPollFailed, ""},
        {"truncated chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
         kPollFailed, ""},
        {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n",
         true, kPollFailed, ""},
        {"header cut short", "HTTP/1.1 200 OK\r\nContent-Le", true, kPollFailed, ""},
        {"length over the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + huge + "\r\n\r\n", false, kPollFailed,
         ""},
        {"length far over 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false,
         kPollFailed, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, kPollFailed, ""},
        {"malformed length", "HTTP/1.1 200 OK\r\nContent-Length: 1x2\r\n\r\n", false, kPollFailed, ""},
        {"empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, kPollFailed, ""},
        {"not an HTTP reply", "SSH-2.0-x\r\n\r\nmore", true, kPollFailed, ""},
        {"chunk over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\n", false,
         kPollFailed, ""},
        {"chunk size wrapping 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000005\r\n",
         false, kPollFailed, ""},
        {"malformed chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         kPollFailed, ""},
        {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", false,
         kPollFailed, ""},
    };
    for (const FramingCase& c : cases) {
        // Blocks of 1 split every line break and size line, blocks of 7 put the borders at
        // shifting places inside header and body, and 1 << 20 delivers each case in a single call.
        // The outcome must be the same for all three.
        for (size_t block : {size_t{1}, size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
            // A new object for each run, so no state carries over from one block size to the next.
            CHttpReply reply;
            reply.Reset(kMaxTextReplyBytes);
            EXPECT_EQ(FeedAll(reply, c.bytes, block, c.peerCloses), c.expected);
            EXPECT_EQ(BodyOf(reply), c.body);
        }
    }
}

TEST(HttpReplyTest, OpenBodyAndHeaderStopAtTheirCaps)
{
    CHttpReply reply;
    // A cap this small lets 17 bytes overrun an open body.
    reply.Reset(16);
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // The header gives neither length nor chunks, so the reply waits for body bytes until the
    // close.
    EXPECT_EQ(reply.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size()), kPollWaiting);
    const std::string body(17, 'x');
    // All 17 bytes come in one block: 0 + 17 is above 16, and the block is refused before it is
    // stored.
    EXPECT_EQ(reply.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size()), kPollFailed);

    // Reset must also bring a failed reply back into use.
    reply.Reset(16);
    // No blank line ever comes. The status line takes 17 bytes and "X: " takes 3, so the text is
    // 20 bytes longer than the limit and the failure falls inside the run of letters.
    const std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(CHttpReply::kMaxHeaderBytes, 'a');
    EXPECT_EQ(reply.Feed(reinterpret_cast<const uint8_t*>(endless.data()), endless.size()), kPollFailed);
}

TEST(HttpReplyTest, StatusAndHeaderText)
{
    CHttpReply reply;
    reply.Reset(100);
    const std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    // A length of 0 completes the reply with the header alone, without a close. The checks below
    // read that header, hence the ASSERT.
    ASSERT_EQ(reply.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), kPollComplete);
    EXPECT_EQ(reply.GetStatus(), 404);
    // The header text includes the blank line that ends it.
    EXPECT_EQ(reply.GetHeaderText(), CString(u"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(ParseStatusLine("garbage"), 0);
}

TEST(HttpReplyTest, Gb2312PagesOf500RepliesAreDecodedAsGb18030)
{
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>";
    // Two characters of two bytes each; the expected text below spells the same two in UTF-8,
    // three bytes each.
    const std::string gbBody = meta + "\xC4\xE3\xBA\xC3"; // "你好" in gb2312
    // Carries the meta line too, so that only the status decides how it is decoded.
    const std::string utf8Body = meta + "\xE4\xBD\xA0";   // "你" in UTF-8
    const CString error500(u"HTTP/1.1 500 Internal Server Error\r\n\r\n");
    const auto* gb = reinterpret_cast<const uint8_t*>(gbBody.data());
    EXPECT_EQ(DecodeReplyBody(error500, gb, gbBody.size()),
              CString(FromUtf8Std(meta + "\xE4\xBD\xA0\xE5\xA5\xBD")));
    // Not a 500: UTF-8 even with the meta line.
    EXPECT_EQ(DecodeReplyBody(CString(u"HTTP/1.1 200 OK\r\n\r\n"),
                              reinterpret_cast<const uint8_t*>(utf8Body.data()), utf8Body.size()),
              CString(FromUtf8Std(utf8Body)));
    // A 500 without the meta line: UTF-8.
    const std::string plain = "\xE4\xBD\xA0";
    // The status alone must not switch the decoding either: these three bytes are one character in
    // UTF-8.
    EXPECT_EQ(DecodeReplyBody(error500, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()),
              CString(u"\u4F60"));
}

TEST(HttpRequestTextTest, GetAndPostAreSentByteForByte)
{
    // The host goes out with its port as given, and an empty cookie still gets its header line.
    EXPECT_EQ(CHTMLClient::BuildGet("/a/b.asp?x=1", "shop.example:8080", ""),
              "GET /a/b.asp?x=1 HTTP/1.1\r\nHost: shop.example:8080\r\nConnection: keep-alive\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1;)\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
              "Cookie: \r\n\r\n");
    // Content-Length counts bytes: "name=%s&x=" is 10 and the last character is 2 more in UTF-8,
    // which makes 12. The "%s" has to arrive unchanged, which shows that the body is not used as a
    // format string.
    EXPECT_EQ(CHTMLClient::BuildPost("/p.asp", "h", "a=1", "name=%s&x=\xC3\xA9"),
              "POST /p.asp HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1;)\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
              "Cookie: a=1\r\n\r\nname=%s&x=\xC3\xA9");
}

TEST(HttpRequestTextTest, UrlsSplitWithTheirPort)
{
    // For a URL that must be refused only ok is compared; its other fields are fillers.
    struct Case {
        const char16_t* url;
        bool ok;
        const char16_t* hostName;
        uint16_t port;
        const char16_t* path;
    };
    const Case cases[] = {
        {u"http://127.0.0.1:8080/x?y=1", true, u"127.0.0.1", 8080, u"/x?y=1"},
        {u"http://shop.example/", true, u"shop.example", 80, u"/"},
        {u"http://shop.example", false, u"", 0, u""},
        {u"https://shop.example/", false, u"", 0, u""},
        {u"HTTP://shop.example/", false, u"", 0, u""},
        {u"http://h:0/", false, u"", 0, u""},
        {u"http://h:65536/", false, u"", 0, u""},
        {u"http://h:8x/", false, u"", 0, u""},
        {u"http://:80/", false, u"", 0, u""},
        // Blanks and control characters would end or split the header.
        {u"http://h/p/\r\nX-Injected: 1/a.png", false, u"", 0, u""},
        {u"http://h/p/\n/a.png", false, u"", 0, u""},
        {u"http://h/a b.png", false, u"", 0, u""},
        {u"http://h/a\tb.png", false, u"", 0, u""},
        {u"http://h/a\x7f.png", false, u"", 0, u""},
        {u"http://h/a.png\x01", false, u"", 0, u""},
        {u"http://h\r\n/", false, u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStringA(CString(c.url)).GetString());
        CHTMLClient::CUrlParts parts;
        // An ASSERT, because parts mean nothing after an unexpected refusal; the first mismatch
        // ends the whole test.
        ASSERT_EQ(CHTMLClient::SplitUrl(CString(c.url), parts), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.hostName, CString(c.hostName));
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, CString(c.path));
    }
}

// A product id from the server that carries a line end goes into a picture's
// URL: the client sends nothing at all rather than a header split in two.
TEST(HttpRequestTextTest, UrlsWithLineEndsAreNeverSent)
{
    // Filled in by BindLoopback and then written into the URL below.
    uint16_t port = 0;
    const int listener = BindLoopback(port);
    ASSERT_GE(listener, 0);
    // The socket really listens, so a connection attempt would succeed; a refusal can then only
    // come from the client's own check of the URL.
    ASSERT_EQ(listen(listener, 4), 0);
    // Sent as it stands, the line end would make "X-Injected" a header line of its own.
    const CString url = FromUtf8(("http://127.0.0.1:" + std::to_string(port) +
                                  "/download.asp?product=1\r\nX-Injected: 1&source=big_preview")
                                     .c_str());
    CHTMLClient client;
    // Both request kinds are tried, since each must refuse the URL before connecting.
    EXPECT_FALSE(client.Get(url, nullptr, 0));
    EXPECT_FALSE(client.Post(url, CString(u"buffer=00"), nullptr, 0));
    EXPECT_FALSE(client.IsOpen());
    pollfd wait{listener, POLLIN, 0};
    // A waiting connection would make the listener readable, so 0, the timeout after 100 ms, means
    // that nobody connected.
    EXPECT_EQ(poll(&wait, 1, 100), 0) << "a connection was made";
    close(listener);
}

TEST(HttpRequestTextTest, LoggedUrlsLoseTheirQueryAndPassword)
{
    struct Case {
        const char16_t* url;
        const char16_t* logged;
    };
    const Case cases[] = {
        {u"http://h/login.asp?name=a&password=b", u"http://h/login.asp?..."},
        {u"http://h/a.png", u"http://h/a.png"},
        {u"http://me:secret@h:8080/a.png", u"http://...@h:8080/a.png"},
        {u"https://me:se@cret@h", u"https://...@h"},
        {u"http://h/a.asp?mail=x@y.z", u"http://h/a.asp?..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlForLog(CString(c.url)), CString(c.logged)) << ToUtf8Std(c.url);
}

} // namespace
