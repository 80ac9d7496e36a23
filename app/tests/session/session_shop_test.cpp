// A painter's whole visit to the shop against our own shop server on
// loopback, in one program start: the file tab offers the log-in; the shop
// opens from it (a second click raises the same window); the painter types
// the name and the password into the native edit boxes, Tab between them,
// logs in and sees the name in the header; searches, goes to page 2 and back
// with the shop's tool bar, opens a product's details and changes its price
// in the price editor, visits each of the six kinds of the account's page,
// logs out (the file tab offers the log-in again); logs in as another painter
// who buys that product (the buy button, then the confirmation) and sees it
// now his own; downloads it (a download the server cuts short is refused
// with a box and changes nothing; the whole one opens as the picture and the
// title names it); paints a picture of his own, saves it and publishes it
// from the file tab (the progress dialog shows its steps), and finds it with
// its preview among his products; meets the server's faults on a search
// (garbage, a stall past the program's idle limit, a 500, a truncated reply),
// each told on the page, after which the next search works and the picture
// stays as saved; logs out, and closing the main window takes the shop with
// it. In a second start a painter who logged in makes a new picture, whose
// product information names him, and picks Chinese in the display tab: the
// open shop's page turns Chinese at once.
// The test aims through the list of the shop's widgets the window writes for
// it; every input is a real X event.
#include "app/tests/session/session_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/shop/shop_tool_bar.h"
#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "platform/program_folder.h"
#include "plugin/shell_section.h"
#include "shop/net/http_client.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kShopTitle = "^Lumivor shop -- Powered by Tessaro Explorer$";
constexpr const char* kUser = "alice_painter";
constexpr const char* kPassword = "Paint_2024!";
// A painter who owns nothing and has money to spend.
constexpr const char* kBuyer = "bob_buyer";
constexpr const char* kBuyerPassword = "Buy_Art#2024";
// The product's new price: below every price limit of the shop.
constexpr const char* kNewPrice = "12.34";
// Found in the description of every seed product: more than one page of them.
constexpr const char* kSearchWord = "picture";
// The program's limit on a reply that stalls, in this session.
constexpr uint32_t kIdleMs = 5000;

// One line of the shop window's widget list.
struct CShopItem {
    std::string kind;
    std::string name;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;

    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
};

using CItemTest = std::function<bool(const CShopItem&)>;

CItemTest PageWidget(const std::string& name)
{
    return [name](const CShopItem& item) { return item.kind == "page" && item.name == name; };
}

CItemTest PageText(const std::string& text)
{
    return [text](const CShopItem& item) { return item.kind == "page" && item.text == text; };
}

CItemTest OfKind(const std::string& kind)
{
    return [kind](const CShopItem& item) { return item.kind == kind; };
}

// The names of the products whose cards show, in a set.
std::set<std::string> ShownProducts(const std::vector<CShopItem>& items)
{
    std::set<std::string> names;
    for (const CShopItem& item : items)
        if (item.kind == "page" && item.name.rfind("name_and_discription_", 0) == 0)
            names.insert(item.text);
    return names;
}

class SessionShopTest : public SessionTest {
protected:
    void TearDown() override
    {
        SessionTest::TearDown();
        m_shopServer.Kill();
    }

