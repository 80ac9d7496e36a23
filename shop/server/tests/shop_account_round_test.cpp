// The seed tool's shop, and the real server over it on a loopback port: a
// client's scrambled round through raw sockets (log in, the session's seeds
// and cookie, search, details, buying), hostile requests, and the data kept
// across a restart with --state.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/text/text_utilities.h"
#include "platform/program_folder.h"
#include "round_client.h"
#include "server_process.h"
#include "shop/protocol/scrambler.h"
#include "shop/server/shop_database.h"
#include "shop/server/shop_pages.h"
#include "shop/server/shop_server.h"
#include "shop/server/user_credentials.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The users of the seed and their passwords (make_shop_seed.cpp).
constexpr std::pair<const char*, const char*> kSeedUsers[] = {
    {"alice_painter", "Paint_2024!"}, {"bob_buyer", "Buy_Art#2024"}, {"carol_viewer", "See@Shop2024"}};

// One request sent from the source address (any of the loopback network);
// the raw reply, read until the server closes.
std::string ExchangeFrom(int port, const std::string& request, const char* source)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 20000) <= 0)
                break;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

// One seed per test program, made by the real tool; each test copies it.
class CSeedTemplate {
public:
    CSeedTemplate()
    {
        m_folder = fs::temp_directory_path() / ("lumivor_shop_seed_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        const std::string command =
            (ProgramFolder() / "make_shop_seed").string() + " '" + m_folder.string() + "' >/dev/null";
        m_made = std::system(command.c_str()) == 0;
    }
    ~CSeedTemplate() { fs::remove_all(m_folder); }
    bool Made() const { return m_made; }
    const fs::path& Folder() const { return m_folder; }

    // A fresh state folder holding a copy of the seed.
    fs::path Copy(const std::string& name) const
    {
        const fs::path target =
            fs::temp_directory_path() / ("lumivor_shop_state_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(target);
        fs::copy(m_folder, target, fs::copy_options::recursive);
        return target;
    }

private:
    fs::path m_folder;
    bool m_made = false;
};

const CSeedTemplate& Seed()
{
    static const CSeedTemplate seed;
    return seed;
}

// The advertisement of a check_server reply ("OK,<key>,<latest>,<minimum>,
// <site>,<advertisement>"): all that follows the fifth comma, as the client
// reads it.
std::string AdvertisementOf(const std::string& reply)
{
    size_t at = 0;
    for (int comma = 0; comma < 5 && at != std::string::npos; ++comma)
        at = reply.find(',', at == 0 ? 0 : at + 1);
    return at == std::string::npos ? std::string() : reply.substr(at + 1);
}

// A client whose requests come from the source address.
CRoundClient ClientFrom(int port, const char* source)
{
    return CRoundClient(
        [port, source](const std::string& request) { return ExchangeFrom(port, request, source); });
}

// The reply to a request of the client's session with another cookie.
std::string WithCookie(CRoundClient& client, const std::string& cookie, const std::string& page,
                       const std::string& query)
{
    const std::string kept = client.cookie;
    client.cookie = cookie;
    const std::string reply = client.Ask(page, query);
    client.cookie = kept;
    return reply;
}

// A publish POST of one chunk (hexadecimal bytes) with the cookie, sent from
// the source address; the reply's body, or "" without one.
std::string PostChunk(int port, const std::string& cookie, const char* source = "127.0.0.1",
                      const std::string& hex = "00ff")
{
    const std::string request = "POST /kernel_data/publish_file.asp? HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Cookie: " +
                                cookie + "\r\nContent-Length: " + std::to_string(7 + hex.size()) +
                                "\r\n\r\nbuffer=" + hex;
    return BodyOf(ExchangeFrom(port, request, source));
}

} // namespace

TEST(ShopSeed, TwoPagesOfRealDocumentsAndThreeUsers)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path folder = Seed().Copy("seed_check");
    {
        CShopDatabase database;
        QString error;
        ASSERT_TRUE(database.Open(QString::fromStdString((folder / "shop.sqlite").string()), error));
        CShopPages pages(database);
        const QString search = pages.Answer("search", {{"page", "0"}}, {}).text;
        EXPECT_TRUE(search.startsWith("OK,25,")) << search.toStdString();
        const QStringList ids = search.mid(6).split(u',');
        EXPECT_EQ(ids.size(), 20);
        EXPECT_EQ(pages.Answer("search", {{"page", "1"}}, {}).text.mid(6).split(u',').size(), 5);
        for (const auto& [name, password] : kSeedUsers) {
            EXPECT_TRUE(IsValidUserName(name) && IsValidPassword(password)) << name;
            EXPECT_EQ(pages.Answer("login", {{"name", name}, {"password", password}}, {}).loggedInUser, name);
            // Every user has room to publish a new picture, the owner of the
            // 25 products too.
            const QString newId = QStringLiteral("90000000-0000-0000-0000-0000000000%1")
                                      .arg(std::strlen(name), 2, 10, QLatin1Char('0'));
            EXPECT_EQ(pages.Answer("file_new", {{"product", newId}}, name).text, "OK") << name;
        }
        // The files: a document (a PNG preview leads it) and JPEG previews.
        for (const QString& id : ids) {
            const std::optional<QByteArray> document = pages.Download(id, "lumivor_data");
            ASSERT_TRUE(document) << id.toStdString();
            EXPECT_TRUE(document->startsWith("\x89PNG\r\n")) << id.toStdString();
            EXPECT_TRUE(document->contains("Lumivor"));
            for (const char* preview :
                 {"preview_with_background", "preview_without_background", "big_preview"})
                EXPECT_TRUE(pages.Download(id, preview).value_or("").startsWith("\xFF\xD8\xFF")) << preview;
            EXPECT_GT(pages.Download(id, "big_preview")->size(),
                      pages.Download(id, "preview_with_background")->size());
        }
    }
    EXPECT_TRUE(ReadFile(folder / "www" / "shop" / "not_published.png").rfind("\x89PNG", 0) == 0);
    // A folder that holds a shop already is never written over.
    const std::string again =
        (ProgramFolder() / "make_shop_seed").string() + " '" + folder.string() + "' 2>/dev/null";
    EXPECT_NE(std::system(again.c_str()), 0);
    fs::remove_all(folder);
}

