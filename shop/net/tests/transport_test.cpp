// The shop's transports against the real lumivor_shop_server on loopback: the
// socket client's framing under each fault mode of the server, the curl
// runner's exit statuses, the reply cache, and the scrambled check_server
// page through the web client.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/format.h"
#include "platform/time_limits.h"
#include "platform/clock.h"
#include "shop/net/curl_request.h"
#include "shop/net/http_client.h"
#include "shop/net/web_client.h"
#include "shop/protocol/scrambler.h"
#include "shop/protocol/url_hash.h"
#include "shop/server/shop_server.h"
#include "shop/server/tests/server_process.h"
#include "transport_testing.h"

namespace {

namespace fs = std::filesystem;

// Plain ASCII, so the same bytes read alike as UTF-8 and as gb2312, and the text a client decodes
// can be compared with Wide(kHello).
const std::string kHello =
    "Hello from the transports' test: a body long enough to be cut in half and chunked.";

CString Wide(const std::string& text)
{
    return CString(FromUtf8Std(text));
}

// A null body and an empty one both come back as an empty string, so tests that must tell them
// apart look at GetBody() itself. The string is built with an explicit length, so a body holding
// NUL bytes, as under the garbage fault, is compared whole.
std::string BodyText(CMyFile* body)
{
    if (body == nullptr || body->GetLength() == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(body->GetBuffer()), body->GetLength());
}

// A file that cannot be opened reads as an empty string rather than an error, so comparing the
// result with a non-empty body also catches a missing file.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server with a data folder (hello.txt, empty.txt, big.bin) and HTTPS,
// shared by the suite; each test starts with no fault and an empty cache.
class TransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps test processes running side by side in separate
        // folders. What an earlier process with the same id left behind is removed before the
        // folder is filled.
        s_folder =
            new fs::path(fs::temp_directory_path() / ("lumivor_transport_" + std::to_string(getpid())));
        fs::remove_all(*s_folder);
        fs::create_directories(*s_folder / "data");
        std::ofstream(*s_folder / "data" / "hello.txt", std::ios::binary) << kHello;
        // Opening the stream is enough to create the zero-length file.
        std::ofstream(*s_folder / "data" / "empty.txt", std::ios::binary);
        // 2 MiB of letters in a fixed order. 7919 leaves 15 when divided by 26, so the bytes run
        // a, p, e, t and so on through the whole alphabet before repeating. A body that is cut
        // short, or has two different neighbouring bytes swapped, no longer compares equal.
        std::string big(2u << 20, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + (i * 7919) % 26);
        std::ofstream(*s_folder / "data" / "big.bin", std::ios::binary) << big;
        // Without a certificate the server is started with no --cert and --key, and the plain HTTP
        // tests still run. The tests that need HTTPS assert s_https first.
        s_https = MakeTestCertificate(*s_folder);
        std::vector<std::string> arguments{"--data", (*s_folder / "data").string()};
        if (s_https) {
            arguments.insert(arguments.end(), {"--cert", (*s_folder / "cert.pem").string(), "--key",
                                               (*s_folder / "key.pem").string()});
        }
        // Started last, because its arguments name the data folder and the certificate files made
        // above. Whether it came up is checked in SetUp, where a failure is charged to the test at
        // hand.
        s_server = new ServerProcess(arguments);
    }
    static void TearDownTestSuite()
    {
        // The server goes before its folder, as it serves files from there.
        delete s_server;
        s_server = nullptr;
        fs::remove_all(*s_folder);
        delete s_folder;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that is not there.
        ASSERT_TRUE(s_server->Started());
        // The reset goes over a raw exchange and not through the clients under test, so a defect
        // in them cannot disturb the starting state.
        ASSERT_EQ(BodyOf(RawExchange(Port(), GetRequest("/control/reset")).bytes), "OK");
        // curl trusts the test certificate and never goes through a proxy.
        trust.emplace("CURL_CA_BUNDLE", (*s_folder / "cert.pem").string());
        noProxy.emplace("NO_PROXY", "*");
        cache = *s_folder / "cache";
        fs::remove_all(cache);
        fs::create_directories(cache);
        web.SetCacheFolder(Wide(cache.string()));
    }
    // The scramble session belongs to the process and not to the fixture, so it is zeroed here for
    // whichever test comes next.
    void TearDown() override { SetScrambleSession(0, 0); }

    static int Port() { return s_server->HttpPort(); }
    // The ASSERT inside ends this helper and not the calling test: after a refused fault the test
    // is marked failed but runs on.
    static void Fault(const std::string& query)
    {
        ASSERT_EQ(BodyOf(RawExchange(Port(), GetRequest("/control/fault?" + query)).bytes), "OK") << query;
    }
    static CString HttpUrl(const std::string& path)
    {
        return Wide("http://127.0.0.1:" + std::to_string(Port()) + path);
    }
    static CString HttpsUrl(const std::string& path)
    {
        return Wide("https://127.0.0.1:" + std::to_string(s_server->HttpsPort()) + path);
    }
    // Lists whatever lies in the cache folder, .part files and header dumps included, so an empty
    // result also shows that no temporary file was left. The order of a directory listing is
    // unspecified: callers expect at most one name or sort first.
    std::vector<std::string> CacheFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(cache))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Held as optionals because their values are known in SetUp and not at construction. gtest
    // makes a new fixture object for each test, so both end with the test.
    std::optional<CScopedEnv> trust;
    std::optional<CScopedEnv> noProxy;
    fs::path cache;
    CWebClient web;

    // One server and one folder serve the whole suite. They are raw pointers, so SetUpTestSuite
    // and TearDownTestSuite decide when they are made and destroyed, not static destruction.
    static inline ServerProcess* s_server = nullptr;
    static inline fs::path* s_folder = nullptr;
    static inline bool s_https = false;
};