    // Starts the shop server on loopback with the seed shop, and points the
    // program's server search at it; a failure says which step failed.
    testing::AssertionResult StartShopServer()
    {
        const fs::path bin = ProgramFolder();
        const fs::path state = m_folder / "shop-state";
        // The seed draws and saves every product's picture: instrumented, it
        // takes several times as long.
        const int seeded = RunProcessAndWait(
            {FromUtf8((bin / "make_shop_seed").string().c_str()), FromUtf8(state.string().c_str())},
            ScaledWaitMs(60000));
        if (seeded != 0)
            return testing::AssertionFailure() << "make_shop_seed failed (exit code " << seeded << ")";
        const fs::path ports = m_folder / "shop.ports";
        const int fd = open(ports.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return testing::AssertionFailure() << "cannot write " << ports;
        const int started =
            m_shopServer.Start({FromUtf8((bin / "lumivor_shop_server").string().c_str()), u"--state",
                                FromUtf8(state.string().c_str()), u"--address", u"127.0.0.1", u"--port", u"0",
                                u"--sntp-port", u"0", u"--time-port", u"0"},
                               false, fd);
        close(fd);
        if (started != 0)
            return testing::AssertionFailure()
                   << "lumivor_shop_server did not start (error " << started << ")";
        // The file is the server's whole output: a line "<kind> <port>" for
        // each port, among whatever else the server writes.
        std::string http, sntp, time;
        const bool listening = WaitUntil([&] {
            std::ifstream in(ports);
            for (std::string line; std::getline(in, line);) {
                std::istringstream fields(line);
                std::string kind, port, rest;
                if (!(fields >> kind >> port) || (fields >> rest) ||
                    port.find_first_not_of("0123456789") != std::string::npos)
                    continue;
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
            return testing::AssertionFailure() << "the shop server does not listen; its output ends:\n"
                                               << ServerLogEnd();
        m_httpPort = std::stoi(http);
        setenv("LUMIVOR_SHOP_SNTP", ("127.0.0.1:" + sntp).c_str(), 1);
        setenv("LUMIVOR_SHOP_TIME", ("127.0.0.1:" + time).c_str(), 1);
        setenv("LUMIVOR_SHOP_PAGES", ("http://127.0.0.1:" + http + "/discovery.html").c_str(), 1);
        return testing::AssertionSuccess();
    }

    // The shop window's widget list as it is now.
    std::vector<CShopItem> Items() const
    {
        std::vector<CShopItem> items;
        std::ifstream in(m_widgetList);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t'))
                fields.push_back(field);
            if (fields.size() != 7)
                continue;
            CShopItem item{fields[0], fields[1], fields[2]};
            item.x = std::stoi(fields[3]);
            item.y = std::stoi(fields[4]);
            item.width = std::stoi(fields[5]);
            item.height = std::stoi(fields[6]);
            items.push_back(item);
        }
        return items;
    }

    // Waits until the shop window has drawn nothing and moved nothing for a
    // second and a half (it shows what it has, images loaded), then shoots.
    void ShootQuiet(const std::string& name)
    {
        std::string last;
        auto since = SessionClock::now();
        const bool quiet = WaitUntil(
            [&] {
                std::ifstream in(m_widgetList);
                const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                if (now != last) {
                    last = now;
                    since = SessionClock::now();
                }
                return SessionClock::now() - since >= std::chrono::milliseconds(1500);
            },
            30000);
        EXPECT_TRUE(quiet) << "the shop window still draws before " << name;
        Shoot(name);
    }

    // Waits until the list shows an item that passes the test.
    bool WaitForItem(const CItemTest& test, CShopItem& found, uint32_t ms = 30000) const
    {
        return WaitUntil(
            [&] {
                for (const CShopItem& item : Items())
                    if (test(item)) {
                        found = item;
                        return true;
                    }
                return false;
            },
            ms);
    }

    // Waits for the item and clicks its centre.
    bool ClickItem(const CItemTest& test, uint32_t ms = 30000) const
    {
        CShopItem item;
        return WaitForItem(test, item, ms) && ClickAt(item.CentreX(), item.CentreY());
    }

    // Turns the wheel over the shop's page until an item that passes the test
    // shows; false when it does not come.
    bool ScrollTo(const CItemTest& test, CShopItem& found) const
    {
        CShopItem view;
        if (!WaitForItem(OfKind("view"), view))
            return false;
        for (int turn = 0; turn < 60; ++turn) {
            if (WaitForItem(test, found, 500))
                return true;
            if (!ClickAt(view.CentreX(), view.CentreY(), 5))
                return false;
        }
        return false;
    }

    // The file tab shows an icon captioned `label`.
    bool FileTabShows(const std::string& label)
    {
        return m_tool->Evaluate("Array.from(document.querySelectorAll('#panel_area .icon')).some(function(e){"
                                "return e.textContent.trim()===" +
                                page_debugger::JsonString(label) + ";})") == "true";
    }

    // Points at the hidden tool bar's grip until it has slid down, then
    // clicks its button captioned `caption`.
    bool ClickToolBarButton(const std::string& caption)
    {
        CShopItem view;
        if (!WaitForItem(OfKind("view"), view))
            return false;
        // The bar lies over the page's left part, its grip at the view's top.
        if (!MoveTo(view.x + CToolSlide::kPageX + CToolSlide::kWidth / 2, view.y + 8))
            return false;
        CShopItem button, again;
        const auto isButton = [&](const CShopItem& item) {
            return item.kind == "button" && item.text == caption;
        };
        // Shown once the button no longer moves.
        const bool settled = WaitUntil(
            [&] {
                if (!WaitForItem(isButton, button, 1000))
                    return false;
                Sleep(400);
                return WaitForItem(isButton, again, 1000) && again.y == button.y &&
                       again.height == button.height && button.height >= 10;
            },
            30000);
        return settled && ClickAt(again.CentreX(), again.CentreY());
    }

    // Types `user` and `password` into the log-in form's native edit boxes
    // and logs in; true once the header greets the user.
    bool LogIn(const std::string& user, const std::string& password)
    {
        CShopItem edit;
        if (!ClickItem(PageWidget("name")) || !WaitForItem(OfKind("edit"), edit))
            return false;
        if (!Xdo({"key", "ctrl+a"}) || !Xdo({"type", "--delay", "20", user}) ||
            !WaitForItem([&](const CShopItem& item) { return item.kind == "edit" && item.text == user; },
                         edit))
            return false;
        if (!PressKeys("Tab") || !WaitForItem(OfKind("password"), edit) ||
            !Xdo({"type", "--delay", "20", password}))
            return false;
        if (!WaitForItem(
                [&](const CShopItem& item) {
                    return item.kind == "page" && item.name == "name" && item.text == user;
                },
                edit))
            return false;
        CShopItem hello;
        return ClickItem(PageWidget("login_or_regist")) &&
               WaitForItem(
                   [&](const CShopItem& item) {
                       return item.kind == "page" && item.name == "hello" &&
                              item.text.find(user) != std::string::npos;
                   },
                   hello, 60000);
    }

    // Searches the products for `word`; the names of the first page's
    // products, empty when none came.
    std::set<std::string> Search(const std::string& word)
    {
        std::set<std::string> found;
        if (StartSearch(word))
            WaitUntil([&] { return (found = ShownProducts(Items())).size() >= 3; }, 60000);
        return found;
    }

    // Types `word` into the search box and clicks Go.
    bool StartSearch(const std::string& word)
    {
        CShopItem edit;
        return ClickItem(PageWidget("search")) && WaitForItem(OfKind("edit"), edit) &&
               Xdo({"key", "ctrl+a"}) && Xdo({"type", "--delay", "20", word}) && ClickItem(PageWidget("go"));
    }

    // The text of the page's widget `name` as it shows now; empty when it
    // does not show.
    std::string PageTextOf(const std::string& name) const
    {
        CShopItem item;
        return WaitForItem(PageWidget(name), item, 1000) ? item.text : std::string();
    }

    // A GET of the shop server on loopback by the test itself (its control
    // page, a product's file); the body, empty unless a whole 200 reply came.
    std::string ServerGet(const std::string& target) const
    {
        CHTMLClient client;
        client.SetBodyLimit(64u << 20);
        const std::string url = "http://127.0.0.1:" + std::to_string(m_httpPort) + target;
        if (!client.Get(FromUtf8(url.c_str()), nullptr, 0))
            return std::string();
        int result = kPollWaiting;
        WaitUntil([&] { return (result = client.Poll()) != kPollWaiting; }, 20000);
        if (result != kPollComplete || client.GetStatus() != 200)
            return std::string();
        CMyFile& body = client.Body();
        return std::string(reinterpret_cast<const char*>(body.GetBuffer()), body.GetLength());
    }

    // Has the server commit the fault `mode` on its next answer of `page`.
    bool Fault(const std::string& page, const std::string& mode) const
    {
        return ServerGet("/control/fault?page=" + page + "&mode=" + mode + "&count=1") == "OK";
    }

    // The "dialog" page (the message boxes and the progress), connected once.
    CPageOnScreen& DialogPage()
    {
        if (!m_dialog) {
            m_dialog = std::make_unique<CPageOnScreen>();
            m_dialog->SetWindow(g_child_window[1].load());
            EXPECT_TRUE(m_dialog->Connect(m_port, "dialog.htm")) << "no dialog page";
        }
        return *m_dialog;
    }

    // Waits for the message box titled as `title` says that shows `text`.
    bool WaitForBox(const std::string& title, const std::string& text)
    {
        return WaitUntil([&] { return FindShownWindow(title) != 0; }, 30000) &&
               DialogPage().WaitForText(text) &&
               WaitUntil([] { return IsViewable(g_child_window[1].load()); }, 5000);
    }

    // Closes the message box titled as `title` says with its OK button.
    bool ConfirmBox(const std::string& title)
    {
        return DialogPage().Click(AnswerButton("OK")) &&
               WaitUntil([&] { return FindShownWindow(title) == 0; }, 10000);
    }

    // The main window is looked up by the id it had at start, since the
    // shop's title begins as its own does.
    uint32_t CanvasFrame() override { return m_frame; }

    // Whether the top-level window `upper` lies above `lower` (xwininfo
    // lists the root's children from the top down).
    static bool IsAbove(uint32_t upper, uint32_t lower)
    {
        const std::string tree = CommandOutput({"xwininfo", "-root", "-children"});
        const auto at = [&](uint32_t window) {
            char id[32];
            snprintf(id, sizeof id, "0x%x ", window);
            return tree.find(id);
        };
        const size_t up = at(upper), down = at(lower);
        return up != std::string::npos && down != std::string::npos && up < down;
    }

    // The page's widgets and their texts, a line each, for a failure's report.
    std::string PageTexts() const
    {
        std::string texts;
        for (const CShopItem& item : Items())
            texts += item.kind + " " + item.name + ": " + item.text + "\n";
        return texts;
    }

    // The last lines of the server's log, for a failure's report.
    std::string ServerLogEnd() const
    {
        std::ifstream in(m_folder / "shop.ports");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }

    CChildProcess m_shopServer;
    fs::path m_widgetList;
    int m_httpPort = 0;
    std::unique_ptr<CPageOnScreen> m_dialog;
};

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The work id of a saved picture as the shop writes product ids; empty when
// the file does not open or the picture has none.
std::string WorkIdOf(const fs::path& path)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    if (!CDocumentFile::Open(document, FromUtf8(path.string().c_str())).ok)
        return std::string();
    const std::array<uint8_t, 16> id = document.GetWorkId();
    if (std::all_of(id.begin(), id.end(), [](uint8_t byte) { return byte == 0; }))
        return std::string();
    GUID guid;
    static_assert(sizeof guid == 16);
    memcpy(&guid, id.data(), sizeof guid);
    return ToUtf8Std(GuidToString(guid).View());
}

// Whether a file under `folder` holds exactly these bytes.
bool HoldsFileOf(const fs::path& folder, const std::string& bytes)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file(error) && entry.file_size(error) == bytes.size() &&
            FileBytes(entry.path()) == bytes)
            return true;
    return false;
}

