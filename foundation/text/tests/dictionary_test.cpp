/*
 * Checks the dictionary's hash, the content of its fixed table, and each function that builds
 * shown text on top of it. Most cases are rows of a local table run in a loop, with the input
 * streamed into the failure message so that a failing row can be told apart. The language is state
 * of the one process-wide dictionary, so the tests that switch it use a fixture that resets it,
 * and rows set it again before each call. The expected Chinese texts are written as escapes and
 * depend on the compiled pairs.
 */
#include "foundation/text/dictionary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns null into a visible word, because a std::u16string cannot be built from null and a missed
// lookup must still be comparable and printable.
std::u16string Text(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

// Every test starts and ends in English.
class DictionaryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The language outlives a test, as the dictionary is never destroyed. Resetting before and
    // after keeps one test's Chinese from reaching the next, even when an assertion ends a test
    // early.
    static void Reset() { GetDictionary().SelectLanguage(CDictionary::kEnglish); }
    static void Chinese() { GetDictionary().SelectLanguage(CDictionary::kChinese); }
};

// Covers one, two and three units, which reach the subtraction, the addition and the exclusive or
// in turn, and a wide unit at an even and at an odd position. The lone wide unit shows the wrap: 0
// - 0x4E2D = 0xB1D3.
TEST(DictionaryHash, KnownValues)
{
    const struct {
        const char16_t* text;
        uint16_t hash;
    } cases[] = {
        {u"", 0},
        {u"a", 0xFF9F},
        {u"ab", 0x619F}, // 'b' starts at byte 1 and enters as 0x6200
        {u"abc", 0x61FC},
        {u"\u4E2D", 0xB1D3},  // 中
        {u"a\u4E2D", 0x2CED}, // 中 starts at byte 1 and enters byte-swapped as 0x2D4E
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDictionary::Hash(c.text), c.hash) << CString(c.text);
}

// The fixed pairs come first; the program's own texts are added after them.
constexpr int kFixedPairCount = 470;

TEST(DictionaryTable, HoldsTheFixedPairsInOrder)
{
    // An assertion rather than an expectation: the loops below index up to kFixedPairCount and
    // would run past a shorter table.
    ASSERT_GE(g_dictionaryPairCount, kFixedPairCount);
    std::set<std::u16string> keys;
    for (int i = 0; i < kFixedPairCount; ++i)
        keys.insert(g_dictionaryPairs[i].key);
    // 470 pairs with 459 different keys leave 11 repeats, which are the 11 rows listed below.
    // Changing a fixed pair means keeping the two in step.
    EXPECT_EQ(keys.size(), 459u);
    // An added pair whose key is already there would never be found.
    for (int i = kFixedPairCount; i < g_dictionaryPairCount; ++i)
        EXPECT_TRUE(keys.insert(g_dictionaryPairs[i].key).second) << "pair " << i + 1 << " repeats its key";

    // The repeated keys, by their 1-based numbers, and the pair each repeats.
    const std::pair<int, int> repeats[] = {{90, 64},   {109, 93},  {199, 64},  {204, 181},
                                           {282, 248}, {337, 330}, {390, 189}, {404, 393},
                                           {405, 394}, {428, 374}, {429, 375}};
    for (const auto& [later, first] : repeats)
        EXPECT_EQ(Text(g_dictionaryPairs[later - 1].key), Text(g_dictionaryPairs[first - 1].key)) << later;

    // Sampling the first, the 80th and the last fixed pair catches an insertion or removal that
    // shifts the numbering.
    EXPECT_EQ(Text(g_dictionaryPairs[0].key), u"Unnamed");
    EXPECT_EQ(Text(g_dictionaryPairs[79].key),
              u"Product ID is zero can not be published.\r\nTo publish, new a file after login.");
    EXPECT_EQ(Text(g_dictionaryPairs[469].key), u"Vertical mirror");

    // The keys are texts the program passes, unit for unit: any change to one
    // (a fixed typo, a lost line break) silently breaks its lookup. FNV-1a over
    // the UTF-16LE bytes of every key, each followed by a zero unit.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < kFixedPairCount; ++i) {
        for (const char16_t* p = g_dictionaryPairs[i].key;; ++p) {
            // Low byte first, which gives the same sequence on a machine of either byte order.
            for (int byte : {*p & 0xFF, *p >> 8})
                hash = (hash ^ static_cast<uint64_t>(byte)) * 0x100000001b3ull;
            // The test for the end comes after the hashing, so the zero unit is included. It marks
            // where a key ends: "ab", "c" and "a", "bc" give different sequences.
            if (*p == 0)
                break;
        }
    }
    EXPECT_EQ(hash, 0x9c145b7b54b2b37aull);
}

