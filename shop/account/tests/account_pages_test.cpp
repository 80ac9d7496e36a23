// The account's server pages against a scripted shop on a loopback port: the
// requests it sends, the state it keeps and the events the shop page receives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "document/model/tests/document_doubles.h"
#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/stored_login.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/wire_values.h"
#include "shop/protocol/scrambler.h"

namespace {

using Words = std::vector<std::u16string>;
using namespace account_event;
using Pages = std::vector<std::string>;

// Gives the file's raw bytes with no newline translation. A file that can't be opened reads as an
// empty string, so a caller that compares two reads must first know that the file was written.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A running account thread that talks to a scripted shop; its settings
// folder is a fresh temporary one.
class AccountPagesTest : public ::testing::Test {
protected:
    // The settings folder is redirected before the account thread starts, so nothing that thread
    // loads or saves touches the user's own folder. The server information is also in place before
    // the first request can run.
    void SetUp() override
    {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders.
        m_folder = std::filesystem::temp_directory_path() /
                   ("lumivor_pages_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an aborted run with the same process id would bring an old stored login
        // into this test.
        std::filesystem::remove_all(m_folder);
        SetConfigureDirectoryForTesting(m_folder);
        account.SetServerInformation(TestServerInformation(shop.Base(), false));
        account.Start();
    }
    // Undoes SetUp in reverse: the thread stops first, so it can't save into a folder that is
    // being switched or deleted.
    void TearDown() override
    {
        account.Stop();
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(m_folder);
    }
    // True once the account reports idle, false when WaitUntil gives up. Requests only queue work
    // for the account thread, so results are checked after this.
    bool WaitForIdle()
    {
        return WaitUntil([&] { return account.IsIdle(); });
    }
    // Logs "painter" in (remember 1), then forgets what that sent.
    void LogIn()
    {
        // The two numbers after "OK," are the session's; the first test reads the 5 back as the
        // first session value.
        shop.SetReply("login", "OK,5,7");
        shop.SetCookieName("login", "painter");
        shop.SetReply("get_language_and_currency", "OK,currency=CNY&language=zh-cn");
        shop.SetReply("search", "OK,0,");
        account.RequestLogin(CString(u"painter"), CString(u"Secret12"));
        // A fatal assertion in a helper ends only the helper: the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(WaitForIdle());
        ASSERT_TRUE(account.IsLoggedIn());
        // With the login's own traffic gone, the tests can index requests from 0 and compare whole
        // event lists.
        shop.ClearRequests();
        view.Clear();
    }
    // Lets the caller queue one or more requests, then waits until the account has worked through
    // them. What follows a Run sees their final state.
    void Run(const std::function<void()>& queue)
    {
        queue();
        ASSERT_TRUE(WaitForIdle());
    }

    // The account comes last in this list because it holds references to the shell and the view:
    // it is built after them and destroyed before them.
    std::filesystem::path m_folder;
    CScriptedShop shop;
    CBoxShell shell;
    CRecordingView view;
    CAccount account{shell, &view, &view};
};

TEST_F(AccountPagesTest, ALoginTakesTheSessionLanguageAndCurrencyThenSearches)
{
    shop.SetReply("login", "OK,5,7");
    shop.SetCookieName("login", "painter");
    // The reply says "CNYX" but the code read back below is "CNY", so the extra letter must not
    // reach the currency.
    shop.SetReply("get_language_and_currency", "OK,currency=CNYX&language=zh-cn");
    shop.SetReply("search", "OK,0,");
    Run([&] { account.RequestLogin(CString(u"painter"), CString(u"Secret12")); });

    // The currency's row changed: the shown page reloads (the second search).
    EXPECT_EQ(shop.Pages(), (Pages{"login", "get_language_and_currency", "search", "search"}));
    const std::vector<CScriptedRequest> requests = shop.Requests();
    // The login goes out before there is a session, hence no cookie. The request after it carries
    // the name that the login's reply set.
    EXPECT_EQ(requests[0].query, "name=painter&password=Secret12");
    EXPECT_EQ(requests[0].cookie, "");
    // The language and currency page has no query at all.
    EXPECT_FALSE(requests[1].hasQuestionMark);
    EXPECT_EQ(requests[1].cookie, "name=painter;");
    EXPECT_EQ(account.Snapshot().userName, u"painter");
    EXPECT_EQ(account.Currency().GetCode(), u"CNY");
    EXPECT_EQ(view.Languages(), (Words{u"zh-cn"}));
    // The flag of CPageBegins tells the two searches apart: true for the page opened by the login,
    // false for the reload that the currency change causes.
    EXPECT_EQ(view.Events(), (Events{CRefresh{}, CPageBegins{true}, CPageLoaded{EShopPage::Search},
                                     CPageBegins{false}, CPageLoaded{EShopPage::Search}}));
    // Zero is a start value that the scripted "OK,5,7" can't produce for the first number, so a
    // session that was not set shows up.
    int32_t session1 = 0;
    int32_t session2 = 0;
    GetScrambleSession(session1, session2);
    EXPECT_EQ(session1, 5);
}

TEST_F(AccountPagesTest, RefusalsOfLoginAndRegistrationKeepTheStoredLogin)
{
    // Stored directly, without the account, under a name and password that neither refused request
    // uses. A stray save by the account would therefore change the file.
    ASSERT_TRUE(SaveUserCredentials(CString(u"earlier"), CString(u"Earlier12")));
    const std::string stored = ReadBytes(m_folder / "User.bin");
    struct Case {
        const char* page;
        const char* reply;
        // The event expected from the refusal: a fixed title for the page, and the server's reply
        // in full, its "Error," included.
        CLoginRefused refused;
    };
    const Case cases[] = {
        {"login", "Error,Wrong password", {CString(u"Can not login!"), CString(u"Error,Wrong password")}},
        {"regist", "Error,Name taken", {CString(u"Can not register!"), CString(u"Error,Name taken")}},
    };
    for (const Case& c : cases) {
        view.Clear();
        shop.SetReply(c.page, c.reply);
        // Both pages run through the same checks; only the request that reaches them differs.
        Run([&] {
            if (std::string(c.page) == "login")
                account.RequestLogin(CString(u"painter"), CString(u"Wrong123"));
            else
                account.RequestRegister(CString(u"painter"), CString(u"Wrong123"));
        });
        EXPECT_EQ(view.Events(), (Events{c.refused}));
        EXPECT_FALSE(account.IsLoggedIn());
        // Compares the scrambled file byte for byte, so even a damaged or partly rewritten file
        // fails here.
        EXPECT_EQ(ReadBytes(m_folder / "User.bin"), stored) << c.page;
    }
    // An accepted registration stores the new login.
    shop.SetReply("regist", "OK,1,2");
    // The name in the cookie is the one that registered, as with a login.
    shop.SetCookieName("regist", "painter");
    Run([&] { account.RequestRegister(CString(u"painter"), CString(u"Right123")); });
    CString name;
    CString password;
    // Reads back through the real loader, which covers the way through escaping, scrambling, the
    // file and the split at ";password=".
    ASSERT_TRUE(LoadUserCredentials(name, password));
    EXPECT_EQ(name, u"painter");
    EXPECT_EQ(password, u"Right123");
    // Registration has no remember argument here, yet it leaves the flag at 1, in step with the
    // login it just stored.
    EXPECT_EQ(account.GetRememberFlag(), 1);
}

TEST_F(AccountPagesTest, AServerThatIsGoneGivesTheServerErrorWord)
{
    // Starts from the current server information so that only the address changes.
    CServerInformation gone = account.Snapshot().server;
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once instead of timing out.
    gone.base = u"http://127.0.0.1:1/";
    account.SetServerInformation(gone);
    Run([&] { account.RequestLogin(CString(u"painter"), CString(u"Secret12")); });
    // The second text is empty because no reply came; a refusal by the server would put its reply
    // there.
    EXPECT_EQ(view.Events(), (Events{CLoginRefused{CString(u"Server error!"), CString()}}));
    // A failed search raises no refusal of its own kind: it is reported through the status text.
    Run([&] { account.RequestSearch(); });
    EXPECT_EQ(account.Snapshot().statusText, u"Can not get search information from the server!");
}

namespace {

// The ids of the search's cards, and the clicks of those whose records
// came, ","-joined.
CString CardIds(const CAccountState& state)
{
    // The separator is chosen by whether the text is still empty, so cards "a" and "b" give "a,b"
    // and no cards give an empty text.
    CString ids;
    for (const CProductCard& card : state.content.cards)
        ids += (ids.IsEmpty() ? u"" : u",") + card.id;
    return ids;
}

CString CardClicks(const CAccountState& state)
{
    // Cards without a record are skipped, so an empty result tells that no clicks arrived, even
    // when CardIds lists cards.
    CString clicks;
    for (const CProductCard& card : state.content.cards) {
        if (card.hasRecord)
            clicks += (clicks.IsEmpty() ? u"" : u",") + card.clicks;
    }
    return clicks;
}

} // namespace

// Runs one search per case and checks what the reply leaves in the state, which pages were asked
// for and which events came. A reply with ids leads to a second request for the cards' records; a
// bare count, a malformed reply or an error does not.
TEST_F(AccountPagesTest, SearchRepliesGiveTheirCountsListsAndStatus)
{
    // The fields first and second hold the expected CardIds and CardClicks texts, and information
    // is the reply to the second request, left empty where none is sent.
    struct Case {
        const char* search;
        const char* information;
        int32_t total;
        const char16_t* first;
        const char16_t* second;
        const char16_t* status;
        Pages pages;
        Events events;
    };
    // In "OK,25,a1/b2" the total is 25 and there is one card, whose id is "a1/b2": two cards would
    // read "a1,b2" here. The record names the same card as "a1%2fb2", so its id has to be decoded
    // before it matches. When the records are refused, the total and the card stay, the clicks are
    // empty and CCardsLoaded still comes.
    const Case cases[] = {
        {"OK,12,", "", 12, u"", u"", u"", {"search"}, {CPageBegins{true}, CPageLoaded{EShopPage::Search}}},
        {"OK",
         "",
         0,
         u"",
         u"",
         u"Server search error: bad search result format!",
         {"search"},
         {CPageBegins{true}, CPageLoaded{EShopPage::Search}}},
        {"Error,busy",
         "",
         0,
         u"",
         u"",
         u"Server search error: Error,busy",
         {"search"},
         {CPageBegins{true}, CPageLoaded{EShopPage::Search}}},
        {"OK,25,a1/b2",
         "OK,product_id=a1%2fb2,clicks=7",
         25,
         u"a1/b2",
         u"7",
         u"",
         {"search", "product_simple_information"},
         {CPageBegins{true}, CPageLoaded{EShopPage::Search}, CCardsLoaded{}}},
        {"OK,25,a1/b2",
         "Error,no such product",
         25,
         u"a1/b2",
         u"",
         u"Server search error: Error,no such product",
         {"search", "product_simple_information"},
         {CPageBegins{true}, CPageLoaded{EShopPage::Search}, CCardsLoaded{}}},
    };
    for (const Case& c : cases) {
        // Requests and events are cleared per case, because the lists are compared whole.
        shop.ClearRequests();
        view.Clear();
        shop.SetReply("search", c.search);
        shop.SetReply("product_simple_information", c.information);
        Run([&] { account.RequestSearch(); });
        const CAccountState state = account.Snapshot();
        EXPECT_EQ(state.totalCount, c.total) << c.search;
        EXPECT_EQ(CardIds(state), c.first) << c.search;
        EXPECT_EQ(CardClicks(state), c.second) << c.search;
        EXPECT_EQ(state.statusText, c.status) << c.search;
        EXPECT_EQ(shop.Pages(), c.pages) << c.search;
        EXPECT_EQ(view.Events(), c.events) << c.search;
    }
    // Holds only the last case's two requests, since the loop clears the list before each search.
    const std::vector<CScriptedRequest> requests = shop.Requests();
    EXPECT_EQ(requests[1].query, "product_id=a1/b2");
    // Criteria left blank are still sent with empty values, in this fixed order, and pages count
    // from 0.
    EXPECT_EQ(requests[0].query,
              "discription=&key_only_in_product_name=0&productor=&sex=&age_group=&occupation=&"
              "race=&style=&create_time=&last_modify_time=&aspect_ratio=&read_structure_price=&"
              "edit_price=&page=0");
}

TEST_F(AccountPagesTest, MyAccountPayloadsGiveTheTotalAndThePage)
{
    LogIn();
    // The field first is the page text that should remain once the total has been taken out of the
    // payload.
    struct Case {
        const char* type;
        const char* reply;
        int32_t total;
        const char16_t* first;
    };
    // How the total is found depends on the type. For "my_favorite", "a/7;b" gives 7 from between
    // the slash and the semicolon, and "ab" from what surrounds them; for "me" the same payload
    // stays whole with total 0. "account_bill" takes the number before the semicolon, so "3;rows"
    // gives 3 and "rows". Without its separators a payload stays whole. "OKAY" leaves "Y" because
    // the payload starts after three characters.
    const Case cases[] = {
        {"my_favorite", "OK,a/7;b", 7, u"ab"},
        {"me", "OK,a/7;b", 0, u"a/7;b"},
        {"account_bill", "OK,3;rows", 3, u"rows"},
        {"account_bill", "OK,rows", 0, u"rows"},
        {"i_own", "OK,no slash;4", 0, u"no slash;4"},
        {"i_producted", "OK,a/no semicolon", 0, u"a/no semicolon"},
        {"my_structure", "OKAY", 0, u"Y"},
    };
    for (const Case& c : cases) {
        view.Clear();
        shop.SetReply("my_account", c.reply);
        Run([&] { account.RequestMyAccount(CString(FromUtf8(c.type))); });
        const CAccountState state = account.Snapshot();
        EXPECT_EQ(state.totalCount, c.total) << c.type << " " << c.reply;
        // No case expects -1, so a split that leaves the total unset fails.
        int32_t total = -1;
        CString page;
        // Puts the same reply through the parsing helpers directly, which yields the page text to
        // compare as well as the total.
        SplitMyAccountPayload(CString(FromUtf8(c.type)), PayloadOf(CString(FromUtf8(c.reply))), total, page);
        EXPECT_EQ(total, c.total) << c.type << " " << c.reply;
        EXPECT_EQ(page, c.first) << c.type << " " << c.reply;
        EXPECT_EQ(state.page, (CShopPage{EShopPage::MyAccount, FromUtf8(c.type)}));
        EXPECT_EQ(view.Events(), (Events{CPageBegins{true}, CPageLoaded{EShopPage::MyAccount}}));
    }
    // The last request belongs to the last case, "my_structure".
    EXPECT_EQ(shop.Requests().back().query, "type=my_structure&page=0");
    EXPECT_EQ(shop.Requests().back().cookie, "name=painter;");
}

TEST_F(AccountPagesTest, DetailsAndAUsersAccount)
{
    LogIn();
    shop.SetReply("product_detail_information", "OK,product_name=Y");
    Run([&] { account.RequestProductDetail(CString(u"P-1")); });
    EXPECT_EQ(account.Snapshot().content.details.name, u"Y");
    EXPECT_EQ(account.Snapshot().page, (CShopPage{EShopPage::ProductDetail, CString(u"P-1")}));
    EXPECT_EQ(view.Events(), (Events{CPageBegins{true}, CPageLoaded{EShopPage::ProductDetail}}));

    view.Clear();
    shop.SetReply("display_account", "Error,gone");
    Run([&] { account.RequestDisplayAccount(CString(u"someone")); });
    // A refused page still becomes the current page and still reports that it loaded; only the
    // history leaves it out.
    const CAccountState state = account.Snapshot();
    EXPECT_EQ(state.statusText, u"Server search error: Error,gone");
    EXPECT_EQ(state.page, (CShopPage{EShopPage::UserAccount, CString(u"someone")}));
    EXPECT_EQ(view.Events(), (Events{CPageBegins{true}, CPageLoaded{EShopPage::UserAccount}}));
    EXPECT_EQ(shop.Requests().back().query, "name=someone&page=0");
    // Only the accepted page was recorded.
    EXPECT_EQ(state.historyCount, 1);
}

TEST_F(AccountPagesTest, ServerTextsReachTheMessageBoxEscaped)
{
    LogIn();
    const std::string hostile = "<img src=x onerror=alert(1)>";
    // The form expected wherever the text reaches the user: the angle brackets become entities and
    // the rest stays.
    const std::u16string escaped = u"&lt;img src=x onerror=alert(1)&gt;";
    shop.SetReply("modify_read_structure_price", hostile);
    shop.SetReply("modify_edit_price", "OK");
    shop.SetReply("delete_product", hostile);
    shop.SetReply("buy_vip", hostile);
    shop.SetReply("buy_edit", hostile);
    // The counter is read first and compared as a difference, because the login may already have
    // caused reloads.
    const int reloads = view.reloads.load();
    Run([&] {
        account.Post(
            account_request::CModifyReadStructurePrice{{CString(u"P-1"), CString(u"USD"), CString(u"100")}});
        account.Post(account_request::CModifyEditPrice{{CString(u"P-1"), CString(u"USD"), CString(u"9")}});
        account.Post(account_request::CDeleteProduct{CString(u"<b>P-1</b>")});
        account.RequestBuyVip(2);
        account.Post(account_request::CBuyEdit{CString(u"P-1")});
    });
    // Four replies are hostile: three end in boxes and the fourth as the HTML message event below,
    // while the accepted edit price shows nothing. In the deletion's box the quotes around the
    // product and the reply are escaped too, and so is the markup in the product id that the
    // caller passed.
    EXPECT_EQ(shell.Boxes(),
              (Words{u"Error: " + escaped,
                     u"Error: Can not delete product &#39;&lt;b&gt;P-1&lt;/b&gt;&#39; for &#39;" + escaped +
                         u"&#39;",
                     u"Error: " + escaped}));
    EXPECT_EQ(view.Events(), (Events{CHtmlMessage{CString(escaped.c_str())}}));
    // The refused price, the VIP and the purchase reload the shop page.
    EXPECT_EQ(view.reloads.load() - reloads, 3);
    // The requests keep the order in which they were posted, so the indices below follow the calls
    // above: 0 is the read price, 3 the VIP level and 4 the purchase.
    const std::vector<CScriptedRequest> requests = shop.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].query, "product_id=P-1&currency=USD&price=100");
    EXPECT_EQ(requests[3].query, "level=2");
    EXPECT_EQ(requests[4].query, "product=P-1");
}