// The search the seed's advertisement tells a newcomer to make (the words in
// quotes after "Search for") finds all 25 products: the word search reads the
// products' names and descriptions, so a maker's name finds none of them.
TEST(ShopSeed, TheSearchTheAdvertisementSuggestsFindsEveryProduct)
{
    ASSERT_TRUE(Seed().Made());
    const std::string html = ReadFile(Seed().Folder() / "advertisement.html");
    const std::string lead = "Search for \"";
    const size_t from = html.find(lead);
    ASSERT_NE(from, std::string::npos) << html;
    const size_t to = html.find('"', from + lead.size());
    ASSERT_NE(to, std::string::npos) << html;
    const QString words = QString::fromStdString(html.substr(from + lead.size(), to - from - lead.size()));
    const fs::path folder = Seed().Copy("advertised_search");
    {
        CShopDatabase database;
        QString error;
        ASSERT_TRUE(database.Open(QString::fromStdString((folder / "shop.sqlite").string()), error));
        CShopPages pages(database);
        const QString found = pages.Answer("search", {{"discription", words}, {"page", "0"}}, {}).text;
        EXPECT_TRUE(found.startsWith("OK,25,")) << words.toStdString() << ": " << found.toStdString();
    }
    fs::remove_all(folder);
}

// Every picture the shop's pages ask the server for comes from the seed's
// www/shop/ as an image of the size the page shows it.
TEST(ShopSeed, ServesEveryPictureOfTheShopPages)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("pictures");
    {
        ServerProcess server({"--state", state.string()});
        ASSERT_TRUE(server.Started());
        const struct {
            const char* path;
            const char* type;
            int width; // 0: any size
            int height;
        } kPictures[] = {
            {"shop/shop_background.jpg", "image/jpeg", 800, 2100},
            {"shop/title.png", "image/png", 60, 60},
            {"shop/my_favorite.png", "image/png", 50, 50},
            {"shop/my_product.png", "image/png", 50, 50},
            {"shop/my_own.png", "image/png", 50, 50},
            {"shop/my_structure.png", "image/png", 50, 50},
            {"shop/my_account.png", "image/png", 50, 50},
            {"shop/split_line.png", "image/png", 740, 5},
            {"shop/login.jpg", "image/jpeg", 800, 600},
            {"shop/not_published.png", "image/png", 0, 0},
        };
        for (const auto& picture : kPictures) {
            SCOPED_TRACE(picture.path);
            const std::string reply =
                RawExchange(server.HttpPort(), GetRequest(std::string("/") + picture.path)).bytes;
            EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 80);
            EXPECT_NE(reply.find(std::string("Content-Type: ") + picture.type), std::string::npos);
            const std::string body = BodyOf(reply);
            const QImage image =
                QImage::fromData(reinterpret_cast<const uchar*>(body.data()), static_cast<int>(body.size()));
            ASSERT_FALSE(image.isNull());
            if (picture.width != 0) {
                EXPECT_EQ(image.size(), QSize(picture.width, picture.height));
            }
        }
    }
    fs::remove_all(state);
}