TEST_F(TransportTest, SocketClientFramingUnderEachFaultOfTheServer)
{
    struct Case {
        const char* fault; // null: none
        const char* path;
        int expected;
        std::string body;
    };
    // The transport judges framing, not content: garbage in a well-framed reply is complete, while
    // a truncated reply fails and leaves an empty body instead of the part that came. Without a
    // length the end of the connection ends the body. 4194305 is one byte more than 4 MiB, and
    // 7fffffffffffffff is the largest signed 64-bit value. The garbage string starts with a NUL,
    // so its 26 bytes are counted out.
    const Case cases[] = {
        {nullptr, "/hello.txt", kPollComplete, kHello},
        {nullptr, "/empty.txt", kPollComplete, ""},
        {"chunked", "/hello.txt", kPollComplete, kHello},
        {"no-length", "/hello.txt", kPollComplete, kHello},
        {"lowercase-length", "/hello.txt", kPollComplete, kHello},
        {"truncated", "/hello.txt", kPollFailed, ""},
        {"huge-length", "/hello.txt", kPollFailed, ""},
        {"huge-length&length=-5", "/hello.txt", kPollFailed, ""},
        {"huge-length&length=4194305", "/hello.txt", kPollFailed, ""},
        {"bad-chunk", "/hello.txt", kPollFailed, ""},
        {"bad-chunk&size=7fffffffffffffff", "/hello.txt", kPollFailed, ""},
        {"not-http", "/hello.txt", kPollFailed, ""},
        {"garbage", "/hello.txt", kPollComplete,
         std::string("\0\xff\xfe garbage \x01\x02 not a page\x7f", 26)},
        {"close", "/hello.txt", kPollFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "no fault");
        // mode comes last so that a table entry can bring parameters of its own:
        // "huge-length&length=-5" gives page=*&count=1&mode=huge-length&length=-5.
        if (c.fault != nullptr)
            Fault(std::string("page=*&count=1&mode=") + c.fault);
        // A new client for each case, so no buffer or socket state carries over from the one
        // before.
        CHTMLClient client;
        ASSERT_TRUE(client.Get(HttpUrl(c.path), nullptr, 0));
        EXPECT_EQ(PollToEnd(client), c.expected);
        EXPECT_EQ(BodyText(&client.Body()), c.body);
        // A failed transfer must have closed its socket. For a complete one either state is
        // accepted.
        EXPECT_FALSE(client.IsOpen() && c.expected == kPollFailed);
    }
}

TEST_F(TransportTest, SlowPeerFailsAtTheInjectedIdleLimit)
{
    Fault("page=hello.txt&mode=slow&delay=3000&count=1");
    CHTMLClient client;
    client.SetLimits({.connectMs = 3000, .idleMs = 300});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Get(HttpUrl("/hello.txt"), nullptr, 0));
    EXPECT_EQ(PollToEnd(client), kPollFailed);
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The tick count steps in whole milliseconds, so 300 ticks can be a little under 300 ms.
    EXPECT_GE(spent.count(), 299);
    // Well below the 3000 ms the server stalls, so it was the client's limit that ended the wait
    // and not the late reply.
    EXPECT_LT(spent.count(), 2000);
}