TEST_F(AccountPagesTest, SettingsNeedALoginAndServerInformation)
{
    // With nobody logged in these requests are taken from the queue and dropped without reaching
    // the server.
    Run([&] {
        account.Post(account_request::CSetLanguage{CString(u"en-us")});
        account.Post(account_request::CSetIntroductionContact{CString(u"hi"), CString(u"mail")});
        account.Post(account_request::CDeleteProduct{CString(u"P-1")});
        account.RequestBuyVip(1);
    });
    EXPECT_TRUE(shop.Pages().empty());
    LogIn();
    Run([&] {
        account.Post(account_request::CSetLanguage{CString(u"en-us")});
        account.Post(account_request::CSetIntroductionContact{CString(u"hi there"), CString(u"mail")});
        account.Post(account_request::CSetCollect{CString(u"P-2")});
    });
    EXPECT_EQ(shop.Pages(), (Pages{"set_language", "set_introduction_contact", "set_collect"}));
    // The space in "hi there" travels as %20.
    EXPECT_EQ(shop.Requests()[1].query, "introduction=hi%20there&contact=mail");
    // The currency chosen in the shop is told to the server, and the shown
    // page reloads.
    shop.ClearRequests();
    // Set is called on the test's thread, but Run still applies, because the request it causes is
    // sent by the account.
    Run([&] { account.Currency().Set(CString(u"EUR"), CCurrency::kTellServer); });
    EXPECT_EQ(shop.Pages(), (Pages{"set_currency", "search"}));
}