// The seed's advertisement reaches the client as the inline HTML its panel
// shows (text of any other form shows as nothing).
TEST(ShopSeed, CheckServerTellsTheSeedsAdvertisementAsInlineHtml)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("advertisement");
    {
        ServerProcess server({"--state", state.string()});
        ASSERT_TRUE(server.Started());
        CRoundClient client(server.HttpPort());
        const std::string reply = client.Ask("check_server", Query({{"key", "0x00c0ffee"}}));
        ASSERT_EQ(reply.rfind("OK,0x00c0ffee,", 0), 0u) << reply;
        const std::string advertisement = AdvertisementOf(reply);
        EXPECT_EQ(advertisement, "data:text/html," + ReadFile(state / "advertisement.html"));
        EXPECT_NE(advertisement.find("<body"), std::string::npos) << advertisement;
        EXPECT_NE(advertisement.find("alice_painter"), std::string::npos) << advertisement;
    }
    // A state without one tells the server's own, inline HTML as well.
    fs::remove(state / "advertisement.html");
    {
        ServerProcess server({"--state", state.string()});
        ASSERT_TRUE(server.Started());
        CRoundClient client(server.HttpPort());
        const std::string advertisement =
            AdvertisementOf(client.Ask("check_server", Query({{"key", "0x1"}})));
        EXPECT_EQ(advertisement.rfind("data:text/html,<html>", 0), 0u) << advertisement;
    }
    // One too large for a reply keeps the server from starting.
    std::ofstream(state / "advertisement.html") << std::string(kMaxAdvertisementHtmlBytes + 1, 'a');
    EXPECT_FALSE(ServerProcess({"--state", state.string()}).Started());
    fs::remove_all(state);
}

TEST(ShopAccountRound, LogInSearchBuyAndKeepItAcrossARestart)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("round");
    std::string firstId;
    {
        ServerProcess server({"--state", state.string()});
        ASSERT_TRUE(server.Started());
        CRoundClient client(server.HttpPort());
        EXPECT_FALSE(client.LogIn("login", "bob_buyer", "Wrong_pass1"));
        ASSERT_TRUE(client.LogIn("login", "bob_buyer", "Buy_Art#2024"));
        const std::string settings = client.Ask("get_language_and_currency", "");
        EXPECT_NE(settings.find("currency=USD"), std::string::npos) << settings;

        const std::string search = client.Ask("search", Query({{"discription", ""}, {"page", "0"}}));
        ASSERT_EQ(search.rfind("OK,25,", 0), 0u) << search;
        const std::string ids = search.substr(6);
        firstId = ids.substr(0, ids.find(','));
        const std::string records = client.Ask("product_simple_information", Query({{"product_id", ids}}));
        EXPECT_EQ(std::count(records.begin(), records.end(), ';'), 19) << records.substr(0, 200);
        const std::string detail = client.Ask("product_detail_information", Query({{"product_id", firstId}}));
        EXPECT_NE(detail.find("buy_read_structure=true"), std::string::npos) << detail;

        EXPECT_EQ(client.Ask("buy_read_structure", Query({{"product", firstId}})), "OK");
        EXPECT_EQ(client.Ask("access", Query({{"product", firstId}})), "OK,read_structure");
        EXPECT_EQ(
            client.Ask("set_introduction_contact",
                       Query({{"introduction", "I buy; I look = I learn'--"}, {"contact", "bob@loopback"}})),
            "OK");

        // The plain pages: the document downloads without a cookie; an upload
        // that no clear_buffer opened is refused.
        const RawReply download =
            RawExchange(server.HttpPort(),
                        GetRequest("/kernel_data/download.asp?product=" + firstId + "&source=lumivor_data"));
        EXPECT_EQ(BodyOf(download.bytes).rfind("\x89PNG", 0), 0u);
        const RawReply upload = RawExchange(
            server.HttpPort(), "POST /kernel_data/publish_file.asp? HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Cookie: name=bob_buyer\r\nContent-Length: 9\r\n\r\nbuffer=00");
        EXPECT_EQ(BodyOf(upload.bytes), "Error: no upload started!");
        // The shop's pictures come from the state's static files.
        const RawReply picture = RawExchange(server.HttpPort(), GetRequest("/shop/not_published.png"));
        EXPECT_EQ(picture.bytes.rfind("HTTP/1.1 200", 0), 0u);
        EXPECT_NE(picture.bytes.find("Content-Type: image/png"), std::string::npos);
    }
    // Started again on the same state: the purchase and the texts are there.
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    CRoundClient client(server.HttpPort());
    ASSERT_TRUE(client.LogIn("login", "bob_buyer", "Buy_Art#2024"));
    const std::string mine = client.Ask("my_account", Query({{"type", "my_structure"}, {"page", "0"}}));
    EXPECT_NE(mine.find("product=" + firstId), std::string::npos) << mine;
    const std::string shown = client.Ask("display_account", Query({{"name", "bob_buyer"}, {"page", "0"}}));
    EXPECT_NE(shown.find("contact=bob%40loopback"), std::string::npos) << shown;
    EXPECT_NE(shown.find("read_structure=" + firstId), std::string::npos) << shown;
    fs::remove_all(state);
}