// A peer of the test's own that answers every connection with a header
// promising more bytes than it will ever send, then one byte every stepMs: it
// never stays silent for the idle limit.
class TricklePeer {
public:
    // The thread starts once the socket listens, so a client may connect before accept is reached
    // and simply waits in the queue. If binding or listening fails there is no thread, and
    // Started() reports that.
    explicit TricklePeer(uint32_t stepMs) : m_stepMs(stepMs)
    {
        m_listener = BindLoopback(m_port);
        if (m_listener >= 0 && listen(m_listener, 4) == 0)
            m_thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the loops in Serve, the join waits for them, and only then
    // is the listener closed, since the thread may still be polling that descriptor.
    ~TricklePeer()
    {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
    }
    bool Started() const { return m_thread.joinable(); }
    CString Url(const char* path) const { return Wide("http://127.0.0.1:" + std::to_string(m_port) + path); }

private:
    // Serves a single connection and then ends. At 50 ms a byte the promised 100000 bytes would
    // take about 5000 seconds, so in practice the loop stops when the client hangs up or the
    // destructor clears the flag.
    void Serve()
    {
        const int peer = AcceptWhileRunning();
        if (peer < 0)
            return;
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and end the test process. With it send returns -1, which also ends the loop below.
        send(peer, header.data(), header.size(), MSG_NOSIGNAL);
        while (m_run.load() && send(peer, "x", 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_stepMs));
        close(peer);
    }
    // Waits in steps of 20 ms instead of blocking in accept, so the destructor can join the thread
    // even when no client ever connects. Returns -1 if the peer is stopped first.
    int AcceptWhileRunning()
    {
        while (m_run.load()) {
            pollfd entry{m_listener, POLLIN, 0};
            if (poll(&entry, 1, 20) == 1)
                return accept(m_listener, nullptr, nullptr);
        }
        return -1;
    }

    uint32_t m_stepMs;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_run{true};
    std::thread m_thread;
};

TEST_F(TransportTest, ATricklingReplyEndsAtTheTotalTimeForItsSize)
{
    // A byte every 50 ms stays well under the idle limit of 400 ms; the total
    // time chosen for the size the reply may have ends it.
    const CNetLimits limits{.connectMs = 1000, .idleMs = 400, .pageTimeMs = 800, .maxTimeMs = 1600};
    struct Case {
        const char* path;
        int64_t totalMs;
    };
    // The peer sends the same header for both, so the URL alone decides which limit applies: the
    // page gets pageTimeMs, the file gets maxTimeMs.
    const Case cases[] = {
        {"/page.asp?a=1", 800},
        {"/big.bin", 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TricklePeer peer(50);
        ASSERT_TRUE(peer.Started());
        web.SetLimits(limits);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(web.Get(peer.Url(c.path), nullptr, true, 0));
        EXPECT_EQ(PollToEnd(web), kPollFailed);
        const int64_t spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // One millisecond of slack for the whole-millisecond tick count. For /big.bin the bound of
        // 1599 ms also shows that the transfer was not cut at the page limit of 800 ms.
        EXPECT_GE(spent, c.totalMs - 1);
        EXPECT_LT(spent, c.totalMs + 1000);
        EXPECT_EQ(web.GetBody(), nullptr);
        EXPECT_TRUE(CacheFiles().empty());
    }
}

TEST_F(TransportTest, ClearingTheRunFlagEndsATransferWithin50Ms)
{
    // The best of up to three tries: on a loaded machine one try can lose its
    // core for a while, a transfer that ignores the flag loses every try.
    std::atomic<bool> run{true};
    web.SetRunFlag(&run);
    // Starts far above the 50 ms bound, so the loop is entered and the first try replaces it. A
    // try that comes in under 50 ms ends the loop.
    std::chrono::nanoseconds best = std::chrono::hours(1);
    for (int attempt = 0; attempt < 3 && best >= std::chrono::milliseconds(50); ++attempt) {
        Fault("page=hello.txt&mode=slow&delay=3000&count=1");
        // The try before left the flag cleared. It has to be set again before Get, or the new
        // transfer would be told to stop at once.
        run = true;
        ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, true, 0));
        std::atomic<int64_t> clearedAt{0};
        // Waits 100 ms so that the transfer is under way, with the server stalling for 3000 ms.
        // The time is noted before the flag is cleared, so the measured span covers the whole
        // reaction.
        std::thread stopper([&] {
            Sleep(100);
            clearedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            run = false;
        });
        EXPECT_EQ(PollToEnd(web), kPollFailed);
        const int64_t endedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        // Joined before clearedAt is read and before the next round sets the flag, so the stopper
        // cannot clear the flag of a later try.
        stopper.join();
        best = std::min(best, std::chrono::nanoseconds(endedAt - clearedAt.load()));
        EXPECT_TRUE(CacheFiles().empty());
    }
    EXPECT_LT(best, std::chrono::milliseconds(50));
}

TEST_F(TransportTest, ConnectGivesUpAtItsLimit)
{
    // A listener whose queue is full and that never accepts: the handshake of
    // the next connect is never answered.
    uint16_t port = 0;
    const int listener = BindLoopback(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<CClientSocket> fillers(4);
    CNetLimits quick{.connectMs = 200, .idleMs = 1000};
    // The results are ignored: the first connects may still fit in the queue, the later ones time
    // out after 200 ms. The sockets stay in the vector, so the places they took remain taken while
    // the real client tries.
    for (CClientSocket& filler : fillers) {
        filler.SetLimits(quick);
        filler.Connect(CString(u"127.0.0.1"), port, false, SOCK_STREAM, 0, 0);
    }
    CClientSocket client;
    client.SetLimits(quick);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect(CString(u"127.0.0.1"), port, false, SOCK_STREAM, 0, 0));
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Not an immediate refusal, and far shorter than the system's own connect timeout, so the 200
    // ms limit is what ended the attempt.
    EXPECT_GE(spent.count(), 150);
    EXPECT_LT(spent.count(), 1500);
    close(listener);
}