TEST_F(AccountPagesTest, TheHistoryGoesBackAndReloadsWithoutRecording)
{
    LogIn();
    shop.SetReply("search", "OK,2,a/b");
    shop.SetReply("product_simple_information", "OK,records");
    shop.SetReply("product_detail_information", "OK,details");
    shop.SetReply("my_account", "OK,x/9;y");
    // Three pages of different kinds fill history positions 0, 1 and 2.
    Run([&] {
        account.RequestSearch();
        account.RequestProductDetail(CString(u"a"));
        account.RequestMyAccount(CString(u"i_own"));
    });
    // Only these three count; the search that the login itself ran is not among them.
    EXPECT_EQ(account.Snapshot().historyCount, 3);
    EXPECT_EQ(view.Buttons().back(), u"back -");

    // Reloading the current list sends the list again, unrecorded, without
    // the new-page flag.
    view.Clear();
    shop.ClearRequests();
    // Page -1 stands for the current page again, whatever its kind.
    Run([&] { account.RequestPage(-1); });
    EXPECT_EQ(view.Events(), (Events{CPageBegins{false}, CPageLoaded{EShopPage::MyAccount}}));
    EXPECT_EQ(shop.Requests().back().query, "type=i_own&page=0");
    EXPECT_EQ(account.Snapshot().historyCount, 3);

    view.Clear();
    Run([&] { account.RequestHistoryBack(); });
    CAccountState state = account.Snapshot();
    EXPECT_EQ(state.historyPosition, 1);
    EXPECT_EQ(state.page, (CShopPage{EShopPage::ProductDetail, CString(u"a")}));
    EXPECT_EQ(view.Events(), (Events{CPageBegins{true}, CPageLoaded{EShopPage::ProductDetail}}));
    EXPECT_EQ(view.Buttons().back(), u"back forward");
    // With true, HistoryBack only answers whether there is an older page. The position is read
    // after the call and must still be 1.
    EXPECT_TRUE(account.HistoryBack(true) && account.Snapshot().historyPosition == 1);

    // A new page after going back drops the pages ahead.
    Run([&] { account.RequestDisplayAccount(CString(u"other")); });
    state = account.Snapshot();
    // Going back left the position at 1, so the page at 2 is dropped and the new one takes its
    // place: again three entries. Without the drop there would be four.
    EXPECT_EQ(state.historyCount, 3);
    EXPECT_EQ(state.historyPosition, 2);
    EXPECT_FALSE(account.HistoryForward(true));

    // Logging out empties the history and the user.
    Run([&] { account.RequestLogout(); });
    state = account.Snapshot();
    EXPECT_EQ(state.historyCount, 0);
    // An empty history has no current entry, which is position -1.
    EXPECT_EQ(state.historyPosition, -1);
    EXPECT_EQ(state.userName, u"");

    // With nobody logged in a reload only builds the shop's page again: a
    // search would lay results over the log-in form.
    view.Clear();
    shop.ClearRequests();
    Run([&] { account.RequestPage(-1); });
    EXPECT_EQ(view.Events(), (Events{CRefresh{}}));
    EXPECT_EQ(shop.Pages(), Pages{});
}

