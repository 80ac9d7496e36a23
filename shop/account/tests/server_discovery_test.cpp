// The account's server search, version check and self-update against our real
// shop server on loopback: the time from its SNTP port, its discovery page,
// check_server and the automatic login with the stored login; the search's
// limits when nothing answers; the update archive served from the server's
// data folder and unpacked with the real 7za.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/stored_login.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/protocol/scrambler.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A socket bound to a free loopback port, and the port.
int BindLoopback(int type, int& port)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A loopback port that nothing listens on (TCP) and nothing answers (UDP):
// bound, then closed.
int ClosedPort(int type)
{
    int port = 0;
    close(BindLoopback(type, port));
    return port;
}

// A UDP port that takes requests and never answers, for as long as it lives.
class SilentUdpPort {
public:
    SilentUdpPort() : m_fd(BindLoopback(SOCK_DGRAM, m_port)) {}
    ~SilentUdpPort() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_port = 0;
    int m_fd = -1;
};

std::string Loopback(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// The account with its settings folder, its view and shell, and where its
// search looks.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        SetConfigureDirectoryForTesting(fs::path(m_folder.path().toStdString()) / "Configure");
    }
    void TearDown() override
    {
        account.Stop();
        SetConfigureDirectoryForTesting({});
    }
    void Search(const DiscoverySettings& settings)
    {
        account.SetDiscovery(settings);
        account.Start();
        account.RequestSearchServer();
    }
    bool Finished(uint32_t ms = 20000)
    {
        return WaitUntil([&] { return account.IsIdle(); }, ms);
    }
    std::u16string Status() { return account.Snapshot().statusText.Std(); }
    bool SawEvent(const CAccountEvent& event)
    {
        const Events events = view.Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    QTemporaryDir m_folder;
    CBoxShell shell;
    CRecordingView view;
    CAccount account{shell, &view, &view};
};

// The seeded shop with its network time answers.
class TimedShop {
public:
    TimedShop()
    {
        const QString database = m_folder.filePath(QStringLiteral("shop.sqlite"));
        if (m_folder.isValid() && SeedShopDatabase(database))
            m_server = std::make_unique<ServerProcess>(std::vector<std::string>{
                "--database", database.toStdString(), "--sntp-port", "0", "--time-port", "0"});
    }
    bool Started() const { return m_server && m_server->Started(); }
    DiscoverySettings Settings() const
    {
        DiscoverySettings settings;
        settings.timeServers.sntp = {Loopback(m_server->SntpPort())};
        settings.pages = {"http://" + Loopback(m_server->HttpPort()) + "/discovery.html"};
        return settings;
    }
    std::string Base() const { return "http://" + Loopback(m_server->HttpPort()) + "/"; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ServerProcess> m_server;
};

TEST_F(DiscoveryTest, FindsTheServerChecksItAndLogsTheStoredUserIn)
{
    TimedShop shop;
    ASSERT_TRUE(shop.Started());
    ASSERT_TRUE(SaveUserCredentials(CString(u"alice_painter"), CString(u"Pass_word1")));
    CString before;
    ASSERT_TRUE(LoadUser(before));

    Search(shop.Settings());
    ASSERT_TRUE(Finished());
    const CAccountState state = account.Snapshot();
    EXPECT_TRUE(account.HasServerInfo()) << ToUtf8Std(state.statusText.View());
    EXPECT_EQ(state.server.base, FromUtf8(shop.Base().c_str()));
    EXPECT_EQ(state.server.address, 0x7f000001u);
    EXPECT_EQ(state.server.siteText, u"Lumivor shop");
    EXPECT_EQ(state.server.latestMajor, 3);
    EXPECT_EQ(state.server.latestMinor, 2);
    EXPECT_EQ(state.userName, u"alice_painter");
    EXPECT_FALSE(account.searching.load());
    EXPECT_TRUE(SawEvent(account_event::CLoginEnabled{false}));
    EXPECT_FALSE(SawEvent(account_event::CLoginEnabled{true}));
    // The automatic login does not store the login again.
    CString after;
    ASSERT_TRUE(LoadUser(after));
    EXPECT_EQ(after, before);

    // The file tab reads the user's name, a known server and the edit
    // right (its icons: panels/tests/file_tab_test.cpp).
    EXPECT_TRUE(account.HasServerInfo());
    EXPECT_TRUE(account.CanEdit());
    EXPECT_TRUE(state.updateText.IsEmpty());

    // "Reconnect" searches again and ends the same way.
    view.Clear();
    account.RequestSearchServer();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(account.Snapshot().userName, u"alice_painter");
    EXPECT_TRUE(SawEvent(account_event::CLoginEnabled{false}));
}

TEST_F(DiscoveryTest, TheTimeProtocolStandsInForSilentSntp)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("shop.sqlite"));
    ASSERT_TRUE(SeedShopDatabase(database));
    ServerProcess server({"--database", database.toStdString(), "--time-port", "0"});
    ASSERT_TRUE(server.Started());
    DiscoverySettings settings;
    settings.timeServers.sntp = {Loopback(ClosedPort(SOCK_DGRAM))};
    settings.timeServers.time = {Loopback(server.TimePort())};
    settings.pages = {"http://" + Loopback(server.HttpPort()) + "/discovery.html"};
    Search(settings);
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(account.HasServerInfo()) << ToUtf8Std(account.Snapshot().statusText.View());
    EXPECT_TRUE(account.Snapshot().userName.IsEmpty());
    EXPECT_TRUE(SawEvent(account_event::CLoginEnabled{true}));

    // The file tab offers the login beside Reconnect.
    EXPECT_FALSE(account.autoLoginRunning.load());
}

