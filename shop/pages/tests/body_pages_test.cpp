// The shop page's bodies built from canned server replies: the widgets each
// page holds (name, rectangle, text, command), the editors of the product
// details, hostile replies that must neither crash nor spill out of their
// cells, every page's texts whole and readable in both languages, and what
// the page asks of the account while it builds (a request out, the server's
// address for its pictures).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "explorer/tests/explorer_test_support.h"
#include "explorer/tests/text_faults.h"
#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/net/web_client.h"
#include "shop/pages/shop_page.h"
#include "shop/pages/tests/widget_dump.h"

using namespace NExplorer;

namespace {

// The y at which the tests let the body begin. The expected rows spell out absolute positions,
// such as "5,140", so changing this value means rewriting those rows too.
constexpr int kTop = 140;

std::string Utf8(const CString& text)
{
    return ToUtf8Std(text.View());
}

// One widget as the shop's tests write it, and "checked" for a ticked box.
std::string Row(const CObject& widget)
{
    const auto* box = dynamic_cast<const CCheckBox*>(&widget);
    return shop_testing::DumpWidget(widget) + (box != nullptr && box->checked ? " checked" : "");
}

// The rows keep the order of the page's widgets, so a test that compares the whole vector also
// checks the order in which the page adds them.
std::vector<std::string> Rows(const CShop& page)
{
    std::vector<std::string> rows;
    for (const CObject* widget : page.GetBodyWidgets())
        rows.push_back(Row(*widget));
    return rows;
}

// The rows of the widgets whose names begin with a prefix.
std::vector<std::string> RowsOf(const CShop& page, const std::string& prefix)
{
    std::vector<std::string> rows;
    for (const std::string& row : Rows(page)) {
        // Asking rfind to look at position 0 only makes this a test for the beginning of the row,
        // without scanning the rest. A row begins with the widget's name, which is why the prefix
        // acts on names.
        if (row.rfind(prefix, 0) == 0)
            rows.push_back(row);
    }
    return rows;
}

// The picture downloads a page starts: each source with the server address
// its request data carries (-1: none), refused at once.
class CRecordingFetch : public IImageFetch {
public:
    CString GetCachedFile(const CString&) override { return CString(); }
    void DropCachedFile(const CString&) override {}
    // Notes the request and refuses it, so no transfer ever begins; Poll can then stay idle and
    // TakeReply has nothing to give.
    bool Start(const CString& source, const void* requestData) override
    {
        // The pointer arrives without its type, so this cast holds only as long as the page passes
        // a CWebRequestData for its pictures. A change of that type has to be followed here.
        const auto* data = static_cast<const CWebRequestData*>(requestData);
        // The address is widened to 64 bits so that -1 can stand for "no request data" without
        // colliding with a 32-bit address.
        started.emplace_back(Utf8(source), data != nullptr ? static_cast<int64_t>(data->address) : -1);
        return false;
    }
    int Poll() override { return kFetchIdle; }
    bool TakeReply(CMyFile&) override { return false; }
    void Cancel() override {}

    std::vector<std::pair<std::string, int64_t>> started;
};

// Hands a word to the page as its ring does.
void Post(CShop& page, const std::u16string& text)
{
    // A word such as "delete_product;p1" puts the command in the first field and the id in the
    // second, and the unused fields stay empty. There are ten places, of which OnEvent takes the
    // first nine.
    CString fields[10];
    SplitFields(CString(text.c_str()), u';', fields);
    page.OnEvent(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7],
                 fields[8]);
}

// Given to the server information in SetUp and compared with what each picture download carries,
// so the two must stay the same constant.
constexpr uint32_t kServerAddress = 0x7F000001;

// A logged-in account whose pages come from a scripted shop at a known
// address, and a shop page without a window built on the test's thread,
// whose pictures are never downloaded.
class BodyPagesTest : public ::testing::Test {
protected:
    // Brings the account to a logged-in, idle state before a test body runs. The order matters:
    // dictionary and language first, then the settings folder, then the server information and the
    // scripted replies, and the log-in last, because it uses all of them.
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, and the test framework then skips the test body
        // but still calls TearDown.
        ASSERT_TRUE(NExplorer::testing::EnsureGuiApplication());
        InitDictionary();
        // The expected rows hold the English texts, so the language is fixed here and does not
        // depend on the machine or on a test that ran earlier.
        SelectLanguageByCode(u"en-us");
        // The process id and the test's name keep tests that run side by side in separate
        // processes from sharing one settings folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("lumivor_bodies_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would bring old settings into the
        // test, so it is removed before use.
        std::filesystem::remove_all(m_folder);
        // The redirection comes before the account starts, so that the account does not work with
        // the user's real settings. TearDown undoes it with an empty path.
        SetConfigureDirectoryForTesting(m_folder);
        CServerInformation server = TestServerInformation(shop.Base(), false);
        // Set by hand after the helper has filled the rest, because the picture test needs an
        // address it knows in advance.
        server.address = kServerAddress;
        account.SetServerInformation(server);
        account.Start();
        // The replies are scripted before RequestLogin, since the account works on its own thread
        // and may ask for them as soon as the request is queued.
        shop.SetReply("login", "OK,5,7");
        shop.SetCookieName("login", "alice_painter");
        shop.SetReply("get_language_and_currency", "OK,currency=USD&language=en-us");
        // An empty result, zero products and no ids. The test of the empty list's message sends
        // its search without a new script and relies on this reply.
        shop.SetReply("search", "OK,0,");
        account.RequestLogin(CString(u"alice_painter"), CString(u"Paint_2024!"));
        // Requests are answered on another thread, so RequestLogin returning says nothing about
        // the outcome. The state is read only once the account is idle again.
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
        ASSERT_TRUE(account.IsLoggedIn());
        // Taken from the account's snapshot and not from the scripted shop, so the expected
        // picture sources start with the base the account itself works with.
        base = Utf8(account.Snapshot().server.base);
    }
    // The account is stopped first, so that its thread no longer runs while the settings directory
    // is switched back and the folder deleted.
    void TearDown() override
    {
        account.Stop();
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(m_folder);
    }
    // Scripts one reply, asks for one list and waits until the account has dealt with it, so the
    // page can be built straight afterwards. A failed ASSERT in here ends this helper alone; the
    // calling test goes on with the failure recorded.
    void MyAccount(const char16_t* type, const std::string& reply)
    {
        shop.SetReply("my_account", reply);
        account.RequestMyAccount(CString(type));
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    }
    // The request names P-1 whatever the reply says. Replies about another product can be used as
    // well, and the seed pages do so.
    void Detail(const std::string& reply)
    {
        shop.SetReply("product_detail_information", reply);
        account.RequestProductDetail(CString(u"P-1"));
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    }
    void Account(const std::string& reply)
    {
        shop.SetReply("display_account", reply);
        account.RequestDisplayAccount(CString(u"kim"));
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    }
    // A search takes two replies: first the total and the ids, then the records of those products.
    // Both are scripted before the request, because the account asks for the second without
    // another call from the test, and it is idle only after both.
    void Search(const std::string& ids, const std::string& records)
    {
        shop.SetReply("search", ids);
        shop.SetReply("product_simple_information", records);
        account.RequestSearch();
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    }
    // Every shown body widget lies inside the rectangle.
    void ExpectInside(int left, int top, int right, int bottom)
    {
        for (const CObject* widget : page.GetBodyWidgets()) {
            // Hidden widgets are passed over because the closed price editor waits at 0,0, above
            // the body's top, until it is opened.
            if (!widget->visible)
                continue;
            EXPECT_GE(widget->x, left) << Row(*widget);
            EXPECT_GE(widget->y, top) << Row(*widget);
            EXPECT_LE(widget->x + widget->width, right) << Row(*widget);
            EXPECT_LE(widget->y + widget->height, bottom) << Row(*widget);
        }
    }

    std::filesystem::path m_folder;
    CScriptedShop shop;
    CBoxShell shell;
    CRecordingView view;
    // Members are built in this order and destroyed in reverse. The account therefore comes after
    // the shell and the view it is given and before the page, which is gone before the account it
    // works with.
    CAccount account{shell, &view, &view};
    CRecordingFetch fetch;
    CShop page{account, nullptr, nullptr, &fetch};
    std::string base;
};