TEST_F(AccountPagesTest, APageThatGoesLeavesTheNewerPageListening)
{
    // Both views are locals that die before TearDown, so neither may still be registered when the
    // test ends.
    CRecordingView older;
    CRecordingView newer;
    account.SetListener(&older);
    account.SetListener(&newer);
    // The older view was already replaced, so removing it must not disconnect the newer one. This
    // is the order when a new page opens before the old one has gone.
    account.RemoveListener(&older);
    // A logout raises CRefresh even with nobody logged in, which makes it a cheap probe of who is
    // listening.
    Run([&] { account.RequestLogout(); });
    EXPECT_EQ(newer.Events(), (Events{CRefresh{}}));
    EXPECT_EQ(older.Events(), Events{});
    account.RemoveListener(&newer);
    Run([&] { account.RequestLogout(); });
    // The events were not cleared, so a single CRefresh means that the second logout no longer
    // reached this view.
    EXPECT_EQ(newer.Events(), (Events{CRefresh{}}));
}

TEST_F(AccountPagesTest, CodesOutsideTheCatalogueAreTakenWithoutEffect)
{
    Run([&] {
        // Each unknown code carries an integer. The search queued after them shows that this
        // leftover data is not taken for part of the next request and that the account thread
        // keeps running.
        for (int32_t code : {31, 99, -1}) {
            CMessage::CRequest request(account, code);
            request.WriteInt(7);
        }
        account.RequestSearch();
    });
    EXPECT_EQ(shop.Pages(), (Pages{"search"}));
}

