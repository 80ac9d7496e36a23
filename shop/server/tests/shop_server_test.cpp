/*
 * Tests the shop server on two levels: through a real server process reached by raw sockets or
 * curl, and through direct calls to its request parser, answering class and database class. The
 * tests on the shared fixture use one process and one data folder, and each begins by resetting
 * the server's faults through its control page, so a fault armed in one does not leak into the
 * next. Scrambled requests are built with the client-side functions, and the reply is checked with
 * the seeds that the request was made with. Tests that need other options start their own server
 * on their own temporary folder, and end it before they read its log or delete the folder.
 */
#include "shop/server/shop_server.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "foundation/text/text_utilities.h"
#include "server_process.h"
#include "shop/protocol/scrambler.h"
#include "shop/protocol/wire_texts.h"
#include "shop/server/shop_database.h"

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

// At 84 bytes, its half is 42. The checks take lengths from the string itself, so the wording may
// change, but it must stay long enough for the server to split it into at least two chunks.
const std::string kHelloText =
    "Hello from the shop's data folder: a body long enough to be cut in half and chunked.";

// The folder name joins the caller's name with the process id, so tests in one run and runs side
// by side do not share files. The caller must remove the folder when done.
fs::path MakeDataFolder(const std::string& name)
{
    const fs::path folder =
        fs::temp_directory_path() / ("lumivor_shop_server_" + name + "_" + std::to_string(getpid()));
    // A folder left by an earlier run that had the same process id would otherwise bring in stale
    // files.
    fs::remove_all(folder);
    fs::create_directories(folder / "pictures");
    // The temporary stream closes at the end of the statement, so the bytes are written before a
    // server can be asked for them.
    std::ofstream(folder / "hello.txt", std::ios::binary) << kHelloText;
    std::ofstream(folder / "pictures" / "a.png", std::ios::binary) << "PNG";
    return folder;
}

// The scrambled check_server request of a client whose network time is the
// machine's: the target, the User-Agent and the seeds.
struct ScrambledRequest {
    std::string target;
    std::string agent;
    // Must be kept until the answer arrives, because the reply can only be checked with the seeds
    // of its own request.
    ScrambleSeeds seeds;
};

// The clock offset, in seconds, is added to the client's idea of network time only; 3600 makes a
// request that looks an hour ahead to the server. The key goes into the query as given, so it
// should need no URL escaping.
ScrambledRequest MakeCheckServerRequest(const std::string& key, uint32_t clockOffset = 0)
{
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    // Pairs a network time with the local time at which it held; with offset 0 both are the same
    // moment. It has to be set before scrambling, which draws on this clock.
    SetScrambleNetworkTime(static_cast<uint32_t>(now) + clockOffset, now);
    ScrambledRequest request;
    request.agent = "Mozilla/5.0 (Windows NT 6.1;)";
    CString url = WideText("/kernel_data/check_server.asp?key=" + key);
    // Both strings are rewritten in place: the URL gets its scrambled query, and the agent gets
    // the seed mark in the character after "Windows NT 6.". The agent must therefore contain that
    // text.
    EXPECT_TRUE(ScrambleRequestUrl(request.agent, url, &request.seeds));
    request.target = NarrowText(url);
    return request;
}

// The plain text of an accepted check, after descrambling. The key is echoed back, so key
// 0x0001e240 gives "OK,0x0001e240,3.2,3.2," followed by the site and advertisement texts.
std::string ExpectedCheckServerReply(const std::string& key)
{
    return "OK," + key + ",3.2,3.2," + kServerSiteText + "," + kServerAdvertisementText;
}