// What a translation must keep of its key, in order: printf conversions,
// double quotes, HTML tags, line breaks, button ids with their default mark,
// and progress counts such as ",1/4".
std::vector<std::u16string> Placeholders(std::u16string_view text)
{
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    std::vector<std::u16string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each branch moves end past what it recognizes, or sets it back to i when the start turns
        // out to be plain text. An end equal to i therefore means nothing was found here.
        size_t end = i;
        const char16_t c = text[i];
        if (c == u'%') {
            // Flags come first, then width and precision, then one letter or a second percent
            // sign. In "%0.2f" the flag loop takes "0", the digit loop ".2" and the last step "f".
            end = i + 1;
            while (end < text.size() &&
                   std::u16string_view(u"-+ #0").find(text[end]) != std::u16string_view::npos)
                ++end;
            while (end < text.size() && (isDigit(text[end]) || text[end] == u'.'))
                ++end;
            if (end < text.size() && (isLetter(text[end]) || text[end] == u'%'))
                ++end;
            else
                end = i; // "%^" and the like are plain text
        } else if (c == u'"' || c == u'\r' || c == u'\n') {
            end = i + 1;
        } else if (c == u'<') {
            // A tag is kept whole with its attributes, so a style changed in a translation counts
            // as a difference. Without a closing bracket the "<" is plain text.
            end = text.find(u'>', i);
            end = end == std::u16string_view::npos ? i : end + 1;
        } else if (c == u'[') {
            end = i + 1;
            while (end < text.size() && (isLetter(text[end]) || text[end] == u'_'))
                ++end;
            // Only letters and underscores may stand between the brackets, so "[Save]" counts and
            // "[x y]" does not. A following "*" belongs to the button.
            end = end < text.size() && text[end] == u']' ? end + 1 : i;
            if (end != i && end < text.size() && text[end] == u'*')
                ++end;
        } else if (c == u',' && i + 1 < text.size() && isDigit(text[i + 1])) {
            end = i + 1;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            // A comma with digits counts only when a slash and another digit follow: ",1/4" is
            // kept, while ",000" is plain text.
            if (end + 1 < text.size() && text[end] == u'/' && isDigit(text[end + 1])) {
                for (++end; end < text.size() && isDigit(text[end]);)
                    ++end;
            } else {
                end = i;
            }
        }
        if (end > i) {
            found.emplace_back(text.substr(i, end - i));
            // The loop's own step then lands on the first unit behind the match, so matches never
            // overlap.
            i = end - 1;
        }
    }
    return found;
}