TEST_F(TransportTest, OnlyWholeTwoHundredRepliesAreCached)
{
    // A truncated download and a 500 page fail or are delivered, never cached.
    Fault("page=hello.txt&mode=truncated&count=1");
    ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, false, 0));
    EXPECT_EQ(PollToEnd(web), kPollFailed);
    EXPECT_FALSE(web.IsCached(HttpUrl("/hello.txt")));

    Fault("page=hello.txt&mode=500&count=1");
    ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, false, 0));
    // Through the socket client a 500 reply is a complete transfer whose page can be read.
    // CurlFailuresLeaveNoFile shows the curl path treating the same status as a failure.
    EXPECT_EQ(PollToEnd(web), kPollComplete);
    EXPECT_TRUE(CacheFiles().empty());
    // Its gb2312 page is read as such.
    CString page;
    web.GetText(page);
    EXPECT_NE(page.Find(u"\u670D\u52A1"), -1) << "the server's error text, decoded from gb2312";

    // A whole reply is cached and answers the next request without the network.
    ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, false, 0));
    ASSERT_EQ(PollToEnd(web), kPollComplete);
    // Exactly one file under the URL's final name: storing the reply left no .part file beside it.
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{ToUtf8Std(CacheFileName(HttpUrl("/hello.txt")).View())});
    Fault("page=*&mode=close&count=0");
    ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, false, 0));
    // The mode is settled by Get itself, before the first Poll. The hit then goes through the same
    // Poll and GetText calls as a reply from the network.
    EXPECT_EQ(web.GetMode(), CWebClient::kCacheHit);
    EXPECT_EQ(PollToEnd(web), kPollComplete);
    CString text;
    web.GetText(text);
    EXPECT_EQ(text, Wide(kHello));
}

TEST_F(TransportTest, ATransferLastsFromItsStartToTheEndOfItsReply)
{
    EXPECT_FALSE(web.IsTransferring()) << "a new client";

    // A reply that stalls: the transfer lasts until it is closed.
    Fault("page=hello.txt&mode=slow&delay=3000&count=1");
    ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, true, 0));
    EXPECT_TRUE(web.IsTransferring());
    EXPECT_EQ(web.Poll(), kPollWaiting);
    EXPECT_TRUE(web.IsTransferring());
    web.Close();
    EXPECT_FALSE(web.IsTransferring());

    struct Case {
        const char* name;
        const char* fault; // null: none
        bool noCache;
        int end;
    };
    // The order of the rows matters. The first stores the reply that the third is answered from.
    // The second must bypass the cache, or that stored copy would answer and the truncated reply
    // would never be asked for.
    const Case cases[] = {
        {"a whole reply", nullptr, false, kPollComplete},
        {"a truncated reply", "page=hello.txt&mode=truncated&count=1", true, kPollFailed},
        {"an answer from the cache", "page=*&mode=close&count=0", false, kPollComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault != nullptr)
            Fault(c.fault);
        ASSERT_TRUE(web.Get(HttpUrl("/hello.txt"), nullptr, c.noCache, 0));
        EXPECT_EQ(PollToEnd(web), c.end);
        // The reply may still wait to be read: no transfer runs any more.
        EXPECT_FALSE(web.IsTransferring());
        web.Close();
    }

    // A request that cannot start is no transfer either.
    uint16_t port = 0;
    // Binding picks a port and closing frees it again, so nothing listens there. The socket client
    // connects inside Get, which is why the refusal shows as a false return and not in a later
    // Poll.
    close(BindLoopback(port));
    EXPECT_FALSE(web.Get(Wide("http://127.0.0.1:" + std::to_string(port) + "/hello.txt"), nullptr, true, 0));
    EXPECT_FALSE(web.IsTransferring());
}

TEST_F(TransportTest, TwoClientsStoringOneUrlLeaveOneWholeFile)
{
    const std::string big = ReadFile(*s_folder / "data" / "big.bin");
    const CString url = HttpUrl("/big.bin");
    const fs::path stored = cache / ToUtf8Std(CacheFileName(url).View());
    // Each round both clients miss the cache, fetch the 2 MiB body and store it
    // at about the same moment.
    std::barrier round(2, []() noexcept {});
    // One of the two threads removes the stored file, before the first meeting point, so both
    // start the round with a miss. The second meeting point keeps that remove from running while
    // the other client is still fetching or storing. After the fourth round nothing is removed,
    // and that file is checked below.
    auto fetch = [&](bool removes) {
        CWebClient client;
        client.SetCacheFolder(Wide(cache.string()));
        for (int i = 0; i < 4; ++i) {
            if (removes)
                fs::remove(stored);
            round.arrive_and_wait();
            if (client.Get(url, nullptr, false, 0))
                PollToEnd(client);
            client.Close();
            round.arrive_and_wait();
        }
    };
    std::thread other(fetch, false);
    fetch(true);
    other.join();
    // A single name means that neither client left a temporary file, whichever of them stored
    // last.
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{stored.filename().string()});
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB
    // each.
    EXPECT_TRUE(ReadFile(stored) == big) << "the stored file is not the whole body";
}