// Requests a client must not get through: an error reply, the server still
// answering, and the data as it was.
TEST(ShopAccountRound, HostileRequestsGetErrorsAndChangeNothing)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("hostile");
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    const int port = server.HttpPort();
    CRoundClient bob(port);
    ASSERT_TRUE(bob.LogIn("login", "bob_buyer", "Buy_Art#2024"));
    const std::string bill = bob.Ask("my_account", Query({{"type", "account_bill"}, {"page", "0"}}));

    struct Case {
        const char* what;
        std::function<std::string()> ask;
        std::string expected; // the reply begins with it
    } cases[] = {
        {"another user's cookie on bob's session",
         [&] {
             return WithCookie(bob, "name=alice_painter;", "buy_vip", Query({{"level", "1"}}));
         },
         "Error: not logged in!"},
        {"a cookie without a session",
         [&] {
             CRoundClient client(port);
             client.cookie = "name=bob_buyer;";
             return client.Ask("buy_vip", Query({{"level", "1"}}));
         },
         "Error: not logged in!"},
        {"a page of a user without a cookie",
         [&] {
             return WithCookie(bob, "", "buy_vip", Query({{"level", "1"}}));
         },
         "Error: not logged in!"},
        {"SQL in a cookie",
         [&] {
             return WithCookie(bob, "name=bob_buyer' OR '1'='1;", "buy_vip", Query({{"level", "1"}}));
         },
         "Error: not logged in!"},
        {"a cookie of an unknown user without a session",
         [&] {
             CRoundClient client(port);
             client.cookie = "name=nobody%2527;";
             return client.Ask("my_account", Query({{"type", "me"}, {"page", "0"}}));
         },
         "Error: not logged in!"},
        {"SQL in the fields",
         [&] {
             return bob.Ask("buy_vip", Query({{"level", "1); DELETE FROM balances;--"}}));
         },
         "Error"},
        {"a level past the table",
         [&] {
             return bob.Ask("buy_vip", Query({{"level", "3"}}));
         },
         "Error"},
        {"a query that unscrambles to garbage",
         [&] {
             return BodyOf(RawExchange(port, GetRequest("/kernel_data/buy_vip.asp?0000000000000000000000020!",
                                                        "Mozilla/5.0 (Windows NT 6.1;)", bob.cookie))
                               .bytes);
         },
         "Error,Checksum error!"},
        {"a 1 MB query",
         [&] {
             const RawReply reply =
                 RawExchange(port, GetRequest("/kernel_data/buy_vip.asp?" + std::string(1 << 20, 'a'),
                                              "Mozilla/5.0 (Windows NT 6.1;)", bob.cookie));
             return reply.bytes.substr(0, 12);
         },
         "HTTP/1.1 413"},
    };
    for (Case& c : cases) {
        const std::string reply = c.ask();
        EXPECT_EQ(reply.rfind(c.expected, 0), 0u) << c.what << ": " << reply;
    }
    // Still answering, and bob's money where it was.
    EXPECT_EQ(bob.Ask("my_account", Query({{"type", "account_bill"}, {"page", "0"}})), bill);
    fs::remove_all(state);
}

