// The transports on the fixed ports that real shop URLs imply (80, and 443
// for curl), with URLs that name no port: the server and the client run in a
// network namespace of their own, where a user may listen on those ports and
// nothing reaches beyond its own loopback.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "shop/net/web_client.h"
#include "shop/protocol/scrambler.h"
#include "shop/server/shop_server.h"
#include "shop/server/tests/server_process.h"
#include "shop/net/tests/own_network.h"
#include "transport_testing.h"

namespace {

namespace fs = std::filesystem;
using own_network::kNoNamespaces;
using own_network::RunInOwnNetwork;

// What the child checks; each failure has its own status.
int FetchOnFixedPorts(const fs::path& folder)
{
    ServerProcess server({"--port", "80", "--https-port", "443", "--data", (folder / "data").string(),
                          "--cert", (folder / "cert.pem").string(), "--key", (folder / "key.pem").string()});
    if (!server.Started() || server.HttpPort() != 80 || server.HttpsPort() != 443)
        return 10;
    CWebClient web;
    web.SetCacheFolder(CString(FromUtf8Std((folder / "cache").string())));

    // The scrambled page through the socket client, by address and by name.
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    SetScrambleNetworkTime(static_cast<uint32_t>(now), now);
    // No login session of an earlier test: this server saw no login.
    SetScrambleSession(0, 0);
    web.SetScramble(true);
    const CString expected = CString(
        FromUtf8Std(std::string("OK,0x77,3.2,3.2,") + kServerSiteText + "," + kServerAdvertisementText));
    for (const char16_t* url : {u"http://127.0.0.1/kernel_data/check_server.asp?key=0x77",
                                u"http://localhost/kernel_data/check_server.asp?key=0x77"}) {
        CString text;
        if (!web.Get(CString(url), nullptr, false, 0) || PollToEnd(web) != kPollComplete)
            return 20;
        web.GetText(text);
        if (text != expected)
            return 21;
    }
    // A host name given with its address: no look-up.
    if (!web.Get(CString(u"http://shop.test/kernel_data/check_server.asp?key=0x77"), nullptr, false,
                 0x7F000001) ||
        PollToEnd(web) != kPollComplete)
        return 22;
    web.SetScramble(false);

    // The https page through curl, by address, and by a name that --resolve
    // maps to the address on port 443.
    for (const char16_t* url : {u"https://127.0.0.1/hello.txt", u"https://shop.test/hello.txt"}) {
        if (!web.Get(CString(url), nullptr, true, 0x7F000001) || PollToEnd(web) != kPollComplete)
            return 30;
        CString text;
        web.GetText(text);
        if (text != CString(u"hello over 443"))
            return 31;
    }
    return 0;
}

TEST(TransportNamespaceTest, FetchesOnPorts80And443WithUrlsWithoutAPort)
{
    const fs::path folder = fs::temp_directory_path() / ("lumivor_netns_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "cache");
    std::ofstream(folder / "data" / "hello.txt", std::ios::binary) << "hello over 443";
    ASSERT_TRUE(MakeTestCertificate(folder, "DNS:shop.test"));
    // Only the child trusts the test certificate and goes through no proxy.
    const int status = RunInOwnNetwork([&] {
        setenv("CURL_CA_BUNDLE", (folder / "cert.pem").c_str(), 1);
        setenv("NO_PROXY", "*", 1);
        return FetchOnFixedPorts(folder);
    });
    fs::remove_all(folder);
    if (status == kNoNamespaces)
        GTEST_SKIP() << "user and network namespaces are not allowed here (unshare -U -n fails)";
    EXPECT_EQ(status, 0) << "10: server not on 80/443; 20-22: socket client; 30-31: curl";
}

} // namespace
