/*
 * Looks texts up in one process-wide table keyed by English and builds other texts on top of it:
 * templates with quoted values, server dates and field labels. A text is hashed to a bucket, the
 * bucket's chain is walked from its oldest pair, and the current language decides which of the
 * pair's two strings comes back. A successful lookup yields a pointer into the table, so callers
 * may drop the string they asked with. The helpers differ in how they treat a missing key: null,
 * the text unchanged, or an empty string.
 */
#include "foundation/text/dictionary.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "foundation/text/text_utilities.h"
#include "platform/format.h"

// A row's index is the language value kept in the dictionary, so row 0 must stay kEnglish and row
// 1 kChinese: SelectLanguageByCode hands the index straight to SelectLanguage.
const CLanguageRow g_languages[kLanguageCount] = {
    {u"English(U.S.A.)", u"en-us"},
    {u"\u7B80\u4F53\u4E2D\u6587\uFF08\u4E2D\u56FD\uFF09", u"zh-cn"}, // 简体中文（中国）
};

// ---------------------------------------------------------------------------
// The table

CDictionary::CDictionary() : m_buckets(new CBucket[kBucketCount]) {}

uint16_t CDictionary::Hash(const char16_t* text)
{
    // The arithmetic wraps at 16 bits, so every result is a valid index into the 65536 buckets. A
    // null text hashes to 0, like an empty one.
    uint16_t h = 0;
    if (text == nullptr)
        return h;
    unsigned position = 0; // in the byte stream the text is hashed as
    for (unsigned i = 0; text[i] != 0; ++i) {
        const unsigned unit = text[i];
        const bool odd = position % 2 != 0;
        // At an odd position the low byte moves to the upper half, and for a wide unit the high
        // byte then fills the lower half: 0x4E2D becomes 0x2D4E. The cast drops what the shift
        // pushed past 16 bits.
        uint16_t word = static_cast<uint16_t>(unit << (odd ? 8 : 0));
        if (unit >= 256) {
            if (odd)
                word |= static_cast<uint16_t>(unit >> 8);
            position += 2;
        } else {
            position += 1;
        }
        // The operation follows the unit's index, not its byte position. For "abc": 0 - 0x61 =
        // 0xFF9F, + 0x6200 = 0x619F, ^ 0x63 = 0x61FC.
        switch (i % 3) {
        case 0:
            h = static_cast<uint16_t>(h - word);
            break;
        case 1:
            h = static_cast<uint16_t>(h + word);
            break;
        default:
            h = static_cast<uint16_t>(h ^ word);
            break;
        }
    }
    return h;
}

void CDictionary::Add(const char16_t* key, const char16_t* text)
{
    CBucket& bucket = m_buckets[Hash(key)];
    // The node goes behind the bucket's newest one, so the chain keeps the order of adding and the
    // earliest duplicate is met first. Nothing here locks, so adding must be over before other
    // threads look up.
    CNode& node = m_nodes.emplace_back(CNode{key, text, bucket.last, nullptr});
    if (bucket.last != nullptr)
        bucket.last->newer = &node;
    else
        bucket.first = &node;
    bucket.last = &node;
    ++bucket.count;
}

bool CDictionary::Lookup(const char16_t*& text) const
{
    if (text == nullptr)
        return false;
    const std::u16string_view wanted(text);
    for (const CNode* node = m_buckets[Hash(text)].first; node != nullptr; node = node->newer) {
        // Different keys can share a bucket, so equal hashes are not enough and the whole text is
        // compared.
        if (wanted == node->key) {
            // Any language value other than kChinese gives the key. Even in English the pointer
            // changes, from the caller's string to the table's equal one.
            text = GetLanguage() == kChinese ? node->text : node->key;
            return true;
        }
    }
    return false;
}

CDictionary& GetDictionary()
{
    // Filled once, on first use from any thread, and never destroyed: texts
    // are looked up until the very end of the process (the fatal path too).
    static CDictionary* const dictionary = [] {
        // C++ runs the initializer of a local static once and makes other threads wait for it, so
        // no caller sees a half-filled table.
        CDictionary* filled = new CDictionary();
        for (int i = 0; i < g_dictionaryPairCount; ++i)
            filled->Add(g_dictionaryPairs[i].key, g_dictionaryPairs[i].text);
        return filled;
    }();
    return *dictionary;
}

void InitDictionary()
{
    GetDictionary();
}

const char16_t* Translate(const char16_t* text)
{
    // Lookup writes to its argument only on a hit, so the parameter then holds the table's string.
    return GetDictionary().Lookup(text) ? text : nullptr;
}

const char16_t* ShownEnglish(const char16_t* key)
{
    // The product information's stored option values.
    static constexpr const char16_t* kShown[][2] = {
        {u"Unkown", u"Unknown"},
        {u"Phisicist", u"Physicist"},
        {u"Paiter", u"Painter"},
        {u"Politition", u"Politician"},
    };
    if (key == nullptr)
        return key;
    // A hit returns a literal, but a miss returns the caller's own pointer, valid only as long as
    // the caller's text.
    for (const auto& shown : kShown) {
        if (std::u16string_view(key) == shown[0])
            return shown[1];
    }
    return key;
}