// The lists with three values are indexed by membership level, 0 to 2. Level 1 picks a space of
// 100 files, a discount of 0.5 and price limits of 100 and 200, and the service charge shown is
// 0.1 * 0.5 = 5.00%.
const char kMe[] = "OK;name=painter;vip_level=1;vip_expire=Thu%20Oct%2021%2012%3a00%3a00%20UTC%2b0000%202027;"
                   "service_charge=0.1;vip_price=9.90;super_vip_price=29.90;space_used=3;language=en-us;"
                   "currency=USD;regist_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016;"
                   "introduction=Hi;contact=mail;space_size=10,100,1000;service_charge_discount=1,0.5,0.25;"
                   "max_read_structure_price=10,100,1000;max_edit_price=20,200,2000;";

} // namespace

TEST_F(BodyPagesTest, TheOwnAccountPage)
{
    MyAccount(u"me", kMe);
    // The three parts are the heading with 62 pixels, the membership block with 111 and the
    // settings block with 162. The VIP list therefore starts at 140 + 62 = 202, the language line
    // at 202 + 111 = 313, and the page ends at 475.
    EXPECT_EQ(page.BuildMyAccountPage(kTop), kTop + 62 + 111 + 162);
    EXPECT_EQ(page.GetBodyTop(), kTop);
    const std::vector<std::string> expected = {
        "name 5,140 790x32 \"painter\"",
        "vip 555,202 240x24 \"VIP(expire: 2027-Oct-21)\" -> buy_vip;",
        "vip_info_text 5,236 790x42 \"Space size: 3/100 files, buying service charge: 5.00%;\r\nselling max "
        "read "
        "structure price: $100, max edit price $200.\"",
        "confirm_text 5,241 725x42 \"Are you sure?\" hidden",
        "confirm_cancel 735,233 60x22 \"Cancel\" hidden",
        "confirm_ok 735,259 60x22 \"OK\" hidden",
        "language_text 5,313 140x24 \"Language: \"",
        "language_control 150,313 150x24 \"English(U.S.A.)\" -> set_language;",
        "currency_text 305,313 100x24 \"Currency: \"",
        "currency_control 410,313 150x24 \"U.S. Dollar\" -> set_currency;",
        "regist_time 565,313 225x20 \"Registration time: 2016-Jan-04\"",
        "introduction_text 5,343 140x20 \"Self introduction: \"",
        "introduction_control 150,343 540x52 \"Hi\"",
        "contact_text 5,405 140x20 \"Contact: \"",
        "contact_control 150,405 540x28 \"mail\"",
        "ok 580,443 110x22 \"OK\" -> set_introduction_contact",
    };
    EXPECT_EQ(Rows(page), expected);
    // A widget's row shows just the text of a drop list, so its choices and the values behind them
    // are checked on the object itself.
    const auto* vip = dynamic_cast<const CDropList*>(page.FindObject(u"vip"));
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(vip->items,
              (std::vector<CString>{u"VIP(expire: 2027-Oct-21)", u"Renew VIP", u"Upgrade to Super VIP"}));
    ASSERT_EQ(vip->values.size(), 3u);
    // The values run parallel to the items. The first item merely states the present membership,
    // so its value is "none"; the second renews level 1 with its 100 files, and the third buys
    // level 2 at the super VIP price.
    EXPECT_EQ(vip->values[0], u"none");
    EXPECT_TRUE(StartsWith(vip->values[1], u"name=VIP,space_size=100,"));
    EXPECT_TRUE(EndsWith(vip->values[1], u"action=Renew,level=1"));
    EXPECT_TRUE(EndsWith(vip->values[2], u"price=29.90,action=Buy,level=2"));
}

TEST_F(BodyPagesTest, AMembershipLevelOutsideTheChoicesOrShortListsShowTheNearestLevel)
{
    // A level is brought into the range 0 to 2, and text that is not a number counts as 0. Level 7
    // becomes 2, but the space list here has just two entries, so the size stays blank in "3/
    // files". Levels -1 and x read entry 0, which is 1.
    const struct {
        const char* level;
        const char16_t* first;
        const char16_t* info;
    } cases[] = {
        {"7", u"Super VIP", u"Space size: 3/ files"},
        {"-1", u"Ordinary member", u"Space size: 3/1 files"},
        {"x", u"Ordinary member", u"Space size: 3/1 files"},
    };
    for (const auto& c : cases) {
        // The reply also leaves out the prices and sends an empty discount list, so the page has
        // to be built with values missing.
        MyAccount(u"me", std::string("OK;name=a;vip_level=") + c.level +
                             ";vip_expire=null;space_used=3;space_size=1,2;service_charge_discount=;");
        page.BuildMyAccountPage(kTop);
        const auto* vip = dynamic_cast<const CDropList*>(page.FindObject(u"vip"));
        ASSERT_NE(vip, nullptr) << c.level;
        EXPECT_EQ(vip->text, c.first) << c.level;
        EXPECT_EQ(vip->items.size(), 3u);
        const auto* info = dynamic_cast<const CText*>(page.FindObject(u"vip_info_text"));
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(StartsWith(info->text, c.info)) << Utf8(info->text);
    }
}

TEST_F(BodyPagesTest, FiveFavouritesMakeTwoRowsOfCards)
{
    MyAccount(u"my_favorite", "OK,/5;p1,One,edit;p2,Two,read_structure;p3,Three,read_image;p4,not_named,edit;"
                              "p5,Five,other");
    // Four cards stand side by side, 200 pixels apart, and a row takes 230 pixels. The fifth card
    // opens a second row at 201 + 230 = 431, and 2 * 230 gives the 460.
    const int bottom = page.BuildMyAccountPage(kTop);
    EXPECT_EQ(bottom, kTop + 62 + 460); // one page: no paging bar
    // The space after the name matters: without it the prefix would also match the name_control_
    // rows of the cards.
    EXPECT_EQ(RowsOf(page, "name "), std::vector<std::string>{"name 5,140 790x32 \"My favorite\""});
    const std::vector<std::string> first = {
        "background_p1 9,201 182x228 -> get_product_detail_information;p1",
        "image_p1 10,202 180x180 -> get_product_detail_information;p1",
        "name_control_p1 15,382 170x22 \"One\"",
        "access_control_p1 15,403 170x22 \"I can edit\"",
    };
    const std::vector<std::string> rows = Rows(page);
    // One heading and four widgets for each of the five cards. The check must stop the test on
    // failure, because the iterator arithmetic below relies on this count.
    ASSERT_EQ(rows.size(), 1u + 5 * 4);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.begin() + 5), first);
    // The access word "other" is none of the known ones, so the line under the name stays empty;
    // the card itself is still complete.
    const std::vector<std::string> lastRow = {
        "background_p5 9,431 182x228 -> get_product_detail_information;p5",
        "image_p5 10,432 180x180 -> get_product_detail_information;p5",
        "name_control_p5 15,612 170x22 \"Five\"",
        "access_control_p5 15,633 170x22 \"\"",
    };
    EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()), lastRow);
    // The server sends "not_named" for a product without a name, and the page shows a translated
    // text in its place.
    EXPECT_EQ(RowsOf(page, "name_control_p4"),
              std::vector<std::string>{"name_control_p4 615,382 170x22 \"Not named\""});
    // Neither the source nor the fit mode of a picture appears in its row, so both are read from
    // the widget.
    const auto* image = dynamic_cast<const CImage*>(page.FindObject(u"image_p3"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Utf8(image->source),
              base + "kernel_data/download.asp?product=p3&source=preview_with_background");
    EXPECT_EQ(image->fitMode, CImage::kFitBottom);
    const auto* access = dynamic_cast<const CText*>(page.FindObject(u"access_control_p2"));
    EXPECT_EQ(access->textColor, (CRgba{0, 128, 0, 255}));
}