TEST_F(DiscoveryTest, WithTheServerGoneTheSearchEndsWithinItsLimits)
{
    TimedShop shop;
    ASSERT_TRUE(shop.Started());
    // The time answers; every page is on a port nothing listens on.
    DiscoverySettings settings = shop.Settings();
    const std::string page = "http://" + Loopback(ClosedPort(SOCK_STREAM)) + "/discovery.html";
    settings.pages = {page, "http://" + Loopback(ClosedPort(SOCK_STREAM)) + "/other.html"};
    const Clock::time_point start = Clock::now();
    Search(settings);
    ASSERT_TRUE(Finished());
    EXPECT_LT(MsSince(start), 10000);
    EXPECT_FALSE(account.HasServerInfo());
    EXPECT_FALSE(account.searching.load());
    EXPECT_EQ(Status(), u"No shop server was found.");

    // Nothing answers at all: the time phase ends the search, silently.
    account.Stop();
    DiscoverySettings none;
    none.timeServers.sntp = {Loopback(ClosedPort(SOCK_DGRAM))};
    none.timeServers.time = {Loopback(ClosedPort(SOCK_STREAM))};
    none.pages = {page};
    const Clock::time_point second = Clock::now();
    Search(none);
    ASSERT_TRUE(Finished());
    EXPECT_LT(MsSince(second), 2 * 2000 + 1000);
    EXPECT_FALSE(account.HasServerInfo());
    EXPECT_FALSE(account.searching.load());
}

// A TCP port that accepts connections and never answers, for as long as it
// lives.
class SilentTcpPort {
public:
    SilentTcpPort() : m_fd(BindLoopback(SOCK_STREAM, m_port)) { listen(m_fd, 8); }
    ~SilentTcpPort() { close(m_fd); }
    std::string Page() const { return "http://" + Loopback(m_port) + "/discovery.html"; }

private:
    int m_port = 0;
    int m_fd = -1;
};

TEST_F(DiscoveryTest, SilentDiscoveryPagesAreTriedOnceWithinTheSearchLimit)
{
    TimedShop shop;
    ASSERT_TRUE(shop.Started());
    struct Case {
        int pages;
        uint32_t idleMs;
        uint32_t searchLimitMs;
        int64_t atLeastMs;
        int64_t belowMs;
    };
    const Case cases[] = {
        // Each page once at the idle limit, not ten tries.
        {2, 600, 30000, 2 * 600, 2 * 600 + 1500},
        // Pages slower than the search's limit: it ends at the limit.
        {3, 10000, 1500, 1500, 1500 + 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchLimitMs);
        std::vector<std::unique_ptr<SilentTcpPort>> silent;
        DiscoverySettings settings = shop.Settings();
        settings.pages.clear();
        for (int i = 0; i < c.pages; ++i) {
            silent.push_back(std::make_unique<SilentTcpPort>());
            settings.pages.push_back(silent.back()->Page());
        }
        settings.searchLimitMs = c.searchLimitMs;
        account.SetNetLimits(CNetLimits{.connectMs = 1000, .idleMs = c.idleMs});
        const Clock::time_point start = Clock::now();
        Search(settings);
        ASSERT_TRUE(Finished());
        const int64_t spent = MsSince(start);
        EXPECT_GE(spent, c.atLeastMs);
        EXPECT_LT(spent, c.belowMs);
        EXPECT_FALSE(account.HasServerInfo());
        EXPECT_FALSE(account.searching.load());
        EXPECT_EQ(Status(), u"No shop server was found.");
        account.Stop();
    }
}

