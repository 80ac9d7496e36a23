// The shop's page without a window: its frame built from the account's state
// (nobody logged in, no server, a painter logged in against our real shop
// server), the paging bar, the advanced search's layout, and the command
// dispatcher driven with the texts the ring brings. A recording account
// stands in where only the requests a word queues matter.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "explorer/tests/explorer_test_support.h"
#include "foundation/maths/rectangle.h"
#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/stored_login.h"
#include "shop/account/tests/scripted_shop.h"
#include "shop/account/tests/seeded_shop.h"
#include "shop/pages/shop_page.h"
#include "shop/pages/tests/widget_dump.h"
#include "shop/protocol/scrambler.h"

namespace {

using namespace NExplorer;
using shop_testing::DumpWidget;
using shop_testing::DumpWidgets;
using Lines = std::vector<std::string>;

// The expected texts and the failure messages here are narrow strings, so page texts are converted
// before they are compared or printed.
std::string Utf8(const CString& text)
{
    return ToUtf8Std(text.View());
}

// An account whose thread only writes down the requests it is handed, as
// "kind:field,field", instead of carrying them out.
class CRecordingAccount : public CAccount {
public:
    explicit CRecordingAccount(CAccountShell& shell) : CAccount(shell) {}
    // The account's thread calls the HandleRequest below, which uses this class's lock and list.
    // Both are destroyed before the base destructor runs, so the thread has to end here and not
    // there.
    ~CRecordingAccount() override { Stop(); }

    // Returns a copy made under the lock, so a test can compare it while the account's thread goes
    // on adding lines.
    Lines Requests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    // Forgets what has been written down so far. A request still waiting in the queue is written
    // down afterwards, so tests let the account become idle before they clear.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.clear();
    }

protected:
    // Runs on the account's thread. The number before the colon is the request's position in the
    // CAccountRequest variant: a login of "painter" with the remember flag set becomes
    // "1:painter,Pass_word1,1". A new alternative put in the middle of the variant shifts the
    // numbers the tests expect.
    void HandleRequest(CAccountRequest& request) override
    {
        namespace r = account_request;
        // The request's fields in their order: texts, then numbers and
        // flags as decimals.
        std::vector<std::string> fields;
        const auto text = [&](const CString& value) { fields.push_back(Utf8(value)); };
        const auto number = [&](int64_t value) { fields.push_back(std::to_string(value)); };
        // A page load writes its kind and argument first, then these fields. "go" gives
        // "3:0,,1,0,1": kind 0, an empty argument, record 1, page 0 and newPage 1.
        const auto paging = [&](const r::CPaging& p, bool withPage) {
            number(p.record);
            if (withPage)
                number(p.page);
            number(p.newPage);
        };
        // The lambda takes its argument by reference, so the type must be decayed before it is
        // compared. A request type that matches no branch adds no fields and leaves just its
        // number, as "6:" for a logout.
        std::visit(
            [&](auto& q) {
                using T = std::decay_t<decltype(q)>;
                if constexpr (std::is_same_v<T, r::CLogin>) {
                    text(q.name), text(q.password), number(q.remember);
                } else if constexpr (std::is_same_v<T, r::CRegister>) {
                    text(q.name), text(q.password);
                } else if constexpr (std::is_same_v<T, r::CSetIntroductionContact>) {
                    text(q.introduction), text(q.contact);
                } else if constexpr (std::is_same_v<T, r::CLoadPage>) {
                    number(static_cast<int>(q.page.kind)), text(q.page.argument), paging(q.paging, true);
                } else if constexpr (std::is_base_of_v<r::CPriceChange, T>) {
                    // Matches CPriceChange and whatever derives from it, so the kinds of price
                    // change share one branch and differ in the line by their number alone.
                    text(q.productId), text(q.currency), text(q.price);
                } else if constexpr (std::is_same_v<T, r::CSetCurrency>) {
                    text(q.code);
                } else if constexpr (std::is_same_v<T, r::CSetCollect> || std::is_same_v<T, r::CBuyEdit> ||
                                     std::is_same_v<T, r::CBuyReadStructure> ||
                                     std::is_same_v<T, r::CDownloadProduct> ||
                                     std::is_same_v<T, r::CDeleteProduct>) {
                    // These requests all carry just a product id. The number in front is what
                    // tells a download, "24:P-1", from a delete, "25:P-1".
                    text(q.productId);
                } else if constexpr (std::is_same_v<T, r::CGotoPage>) {
                    number(q.page);
                } else if constexpr (std::is_same_v<T, r::CBuyVip>) {
                    number(q.level);
                }
            },
            request);
        std::string line = std::to_string(request.index()) + ":";
        for (size_t i = 0; i < fields.size(); ++i)
            line += (i == 0 ? "" : ",") + fields[i];
        // The line is put together before the lock is taken, so the lock covers just the append.
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(line);
    }

private:
    // Guards m_requests, which the account's thread fills and the test's thread reads and clears.
    std::mutex m_lock;
    Lines m_requests;
};

// The window side: what the page asked of it, and the answer it gives to
// the HTML question.
class CFakeWindow : public IShopWindow {
public:
    // Every call is kept, not just the last value, so a test can also see that the page did not
    // switch the side bars more often than expected.
    void ShowSideBars(bool show) override { sideBars.push_back(show); }
    // Answers at once with whatever the test put in `answer`, so a question does not hold the page
    // up. The three parts are joined with "|" to be compared as one string.
    CString AskMessage(const CString& title, const CString& html, const CString& buttons) override
    {
        asked.push_back(Utf8(title) + "|" + Utf8(html) + "|" + Utf8(buttons));
        return answer;
    }
    bool AskRetry(const CString&, const CString&) override { return false; }
    void RunUiCommand(const CString& command) override { uiCommands.push_back(Utf8(command)); }
    // Takes the lock because, when the page runs on its ring, this is called on the ring's thread
    // while the test polls MessagesShown.
    void ShowHtmlMessage(const CString& html) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        messages.push_back(Utf8(html));
    }
    Lines MessagesShown()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return messages;
    }
    void ScrollToTop() override { ++scrolls; }

    // Of these, `messages` alone is written under the lock. The others are read either on the
    // thread that ran the page's command or after the page has stopped.
    std::vector<bool> sideBars;
    Lines asked;
    CString answer;
    Lines uiCommands;
    Lines messages;
    int scrolls = 0;

private:
    std::mutex m_lock;
};