// The upload's POSTs carry only a cookie: they are taken only from the
// address of the session that opened the upload, while that session lasts.
TEST(ShopAccountRound, UploadChunksComeOnlyFromTheSessionThatOpenedTheUpload)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("upload");
    const std::string id = "12345678-9ABC-4def-8123-456789ABCDEF";
    {
        ServerProcess server({"--state", state.string()});
        ASSERT_TRUE(server.Started());
        const int port = server.HttpPort();
        CRoundClient bob(port);
        ASSERT_TRUE(bob.LogIn("login", "bob_buyer", "Buy_Art#2024"));
        CRoundClient carol(port);
        ASSERT_TRUE(carol.LogIn("login", "carol_viewer", "See@Shop2024"));
        ASSERT_EQ(bob.Ask("publish", Query({{"command", "clear_buffer"}, {"product_id", id}})), "OK");

        struct Case {
            const char* what;
            std::string cookie;
            const char* source;
            std::string expected;
        } cases[] = {
            {"bob from his address", "name=bob_buyer", "127.0.0.1", "OK"},
            {"bob's cookie from elsewhere", "name=bob_buyer", "127.0.0.2", "Error: not logged in!"},
            {"carol, who opened no upload", "name=carol_viewer", "127.0.0.1", "Error: no upload started!"},
            {"no cookie", "other=1", "127.0.0.1", "Error: bad upload!"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(PostChunk(port, c.cookie, c.source), c.expected) << c.what;
        // What bob's address sent, and only that, is in his upload.
        ASSERT_EQ(bob.Ask("publish",
                          Query({{"command", "move_buffer"}, {"dest", "lumivor_data"}, {"product_id", id}})),
                  "OK");
        ASSERT_EQ(bob.Ask("publish", Query({{"command", "clear_buffer"}, {"product_id", id}})), "OK");
    }
    // Started again: bob's upload buffer is kept, but the session that
    // opened it is gone, so his name alone adds nothing to it.
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(PostChunk(server.HttpPort(), "name=bob_buyer"), "Error: no upload started!");
    CShopDatabase database;
    QString error;
    ASSERT_TRUE(database.Open(QString::fromStdString((state / "shop.sqlite").string()), error))
        << error.toStdString();
    CShopStatement buffer(database, "SELECT length(data) FROM upload_buffers WHERE user = 'bob_buyer'", {});
    ASSERT_TRUE(buffer.Next());
    EXPECT_EQ(buffer.Integer(0), 0);
    CShopStatement stored(
        database, "SELECT length(data) FROM product_files WHERE source = 'lumivor_data' AND product = ?",
        {QString::fromStdString(id)});
    ASSERT_TRUE(stored.Next());
    EXPECT_EQ(stored.Integer(0), 2);
    fs::remove_all(state);
}

// A publish of a few hundred KiB in 1 KiB chunks: each chunk is a row of its
// own and every statement is done before its commit, so the database and its
// log end under twice the published bytes (plus a constant) and the document
// comes back whole.
TEST(ShopAccountRound, APublishLeavesTheFilesLinearInItsSize)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("publish_size");
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
    const fs::path database = state / "shop.sqlite";
    const fs::path log = state / "shop.sqlite-wal";
    auto filesBytes = [&] {
        std::error_code error;
        const auto logBytes = fs::file_size(log, error);
        return static_cast<int64_t>(fs::file_size(database) + (error ? 0 : logBytes));
    };
    constexpr int kChunks = 384;
    std::string expected;
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    const int port = server.HttpPort();
    const int64_t before = filesBytes();
    CRoundClient alice(port);
    ASSERT_TRUE(alice.LogIn("login", "alice_painter", "Paint_2024!"));
    ASSERT_EQ(alice.Ask("publish", Query({{"command", "clear_buffer"}, {"product_id", id}})), "OK");
    for (int k = 0; k < kChunks; ++k) {
        std::string hex;
        for (int i = 0; i < 1024; ++i) {
            static const char kDigits[] = "0123456789abcdef";
            const int byte = (k * 31 + i) & 0xff;
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
            expected += static_cast<char>(byte);
        }
        ASSERT_EQ(PostChunk(port, alice.cookie, "127.0.0.1", hex), "OK") << "chunk " << k;
    }
    ASSERT_EQ(alice.Ask("publish",
                        Query({{"command", "move_buffer"}, {"dest", "lumivor_data"}, {"product_id", id}})),
              "OK");
    ASSERT_EQ(alice.Ask("publish", Query({{"command", "small_items"},
                                          {"product_name", "Long"},
                                          {"aspect_ratio", "1"},
                                          {"product_id", id}})),
              "OK");
    const int64_t growth = filesBytes() - before;
    EXPECT_LT(growth, 2 * static_cast<int64_t>(expected.size()) + (1 << 20)) << "grew by " << growth;
    const RawReply download = RawExchange(
        port, GetRequest("/kernel_data/download.asp?product=" + id + "&source=lumivor_data"), 20000);
    EXPECT_TRUE(BodyOf(download.bytes) == expected) << BodyOf(download.bytes).size() << " bytes came back";
    fs::remove_all(state);
}

int MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// Wrong passwords of the seed's users from several peers at once, then a
// search: the passwords are hashed away from the server's loop, so the search
// is answered long before the last of the logins.
TEST(ShopAccountRound, WrongPasswordsDoNotHoldOtherRequests)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("wrong_passwords");
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    const int port = server.HttpPort();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kLogins = 9;
    std::vector<int> loginMs(kLogins, 0);
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            const std::string source = "127.0.0." + std::to_string(2 + i);
            CRoundClient guesser = ClientFrom(port, source.c_str());
            EXPECT_FALSE(guesser.LogIn("login", kSeedUsers[i % 3].first, "Wrong_guess1"));
            loginMs[static_cast<size_t>(i)] = MillisecondsSince(start);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    CRoundClient searcher(port);
    const auto searchStart = std::chrono::steady_clock::now();
    EXPECT_EQ(searcher.Ask("search", Query({{"discription", ""}, {"page", "0"}})).rfind("OK,25,", 0), 0u);
    const int searchMs = MillisecondsSince(searchStart);
    for (std::thread& login : logins)
        login.join();
    const int lastLoginMs = *std::max_element(loginMs.begin(), loginMs.end());
    EXPECT_LT(searchMs * 3, lastLoginMs) << "the search took " << searchMs << " ms";
    fs::remove_all(state);
}

// Wrong passwords in a row are refused later and later: for one name, and
// from one peer for any name. A correct login of another user is answered at
// once, from that peer as from any other.
TEST(ShopAccountRound, RepeatedWrongPasswordsAreAnsweredLaterAndLater)
{
    ASSERT_TRUE(Seed().Made());
    const fs::path state = Seed().Copy("repeated_wrong");
    ServerProcess server({"--state", state.string()});
    ASSERT_TRUE(server.Started());
    const int port = server.HttpPort();
    constexpr char kWrong[] = "Wrong_guess1";
    const struct {
        const char* what;
        const char* name;
        const char* password;
        const char* source;
        bool accepted;
        int atLeastMs;
        int underMs; // 0: no bound
    } cases[] = {
        {"alice's first wrong password", "alice_painter", kWrong, "127.0.0.2", false, 0, 0},
        {"her second", "alice_painter", kWrong, "127.0.0.2", false, 0, 0},
        {"her third is held", "alice_painter", kWrong, "127.0.0.2", false, 200, 0},
        {"her fourth is held longer", "alice_painter", kWrong, "127.0.0.2", false, 450, 0},
        {"carol's first from the same peer is held", "carol_viewer", kWrong, "127.0.0.2", false, 900, 0},
        {"bob's correct login from that peer", "bob_buyer", "Buy_Art#2024", "127.0.0.2", true, 0, 800},
        {"bob's correct login from another", "bob_buyer", "Buy_Art#2024", "127.0.0.3", true, 0, 800},
        {"carol's second from another peer", "carol_viewer", kWrong, "127.0.0.3", false, 0, 800},
        {"alice's correct login in her turn", "alice_painter", "Paint_2024!", "127.0.0.3", true, 0, 0},
    };
    for (const auto& c : cases) {
        CRoundClient client = ClientFrom(port, c.source);
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = client.Ask("login", Query({{"name", c.name}, {"password", c.password}}));
        const int ms = MillisecondsSince(start);
        EXPECT_EQ(reply.rfind("OK,", 0) == 0, c.accepted) << c.what << ": " << reply;
        EXPECT_TRUE(c.accepted || reply == "Error: wrong user name or password!") << c.what << ": " << reply;
        EXPECT_GE(ms, c.atLeastMs) << c.what;
        EXPECT_TRUE(c.underMs == 0 || ms < c.underMs) << c.what << ": " << ms << " ms";
    }
    fs::remove_all(state);
}