TEST_F(BodyPagesTest, ProducedAndOwnedCardsWithTheirLinesAndTheDeleteMark)
{
    MyAccount(u"i_own", "OK,/1;p1,ann,Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016,null,not_published,"
                        "A%3bdelete_product%3bp2,can_be_deleted");
    page.BuildMyAccountPage(kTop);
    // An unpublished product shows a 64 pixel sign instead of its preview, centred and at the
    // bottom of the 180 pixel picture area: 10 + (180 - 64) / 2 = 68 and 202 + 180 - 64 = 318. The
    // sign has no command. The name contains a command and another id, yet the delete mark still
    // points at p1.
    const std::vector<std::string> expected = {
        "name 5,140 790x32 \"I own\"",
        "background_p1 9,201 182x268 -> get_product_detail_information;p1",
        "image_p1 68,318 64x64",
        "name_control_p1 15,382 170x22 \"A;delete_product;p2\"",
        "productor_control_p1 15,404 170x22 \"Author: ann\"",
        "create_time_control_p1 15,426 170x22 \"Create time: 2016-Jan-04\"",
        "last_trade_time_control_p1 15,448 170x22 \"Buying time: Never traded\"",
        "delete_button_p1 165,382 22x22 \"X\" -> delete_product;p1",
    };
    EXPECT_EQ(Rows(page), expected);
    EXPECT_EQ(Utf8(dynamic_cast<const CImage*>(page.FindObject(u"image_p1"))->source),
              base + "shop/not_published.png");

    // "can_not_be_deleted" must not pass for "can_be_deleted", so this card has no delete mark.
    MyAccount(u"i_producted", "OK,/1;p7,kim,t,Seven,not_published,can_not_be_deleted");
    page.BuildMyAccountPage(kTop);
    EXPECT_EQ(
        RowsOf(page, "publish_time_control_p7"),
        std::vector<std::string>{"publish_time_control_p7 15,448 170x22 \"Publish time: Not published\""});
    EXPECT_TRUE(RowsOf(page, "delete_button").empty());

    // The trade time "x" cannot be read as a date and is shown as the server sent it.
    MyAccount(u"my_structure", "OK,/1;product=p9,seller=bo,trade_time=x,product_name=Nine");
    page.BuildMyAccountPage(kTop);
    EXPECT_EQ(RowsOf(page, "seller_control_p9"),
              std::vector<std::string>{"seller_control_p9 15,426 170x22 \"Seller: bo\""});
    EXPECT_EQ(RowsOf(page, "trade_time_control_p9"),
              std::vector<std::string>{"trade_time_control_p9 15,404 170x22 \"Buying time: x\""});
}

TEST_F(BodyPagesTest, EmptyListsEndWithTheirMessageLine)
{
    // The server reports an empty list as an error. The messages about nothing being found become
    // a plain line for the user, while an error of another kind is shown with the server's own
    // words. An empty bill comes as a success with nothing on either side of the slash.
    const struct {
        const char16_t* type;
        const char* reply;
        const char* line;
    } cases[] = {
        {u"my_favorite", "Error: no favorite found!", "No product found!"},
        {u"i_own", "Error: no product found!", "No product found!"},
        {u"my_structure", "Error: no product found!", "No product found!"},
        {u"account_bill", "OK,0;/", "No trade record!"},
        {u"i_producted", "Error: server busy", "Server search error: Error: server busy"},
    };
    for (const auto& c : cases) {
        MyAccount(c.type, c.reply);
        // The message line takes 25 pixels below the heading's 62, in place of the cards or the
        // trades.
        EXPECT_EQ(page.BuildMyAccountPage(kTop), kTop + 62 + 25) << c.reply;
        const std::vector<std::string> rows = Rows(page);
        ASSERT_EQ(rows.size(), 2u) << c.reply;
        EXPECT_EQ(rows[1], std::string("search_result_error_message 0,202 800x20 \"") + c.line + "\"")
            << c.reply;
    }
}

TEST_F(BodyPagesTest, TheAccountBill)
{
    MyAccount(
        u"account_bill",
        "OK,2;currency=USD,money=10.5/"
        "product=p1,method=ReadStructure,currency=USD,price=2,counter=bo,balance=10.5,money_direction=in,"
        "trade_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016,product_name=Sun;"
        "product=00000000-0000-0000-0000-000000000000,method=BuyVip,currency=USD,price=9.9,counter=shop,"
        "balance=8.5,money_direction=out,trade_time=x,product_name=");
    // The trades are 48 pixels apart, the first at 285 and the second at 333, so the page ends at
    // 333 + 48 = 381.
    const int bottom = page.BuildMyAccountPage(kTop);
    // A time that can be read is split over two lines as date and clock, and "x" stays as it is.
    // The money direction gives the sign and also the wording: ReadStructure with "in" is a sale.
    // The VIP purchase has no product to open, so its id has no command and its empty name adds no
    // row.
    const std::vector<std::string> expected = {
        "name 5,140 790x32 \"Account bill\"",
        "currency_control 10,202 60x22 \"USD\"",
        "money_control 80,202 100x22 \"10.50\"",
        "title_time 10,260 110x22 \"Time\"",
        "title_operation 120,260 90x22 \"Operation\"",
        "title_counter 210,260 110x22 \"Counter\"",
        "title_currency 320,260 80x22 \"Currency\"",
        "title_money 400,260 80x22 \"Money\"",
        "title_balance 480,260 90x22 \"Balance\"",
        "title_product 570,260 230x22 \"Product\"",
        "control_time 10,285 110x42 \"2016-Jan-04\r\n12:00:00\"",
        "control_operation 120,285 90x42 \"Sell read structure\"",
        "control_counter 210,285 110x22 \"bo\" -> get_display_account_information;bo",
        "control_currency 320,285 80x22 \"USD\"",
        "control_money 400,285 80x22 \"+ 2.00\"",
        "control_balance 480,285 90x22 \"10.50\"",
        "control_product_id 578,285 222x22 \"p1\" -> get_product_detail_information;p1",
        "control_product_name 578,298 222x22 \"Sun\" -> get_product_detail_information;p1",
        "control_time 10,333 110x42 \"x\"",
        "control_operation 120,333 90x42 \"Buy VIP\"",
        "control_counter 210,333 110x22 \"shop\" -> get_display_account_information;shop",
        "control_currency 320,333 80x22 \"USD\"",
        "control_money 400,333 80x22 \"- 9.90\"",
        "control_balance 480,333 90x22 \"8.50\"",
        "control_product_id 578,333 222x22 \"00000000-0000-0000-0000-000000000000\"",
    };
    EXPECT_EQ(Rows(page), expected);
    EXPECT_EQ(bottom, 333 + 48);
}