// Hands a text to the page as its ring does: the word, the argument text
// and the first seven fields.
bool Post(CShop& page, const std::u16string& text)
{
    // The split cuts at every ";", so a name that holds one arrives spread over several fields.
    // Fields the text does not have stay empty. The result of OnEvent tells whether the page knew
    // the word.
    CString fields[10];
    SplitFields(CString(text.c_str()), u';', fields);
    return page.OnEvent(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                        fields[7], fields[8]);
}

// Gives null when no widget has the name and also when the widget is of another type, so a
// successful lookup checks the type too.
template <class T>
T* Widget(CShop& page, const char16_t* name)
{
    return dynamic_cast<T*>(page.FindObject(CString(name)));
}

// A settings folder of the test's own, so that no stored login of the
// machine fills the form.
class ShopPageTestBase : public ::testing::Test {
protected:
    // The settings folder is redirected before a page is built, because the log-in form reads the
    // stored login while it is being built. The assertions come first: an invalid folder would
    // leave no usable path to redirect to.
    void SetUp() override
    {
        ASSERT_TRUE(NExplorer::testing::EnsureGuiApplication());
        ASSERT_TRUE(m_folder.isValid());
        SetConfigureDirectoryForTesting(std::filesystem::path(m_folder.path().toStdString()));
    }
    // The override outlives the fixture unless it is undone, and would then point later tests at a
    // folder that has been deleted.
    void TearDown() override { SetConfigureDirectoryForTesting({}); }

    // Deleted with its contents when the fixture is destroyed, which is after TearDown has dropped
    // the path.
    QTemporaryDir m_folder;
};

// A page over the recording account, with a server known (the log-in form
// shows) unless a test forgets it.
class ShopPageTest : public ShopPageTestBase {
protected:
    // The order matters. The base redirects the settings, the server information makes the page
    // choose the log-in form instead of the "Search server" page, and only then is the page built.
    void SetUp() override
    {
        ShopPageTestBase::SetUp();
        account.SetServerInformation(TestServerInformation("http://127.0.0.1:9/", false));
        account.Start();
        page.RebuildPage();
    }
    void TearDown() override
    {
        // The account's thread ends while the test's settings folder is still in force.
        account.Stop();
        ShopPageTestBase::TearDown();
    }
    // The requests queued so far, once the account has taken them.
    Lines Requests()
    {
        // Waiting for idle matters most where no request is expected: without it an empty list
        // could just mean that the thread had not got there yet.
        EXPECT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
        return account.Requests();
    }
    // Sets the text directly and runs no command, so a test that needs one posts the word itself.
    // A failed assertion leaves this helper, not the test that called it.
    void Type(const char16_t* name, const std::u16string& text)
    {
        CEdit* edit = Widget<CEdit>(page, name);
        ASSERT_NE(edit, nullptr) << Utf8(CString(name));
        edit->text = CString(text.c_str());
    }

    // The declaration order is a lifetime rule. Members are destroyed from the last to the first,
    // so the page goes before the window, the account and the shell that are handed down to it.
    CBoxShell shell;
    CRecordingAccount account{shell};
    CFakeWindow window;
    // There is no host and the page's ring is not started: the tests call its handlers directly,
    // so a command has run by the time Post returns.
    CShop page{account, nullptr, &window};
};

TEST_F(ShopPageTest, TheLogInFormInBothModes)
{
    // Nobody logged in: no side bars, the form in login mode.
    EXPECT_EQ(window.sideBars, std::vector<bool>{false});
    // A dump line reads name, position, size, text, then the command after "->" and the state
    // words "hidden" or "disabled". In login mode the second password is present but hidden, and
    // the remember box lies over its place.
    EXPECT_EQ(shop_testing::DumpPage(page), (Lines{
                                                "background 0,0 800x600",
                                                "login 500,225 111x33 \"Login\" -> login",
                                                "regist 620,225 111x33 \"Register\" -> regist",
                                                "name_label 462,295 130x31 \"Name:\"",
                                                "name 597,295 172x31 \"\"",
                                                "password_label 462,353 130x31 \"Password:\"",
                                                "password 597,353 172x31 \"\"",
                                                "password2_label 462,380 130x31 \"Again:\" hidden",
                                                "password2 597,380 172x31 \"\" hidden",
                                                "remember 597,390 172x24 \"Remember password\"",
                                                "login_or_regist 583,425 111x33 \"Login\" -> login_or_regist",
                                                "login_message 497,466 278x120 \"\" hidden",
                                            }));
    // The dump shows neither a radio's check nor an edit's password mode, so both are asked for
    // separately.
    EXPECT_TRUE(Widget<CRadio>(page, u"login")->checked);
    EXPECT_TRUE(Widget<CEdit>(page, u"password")->password);

    // The "Register" radio checks itself on a click, then posts its word.
    Widget<CRadio>(page, u"regist")->checked = true;
    EXPECT_TRUE(Post(page, u"regist"));
    EXPECT_FALSE(Widget<CRadio>(page, u"login")->checked);
    // Registering needs room for a third field: the name moves up from 295 to 285 and the password
    // from 353 to 332, so that the second password fits at 380. The remember box hides and the
    // button changes its text. The map gives the expected line for the widget being checked.
    for (const char16_t* name : {u"name", u"password", u"password2", u"remember", u"login_or_regist"})
        EXPECT_EQ(DumpWidget(*page.FindObject(CString(name))),
                  (std::map<std::u16string, std::string>{
                      {u"name", "name 597,285 172x31 \"\""},
                      {u"password", "password 597,332 172x31 \"\""},
                      {u"password2", "password2 597,380 172x31 \"\""},
                      {u"remember", "remember 597,390 172x24 \"Remember password\" hidden"},
                      {u"login_or_regist", "login_or_regist 583,425 111x33 \"Register\" -> login_or_regist"},
                  }
                       .at(name)));

    // And back.
    Widget<CRadio>(page, u"login")->checked = true;
    EXPECT_TRUE(Post(page, u"login"));
    EXPECT_FALSE(Widget<CRadio>(page, u"regist")->checked);
    // Going back has to undo both effects of the register mode, the extra field and the moved
    // rows.
    EXPECT_FALSE(Widget<CEdit>(page, u"password2")->visible);
    EXPECT_EQ(Widget<CEdit>(page, u"name")->y, 295);
}