// Starting a process for each test would be slow, so the suite shares one. What a test leaves
// behind, on the server or in the scrambler of this process, is cleared in SetUp and TearDown.
class ShopServerProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder must exist first, since its path is passed on the server's command line.
        s_data = new fs::path(MakeDataFolder("faults"));
        s_server = new ServerProcess({"--data", s_data->string()});
    }
    static void TearDownTestSuite()
    {
        // The server goes before its data folder, so files are not deleted under a running
        // process.
        delete s_server;
        s_server = nullptr;
        fs::remove_all(*s_data);
        delete s_data;
    }
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so a server that did not start
        // is reported once for each test instead of as a string of confusing mismatches.
        ASSERT_TRUE(s_server->Started());
        ASSERT_EQ(BodyOf(RawExchange(Port(), GetRequest("/control/reset")).bytes), "OK");
    }
    // The scrambler's session is global to the test process. Without this, the session 5 set by
    // one of the tests would also be used for the requests of later tests.
    void TearDown() override { SetScrambleSession(0, 0); }
    static int Port() { return s_server->HttpPort(); }
    // Arms a fault and returns the server's answer, "OK" or an error text. Callers compare it,
    // because a rejected query would leave the server answering normally.
    static std::string Control(const std::string& query)
    {
        return BodyOf(RawExchange(Port(), GetRequest("/control/fault?" + query)).bytes);
    }

    // Static because the suite-level functions run without a fixture object; inline lets them be
    // defined inside the class.
    static inline ServerProcess* s_server = nullptr;
    static inline fs::path* s_data = nullptr;
};

} // namespace