TEST_F(BodyPagesTest, HostileMyAccountDataStaysInsideItsCards)
{
    const std::string longName(10000, 'W');
    const std::string hostile = "%3b%3c%26%22";
    // Besides the long name, the reply has a record with nothing but an id, an empty record and
    // one whose fields are all blank. The three with an id must each get a card.
    MyAccount(u"i_producted", "OK,/3;p1,kim,t," + longName + hostile + ",t,can_be_deleted;p2;;p3,,,,,");
    page.BuildMyAccountPage(kTop);
    const auto* name = dynamic_cast<const CText*>(page.FindObject(u"name_control_p1"));
    ASSERT_NE(name, nullptr);
    // 10000 letters and the four escaped characters, each of which has become a single one.
    EXPECT_EQ(name->text.GetLength(), 10004);
    EXPECT_TRUE(EndsWith(name->text, u";<&\""));
    EXPECT_EQ(page.FindObject(u"delete_button_p1")->command, u"delete_product;p1");
    // The widgets of a card share the ending "_" plus the product id, which is how they are
    // matched to their card here.
    for (const char16_t* id : {u"p1", u"p2", u"p3"}) {
        const CObject* card = page.FindObject(CString(u"background_") + id);
        ASSERT_NE(card, nullptr);
        for (const CObject* widget : page.GetBodyWidgets()) {
            if (!EndsWith(widget->name, CString(u"_") + id))
                continue;
            EXPECT_GE(widget->x, card->x) << Row(*widget);
            EXPECT_LE(widget->x + widget->width, card->x + card->width) << Row(*widget);
            // The one pixel allows for the last line of a card. It starts at 448 and is 22 high,
            // ending at 470, while the card covers 201 to 469.
            EXPECT_LE(widget->y + widget->height, card->y + card->height + 1) << Row(*widget);
        }
    }
    page.RedrawPage(); // draws every text into its own rectangle
    ExpectInside(0, kTop, 800, kTop + 62 + 270);
}

namespace {

// A price of -1 means the product is not for sale. The empty race and the "null" update time must
// both show as blank values. "collect=false" says that collecting is no longer possible, so the
// button reads "Collected" and is disabled.
const char kOwnedDetail[] =
    "OK;product=P-1;product_name=Sunset;discription=Over%20the%20sea;sex=Female;age_group=Youth;"
    "occupation=Teacher;race=;style=Cubism;aspect_ratio=1.500;clicks=12;"
    "create_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016;update_time=null;productor=kim;owner=kim;"
    "read_structure_price=-1;read_structure_price_currency=USD;edit_price=5.00;edit_price_currency=CNY;"
    "access=edit;collect=false;modify_read_structure_price=true;buy_read_structure=false;"
    "modify_edit_price=true;buy_edit=false;";

} // namespace

TEST_F(BodyPagesTest, TheOwnersProductDetails)
{
    Detail(kOwnedDetail);
    const int bottom = page.BuildProductDetailPage(kTop);
    // The details stand in rows of three name and value pairs. Six columns share the 615 pixels
    // left of the preview, 102.5 each and cut to whole pixels: 0, 102, 205, 307, 410, 512. Rows
    // are 27 pixels apart from 226 on. The price editor and the confirmation are built with the
    // page, but hidden until they are opened.
    const std::vector<std::string> expected = {
        "name 5,140 790x32 \"Sunset\"",
        "discription 5,172 790x54 \"    Over the sea\"",
        "sex_name_control 0,226 102x20 \"Sex: \"",
        "sex_value_control 102,226 102x20 \"Female\"",
        "age_group_name_control 205,226 102x20 \"Age group: \"",
        "age_group_value_control 307,226 102x20 \"Youth\"",
        "occupation_name_control 410,226 102x20 \"Occupation: \"",
        "occupation_value_control 512,226 102x20 \"Teacher\"",
        "race_name_control 0,253 102x20 \"Race: \"",
        "race_value_control 102,253 102x20 \"\"",
        "style_name_control 205,253 102x20 \"Style: \"",
        "style_value_control 307,253 102x20 \"Cubism\"",
        "aspect_ratio_name_control 410,253 102x20 \"Aspect ratio: \"",
        "aspect_ratio_value_control 512,253 102x20 \"1.500\"",
        "clicks_name_control 0,280 102x20 \"Clicks: \"",
        "clicks_value_control 102,280 102x20 \"12\"",
        "create_time_name_control 205,280 102x20 \"Create time: \"",
        "create_time_value_control 307,280 102x20 \"2016-Jan-04\"",
        "update_time_name_control 410,280 102x20 \"Update time: \"",
        "update_time_value_control 512,280 102x20 \"\"",
        "productor_name_control 0,307 102x20 \"Author: \"",
        "productor_value_control 102,307 102x20 \"kim\" -> get_display_account_information;kim",
        "owner_name_control 205,307 102x20 \"Owner: \"",
        "owner_value_control 307,307 102x20 \"kim\" -> get_display_account_information;kim",
        "read_structure_price_name_control 0,334 102x20 \"Read structure: \"",
        "read_structure_price_value_control 102,334 102x20 \"Not for sale\"",
        "edit_price_name_control 205,334 102x20 \"Copy right: \"",
        "edit_price_value_control 307,334 102x20 \"\xC2\xA5 5.00\"",
        "modify_read_structure_price 47,354 100x22 \"Edit\" -> modify_read_structure_price;P-1;USD;-1",
        "modify_edit_price 252,354 100x22 \"Edit\" -> modify_edit_price;P-1;CNY;5.00",
        "product_name_control 0,388 102x20 \"Product ID: \"",
        "product_value_control 102,388 410x20 \"P-1\"",
        "download 420,383 170x22 \"Download to Lumivor\" -> download;P-1",
        "without_background 615,208 180x180",
        "without_background_text 615,388 180x20 \"Preview without background\"",
        "collect 615,408 180x22 \"Collected\" -> collect;P-1 disabled",
        "big_preview 5,440 790x800",
        "product_detail_not_sale 0,0 100x20 \"Not for sale\" -> enable_price hidden",
        "product_detail_currency 0,0 100x21 \"\" hidden",
        "product_detail_price 0,0 72x22 \"\" hidden",
        "ok_button 0,0 60x22 \"OK\" hidden",
        "cancel_button 0,0 60x22 \"Cancel\" -> cancel_price hidden",
        "confirm 5,1240 120x18 \"Confirm to buy.\" hidden",
    };
    EXPECT_EQ(Rows(page), expected);
    // The large preview starts at 440 and is 800 high. The hidden confirmation text placed below
    // it adds nothing to the page's height.
    EXPECT_EQ(bottom, 1240);
    // The rows do not show colours. A price that is not for sale is drawn green, and a real one
    // blue.
    const auto* price = dynamic_cast<const CText*>(page.FindObject(u"read_structure_price_value_control"));
    EXPECT_EQ(price->textColor, (CRgba{0, 128, 0, 255}));
    price = dynamic_cast<const CText*>(page.FindObject(u"edit_price_value_control"));
    EXPECT_EQ(price->textColor, (CRgba{0, 0, 255, 255}));
}

TEST_F(BodyPagesTest, ABuyerSeesBuyButtonsOrWhatTheyMayAlreadyDo)
{
    // The buttons follow the two buy flags, and a flag missing from the reply counts as false. The
    // access word adds its own line independently, so the last case has both a right already held
    // and an offer for the other.
    const struct {
        const char* flags;
        std::vector<std::string> actions;
    } cases[] = {
        {"access=read_structure;", {"i_can_read_structure 10,356 200x20 \"I can read structure\""}},
        {"buy_read_structure=true;buy_edit=true;",
         {"buy_read_structure 47,354 100x22 \"Buy\" -> buy_read_structure;P-1",
          "buy_edit 252,354 100x22 \"Buy\" -> buy_edit;P-1"}},
        {"buy_edit=true;access=read_structure;",
         {"i_can_read_structure 10,356 200x20 \"I can read structure\"",
          "buy_edit 252,354 100x22 \"Buy\" -> buy_edit;P-1"}},
    };
    for (const auto& c : cases) {
        // With "collect=true" the button is enabled and reads "Collect", the reverse of the
        // owner's page above.
        Detail(std::string("OK;product=P-1;product_name=x;collect=true;") + c.flags);
        page.BuildProductDetailPage(kTop);
        std::vector<std::string> actions;
        for (const std::string& row : Rows(page)) {
            if (row.rfind("buy_", 0) == 0 || row.rfind("modify_", 0) == 0 || row.rfind("i_can", 0) == 0)
                actions.push_back(row);
        }
        EXPECT_EQ(actions, c.actions) << c.flags;
        EXPECT_EQ(RowsOf(page, "collect"),
                  std::vector<std::string>{"collect 615,408 180x22 \"Collect\" -> collect;P-1"});
    }
}