TEST_F(AccountPagesTest, StopEndsAWaitingTransferAtOnce)
{
    shop.Hang("search");
    // Called without Run, which would wait for an idle state that the hanging reply prevents.
    account.RequestSearch();
    // Waits until the shop has the request, so that Stop interrupts a transfer under way and not
    // one still in the queue.
    ASSERT_TRUE(WaitUntil([&] { return !shop.Requests().empty(); }));
    const auto start = std::chrono::steady_clock::now();
    account.Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    // At once, not after the transfer's idle limit; the margin is for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(250));
    // An interrupted search reports the same text as an unreachable server, and the state can
    // still be read after Stop.
    EXPECT_EQ(account.Snapshot().statusText, u"Can not get search information from the server!");
}

TEST_F(AccountPagesTest, ReadersTakeSnapshotsWhileRequestsRun)
{
    LogIn();
    shop.SetReply("search", "OK,2,a/b");
    shop.SetReply("product_simple_information", "OK,records");
    shop.SetReply("my_account", "OK,x/9;y");
    std::atomic<bool> reading{true};
    std::atomic<int> snapshots{0};
    // Reads snapshots, edits the search criteria and reads the currency while the account thread
    // changes the same data, so both reading and writing overlap with requests.
    std::thread reader([&] {
        while (reading.load()) {
            const CAccountState state = account.Snapshot();
            // A state is whole: a list page always carries its list type.
            if (state.totalCount == 9) {
                // A total of 9 comes only from the "x/9;y" reply; the searches give 2. A 9 beside
                // another page would mean a snapshot taken halfway through an update.
                EXPECT_EQ(state.page, (CShopPage{EShopPage::MyAccount, CString(u"i_own")}));
            }
            account.EditSearchCriteria(
                [](CProductInformation& criteria) { criteria.productor.text = u"me"; });
            (void)account.Currency().GetSymbol();
            ++snapshots;
        }
    });
    // The 60 requests are queued without waiting in between, which keeps the account busy while
    // the reader runs.
    for (int round = 0; round < 20; ++round) {
        account.RequestSearch();
        account.RequestMyAccount(CString(u"i_own"));
        account.RequestPage(-1);
    }
    ASSERT_TRUE(WaitForIdle());
    reading = false;
    reader.join();
    EXPECT_GT(snapshots.load(), 0);
    // Each round records its search and its list; the reload is not recorded.
    EXPECT_EQ(account.Snapshot().historyCount, 40);
}