// Each fault, seen from a raw socket on a static file whose body is known.
TEST_F(ShopServerProcess, EachFaultModeFromARawSocket)
{
    const std::string length = std::to_string(kHelloText.size());
    struct Case {
        const char* query;
        // An ASSERT inside one of these functions returns from that function only. The loop below
        // then goes on with the follow-up request and the remaining cases.
        std::function<void(const RawReply&)> check;
    };
    const Case cases[] = {
        {"mode=none",
         [&](const RawReply& r) {
             // Searching backwards from position 0 can only match at the start, so a result of 0
             // means "begins with".
             EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
             EXPECT_EQ(BodyOf(r.bytes), kHelloText);
             EXPECT_TRUE(r.closed);
         }},
        {"mode=garbage",
         [&](const RawReply& r) {
             // A whole reply, framed by its length, whose body is not the page.
             EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
             EXPECT_FALSE(BodyOf(r.bytes).empty());
             EXPECT_NE(BodyOf(r.bytes), kHelloText);
             // The 4 is the length of the blank line "\r\n\r\n"; the body found through the
             // headers must be exactly what follows it, with nothing missing or left over.
             EXPECT_EQ(BodyOf(r.bytes).size(), r.bytes.size() - r.bytes.find("\r\n\r\n") - 4);
         }},
        {"mode=not-http",
         [&](const RawReply& r) {
             EXPECT_FALSE(r.bytes.empty());
             // Either another position or npos passes: the reply merely must not begin like HTTP.
             EXPECT_NE(r.bytes.rfind("HTTP/", 0), 0u);
             EXPECT_TRUE(r.closed);
         }},
        {"mode=500",
         [&](const RawReply& r) {
             const size_t end = r.bytes.find("\r\n\r\n");
             ASSERT_NE(end, std::string::npos);
             EXPECT_TRUE(IsGb2312ErrorReply(r.bytes.substr(0, end), r.bytes.substr(end + 4)));
             EXPECT_NE(r.bytes.find("\xb7\xfe\xce\xf1"), std::string::npos); // gb2312 text
             EXPECT_EQ(BodyOf(r.bytes).size(), r.bytes.size() - end - 4);
         }},
        {"mode=truncated",
         [&](const RawReply& r) {
             EXPECT_NE(r.bytes.find("Content-Length: " + length + "\r\n"), std::string::npos);
             // The header announces 84 bytes but only the first 42 follow, so a client notices the
             // loss only by comparing the length with what it received before the close.
             EXPECT_TRUE(r.bytes.ends_with("\r\n\r\n" + kHelloText.substr(0, kHelloText.size() / 2)));
             EXPECT_TRUE(r.closed);
         }},
        {"mode=close",
         [&](const RawReply& r) {
             EXPECT_TRUE(r.bytes.empty());
             EXPECT_TRUE(r.closed);
         }},
        {"mode=lowercase-length",
         [&](const RawReply& r) {
             EXPECT_NE(r.bytes.find("\r\ncontent-length: " + length + "\r\n"), std::string::npos);
             EXPECT_EQ(r.bytes.find("Content-Length"), std::string::npos);
             EXPECT_TRUE(r.bytes.ends_with(kHelloText));
         }},
        {"mode=no-length",
         [&](const RawReply& r) {
             // Leaving out the first letter catches both "Content-Length:" and "content-length:".
             // Without a length, the end of the body is marked only by the close checked below.
             EXPECT_EQ(r.bytes.find("ength:"), std::string::npos);
             EXPECT_TRUE(r.bytes.ends_with("\r\n\r\n" + kHelloText));
             EXPECT_TRUE(r.closed);
         }},
        {"mode=chunked",
         [&](const RawReply& r) {
             const size_t end = r.bytes.find("\r\n\r\n");
             ASSERT_NE(r.bytes.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
             // Decode the chunks: several, then the last "0".
             std::string body;
             size_t at = end + 4;
             int chunks = 0;
             for (;;) {
                 const size_t lineEnd = r.bytes.find("\r\n", at);
                 ASSERT_NE(lineEnd, std::string::npos);
                 // Chunk sizes are hexadecimal, so a line "2a" means 42 bytes.
                 const size_t size = std::stoul(r.bytes.substr(at, lineEnd - at), nullptr, 16);
                 if (size == 0)
                     break;
                 body += r.bytes.substr(lineEnd + 2, size);
                 // Steps over the size line's end, the data and the line end after the data. For a
                 // chunk "2a" starting at 100, the line ends at 102, the data starts at 104 and
                 // the next size line is at 148.
                 at = lineEnd + 2 + size + 2;
                 ++chunks;
             }
             EXPECT_EQ(body, kHelloText);
             EXPECT_GE(chunks, 2);
             // The zero chunk must be followed by an empty line and nothing more; the loop above
             // stops at the zero and does not look at that.
             EXPECT_TRUE(r.bytes.ends_with("\r\n0\r\n\r\n"));
         }},
        {"mode=huge-length",
         [&](const RawReply& r) {
             // This is 2 to the 40th, the length sent when the query gives none. The real body
             // still follows and the connection closes far short of the promise.
             EXPECT_NE(r.bytes.find("\r\nContent-Length: 1099511627776\r\n"), std::string::npos);
             EXPECT_TRUE(r.bytes.ends_with(kHelloText));
             EXPECT_TRUE(r.closed);
         }},
        {"mode=huge-length&length=-5",
         [&](const RawReply& r) {
             // The length parameter is put into the header as it stands, even a negative one that
             // no valid reply could have.
             EXPECT_NE(r.bytes.find("\r\nContent-Length: -5\r\n"), std::string::npos);
         }},
        {"mode=bad-chunk",
         [&](const RawReply& r) {
             // "zz" is not hexadecimal, so a client's chunk decoder has to fail on the very first
             // size line.
             EXPECT_NE(r.bytes.find("Transfer-Encoding: chunked\r\n\r\nzz\r\n"), std::string::npos);
             EXPECT_TRUE(r.closed);
         }},
        {"mode=bad-chunk&size=7fffffffffffffff",
         [&](const RawReply& r) {
             // The largest signed 64-bit value: a client that adds anything to it, such as the
             // line end, overflows.
             EXPECT_NE(r.bytes.find("\r\n\r\n7fffffffffffffff\r\n"), std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // With count=1 the next request for the page uses up the fault, which the second request
        // in this loop relies on.
        ASSERT_EQ(Control(std::string("page=hello.txt&count=1&") + c.query), "OK");
        c.check(RawExchange(Port(), GetRequest("/hello.txt")));
        // The fault was for one answer only.
        EXPECT_EQ(BodyOf(RawExchange(Port(), GetRequest("/hello.txt")).bytes), kHelloText);
    }
}

TEST_F(ShopServerProcess, SlowPeerPausesAfterTheStatusLine)
{
    ASSERT_EQ(Control("page=hello.txt&mode=slow&delay=400&count=2"), "OK");
    // Waiting 200 ms is shorter than the 400 ms pause, so only what was sent before the pause is
    // seen. This exchange uses up the first of the two armed faults.
    const RawReply early = RawExchange(Port(), GetRequest("/hello.txt"), 200);
    EXPECT_EQ(early.bytes, "HTTP/1.1 200 OK\r\n");
    EXPECT_FALSE(early.closed);

    const RawReply whole = RawExchange(Port(), GetRequest("/hello.txt"));
    EXPECT_EQ(BodyOf(whole.bytes), kHelloText);
    // Only a lower bound is checked, since a busy machine can make the exchange longer but not
    // shorter than the pause.
    EXPECT_GE(whole.closedMs, 400);
}

TEST_F(ShopServerProcess, TricklingPeerSendsTheBodyAByteAtATime)
{
    ASSERT_EQ(Control("page=hello.txt&mode=trickle&delay=100&count=1"), "OK");
    // In 250 ms at one byte per 100 ms, two or three bytes can arrive, depending on whether the
    // first is sent at once. The range below starts at one to allow for a late start.
    const RawReply early = RawExchange(Port(), GetRequest("/hello.txt"), 250);
    const size_t header = early.bytes.find("\r\n\r\n");
    ASSERT_NE(header, std::string::npos) << early.bytes;
    EXPECT_GE(early.bytes.size() - header - 4, 1u);
    EXPECT_LE(early.bytes.size() - header - 4, 3u);
    EXPECT_FALSE(early.closed);
}

TEST_F(ShopServerProcess, FaultsFollowTheirPageAndCountUntilReset)
{
    // The request for the picture must not use up one of the two faults; if it did, the second
    // request for hello.txt would already succeed.
    ASSERT_EQ(Control("page=hello.txt&mode=close&count=2"), "OK");
    EXPECT_EQ(BodyOf(RawExchange(Port(), GetRequest("/pictures/a.png")).bytes), "PNG"); // another page
    EXPECT_TRUE(RawExchange(Port(), GetRequest("/hello.txt")).bytes.empty());
    EXPECT_TRUE(RawExchange(Port(), GetRequest("/hello.txt")).bytes.empty());
    EXPECT_EQ(BodyOf(RawExchange(Port(), GetRequest("/hello.txt")).bytes), kHelloText);

    ASSERT_EQ(Control("page=*&mode=close&count=0"), "OK"); // every answer until reset
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(RawExchange(Port(), GetRequest("/pictures/a.png")).bytes.empty());
    ASSERT_EQ(BodyOf(RawExchange(Port(), GetRequest("/control/reset")).bytes), "OK");
    EXPECT_EQ(BodyOf(RawExchange(Port(), GetRequest("/pictures/a.png")).bytes), "PNG");

    // Shop pages are named without their folder and extension.
    ASSERT_EQ(Control("page=check_server&mode=close"), "OK");
    EXPECT_TRUE(RawExchange(Port(), GetRequest("/kernel_data/check_server.asp?x")).bytes.empty());

    // Each of these breaks one rule: an unknown mode, a missing page, a negative count.
    EXPECT_EQ(Control("page=hello.txt&mode=sideways"), "Error,Expected page, mode and count");
    EXPECT_EQ(Control("mode=close"), "Error,Expected page, mode and count");
    EXPECT_EQ(Control("page=hello.txt&mode=close&count=-1"), "Error,Expected page, mode and count");
}

TEST_F(ShopServerProcess, ScrambledCheckServerRoundEndToEnd)
{
    const ScrambledRequest request = MakeCheckServerRequest("0x0001e240");
    const RawReply reply = RawExchange(Port(), GetRequest(request.target, request.agent));
    ASSERT_EQ(reply.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply.bytes;
    CString text = WideText(BodyOf(reply.bytes));
    // Also turns the text back into its plain form in place, which is why the comparison below
    // comes after it.
    EXPECT_TRUE(CheckScrambledReply(text, request.seeds)) << reply.bytes;
    EXPECT_EQ(NarrowText(text), ExpectedCheckServerReply("0x0001e240"));

    // The same reply through the lowercase-length fault still carries the
    // scrambled body, only the header's spelling differs.
    ASSERT_EQ(Control("page=check_server&mode=lowercase-length"), "OK");
    // A fresh request gets seeds of its own; the reply below has to be checked with these and not
    // with those of the first round.
    const ScrambledRequest again = MakeCheckServerRequest("0x00000001");
    const RawReply lower = RawExchange(Port(), GetRequest(again.target, again.agent));
    // The body is cut at the blank line directly, so this check does not depend on how BodyOf
    // reads the header names.
    CString lowerText = WideText(lower.bytes.substr(lower.bytes.find("\r\n\r\n") + 4));
    EXPECT_TRUE(CheckScrambledReply(lowerText, again.seeds));
}

TEST_F(ShopServerProcess, ScrambledRequestsThatFailTheCheckAreRefused)
{
    struct Case {
        const char* name;
        // Built only when its turn comes, so that each request carries the current time and the
        // session set in the last case does not reach the cases before it.
        std::function<std::string()> request;
    };
    const Case cases[] = {
        {"query not scrambled", [] { return GetRequest("/kernel_data/check_server.asp?key=0x1"); }},
        {"no query", [] { return GetRequest("/kernel_data/check_server.asp"); }},
        {"mark of another seed",
         [] {
             ScrambledRequest r = MakeCheckServerRequest("0x2");
             // The character after "Windows NT 6." holds the mark. The exclusive or turns '1' into
             // 'l' and 'l' into '1', so whichever was written, the agent now has the other one and
             // no longer fits the query.
             r.agent[r.agent.find("Windows NT 6.") + 13] ^= '1' ^ 'l';
             return GetRequest(r.target, r.agent);
         }},
        {"no mark at all",
         [] {
             ScrambledRequest r = MakeCheckServerRequest("0x3");
             return GetRequest(r.target, "curl/7.88");
         }},
        {"clock an hour ahead",
         [] {
             ScrambledRequest r = MakeCheckServerRequest("0x4", 3600);
             return GetRequest(r.target, r.agent);
         }},
        {"session unknown to the server",
         [] {
             // This stays in force for requests built afterwards, until TearDown. A case added
             // below this one would be scrambled for session 5 as well.
             SetScrambleSession(5, 0x01020304);
             ScrambledRequest r = MakeCheckServerRequest("0x5");
             return GetRequest(r.target, r.agent);
         }},
    };
    for (const Case& c : cases) {
        const RawReply reply = RawExchange(Port(), c.request());
        EXPECT_EQ(BodyOf(reply.bytes), "Error,Checksum error!") << c.name;
    }
}

TEST_F(ShopServerProcess, DiscoveryPageCarriesThisServersMarker)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(Port()) + "/";
    const std::string body = BodyOf(RawExchange(Port(), GetRequest("/discovery.html")).bytes);
    // The number is the loopback address in host order. The "<" requires the marker to end right
    // there in the page, so a longer text that merely begins with it does not pass.
    EXPECT_NE(body.find(MakeServerMarker(0x7f000001u, base) + "<"), std::string::npos) << body;
}

TEST_F(ShopServerProcess, BadRequestsAndFilesOutsideTheDataFolder)
{
    struct Case {
        std::string request;
        const char* status;
    };
    // The server must refuse ".." instead of resolving it: "/pictures/../hello.txt" would lead to
    // an existing file inside the data folder and still gets 404, also when the dots are written
    // as %2e. A folder named as a page is a 404 too.
    const Case cases[] = {
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /hello.txt HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /hello.txt HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 "},
        {"GET /hello.txt HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", "HTTP/1.1 413 "},
        {GetRequest("/../hello.txt"), "HTTP/1.1 404 "},
        {GetRequest("/pictures/../hello.txt"), "HTTP/1.1 404 "},
        {GetRequest("/pictures/%2e%2e/hello.txt"), "HTTP/1.1 404 "},
        {GetRequest("/pictures"), "HTTP/1.1 404 "},
        {GetRequest("/kernel_data/no_such_page.asp?x"), "HTTP/1.1 404 "},
        {"DELETE /hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 "},
        {"POST /hello.txt HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 400 "},
        // Header names match whatever their case.
        {"POST /hello.txt HTTP/1.1\r\ncontent-LENGTH: 3\r\n\r\nabc", "HTTP/1.1 200 "},
    };
    for (const Case& c : cases) {
        const RawReply reply = RawExchange(Port(), c.request);
        // The output is cut short because one request carries a header of 70000 bytes.
        EXPECT_EQ(reply.bytes.rfind(c.status, 0), 0u)
            << c.request.substr(0, 60) << " -> " << reply.bytes.substr(0, 40);
    }
}

// Through the curl program with a certificate made now and handed to curl.
TEST(ShopServerHttps, PageFetchedWithCurlAndATestCertificate)
{
    const fs::path data = MakeDataFolder("https");
    const std::string cert = (data / "cert.pem").string();
    const std::string key = (data / "key.pem").string();
    // The subjectAltName entry is needed because curl checks an address in the URL against the
    // certificate's IP names. The key has no passphrase (-nodes), so nothing has to be typed in.
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                             "-days 1 -subj /CN=127.0.0.1 "
                             "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                             key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);

    {
        // Lives in an inner scope so that the process ends before the folder with its certificate
        // and key is removed.
        ServerProcess server({"--data", data.string(), "--cert", cert, "--key", key});
        ASSERT_TRUE(server.Started());
        ASSERT_NE(server.HttpsPort(), 0);
        const std::string out = (data / "out.bin").string();
        // The certificate signs itself, so passing it as the CA file is enough for curl to accept
        // the server. The noproxy option keeps a proxy set in the environment out of the way.
        const std::string fetch = "curl --silent --show-error --noproxy '*' --max-time 10 --cacert '" + cert +
                                  "' --output '" + out +
                                  "' https://127.0.0.1:" + std::to_string(server.HttpsPort()) + "/hello.txt";
        ASSERT_EQ(std::system(fetch.c_str()), 0);
        std::ifstream file(out, std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(body, kHelloText);

        // Without the test certificate curl refuses the server (exit 60).
        const std::string untrusted =
            "curl --silent --noproxy '*' --max-time 10 --output /dev/null https://127.0.0.1:" +
            std::to_string(server.HttpsPort()) + "/hello.txt";
        // std::system returns a wait status, not the exit code, so the code has to be extracted
        // before it can be compared.
        EXPECT_EQ(WEXITSTATUS(std::system(untrusted.c_str())), 60);
    }
    fs::remove_all(data);
}

// The answers of the library, without sockets: what only a peer that is not
// on loopback, or a logged-in session, would see.
TEST(ShopServerAnswers, ControlOnlyFromLoopbackAndSessionSeeds)
{
    ShopServerOptions options;
    // The requests below use a constant first seed that does not follow the clock, and they are
    // expected to pass with this window of 0.
    options.timeWindowSeconds = 0;
    CShopServer server(options);
    HttpRequest control;
    control.method = "GET";
    control.path = "/control/reset";
    // The first address is the peer's, and it alone differs from the next call, so the 403 can
    // only come from where the request claims to be from.
    EXPECT_EQ(server.Respond(control, QHostAddress("192.0.2.7"), QHostAddress::LocalHost, 80).response.status,
              403);
    EXPECT_EQ(server.Respond(control, QHostAddress::LocalHost, QHostAddress::LocalHost, 80).response.status,
              200);
    EXPECT_EQ(
        server.Respond(control, QHostAddress::LocalHostIPv6, QHostAddress::LocalHostIPv6, 80).response.status,
        200);

    // A session known to the server: the client's next requests are accepted,
    // also after some it scrambled but never sent; a replayed one is not.
    server.AddSession(5, 0x01020304);
    // Plays the client for session 5 with a chosen counter and tells whether the server accepted
    // it. It scrambles by hand because a client that lost, repeated or skipped requests needs
    // counters out of their normal order.
    auto ask = [&](int32_t session2) {
        HttpRequest request;
        request.method = "GET";
        request.path = "/kernel_data/check_server.asp";
        std::string agent = "Mozilla/5.0 (Windows NT 6.1;)";
        CString query(u"key=k");
        const uint32_t seed1 = 1234567;
        // The server must arrive at the same second seed from its own record of the session; only
        // the first seed's mark travels, in the agent.
        const uint32_t seed2 = MakeSecondSeed(5, session2);
        EXPECT_TRUE(ScrambleText(query, seed1, seed2));
        WriteSeedMark(agent, seed1);
        request.query = QByteArray::fromStdString(NarrowText(query));
        request.headers.append(
            std::pair<QByteArray, QByteArray>("user-agent", QByteArray::fromStdString(agent)));
        CString body = WideText(server.Respond(request, QHostAddress::LocalHost, QHostAddress::LocalHost, 80)
                                    .response.body.toStdString());
        // A refusal does not pass this check, so false stands for a refused request.
        return CheckScrambledReply(body, {seed1, seed2});
    };
    EXPECT_TRUE(ask(0x01020304));
    EXPECT_TRUE(ask(0x01020307));  // two requests lost on the way
    // This counter was never sent itself, but accepting 0x01020307 moved the session past it.
    EXPECT_FALSE(ask(0x01020305)); // behind the session: a replay
    // After 0x01020307 the next counter is 0x01020308; 64 beyond that is too far ahead to count as
    // lost requests.
    EXPECT_FALSE(ask(0x01020308 + 64));
}

TEST(ShopServerFraming, RequestParsing)
{
    struct Case {
        const char* name;
        QByteArray data;
        ERequestParse result;
    };
    // Incomplete means that more bytes may still finish the request, while Malformed and TooLarge
    // are final. Repeated lengths pass only when they agree. The cap is 64 MiB, 67108864 bytes, so
    // the length one above it is refused before any body has arrived.
    const Case cases[] = {
        {"header not ended", "GET / HTTP/1.1\r\nHost: a\r\n", ERequestParse::Incomplete},
        {"body not all there", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", ERequestParse::Incomplete},
        {"whole", "POST /p?q=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcNEXT", ERequestParse::Complete},
        {"relative target", "GET p HTTP/1.1\r\n\r\n", ERequestParse::Malformed},
        {"no version", "GET /p\r\n\r\n", ERequestParse::Malformed},
        {"header without colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", ERequestParse::Malformed},
        {"length with a sign", "GET / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", ERequestParse::Malformed},
        {"length in hex", "GET / HTTP/1.1\r\nContent-Length: 0x3\r\n\r\nabc", ERequestParse::Malformed},
        {"chunked request", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         ERequestParse::Malformed},
        {"length above the cap", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n",
         ERequestParse::TooLarge},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
         ERequestParse::Malformed},
        {"different lengths, names in other cases",
         "POST / HTTP/1.1\r\ncontent-length: 5\r\nHost: a\r\nCONTENT-LENGTH: 0\r\n\r\nabcde",
         ERequestParse::Malformed},
        {"a length, then one that is no number",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: x\r\n\r\nabc", ERequestParse::Malformed},
        {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         ERequestParse::Complete},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        qsizetype consumed = 0;
        EXPECT_EQ(ParseHttpRequest(c.data, request, consumed), c.result) << c.name;
    }

    HttpRequest request;
    qsizetype consumed = 0;
    // Uses the case named "whole" by its position, so cases inserted before it would shift this
    // index.
    ASSERT_EQ(ParseHttpRequest(cases[2].data, request, consumed), ERequestParse::Complete);
    EXPECT_EQ(request.path, "/p");
    EXPECT_EQ(request.query, "q=1");
    EXPECT_EQ(request.body, "abc");
    // The four bytes of "NEXT" belong to a following request and must stay unconsumed, or that
    // request would lose its start.
    EXPECT_EQ(consumed, cases[2].data.size() - 4);
    // The header was sent as "Content-Length", so finding it by its lower-case name shows that the
    // lookup does not depend on case.
    EXPECT_EQ(request.Header("content-length").value_or(""), "3");
}

TEST(ShopServerDatabase, CreatedWithItsSchemaVersionOnceAndNewerRefused)
{
    const fs::path folder = MakeDataFolder("database");
    const std::string path = (folder / "shop.sqlite").string();
    {
        // The program creates the file at its start.
        ServerProcess server({"--database", path});
        ASSERT_TRUE(server.Started());
        EXPECT_TRUE(fs::is_regular_file(path));
    }
    QString error;
    {
        CShopDatabase database;
        // Opens the file the server process made, so an existing database must be accepted as it
        // is and not set up again.
        ASSERT_TRUE(database.Open(QString::fromStdString(path), error)) << error.toStdString();
        EXPECT_EQ(database.SchemaVersion(), kShopSchemaVersion);
    }
    // Counts through a separate SQLite connection, independent of the class under test. It closes
    // the connection again so that no handle is left open on the file for the later steps.
    auto rows = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM schema_version", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return count;
    };
    EXPECT_EQ(rows(), 1); // opening again adds no second row

    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Makes the file look as if a later program had written it. Opening must then fail instead of
    // working on a schema it does not know.
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CShopDatabase newer;
    EXPECT_FALSE(newer.Open(QString::fromStdString(path), error));
    // A refused database reports version 0, not the 99 found in the file.
    EXPECT_EQ(newer.SchemaVersion(), 0);

    CShopDatabase missingFolder;
    // SQLite creates a missing file but not a missing folder, and Open does not make up for that.
    EXPECT_FALSE(missingFolder.Open(QString::fromStdString((folder / "no" / "shop.sqlite").string()), error));
    fs::remove_all(folder);
}

// The log names each request by its path: a query (with a password in it) and
// a cookie never reach it.
TEST(ShopServerLog, NoQueryNoCookie)
{
    const fs::path folder = MakeDataFolder("log");
    const std::string log = (folder / "server.log").string();
    {
        // The scope ends the server before the log is read.
        ServerProcess server({"--data", folder.string()}, log);
        ASSERT_TRUE(server.Started());
        const std::string request = "GET /kernel_data/login.asp?name=bob&password=s3cret HTTP/1.1\r\n"
                                    "Cookie: name=cookiename;\r\n\r\n";
        RawExchange(server.HttpPort(), request);
        // A static file ignores its query and is still served, so this request must appear in the
        // log with status 200 and without the query.
        RawExchange(server.HttpPort(), GetRequest("/hello.txt?password=s3cret"));
    }
    std::ifstream file(log);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // No status is compared for the login, since only the logged path matters here. Finding " -> "
    // right after the path proves that the query was dropped and not just masked.
    EXPECT_NE(text.find("GET /kernel_data/login.asp -> "), std::string::npos) << text;
    EXPECT_NE(text.find("GET /hello.txt -> 200"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("cookiename"), std::string::npos) << text;
    fs::remove_all(folder);
}

// Every control byte of a request's path, and DEL, reaches the log as "\xHH";
// a "\" too, so that an escape in the log is never one the peer wrote.
TEST(ShopServerLog, ControlBytesOfThePathAreEscaped)
{
    const fs::path folder = MakeDataFolder("log_bytes");
    const std::string log = (folder / "server.log").string();
    std::string path = "/p";
    std::string logged = "/p";
    // Builds the raw path and its expected logged form side by side. Byte 0 is included, which
    // works because the request is a std::string and is not cut at a zero byte.
    for (int byte = 0; byte < 0x20; ++byte) {
        if (byte == '\n')
            continue; // it would end the request line
        path += static_cast<char>(byte);
        char hex[5];
        // Four characters and the terminating zero fill the buffer exactly; byte 0x1f becomes
        // "\x1f".
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        logged += hex;
    }
    // The 'q' is not a hexadecimal digit, so it ends the \x7f escape in this literal. It also
    // shows that an ordinary character between two escaped ones is logged unchanged.
    path += "\x7fq\\";
    logged += "\\x7fq\\x5c";
    {
        ServerProcess server({"--data", folder.string()}, log);
        ASSERT_TRUE(server.Started());
        RawExchange(server.HttpPort(), "GET " + path + " HTTP/1.1\r\n\r\n");
        RawExchange(server.HttpPort(), GetRequest("/hello.txt")); // the log is written by then
    }
    std::ifstream file(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("GET " + logged + " -> 404\n"), std::string::npos) << text;
    // Covers the whole log and not just the one line, so a raw control byte anywhere fails. Where
    // char is signed, bytes above 0x7f are negative and fail as well. The message prints the
    // number because the character itself may be unprintable.
    for (const char ch : text)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7f)) << static_cast<int>(ch);
}

// With a state folder and a data folder the static files of both are served;
// a name that both hold comes from the state's www/.
TEST(ShopServerStaticFiles, StateAndDataFoldersBothServe)
{
    const fs::path data = MakeDataFolder("static_data");
    // This helper also puts hello.txt and the picture into the state folder, but outside www/, so
    // those requests have to be answered from the data folder.
    const fs::path state = MakeDataFolder("static_state");
    fs::create_directories(state / "www" / "shop");
    std::ofstream(state / "www" / "shop" / "title.png", std::ios::binary) << "state title";
    std::ofstream(state / "www" / "both.txt", std::ios::binary) << "from the state";
    // Same name and different text in the two folders, so the body tells which one was used.
    std::ofstream(data / "both.txt", std::ios::binary) << "from the data";
    {
        ServerProcess server({"--state", state.string(), "--data", data.string()});
        ASSERT_TRUE(server.Started());
        const struct {
            const char* path;
            std::string body; // "" for a 404
        } cases[] = {
            {"/shop/title.png", "state title"},
            {"/both.txt", "from the state"},
            {"/hello.txt", kHelloText},
            {"/pictures/a.png", "PNG"},
            {"/shop.sqlite", ""}, // the state folder itself is not served
            {"/nowhere.txt", ""},
        };
        for (const auto& c : cases) {
            const std::string reply = RawExchange(server.HttpPort(), GetRequest(c.path)).bytes;
            // An empty expected body selects the 404 status, and the body of that reply is then
            // not compared.
            EXPECT_EQ(reply.rfind(c.body.empty() ? "HTTP/1.1 404 " : "HTTP/1.1 200 ", 0), 0u) << c.path;
            if (!c.body.empty()) {
                EXPECT_EQ(BodyOf(reply), c.body) << c.path;
            }
        }
    }
    fs::remove_all(data);
    fs::remove_all(state);
}
