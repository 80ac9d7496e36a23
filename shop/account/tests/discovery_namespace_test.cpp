// The server search on the fixed ports that a configuration without ports
// implies (SNTP 123, the time protocol 37, the discovery page and the shop on
// 80), inside a network namespace of its own where a user may listen on them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <string>

#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "shop/account/account.h"
#include "shop/account/stored_login.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/net/tests/own_network.h"
#include "shop/server/tests/server_process.h"

namespace {

namespace fs = std::filesystem;

// One search with the given time servers against the server on the fixed
// ports; each failure has its own status.
int SearchOnFixedPorts(const DiscoverySettings& settings, const fs::path& configure)
{
    SetConfigureDirectoryForTesting(configure);
    if (!SaveUserCredentials(CString(u"alice_painter"), CString(u"Pass_word1")))
        return 11;
    CBoxShell shell;
    CRecordingView view;
    CAccount account{shell, &view, &view};
    account.SetDiscovery(settings);
    account.Start();
    account.RequestSearchServer();
    if (!WaitUntil([&] { return account.IsIdle() && !account.searching.load(); }, 20000))
        return 12;
    const CAccountState state = account.Snapshot();
    account.Stop();
    if (!account.HasServerInfo())
        return 13;
    if (state.server.address != 0x7f000001u)
        return 14;
    if (state.userName != CString(u"alice_painter"))
        return 15;
    return 0;
}

TEST(DiscoveryNamespaceTest, TimeAndDiscoveryOnPorts123And37And80WithoutPortsInTheSettings)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString database = folder.filePath(QStringLiteral("shop.sqlite"));
    ASSERT_TRUE(SeedShopDatabase(database));
    const fs::path configure = fs::path(folder.path().toStdString()) / "Configure";
    const int status = own_network::RunInOwnNetwork([&] {
        ServerProcess server({"--database", database.toStdString(), "--port", "80", "--sntp-port", "123",
                              "--time-port", "37"});
        if (!server.Started() || server.HttpPort() != 80 || server.SntpPort() != 123 ||
            server.TimePort() != 37)
            return 10;
        DiscoverySettings bySntp;
        bySntp.timeServers.sntp = {"127.0.0.1"};
        bySntp.pages = {"http://127.0.0.1/discovery.html"};
        if (const int failed = SearchOnFixedPorts(bySntp, configure))
            return failed;
        // No SNTP answer on a closed port: the time protocol on 37 stands in.
        DiscoverySettings byTime = bySntp;
        byTime.timeServers.sntp = {"127.0.0.1:9"};
        byTime.timeServers.time = {"localhost"};
        if (const int failed = SearchOnFixedPorts(byTime, configure))
            return 20 + failed;
        return 0;
    });
    if (status == own_network::kNoNamespaces)
        GTEST_SKIP() << "user and network namespaces are not allowed here (unshare -U -n fails)";
    EXPECT_EQ(status, 0) << "10: server not on 80/123/37; 11-15 (21-35 by the time protocol): the search";
}

} // namespace