// The account over a scripted shop that it knows as its server, and a
// document of the editor.
class AccountDocumentTest : public DocumentTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, as the tests below take their documents from it. The
        // account is not started here: one test calls it directly on its own thread, the others
        // start it themselves.
        DocumentTest::SetUp();
        CServerInformation server;
        server.base = FromUtf8(shop.Base().c_str());
        server.siteText = u"site";
        server.advertisementText = u"advertisement";
        server.latestMinor = 1;
        server.scrambled = false;
        account.SetServerInformation(server);
    }

    CScriptedShop shop;
    CBoxShell accountShell;
    CRecordingView view;
    CAccount account{accountShell, &view, &view};
};

// Buying the product open in the editor asks for its rights again.
TEST_F(AccountDocumentTest, BuyingTheOpenProductQueriesItsRights)
{
    CLumivor& doc = MakeDocument();
    // Sets the first and last bytes of the work id, so a product text built from only part of the
    // id would not match.
    doc.WorkId()[0] = 0x78;
    doc.WorkId()[15] = 0x01;
    account.SetDocument(&doc);
    shop.SetReply("login", "OK,1,1");
    shop.SetCookieName("login", "painter");
    shop.SetReply("access", "OK,read_structure");
    // Login runs on the calling thread, so its result and the rights it asks for can be checked at
    // once, with no wait.
    EXPECT_TRUE(account.Login(CString(u"painter"), CString(u"Secret12"), 0));
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessReadStructure);

    GUID guid;
    // The product has to be named by the text form of the document's own id, since that is how the
    // purchase is matched to the open document.
    memcpy(&guid, doc.WorkId().data(), sizeof guid);
    const CString product = GuidToString(guid);
    shop.SetReply("access", "OK,edit");
    shop.ClearRequests();
    account.BuyProduct(EAccountRequest::BuyEdit, product);
    EXPECT_EQ(shop.Pages(), (Pages{"buy_edit", "access"}));
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessEdit);
    // The account and the document each report the rights, and the two must agree.
    EXPECT_EQ(account.GetAccessState(), CFileCommands::kAccessEdit);

    // Another product leaves the rights alone; an answer of "edit " is not "edit".
    shop.SetReply("access", "OK,edit ");
    shop.ClearRequests();
    account.BuyProduct(EAccountRequest::BuyEdit, CString(u"another"));
    EXPECT_EQ(shop.Pages(), (Pages{"buy_edit"}));
    account.QueryAccessRights();
    // An answer that matches no known word exactly falls back to reading the image only, so the
    // earlier edit right is lost.
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessReadImage);
    account.SetDocument(nullptr);
}