TEST_F(TransportTest, ScrambledCheckServerPageThroughTheWebClient)
{
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    SetScrambleNetworkTime(static_cast<uint32_t>(now), now);
    // The scrambler's session is the process's: a login in an earlier test
    // must not leave its values to this server, which saw no login.
    SetScrambleSession(0, 0);
    web.SetScramble(true);
    const CString url = HttpUrl("/kernel_data/check_server.asp?key=0x1234");
    ASSERT_TRUE(web.Get(url, nullptr, false, 0));
    ASSERT_EQ(PollToEnd(web), kPollComplete);
    CString text;
    web.GetText(text);
    // GetText hands out the reply already unscrambled, with the key from the URL given back as its
    // second field.
    EXPECT_EQ(text,
              Wide(std::string("OK,0x1234,3.2,3.2,") + kServerSiteText + "," + kServerAdvertisementText));
    EXPECT_TRUE(CacheFiles().empty()) << "a shop page is never cached";

    // A reply that does not carry the request's seeds fails the check.
    Fault("page=check_server&mode=garbage&count=1");
    ASSERT_TRUE(web.Get(url, nullptr, false, 0));
    // The result of the poll is not checked: garbage is well framed and may arrive complete. What
    // counts is that the text is not taken for the real answer.
    PollToEnd(web);
    web.GetText(text);
    EXPECT_NE(text,
              Wide(std::string("OK,0x1234,3.2,3.2,") + kServerSiteText + "," + kServerAdvertisementText));
}

TEST_F(TransportTest, HttpsPageThroughCurlIsCachedAndReadBack)
{
    ASSERT_TRUE(s_https) << "openssl could not make the test certificate";
    ASSERT_TRUE(web.Get(HttpsUrl("/hello.txt"), nullptr, false, 0));
    // An https URL goes to the curl runner, while a plain http one is served by the socket client,
    // as HalfWrittenFilesAreNoCacheHits checks.
    EXPECT_EQ(web.GetMode(), CWebClient::kCurl);
    ASSERT_EQ(PollToEnd(web), kPollComplete);
    EXPECT_EQ(BodyText(web.GetBody()), kHello);
    EXPECT_EQ(ParseStatusLine(ToUtf8Std(web.GetHeaders().View())), 200);
    web.Close();
    EXPECT_EQ(CacheFiles(),
              std::vector<std::string>{ToUtf8Std(CacheFileName(HttpsUrl("/hello.txt")).View())});

    // A POST through curl, and through the socket client, is never cached.
    for (const CString& url : {HttpsUrl("/hello.txt"), HttpUrl("/hello.txt")}) {
        ASSERT_TRUE(web.Post(url, CString(u"@/etc/passwd&a=1"), nullptr, 0));
        ASSERT_EQ(PollToEnd(web), kPollComplete);
        EXPECT_EQ(BodyText(web.GetBody()), kHello);
        web.Close();
    }
    // The http URL has a cache name of its own, so storing the reply to its POST would have raised
    // the count to 2.
    EXPECT_EQ(CacheFiles().size(), 1u);

    ASSERT_TRUE(web.Get(HttpsUrl("/hello.txt"), nullptr, false, 0));
    EXPECT_EQ(web.GetMode(), CWebClient::kCacheHit);
    // Saved beside the cache folder and not in it, so the copy is no cache entry.
    const fs::path saved = *s_folder / "saved.txt";
    EXPECT_TRUE(web.SaveToFile(Wide(saved.string())));
    EXPECT_EQ(ReadFile(saved), kHello);
}