TEST_F(SessionShopTest, APainterLogsInSearchesPagesAndLogsOut)
{
    ASSERT_TRUE(StartShopServer());
    m_widgetList = m_folder / "shop_widgets.txt";
    setenv("LUMIVOR_SHOP_WIDGET_LIST", m_widgetList.c_str(), 1);
    // A reply that stalls fails after this long instead of the program's 30 s.
    const uint32_t idleMs = ScaledWaitMs(kIdleMs);
    setenv("LUMIVOR_SHOP_IDLE_MS", std::to_string(idleMs).c_str(), 1);
    const bool started = StartProgram({}, std::string());
    for (const char* name : {"LUMIVOR_SHOP_SNTP", "LUMIVOR_SHOP_TIME", "LUMIVOR_SHOP_PAGES",
                             "LUMIVOR_SHOP_WIDGET_LIST", "LUMIVOR_SHOP_IDLE_MS"})
        unsetenv(name);
    ASSERT_TRUE(started) << "no main window with the tool panel";
    ASSERT_TRUE(ShowTab("file.png", Icon("file_open.png")));

    // Once the server is found the file tab offers the log-in.
    auto begin = SessionClock::now();
    ASSERT_TRUE(WaitUntil([&] { return FileTabShows("Login"); }, 60000)) << "no Login icon";
    Record("the server found", begin);
    m_tool->Evaluate("Array.from(document.querySelectorAll('#panel_area .icon')).forEach(function(e){"
                     "if(e.textContent.trim()==='Login')e.scrollIntoView();})");
    Sleep(300); // the panel scrolled
    Shoot("file_tab_login");
    // The new picture's empty canvas, before the shop's window lies over it.
    const QImage blank = SettledCanvasPicture(30000);
    ASSERT_FALSE(blank.isNull()) << "the canvas never settled";

    begin = SessionClock::now();
    ASSERT_TRUE(ClickIconLabelled(*m_tool, "Login"));
    uint32_t shop = 0;
    ASSERT_TRUE(WaitUntil([&] { return (shop = FindShownWindow(kShopTitle)) != 0; }, 20000))
        << "no shop window";
    CShopItem name;
    ASSERT_TRUE(WaitForItem(PageWidget("name"), name)) << "no log-in form";
    ASSERT_TRUE(WaitForItem(PageWidget("password"), name));
    Record("Login to the log-in form", begin);
    ShootQuiet("shop_opened");

    // Another click raises the same window; no second one comes.
    ASSERT_TRUE(ClickIconLabelled(*m_tool, "Login"));
    Sleep(1000);
    EXPECT_EQ(ShownWindows(kShopTitle), std::vector<uint32_t>{shop});

    // The name into the native edit box over the form, Tab to the password's.
    CShopItem edit;
    ASSERT_TRUE(ClickItem(PageWidget("name")));
    ASSERT_TRUE(WaitForItem(OfKind("edit"), edit)) << "no native edit box over the name";
    ASSERT_TRUE(Xdo({"type", "--delay", "20", kUser}));
    ASSERT_TRUE(
        WaitForItem([](const CShopItem& item) { return item.kind == "edit" && item.text == kUser; }, edit));
    ASSERT_TRUE(PressKeys("Tab"));
    ASSERT_TRUE(WaitForItem(OfKind("password"), edit)) << "Tab did not move to the password";
    ASSERT_TRUE(Xdo({"type", "--delay", "20", kPassword}));
    // The name went from the native box into the page.
    ASSERT_TRUE(WaitForItem(
        [](const CShopItem& item) {
            return item.kind == "page" && item.name == "name" && item.text == kUser;
        },
        name));
    ShootQuiet("credentials_typed");

    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("login_or_regist")));
    CShopItem hello;
    ASSERT_TRUE(WaitForItem(
        [](const CShopItem& item) {
            return item.kind == "page" && item.name == "hello" && item.text.find(kUser) != std::string::npos;
        },
        hello, 60000))
        << "the header does not greet the user";
    Record("log-in to the header", begin);
    ShootQuiet("logged_in");

    // A search of more than one page of products.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("search")));
    ASSERT_TRUE(WaitForItem(OfKind("edit"), edit)) << "no native edit box over the search";
    ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", kSearchWord}));
    ASSERT_TRUE(ClickItem(PageWidget("go")));
    std::set<std::string> firstPage;
    ASSERT_TRUE(WaitUntil([&] { return (firstPage = ShownProducts(Items())).size() >= 3; }, 60000))
        << "no products found";
    Record("search to its products", begin);
    ShootQuiet("search_results");

    // Page 2, at the paging bar below the products.
    CShopItem pageTwo;
    ASSERT_TRUE(ScrollTo(PageText("2"), pageTwo)) << "no page 2 in the paging bar";
    ShootQuiet("paging_bar");
    begin = SessionClock::now();
    ASSERT_TRUE(ClickAt(pageTwo.CentreX(), pageTwo.CentreY()));
    std::set<std::string> secondPage;
    ASSERT_TRUE(WaitUntil(
        [&] {
            secondPage = ShownProducts(Items());
            return !secondPage.empty() && secondPage != firstPage;
        },
        60000))
        << "page 2 did not come";
    Record("page 2", begin);
    ShootQuiet("page_2");

    // Back to the first page with the tool bar.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickToolBarButton("Backward")) << "no Backward button in the tool bar";
    Shoot("tool_bar_down");
    ASSERT_TRUE(WaitUntil([&] { return ShownProducts(Items()) == firstPage; }, 60000))
        << "Backward did not bring the first page back";
    Record("Backward to page 1", begin);
    ShootQuiet("back_to_page_1");

    // A product's details.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem([](const CShopItem& item) {
        return item.kind == "page" && item.name.rfind("name_and_discription_", 0) == 0;
    }));
    CShopItem download;
    ASSERT_TRUE(WaitForItem(PageText("Download to Lumivor"), download, 60000)) << "no product details";
    Record("a product's details", begin);
    ShootQuiet("product_details");

    // The painter owns the product: the price editor changes its price.
    const std::string productName = PageTextOf("name");
    ASSERT_FALSE(productName.empty()) << "no product name on the details";
    const bool wasForSale = PageTextOf("edit_price_value_control") != "Not for sale";
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("modify_edit_price"))) << "no price editor's button for the owner";
    ASSERT_TRUE(WaitForItem(PageWidget("product_detail_price"), edit)) << "the price editor did not open";
    ShootQuiet("price_editor_open");
    // A product not for sale opens the editor with its box ticked.
    CShopItem notForSale;
    if (!wasForSale) {
        ASSERT_TRUE(WaitForItem(PageWidget("product_detail_not_sale"), notForSale));
        ASSERT_TRUE(ClickAt(notForSale.CentreX(), notForSale.CentreY()));
    }
    ASSERT_TRUE(ClickItem(PageWidget("product_detail_price")));
    ASSERT_TRUE(WaitForItem(OfKind("edit"), edit)) << "no native edit box over the price";
    ASSERT_TRUE(Xdo({"key", "ctrl+a"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "20", kNewPrice}));
    ASSERT_TRUE(WaitForItem(
        [](const CShopItem& item) { return item.kind == "edit" && item.text == kNewPrice; }, edit));
    ShootQuiet("price_typed");
    // OK takes the focus from the native box, which hands its text over.
    ASSERT_TRUE(ClickItem(PageWidget("ok_button")));
    CShopItem price;
    const auto showsNewPrice = [](const CShopItem& item) {
        // After the currency's symbol.
        const std::string ending = kNewPrice;
        return item.kind == "page" && item.name == "edit_price_value_control" &&
               item.text.size() > ending.size() &&
               item.text.compare(item.text.size() - ending.size(), ending.size(), ending) == 0;
    };
    ASSERT_TRUE(WaitForItem(showsNewPrice, price, 60000)) << "the new price does not show";
    Record("a price changed", begin);
    ShootQuiet("price_changed");

    // Each kind of the account's page, from the header's links and the
    // greeting: its title shows.
    const struct {
        const char* link;
        std::string title;
        const char* shot;
    } kAccountPages[] = {
        {"my_favorite_text", "My favorite", "account_my_favorite"},
        {"my_product_text", "My works", "account_i_producted"},
        {"my_own_text", "I own", "account_i_own"},
        {"my_structure_text", "My structure", "account_my_structure"},
        {"my_account_text", "Account bill", "account_bill"},
        {"hello", kUser, "account_me"},
    };
    for (const auto& page : kAccountPages) {
        SCOPED_TRACE(page.link);
        begin = SessionClock::now();
        ASSERT_TRUE(ClickItem(PageWidget(page.link))) << "no header link";
        CShopItem title;
        ASSERT_TRUE(WaitForItem(
            [&](const CShopItem& item) {
                return item.kind == "page" && item.name == "name" && item.text == page.title;
            },
            title, 60000))
            << "the account's page did not come";
        Record(page.shot, begin);
        ShootQuiet(page.shot);
    }

    // Logging out: the shop shows the log-in form, the file tab the log-in.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("logout")));
    ASSERT_TRUE(WaitUntil([&] { return FileTabShows("Login"); }, 60000)) << "no Login after the log-out";
    EXPECT_TRUE(WaitForItem(PageWidget("login_or_regist"), download)) << "no log-in form after the log-out";
    Record("log-out", begin);
    ShootQuiet("logged_out");

    // Another painter buys the product whose price was changed.
    begin = SessionClock::now();
    ASSERT_TRUE(LogIn(kBuyer, kBuyerPassword)) << "the buyer is not greeted";
    Record("the buyer's log-in", begin);
    ASSERT_FALSE(Search(kSearchWord).empty()) << "no products found for the buyer";
    CShopItem card;
    ASSERT_TRUE(ScrollTo(
        [&](const CShopItem& item) {
            return item.kind == "page" && item.name.rfind("name_and_discription_", 0) == 0 &&
                   item.text.rfind(productName + " -- ", 0) == 0; // the name, then the description
        },
        card))
        << "the product does not show to the buyer";
    ASSERT_TRUE(ClickAt(card.CentreX(), card.CentreY()));
    ASSERT_TRUE(WaitForItem(showsNewPrice, price, 60000)) << "the buyer does not see the new price";
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("buy_edit"))) << "no Buy button for the buyer";
    CShopItem confirm;
    ASSERT_TRUE(WaitForItem(PageWidget("confirm"), confirm)) << "no confirmation";
    ShootQuiet("buy_confirmation");
    ASSERT_TRUE(ClickItem(PageWidget("ok_button")));
    // The page reloads: the buyer owns the product and may price it.
    CShopItem owner;
    ASSERT_TRUE(WaitForItem(
        [](const CShopItem& item) {
            return item.kind == "page" && item.name == "owner_value_control" && item.text == kBuyer;
        },
        owner, 60000))
        << "the buyer does not show as the owner";
    EXPECT_TRUE(WaitForItem(PageWidget("modify_edit_price"), owner)) << "no price editor for the new owner";
    EXPECT_FALSE(WaitForItem(PageWidget("buy_edit"), owner, 1000)) << "the Buy button still shows";
    Record("a purchase", begin);
    ShootQuiet("bought");

    // A download that comes truncated is refused with a box; the picture
    // stays, and no file is left of it.
    const fs::path cache = m_program_folder / "CookieAndTempl";
    const auto downloads = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(cache, error))
            if (entry.path().filename().string().rfind("download_", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    const std::string newTitle = WindowName(m_frame);
    ASSERT_TRUE(Fault("download", "truncated"));
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageText("Download to Lumivor")));
    ASSERT_TRUE(WaitForBox("^Error$", "Unable to download Lumivor file with product id = "))
        << "no box says the download failed";
    Record("a truncated download to its box", begin);
    Shoot("download_truncated");
    ASSERT_TRUE(ConfirmBox("^Error$")) << "OK did not close the box";
    EXPECT_EQ(WindowName(m_frame), newTitle) << "the picture changed";
    EXPECT_TRUE(downloads().empty()) << "a truncated download was kept";

    // "Download to Lumivor": the product opens as the picture, from a file
    // of its own, and the main window comes up with it.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageText("Download to Lumivor")));
    std::string downloadedTitle;
    ASSERT_TRUE(WaitUntil(
        [&] {
            downloadedTitle = WindowName(m_frame);
            return downloadedTitle.rfind("Lumivor " + (cache / "download_").string(), 0) == 0;
        },
        60000))
        << "the title does not name the download: " << downloadedTitle;
    Record("download to the title", begin);
    ASSERT_TRUE(WaitUntil([&] { return IsAbove(m_frame, shop); }, 20000))
        << "the main window did not come up";
    // The canvas may settle on its empty picture while the download still
    // renders.
    QImage downloaded;
    EXPECT_TRUE(WaitUntil(
        [&] {
            downloaded = SettledCanvasPicture(30000);
            return !downloaded.isNull() && DifferingShare(blank, downloaded, 8) > 0.02;
        },
        60000))
        << "the canvas does not show the download";
    Record("download to the settled canvas", begin);
    Shoot("downloaded");
    ASSERT_EQ(downloads().size(), 1u);
    const std::string downloadedBytes = FileBytes(downloads().front());

    // A picture of the buyer's own: a new one with a hair block, saved.
    ASSERT_TRUE(ShowTab("file.png", Icon("file_new.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("file_new.png")));
    ASSERT_TRUE(WaitUntil([&] { return WindowName(m_frame) == newTitle; })) << "no new picture";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    const fs::path published = m_folder / "published.lumivor";
    ASSERT_TRUE(SaveThrough("file_save_as.png", published.string(), "save as"));
    ASSERT_TRUE(WaitUntil([&] { return WindowName(m_frame) == "Lumivor " + published.string(); }))
        << "the title does not name the file";
    EXPECT_EQ(FileBytes(downloads().front()), downloadedBytes) << "the download's file was written";

    // The file tab's Publish: the progress dialog shows its steps, then goes,
    // and the shop's window, hidden meanwhile, comes back.
    ASSERT_TRUE(ShowTab("file.png", Icon("publish.png")));
    CPageOnScreen& dialog = DialogPage();
    // The page keeps each text and counts the dialog shows, in order, and
    // counts the progress views it begins (told when no dialog comes).
    ASSERT_EQ(
        dialog.Evaluate(
            "(function(){window.sessionProgress=[];var t=document.getElementById('progress-text'),"
            "b=document.getElementById('progress-bars');window.sessionStarted=0;"
            "new MutationObserver(function(){++window.sessionStarted;}).observe("
            "document.getElementById('progress-title'),{childList:true,subtree:true,characterData:true});"
            "var o=new MutationObserver(function(){"
            "var l=t.textContent+' |'+Array.from(b.querySelectorAll('.count')).map(function(e){"
            "return ' '+e.textContent;}).join('');var p=window.sessionProgress;"
            "if(!p.length||p[p.length-1]!==l)p.push(l);});o.observe(t,{childList:true,subtree:true,"
            "characterData:true});o.observe(b,{childList:true,subtree:true,characterData:true});"
            "return 'watching';})()"),
        "watching");
    // The dialog's page reads the publish's state on the program's 100 ms
    // timer, so a publish over loopback can go by between two reads, and
    // its dialog between two screen reads: the server answers the upload's
    // first part two seconds late, which holds the dialog and an upload step
    // long enough to be seen whatever the machine's speed.
    ASSERT_TRUE(Fault("publish", "slow&delay=2000"));
    begin = SessionClock::now();
    ASSERT_TRUE(ClickIconLabelled(*m_tool, "Publish"));
    ASSERT_TRUE(WaitUntil([&] { return FindShownWindow("^Publish$") != 0; }, 30000))
        << "no progress dialog; the dialog's page began a progress "
        << dialog.Evaluate("String(window.sessionStarted)")
        << " times and shows: " << dialog.Evaluate("document.body.innerText")
        << "; the panel shows: " << m_tool->Evaluate("document.body.innerText");
    Record("Publish to the progress dialog", begin);
    // The dialog grows to its bars a moment after it shows: the picture is
    // taken once its Cancel button is inside it (or as it is, a second on).
    WaitUntil(
        [&] {
            return dialog.Evaluate("(function(){var r=document.getElementById('progress-cancel')"
                                   ".getBoundingClientRect();return String(r.height>0&&"
                                   "r.bottom<=window.innerHeight);})()") == "true";
        },
        1000);
    Shoot("publish_progress");
    ASSERT_TRUE(WaitUntil([&] { return FindShownWindow("^Publish$") == 0; }, 120000))
        << "the progress dialog stays";
    Record("a publish", begin);
    std::vector<std::string> steps;
    {
        std::stringstream lines(dialog.Evaluate("window.sessionProgress.join('~')"));
        std::string line;
        while (std::getline(lines, line, '~'))
            steps.push_back(line);
    }
    for (const std::string& step : steps)
        m_timings += "  progress: " + step + "\n";
    const auto saw = [&](const std::string& text) {
        return std::any_of(steps.begin(), steps.end(),
                           [&](const std::string& step) { return step.rfind(text, 0) == 0; });
    };
    // The dialog shows the publish's state each time it polls it: the late
    // answer holds an upload step long enough to show, and the steps shown
    // come in their order.
    EXPECT_TRUE(saw("Rendering") || saw("Uploading")) << "the progress showed no step";
    const auto firstUpload = std::find_if(
        steps.begin(), steps.end(), [](const std::string& step) { return step.rfind("Uploading", 0) == 0; });
    EXPECT_TRUE(std::none_of(firstUpload, steps.end(), [](const std::string& step) {
        return step.rfind("Rendering", 0) == 0;
    })) << "a preview was rendered after the upload began";
    // A failure would show its box before the shop comes back.
    ASSERT_TRUE(WaitUntil(
        [&] { return FindShownWindow(kShopTitle) == shop || FindShownWindow("^Publish error$") != 0; },
        20000))
        << "the shop stays hidden";
    ASSERT_EQ(FindShownWindow("^Publish error$"), 0u)
        << "the publish failed: " << DialogPage().Evaluate("document.body.innerText");
    // The file tab's user icon brings the shop's window up again.
    ASSERT_TRUE(ShowTab("file.png", Icon("shop.png")));
    ASSERT_TRUE(ClickIconLabelled(*m_tool, kBuyer));
    ASSERT_TRUE(WaitUntil([&] { return IsAbove(shop, m_frame); }, 20000)) << "the shop did not come up";
    ShootQuiet("published");

    // The work got an id, was saved with it, and the shop holds its preview.
    const std::string workId = WorkIdOf(published);
    ASSERT_FALSE(workId.empty()) << "the saved picture has no work id";
    EXPECT_EQ(BlockTypesIn(published.string()), std::vector<int32_t>({BlockTypeHair}));
    const std::string preview =
        ServerGet("/kernel_data/download.asp?product=" + workId + "&source=preview_with_background");
    ASSERT_FALSE(preview.empty()) << "the shop has no preview of the work";

    // The buyer's own products list the published work with its preview,
    // fetched from the shop into the program's cache and drawn on its card.
    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("my_product_text"))) << "no header link";
    CShopItem listed;
    ASSERT_TRUE(WaitForItem(PageWidget("image_" + workId), listed, 60000))
        << "the published work is not listed";
    EXPECT_TRUE(WaitUntil([&] { return HoldsFileOf(m_program_folder, preview); }, 30000))
        << "the preview did not come from the shop";
    Record("the published work listed", begin);
    ShootQuiet("published_listed");
    QImage screen;
    ASSERT_TRUE(screen.load(QString::fromStdString((m_artefacts / "published_listed.png").string())));
    // The hair's dark strands on the pale canvas: none before the preview
    // is drawn.
    const QImage shown = screen.copy(listed.x, listed.y, listed.width, listed.height);
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 80 ? 1 : 0;
    EXPECT_GT(dark, 200) << "the card shows no preview";

    // The server's faults on a search: each says so on the page, the next
    // search works, and the picture stays as it was saved.
    const std::string savedBytes = FileBytes(published);
    const struct {
        std::string mode;
        const char* message;
        const char* shot;
    } kFaults[] = {
        // A garbled reply fails the reply check.
        {"garbage", "Server search error: Error,Checksum error!", "fault_garbage"},
        {"slow&delay=" + std::to_string(4 * idleMs), "Can not get search information from the server!",
         "fault_slow"},
        // So does an error page in place of the shop's text.
        {"500", "Server search error: Error,Checksum error!", "fault_500"},
        {"truncated", "Can not get search information from the server!", "fault_truncated"},
    };
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.mode);
        ASSERT_TRUE(Fault("search", fault.mode));
        begin = SessionClock::now();
        ASSERT_TRUE(StartSearch(kSearchWord));
        CShopItem message;
        ASSERT_TRUE(WaitForItem(PageWidget("search_result_error_message"), message, 60000))
            << "no message on the page";
        Record(fault.shot, begin);
        EXPECT_EQ(message.text, fault.message);
        ShootQuiet(fault.shot);
        begin = SessionClock::now();
        const bool found = !Search(kSearchWord).empty();
        Record(std::string(fault.shot) + ", the next search", begin);
        if (!found)
            Shoot(std::string(fault.shot) + ", the next search");
        EXPECT_TRUE(found) << "the next search found nothing; the page shows:\n"
                           << PageTexts() << "the server " << (m_shopServer.TryReap() ? "ended" : "runs")
                           << "; its log ends:\n"
                           << ServerLogEnd();
        EXPECT_EQ(WindowName(m_frame), "Lumivor " + published.string()) << "the picture changed";
        EXPECT_EQ(FileBytes(published), savedBytes) << "the saved picture changed";
    }

    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("logout")));
    ASSERT_TRUE(WaitUntil([&] { return FileTabShows("Login"); }, 60000))
        << "no Login after the buyer's log-out";
    Record("the buyer's log-out", begin);

    // The main window's close takes the shop window with it.
    ASSERT_TRUE(SendDeleteWindow(m_frame));
    EXPECT_EQ(WaitForEnd(20000), 0);
    m_shopServer.Kill(); // it shares the test's section name
    EXPECT_TRUE(NothingOfThisSectionRuns());
}

} // namespace