// A new or reset picture names the user logged in as its productor while the
// account runs, and "Anonymous" otherwise.
TEST_F(AccountDocumentTest, NewPicturesNameTheLoggedInUser)
{
    CLumivor& doc = MakeDocument();
    shop.SetReply("login", "OK,1,1");
    shop.SetCookieName("login", "painter");
    shop.SetReply("get_language_and_currency", "OK,currency=USD&language=en-us");
    // The name is set when the document is reset, so each call resets it first and thereby samples
    // who is logged in at that moment.
    const auto productor = [&] {
        doc.ResetDocument(false);
        return doc.GetProductInformation().productor.text.Std();
    };
    account.Start();
    EXPECT_EQ(productor(), u"Anonymous") << "nobody logged in";
    account.RequestLogin(CString(u"painter"), CString(u"Secret12"), false);
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    ASSERT_TRUE(account.IsLoggedIn());
    EXPECT_EQ(productor(), u"painter");
    account.RequestLogout();
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    EXPECT_EQ(productor(), u"Anonymous") << "logged out";

    // An account that is stopped names nobody; another one that stops leaves
    // the running account's user in place.
    account.RequestLogin(CString(u"painter"), CString(u"Secret12"), false);
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    {
        // The second account is never started, and it is both stopped and destroyed in this block.
        // Neither may clear the name that the running account provides.
        CBoxShell otherShell;
        CAccount other(otherShell);
        other.Stop();
    }
    EXPECT_EQ(productor(), u"painter");
    account.Stop();
    EXPECT_EQ(productor(), u"Anonymous") << "the account stopped";
}

