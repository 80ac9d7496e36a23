// A painter's whole visit to the shop against our own shop server on
// loopback, in one program start: the file tab offers the log-in; the shop
// opens from it (a second click raises the same window); the painter types
// the name and the password into the native edit boxes, Tab between them,
// logs in and sees the name in the header; searches, goes to page 2 and back
// with the shop's tool bar, opens a product's details and changes its price
// in the price editor, visits each of the six kinds of the account's page,
// logs out (the file tab offers the log-in again); logs in as another painter
// who buys that product (the buy button, then the confirmation) and sees it
// now his own, logs out, and closing the main window takes the shop with it.
// The test aims through the list of the shop's widgets the window writes for
// it; every input is a real X event.
#include "app/tests/session/session_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/shop/shop_tool_bar.h"
#include "app/tests/start/window_close.h"
#include "foundation/testing/wait_until.h"
#include "platform/program_folder.h"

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
        CShopItem edit;
        std::set<std::string> found;
        if (!ClickItem(PageWidget("search")) || !WaitForItem(OfKind("edit"), edit) ||
            !Xdo({"key", "ctrl+a"}) || !Xdo({"type", "--delay", "20", word}) || !ClickItem(PageWidget("go")))
            return found;
        WaitUntil([&] { return (found = ShownProducts(Items())).size() >= 3; }, 60000);
        return found;
    }

    // The text of the page's widget `name` as it shows now; empty when it
    // does not show.
    std::string PageTextOf(const std::string& name) const
    {
        CShopItem item;
        return WaitForItem(PageWidget(name), item, 1000) ? item.text : std::string();
    }

    CChildProcess m_shopServer;
    fs::path m_widgetList;
};

TEST_F(SessionShopTest, APainterLogsInSearchesPagesAndLogsOut)
{
    ASSERT_TRUE(StartShopServer()) << "the shop server did not start";
    m_widgetList = m_folder / "shop_widgets.txt";
    setenv("LUMIVOR_SHOP_WIDGET_LIST", m_widgetList.c_str(), 1);
    const bool started = StartProgram({}, std::string());
    for (const char* name :
         {"LUMIVOR_SHOP_SNTP", "LUMIVOR_SHOP_TIME", "LUMIVOR_SHOP_PAGES", "LUMIVOR_SHOP_WIDGET_LIST"})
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
        {"my_product_text", "I producted", "account_i_producted"},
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

    begin = SessionClock::now();
    ASSERT_TRUE(ClickItem(PageWidget("logout")));
    ASSERT_TRUE(WaitUntil([&] { return FileTabShows("Login"); }, 60000))
        << "no Login after the buyer's log-out";
    Record("the buyer's log-out", begin);

    // The main window's close takes the shop window with it.
    ASSERT_TRUE(SendDeleteWindow(m_frame));
    EXPECT_EQ(WaitForEnd(20000), 0);
    m_shopServer.Kill(); // it shares the test's section name
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOfThisSection().empty(); }, 20000))
        << "processes left running";
}

} // namespace