TEST_F(TransportTest, CurlFailuresLeaveNoFile)
{
    ASSERT_TRUE(s_https);
    // A port that nothing listens on.
    uint16_t port = 0;
    close(BindLoopback(port));
    const CString closedPort = Wide("https://127.0.0.1:" + std::to_string(port) + "/hello.txt");

    struct Case {
        const char* fault;
        CString url;
        int exitCode;
    };
    // The numbers are curl's own exit statuses: 18 for a partial file, 28 for a timeout, 7 for a
    // failed connect. The 500 page is the odd one: curl itself ends with 0, yet the run counts as
    // failed and holds no body.
    const Case cases[] = {
        {"truncated", HttpsUrl("/hello.txt"), 18},
        {"slow&delay=5000", HttpsUrl("/hello.txt"), 28},
        {nullptr, closedPort, 7},
        {"500", HttpsUrl("/hello.txt"), 0},
    };
    // The total time is the shortest limit here. The server's 5000 ms delay therefore meets the
    // 1000 ms total and not the 30000 ms idle limit.
    web.SetLimits({.connectMs = 3000, .idleMs = 30000, .maxTimeMs = 1000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "closed port");
        if (c.fault != nullptr)
            Fault(std::string("page=*&count=1&mode=") + c.fault);
        // Get succeeds even for the closed port, because curl was started. The refusal is known
        // once curl has exited, unlike in the socket client, where Get itself fails.
        ASSERT_TRUE(web.Get(c.url, nullptr, false, 0));
        EXPECT_EQ(PollToEnd(web), kPollFailed);
        EXPECT_EQ(web.CurlRequest().GetExitCode(), c.exitCode);
        EXPECT_EQ(web.CurlRequest().Poll(), kPollIdle) << "a failed run holds no reply";
        EXPECT_EQ(web.GetBody(), nullptr);
        EXPECT_TRUE(CacheFiles().empty());
        EXPECT_FALSE(web.IsCached(c.url));
    }
}

TEST_F(TransportTest, CurlArgumentsAndRefusedInputs)
{
    CCurlRequest curl;
    curl.SetFolder(Wide(cache.string() + "/"));
    // A program that ignores its arguments and exits stands in for curl, so the argument list can
    // be checked without any transfer.
    curl.SetCurlPath(CString(u"/bin/true"));
    curl.SetBodyLimit(kMaxDownloadBytes);
    ASSERT_TRUE(curl.Start(CString(u"https://shop.example:8443/a.png"), nullptr, 0x7F000001));
    // A reference and not a copy: after the second Start the same valueOf must see the new
    // arguments.
    const std::vector<CString>& argv = curl.GetArguments();
    // Returns the argument after the named option, or "(none)". The bound i + 1 < size keeps an
    // option in last place from being read past the end, and holds for an empty list too.
    auto valueOf = [&](const char16_t* option) {
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == CString(option))
                return argv[i + 1];
        return CString(u"(none)");
    };
    EXPECT_NE(std::find(argv.begin(), argv.end(), CString(u"--globoff")), argv.end());
    EXPECT_EQ(valueOf(u"--resolve"), CString(u"shop.example:8443:127.0.0.1"));
    // An instrumented build stretches every time limit by the same factor.
    EXPECT_EQ(valueOf(u"--max-time"), FormatText(u"%u", ScaledLimitMs(600000) / 1000));
    EXPECT_EQ(valueOf(u"--user-agent"), CString(u"Mozilla/5.0 (Windows NT 6.1;)"));
    EXPECT_EQ(valueOf(u"--cookie"), CString(u"(none)"));
    EXPECT_EQ(argv.back(), CString(u"https://shop.example:8443/a.png"));
    curl.Cancel();

    const CString cookie(u"session=1; name=a");
    curl.SetBodyLimit(kMaxTextReplyBytes);
    ASSERT_TRUE(curl.Start(CString(u"http://127.0.0.1/x.asp?a=1"), &cookie, 0x7F000001));
    // The URL names no port, so the entry carries 80, the default of http.
    EXPECT_EQ(valueOf(u"--resolve"), CString(u"127.0.0.1:80:127.0.0.1"));
    // A page has the shorter total time.
    EXPECT_EQ(valueOf(u"--max-time"), FormatText(u"%u", ScaledLimitMs(60000) / 1000));
    EXPECT_EQ(valueOf(u"--cookie"), cookie);
    curl.Cancel();

    // curl's --cookie takes a value without an equals sign as the name of a file to read cookies
    // from, so Start must turn this one down.
    const CString fileCookie(u"/etc/passwd");
    struct Refused {
        const char16_t* url;
        const CString* cookie;
    };
    const Refused refused[] = {
        {u"https://127.0.0.1/a\".png", nullptr}, {u"https://127.0.0.1/a b.png", nullptr},
        {u"https://127.0.0.1/a\n.png", nullptr}, {u"file:///etc/passwd", nullptr},
        {u"ftp://127.0.0.1/a", nullptr},         {u"https://127.0.0.1/a.png", &fileCookie},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(ToUtf8Std(r.url));
        EXPECT_FALSE(curl.Start(CString(r.url), r.cookie, 0x7F000001));
        EXPECT_FALSE(curl.IsRunning());
    }
    // The same refusal seen through the web client: Poll then reports a failure and not idle, so a
    // caller that ignored the result of Get still learns of it.
    EXPECT_FALSE(web.Get(CString(u"https://127.0.0.1/a\".png"), nullptr, false, 0x7F000001));
    EXPECT_EQ(web.GetMode(), CWebClient::kFailedToStart);
    EXPECT_EQ(web.Poll(), kPollFailed);
    EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(TransportTest, CancelledCurlIsKilledAndReaped)
{
    ASSERT_TRUE(s_https);
    Fault("page=hello.txt&mode=slow&delay=5000&count=1");
    ASSERT_TRUE(web.Get(HttpsUrl("/hello.txt"), nullptr, false, 0));
    // The 5000 ms delay keeps curl running up to this check, so the Close below meets a live
    // process.
    EXPECT_TRUE(web.CurlRequest().IsRunning());
    web.Close();
    // Checked straight after Close with no wait between, so Close may not return while the child
    // still counts as running.
    EXPECT_FALSE(web.CurlRequest().IsRunning());
    EXPECT_TRUE(CacheFiles().empty()) << "the run's .part files go with it";
}