// What the window paints around the page: the form's colour while its
// picture loads, then the colour of the picture's right edge; another
// picture loading changes nothing.
TEST_F(ShopPageTest, TheBackdropContinuesThePagesBackground)
{
    EXPECT_EQ(page.GetBackdropColour(), (CRgba{55, 133, 208, 255}));
    auto* background = Widget<CImage>(page, u"background");
    ASSERT_NE(background, nullptr);
    // The picture is filled by hand in place of a download. Its coloured pixels are the two in the
    // right-hand column, and they differ by one in each channel, which makes the rounding visible.
    CPaint& picture = background->picture;
    picture.SetAlphaEnabled(false);
    picture.SetSize(4, 2);
    picture.SetColor(0, 0, 0, 255);
    picture.FillRect(CRectangle{0, 0, 3, 1});
    picture.SetPixel(3, 0, 100, 150, 200, 255);
    picture.SetPixel(3, 1, 101, 151, 201, 255);
    CExplorer& explorer = page;
    // Tells the page that the picture has arrived, which is when the backdrop changes from the
    // fixed colour to the measured one.
    explorer.ImageLoaded(*background);
    // The mean of 100 and 101 rounds up.
    EXPECT_EQ(page.GetBackdropColour(), (CRgba{101, 151, 201, 255}));
    CImage* other = page.AddImage();
    // A different name is what sets this image apart from the background; the page must look at
    // which image loaded before it measures an edge.
    other->name = u"home";
    explorer.ImageLoaded(*other);
    EXPECT_EQ(page.GetBackdropColour(), (CRgba{101, 151, 201, 255}));
}

TEST_F(ShopPageTest, TheLogInFormTakesTheStoredLoginAndItsRememberBox)
{
    // SetUp has already built the form with nothing stored, so the login is saved first and the
    // page built again to pick it up. The remember box is then ticked because a stored login was
    // found.
    ASSERT_TRUE(SaveUserCredentials(CString(u"stored_user"), CString(u"Stored_pw1")));
    page.RebuildPage();
    EXPECT_EQ(Widget<CEdit>(page, u"name")->text, u"stored_user");
    EXPECT_EQ(Widget<CEdit>(page, u"password")->text, u"Stored_pw1");
    EXPECT_TRUE(Widget<CCheckBox>(page, u"remember")->checked);
}

