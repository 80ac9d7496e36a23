// The shop window's picture downloads: a page's request data gives the
// server's address, so a picture reaches the server that discovery found
// without the URL's host name being looked up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/shop/explorer_image_fetch.h"
#include "shop/net/http_client.h"
#include "shop/net/tests/transport_testing.h"

namespace {

namespace fs = std::filesystem;

const std::string kPicture = "not really a PNG, but bytes all the same";

// The host names looked up while it is installed; none resolves.
std::mutex g_lookupLock;
std::vector<std::string> g_lookups;

bool RecordingLookup(const char* name, uint32_t&)
{
    std::lock_guard<std::mutex> guard(g_lookupLock);
    g_lookups.emplace_back(name);
    return false;
}

std::vector<std::string> Lookups()
{
    std::lock_guard<std::mutex> guard(g_lookupLock);
    return g_lookups;
}

class ExplorerImageFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cache = fs::temp_directory_path() / ("lumivor_image_fetch_" + std::to_string(getpid()));
        fs::remove_all(m_cache);
        fetch.Client().SetCacheFolder(CString(FromUtf8Std(m_cache.string())));
        g_lookups.clear();
        CClientSocket::SetHostLookup(RecordingLookup);
    }
    void TearDown() override
    {
        CClientSocket::SetHostLookup(nullptr);
        fs::remove_all(m_cache);
    }
    // Polls the download to its end, as the page's jobs do.
    int Finish()
    {
        for (int i = 0; i < 20000; ++i) {
            const int result = fetch.Poll();
            if (result != NExplorer::IImageFetch::kFetchRunning)
                return result;
            usleep(1000);
        }
        return NExplorer::IImageFetch::kFetchRunning;
    }

    fs::path m_cache;
    CExplorerImageFetch fetch;
};

TEST_F(ExplorerImageFetchTest, APictureGoesToTheServersAddressWithoutALookUp)
{
    COneReplyPeer peer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPicture.size()) + "\r\n\r\n" +
                       kPicture);
    const std::string host = "shop.test:" + std::to_string(peer.Port());
    const CString source(FromUtf8Std("http://" + host + "/shop/title.png"));
    const CWebRequestData server{CString(), 0x7F000001};
    ASSERT_TRUE(fetch.Start(source, &server));
    ASSERT_EQ(Finish(), NExplorer::IImageFetch::kFetchComplete);
    CMyFile body;
    ASSERT_TRUE(fetch.TakeReply(body));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.GetBuffer()), body.GetLength()), kPicture);
    EXPECT_TRUE(Lookups().empty()) << Lookups().front();
    // The server still learns the name it was asked by.
    EXPECT_NE(peer.Request().find("Host: " + host + "\r\n"), std::string::npos) << peer.Request();
}

TEST_F(ExplorerImageFetchTest, WithoutAnAddressTheHostIsLookedUp)
{
    const CString source(u"http://shop.test:9/shop/other.png");
    EXPECT_FALSE(fetch.Start(source, nullptr) && Finish() == NExplorer::IImageFetch::kFetchComplete);
    EXPECT_EQ(Lookups(), std::vector<std::string>{"shop.test"});
}

} // namespace
