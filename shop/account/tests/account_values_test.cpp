// The account's value helpers: the currency, the search values and field
// labels, the request texts, the page history and the stored login.
#include <gtest/gtest.h>

#include "explorer/search_controls.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "foundation/stream/settings.h"
#include "foundation/text/text_utilities.h"
#include "shop/account/currency.h"
#include "shop/account/page_history.h"
#include "shop/account/request_param.h"
#include "shop/account/page_loaders.h"
#include "shop/account/stored_login.h"

namespace {

// Checks the shop's value helpers directly, with no account thread or server: each test builds an
// object, feeds it values and compares the exact text or state that comes out. The currency
// reports through two interfaces, so recording doubles keep what it sends to its host and to a
// drop list, and the tests read those logs afterwards. The search and request tests pin down wire
// text to the character, padding and separators included. Two parts touch process-wide state, the
// TZ variable and the configure directory, and both put it back before the next test runs.
class CRecordingCurrencyHost : public CCurrencyHost {
public:
    void TellServerCurrency(const CString& code) override { told.push_back(code.Std()); }
    void CurrencyRowChanged() override { ++rowChanges; }
    std::vector<std::u16string> told;
    int rowChanges = 0;
};

// Selections are kept as a history, not just the last one, and ClearItems leaves them alone, so a
// test can see that a fill first deselects and then selects.
class CRecordingDropList : public CCurrencyDropList {
public:
    void ClearItems() override { items.clear(); }
    void AddItem(const CString& text) override { items.push_back(text.Std()); }
    void SetSelection(int32_t index) override { selections.push_back(index); }
    std::vector<std::u16string> items;
    std::vector<int32_t> selections;
};

TEST(CurrencyTest, ModesTellTheServerAndReloadOnlyAsTheirRulesSay)
{
    // told and rowChanges are the calls expected from a single Set.
    struct Case {
        const char16_t* code;
        int32_t mode;
        size_t told;
        int rowChanges;
    };
    // Each case starts from "USD".
    const Case cases[] = {
        {u"USD", CCurrency::kTellServer, 1, 0}, // same code: told, no reload
        {u"CNY", CCurrency::kTellServer, 1, 1},
        {u"CNY", CCurrency::kFromServer, 0, 1}, // the server's own answer
        {u"USD", CCurrency::kFromServer, 0, 0},
        {u"EUR", CCurrency::kSilent, 0, 0},
        {u"XAU", CCurrency::kTellServer, 1, 1}, // outside the table: still told
    };
    // A new currency and host per case keep the counts apart. CNY shows the rule: set with
    // kTellServer it is sent once, while as the server's own answer it changes the row without
    // being sent back. EUR with kSilent changes the code and calls nobody.
    for (const Case& c : cases) {
        CCurrency currency;
        CRecordingCurrencyHost host;
        currency.Bind(&host);
        EXPECT_TRUE(currency.Set(CString(c.code), c.mode));
        EXPECT_EQ(host.told.size(), c.told) << ToUtf8Std(c.code) << " mode " << c.mode;
        EXPECT_EQ(host.rowChanges, c.rowChanges) << ToUtf8Std(c.code) << " mode " << c.mode;
        EXPECT_EQ(currency.GetCode(), c.code);
    }
}

TEST(CurrencyTest, AnUnknownCodeIsItsOwnSymbolAndBadCodesAreRefused)
{
    CCurrency currency;
    CRecordingCurrencyHost host;
    currency.Bind(&host);
    ASSERT_TRUE(currency.Set(CString(u"XAU"), CCurrency::kSilent));
    EXPECT_EQ(currency.GetRow(), CCurrency::kUnknownRow);
    EXPECT_EQ(currency.GetSymbol(), u"XAU");
    EXPECT_EQ(currency.GetDisplayName(CString(u"XAU")), u"XAU");

    // Each entry breaks the three-letter form in one way: empty, too short, too long, a digit, a
    // space, a letter outside A to Z, a punctuation mark. A refused Set must leave the earlier XAU
    // in place. The telling mode is used so that a wrongly accepted code would show up in
    // host.told.
    for (const char16_t* bad : {u"", u"US", u"USDX", u"U1D", u"U D", u"\u00C4BC", u"US;"}) {
        EXPECT_FALSE(currency.Set(CString(bad), CCurrency::kTellServer)) << ToUtf8Std(bad);
        EXPECT_EQ(currency.GetCode(), u"XAU");
    }
    EXPECT_TRUE(host.told.empty());
}

TEST(CurrencyTest, DisplayNamesAndTheDropList)
{
    CCurrency currency;
    ASSERT_TRUE(currency.Set(CString(u"CNY"), CCurrency::kSilent));
    // USD is displayed by its code although its symbol is the dollar sign; CNY is displayed by its
    // symbol.
    EXPECT_EQ(currency.GetDisplayName(CString(u"USD")), u"USD");
    EXPECT_EQ(currency.GetDisplayName(CString(u"CNY")), u"\u00A5");
    // Text after the code does not stop the match.
    EXPECT_EQ(currency.GetDisplayName(CString(u"CNY and more")), u"\u00A5");
    // One symbol per table row, in table order; a row added to the table needs its symbol here at
    // the same index. The second and third look alike but are different characters, U+00A5 and the
    // full-width U+FFE5.
    const char16_t* symbols[] = {u"$", u"\u00A5", u"\uFFE5", u"\u20AC", u"\uFFE1", u"\u0E3F", u"\u20AB"};
    for (int32_t row = 0; row < CCurrency::kRowCount; ++row) {
        ASSERT_TRUE(currency.Set(CString(CCurrency::Table()[row].code), CCurrency::kSilent));
        EXPECT_EQ(currency.GetRow(), row);
        EXPECT_EQ(currency.GetSymbol(), symbols[row]);
    }

    CRecordingDropList list;
    CCurrency::FillDropList(list, CString(u"EUR"));
    EXPECT_EQ(list.items.size(), 7u);
    // The fill deselects with -1 before it picks row 3, the euro. For a code outside the table, as
    // below, only the -1 is sent.
    EXPECT_EQ(list.selections, (std::vector<int32_t>{-1, 3}));
    CRecordingDropList unknown;
    CCurrency::FillDropList(unknown, CString(u"XAU"));
    EXPECT_EQ(unknown.selections, (std::vector<int32_t>{-1}));

    // The output argument is written only on a match, so a caller keeps its old code after a
    // failed lookup.
    CString code(u"unchanged");
    EXPECT_FALSE(CCurrency::CodeFromDisplayName(code, CString(u"no such currency")));
    EXPECT_EQ(code, u"unchanged");
}

TEST(SearchValueTest, FieldsGiveTheirSearchValues)
{
    CProductInformation info;
    info.Reset();
    // With "any" set every value is empty.
    for (CProductInformation::CBase* field : std::initializer_list<CProductInformation::CBase*>{
             &info.productName, &info.sex, &info.style, &info.createTime, &info.aspectRatio, &info.editPrice})
        field->any = true;
    // A text and an option are really held here, so the empty results show that "any" hides a
    // value without needing it to be absent.
    info.productName.text = u"x";
    info.sex.Select(CString(u"Male"), true);
    EXPECT_EQ(GetSearchValue(info.productName), u"");
    EXPECT_EQ(GetSearchValue(info.sex), u"");
    EXPECT_EQ(GetSearchValue(info.createTime), u"");
    EXPECT_EQ(GetSearchValue(info.editPrice), u"");

    // Male is still selected from above. Female is added twice but appears once.
    info.sex.any = false;
    info.sex.Select(CString(u"Female"), true);
    info.sex.Select(CString(u"Female"), true);
    EXPECT_EQ(GetSearchValue(info.sex), u"Male/*seperater*/Female");

    info.style.any = false;
    info.style.Select(CString(u"Realistic"), true);
    // A value typed by the user carries a marker in the search text, while GetValue gives it
    // plain.
    info.style.SetUserValue(CString(u"Mine"), true);
    EXPECT_EQ(GetSearchValue(info.style), u"Realistic/*seperater*/(user_defined_not_option)Mine");
    CString value;
    info.style.GetValue(value);
    EXPECT_EQ(value, u"Realistic,Mine");

    info.editPrice.any = false;
    EXPECT_EQ(GetSearchValue(info.editPrice), u"0,-3");
    // A low bound of -2 empties the value even though "any" is off.
    info.editPrice.low = -2;
    EXPECT_EQ(GetSearchValue(info.editPrice), u"");

    info.aspectRatio.any = false;
    EXPECT_EQ(GetSearchValue(info.aspectRatio), u"");
    info.aspectRatio.low = 0.5;
    info.aspectRatio.high = 2;
    // Each number is padded to 12 characters with six decimals: 0.5 becomes four spaces and
    // 0.500000. The spaces are part of the value.
    EXPECT_EQ(GetSearchValue(info.aspectRatio), u"    0.500000,    2.000000");
}

TEST(SearchValueTest, ADateRangeEastOfUtcStartsOnTheLastDayOf2018)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards old is only
    // compared with null.
    const std::string kept = old != nullptr ? old : "";
    // POSIX counts the offset westward, so UTC-8 is eight hours east. Local midnight on 2019-01-01
    // is therefore 16:00 UTC the day before, and a local day ends at 15:59:59 UTC.
    setenv("TZ", "UTC-8", 1);
    tzset();
    CProductInformation::CDate date;
    date.any = false;
    date.ResetRange();
    const CString value = GetSearchValue(date);
    // An unset variable is unset again rather than made empty, since the C library treats the two
    // differently.
    if (old != nullptr)
        setenv("TZ", kept.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(StartsWith(value, CString(u"2018-12-31 16:00:00,"))) << ToUtf8Std(value.View());
    // The end is the last second of its day.
    EXPECT_TRUE(EndsWith(value, CString(u"15:59:59"))) << ToUtf8Std(value.View());
    // A zero start empties the whole value, even with the end still set.
    date.from = 0;
    EXPECT_EQ(GetSearchValue(date), u"");
}

TEST(SearchValueTest, FieldLabels)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"age_group", u"Age group: "},
        {u"create_time", u"Create time: "},
        {u"product ID", u"Product ID: "},
        {u"product", u"Product ID: "},
        {u"read_structure_price", u"Read structure: "},
        {u"edit_price", u"Copy right: "},
        {u"last_modify_time", u"Modify time: "},
        // Wire names of their own spelling, shown spelled right.
        {u"discription", u"Description: "},
        {u"productor", u"Author: "},
        {u"regist_time", u"Registration time: "},
        {u"", u": "},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(NExplorer::GetEnglishFieldLabel(CString(key)), label) << ToUtf8Std(key);
    // Unlike the English labels, which are formed even for an empty key, this lookup gives nothing
    // for a key it does not know.
    EXPECT_EQ(NExplorer::GetFieldLabel(CString(u"no_such_field_at_all")), u"");
}