TEST_F(ShopPageTest, TheLogInSubmitChecksNamesAndPasswordsAndRemembersOnlyWhenTicked)
{
    // The longest name that is accepted. One more letter, 31 in all, is refused in a case below,
    // and three letters are too few.
    const std::u16string name30(30, u'a');
    struct Case {
        bool registering;
        std::u16string name;
        std::u16string password;
        std::u16string again;
        bool remember;
        std::string message; // empty: none shown
        Lines requests;
    };
    // The cases sit on both sides of each limit. "Pa_wor1" has 7 characters and is refused; "P_"
    // with 28 letters has 30 and passes, with 29 letters it has 31 and fails. The repeated
    // password counts only when registering: the login cases leave it empty and are still sent. A
    // registration request carries no remember flag.
    const Case cases[] = {
        {false, name30, u"Pass_word1", u"", false, "", {"1:" + std::string(30, 'a') + ",Pass_word1,0"}},
        {false, u"painter", u"Pass_word1", u"", true, "", {"1:painter,Pass_word1,1"}},
        {false,
         name30 + u"a",
         u"Pass_word1",
         u"",
         true,
         "User name illegal! User name length must shorter than 30.",
         {}},
        {false,
         u"abc",
         u"Pass_word1",
         u"",
         true,
         "User name illegal! User name length must longer than or equal to 4.",
         {}},
        {false,
         u"pain ter",
         u"Pass_word1",
         u"",
         true,
         "User name illegal! User name can only has numbers letters and '_'",
         {}},
        {false,
         u"painter",
         u"Password1",
         u"",
         true,
         "Password illegal! Password must have one or more special characters: '_!@#$%^&*'",
         {}},
        {false,
         u"painter",
         u"Pass word1",
         u"",
         true,
         "Password illegal! Password can only has numbers letters and special character: '_!@#$%^&*'",
         {}},
        {false,
         u"painter",
         u"Pa_wor1",
         u"",
         true,
         "Password illegal! Password length must longer than or equal to 8.",
         {}},
        {false,
         u"painter",
         u"P_" + std::u16string(29, u'a'),
         u"",
         true,
         "Password illegal! Password length must shorter than 30.",
         {}},
        {false,
         u"painter",
         u"P_" + std::u16string(28, u'a'),
         u"",
         false,
         "",
         {"1:painter,P_" + std::string(28, 'a') + ",0"}},
        {true, u"painter", u"Pass_word1", u"Pass_word2", true, "Passwords are different!", {}},
        {true, u"painter", u"Pass_word1", u"Pass_word1", false, "", {"2:painter,Pass_word1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(CString(c.name.c_str())) + " / " + Utf8(CString(c.password.c_str())));
        // Each case starts from a fresh form, since the one before may have left a message showing
        // or the inputs disabled.
        account.Clear();
        page.RebuildPage();
        if (c.registering) {
            Widget<CRadio>(page, u"regist")->checked = true;
            Post(page, u"regist");
        }
        Type(u"name", c.name);
        Type(u"password", c.password);
        Type(u"password2", c.again);
        // Set in register mode too, where the box is hidden; the register request has no place for
        // it.
        Widget<CCheckBox>(page, u"remember")->checked = c.remember;
        EXPECT_TRUE(Post(page, u"login_or_regist"));

        // A refused input must queue nothing at all, so the whole list is compared and not just
        // its last entry.
        EXPECT_EQ(Requests(), c.requests);
        CText* message = Widget<CText>(page, u"login_message");
        EXPECT_EQ(message->visible, !c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(Utf8(message->text), c.message);
        }
        // A request sent leaves the form disabled until the answer.
        EXPECT_EQ(Widget<CEdit>(page, u"name")->enabled, c.requests.empty());
    }
}

TEST_F(ShopPageTest, ALogInRefusalShowsItsMessageAndEnablesTheForm)
{
    // Puts the form in the state it has while a login is on its way, so that the refusal has
    // something to enable again.
    page.HandleAccountEvent(account_event::CLoginEnabled{false});
    EXPECT_FALSE(Widget<CButton>(page, u"login_or_regist")->enabled);
    page.HandleAccountEvent(
        account_event::CLoginRefused{CString(u"Can not login!"), CString(u"Error,Wrong password")});
    // The refusal's two texts are joined with a space into one message, and the text that was
    // hidden becomes visible.
    EXPECT_EQ(DumpWidget(*page.FindObject(CString(u"login_message"))),
              "login_message 497,466 278x120 \"Can not login! Error,Wrong password\"");
    // A disabled widget has the word "disabled" in its dump line, so not finding it means that the
    // widget accepts input again.
    for (const char16_t* name : {u"name", u"password", u"login_or_regist", u"login", u"remember"})
        EXPECT_EQ(DumpWidget(*page.FindObject(CString(name))).find("disabled"), std::string::npos)
            << Utf8(CString(name));
}

TEST_F(ShopPageTest, TheAccountsEventsWaitInThePagesQueueAndRunInTheirOrder)
{
    using namespace account_event;
    const CAccountEvent refused = CLoginRefused{CString(u"Can not login!"), CString(u"Error,Wrong password")};
    struct Case {
        std::vector<CAccountEvent> events;
        bool enabled;
    };
    // The same two events in both orders. A refusal enables the form, so when the disabling event
    // comes last the button must end up disabled; a queue that reordered or merged events would
    // fail one of the cases.
    const Case cases[] = {
        {{CLoginEnabled{false}, refused}, true},
        {{refused, CLoginEnabled{false}}, false},
    };
    for (const Case& c : cases) {
        page.RebuildPage();
        // Queued on the account's thread: nothing changes until the page's
        // thread takes them.
        std::thread accountThread([&] {
            for (const CAccountEvent& event : c.events)
                page.OnAccountEvent(event);
        });
        // After the join both events are surely queued, so the message still being hidden shows
        // that queuing alone does not touch the widgets.
        accountThread.join();
        EXPECT_FALSE(Widget<CText>(page, u"login_message")->visible);
        // Takes the waiting events on the calling thread, here the test's.
        page.HandleAccountEvents();
        EXPECT_TRUE(Widget<CText>(page, u"login_message")->visible);
        EXPECT_EQ(Widget<CButton>(page, u"login_or_regist")->enabled, c.enabled);
    }
}

TEST_F(ShopPageTest, ANewPageAndAMessageGoToTheWindow)
{
    using namespace account_event;
    page.HandleAccountEvent(CPageBegins{false});
    // The flag decides about scrolling: a page that begins with false leaves the window where it
    // is, and one with true scrolls it to the top once.
    EXPECT_EQ(window.scrolls, 0);
    page.HandleAccountEvent(CPageBegins{true});
    EXPECT_EQ(window.scrolls, 1);
    page.HandleAccountEvent(CHtmlMessage{CString(u"Error: &lt;b&gt;")});
    // The text is HTML already and goes on unchanged; escaping it again would turn "&lt;" into
    // "&amp;lt;".
    EXPECT_EQ(window.messages, Lines{"Error: &lt;b&gt;"});
}

TEST_F(ShopPageTest, WordsQueueTheirRequests)
{
    struct Case {
        std::u16string text;
        Lines requests;
    };
    // The numbers before the colons are positions in the request variant. Numeric fields are read
    // up to the first character that does not fit, so "2x" gives 2. The last word is known to the
    // page but comes without its fields here: it is accepted and queues nothing.
    const Case cases[] = {
        {u"go", {"3:0,,1,0,1"}},
        {u"logout", {"6:"}},
        {u"page_search;3", {"23:3"}},
        // A field that is no number reads as 0.
        {u"page_search;abc", {"23:0"}},
        {u"page_account_bill;2x", {"23:2"}},
        {u"get_my_account;i_own", {"3:1,i_own,1,0,1"}},
        {u"get_product_detail_information;P-1", {"3:2,P-1,1,-1,1"}},
        {u"get_display_account_information;bob_buyer", {"3:3,bob_buyer,1,0,1"}},
        {u"collect;P-1", {"7:P-1"}},
        {u"download;P-1", {"24:P-1"}},
        {u"confirm_buy_read_structure;P-1", {"16:P-1"}},
        {u"confirm_buy_edit;P-1", {"17:P-1"}},
        {u"do_buy_vip;2", {"26:2"}},
        {u"search_server", {"5:"}},
        {u"want_buy_edit_at_price", {}},
    };
    for (const Case& c : cases) {
        // Requests() waited for idle in the round before, so nothing of the previous case can
        // arrive after this.
        account.Clear();
        EXPECT_TRUE(Post(page, c.text)) << Utf8(CString(c.text.c_str()));
        EXPECT_EQ(Requests(), c.requests) << Utf8(CString(c.text.c_str()));
    }
    // Words are compared exactly; an unknown one changes nothing.
    account.Clear();
    const Lines before = shop_testing::DumpPage(page);
    // "Logout" differs from a real word just by its capital and "page_search_extra" begins with
    // one, so neither a comparison that ignores case nor one by prefix would pass.
    for (const char16_t* text : {u"no_such_word;1", u"Logout", u"page_search_extra;1"})
        EXPECT_FALSE(Post(page, text)) << Utf8(CString(text));
    EXPECT_EQ(Requests(), Lines{});
    EXPECT_EQ(shop_testing::DumpPage(page), before);
}

TEST_F(ShopPageTest, WordsForTheWindowAndThePriceSwitch)
{
    struct Case {
        std::u16string text;
        std::string command;
    };
    // The drop list hands over the name the user sees, while the UI command wants a language code,
    // so the page translates on the way.
    const Case cases[] = {
        {u"set_language;English(U.S.A.)", "set_language;en-us"},
        {u"set_language;\u7B80\u4F53\u4E2D\u6587\uFF08\u4E2D\u56FD\uFF09", "set_language;zh-cn"},
        // A name the table lacks goes on as it is; the UI command refuses it.
        {u"set_language;Klingon", "set_language;Klingon"},
        {u"official_website", "official_website"},
    };
    for (const Case& c : cases) {
        window.uiCommands.clear();
        EXPECT_TRUE(Post(page, c.text));
        EXPECT_EQ(window.uiCommands, Lines{c.command});
    }

    // The price editor's "Not for sale" box switches its two inputs.
    CCheckBox* notForSale = page.AddCheckBox();
    notForSale->name = u"product_detail_not_sale";
    CDropList* currency = page.AddDropList();
    currency->name = u"product_detail_currency";
    CEdit* price = page.AddEdit();
    price->name = u"product_detail_price";
    // Three rounds test the switch in both directions, and that disabling still works after the
    // inputs have been enabled again.
    for (bool checked : {true, false, true}) {
        notForSale->checked = checked;
        EXPECT_TRUE(Post(page, u"enable_price"));
        EXPECT_EQ(currency->enabled, !checked);
        EXPECT_EQ(price->enabled, !checked);
    }
}

TEST_F(ShopPageTest, TheDeleteQuestionEscapesTheNameAndDeletesOnlyWhenAnswered)
{
    struct Case {
        const char16_t* answer;
        Lines requests;
    };
    // An empty answer counts like "keep". The delete request is queued for the word "delete"
    // alone.
    for (const Case& c : {Case{u"keep", {}}, Case{u"", {}}, Case{u"delete", {"25:P-1"}}}) {
        account.Clear();
        window.asked.clear();
        window.answer = CString(c.answer);
        // The name holds the five characters that HTML needs escaped: the angle brackets, the
        // ampersand and both kinds of quotes. No product is listed in this account, so the name
        // shown is the one from the command.
        EXPECT_TRUE(Post(page, u"delete_product;P-1;<img src=x onerror=alert(1)>&\"'"));
        // An assertion that stops the test, since the next line reads the first element.
        ASSERT_EQ(window.asked.size(), 1u);
        EXPECT_EQ(window.asked[0],
                  "Delete?|Do you want to delete \"&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;\"?"
                  "<br/><div style=\"font-size:10px;\">(ID=P-1)</div>"
                  "|[delete]Delete.[keep]*Do not delete.");
        EXPECT_EQ(Requests(), c.requests) << Utf8(CString(c.answer));
    }
}

TEST_F(ShopPageTest, TheMembershipConfirmation)
{
    // The my-account page's widgets of the choice, as it leaves them.
    auto add = [&](const char16_t* name, bool visible) {
        CText* text = page.AddText();
        text->name = name;
        text->visible = visible;
    };
    add(u"vip_info_text", true);
    for (const char16_t* name : {u"confirm_text", u"confirm_ok", u"confirm_cancel"})
        add(name, false);
    CDropList* vip = page.AddDropList();
    vip->name = u"vip";
    vip->items = {CString(u"none"), CString(u"VIP"), CString(u"Super VIP")};
    // Starts on "Super VIP", so that cancelling has a selection to put back to the first item.
    vip->SetSelection(2);
    // Names the visible ones of the four widgets in a fixed order, so one string tells which of
    // the two states, information or confirmation, is showing.
    auto shown = [&] {
        std::string names;
        for (const char16_t* name : {u"vip_info_text", u"confirm_text", u"confirm_ok", u"confirm_cancel"})
            if (page.FindObject(CString(name))->visible)
                names += (names.empty() ? "" : " ") + Utf8(CString(name));
        return names;
    };

    // The argument is a list of key=value pairs between commas, with "%20" for a space. It has no
    // ";" inside, so it arrives as a single field.
    EXPECT_TRUE(Post(page,
                     u"buy_vip;name=Super%20VIP,space_size=1000,service_charge=0.1,service_charge_discount="
                     u"0.5,max_read_structure_price=50,max_edit_price=500,price=30.00,action=Buy,level=2"));
    EXPECT_EQ(shown(), "confirm_text confirm_ok confirm_cancel");
    // Taken from the account and not written out, so the expected text holds whichever currency
    // the account uses.
    const std::string symbol = Utf8(account.Currency().GetSymbol());
    // The service charge shown is the charge times its discount as a percentage: 0.1 * 0.5 = 0.05,
    // so "5.00%".
    EXPECT_EQ(
        Utf8(Widget<CText>(page, u"confirm_text")->text),
        "Are you sure to Buy Super VIP? The space size is 1000 files and buying service charge is 5.00%;\r\n"
        "selling max read structure price: " +
            symbol + "50, max edit price " + symbol + "500. Price: " + symbol + "30.00/Year");
    // The level from the argument is stored in the button's command, so the confirming click needs
    // nothing else to name the choice.
    EXPECT_EQ(Utf8(page.FindObject(CString(u"confirm_ok"))->command), "do_buy_vip;2");
    EXPECT_EQ(Utf8(page.FindObject(CString(u"confirm_cancel"))->command), "cancel_buy_vip");

    EXPECT_TRUE(Post(page, u"cancel_buy_vip"));
    EXPECT_EQ(shown(), "vip_info_text");
    EXPECT_EQ(vip->selected, 0);

    // Opens the confirmation a second time, with the keys in another order, so that choosing
    // "none" has something to close.
    Post(page, u"buy_vip;level=1,action=Renew,name=VIP");
    EXPECT_TRUE(Post(page, u"buy_vip;none"));
    EXPECT_EQ(shown(), "vip_info_text");
    // Asking and cancelling queue nothing; a request comes from "do_buy_vip" alone.
    EXPECT_EQ(Requests(), Lines{});
}

TEST_F(ShopPageTest, AnyBoxesMoveTheBodyAndFooterByWhatTheSearchGrew)
{
    // A click that comes after its page went finds no box: nothing changes.
    EXPECT_TRUE(Post(page, u"advanced_earch_set_any;style_any"));
    bool any = false;
    // EditSearchCriteria hands the criteria to a callback, which here just copies a value out. The
    // test uses it for reading as well as for changing.
    account.EditSearchCriteria([&](CProductInformation& c) { any = c.style.any; });
    EXPECT_TRUE(any);

    account.advancedSearchShown = true;
    // A reply word builds the section, the body and the footer below the
    // header's place.
    page.HandleAccountEvent(account_event::CPageLoaded{EShopPage::Search});
    // The positions are noted while every criterion is still collapsed. What follows compares with
    // them, so the test does not depend on the absolute heights.
    const int bodyTop = page.GetBodyTop();
    const int footerTop = page.GetFooterTop();
    ASSERT_GT(bodyTop, page.GetAdvancedSearchTop());
    const Lines section = DumpWidgets(page.GetAdvancedSearchWidgets());
    const Lines footer = DumpWidgets(page.GetFooterWidgets());

    // An unknown box changes neither the criteria nor the layout.
    Widget<CCheckBox>(page, u"style_any")->checked = false;
    EXPECT_TRUE(Post(page, u"advanced_earch_set_any;style_anything"));
    EXPECT_EQ(DumpWidgets(page.GetAdvancedSearchWidgets()), section);
    EXPECT_EQ(page.GetBodyTop(), bodyTop);
    account.EditSearchCriteria([&](CProductInformation& c) { any = c.style.any; });
    EXPECT_TRUE(any);

    // Style opened: its options show and all below moves down.
    EXPECT_TRUE(Post(page, u"advanced_earch_set_any;style_any"));
    account.EditSearchCriteria([&](CProductInformation& c) { any = c.style.any; });
    EXPECT_FALSE(any);
    const CString option(CProductInformation::StyleOptions()[0]);
    // An option's box is named after its criterion, three underscores and the option, and it
    // exists only once the row has been opened.
    EXPECT_NE(page.FindObject(u"style___" + option), nullptr);
    const int shift = page.GetBodyTop() - bodyTop;
    EXPECT_GT(shift, 0);
    // The footer must move by exactly as much as the body. A different amount would make them
    // overlap or leave a gap between them.
    EXPECT_EQ(page.GetFooterTop(), footerTop + shift);
    EXPECT_EQ(Widget<CText>(page, u"tail_text")->y, footerTop + 57 + shift);

    // Options chosen in the open rows reach the criteria: one of the list,
    // and one of the painter's own.
    Widget<CCheckBox>(page, (u"style___" + option).GetString())->checked = true;
    EXPECT_TRUE(Post(page, u"advanced_earch_set_redefine;style;" + option.Std()));
    Type(u"style_user_define_edit", u"Dotted");
    // The word names the criterion alone; the value is taken from the edit. Entering one also
    // ticks the box beside it and leaves the edit enabled.
    EXPECT_TRUE(Post(page, u"advanced_earch_set_redefine_user_define_edit;style"));
    EXPECT_TRUE(Widget<CCheckBox>(page, u"style_user_define_checkbox")->checked);
    EXPECT_TRUE(Widget<CEdit>(page, u"style_user_define_edit")->enabled);
    std::vector<CString> values;
    account.EditSearchCriteria([&](CProductInformation& c) { values = c.style.values; });
    // Both choices are kept side by side: the painter's own value is added after the listed option
    // and does not replace it.
    EXPECT_EQ(values, (std::vector<CString>{option, CString(u"Dotted")}));
}

TEST_F(ShopPageTest, TheAdvancedSearchLaysCollapsedCriteriaOutInRowsOfThree)
{
    account.advancedSearchShown = true;
    struct Case {
        const char* title;
        std::vector<const char*> expanded;
        // The label of each criterion: x and y below the section's top.
        std::vector<std::pair<int, int>> places;
    };
    // Collapsed criteria fill columns at 0, 266 and 533 in rows 24 apart, so ten of them need four
    // rows. With the create time open, race and style leave the third column empty, the open row
    // starts at 48 and, being 28 high, puts the next one at 76; the last label follows at 100.
    const Case cases[] = {
        {"all collapsed",
         {},
         {{0, 0}, {266, 0}, {533, 0}, {0, 24}, {266, 24}, {533, 24}, {0, 48}, {266, 48}, {533, 48}, {0, 72}}},
        // Age group beside an open sex row, occupation below them.
        {"sex open",
         {"sex"},
         {{0, 0},
          {320, 0},
          {0, 24},
          {266, 24},
          {533, 24},
          {0, 48},
          {266, 48},
          {533, 48},
          {0, 72},
          {266, 72}}},
        // An open row starts at the left; so does the next collapsed one.
        {"create time open",
         {"create_time"},
         {{0, 0}, {266, 0}, {533, 0}, {0, 24}, {266, 24}, {0, 48}, {0, 76}, {266, 76}, {533, 76}, {0, 100}}},
    };
    // The keys, the field pointers below and the places above are matched by index, so the three
    // lists must keep the same order.
    const char* keys[] = {"sex",        "age_group",   "occupation",       "race",
                          "style",      "create_time", "last_modify_time", "read_structure_price",
                          "edit_price", "productor"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        account.EditSearchCriteria([&](CProductInformation& criteria) {
            // The criteria are of different types but share the base that holds `any`, which is
            // all the layout test has to change.
            CProductInformation::CBase* fields[] = {
                &criteria.sex,       &criteria.ageGroup,   &criteria.occupation,     &criteria.race,
                &criteria.style,     &criteria.createTime, &criteria.lastModifyTime, &criteria.structurePrice,
                &criteria.editPrice, &criteria.productor};
            // A criterion is collapsed while it accepts anything, so `any` is true for the keys
            // that are not in the case's list of expanded ones.
            for (size_t i = 0; i < std::size(fields); ++i)
                fields[i]->any = std::find_if(c.expanded.begin(), c.expanded.end(), [&](const char* key) {
                                     return std::string(key) == keys[i];
                                 }) == c.expanded.end();
        });
        // The section's start is subtracted from each label again, so the expected places hold for
        // any value here.
        const int top = 140;
        page.BuildAdvancedSearch(top);
        for (size_t i = 0; i < std::size(keys); ++i) {
            CObject* label = page.FindObject(FromUtf8(keys[i]) + u"_name");
            ASSERT_NE(label, nullptr) << keys[i];
            EXPECT_EQ(std::make_pair(label->x, label->y - top), c.places[i]) << keys[i];
        }
    }
    // Closed, the section adds nothing and ends where it starts.
    account.advancedSearchShown = false;
    // The function returns where the next part of the page begins, so a closed section must give
    // back the value it was passed.
    EXPECT_EQ(page.BuildAdvancedSearch(140), 140);
    EXPECT_TRUE(page.GetAdvancedSearchWidgets().empty());
}

// No server known: the account's status and, once no search runs, the
// button that starts one.
TEST_F(ShopPageTestBase, TheServerUnknownPage)
{
    // Before any search: with no discovery page configured the page says so.
    struct Case {
        std::vector<std::string> pages;
        const char* text;
    };
    // Just the status text depends on whether a discovery page is configured. The button that
    // starts a search is there in both cases.
    const Case cases[] = {
        {{}, "text 0,0 400x30 \"No shop server is set.\""},
        {{"http://127.0.0.1:9/discovery.html"}, "text 0,0 400x30 \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case gets an account of its own, since an account that has started or searched
        // could show another status. At the end of the round the page is destroyed first, then the
        // account, which stops its thread.
        CBoxShell shell;
        CRecordingAccount account{shell};
        CFakeWindow window;
        CShop page{account, nullptr, &window};
        DiscoverySettings settings;
        settings.pages = c.pages;
        // Set before the account starts and the page is built, because the status text is put into
        // the page at build time.
        account.SetDiscovery(settings);
        account.Start();
        page.RebuildPage();
        EXPECT_EQ(shop_testing::DumpPage(page), (Lines{
                                                    c.text,
                                                    "button 400,0 200x30 \"Search server\" -> search_server",
                                                }));
    }

    CBoxShell shell;
    CRecordingAccount account{shell};
    CFakeWindow window;
    CShop page{account, nullptr, &window};
    account.Start();
    page.RebuildPage();
    // This page is just the text and the button side by side: 400 for the one and 200 for the
    // other.
    EXPECT_EQ(page.width, 600);
    EXPECT_EQ(window.sideBars, std::vector<bool>{false});
    EXPECT_TRUE(Post(page, u"search_server"));
    EXPECT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    // The button's word queues a search request, which the recording account writes down without
    // searching.
    EXPECT_EQ(account.Requests(), Lines{"5:"});
    account.Stop();
}

// The page on its own ring, as the window runs it: "Go" builds and presents
// the page, a widget's command queues its request.
TEST_F(ShopPageTestBase, ThePageRunsOnItsRing)
{
    CBoxShell shell;
    CRecordingAccount account{shell};
    NExplorer::testing::FakeHost host;
    CFakeWindow window;
    // Unlike in the other tests the page has a host, which records the words posted to it and
    // counts the presented pictures.
    CShop page{account, &host, &window};
    account.SetServerInformation(TestServerInformation("http://127.0.0.1:9/", false));
    account.Start();
    page.Start();
    // With a capital this is the ring's own word to build the page; the lower-case "go" is the
    // search button's command.
    page.PostText(CString(u"Go"));
    // Both signs are waited for, the scroll size reported and a picture presented, so that the
    // next word meets a finished page.
    EXPECT_TRUE(WaitUntil([&] {
        const Lines words = host.Words();
        return std::find(words.begin(), words.end(), "OnUpdateScrollSize") != words.end() &&
               host.PresentCount() > 0;
    }));
    page.PostText(CString(u"page_search;4"));
    // Here the word runs on the ring's thread and the request on the account's, so the test has to
    // poll until it has passed through both.
    EXPECT_TRUE(WaitUntil([&] { return account.Requests() == Lines{"23:4"}; }));
    // An event of the account runs on the ring's thread too.
    page.OnAccountEvent(account_event::CHtmlMessage{CString(u"Taken")});
    EXPECT_TRUE(WaitUntil([&] { return window.MessagesShown() == Lines{"Taken"}; }));
    // The page stops before the account it sends requests to. Stopping it also makes the next
    // check sound, because `sideBars` has no lock and is written on the ring's thread.
    page.Stop();
    account.Stop();
    EXPECT_EQ(window.sideBars, std::vector<bool>{false});
}

// ---------------------------------------------------------------------------
// Against our shop server

class ShopPageServerTest : public ShopPageTestBase {
protected:
    void StartAccount(const std::string& base)
    {
        // The scrambler is given the present time before the account starts, so that the clock is
        // set by the time the first request goes out.
        const uint32_t now = static_cast<uint32_t>(time(nullptr));
        SetScrambleNetworkTime(now, now);
        account.SetServerInformation(TestServerInformation(base, true));
        account.Start();
    }
    void TearDown() override
    {
        account.Stop();
        ShopPageTestBase::TearDown();
    }
    // The function passed in just queues requests. Once the account is idle the replies have been
    // handled, so a Snapshot taken afterwards shows their outcome.
    void Run(const std::function<void()>& queue)
    {
        queue();
        ASSERT_TRUE(WaitUntil([&] { return account.IsIdle(); }));
    }
    // Checks the user name in the snapshot, since a refused login also ends with an idle account.
    // On a failure the status text shows the reason.
    void LogIn(const char16_t* name)
    {
        Run([&] { account.RequestLogin(CString(name), CString(u"Pass_word1"), false); });
        ASSERT_EQ(account.Snapshot().userName, name) << Utf8(account.Snapshot().statusText);
    }

    CBoxShell shell;
    CRecordingView view;
    // A real account this time: its requests go to the test's shop server. The shell and the view
    // are declared before it so that they outlive it.
    CAccount account{shell, &view, &view};
    CFakeWindow window;
    CShop page{account, nullptr, &window};
};

TEST_F(ShopPageServerTest, ALoggedInPageHasTheHeaderTheBodyAndTheFooter)
{
    CSeededShop shop;
    ASSERT_TRUE(shop.Started());
    StartAccount(shop.Base());
    LogIn(u"alice_painter");

    // A new page shows the header alone until its reply's word comes, which
    // builds the rest below the header.
    page.HandleAccountEvent(account_event::CPageBegins{false});
    EXPECT_FALSE(page.IsNewPage());
    // Kept for the comparison further down, where the header's lines are known. It shows that the
    // page had nothing but the header at this moment.
    const size_t headerCount = page.GetObjects().size();
    EXPECT_EQ(page.FindObject(CString(u"tail_text")), nullptr);
    page.HandleAccountEvent(account_event::CPageLoaded{EShopPage::Search});
    // With the advanced search closed the section takes no height, so the body begins at the same
    // 140.
    EXPECT_EQ(page.GetAdvancedSearchTop(), 140);
    EXPECT_EQ(page.GetBodyTop(), 140);
    EXPECT_EQ(page.GetFooterWidgets().size(), 3u);

    page.RebuildPage();
    // There is one entry although two account events came before: the side bars are switched when
    // the page is rebuilt, not when a page begins or loads.
    EXPECT_EQ(window.sideBars, std::vector<bool>{true});
    EXPECT_TRUE(page.HasSideBars());
    const Lines header = {
        "shop_background 0,0 800x2100",
        "home 10,0 60x60",
        "my_favorite_icon 328,0 50x50 -> get_my_account;my_favorite",
        "my_favorite_text 316,50 74x18 \"My favorite\" -> get_my_account;my_favorite",
        "my_product_icon 402,0 50x50 -> get_my_account;i_producted",
        "my_product_text 390,50 74x18 \"My works\" -> get_my_account;i_producted",
        "my_own_icon 476,0 50x50 -> get_my_account;i_own",
        "my_own_text 464,50 74x18 \"I own\" -> get_my_account;i_own",
        "my_structure_icon 550,0 50x50 -> get_my_account;my_structure",
        "my_structure_text 538,50 74x18 \"My structure\" -> get_my_account;my_structure",
        "my_account_icon 624,0 50x50 -> get_my_account;account_bill",
        "my_account_text 612,50 74x18 \"Account bill\" -> get_my_account;account_bill",
        "hello 690,0 108x38 \"Hello! \r\nalice_painter\" -> get_my_account;me",
        "logout 744,40 52x20 \"Logout\" -> logout",
        "search 100,90 400x26 \"\" -> search_set_discription",
        "go 510,90 70x24 \"Search\" -> go",
        "advanced_search 590,90 100x24 \"Advanced\" -> advanced_search",
    };
    Lines lines = shop_testing::DumpPage(page);
    // Without this the range below could run past the end of a shorter dump.
    ASSERT_GE(lines.size(), header.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + header.size()), header);
    // The dump does not show an image's source, so the address is checked here: the picture is
    // taken from the shop the account talks to.
    EXPECT_EQ(Utf8(Widget<CImage>(page, u"home")->source), shop.Base() + "shop/title.png");
    EXPECT_EQ(page.height, 2100);
    // The footer ends the page, below the body.
    EXPECT_EQ(DumpWidgets(page.GetFooterWidgets()),
              (Lines{"tail_split 30," + std::to_string(page.GetFooterTop() + 35) + " 740x5",
                     "tail_text 0," + std::to_string(page.GetFooterTop() + 57) +
                         " 800x18 \"Lumivor shop -- Powered by Tessaro Explorer\" -> official_website",
                     DumpWidget(*page.GetFooterWidgets()[2])}));
    EXPECT_EQ(page.GetBodyTop(), 140);
    EXPECT_GE(page.GetFooterTop(), page.GetBodyTop());

    EXPECT_EQ(headerCount, header.size());
    // A new page beginning must remove the body and the footer and keep the header, so now the
    // whole dump has to equal the header lines.
    page.HandleAccountEvent(account_event::CPageBegins{false});
    EXPECT_EQ(shop_testing::DumpPage(page), header);

    // Logged out: the log-in form, the side bars hidden.
    Run([&] { account.RequestLogout(); });
    page.RebuildPage();
    EXPECT_NE(page.FindObject(CString(u"login_or_regist")), nullptr);
    EXPECT_EQ(window.sideBars, (std::vector<bool>{true, false}));
}

TEST_F(ShopPageServerTest, ThePagingBarKeepsToThePagesThereAre)
{
    CSeededShop shop;
    ASSERT_TRUE(shop.Started());
    StartAccount(shop.Base());
    LogIn(u"bob_buyer");
    // The seeded shop has 25 products: two pages of 20.
    struct Case {
        int page;
        Lines bar;
    };
    // The bar starts 18 below the given top, with 3 between its buttons: 310 + 25 + 3 = 338, and
    // after "Previous" 310 + 120 + 3 = 433. The labels count from 1 and the commands from 0. The
    // button of the page being shown is disabled, and "Previous" or "Next" is left out where there
    // is no such page.
    const Case cases[] = {
        {0,
         {"page_0 310,218 25x25 \"1\" -> page_search;0 disabled",
          "page_1 338,218 25x25 \"2\" -> page_search;1",
          "page_next 366,218 120x25 \"Next\" -> page_search;1"}},
        {1,
         {"page_previous 310,218 120x25 \"Previous\" -> page_search;0",
          "page_0 433,218 25x25 \"1\" -> page_search;0",
          "page_1 461,218 25x25 \"2\" -> page_search;1 disabled"}},
        // Asked for a page beyond the last one, the bar shows the last.
        {20,
         {"page_previous 310,218 120x25 \"Previous\" -> page_search;0",
          "page_0 433,218 25x25 \"1\" -> page_search;0",
          "page_1 461,218 25x25 \"2\" -> page_search;1 disabled"}},
    };
    for (const Case& c : cases) {
        Run([&] { account.RequestPage(c.page); });
        // The account keeps the number it was asked for, even 20; bringing it back to the last
        // page is the bar's work.
        ASSERT_EQ(account.Snapshot().currentPage, c.page);
        ASSERT_EQ(account.Snapshot().totalCount, 25) << Utf8(account.Snapshot().statusText);
        // The buttons are added to the body's widgets, so those of the case before must go first
        // or the dump would hold both bars.
        page.ClearResults();
        // The result is where the next content starts: 200 + 18 + 25 for the buttons and 3 below
        // them give 246.
        EXPECT_EQ(page.BuildPagingBar(200, CString(u"search"), 20), 246) << c.page;
        EXPECT_EQ(DumpWidgets(page.GetBodyWidgets()), c.bar) << c.page;
    }
    // One page's worth: no bar.
    page.ClearResults();
    // With 25 to a page the 25 products fit on one, so nothing is built and the top comes back
    // unchanged.
    EXPECT_EQ(page.BuildPagingBar(200, CString(u"search"), 25), 200);
    EXPECT_TRUE(page.GetBodyWidgets().empty());
}

TEST_F(ShopPageServerTest, TheDeleteQuestionNamesTheListedProductWholeAndEscaped)
{
    // A product whose name is markup and holds the field separator.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shop.sqlite"));
    // The test seeds a database file of its own, so that it can add a product before the server
    // opens the file.
    ASSERT_TRUE(SeedShopDatabase(path));
    {
        CShopDatabase database;
        QString error;
        ASSERT_TRUE(database.Open(path, error));
        CShopPages pages(database);
        ShopProductRecord record;
        record.id = QStringLiteral("0000ABCD-0000-0000-0000-999999999999");
        record.name = QStringLiteral("<img src=x onerror=alert(1)>;tail");
        // The user who logs in below is made its author, which puts the product on the
        // "i_producted" list.
        record.productor = record.owner = QStringLiteral("carol_viewer");
        record.createTime = time(nullptr) - 10;
        ASSERT_TRUE(pages.StoreProduct(record));
    }
    // Started after the block above has ended, so the test's own database object is gone when the
    // server begins to use the file.
    ServerProcess server({"--database", path.toStdString()});
    ASSERT_TRUE(server.Started());
    StartAccount("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/");
    LogIn(u"carol_viewer");
    // The list must be loaded before the question is asked, because the product's whole name is
    // found there.
    Run([&] { account.RequestMyAccount(CString(u"i_producted")); });
    ASSERT_EQ(account.Snapshot().page.argument, u"i_producted") << Utf8(account.Snapshot().statusText);

    // The command's name field was cut at the ";".
    window.answer = CString(u"keep");
    // The split leaves "tail" in a field after the name. The question still shows ";tail", so the
    // name comes from the listed product with this id and not from the command.
    EXPECT_TRUE(
        Post(page, u"delete_product;0000ABCD-0000-0000-0000-999999999999;<img src=x onerror=alert(1)>;tail"));
    ASSERT_EQ(window.asked.size(), 1u);
    EXPECT_NE(window.asked[0].find("Do you want to delete \"&lt;img src=x onerror=alert(1)&gt;;tail\"?"),
              std::string::npos)
        << window.asked[0];
    // The escaped form being present does not rule out a raw copy elsewhere in the question, so
    // the bare tag is searched for as well.
    EXPECT_EQ(window.asked[0].find("<img"), std::string::npos);
}

} // namespace