TEST_F(TransportTest, HalfWrittenFilesAreNoCacheHits)
{
    // What a killed store or a killed curl run leaves under the URL's name.
    const CString url = HttpUrl("/hello.txt");
    const std::string name = ToUtf8Std(CacheFileName(url).View());
    // Both names begin with the URL's cache name but carry a suffix, so a lookup by anything
    // looser than the exact name would take them for a hit.
    std::ofstream(cache / (name + ".77-1.part")) << "Hel";
    std::ofstream(cache / (name + ".head.bin")) << "HTTP/1.1 200 OK\r\n";
    EXPECT_FALSE(web.IsCached(url));
    ASSERT_TRUE(web.Get(url, nullptr, false, 0));
    // kSocket shows that the reply was fetched anew. The whole body must then stand under the
    // exact name, next to the leftovers.
    EXPECT_EQ(web.GetMode(), CWebClient::kSocket);
    ASSERT_EQ(PollToEnd(web), kPollComplete);
    EXPECT_EQ(ReadFile(cache / name), kHello);
}

TEST_F(TransportTest, ClearCacheRemovesCacheFilesHeaderDumpsAndPartFiles)
{
    const std::vector<std::string> ours = {"tmp000000000063619f.bin", "tmp000000000063619f.bin.head.bin",
                                           "tmp000000000063619f.bin.12-3.part", "curl-12-3.part",
                                           "curl-12-3.head.part"};
    // Already in sorted order, as the list left over is sorted before the two are compared.
    // tmp123.bin shows that the tmp prefix and the .bin ending alone do not make a cache file.
    const std::vector<std::string> others = {"notes.txt", "tmp123.bin"};
    for (const auto& name : ours)
        std::ofstream(cache / name) << "x";
    for (const auto& name : others)
        std::ofstream(cache / name) << "x";
    web.ClearCache();
    auto left = CacheFiles();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, others);
}

