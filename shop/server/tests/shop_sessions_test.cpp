// The sessions of the shop server: a user's logins beyond the cap end that
// user's own oldest session and never another user's, and a session idle for
// too long ends.
#include <gtest/gtest.h>

#include <QHostAddress>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "round_client.h"
#include "server_process.h"
#include "shop/server/shop_database.h"
#include "shop/server/shop_pages.h"
#include "shop/server/shop_server.h"
#include "shop/server/user_credentials.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Pass_word1";
constexpr char kChecksumError[] = "Error,Checksum error!";

// A new shop database holding the users, each with kPassword hashed in one
// iteration, so that thousands of logins take no time in hashing.
fs::path MakeShop(const std::string& name, std::initializer_list<const char*> users)
{
    const fs::path folder =
        fs::temp_directory_path() / ("lumivor_shop_sessions_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "shop.sqlite";
    CShopDatabase database;
    QString error;
    EXPECT_TRUE(database.Open(QString::fromStdString(path.string()), error)) << error.toStdString();
    CShopPages pages(database);
    for (const char* user : users) {
        EXPECT_TRUE(pages.CreateUser(user, kPassword, error)) << error.toStdString();
        const PasswordHash quick = HashPassword(kPassword, 1);
        EXPECT_TRUE(database.Execute("UPDATE users SET salt = ?, hash = ?, iterations = ? WHERE name = ?",
                                     {quick.salt, quick.hash, 1, QString::fromLatin1(user)}));
    }
    return path;
}

// A request of a client that is logged in; "OK..." while its session lasts.
std::string AskSettings(CRoundClient& client)
{
    return client.Ask("get_language_and_currency", "");
}

} // namespace

TEST(ShopServerSessions, TenThousandAndOneLoginsOfOneUserLeaveAnotherUsersSession)
{
    const fs::path database = MakeShop("flood", {"other_user", "flood_user"});
    {
        ServerProcess server({"--database", database.string()});
        ASSERT_TRUE(server.Started());
        CRoundClient other(server.HttpPort());
        ASSERT_TRUE(other.LogIn("login", "other_user", kPassword));
        const std::string settings = AskSettings(other);
        ASSERT_EQ(settings.rfind("OK", 0), 0u) << settings;

        CRoundClient first(server.HttpPort());
        ASSERT_TRUE(first.LogIn("login", "flood_user", kPassword));
        // One login request sent again and again (a logged-out client's seeds
        // belong to no session, so the server takes them each time): the test
        // spares itself the scrambling of each. Every answer opens a session
        // ("OK,<session 1>,<session 2>", scrambled, far longer than an error).
        const std::string login =
            CRoundClient(server.HttpPort())
                .Request("login", Query({{"name", "flood_user"}, {"password", kPassword}}));
        for (int i = 0; i < 9999; ++i) {
            const RawReply reply = RawExchange(server.HttpPort(), login);
            ASSERT_NE(reply.bytes.find("\r\nSet-Cookie: name=flood_user\r\n"), std::string::npos) << i;
        }
        CRoundClient latest(server.HttpPort());
        ASSERT_TRUE(latest.LogIn("login", "flood_user", kPassword)); // the 10,001st

        EXPECT_EQ(AskSettings(other), settings);
        EXPECT_EQ(AskSettings(first), kChecksumError) << "the flooding user's own oldest session ends";
        EXPECT_EQ(AskSettings(latest).rfind("OK", 0), 0u);
    }
    fs::remove_all(database.parent_path());
}

// The same rules with a small cap and a clock of the test's own, on the
// server's answers without sockets.
class SessionRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_database = MakeShop("rules", {"alice_painter", "bob_buyer"});
        ShopServerOptions options;
        options.databasePath = QString::fromStdString(m_database.string());
        options.timeWindowSeconds = 0;
        options.sessionsPerUser = 3;
        options.sessionIdleSeconds = 60;
        options.clockMs = [this] { return m_nowMs; };
        m_server = std::make_unique<CShopServer>(options);
        QString error;
        ASSERT_TRUE(m_server->Start(error)) << error.toStdString();
    }
    void TearDown() override
    {
        m_server.reset();
        fs::remove_all(m_database.parent_path());
    }

    // A client whose requests go straight to the server's answers.
    CRoundClient Client()
    {
        return CRoundClient([this](const std::string& bytes) {
            HttpRequest request;
            qsizetype consumed = 0;
            if (ParseHttpRequest(QByteArray::fromStdString(bytes), request, consumed) !=
                ERequestParse::Complete)
                return std::string();
            const CShopServer::Answer answer =
                m_server->Respond(request, QHostAddress::LocalHost, QHostAddress::LocalHost, 80);
            std::string reply;
            for (const SendStep& step : FormatResponse(answer.response, answer.fault, answer.parameters))
                reply += step.bytes.toStdString();
            return reply;
        });
    }

    void Wait(int seconds) { m_nowMs += seconds * 1000ll; }
    CShopServer& Server() { return *m_server; }