TEST_F(DiscoveryTest, LeavingDuringTheTimePhaseTakesAtMostTwoSeconds)
{
    SilentUdpPort silent;
    DiscoverySettings settings;
    settings.timeServers.sntp = {Loopback(silent.Port()), Loopback(silent.Port()), Loopback(silent.Port())};
    settings.pages = {"http://127.0.0.1:1/discovery.html"};
    Search(settings);
    ASSERT_TRUE(WaitUntil([&] { return account.searching.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point start = Clock::now();
    account.Stop();
    EXPECT_LE(MsSince(start), 2000);
}

TEST_F(DiscoveryTest, NoConfiguredServerSaysSoAndTheFileTabOffersTheSearch)
{
    Search(DiscoverySettings{});
    ASSERT_TRUE(Finished(5000));
    EXPECT_EQ(Status(), u"No shop server is set.");
    EXPECT_FALSE(account.searching.load());
    // The file tab says no server is set and offers the search.
    EXPECT_FALSE(account.IsServerSet());
    EXPECT_FALSE(account.HasServerInfo());
}

TEST_F(DiscoveryTest, TheSearchDropsQueuedRequestsButKeepsAnExport)
{
    // The account thread is busy with the first search's time phase while
    // the rest are queued behind it.
    auto silent = std::make_unique<SilentUdpPort>();
    DiscoverySettings settings;
    settings.timeServers.sntp = {Loopback(silent->Port())};
    settings.pages = {"http://127.0.0.1:1/discovery.html"};
    account.SetDiscovery(settings);
    account.Start();
    account.RequestSearchServer();
    ASSERT_TRUE(WaitUntil([&] { return account.searching.load(); }));
    account.RequestSearchServer();
    account.RequestSearch(); // would go to the old server
    account.QueueExport(CString(u"/nonexistent-folder/picture.png"), CExportOrder{});
    account.RequestMyAccount(CString(u"me"));
    // The second search finds the time server gone at once.
    silent.reset();
    ASSERT_TRUE(Finished());
    // It dropped the search and the account page; the export ran.
    const std::vector<std::u16string> boxes = shell.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].substr(0, 17), u"Can not open file");
    EXPECT_FALSE(SawEvent(account_event::CPageLoaded{EShopPage::Search}));
    EXPECT_FALSE(SawEvent(account_event::CPageLoaded{EShopPage::MyAccount}));
}

// ---------------------------------------------------------------------------
// The self-update through the account

// Runs a command line; its exit status.
int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// An installed layout "<base>/lumivor/3.2/" with its program and installer,
// the server's data folder with the archive of a version made by 7za, and
// the server telling that version.
class UpdateTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        m_base = fs::path(m_folder.path().toStdString());
        m_programFolder = m_base / "lumivor" / "3.2";
        fs::create_directories(m_programFolder);
        WriteProgram(m_programFolder / "lumivor", "exit 0");
        WriteProgram(m_programFolder / "install", "exit 0");
        fs::create_directories(m_base / "data" / "download");
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        SetScrambleNetworkTime(now, now);
    }
    static void WriteProgram(const fs::path& path, const std::string& body)
    {
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    // The archive "lumivor.<version>.zip" in the data folder, made of the
    // folder tree under staging.
    void MakeArchive(const std::string& version, const std::string& entries)
    {
        const fs::path archive = m_base / "data" / "download" / ("lumivor." + version + ".zip");
        ASSERT_EQ(Shell("cd '" + (m_base / "staging").string() + "' && 7za a -tzip -snl '" +
                        archive.string() + "' " + entries + " >/dev/null"),
                  0);
    }
    // Checks the server telling latest, as the search's check does.
    bool Check(const std::string& latest, const std::string& minimum = "3.2")
    {
        m_server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--data", (m_base / "data").string(), "--latest-version", latest, "--minimum-version", minimum});
        if (!m_server->Started())
            return false;
        CServerInformation server;
        server.base = FromUtf8(("http://" + Loopback(m_server->HttpPort()) + "/").c_str());
        server.address = 0x7f000001u;
        account.SetServerInformation(server);
        account.SetUpdatePaths(m_useBuildTree ? m_base / "build" / "bin" : m_programFolder, m_base / "cache",
                               m_sevenZip);
        account.Start();
        account.Post(account_request::CCheckServer{});
        return Finished();
    }
    // Every file below the base but the server's data, the staging tree, the
    // settings and the cache.
    std::vector<std::string> Written()
    {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator(m_base)) {
            const std::string relative = entry.path().lexically_relative(m_base).string();
            if (relative.rfind("data", 0) == 0 || relative.rfind("staging", 0) == 0 ||
                relative.rfind("Configure", 0) == 0 || relative.rfind("cache", 0) == 0)
                continue;
            paths.push_back(relative);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    fs::path m_base;
    fs::path m_programFolder;
    bool m_useBuildTree = false;
    std::string m_sevenZip = "7za";
    std::unique_ptr<ServerProcess> m_server;
};

const std::vector<std::string> kUntouched = {"lumivor", "lumivor/3.2", "lumivor/3.2/install",
                                             "lumivor/3.2/lumivor"};

TEST_F(UpdateTest, AGoodArchiveInstallsTheNewVersionBesideTheRunningOne)
{
    fs::create_directories(m_base / "staging" / "lumivor" / "3.3");
    WriteProgram(m_base / "staging" / "lumivor" / "3.3" / "lumivor", "exit 0");
    // The installer leaves a mark where it ran.
    WriteProgram(m_base / "staging" / "lumivor" / "3.3" / "install", "touch \"$(dirname \"$0\")/installed\"");
    MakeArchive("3.3", "lumivor");
    ASSERT_TRUE(Check("3.3"));
    EXPECT_TRUE(account.HasServerInfo());
    EXPECT_EQ(account.Snapshot().server.latestMinor, 3);
    EXPECT_EQ(account.GetInstalledProgram(), m_base / "lumivor" / "3.3" / "lumivor");
    EXPECT_TRUE(fs::is_regular_file(m_base / "lumivor" / "3.3" / "installed"));
    // Nothing is left in the cache; a second check downloads nothing.
    EXPECT_TRUE(fs::is_empty(m_base / "cache"));
    fs::remove(m_base / "data" / "download" / "lumivor.3.3.zip");
    account.Post(account_request::CCheckServer{});
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(account.HasServerInfo());
    EXPECT_EQ(account.Snapshot().server.latestMinor, 3);
}

TEST_F(UpdateTest, WhatIsRefusedWritesNothingOutsideTheCache)
{
    struct Case {
        const char* name;
        std::string latest;
        std::string entries; // under staging; empty: the archive is garbage
        bool buildTree = false;
    };
    fs::create_directories(m_base / "staging" / "lumivor" / "3.3");
    fs::create_directories(m_base / "staging" / "lumivor" / "3.1");
    fs::create_directories(m_base / "staging" / "elsewhere");
    for (const char* version : {"3.3", "3.1"}) {
        WriteProgram(m_base / "staging" / "lumivor" / version / "lumivor", "exit 0");
        WriteProgram(m_base / "staging" / "lumivor" / version / "install", "exit 0");
    }
    WriteProgram(m_base / "staging" / "elsewhere" / "evil", "exit 0");
    fs::create_symlink("/etc/passwd", m_base / "staging" / "lumivor" / "3.3" / "link");
    const std::string good = "lumivor/3.3/lumivor lumivor/3.3/install";
    const Case cases[] = {
        {"an entry outside the version folder", "3.3", good + " elsewhere"},
        {"a link", "3.3", good + " lumivor/3.3/link"},
        {"a downgrade", "3.1", "lumivor/3.1"},
        {"not a version", "3.3a", good},
        {"not a zip", "3.3", ""},
        {"a build tree", "3.3", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_base / "data" / "download");
        fs::create_directories(m_base / "data" / "download");
        if (c.entries.empty())
            std::ofstream(m_base / "data" / "download" / ("lumivor." + c.latest + ".zip"))
                << "PK\3\4 garbage";
        else
            MakeArchive(c.latest, c.entries);
        m_useBuildTree = c.buildTree;
        ASSERT_TRUE(Check(c.latest));
        account.Stop();
        EXPECT_EQ(account.GetInstalledProgram(), fs::path());
        EXPECT_EQ(Written(), kUntouched);
        if (fs::exists(m_base / "cache")) {
            EXPECT_TRUE(fs::is_empty(m_base / "cache"));
        }
    }
}

TEST_F(UpdateTest, TheFileTabSaysWhenAnUpdateCannotBeUnpacked)
{
    fs::create_directories(m_base / "staging" / "lumivor" / "3.3");
    WriteProgram(m_base / "staging" / "lumivor" / "3.3" / "lumivor", "exit 0");
    WriteProgram(m_base / "staging" / "lumivor" / "3.3" / "install", "exit 0");
    MakeArchive("3.3", "lumivor");
    // Lists the archive as 7za does, fails to unpack it.
    const fs::path failing = m_base / "bin" / "7za";
    fs::create_directories(failing.parent_path());
    WriteProgram(failing, "if [ \"$1\" = l ]; then exec 7za \"$@\"; fi\nexit 2");
    struct Case {
        const char* name;
        std::string sevenZip;
        std::u16string notice; // empty: none
    };
    const Case cases[] = {
        {"no 7za installed", (m_base / "none" / "7za").string(),
         u"The update to version 3.3 cannot be unpacked: 7za (p7zip-full) is not installed."},
        {"7za fails", failing.string(), u"The update to version 3.3 cannot be unpacked."},
        {"7za unpacks it", "7za", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sevenZip = c.sevenZip;
        ASSERT_TRUE(Check("3.3"));
        // The program runs on with the version it has.
        EXPECT_TRUE(account.HasServerInfo());
        EXPECT_EQ(account.Snapshot().updateText.Std(), c.notice);
        account.Stop();
    }
    EXPECT_EQ(account.GetInstalledProgram(), m_base / "lumivor" / "3.3" / "lumivor");
}

TEST_F(UpdateTest, AVersionBelowTheMinimumEndsTheProgramAfterTheQuestion)
{
    class CEndingShell : public CBoxShell {
    public:
        bool AskBeforeEnding(const CString& caption, const CString&, bool question) override
        {
            asked = caption.Std();
            this->question = question;
            return answer;
        }
        void EndProgram(const CString& program) override
        {
            started = program.Std();
            ended = true;
        }
        bool answer = false;
        std::u16string started;
        std::u16string asked;
        bool question = false;
        std::atomic<bool> ended{false};
    };
    fs::create_directories(m_base / "staging" / "lumivor" / "3.4");
    WriteProgram(m_base / "staging" / "lumivor" / "3.4" / "lumivor", "exit 0");
    WriteProgram(m_base / "staging" / "lumivor" / "3.4" / "install", "exit 0");
    struct Case {
        const char* name;
        bool archive;
        bool answer;
        const char16_t* caption;
        bool started;
    };
    const Case cases[] = {
        {"no archive of the new version", false, true, u"Failed to run", false},
        {"downloaded, the user says No", true, false, u"Too old to run", false},
        {"downloaded, the user says Yes", true, true, u"Too old to run", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_base / "lumivor" / "3.4");
        fs::remove_all(m_base / "data" / "download");
        fs::create_directories(m_base / "data" / "download");
        if (c.archive)
            MakeArchive("3.4", "lumivor/3.4");
        CEndingShell ending;
        ending.answer = c.answer;
        CAccount old{ending, &view};
        m_server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--data", (m_base / "data").string(), "--latest-version", "3.4", "--minimum-version", "3.3"});
        ASSERT_TRUE(m_server->Started());
        CServerInformation server;
        server.base = FromUtf8(("http://" + Loopback(m_server->HttpPort()) + "/").c_str());
        old.SetServerInformation(server);
        old.SetUpdatePaths(m_programFolder, m_base / "cache");
        old.Start();
        old.Post(account_request::CCheckServer{});
        ASSERT_TRUE(WaitUntil([&] { return old.IsIdle(); }));
        old.Stop();
        EXPECT_EQ(ending.asked, c.caption);
        EXPECT_EQ(ending.question, c.archive);
        EXPECT_TRUE(ending.ended.load());
        EXPECT_FALSE(old.HasServerInfo());
        // Only a Yes starts the new version, which is in place.
        const fs::path program = m_base / "lumivor" / "3.4" / "lumivor";
        EXPECT_EQ(ending.started, c.started ? FromUtf8(program.string().c_str()).Std() : u"");
        EXPECT_EQ(fs::is_regular_file(program), c.archive);
    }
}

// ---------------------------------------------------------------------------
// The stored login

TEST_F(DiscoveryTest, PasswordsWithEveryAllowedSignSurviveASaveAndALoad)
{
    for (const char16_t* password : {u"abc!defg1", u"!Abcdefg1", u"a#b%c&d*e1", u"semi;colon=1"}) {
        ASSERT_TRUE(SaveUserCredentials(CString(u"painter_1"), CString(password)));
        struct stat info {};
        ASSERT_EQ(stat((GetConfigureDirectory() / "User.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        CString name;
        CString loaded;
        ASSERT_TRUE(LoadUserCredentials(name, loaded)) << ToUtf8Std(CString(password).View());
        EXPECT_EQ(name, u"painter_1");
        EXPECT_EQ(loaded, password);
    }
    // A file written without a password is not a login.
    CString text(u"name=painter_1;pass=x");
    EscapeText(text);
    ASSERT_TRUE(ScrambleText(text, 1234, 0));
    SaveUser(text);
    CString name(u"x");
    CString password(u"y");
    EXPECT_FALSE(LoadUserCredentials(name, password));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(password.IsEmpty());
}

} // namespace