// ---------------------------------------------------------------------------
// Texts with parameters

namespace {

// The text with each quoted value taken out (leaving ""), and the values.
void SplitParameters(const CString& text, std::u16string& pattern, std::vector<std::u16string>& values)
{
    // Both quotes of a pair go into the pattern and only the units between them are held back:
    // money "5" (price "9") gives money "" (price "") and the values 5 and 9.
    bool inside = false;
    std::u16string value;
    for (const char16_t unit : text.View()) {
        if (!inside) {
            pattern += unit;
            inside = unit == u'"';
        } else if (unit == u'"') {
            pattern += unit;
            values.push_back(value);
            value.clear();
            inside = false;
        } else {
            value += unit;
        }
    }
}

// The translation with the values put back: after each quote the next value
// (none when they ran out) and the closing quote of its pair.
std::u16string InsertParameters(std::u16string_view translation, const std::vector<std::u16string>& values)
{
    std::u16string out;
    size_t next = 0;
    for (size_t i = 0; i < translation.size(); ++i) {
        out += translation[i];
        if (translation[i] != u'"')
            continue;
        // Values are used in order of appearance, so a translation cannot swap them. Surplus
        // values are dropped.
        if (next < values.size())
            out += values[next++];
        out += u'"';
        // Together with the loop's own step this passes the pair's second quote, which was already
        // written above.
        ++i; // the pair's own closing quote
    }
    return out;
}

} // namespace

void TranslateWithParameters(CString& text)
{
    std::u16string pattern;
    std::vector<std::u16string> values;
    SplitParameters(text, pattern, values);
    // One variable carries the template in and the table's string out, so after a hit it no longer
    // points into the pattern.
    const char16_t* translation = pattern.c_str();
    if (!GetDictionary().Lookup(translation))
        return;
    // In English the translation is the template itself, so this restores the original text.
    text = CString(InsertParameters(translation, values));
}

// ---------------------------------------------------------------------------
// Server dates