// Logged in, the painter makes a new picture: its product information names
// him as the productor. Then he picks Chinese in the display tab, and the
// shop's page shows Chinese at once, without a reload of his own.
TEST_F(SessionShopTest, NewPicturesNameThePainterAndTheShopFollowsTheLanguage)
{
    ASSERT_TRUE(StartShopServer());
    m_widgetList = m_folder / "shop_widgets.txt";
    setenv("LUMIVOR_SHOP_WIDGET_LIST", m_widgetList.c_str(), 1);
    const bool started = StartProgram({}, std::string());
    for (const char* name :
         {"LUMIVOR_SHOP_SNTP", "LUMIVOR_SHOP_TIME", "LUMIVOR_SHOP_PAGES", "LUMIVOR_SHOP_WIDGET_LIST"})
        unsetenv(name);
    ASSERT_TRUE(started) << "no main window with the tool panel";
    ASSERT_TRUE(ShowTab("file.png", Icon("file_open.png")));
    ASSERT_TRUE(WaitUntil([&] { return FileTabShows("Login"); }, 60000)) << "no Login icon";
    ASSERT_TRUE(ClickIconLabelled(*m_tool, "Login"));
    uint32_t shop = 0;
    ASSERT_TRUE(WaitUntil([&] { return (shop = FindShownWindow(kShopTitle)) != 0; }, 20000))
        << "no shop window";
    ASSERT_TRUE(LogIn(kUser, kPassword)) << PageTexts();
    ASSERT_EQ(PageTextOf("my_favorite_text"), "My favorite");
    // The shop beside the tool panel, not over it.
    ASSERT_TRUE(Xdo({"windowsize", "--sync", std::to_string(shop), "640", "560"}));
    ASSERT_TRUE(Xdo({"windowmove", "--sync", std::to_string(shop), "0", "420"}));

    // A new picture, and its product information.
    ASSERT_TRUE(ShowTab("file.png", Icon("file_new.png")));
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("file_new.png")));
    Sleep(500);
    ASSERT_TRUE(m_tool->WaitAndClick(Icon("product_information.png")));
    uint32_t form = 0;
    ASSERT_TRUE(WaitUntil([&] { return (form = FindShownWindow("^Product information$")) != 0; }))
        << "no form";
    ASSERT_TRUE(DialogPage().WaitForText("Product name")) << "the form shows no name field";
    EXPECT_TRUE(DialogPage().Shows(kUser)) << "the new picture's productor is not the painter";
    EXPECT_FALSE(DialogPage().Shows("Anonymous"));
    Shoot("new_picture_productor");
    ASSERT_TRUE(SendDeleteWindow(form));
    ASSERT_TRUE(WaitUntil([&] { return FindShownWindow("^Product information$") == 0; }, 10000))
        << "the form stayed";

    // The display tab's language list.
    ASSERT_TRUE(ShowTab("display.png", Icon("set_background.png")));
    ASSERT_TRUE(m_tool->WaitAndClick("#panel_area select"));
    Sleep(300);
    ASSERT_TRUE(PressKeys("Down"));
    ASSERT_TRUE(PressKeys("Return"));
    CShopItem header;
    EXPECT_TRUE(
        WaitForItem(PageText("\xE6\x88\x91\xE7\x9A\x84\xE6\x94\xB6\xE8\x97\x8F"), header, 30000)) // 我的收藏
        << "the shop's page stayed in English:\n"
        << PageTexts();
    ShootQuiet("shop_after_language_switch");
    ASSERT_TRUE(SendDeleteWindow(m_frame));
    EXPECT_EQ(WaitForEnd(20000), 0);
    m_shopServer.Kill(); // it shares the test's section name
    EXPECT_TRUE(NothingOfThisSectionRuns());
}
