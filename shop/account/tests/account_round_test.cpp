// A headless client round against our real shop server on a loopback port:
// the account thread logs in, searches, looks at products and accounts, lists
// the six my_account pages, buys, reprices, deletes and logs out, every
// request scrambled; checked against the events the shop page receives.
#include <gtest/gtest.h>

#include <algorithm>

#include <ctime>
#include <filesystem>

#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/protocol/scrambler.h"

namespace {

using namespace account_event;

CString Wide(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()));
}

// Whether the current my-account list holds the product.
bool Lists(const CAccountState& state, const CString& id)
{
    const auto& products = state.content.myProducts;
    return std::any_of(products.begin(), products.end(),
                       [&](const CMyProductRecord& p) { return p.id == id; });
}

bool AnyCardRecord(const CAccountState& state)
{
    const auto& cards = state.content.cards;
    return std::any_of(cards.begin(), cards.end(), [](const CProductCard& card) { return card.hasRecord; });
}

class AccountRoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shop.Started());
        m_folder = std::filesystem::temp_directory_path() / ("lumivor_round_" + std::to_string(getpid()));
        SetConfigureDirectoryForTesting(m_folder);
        // The server's clock is the machine's: seed 1 carries it.
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        SetScrambleNetworkTime(now, now);
        account.SetServerInformation(TestServerInformation(shop.Base(), true));
        account.Start();
    }
    void TearDown() override
    {
        account.Stop();
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(m_folder);
    }
    // Runs the queued requests and gives the events they sent.
    Events Run(const std::function<void()>& queue)
    {
        view.Clear();
        queue();
        EXPECT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
        return view.Events();
    }
    void LogIn(const char16_t* name)
    {
        const Events events = Run([&] { account.RequestLogin(CString(name), CString(u"Pass_word1")); });
        ASSERT_EQ(account.Snapshot().userName, name) << ToUtf8Std(account.Snapshot().statusText.View());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), CAccountEvent(CRefresh{}));
    }

    // A fresh shop for each test: a round changes its data.
    CSeededShop shop;
    std::filesystem::path m_folder;
    CBoxShell shell;
    CRecordingView view;
    CAccount account{shell, &view, &view};
};