TEST(SearchValueTest, TheSearchPageHasItsFourteenFieldsInOrder)
{
    CProductInformation criteria;
    criteria.Reset();
    criteria.description.text = u"a&b";
    const CRequestParams fields = BuildSearchFields(criteria, 3);
    std::u16string keys;
    for (const CRequestParam& field : fields)
        keys += std::u16string(field.name) + u" ";
    // Joining the names lets one comparison fix both their order and their number.
    EXPECT_EQ(keys, u"discription key_only_in_product_name productor sex age_group occupation race style "
                    u"create_time last_modify_time aspect_ratio read_structure_price edit_price page ");
    // Field values stay unescaped here; escaping happens when the query or cookie text is built.
    EXPECT_EQ(fields[0].value, u"a&b");
    EXPECT_EQ(fields[1].value, u"0");
    EXPECT_EQ(fields[13].value, u"3");
}

TEST(RequestParamTest, QueriesCookiesAndUrls)
{
    EXPECT_EQ(BuildRequestQuery(nullptr), u"");
    const CRequestParams none;
    EXPECT_EQ(BuildRequestQuery(&none), u"");
    const CRequestParams fields =
        MakeRequestParams(CRequestParam(u"name", CString(u"a b&c=d")), CRequestParam::MakeLevel(-2));
    // Without escaping, the & and = inside the value would read as field separators. The cookie
    // form escapes alike but ends every field, the last included, with a semicolon.
    EXPECT_EQ(BuildRequestQuery(&fields), u"?name=a%20b%26c%3dd&level=-2");
    EXPECT_EQ(BuildCookieText(&fields), u"name=a%20b%26c%3dd;level=-2;");
    EXPECT_EQ(BuildCookieText(nullptr), u"");
    EXPECT_EQ(BuildPageUrl(CString(u"http://h/"), CString(u"get_language_and_currency"), CString()),
              u"http://h/kernel_data/get_language_and_currency.asp");
}