private:
    fs::path m_database;
    std::unique_ptr<CShopServer> m_server;
    qint64 m_nowMs = 1000000;
};

TEST_F(SessionRules, ALoginBeyondTheCapEndsTheUsersOwnOldestSession)
{
    CRoundClient bob = Client();
    ASSERT_TRUE(bob.LogIn("login", "bob_buyer", kPassword));
    std::vector<CRoundClient> alice(4, Client());
    for (CRoundClient& client : alice)
        ASSERT_TRUE(client.LogIn("login", "alice_painter", kPassword));
    // Registering opens a session too, and counts toward the new user's cap only.
    CRoundClient carol = Client();
    ASSERT_TRUE(carol.LogIn("regist", "carol_viewer", kPassword));

    const struct {
        const char* who;
        CRoundClient& client;
        bool open;
    } cases[] = {
        {"bob", bob, true},
        {"alice's first", alice[0], false},
        {"alice's second", alice[1], true},
        {"alice's third", alice[2], true},
        {"alice's fourth", alice[3], true},
        {"carol", carol, true},
    };
    for (const auto& c : cases) {
        const std::string reply = AskSettings(c.client);
        EXPECT_EQ(reply.rfind("OK", 0) == 0, c.open) << c.who << ": " << reply;
        if (!c.open) {
            EXPECT_EQ(reply, kChecksumError) << c.who;
        }
    }
}

TEST_F(SessionRules, ASessionIdleTooLongEndsAndAUsedOneLasts)
{
    CRoundClient bob = Client();
    ASSERT_TRUE(bob.LogIn("login", "bob_buyer", kPassword));
    CRoundClient alice = Client();
    ASSERT_TRUE(alice.LogIn("login", "alice_painter", kPassword));

    Wait(59);
    ASSERT_EQ(AskSettings(bob).rfind("OK", 0), 0u); // bob's session is used again
    Wait(2);
    EXPECT_EQ(AskSettings(alice), kChecksumError) << "idle for 61 s";
    EXPECT_EQ(AskSettings(bob).rfind("OK", 0), 0u) << "idle for 2 s";
    // A new login of the user whose session ended opens a fresh one.
    ASSERT_TRUE(alice.LogIn("login", "alice_painter", kPassword));
    EXPECT_EQ(AskSettings(alice).rfind("OK", 0), 0u);
}

// When all users together hold as many sessions as the server keeps, a login
// is refused rather than ending someone's session; once some end by age, a
// login is taken again.
TEST_F(SessionRules, AFullServerRefusesALoginAndEndsNoSession)
{
    CRoundClient bob = Client();
    ASSERT_TRUE(bob.LogIn("login", "bob_buyer", kPassword));
    for (int i = 0; i < 9999; ++i)
        Server().AddSession(1000 + i, 1, QStringLiteral("user_%1").arg(i));
    Wait(30);

    CRoundClient alice = Client();
    EXPECT_FALSE(alice.LogIn("login", "alice_painter", kPassword));
    EXPECT_EQ(alice.Ask("login", Query({{"name", "alice_painter"}, {"password", kPassword}})),
              "Error: the shop is busy, please try again later!");
    EXPECT_EQ(AskSettings(bob).rfind("OK", 0), 0u);

    Wait(31); // the 9999 were idle for 61 s
    ASSERT_TRUE(alice.LogIn("login", "alice_painter", kPassword));
    EXPECT_EQ(AskSettings(alice).rfind("OK", 0), 0u);
    EXPECT_EQ(AskSettings(bob).rfind("OK", 0), 0u);
}