TEST_F(BodyPagesTest, TheBuyConfirmationReplacesItsBuyButtonUntilClosed)
{
    Detail("OK;product=P-1;buy_read_structure=true;buy_edit=true;");
    page.BuildProductDetailPage(kTop);
    // The number 252 is the x of the buy button, and the confirmation is laid out from there with
    // gaps of two pixels: the text at 252 is 120 wide, OK follows at 374, and Cancel at 374 + 60 +
    // 2 = 436.
    page.OpenBuyConfirmation(u"edit", 252, u"P-1");
    // Both buy buttons are disabled while the question is open, so that no second purchase can be
    // started. Only the one whose place the question takes is hidden as well.
    EXPECT_EQ(RowsOf(page, "buy_"),
              (std::vector<std::string>{
                  "buy_read_structure 47,354 100x22 \"Buy\" -> buy_read_structure;P-1 disabled",
                  "buy_edit 252,354 100x22 \"Buy\" -> buy_edit;P-1 hidden disabled"}));
    EXPECT_EQ(RowsOf(page, "confirm"),
              std::vector<std::string>{"confirm 252,354 120x18 \"Confirm to buy.\""});
    EXPECT_EQ(RowsOf(page, "ok_button"),
              std::vector<std::string>{"ok_button 374,354 60x22 \"OK\" -> confirm_buy_edit;P-1"});
    EXPECT_EQ(
        RowsOf(page, "cancel_button"),
        std::vector<std::string>{"cancel_button 436,354 60x22 \"Cancel\" -> hide_confirm_control;edit"});
    // Closing has to undo both changes, on the button that was hidden and on the other one that
    // was merely disabled.
    page.CloseBuyConfirmation(u"edit");
    EXPECT_EQ(RowsOf(page, "buy_"),
              (std::vector<std::string>{"buy_read_structure 47,354 100x22 \"Buy\" -> buy_read_structure;P-1",
                                        "buy_edit 252,354 100x22 \"Buy\" -> buy_edit;P-1"}));
    // The widgets still exist after closing and are only hidden, so they can be found and used for
    // the next question.
    EXPECT_FALSE(page.FindObject(u"confirm")->visible);
    EXPECT_FALSE(page.FindObject(u"ok_button")->visible);
}

TEST_F(BodyPagesTest, ThePriceEditorOpensForAProductNotForSaleAndCommitsOnlyValidPrices)
{
    Detail(kOwnedDetail);
    page.BuildProductDetailPage(kTop);
    // The arguments are the kind of price, the x to start from, the product, the currency and the
    // present price. The -1 opens the editor in its "not for sale" state.
    page.OpenPriceEditor(u"read_structure", 10, u"P-1", u"USD", u"-1");
    const auto* box = dynamic_cast<const CCheckBox*>(page.FindObject(u"product_detail_not_sale"));
    const auto* edit = dynamic_cast<const CEdit*>(page.FindObject(u"product_detail_price"));
    const auto* currency = dynamic_cast<const CDropList*>(page.FindObject(u"product_detail_currency"));
    ASSERT_TRUE(box != nullptr && edit != nullptr && currency != nullptr);
    EXPECT_TRUE(box->checked);
    // The marker -1 is never offered as a price to edit. The field starts from 0 and, like the
    // currency, stays disabled as long as the box is ticked.
    EXPECT_EQ(edit->text, u"0");
    EXPECT_FALSE(edit->enabled);
    EXPECT_FALSE(currency->enabled);
    EXPECT_EQ(currency->text, u"U.S. Dollar");
    // The box covers the place of the shown price at 102,334. The rest stands on the line below,
    // starting at the given x: currency at 10, price at 113, OK at 186 and Cancel at 247.
    EXPECT_EQ(Row(*box), "product_detail_not_sale 102,334 100x20 \"Not for sale\" -> enable_price checked");
    EXPECT_EQ(Row(*currency), "product_detail_currency 10,354 100x21 \"U.S. Dollar\" disabled");
    EXPECT_EQ(Row(*edit), "product_detail_price 113,354 72x22 \"0\" disabled");
    EXPECT_EQ(Row(*page.FindObject(u"ok_button")),
              "ok_button 186,354 60x22 \"OK\" -> commit_modify_read_structure_price;P-1");
    EXPECT_EQ(Row(*page.FindObject(u"cancel_button")),
              "cancel_button 247,354 60x22 \"Cancel\" -> cancel_price");
    EXPECT_FALSE(page.FindObject(u"modify_read_structure_price")->visible);

    // Without a window to answer, a refused price keeps the editor open (as
    // Retry does) and queues nothing.
    auto commit = [&](const char16_t* typed) {
        auto* text = dynamic_cast<CEdit*>(page.FindObject(u"product_detail_price"));
        // The tick is taken away directly on the widget, without the event a click would send. The
        // commit has to go by the box's state and the typed text, not by whether the field is
        // enabled.
        dynamic_cast<CCheckBox*>(page.FindObject(u"product_detail_not_sale"))->checked = false;
        text->text = typed;
        // Earlier requests, the log-in among them, are forgotten here, so that what the shop has
        // afterwards comes from this commit alone.
        shop.ClearRequests();
        page.CommitPriceEditor(u"read_structure", u"P-1");
        // Waiting before the caller looks at the requests gives a wrongly queued one the time to
        // arrive, so an empty list really means that nothing was sent.
        EXPECT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
        return page.FindObject(u"product_detail_price")->visible;
    };
    // Signs or a point without digits, two points, a negative price, and a value just above the
    // largest accepted one, 2000000000, which is committed below.
    for (const char16_t* refused : {u"+", u"-", u".", u"1.2.3", u"2000000000.5", u"-3"}) {
        EXPECT_TRUE(commit(refused)) << Utf8(refused);
        EXPECT_TRUE(shop.Requests().empty()) << Utf8(refused);
    }
    EXPECT_FALSE(commit(u"2000000000"));
    const std::vector<CScriptedRequest> requests = shop.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].page, "modify_read_structure_price");
    // The button's command carries the new price, so opening the editor again starts from
    // 2000000000 and not from the old -1.
    EXPECT_EQ(Row(*page.FindObject(u"modify_read_structure_price")),
              "modify_read_structure_price 47,354 100x22 \"Edit\" -> "
              "modify_read_structure_price;P-1;USD;2000000000");
    EXPECT_EQ(dynamic_cast<const CText*>(page.FindObject(u"read_structure_price_value_control"))->text,
              u"$ 2000000000.00");
}

