// The shop window against our own shop server on loopback: the painter opens
// it from the file tab (Login), a second click raises the same window, and
// closing the main window closes the shop with it, the program ending
// cleanly.
#include "app/tests/session/session_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "app/tests/start/window_close.h"
#include "foundation/testing/wait_until.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kShopTitle = "^Lumivor shop -- Powered by Tessaro Explorer$";

class SessionShopTest : public SessionTest {
protected:
    void TearDown() override
    {
        SessionTest::TearDown();
        m_shopServer.Kill();
    }

    // Starts the shop server on loopback with the seed shop, and points the
    // program's server search at it; false when it does not listen.
    bool StartShopServer()
    {
        const fs::path bin = ProgramFolder();
        const fs::path state = m_folder / "shop-state";
        if (RunProcessAndWait(
                {FromUtf8((bin / "make_shop_seed").string().c_str()), FromUtf8(state.string().c_str())},
                60000) != 0)
            return false;
        const fs::path ports = m_folder / "shop.ports";
        const int fd = open(ports.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const int started =
            m_shopServer.Start({FromUtf8((bin / "lumivor_shop_server").string().c_str()), u"--state",
                                FromUtf8(state.string().c_str()), u"--address", u"127.0.0.1", u"--port", u"0",
                                u"--sntp-port", u"0", u"--time-port", u"0"},
                               false, fd);
        close(fd);
        if (started != 0)
            return false;
        std::string http, sntp, time;
        const bool listening = WaitUntil([&] {
            std::ifstream in(ports);
            std::string kind, port;
            while (in >> kind >> port) {
                if (kind == "http")
                    http = port;
                else if (kind == "sntp")
                    sntp = port;
                else if (kind == "time")
                    time = port;
            }
            return !http.empty();
        });
        if (!listening)
            return false;
        setenv("LUMIVOR_SHOP_SNTP", ("127.0.0.1:" + sntp).c_str(), 1);
        setenv("LUMIVOR_SHOP_TIME", ("127.0.0.1:" + time).c_str(), 1);
        setenv("LUMIVOR_SHOP_PAGES", ("http://127.0.0.1:" + http + "/discovery.html").c_str(), 1);
        return true;
    }

    CChildProcess m_shopServer;
};

TEST_F(SessionShopTest, OpensFromTheFileTabOnceAndClosesWithTheMainWindow)
{
    ASSERT_TRUE(StartShopServer()) << "the shop server did not start";
    const bool started = StartProgram({}, std::string());
    unsetenv("LUMIVOR_SHOP_SNTP");
    unsetenv("LUMIVOR_SHOP_TIME");
    unsetenv("LUMIVOR_SHOP_PAGES");
    ASSERT_TRUE(started) << "no main window with the tool panel";
    ASSERT_TRUE(ShowTab("file.png", Icon("file_open.png")));

    // Once the server is found the file tab offers the log-in.
    const auto begin = SessionClock::now();
    ASSERT_TRUE(WaitUntil([&] { return ClickIconLabelled(*m_tool, "Login"); }, 60000)) << "no Login icon";
    uint32_t shop = 0;
    ASSERT_TRUE(WaitUntil([&] { return (shop = FindShownWindow(kShopTitle)) != 0; }, 20000))
        << "no shop window";
    Record("Login to the shop window", begin);
    EXPECT_TRUE(WaitUntil([&] { return IsViewable(shop); }, 5000));
    Sleep(1500); // the first page is drawn
    Shoot("shop_opened");

    // Another click raises the same window; no second one comes.
    ASSERT_TRUE(ClickIconLabelled(*m_tool, "Login"));
    Sleep(1000);
    EXPECT_EQ(ShownWindows(kShopTitle), std::vector<uint32_t>{shop});

    // The main window's close takes the shop window with it.
    ASSERT_TRUE(SendDeleteWindow(m_frame));
    EXPECT_EQ(WaitForEnd(20000), 0);
    m_shopServer.Kill(); // it shares the test's section name
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOfThisSection().empty(); }, 20000))
        << "processes left running";
}

} // namespace