// Needs neither the server nor the fixture, since the rule is a static function of the URL.
TEST(WebClientRules, CacheableUrls)
{
    struct Case {
        const char16_t* url;
        bool cacheable;
    };
    // A query does not decide by itself: my_account.asp?type=1 is refused, while download.asp?id=5
    // and a.png?x=1 are accepted.
    const Case cases[] = {
        {u"http://h/kernel_data/my_account.asp?type=1", false},
        {u"http://h/kernel_data/download.asp?id=5", true},
        {u"http://h/kernel_data/check_server.asp", false},
        {u"http://h/kernel_data/page.asp?", true},
        {u"http://h/pictures/a.png", true},
        {u"https://h/a.png?x=1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWebClient::IsCacheableUrl(CString(c.url)), c.cacheable) << ToUtf8Std(c.url);
}

} // namespace

namespace {

// A resolver that answers only when the test lets it (or after 5 s).
std::atomic<bool> g_answerLookups{false};

// Gives the loopback address for whatever name is asked, even when its 1000 waits of 5 ms run out.
// A failed connect in the test below is therefore due to a limit or the run flag, not to an
// unknown host.
bool SlowLookup(const char*, uint32_t& address)
{
    for (int i = 0; i < 1000 && !g_answerLookups.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    address = 0x7F000001;
    return true;
}

// Puts SlowLookup in place for one test; the end of the test lets waiting
// look-ups answer and puts the system's look-up back.
class CSlowLookupScope {
public:
    CSlowLookupScope()
    {
        g_answerLookups = false;
        CClientSocket::SetHostLookup(SlowLookup);
    }
    ~CSlowLookupScope()
    {
        // Set before the resolver is put back, so a look-up whose caller has given up returns
        // within one 5 ms step instead of waiting out its 5 seconds. The flag is a global, so such
        // a late look-up can still read it after this object is gone.
        g_answerLookups = true;
        CClientSocket::SetHostLookup(nullptr);
    }
    // A copy would run the destructor a second time and put the system's look-up back while the
    // test still relies on the slow one.
    CSlowLookupScope(const CSlowLookupScope&) = delete;
    CSlowLookupScope& operator=(const CSlowLookupScope&) = delete;
};

} // namespace

TEST_F(TransportTest, ResponseNameIsTheNameValueOfTheLastReplysHeader)
{
    struct Case {
        const char* field;
        const char16_t* name;
    };
    // The value is percent-decoded and ends at a semicolon, even an encoded one: ann%3Bpath%3D%2F
    // decodes to "ann;path=/" and gives "ann". The name= inside username= must not match. The
    // request's URL carries name=ann in every case, so the two empty results also show that the
    // name is not taken from there.
    const Case cases[] = {
        {"Set-Cookie: name=%u5f20%u4e09; path=/\r\n", u"\u5f20\u4e09"},
        {"Set-Cookie: name=ann%3Bpath%3D%2F\r\n", u"ann"},
        {"Set-Cookie: username=ann; path=/\r\n", u""},
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        COneReplyPeer peer(std::string("HTTP/1.1 200 OK\r\n") + c.field + "Content-Length: 2\r\n\r\nOK");
        ASSERT_TRUE(web.Get(peer.Url("/login.asp?name=ann"), nullptr, false, 0));
        ASSERT_EQ(PollToEnd(web), kPollComplete);
        CString text;
        web.GetText(text);
        EXPECT_EQ(text, CString(u"OK"));
        // Read after the reply, as the account does once the text is taken.
        CString name(u"stale");
        web.GetResponseName(name);
        EXPECT_EQ(name, CString(c.name));
    }

    // A new request forgets the last reply's name, whether it fails or not.
    ASSERT_FALSE(web.Get(CString(u"http://127.0.0.1"), nullptr, false, 0));
    CString name;
    web.GetResponseName(name);
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(TransportTest, HostLookupGivesUpAtTheConnectLimit)
{
    const CSlowLookupScope slowLookups;
    CNetLimits quick{.connectMs = 200, .idleMs = 1000};
    CClientSocket client;
    client.SetLimits(quick);
    auto start = std::chrono::steady_clock::now();
    // The port is the running server's, so a look-up that answered would have led to a connection.
    // The false return comes from the look-up being given up.
    EXPECT_FALSE(
        client.Connect(CString(u"shop.test"), static_cast<uint16_t>(Port()), false, SOCK_STREAM, 0, 0));
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(150));
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
    // The curl runner checks that a host resolves before it starts curl.
    CCurlRequest curl;
    curl.SetLimits(quick);
    curl.SetFolder(Wide(cache.string() + "/"));
    start = std::chrono::steady_clock::now();
    // An address of 0 leaves the look-up to the runner, where the argument test above hands it an
    // address.
    EXPECT_FALSE(curl.Start(CString(u"https://shop.test/a.png"), nullptr, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));

    // The run flag ends a look-up as it ends a connect.
    std::atomic<bool> run{true};
    // Both limits are far above the 1500 ms allowed below, and the look-up would wait 5 seconds,
    // so clearing the flag after 100 ms is what ends the request in time.
    web.SetLimits(CNetLimits{.connectMs = 10000, .idleMs = 10000});
    web.SetRunFlag(&run);
    std::thread stopper([&run] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run = false;
    });
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        web.Get(Wide("http://shop.test:" + std::to_string(Port()) + "/hello.txt"), nullptr, true, 0));
    spent = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
    EXPECT_EQ(web.Poll(), kPollFailed);

    // A look-up that answers in time connects.
    g_answerLookups = true;
    // The stopper left the flag cleared. It is joined by now, so setting the flag again cannot be
    // undone.
    run = true;
    ASSERT_TRUE(web.Get(Wide("http://shop.test:" + std::to_string(Port()) + "/hello.txt"), nullptr, true, 0));
    ASSERT_EQ(PollToEnd(web), kPollComplete);
    EXPECT_EQ(BodyText(web.GetBody()), kHello);
    web.Close();
    // The client is a fixture member and outlives run, a local of this test, so it must let go of
    // the pointer before the test returns.
    web.SetRunFlag(nullptr);
}

TEST_F(TransportTest, CurlIgnoresTheUsersCurlrc)
{
    ASSERT_TRUE(s_https);
    // A .curlrc that turns every transfer into a HEAD request, which brings
    // no body.
    const fs::path home = *s_folder / "curl_home";
    fs::create_directories(home);
    std::ofstream(home / ".curlrc") << "head\n";
    // curl looks for its .curlrc in CURL_HOME first. The object is named so that the variable
    // stays set until the test ends, which covers the start of the curl child.
    CScopedEnv curlHome("CURL_HOME", home.string());
    ASSERT_TRUE(web.Get(HttpsUrl("/hello.txt"), nullptr, true, 0));
    ASSERT_EQ(PollToEnd(web), kPollComplete) << "curl exit " << web.CurlRequest().GetExitCode();
    EXPECT_EQ(BodyText(web.GetBody()), kHello);
}