// Compares the placeholders of each pair's two texts, the added pairs included. The vectors must
// agree in order as well as content, because format arguments and quoted values are filled in by
// position. The two literal checks at the start test the helper itself, so that an empty result
// for both texts cannot pass unnoticed.
TEST(DictionaryTable, EveryChineseTextKeepsItsPlaceholders)
{
    EXPECT_EQ(Placeholders(u"Do you want to delete \"%s\"?<br/><div style=\"font-size:10px;\">(ID=%s)</div>"),
              (std::vector<std::u16string>{u"\"", u"%s", u"\"", u"<br/>", u"<div style=\"font-size:10px;\">",
                                           u"%s", u"</div>"}));
    EXPECT_EQ(Placeholders(u"[Save]*Save[x y]%0.2f%%;'%^&*',1/4\r\n"),
              (std::vector<std::u16string>{u"[Save]*", u"%0.2f", u"%%", u",1/4", u"\r", u"\n"}));

    for (int i = 0; i < g_dictionaryPairCount; ++i) {
        const CDictionary::CPair& pair = g_dictionaryPairs[i];
        // Must stop the test on null: Text would turn it into a non-empty word, and Placeholders
        // cannot take it.
        ASSERT_NE(pair.text, nullptr);
        EXPECT_NE(Text(pair.text), u"") << "pair " << i + 1 << " has no Chinese text";
        EXPECT_EQ(Placeholders(pair.text), Placeholders(pair.key))
            << "pair " << i + 1 << ": " << CString(pair.key);
    }
}