TEST_F(BodyPagesTest, FiveResultsFillTheirCellsAsTheRecordsArrive)
{
    // Five ids but records for just two of them, plus a record for "zz", which is not among the
    // results. The cells are made from the ids, so c, d and e exist before their records do.
    Search("OK,5,a,b,c,d,e",
           "OK,product_id=a&product_name=Sun&discription=&clicks=3&owner=kim&read_structure_price=-1.00&"
           "edit_price=-1.00;product_id=b&product_name=Moon&discription=Night&clicks=0&owner=bo&"
           "read_structure_price=2.00&edit_price=-1.00;product_id=zz&product_name=Other");
    const int bottom = page.BuildPageBody(kTop);
    EXPECT_EQ(RowsOf(page, "background_e"),
              std::vector<std::string>{"background_e 9,415 182x274 -> get_product_detail_information;e"});
    // Four cells fit in a row, and a row is 276 pixels high: the fifth cell starts at 139 + 276 =
    // 415, and two rows make 552.
    EXPECT_EQ(bottom, kTop + 552); // the paging bar adds nothing to one page
    // The price and the click count share one rectangle by design. The price "-1.00" is recognised
    // as not for sale, just like "-1" in the details.
    const std::vector<std::string> first = {
        "background_a 9,139 182x274 -> get_product_detail_information;a",
        "image_a 10,140 180x180 -> get_product_detail_information;a",
        "price_a 15,320 170x22 \"Not for sale\" -> get_product_detail_information;a",
        "clicks_a 15,320 170x22 \"3 clicks\" -> get_product_detail_information;a",
        "name_and_discription_a 15,342 170x38 \"Sun\" -> get_product_detail_information;a",
        "owner_a 15,384 170x22 \"Owner: kim\" -> get_display_account_information;kim",
    };
    const std::vector<std::string> rows = Rows(page);
    ASSERT_GE(rows.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 6), first);
    // Name and description are joined with " -- " only when there is a description; the first
    // product has none and shows the bare name.
    EXPECT_EQ(
        RowsOf(page, "name_and_discription_b"),
        std::vector<std::string>{
            "name_and_discription_b 215,342 170x38 \"Moon -- Night\" -> get_product_detail_information;b"});
    EXPECT_EQ(
        RowsOf(page, "price_b"),
        std::vector<std::string>{"price_b 215,320 170x22 \"$ 2.00\" -> get_product_detail_information;b"});
    // The result list has its own colour for a product that is not for sale, different from the
    // green on the details page.
    EXPECT_EQ(dynamic_cast<const CText*>(page.FindObject(u"price_a"))->textColor, (CRgba{64, 64, 0, 255}));
    // Without a record there is no owner to name or to open, so the line is empty and has no
    // command.
    EXPECT_EQ(RowsOf(page, "owner_c"), std::vector<std::string>{"owner_c 415,384 170x22 \"\""});
}

TEST_F(BodyPagesTest, AnotherUsersAccountWithEachCellsOwnWidgets)
{
    // The product c stands in two groups, as author's work and as readable, and must still become
    // a single cell with both ticks.
    Account("OK;name=kim;introduction=Hello;contact=;regist_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%"
            "202016;"
            "total_count=3;productor_and_owner=a:One;productor=b:Two%2c%20too,c:Three;own=;read_structure=;"
            "productor_and_read_structure_but_not_owner=c:Three;");
    EXPECT_EQ(account.Snapshot().totalCount, 3);
    const int bottom = page.BuildPageBody(kTop);
    // The head adds up from the name, introduction, contact and registration lines, and three
    // cells need one row of 276.
    EXPECT_EQ(bottom, kTop + 32 + 38 + 20 + 20 + 276);
    const std::vector<std::string> head = {
        "name 5,140 790x32 \"kim\"",
        "introduction 5,172 790x38 \"    Hello\"",
        "contact 5,210 790x20 \"Contact: (None)\"",
        "regist_time 5,230 790x20 \"Registration time: 2016-Jan-04\"",
    };
    const std::vector<std::string> rows = Rows(page);
    ASSERT_EQ(rows.size(), 4u + 3 * 6);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4), head);
    // The ticks tell about the other user and cannot be changed, so the boxes are disabled. For c
    // the author and the reading box are ticked, and the owner box is not.
    const std::vector<std::string> third = {
        "background_c 409,249 182x274 -> get_product_detail_information;c",
        "image_c 410,250 180x180 -> get_product_detail_information;c",
        "name_control_c 415,430 170x20 \"Three\" -> get_product_detail_information;c",
        "productor_checkbox_c 415,450 170x20 \"He/She is the author\" disabled checked",
        "owner_checkbox_c 415,470 170x20 \"He/She is owner\" disabled",
        "read_structure_checkbox_c 415,490 170x20 \"He/She can read structure\" disabled checked",
    };
    EXPECT_EQ(std::vector<std::string>(rows.end() - 6, rows.end()), third);
    // The comma in the name was escaped, so it did not split the group's list of products; it
    // appears only in the finished text.
    EXPECT_EQ(RowsOf(page, "name_control_b"),
              std::vector<std::string>{
                  "name_control_b 215,430 170x20 \"Two, too\" -> get_product_detail_information;b"});
    // Each cell's background is its own: the first cell's is found by its id.
    EXPECT_EQ(page.FindObject(u"background_a")->x, 9);
    EXPECT_EQ(page.FindObject(u"background_b")->x, 209);
}