TEST_F(AccountRoundTest, AWholeRoundOfTheShop)
{
    // The buyer searches: 25 products, 20 on the first page.
    LogIn(u"bob_buyer");
    CAccountState state = account.Snapshot();
    EXPECT_EQ(state.totalCount, 25);
    EXPECT_EQ(state.content.cards.size(), 20u);
    EXPECT_TRUE(AnyCardRecord(state));
    EXPECT_EQ(view.Events(),
              (Events{CRefresh{}, CPageBegins{true}, CPageLoaded{EShopPage::Search}, CCardsLoaded{}}));

    EXPECT_EQ(Run([&] { account.RequestPage(1); }),
              (Events{CPageBegins{true}, CPageLoaded{EShopPage::Search}, CCardsLoaded{}}));
    state = account.Snapshot();
    EXPECT_EQ(state.currentPage, 1);
    EXPECT_EQ(state.content.cards.size(), 5u);
    EXPECT_EQ(state.statusText, u"");

    const CString product = Wide(SeededProductId(0));
    EXPECT_EQ(Run([&] { account.RequestProductDetail(product); }),
              (Events{CPageBegins{true}, CPageLoaded{EShopPage::ProductDetail}}));
    EXPECT_NE(account.Snapshot().content.details.name.Find(u"Picture"), -1);

    EXPECT_EQ(Run([&] { account.RequestDisplayAccount(CString(u"alice_painter")); }),
              (Events{CPageBegins{true}, CPageLoaded{EShopPage::UserAccount}}));
    EXPECT_EQ(account.Snapshot().content.user.name, u"alice_painter");

    for (const char16_t* type :
         {u"me", u"my_favorite", u"i_producted", u"i_own", u"my_structure", u"account_bill"}) {
        EXPECT_EQ(Run([&] { account.RequestMyAccount(CString(type)); }),
                  (Events{CPageBegins{true}, CPageLoaded{EShopPage::MyAccount}}))
            << ToUtf8Std(type);
    }
    // The buyer owns nothing yet: the server says so for the product lists.
    EXPECT_EQ(account.Snapshot().statusText, u"");
    Run([&] { account.RequestMyAccount(CString(u"i_own")); });
    EXPECT_EQ(account.Snapshot().statusText, u"Server search error: Error: no product found!");
    Run([&] { account.RequestMyAccount(CString(u"me")); });
    EXPECT_EQ(account.Snapshot().content.own.name, u"bob_buyer");

    // A purchase, a favourite, a second purchase of the same right (refused,
    // shown by the shop) and a membership.
    const int reloads = view.reloads.load();
    Run([&] {
        account.Post(account_request::CBuyReadStructure{product});
        account.Post(account_request::CSetCollect{product});
    });
    EXPECT_EQ(view.reloads.load() - reloads, 1);
    EXPECT_EQ(Run([&] { account.Post(account_request::CBuyReadStructure{product}); }),
              (Events{CHtmlMessage{CString(u"Error: you have the right already!")}}));
    Run([&] { account.RequestBuyVip(1); });
    EXPECT_TRUE(shell.Boxes().empty()) << "the membership was refused";

    // The lists show what happened.
    Run([&] { account.RequestMyAccount(CString(u"my_structure")); });
    EXPECT_TRUE(Lists(account.Snapshot(), product)) << "the purchase is listed";
    Run([&] { account.RequestMyAccount(CString(u"account_bill")); });
    EXPECT_EQ(account.Snapshot().totalCount, 2);
    Run([&] { account.RequestMyAccount(CString(u"my_favorite")); });
    EXPECT_EQ(account.Snapshot().totalCount, 1);

    EXPECT_EQ(Run([&] { account.RequestLogout(); }), (Events{CRefresh{}}));
    state = account.Snapshot();
    EXPECT_EQ(state.userName, u"");
    EXPECT_EQ(state.historyCount, 0);

    // The owner reprices one product and deletes another.
    LogIn(u"alice_painter");
    const CString repriced = Wide(SeededProductId(1));
    const CString deleted = Wide(SeededProductId(24));
    Run([&] {
        account.Post(
            account_request::CModifyReadStructurePrice{{repriced, CString(u"USD"), CString(u"3.50")}});
        account.Post(account_request::CModifyEditPrice{{repriced, CString(u"USD"), CString(u"bad")}});
        account.Post(account_request::CDeleteProduct{deleted});
    });
    // The refused price is the server's own text, in the message box.
    EXPECT_EQ(shell.Boxes().back(), u"Error: Error: Invalid price!");
    EXPECT_EQ(Run([&] { account.RequestLogout(); }), (Events{CRefresh{}}));
    EXPECT_FALSE(account.IsLoggedIn());

    // The deleted product is gone from the search.
    LogIn(u"carol_viewer");
    EXPECT_EQ(account.Snapshot().totalCount, 24);
}

TEST_F(AccountRoundTest, EachServerFaultGivesAStatusAndTheNextRequestWorks)
{
    // A reply that never arrives whole is a failed transfer; a whole reply that
    // fails the scramble check (a garbled body, the error page) is the server's error.
    const std::u16string lost = u"Can not get search information from the server!";
    const std::u16string refused = u"Server search error: Error,Checksum error!";
    struct Case {
        const char* mode;
        std::u16string status; // empty: the search works
    };
    const Case cases[] = {
        {"garbage", refused},
        {"500", refused},
        {"not-http", lost},
        {"truncated", lost},
        {"close", lost},
        {"huge-length", lost},
        {"bad-chunk", lost},
        {"slow&delay=1000", lost},
        {"lowercase-length", u""},
        {"no-length", u""},
        {"chunked", u""},
        // A byte every 100 ms is never idle for the limit: the total time ends it.
        {"trickle&delay=100", lost},
    };
    CNetLimits limits;
    limits.idleMs = 300;
    limits.pageTimeMs = 2000;
    account.SetNetLimits(limits);
    for (const Case& c : cases) {
        const std::string fault = std::string("/control/fault?page=search&mode=") + c.mode + "&count=1";
        ASSERT_EQ(BodyOf(RawExchange(shop.Port(), GetRequest(fault)).bytes), "OK") << c.mode;
        Run([&] { account.RequestSearch(); });
        const CAccountState failed = account.Snapshot();
        EXPECT_EQ(ToUtf8Std(failed.statusText.View()), ToUtf8Std(c.status)) << c.mode;
        if (c.status.empty()) {
            EXPECT_EQ(failed.totalCount, 25) << c.mode;
        }
        Run([&] { account.RequestSearch(); });
        EXPECT_EQ(account.Snapshot().statusText, u"") << "after " << c.mode;
        EXPECT_EQ(account.Snapshot().totalCount, 25) << "after " << c.mode;
    }
}

} // namespace