// Runs each key in both languages through Translate and then through Lookup directly. A null in
// the expected columns stands for a missing key, and whether a key is found must not depend on the
// language.
TEST_F(DictionaryTest, LookupFollowsTheLanguage)
{
    const struct {
        const char16_t* key;
        const char16_t* english; // null: not found
        const char16_t* chinese;
    } cases[] = {
        {u"OK", u"OK", u"\u786E\u5B9A"},                                         // 确定
        {u"ok", nullptr, nullptr},                                               // case-sensitive
        {u"Create time: ", u"Create time: ", u"\u521B\u5EFA\u65F6\u95F4\uFF1A"}, // the first of three pairs
        {u"Jan", u"Jan", u"01"},
        {u"June", u"June", u"06"},
        {u"Jun", u"Jun", u"06"},
        {u"Sept", u"Sept", u"09"},
        {u"Dec", u"Dec", u"12"},
        {u"Hello! \r\n", u"Hello! \r\n", u"\u4F60\u597D\uFF01\r\n"},
        {u"", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        EXPECT_EQ(Text(Translate(c.key)), Text(c.english)) << CString(c.key);
        Chinese();
        EXPECT_EQ(Text(Translate(c.key)), Text(c.chinese)) << CString(c.key);
        const char16_t* text = c.key;
        EXPECT_EQ(GetDictionary().Lookup(text), c.chinese != nullptr);
        if (c.chinese == nullptr) {
            // Compares the pointers, not the characters, so even an equal string at another
            // address would fail.
            EXPECT_EQ(text, c.key); // a failed lookup leaves the pointer alone
        }
    }
}

// A text that is not a key (already translated, a path) is shown as it is.
TEST_F(DictionaryTest, TranslatedKeepsWhatIsNoKey)
{
    const struct {
        const char16_t* text;
        const char16_t* chinese;
    } cases[] = {
        {u"OK", u"\u786E\u5B9A"},
        {u"\u786E\u5B9A", u"\u786E\u5B9A"},
        {u"/home/painter/OK", u"/home/painter/OK"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        // In English a hit gives the key and a miss the text itself, so the input is the expected
        // result for every row.
        EXPECT_EQ(Translated(c.text), CString(c.text));
        Chinese();
        EXPECT_EQ(Translated(c.text), CString(c.chinese)) << CString(c.text);
    }
}

TEST_F(DictionaryTest, FirstPairAddedIsFound)
{
    // A dictionary of its own, so the duplicate pair does not enter the shared table.
    CDictionary dictionary;
    dictionary.Add(u"key", u"first");
    dictionary.Add(u"key", u"second");
    // Chinese is needed to tell the two pairs apart, since in English either would give "key".
    dictionary.SelectLanguage(CDictionary::kChinese);
    const char16_t* text = u"key";
    EXPECT_TRUE(dictionary.Lookup(text));
    EXPECT_EQ(Text(text), u"first");
    EXPECT_EQ(dictionary.GetBucketCount(CDictionary::Hash(u"key")), 2);

    // The fixed pairs spread out: a lookup compares one or two keys.
    int crowded = 0;
    // Counts pairs, not buckets: a bucket holding three pairs adds three. Repeated keys share a
    // bucket and count as well.
    for (int i = 0; i < g_dictionaryPairCount; ++i)
        crowded += GetDictionary().GetBucketCount(CDictionary::Hash(g_dictionaryPairs[i].key)) > 2;
    EXPECT_LE(crowded, 20);
}

// Covers one value, two values kept in order, a value outside ASCII, an unknown template, a key
// without quotes, and English, where the text must come back as it was.
TEST_F(DictionaryTest, TranslateWithParametersPutsTheValuesBack)
{
    const struct {
        int32_t language;
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {1, u"Error: Can not find product:\"Rose\"!",
         u"\u9519\u8BEF\uFF1A\u65E0\u6CD5\u627E\u5230\u4F5C\u54C1\"Rose\"\uFF01"},
        {1, u"Error: money \"5\" is not enough (price \"9\")!",
         u"\u9519\u8BEF\uFF1A\u94B1\"5\"\u4E0D\u591F\u4E86\uFF08\u4EF7\u683C\u662F\"9\"\uFF09\uFF01"},
        {1, u"Error: \"a \u4E2D b\"!", u"\u9519\u8BEF\uFF1A\"a \u4E2D b\"\uFF01"},
        {1, u"No such template \"x\"", u"No such template \"x\""},
        {1, u"OK", u"\u786E\u5B9A"}, // no parameters at all
        {0, u"Error: money \"5\" is not enough (price \"9\")!",
         u"Error: money \"5\" is not enough (price \"9\")!"},
    };
    for (const auto& c : cases) {
        GetDictionary().SelectLanguage(c.language);
        CString text = c.text;
        TranslateWithParameters(text);
        EXPECT_EQ(text, c.expected) << CString(c.text);
    }
}

// The local time zone of the process, changed for one test.
class CTimeZone {
public:
    explicit CTimeZone(const char* zone)
    {
        // The old value is copied, because the pointer from getenv may not survive the setenv
        // below. An empty optional records that TZ was not set at all, which differs from an empty
        // value.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again. The zone belongs to the whole process, so nothing
        // else may be using local time while an object lives.
        tzset();
    }
    ~CTimeZone()
    {
        // A variable that was not set before is removed rather than left empty, and the second
        // tzset makes the restored zone take effect.
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

// Each row fixes the local zone, so the results do not depend on the machine. The rows move a date
// back over midnight (07:28 at +0800 is 23:28 UTC the day before), forward (20:00 at -0500 is
// 01:00 the next day) and by a half hour (09:05:07 at +0530 is 03:35:07). Long month names come
// out short, and texts that are no date stay unchanged.
TEST_F(DictionaryTest, FormatServerTimeAppliesTheServerOffset)
{
    const char16_t* const server = u"Thu Oct 21 07:28:00 UTC+0800 2015";
    const struct {
        const char* zone;
        int32_t language;
        const char16_t* text;
        bool withTime;
        const char16_t* separator;
        const char16_t* expected;
    } cases[] = {
        {"UTC0", 0, server, false, nullptr, u"2015-Oct-20"},
        {"UTC0", 1, server, false, nullptr, u"2015-10-20"},
        {"UTC0", 0, server, true, nullptr, u"2015-Oct-20 23:28:00"},
        {"UTC0", 1, server, true, u"<br/>", u"2015-10-20<br/>23:28:00"},
        {"CST-8", 0, server, true, nullptr, u"2015-Oct-21 07:28:00"}, // the server's own zone
        {"UTC0", 0, u"Fri Jan 01 20:00:00 UTC-0500 2016", true, nullptr, u"2016-Jan-02 01:00:00"},
        {"UTC0", 0, u"Mon June 3 09:05:07 UTC+0000 2019", true, nullptr, u"2019-Jun-03 09:05:07"},
        {"UTC0", 1, u"Mon Sept 3 09:05:07 UTC+0530 2019", true, nullptr, u"2019-09-03 03:35:07"},
        {"UTC0", 0, u"NULL", true, nullptr, u"NULL"},
        {"UTC0", 0, u"null", true, nullptr, u"null"},
        {"UTC0", 0, u"", true, nullptr, u""},
        {"UTC0", 0, u"not_published", false, nullptr, u"Not published"},
        {"UTC0", 1, u"not_published", false, nullptr, u"\u6CA1\u6709\u53D1\u884C"}, // 没有发行
        {"UTC0", 0, u"Thu Foo 21 07:28:00 UTC+0800 2015", true, nullptr,
         u"Thu Foo 21 07:28:00 UTC+0800 2015"},
        {"UTC0", 0, u"short", true, nullptr, u"short"},
    };
    for (const auto& c : cases) {
        // Lives for one row, so the former zone is back before the next row sets its own. POSIX
        // zone strings count westward, which makes "CST-8" eight hours east of UTC.
        const CTimeZone zone(c.zone);
        GetDictionary().SelectLanguage(c.language);
        CString text = c.text;
        FormatServerTime(text, c.withTime, c.separator);
        EXPECT_EQ(text, c.expected) << c.zone << " " << CString(c.text);
    }
}

// Checks both directions and the same column on both sides, which succeeds without changing the
// text. A code in another case, an unknown name, and the columns 0 and 3 must fail and leave the
// text alone.
TEST(LanguageTable, GetLanguageField)
{
    const char16_t* const chinese = u"\u7B80\u4F53\u4E2D\u6587\uFF08\u4E2D\u56FD\uFF09"; // 简体中文（中国）
    const struct {
        const char16_t* text;
        int output, input;
        bool found;
        const char16_t* expected;
    } cases[] = {
        {u"zh-cn", 1, 2, true, chinese},       {u"en-us", 1, 2, true, u"English(U.S.A.)"},
        {chinese, 2, 1, true, u"zh-cn"},       {u"English(U.S.A.)", 2, 1, true, u"en-us"},
        {u"en-us", 2, 2, true, u"en-us"},      {u"zh-CN", 1, 2, false, u"zh-CN"},
        {u"Deutsch", 2, 1, false, u"Deutsch"}, {u"zh-cn", 3, 2, false, u"zh-cn"},
        {u"zh-cn", 1, 0, false, u"zh-cn"},
    };
    for (const auto& c : cases) {
        CString text = c.text;
        EXPECT_EQ(GetLanguageField(text, c.output, c.input), c.found) << CString(c.text);
        EXPECT_EQ(text, c.expected) << CString(c.text);
    }
}

// Each row starts from a chosen language, so a change or its absence shows. "EN-US" starts from
// Chinese: a match that ignored case would switch to English and fail the row.
TEST_F(DictionaryTest, SelectLanguageByCodeTakesOnlyAKnownCode)
{
    const struct {
        int32_t from;
        const char16_t* code;
        bool selected;
        int32_t language;
    } cases[] = {
        {CDictionary::kEnglish, u"zh-cn", true, CDictionary::kChinese},
        {CDictionary::kChinese, u"en-us", true, CDictionary::kEnglish},
        {CDictionary::kChinese, u"zh-cn", true, CDictionary::kChinese},
        {CDictionary::kChinese, u"EN-US", false, CDictionary::kChinese},
        {CDictionary::kEnglish, u"fr-fr", false, CDictionary::kEnglish},
        {CDictionary::kEnglish, u"", false, CDictionary::kEnglish},
    };
    for (const auto& c : cases) {
        GetDictionary().SelectLanguage(c.from);
        EXPECT_EQ(SelectLanguageByCode(c.code), c.selected) << CString(c.code);
        EXPECT_EQ(GetDictionary().GetLanguage(), c.language) << CString(c.code);
    }
}

} // namespace