// The file commands ask the account for the rights on a document opened with
// a work id: editable once the server says so, not read-only for good.
TEST_F(AccountDocumentTest, ADocumentWithAWorkIdGetsItsRightsThroughTheAccount)
{
    CLumivor& doc = MakeDocument();
    doc.WorkId()[3] = 0x42;
    account.SetDocument(&doc);
    // Connects the document's file commands to the account; QueryAccess below reaches the server
    // through this link.
    doc.FileCommands().SetAccessQuery(&account);
    account.Start();
    shop.SetReply("login", "OK,1,1");
    shop.SetCookieName("login", "painter");
    {
        // A login that is not remembered.
        account.RequestLogin(CString(u"painter"), CString(u"Secret12"), false);
    }
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    ASSERT_TRUE(account.IsLoggedIn());
    // The edit answer is scripted only after the login has finished, so the right can't come from
    // a query made during the login.
    shop.SetReply("access", "OK,edit");
    shop.ClearRequests();
    doc.FileCommands().QueryAccess();
    // The query is answered on the account's thread, so the rights are checked only once it is
    // idle.
    ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    EXPECT_EQ(shop.Pages(), (Pages{"access"}));
    EXPECT_EQ(doc.AccessState().load(), CFileCommands::kAccessEdit);
    EXPECT_TRUE(account.CanEdit());
    // The thread stops before the links between account and document are cut, so no request can
    // still be using them.
    account.Stop();
    doc.FileCommands().SetAccessQuery(nullptr);
    account.SetDocument(nullptr);
}

} // namespace