namespace {

// The English month abbreviations, as "%b" gives them in the C locale; each
// is a key of the dictionary.
constexpr const char16_t* kMonthAbbreviations[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// 1..12 for a month name of the server ("June" and "Jun", "Sept" and "Sep"...),
// 0 for anything else.
int MonthNumber(const CString& name)
{
    static constexpr struct {
        const char16_t* name;
        int month;
    } kNames[] = {{u"Jan", 1},  {u"Feb", 2}, {u"Mar", 3},  {u"Apr", 4},  {u"May", 5},
                  {u"June", 6}, {u"Jun", 6}, {u"July", 7}, {u"Jul", 7},  {u"Aug", 8},
                  {u"Sept", 9}, {u"Sep", 9}, {u"Oct", 10}, {u"Nov", 11}, {u"Dec", 12}};
    for (const auto& entry : kNames) {
        if (name == entry.name)
            return entry.month;
    }
    return 0;
}

// The leading decimal digits of a token (at most nine of them), 0 without any.
int LeadingNumber(const CString& token)
{
    // Nine digits keep the value within a 32-bit int. Leading zeros vanish: "0530" gives 530.
    int value = 0;
    for (int i = 0; i < token.GetLength() && i < 9 && token[i] >= u'0' && token[i] <= u'9'; ++i)
        value = value * 10 + (token[i] - u'0');
    return value;
}

// The fields of a server date "Thu Oct 21 07:28:00 UTC+0800 2015".
struct CServerDate {
    int month = 0;
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    int offsetSeconds = 0; // east of UTC
};

CServerDate ReadServerDate(CString text)
{
    // The colons become commas, which are read below as tokens of their own and then ignored.
    text.Replace(u':', u',');
    CString month, day, hour, minute, second, zone, sign, offset, year, comma;
    // Index 4 lies behind a three-letter weekday and its space. Each read continues at end + 1, so
    // the reads must follow the order of the text, ignored tokens included.
    int end = NextToken(month, text, 4);
    end = NextToken(day, text, end + 1);
    end = NextToken(hour, text, end + 1);
    end = NextToken(comma, text, end + 1);
    end = NextToken(minute, text, end + 1);
    end = NextToken(comma, text, end + 1);
    end = NextToken(second, text, end + 1);
    end = NextToken(zone, text, end + 1);
    end = NextToken(sign, text, end + 1);
    end = NextToken(offset, text, end + 1);
    NextToken(year, text, end + 1);

    CServerDate date;
    date.month = MonthNumber(month);
    date.day = LeadingNumber(day);
    date.hour = LeadingNumber(hour);
    date.minute = LeadingNumber(minute);
    date.second = LeadingNumber(second);
    date.year = LeadingNumber(year);
    if (sign == u"+" || sign == u"-") {
        const int hhmm = LeadingNumber(offset);
        // The number is split as hours and minutes, not taken as a count: 530 is 5 * 3600 + 30 *
        // 60 = 19800 seconds.
        const int seconds = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
        date.offsetSeconds = sign == u"+" ? seconds : -seconds;
    }
    return date;
}

// The server's wall-clock time as a moment; false when it cannot be one.
bool ToLocalTime(const CServerDate& date, std::tm& local)
{
    std::tm fields{};
    fields.tm_year = date.year - 1900;
    fields.tm_mon = date.month - 1;
    fields.tm_mday = date.day;
    fields.tm_hour = date.hour;
    fields.tm_min = date.minute;
    fields.tm_sec = date.second;
    // timegm reads the fields as UTC, so a zone east of it is subtracted: 07:28 at +0800 is 23:28
    // UTC on the day before.
    const time_t moment = timegm(&fields) - date.offsetSeconds;
    return localtime_r(&moment, &local) != nullptr;
}

} // namespace

void FormatServerTime(CString& text, bool withTime, const char16_t* separator)
{
    if (text.IsEmpty() || text == u"NULL" || text == u"null")
        return;
    if (text == u"not_published") {
        const char16_t* shown = Translate(u"Not published");
        text = shown != nullptr ? shown : u"";
        return;
    }
    const CServerDate date = ReadServerDate(text);
    std::tm local{};
    // Month 0 marks a text that is no date. The text is assigned only at the end, so leaving here
    // keeps it whole.
    if (date.month == 0 || !ToLocalTime(date, local))
        return;
    // The month is taken after the conversion, since the offsets can move the date into another
    // month. If its lookup fails, the English abbreviation stays.
    const char16_t* month = kMonthAbbreviations[local.tm_mon];
    GetDictionary().Lookup(month);
    CString shown = FormatText(u"%d-%s-%02d", local.tm_year + 1900, month, local.tm_mday);
    if (withTime) {
        shown += separator != nullptr ? separator : u" ";
        shown.AppendFormat(u"%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    }
    text = shown;
}

// ---------------------------------------------------------------------------
// Languages

bool GetLanguageField(CString& text, int outputColumn, int inputColumn)
{
    const auto column = [](const CLanguageRow& row, int index) -> const char16_t* {
        return index == 1 ? row.name : index == 2 ? row.code : nullptr;
    };
    // Whether a column exists does not depend on the row, so checking row 0 once keeps null out of
    // the comparisons below.
    if (column(g_languages[0], outputColumn) == nullptr || column(g_languages[0], inputColumn) == nullptr)
        return false;
    for (const CLanguageRow& row : g_languages) {
        if (text == column(row, inputColumn)) {
            text = column(row, outputColumn);
            return true;
        }
    }
    return false;
}

namespace {

int FindLanguage(const CString& code)
{
    for (int i = 0; i < kLanguageCount; ++i) {
        if (code == g_languages[i].code)
            return i;
    }
    return -1;
}

} // namespace

bool SelectLanguageByCode(const CString& code)
{
    const int language = FindLanguage(code);
    if (language < 0)
        return false;
    GetDictionary().SelectLanguage(language);
    return true;
}

CString Translated(const CString& text)
{
    // The pointer starts in the caller's text and moves to the table on a hit, which is then
    // copied.
    const char16_t* looked = text.GetString();
    return GetDictionary().Lookup(looked) ? CString(looked) : text;
}

// ---------------------------------------------------------------------------
// Product field labels

CString GetEnglishFieldLabel(const CString& key)
{
    CString label = key;
    // Only an ASCII lower-case first letter changes ('a' - 32 is 'A'). An empty key skips this and
    // ends as ": ".
    if (!label.IsEmpty() && label[0] >= u'a' && label[0] <= u'z')
        label.SetAt(0, static_cast<char16_t>(label[0] - 32));
    label.Replace(u'_', u' ');
    label += u": ";
    static constexpr const char16_t* kRenamed[][2] = {
        {u"Read structure price: ", u"Read structure: "},
        {u"Edit price: ", u"Copy right: "},
        {u"Last modify time: ", u"Modify time: "},
        {u"Product: ", u"Product ID: "},
        {u"Discription: ", u"Description: "},
        {u"Productor: ", u"Author: "},
        {u"Regist time: ", u"Registration time: "},
    };
    // The finished label is compared, so a row needs the capital, the spaces and the ending ": ".
    // For example, regist_time becomes "Regist time: " and then "Registration time: ".
    for (const auto& renamed : kRenamed) {
        if (label == renamed[0])
            return CString(renamed[1]);
    }
    return label;
}

CString GetFieldLabel(const CString& key)
{
    // The temporary label ends with this statement, but the result does not point into it: it is a
    // table string or null.
    const char16_t* looked = Translate(GetEnglishFieldLabel(key).GetString());
    return CString(looked != nullptr ? looked : u"");
}