TEST_F(BodyPagesTest, HostileDetailsAndAccountsShowPlainTextInsideThePage)
{
    const std::string longText(10000, 'Q');
    const CString shownTail(u";<&\"");
    // Neither price is a number, and one is missing altogether. The flag is written "TRUE", which
    // is not the exact word the page accepts.
    Detail("OK;product=P-1;product_name=" + longText + "%3b%3c%26%22;discription=%3cb%3e" + longText +
           ";owner=" + longText + ";read_structure_price=abc;edit_price=;buy_edit=TRUE;");
    page.BuildProductDetailPage(kTop);
    const auto* name = dynamic_cast<const CText*>(page.FindObject(u"name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text.GetLength(), 10004);
    EXPECT_TRUE(EndsWith(name->text, shownTail));
    // The four spaces are the indent the page puts before a description. The tag after them has to
    // appear as ordinary characters.
    EXPECT_TRUE(StartsWith(dynamic_cast<const CText*>(page.FindObject(u"discription"))->text, u"    <b>"));
    EXPECT_EQ(page.FindObject(u"buy_edit"), nullptr) << "only \"true\" allows an action";
    page.RedrawPage();
    // With short texts this page ended at kTop + 1100, so the long ones may add at most 100 pixels
    // to it.
    ExpectInside(0, kTop, 800, kTop + 1200);

    // The groups mix broken entries in: one without an id, one with an empty name, one without a
    // colon and a list of bare commas. Four ids remain. In "d:x:y" only the first colon separates,
    // so the name is "x:y".
    Account("OK;name=" + longText + "%3b%3c%26%22;productor_and_owner=a:" + longText +
            "%3b%3c%26%22,:nameless,b:,c;own=,,;read_structure=d:x:y;");
    page.BuildDisplayAccountPage(kTop);
    const std::vector<std::string> names = RowsOf(page, "name_control_");
    // The count has to hold before the rows are read by index below.
    ASSERT_EQ(names.size(), 4u);
    const auto* first = dynamic_cast<const CText*>(page.FindObject(u"name_control_a"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(EndsWith(first->text, shownTail));
    EXPECT_EQ(names[1], "name_control_b 215,430 170x20 \"\" -> get_product_detail_information;b");
    EXPECT_EQ(names[3], "name_control_d 615,430 170x20 \"x:y\" -> get_product_detail_information;d");
    for (const char16_t* id : {u"a", u"b", u"c", u"d"}) {
        const CObject* cell = page.FindObject(CString(u"background_") + id);
        ASSERT_NE(cell, nullptr);
        for (const CObject* widget : page.GetBodyWidgets()) {
            if (!EndsWith(widget->name, CString(u"_") + id))
                continue;
            EXPECT_GE(widget->x, cell->x) << Row(*widget);
            EXPECT_LE(widget->x + widget->width, cell->x + cell->width) << Row(*widget);
            EXPECT_LE(widget->y + widget->height, cell->y + cell->height) << Row(*widget);
        }
    }
    page.RedrawPage();
    // The long name leaves the head at its usual 32 + 38 + 20 + 20 = 110 pixels, and the four
    // cells fill one row of 276.
    ExpectInside(0, kTop, 800, kTop + 110 + 276);
}

// ---------------------------------------------------------------------------
// What the page asks of the account while it builds: whether a request of the
// account is out, and the server's address for its pictures. The account's
// words reach the page on the account thread here, while the handler that
// sent them still runs, as the page's own thread may take them in the
// program.

namespace {

// The text of the empty list's message line, or "" without one.
std::string ListMessage(const CShop& page)
{
    const auto* text = dynamic_cast<const CText*>(page.FindObject(CString(u"search_result_error_message")));
    return text != nullptr ? Utf8(text->text) : std::string();
}

// Other pages use the name "name" for their heading, which is a text. The cast to an edit field
// therefore gives null there, and the answer is false both for a disabled form and for a page
// without the form.
bool LogInFormEnabled(const CShop& page)
{
    const auto* name = dynamic_cast<const CEdit*>(page.FindObject(CString(u"name")));
    return name != nullptr && name->enabled;
}

} // namespace

TEST_F(BodyPagesTest, AnEmptyListSaysSearchingOnlyWhileTheSearchIsOut)
{
    // The result event arrives before the search's handler has returned.
    std::string shown;
    // The page is built from inside the event, on the account's thread, while the test's thread
    // only polls for idle. The two therefore do not touch the page at the same time, and the
    // result is read after the wait.
    view.onEvent = [&](const CAccountEvent& event) {
        if (event != CAccountEvent(account_event::CPageLoaded{EShopPage::Search}))
            return;
        page.HandleAccountEvent(event);
        shown = ListMessage(page);
    };
    account.RequestSearch();
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    // At the moment of the event the search has its reply although its handler is still running. A
    // page that took the running handler for a request under way would show "Searching..." here.
    EXPECT_EQ(shown, "Found nothing!");
    // The handler refers to a local variable and would run again for the next request, while the
    // test builds the page on its own thread.
    view.onEvent = nullptr;

    // A search the server holds.
    shop.Hang("search");
    account.RequestSearch();
    // A held request never lets the account become idle, so the wait is for the transfer to begin.
    ASSERT_TRUE(WaitUntil([&] { return account.IsTransferring(); }));
    page.BuildSearchResultPage(kTop);
    EXPECT_EQ(ListMessage(page), "Searching...");
    // Stopping must end a transfer that will get no answer. TearDown stops the account once more,
    // so a second call has to be harmless.
    account.Stop();
    EXPECT_FALSE(account.IsTransferring());
}

TEST_F(BodyPagesTest, TheLogInFormIsDisabledOnlyWhileARequestIsOut)
{
    // The log-out's handler has the form built again and goes on.
    bool enabled = false;
    // If the refresh event never comes, the flag keeps its false and the test fails, so a missing
    // event cannot go unnoticed.
    view.onEvent = [&](const CAccountEvent& event) {
        if (event != CAccountEvent(account_event::CRefresh{}))
            return;
        page.HandleAccountEvent(event);
        enabled = LogInFormEnabled(page);
    };
    account.RequestLogout();
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    EXPECT_TRUE(enabled) << "the form built while the log-out ended stays disabled";
    view.onEvent = nullptr;

    // A log-in the server holds.
    shop.Hang("login");
    account.RequestLogin(CString(u"painter"), CString(u"Secret12"), false);
    ASSERT_TRUE(WaitUntil([&] { return account.IsTransferring(); }));
    Post(page, u"Go");
    // The helper answers false for a missing form too, so the form's presence is made certain
    // before its state is judged.
    ASSERT_NE(page.FindObject(CString(u"name")), nullptr);
    EXPECT_FALSE(LogInFormEnabled(page));
}

TEST_F(BodyPagesTest, TheServersPicturesConnectToTheAddressTheAccountUses)
{
    // The header's pictures and a product's preview.
    Search("OK,1,a", "OK,product_id=a&product_name=Sun");
    // Building the page only queues the pictures as jobs; the loop below works them off and so
    // brings them to the recording fetch.
    page.RebuildPage();
    // The limit of 100 rounds keeps a job that never finishes from hanging the test.
    for (int i = 0; i < 100 && !page.GetJobs().empty(); ++i)
        page.ProcessJobs();
    std::vector<std::string> sources;
    // A download without request data was noted with the address -1 and fails the comparison. The
    // source must also begin with the account's base.
    for (const auto& [source, address] : fetch.started) {
        sources.push_back(source);
        EXPECT_EQ(address, kServerAddress) << source;
        EXPECT_EQ(source.rfind(base, 0), 0u) << source;
    }
    // The loop above would pass with no downloads at all, so one picture of the header and one
    // product preview are asked for by path.
    for (const char* path : {"shop/title.png", "kernel_data/download.asp?product=a"}) {
        EXPECT_TRUE(
            std::any_of(sources.begin(), sources.end(),
                        [&](const std::string& source) { return source.find(path) != std::string::npos; }))
            << path << " was not downloaded";
    }
}

namespace {

// The seed's users and the products of its first page of results.
const char kSeedMe[] =
    "OK;name=alice_painter;vip_level=1;vip_expire=Thu%20Oct%2021%2012%3a00%3a00%20UTC%2b0000%202027;"
    "service_charge=0.1;vip_price=9.90;super_vip_price=29.90;space_used=25;language=en-us;currency=USD;"
    "regist_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016;introduction=I%20paint%20harbours;"
    "contact=alice%40example.org;space_size=20,100,1000;service_charge_discount=1,0.5,0.25;"
    "max_read_structure_price=10,100,1000;max_edit_price=20,200,2000;";

const char* const kNames[] = {"Sunrise", "Harbour", "Meadow",   "Portrait", "Lantern",
                              "Orchard", "Glacier", "Festival", "Window",   "Garden"};

// Adding 10 keeps the number at two digits for the indices used here, so the ids all have the same
// length: Id(4) begins with "5EED0014".
std::string Id(int i)
{
    return "5EED00" + std::to_string(10 + i) + "-1234-4abc-8081-828384858687";
}

// The ten words repeat, but the number after them keeps the names apart: Name(0) is "Sunrise 1"
// and Name(10) is "Sunrise 11" once unescaped.
std::string Name(int i)
{
    return std::string(kNames[i % 10]) + "%20" + std::to_string(i + 1);
}

// The total of 25 is larger than the 20 ids listed, so the results go on beyond this page.
std::string SearchIds()
{
    std::string ids = "OK,25";
    for (int i = 0; i < 20; ++i)
        ids += "," + Id(i);
    return ids;
}

std::string SearchRecords()
{
    std::string records = "OK,";
    for (int i = 0; i < 20; ++i) {
        // Each third product, beginning with the first, is not for sale, so both kinds of price
        // text appear in the same list.
        const bool forSale = i % 3 != 0;
        records += "product_id=" + Id(i) + "&product_name=" + Name(i) +
                   "&discription=Seed%20picture%20number%20" + std::to_string(i + 1) +
                   "%20of%20the%20shop.&clicks=" + std::to_string(60 + i) + "&owner=alice_painter" +
                   "&read_structure_price=" + (forSale ? "4.25" : "-1.00") +
                   "&edit_price=" + (forSale ? "34.00" : "-1.00") + ";";
    }
    return records;
}

// One switch turns the seller, the access word and the four price flags together. The owner's
// reply leads to the two edit buttons, the other one to the two buy buttons.
std::string SeedDetail(bool own)
{
    const std::string seller = own ? "alice_painter" : "carol_viewer";
    return "OK;product=" + Id(4) + ";product_name=" + Name(4) +
           ";discription=Seed%20picture%20number%205%20of%20the%20shop.;sex=Female;age_group=Mature;"
           "occupation=Scientist;race=Hybrid;style=Impressionism;aspect_ratio=0.750;clicks=169;"
           "create_time=Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016;"
           "update_time=Tue%20Dec%2008%2012%3a00%3a00%20UTC%2b0000%202026;productor=" +
           seller + ";owner=" + seller +
           ";read_structure_price=4.25;read_structure_price_currency=USD;edit_price=34.00;"
           "edit_price_currency=USD;access=" +
           (own ? "edit" : "read_image") +
           ";collect=false;modify_read_structure_price=" + (own ? "true" : "false") +
           ";buy_read_structure=" + (own ? "false" : "true") +
           ";modify_edit_price=" + (own ? "true" : "false") + ";buy_edit=" + (own ? "false" : "true") + ";";
}

// Builds a list reply from one record pattern in which ID and NAME stand for the product's own
// values, so the same function serves lists with different field orders.
std::string ProductList(const char* fields)
{
    std::string list = "OK,/6";
    for (int i = 0; i < 6; ++i) {
        std::string record = fields;
        // The loop runs until no placeholder is left, so an inserted value must not contain the
        // placeholder itself or it would never end. The ids have no "ID" in them and the names no
        // "NAME" in capitals.
        for (size_t at; (at = record.find("ID")) != std::string::npos;)
            record.replace(at, 2, Id(i));
        for (size_t at; (at = record.find("NAME")) != std::string::npos;)
            record.replace(at, 4, Name(i));
        list += ";" + record;
    }
    return list;
}

// Kept in its escaped form, because it is put into replies where commas, semicolons and colons
// separate fields.
const char kTime[] = "Mon%20Jan%2004%2012%3a00%3a00%20UTC%2b0000%202016";

// Three trades with three different methods, so that each operation's wording is measured. The VIP
// purchase is the one where money goes out.
std::string Bill()
{
    std::string bill = "OK,3;currency=USD,money=1234.50/";
    const char* methods[] = {"ReadStructure", "Edit", "BuyVip"};
    for (int i = 0; i < 3; ++i)
        bill += "product=" + Id(i) + ",method=" + methods[i] +
                ",currency=USD,price=4.25,counter=bob_buyer,balance=1234.5,money_direction=" +
                (i == 2 ? "out" : "in") + ",trade_time=" + kTime + ",product_name=" + Name(i) + ";";
    return bill;
}

} // namespace

// Every shop page as a user meets it at the shop window's default size, in
// English and in Chinese, built from records like the seed shop's (three
// painters, pictures named as the seed names them, prices for sale and not):
// no text is cut off, none runs into another, none is drawn too small to
// read. Each page is checked whole (header, advanced search, body, footer),
// with the editors and confirmations the details page opens, and the log-in
// form with the password rule's refusal.
class PageTextsTest : public BodyPagesTest {
protected:
    // The page built whole from the account's state, then changed by `open`.
    void Expect(const std::string& what, const std::function<void()>& open = {})
    {
        // Building the page anew also removes an editor or a question that the previous check
        // opened, so each check starts from a plain page.
        page.RebuildPage();
        if (open)
            open();
        // An empty result means no fault. The check does not stop the test, so one run reports the
        // faults of all the pages.
        const std::vector<std::string> faults = NExplorer::testing::FindTextFaults(page);
        EXPECT_TRUE(faults.empty()) << what << ":\n  " << ::testing::PrintToString(faults);
    }
    void ExpectLoggedInPages()
    {
        // The loop ends with the advanced search switched on. The next check needs it that way,
        // and it is switched off only after that.
        for (bool shown : {false, true}) {
            account.advancedSearchShown = shown;
            Search(SearchIds(), SearchRecords());
            Expect(shown ? "the list with the advanced search" : "the list");
        }
        // Every criterion opened.
        account.EditSearchCriteria([](CProductInformation& criteria) {
            // A criterion that no longer accepts anything has to show its own choices, which puts
            // the largest number of texts on the page.
            criteria.sex.any = criteria.ageGroup.any = criteria.occupation.any = criteria.race.any = false;
            criteria.style.any = criteria.createTime.any = criteria.lastModifyTime.any = false;
            criteria.structurePrice.any = criteria.editPrice.any = criteria.productor.any = false;
        });
        Expect("the advanced search opened");
        account.advancedSearchShown = false;

        // The product that SeedDetail describes, so that the editors and questions opened below
        // belong to the page being shown.
        const CString id(Id(4).c_str());
        Detail(SeedDetail(true));
        Expect("the owner's details");
        Expect("the read-structure price editor", [&] {
            page.OpenPriceEditor(CString(u"read_structure"), 10, id, CString(u"USD"), CString(u"4.25"));
        });
        Expect("the edit price editor",
               [&] { page.OpenPriceEditor(CString(u"edit"), 221, id, CString(u"USD"), CString(u"34.00")); });
        Detail(SeedDetail(false));
        Expect("another painter's details");
        Expect("buying the structure", [&] { page.OpenBuyConfirmation(CString(u"read_structure"), 10, id); });
        Expect("buying the copy right", [&] { page.OpenBuyConfirmation(CString(u"edit"), 252, id); });

        // Four products in three groups: two made and owned, one only made and one only owned. The
        // two groups for reading rights are empty.
        Account(
            std::string("OK;name=alice_painter;introduction=I%20paint%20harbours;contact=alice%40example.org;"
                        "regist_time=") +
            kTime + ";total_count=4;productor_and_owner=" + Id(0) + ":" + Name(0) + "," + Id(1) + ":" +
            Name(1) + ";productor=" + Id(2) + ":" + Name(2) + ";own=" + Id(3) + ":" + Name(3) +
            ";read_structure=;productor_and_read_structure_but_not_owner=;");
        Expect("a painter's account");

        // The replies are held as strings because they are put together on the spot; a plain
        // pointer would refer to a temporary that is gone after the table is built.
        const struct {
            const char16_t* type;
            std::string reply;
        } lists[] = {
            {u"me", kSeedMe},
            {u"my_favorite", ProductList("ID,NAME,read_structure")},
            {u"i_producted", ProductList("ID,alice_painter,t,NAME,published,can_be_deleted")},
            {u"i_own",
             ProductList(
                 (std::string("ID,alice_painter,") + kTime + ",null,published,can_be_deleted").c_str())},
            {u"my_structure", ProductList((std::string("product=ID,seller=bob_buyer,trade_time=") + kTime +
                                           ",product_name=NAME")
                                              .c_str())},
            {u"account_bill", Bill()},
        };
        for (const auto& list : lists) {
            MyAccount(list.type, list.reply);
            Expect("my account: " + Utf8(CString(list.type)));
        }
    }
};

TEST_F(PageTextsTest, EveryShopPageShowsEachTextWholeAndReadableInEnglishAndChinese)
{
    const char16_t* const languages[] = {u"en-us", u"zh-cn"};
    for (const char16_t* language : languages) {
        // Adds the language to each failure message inside the loop, since the checks name only
        // the page.
        SCOPED_TRACE(Utf8(CString(language)));
        ASSERT_TRUE(SelectLanguageByCode(language));
        // All pages that need the log-in are done in both languages before the single log-out
        // below, after which just the log-in form is left to check.
        ExpectLoggedInPages();
    }
    account.RequestLogout();
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    ASSERT_FALSE(account.IsLoggedIn());
    for (const char16_t* language : languages) {
        SCOPED_TRACE(Utf8(CString(language)));
        ASSERT_TRUE(SelectLanguageByCode(language));
        Expect("the log-in form");
        Expect("a refused registration", [&] {
            // The form is switched from log-in to registration first, and the refusal is then set
            // in the language selected at that moment, so the long password rule is measured in
            // both.
            page.SetLoginMode(false);
            page.SetLoginMessage(
                Translate(u"Password illegal!"),
                Translate(u"Password must have one or more special characters: '_!@#$%^&*'"));
        });
    }
    // The selected language outlives this test, so English is put back for whatever runs next in
    // the same process.
    SelectLanguageByCode(u"en-us");
}
