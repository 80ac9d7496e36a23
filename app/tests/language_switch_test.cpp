/*
 * Drives SetLanguage from a chosen starting language and compares the ordered list of calls it
 * makes on the installed language services with an expected list. The dictionary's language and
 * the installed services are process-wide, so the fixture resets both around the test and each
 * case sets them up anew. The expected lists show how the mode, the readiness of the pages and a
 * refused code change what is called.
 */
#include "app/language_switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/dictionary.h"

namespace {

// A null pointer becomes a visible text, because constructing a std::u16string from null is
// undefined; a missing translation then fails the comparison instead.
std::u16string Text(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

// Every test starts and ends in English without language services.
class LanguageSwitchTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        SetLanguageServices(nullptr);
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
    }
};

// Records what the language switch asks of the layers above.
class CRecordingServices : public CLanguageServices {
public:
    void TellAccount(const CString& code) override { calls.push_back(u"account " + code.Std()); }
    void SaveLanguageSetting(const CString& code) override { calls.push_back(u"save " + code.Std()); }
    void RefreshShopWindow() override { calls.push_back(u"shop"); }
    bool ArePagesReady() override { return pagesReady; }
    void SendToPage(const CString& message, const char16_t* page) override
    {
        // The page comes first in the entry, as in "tool <- set_current_language,zh-cn".
        calls.push_back(std::u16string(page) + u" <- " + message.Std());
    }
    void RebuildToolPanel() override { calls.push_back(u"panel"); }
    void ApplyToWindows(int32_t language) override
    {
        // Any number other than kChinese is recorded as "windows en".
        calls.push_back(language == CDictionary::kChinese ? u"windows zh" : u"windows en");
    }

    bool pagesReady = true;
    // One list for every method, so comparing it also checks the order between different kinds of
    // call.
    std::vector<std::u16string> calls;
};

TEST_F(LanguageSwitchTest, SetLanguageTellsWhatTheModeAsks)
{
    const std::vector<std::u16string> toChinese = {u"shop",
                                                   u"windows zh",
                                                   u"tool <- set_current_language,zh-cn",
                                                   u"dialog <- set_current_language,zh-cn",
                                                   u"dialog <- dialog_refresh",
                                                   u"panel"};
    // Takes the first list by value and appends to that copy, so toChinese stays intact for the
    // next row. Mode 0 gives "save zh-cn" and then the six shared entries, seven in all.
    const auto with = [](std::vector<std::u16string> first, const std::vector<std::u16string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // In these rows language 0 is English and 1 is Chinese. Mode 0 expects only the save, 1 only
    // the account, 2 and also 7 both. A false result goes with an unchanged language and no calls,
    // for the unknown "fr-fr" as for the upper-case "EN-US".
    const struct {
        int32_t from;
        const char16_t* code;
        int32_t mode;
        bool pagesReady;
        bool result;
        int32_t language;
        std::vector<std::u16string> calls;
    } cases[] = {
        {0, u"zh-cn", 2, true, true, 1, with({u"account zh-cn", u"save zh-cn"}, toChinese)},
        {0, u"zh-cn", 0, true, true, 1, with({u"save zh-cn"}, toChinese)},
        {0, u"zh-cn", 1, true, true, 1, with({u"account zh-cn"}, toChinese)},
        {0, u"zh-cn", 7, true, true, 1, with({u"account zh-cn", u"save zh-cn"}, toChinese)},
        // Already Chinese: stored and told, but nothing reloads or is sent.
        {1, u"zh-cn", 2, true, true, 1, {u"account zh-cn", u"save zh-cn"}},
        // Pages not ready: only the panel is rebuilt.
        {1, u"en-us", 0, false, true, 0, {u"save en-us", u"shop", u"windows en", u"panel"}},
        {0, u"fr-fr", 2, true, false, 0, {}},
        {1, u"EN-US", 2, true, false, 1, {}},
    };
    for (const auto& c : cases) {
        CRecordingServices services;
        services.pagesReady = c.pagesReady;
        // Selected before the recorder is installed, so this preparation cannot add entries to its
        // list.
        GetDictionary().SelectLanguage(c.from);
        SetLanguageServices(&services);
        EXPECT_EQ(SetLanguage(c.code, 0, c.mode), c.result) << CString(c.code) << " mode " << c.mode;
        EXPECT_EQ(GetDictionary().GetLanguage(), c.language);
        EXPECT_EQ(services.calls, c.calls) << CString(c.code) << " mode " << c.mode;
        // The recorder dies at the end of this pass, so the global pointer to it must be cleared
        // first.
        SetLanguageServices(nullptr);
    }
    // Without services only the language changes.
    EXPECT_TRUE(SetLanguage(u"zh-cn", 0, 2));
    EXPECT_EQ(Text(Translate(u"OK")), u"\u786E\u5B9A");
}

} // namespace
