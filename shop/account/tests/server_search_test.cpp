/*
 * These tests drive the search for a shop server from both ends. One half builds pages holding a
 * hex-coded marker and checks which address and base text come out, which bases are accepted, and
 * in what order pages are tried. The other half asks for the network time, from a server process
 * started for the test and from sockets that stay silent, so that falling over to the next source
 * and giving up early can both be seen. Helpers make the marker text, the silent ports and the
 * comparison with the local clock.
 */
#include "shop/account/server_search.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "shop/server/tests/server_process.h"

namespace {

// Two lower-case digits per byte, high half first: 'h' (0x68) becomes "68". The loop variable is
// unsigned so that a byte above 0x7f can't turn into a negative index.
std::string Hex(const std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// The address digits go in as given, which lets a case choose upper case or bad digits; only the
// base is encoded. Nothing is put after the base, so each case adds its own ending.
std::string Marker(const std::string& addressHex, const std::string& base)
{
    return "XXXXXXXXXX" + addressHex + Hex(base);
}

TEST(ServerMarker, PagesAndWhatTheyYield)
{
    struct Case {
        const char* name;
        std::string page;
        bool found;
        uint32_t address;
        std::string base;
    };
    const std::string good = "http://127.0.0.1:8080/shop/";
    // A base counts only when a pair of non-hex bytes follows it: "<>" will do, a lone "<" or the
    // end of the page will not. With eleven X the first ten are followed by another X, so the
    // search has to move on by one byte. The long base is 11 + 9988 + 1 = 10,000 characters. A
    // refused marker must not stop the search for a later one.
    const Case cases[] = {
        {"plain marker", "<p>" + Marker("7f000001", good) + "</p>", true, 0x7f000001u, good},
        {"upper-case digits", Marker("7F000001", "http://a.b/") + "<>", true, 0x7f000001u, "http://a.b/"},
        {"eleven X", "X" + Marker("c0a80001", good) + "\n\n", true, 0xc0a80001u, good},
        {"address then at once a non-hex byte, then a later marker",
         "XXXXXXXXXX7f000001<br>" + Marker("0a000001", good) + "..", true, 0x0a000001u, good},
        {"a base that runs to the end of the page", Marker("7f000001", good), false, 0, ""},
        {"one byte after the base is not a pair", Marker("7f000001", good) + "<", false, 0, ""},
        {"shorter than 11 bytes", "XXXXXXXXXX", false, 0, ""},
        {"no marker", "<html>nothing here</html>", false, 0, ""},
        {"address not hex", "XXXXXXXXXXzz000001" + Hex(good) + "<>", false, 0, ""},
        {"a quote in the base", Marker("7f000001", "http://a.b/\"onload=/") + "<>", false, 0, ""},
        {"a newline in the base", Marker("7f000001", "http://a.b/\n/") + "<>", false, 0, ""},
        {"file scheme", Marker("7f000001", "file:///etc/") + "<>", false, 0, ""},
        {"javascript scheme", Marker("7f000001", "javascript:alert(1)/") + "<>", false, 0, ""},
        {"10,000 characters", Marker("7f000001", "http://a.b/" + std::string(9988, 'a') + "/") + "<>", false,
         0, ""},
        {"a refused marker, then a good one",
         Marker("7f000001", "file:///x/") + "<>" + Marker("7f000002", good) + "<>", true, 0x7f000002u, good},
    };
    for (const Case& c : cases) {
        // Both outputs start with wrong values, so a failed search passes only if it resets them
        // to 0 and the empty text.
        uint32_t address = 1;
        std::string base = "left over";
        const bool found =
            FindServerMarker(reinterpret_cast<const uint8_t*>(c.page.data()), c.page.size(), address, base);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(address, c.address) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
}

TEST(ServerMarker, AcceptableBases)
{
    // The scheme must be lower-case http or https, the host not empty, and the base must end in a
    // slash. Ports 0 and 65536 lie just outside the valid range. The last base exceeds the limit
    // by 13 characters.
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1/", true},
        {"https://shop.example-1.org:8443/a/b_c~d%20/", true},
        {"http://host", false},
        {"http://host:0/", false},
        {"http://host:65536/", false},
        {"http://:80/", false},
        {"http://host/a b/", false},
        {"http://host/a'b/", false},
        {"ftp://host/", false},
        {"HTTP://host/", false},
        {"http://host/" + std::string(kMaxServerBaseLength, 'a') + "/", false},
    };
    for (const auto& [base, accepted] : cases)
        EXPECT_EQ(IsAcceptableServerBase(base), accepted) << base;
}

TEST(ServerMarker, DiscoveryOrderIsAPermutation)
{
    std::vector<int> order = DiscoveryPageOrder(5, 12345);
    ASSERT_EQ(order.size(), 5u);
    // The same count and second argument must give the same order again. This has to be compared
    // before the sort below destroys the order.
    EXPECT_EQ(order, DiscoveryPageOrder(5, 12345));
    std::sort(order.begin(), order.end());
    // Once sorted, equality with 0 to 4 shows that no page is missing or repeated.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The difference is taken in signed 64 bits, so a clock slightly behind or ahead works alike; five
// seconds either way are allowed.
bool NearNow(uint32_t secondsSince1900)
{
    const int64_t since1970 = NetworkTimeFrom1900(secondsSince1900);
    return std::llabs(since1970 - static_cast<int64_t>(std::time(nullptr))) <= 5;
}

// A port on loopback that nothing answers: bound, so no one else takes it,
// but never read (UDP) or never accepting in time (TCP with no listen).
struct SilentPort {
    int fd = -1;
    int port = 0;
    explicit SilentPort(int type)
    {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0 here, so the system picks a free one, and getsockname
        // then reads back which it was.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    // Closing gives the port up, so the object has to outlive every query that relies on the
    // silence.
    ~SilentPort() { close(fd); }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port); }
};

TEST(NetworkTime, FromTheRealServerBySntpOrTheTimeProtocol)
{
    // Both ports are requested as 0 and the real ones read from the process afterwards, which is
    // why it must have started before the texts below are built.
    ServerProcess server({"--sntp-port", "0", "--time-port", "0"});
    ASSERT_TRUE(server.Started());
    const std::string sntp = "127.0.0.1:" + std::to_string(server.SntpPort());
    const std::string time = "localhost:" + std::to_string(server.TimePort());
    SilentPort silentUdp(SOCK_DGRAM);
    SilentPort silentTcp(SOCK_STREAM);

    struct Case {
        const char* name;
        NetworkTimeServers servers;
        bool found;
    };
    // The first list holds SNTP servers, the second those for the time protocol, which is reached
    // when no SNTP entry answers.
    const Case cases[] = {
        {"SNTP", {{sntp}, {}}, true},
        {"a silent SNTP server, then the next", {{silentUdp.Server(), sntp}, {}}, true},
        {"no SNTP answer: the time protocol", {{silentUdp.Server()}, {time}}, true},
        {"bad server texts are passed over", {{"", ":123", "host:0", "host:99999"}, {time}}, true},
        {"nobody answers", {{silentUdp.Server()}, {silentTcp.Server()}}, false},
        {"no servers configured", {{}, {}}, false},
    };
    for (const Case& c : cases) {
        uint32_t seconds = 0;
        // The null pointer means no run flag; 300 is the wait in milliseconds, kept short because
        // several cases must sit it out.
        EXPECT_EQ(QueryNetworkTime(c.servers, seconds, nullptr, 300), c.found) << c.name;
        if (c.found) {
            EXPECT_TRUE(NearNow(seconds)) << c.name;
        }
    }
}

TEST(NetworkTime, ClearingTheRunFlagEndsTheWaitWithinASlice)
{
    SilentPort silent(SOCK_DGRAM);
    // Four silent servers at 2000 ms each would take about 8 s if the flag were ignored.
    NetworkTimeServers servers{{silent.Server(), silent.Server(), silent.Server(), silent.Server()}, {}};
    std::atomic<bool> run{true};
    std::thread stopper([&run] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        run = false;
    });
    const auto start = std::chrono::steady_clock::now();
    uint32_t seconds = 0;
    EXPECT_FALSE(QueryNetworkTime(servers, seconds, &run, 2000));
    // Measured before the join, so that only the query's own time counts.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The thread holds a reference to the flag and must be joined before either goes out of scope;
    // destroying a joinable thread ends the program.
    stopper.join();
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500)); // not one whole 2 s wait, let alone four
}

} // namespace