TEST(PageHistoryTest, TheRingKeepsTheLastHundredPages)
{
    CPageHistory history;
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_EQ(history.Current(), nullptr);
    for (int32_t page = 0; page < 101; ++page) {
        CPageHistoryItem item;
        item.page = page;
        history.Record(item);
    }
    // Count includes overwritten pages: 101 recorded, 100 still held.
    EXPECT_EQ(history.Count(), 101);
    EXPECT_EQ(history.Current()->page, 100);
    int backs = 0;
    while (history.Back())
        ++backs;
    // Page 0 was overwritten by page 100: the oldest held is page 1.
    EXPECT_EQ(backs, 99);
    // Positions count from the first page recorded, not from the oldest held: 100 less 99 steps is
    // 1.
    EXPECT_EQ(history.Position(), 1);
    EXPECT_EQ(history.Current()->page, 1);
    EXPECT_TRUE(history.CanGoForward());

    // Recording after going back drops the pages ahead.
    CPageHistoryItem other;
    other.page = 7;
    history.Record(other);
    // The new page lands at position 2, after page 1, so the count falls from 101 to 3.
    EXPECT_EQ(history.Count(), 3);
    EXPECT_FALSE(history.CanGoForward());
    history.Clear();
    EXPECT_EQ(history.Position(), -1);
    EXPECT_EQ(history.Count(), 0);
}

class StoredLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep parallel runs and neighbouring tests out of each other's
        // folder; the removal below clears leftovers of an earlier process with the same id.
        m_folder = std::filesystem::temp_directory_path() /
                   ("lumivor_login_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        SetConfigureDirectoryForTesting(m_folder);
    }
    void TearDown() override
    {
        SetConfigureDirectoryForTesting({});
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
};

TEST_F(StoredLoginTest, ALoginIsStoredPrivatelyAndReadBack)
{
    ASSERT_TRUE(SaveUserCredentials(CString(u"painter_1"), CString(u"Secret12")));
    struct stat info {};
    ASSERT_EQ(stat((m_folder / "User.bin").c_str(), &info), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
    CString name;
    CString password;
    ASSERT_TRUE(LoadUserCredentials(name, password));
    EXPECT_EQ(name, u"painter_1");
    EXPECT_EQ(password, u"Secret12");

    // The settings' string layout, scrambled: the stored text is not clear.
    CString stored;
    // LoadUser returns the text as stored, without the unscrambling that LoadUserCredentials does.
    ASSERT_TRUE(LoadUser(stored));
    EXPECT_EQ(stored.Find(u"painter_1"), -1);
}

TEST_F(StoredLoginTest, ADamagedOrIncompleteLoginIsNotUsable)
{
    // Both start non-empty so that the final checks prove a failed load clears them.
    CString name(u"x");
    CString password(u"y");
    EXPECT_FALSE(LoadUserCredentials(name, password));
    // Writes raw text past the scrambling step, so the file exists but does not decode; the first
    // load above failed with no file at all.
    SaveUser(CString(u"not scrambled at all"));
    EXPECT_FALSE(LoadUserCredentials(name, password));
    EXPECT_EQ(name, u"");
    EXPECT_EQ(password, u"");
}

} // namespace
