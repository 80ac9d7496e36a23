/*
 * Checks the text helpers and CStringConverter against tables of inputs and exact results, mostly
 * one table and one loop per function. Output variables are often filled with marker text before a
 * call, so a result that was not written shows up as a mismatch. The small helpers turn library
 * texts and raw pointers into standard strings that the test macros can compare. Two tests go
 * beyond tables: one escapes the non-zero UTF-16 units, the other sends generated text through
 * UTF-8 and back. The ANSI checks change the process locale and therefore run in a fixture that
 * puts it back.
 */
#include "foundation/text/text_utilities.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the items into standard strings, so that a whole list can be compared with the expected
// vector in one check.
std::vector<std::u16string> Items(const TSegmentArray<CString>& items)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < items.GetCount(); ++i)
        out.push_back(items[i].Std());
    return out;
}

// fields[0] is the text before the first separator, fields[1] the whole rest, and fields[2]
// onwards that rest cut up. The third case shows the limit: 1 to 7 fill fields[2] to fields[8],
// and fields[9] takes what is left, "8;9", separator included. Fields past the last piece must
// keep their old content, which the "untouched" marker proves.
TEST(TextUtilitiesTest, SplitFieldsFillsTenFields)
{
    struct Case {
        const char16_t* text;
        char16_t separator;
        std::vector<std::u16string> fields; // all ten; "untouched" marks fields left alone
    } cases[] = {
        {u"cmd;a;b",
         u';',
         {u"cmd", u"a;b", u"a", u"b", u"untouched", u"untouched", u"untouched", u"untouched", u"untouched",
          u"untouched"}},
        {u"cmd",
         u';',
         {u"cmd", u"", u"", u"untouched", u"untouched", u"untouched", u"untouched", u"untouched",
          u"untouched", u"untouched"}},
        {u"w;1;2;3;4;5;6;7;8;9",
         u';',
         {u"w", u"1;2;3;4;5;6;7;8;9", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8;9"}},
        {u"w;;b;",
         u';',
         {u"w", u";b;", u"", u"b", u"", u"untouched", u"untouched", u"untouched", u"untouched",
          u"untouched"}},
        {u";x",
         u';',
         {u"", u"x", u"x", u"untouched", u"untouched", u"untouched", u"untouched", u"untouched", u"untouched",
          u"untouched"}},
        {u"OK,12,abc",
         u',',
         {u"OK", u"12,abc", u"12", u"abc", u"untouched", u"untouched", u"untouched", u"untouched",
          u"untouched", u"untouched"}},
    };
    for (const Case& c : cases) {
        CString fields[10];
        for (CString& f : fields)
            f = u"untouched";
        SplitFields(c.text, c.separator, fields);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(fields[k].Std(), c.fields[static_cast<size_t>(k)]) << CString(c.text) << " f" << k;
    }
}

// Leading, trailing and doubled separators give no items, while blanks inside an item are kept. A
// text made of separators alone gives an empty list.
TEST(TextUtilitiesTest, SplitStringDropsEmptyItems)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> items;
    } cases[] = {
        {u";;a;;b;", {u"a", u"b"}},         {u"", {}}, {u";", {}}, {u"abc", {u"abc"}},
        {u"a;b c;d", {u"a", u"b c", u"d"}},
    };
    TSegmentArray<CString> items;
    for (const Case& c : cases) {
        // The list already holds an item from here or from the previous case, so the check fails
        // if SplitString appends instead of starting afresh.
        items.Add(CString(u"stale"));
        SplitString(items, c.text, u';');
        EXPECT_EQ(Items(items), c.items) << CString(c.text);
    }
}

// The returned index is that of the token's last unit, so a caller goes on at the result plus one.
// A plain word that reaches the end returns the text's length instead: "word" gives 4, not 3. A
// closed quotation at the very end still returns its closing quote, 11 in a text of 12 units.
TEST(TextUtilitiesTest, NextTokenReadsWordsPunctuationAndQuotes)
{
    struct Case {
        const char16_t* text;
        int start;
        const char16_t* token;
        int end;
    } cases[] = {
        {u"  name='a b'", 0, u"name", 5},
        {u"  name='a b'", 6, u"=", 6},
        {u"  name='a b'", 7, u"'a b'", 11},
        {u"word", 0, u"word", 4}, // runs to the end: the text's length
        {u"a;b", 1, u";", 1},
        {u"\t\r\n x", 0, u"x", 5},
        {u"   ", 0, u"", 3}, // only white space
        {u"ab", 5, u"", 2},  // start beyond the end
        {u"ab", -3, u"ab", 2},
        {u"\"a\\\"b\" c", 0, u"\"a\\\"b\"", 5}, // a quote after a backslash does not close
        {u"'open", 0, u"'open", 5},             // no closing quote: the rest
        {u"a$b:c", 0, u"a$b:c", 5},             // $ and : are not punctuation
    };
    for (const Case& c : cases) {
        CString token(u"stale");
        EXPECT_EQ(NextToken(token, c.text, c.start), c.end) << CString(c.text) << " from " << c.start;
        EXPECT_EQ(token, CString(c.token)) << CString(c.text) << " from " << c.start;
    }
}

// With an allowed set, tokens after "=" are joined until a punctuation mark outside the set: "12",
// "%" and "2C3" become "12%2C3", and ";" ends the value. White space does not end it, so "12 next
// = 4" gives "12next". With nullptr the value is a single token, "12". A key with an empty value
// still counts as found, so the return value and the text must be checked separately.
TEST(TextUtilitiesTest, FindKeyValue)
{
    struct Case {
        const char16_t* key;
        const char16_t* text;
        const char16_t* allowed;
        bool found;
        const char16_t* value;
    } cases[] = {
        {u"result", u"ok;result=12%2C3;next=4", u"+-_%.", true, u"12%2C3"},
        {u"result", u"ok;result=12%2C3;next=4", nullptr, true, u"12"},
        {u"result", u"result = 12 next = 4", u"+-_%.", true, u"12next"},
        {u"next", u"ok;result=12%2C3;next=4", nullptr, true, u"4"},
        {u"a", u"a b a = 7", nullptr, true, u"7"}, // "a b": not "=", the search goes on
        {u"a", u"a a = 7", nullptr, false, u""},   // the token after a key is skipped
        {u"a", u"a=;b=2", nullptr, true, u""},     // value starts with ";": empty
        {u"a", u"a=-5", nullptr, true, u""},       // "-" not allowed
        {u"a", u"a=-5", u"-", true, u"-5"},
        {u"a", u"a=", nullptr, true, u""},
        {u"a", u"a", nullptr, false, u""},
        {u"missing", u"x=1", nullptr, false, u""},
        {u"a", u"", nullptr, false, u""},
        {u"A", u"a=1", nullptr, false, u""}, // exact comparison
    };
    for (const Case& c : cases) {
        CString value(u"stale");
        EXPECT_EQ(FindKeyValue(value, c.key, c.text, c.allowed), c.found) << CString(c.text);
        EXPECT_EQ(value, CString(c.value)) << CString(c.text);
    }
}

// The folder keeps its closing separator, so folder plus name gives the path again. Both kinds of
// slash count, even mixed in one path, and whichever comes last decides.
TEST(TextUtilitiesTest, PathsAndAffixes)
{
    struct PathCase {
        const char16_t* path;
        const char16_t* name;
        const char16_t* folder;
    } paths[] = {
        {u"C:\\a\\b.txt", u"b.txt", u"C:\\a\\"},
        {u"/home/u/pic.lumivor", u"pic.lumivor", u"/home/u/"},
        {u"mixed/a\\b", u"b", u"mixed/a\\"},
        {u"file", u"file", u""},
        {u"dir/", u"", u"dir/"},
        {u"", u"", u""},
    };
    for (const PathCase& c : paths) {
        CString name, folder;
        SplitPath(c.path, &name, &folder);
        EXPECT_EQ(name, CString(c.name)) << CString(c.path);
        EXPECT_EQ(folder, CString(c.folder)) << CString(c.path);
        // Either output may be null. These two calls have no expectation of their own; they only
        // have to run without touching the missing output.
        SplitPath(c.path, nullptr, &folder);
        SplitPath(c.path, &name, nullptr);
    }

    // The last point in the whole text is the cut, even one in a folder name, as "C:\a.b\file"
    // shows. A name that starts with its only point becomes empty.
    struct StripCase {
        const char16_t* text;
        const char16_t* stripped;
    } strips[] = {
        {u"pic.lumivor", u"pic"}, {u"a.b.c", u"a.b"}, {u"C:\\a.b\\file", u"C:\\a"},
        {u"none", u"none"},       {u".rc", u""},
    };
    for (const StripCase& c : strips)
        EXPECT_EQ(StripExtension(c.text), CString(c.stripped)) << CString(c.text);

    // An empty prefix or suffix matches, even against an empty text, and the comparison is
    // case-sensitive.
    EXPECT_TRUE(StartsWith(u"kernel_command_finished;3", u"kernel_command_finished;"));
    EXPECT_TRUE(StartsWith(u"abc", u""));
    EXPECT_FALSE(StartsWith(u"ab", u"abc"));
    EXPECT_FALSE(StartsWith(u"Abc", u"abc"));
    EXPECT_TRUE(EndsWith(u"pic.lumivor", u".lumivor"));
    EXPECT_TRUE(EndsWith(u"", u""));
    EXPECT_FALSE(EndsWith(u"r", u".lumivor"));
}

// A number here is an optional sign followed by ASCII digits with at most one point. No digit is
// required, so "+" and "." pass, while an exponent, a blank or a digit from another script fails.
TEST(TextUtilitiesTest, IsNumberAndIsPunctuation)
{
    struct Case {
        const char16_t* text;
        bool number;
    } cases[] = {
        {u"-12.5", true}, {u"1.2.3", false}, {u"", false},   {u"+", true},
        {u".", true},     {u"1e5", false},   {u"007", true}, {u"-.5", true},
        {u"+-1", false},  {u" 1", false},    {u"1-", false}, {u"\u0661", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumber(c.text), c.number) << CString(c.text);

    const std::u16string punctuation = u"!#%&()*+,-./;<=>[]{}\"'";
    // Guards the list itself: a mark dropped or doubled while editing it would otherwise shift the
    // expectation without notice.
    ASSERT_EQ(punctuation.size(), 22u);
    // Runs through the first 256 units, so a mark wrongly added to IsPunctuation within that range
    // fails as surely as a missing one.
    for (char16_t c = 0; c < 0x100; ++c) {
        EXPECT_EQ(IsPunctuation(c), punctuation.find(c) != std::u16string::npos) << static_cast<int>(c);
    }
    EXPECT_FALSE(IsPunctuation(u'\uFF0C')); // full-width comma
}

// Units up to U+00FF become "%" and two lower-case digits, larger ones "%u" and four. A character
// outside the basic plane is escaped as its two surrogates, one after the other.
TEST(TextUtilitiesTest, EscapeAndUnescape)
{
    struct Case {
        const char16_t* text;
        const char16_t* escaped;
    } cases[] = {
        {u"a b/\u00E9\u4E2D", u"a%20b/%e9%u4e2d"}, {u"Az09*+-./@_", u"Az09*+-./@_"},
        {u"%;=&?:\"", u"%25%3b%3d%26%3f%3a%22"},   {u"\u007F\u0080\u00FF\u0100", u"%7f%80%ff%u0100"},
        {u"\U0001F600", u"%ud83d%ude00"},          {u"", u""},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        EscapeText(text);
        EXPECT_EQ(text, CString(c.escaped));
        UnescapeText(text);
        EXPECT_EQ(text, CString(c.text));
    }

    // These texts are not what EscapeText writes, so they pin how malformed input is read. In
    // "%4z!" one digit is enough for U+0004, yet the full three units are consumed and the "z"
    // disappears. In "%%41" the first "%" has no digit behind it and stays, then "%41" gives "A".
    struct UnescapeCase {
        const char16_t* text;
        const char16_t* result;
    } unescapes[] = {
        {u"100%", u"100%"},                                     // too close to the end
        {u"%u12", u"%u12"},                                     // a short %u form, and "u1" holds no digit
        {u"%4", u"%4"},         {u"%41%U0042%4a", u"AB\u004A"}, // upper- and lower-case digits
        {u"%zz%", u"%zz%"},                                     // no digit at all: the "%" stays
        {u"%uzzzz", u"%uzzzz"}, {u"%4z!", u"\u0004!"},          // reading stops at the first non-digit
        {u"%%41", u"%A"},       {u"%u4e2dx", u"\u4E2Dx"},
    };
    for (const UnescapeCase& c : unescapes) {
        CString text(c.text);
        UnescapeText(text);
        EXPECT_EQ(text, CString(c.result)) << CString(c.text);
    }

    // Every UTF-16 unit survives the round trip.
    std::u16string all;
    // The counter is wider than char16_t because a 16-bit one would wrap at 0xFFFF and the loop
    // would not end. Lone surrogates are included, since escaping works on single units and does
    // not need valid pairs.
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        all += static_cast<char16_t>(u);
    CString text{std::u16string(all)};
    EscapeText(text);
    // Escaped text must be plain ASCII. The ASSERT form stops at the first bad unit instead of
    // reporting thousands.
    for (char16_t c : text.View())
        ASSERT_LT(c, 0x80);
    UnescapeText(text);
    // Compared as a bool, so a failure does not print two texts of 65535 units.
    EXPECT_TRUE(text.Std() == all);
}

// The third group is in lower case and the others are in upper case, so the result must not be
// compared with a uniformly cased GUID text. Leading zeros are kept: 0x0012ABCD gives "0012ABCD".
TEST(TextUtilitiesTest, GuidToStringMixesCaseAsTheTemplateDoes)
{
    GUID guid;
    guid.Data1 = 0x0012ABCD;
    guid.Data2 = 0xBEEF;
    guid.Data3 = 0xCAFE;
    // The first two bytes form the fourth group and the other six the last one. The small values
    // check that each byte keeps two digits.
    const uint8_t bytes[8] = {0x01, 0xAB, 0x00, 0x10, 0xFF, 0x7E, 0x09, 0xC0};
    std::memcpy(guid.Data4, bytes, 8);
    EXPECT_EQ(GuidToString(guid), CString(u"0012ABCD-BEEF-cafe-01AB-0010FF7E09C0"));
    CString out;
    GuidToString(out, GUID{});
    EXPECT_EQ(out, CString(u"00000000-0000-0000-0000-000000000000"));
}

// ----- conversions ---------------------------------------------------------------

std::string Bytes(const char* text)
{
    // Building a std::string from a null pointer is undefined, so null becomes a visible marker
    // that makes the comparison fail cleanly.
    return text == nullptr ? std::string("<null>") : std::string(text);
}
std::u16string Units(const char16_t* text)
{
    return text == nullptr ? u"<null>" : std::u16string(text);
}

TEST(TextUtilitiesTest, Utf8ConversionsAreStrict)
{
    CStringConverter converter;
    EXPECT_EQ(Bytes(converter.WideToUtf8(u"\u20AC")), "\xE2\x82\xAC");
    EXPECT_EQ(Bytes(converter.WideToUtf8(u"\U0001F600")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Bytes(converter.WideToUtf8(u"A\u00E9")), "A\xC3\xA9");
    // Encoding is lenient and decoding is strict: an unpaired surrogate is written as three bytes,
    // but the same kind of sequence is rejected on the way back, as the table below shows. Such
    // text therefore does not survive the round trip.
    const char16_t lone[] = {0xD83D, u'x', 0xDE00, 0};
    EXPECT_EQ(Bytes(converter.WideToUtf8(lone)), "\xED\xA0\xBDx\xED\xB8\x80"); // 3 bytes each
    EXPECT_EQ(Units(converter.Utf8ToWide("\xF0\x9F\x98\x80")), std::u16string(u"\xD83D\xDE00"));
    // 0xC3 announces one continuation byte and 0x28 is none. The converter answers with an empty
    // text, not null, so its result cannot be told from that of an empty input on the next line.
    EXPECT_EQ(Units(converter.Utf8ToWide("\xC3\x28")), u"");
    EXPECT_EQ(Units(converter.Utf8ToWide("")), u"");

    struct Case {
        const char* bytes;
        const char16_t* result; // empty: rejected
    } cases[] = {
        {"plain", u"plain"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xC1\x81", u"A"},                    // overlong forms are decoded
        {"\xE2\x82", u""},                     // the text ends inside a sequence
        {"a\x80", u""},                        // a continuation byte where a lead is expected
        {"\xF8\x88\x80\x80\x80", u""},         // no such lead
        {"\xF4\x90\x80\x80", u""},             // above U+10FFFF
        {"\xED\xA0\x80", u""},                 // an encoded surrogate
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}, // U+10FFFF
    };
    for (const Case& c : cases) {
        CStringConverter local;
        EXPECT_EQ(Units(local.Utf8ToWide(c.bytes)), std::u16string(c.result)) << c.bytes;
        // DecodeUtf8 does tell them apart, with -1 for rejected bytes. An empty expected result
        // stands for rejection here, so an empty input would not fit in this table.
        EXPECT_EQ(DecodeUtf8(c.bytes, nullptr),
                  *c.result == 0 ? -1 : static_cast<ptrdiff_t>(TextLength(c.result)));
    }
}

// Every valid UTF-16 text survives UTF-8 and back; buffer sizes are exact, so
// under AddressSanitizer any overrun shows.
TEST(TextUtilitiesTest, Utf8RoundTripsEveryValidText)
{
    // The fixed start value makes each run produce the same texts, so a failing round can be
    // repeated.
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the remainders are taken.
        return state >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        const int length = static_cast<int>(next() % 40);
        for (int i = 0; i < length; ++i) {
            // Kinds 0, 1 and 2 make characters of one, two and three UTF-8 bytes. Kinds 3 and 4
            // both end in the last branch, so four-byte characters come up twice as often.
            const uint32_t kind = next() % 5;
            if (kind == 0) {
                // Starts at 1, because a zero unit would end the text early.
                text += static_cast<char16_t>(1 + next() % 0x7F);
            } else if (kind == 1) {
                text += static_cast<char16_t>(0x80 + next() % 0x780);
            } else if (kind == 2) {
                char16_t u = static_cast<char16_t>(0x800 + next() % 0xF800);
                // A lone surrogate would be rejected when decoded, so this range is replaced by
                // another three-byte unit.
                if (u >= 0xD800 && u <= 0xDFFF)
                    u = 0xFFFF;
                text += u;
            } else {
                const uint32_t cp = 0x10000 + next() % 0x100000;
                // The 20 bits above 0x10000 are split into two halves of ten. For U+1F600 the
                // offset is 0xF600: the upper half 0x3D gives 0xD83D, the lower half 0x200 gives
                // 0xDE00.
                text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        CStringConverter converter;
        const char* utf8 = converter.WideToUtf8(text.c_str());
        ASSERT_NE(utf8, nullptr);
        // With a null output EncodeUtf8 only counts, and the count leaves out the closing zero,
        // just as strlen does.
        EXPECT_EQ(std::strlen(utf8), EncodeUtf8(text.c_str(), nullptr));
        EXPECT_TRUE(Units(converter.Utf8ToWide(utf8)) == text) << "round " << round;
    }
}

TEST(TextUtilitiesTest, ConverterHoldsSixteenResults)
{
    CStringConverter converter;
    // If one of these four calls used up a slot, the loop below would run out before its last
    // round.
    EXPECT_EQ(converter.WideToUtf8(nullptr), nullptr); // takes no slot
    EXPECT_EQ(converter.AnsiToWide(nullptr), nullptr);
    EXPECT_EQ(converter.WideToAnsi(nullptr), nullptr);
    EXPECT_EQ(converter.Utf8ToWide(nullptr), nullptr);
    std::vector<const char*> results;
    for (int i = 0; i < CStringConverter::kSlotCount; ++i) {
        const char* r = converter.WideToUtf8(u"x");
        ASSERT_NE(r, nullptr) << i;
        results.push_back(r);
    }
    // The four conversions draw on the same slots, so once these are full each of them returns
    // null.
    EXPECT_EQ(converter.WideToUtf8(u"x"), nullptr);
    EXPECT_EQ(converter.Utf8ToWide("x"), nullptr);
    EXPECT_EQ(converter.WideToAnsi(u"x"), nullptr);
    EXPECT_EQ(converter.AnsiToWide("x"), nullptr);
    for (const char* r : results)
        EXPECT_STREQ(r, "x"); // earlier results stay valid
}

// setlocale changes the whole process, so the old locale is restored after each test; otherwise
// later tests would run under the last one set here.
class AnsiTest : public ::testing::Test {
protected:
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returns.
    void SetUp() override { m_old = std::setlocale(LC_ALL, nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, m_old.c_str()); }

private:
    std::string m_old;
};

TEST_F(AnsiTest, UsesTheLocalesUtf8AndTakesTheCLocaleAsUtf8)
{
    // Both locales must give the same results: the "C" locale names no useful encoding and is
    // taken as UTF-8.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale << " missing: run scripts/setup";
        CStringConverter converter;
        // The literal is split because a hexadecimal escape takes in all digits that follow:
        // "\x9F" directly before "e" would be read as one escape.
        EXPECT_EQ(Bytes(converter.WideToAnsi(u"Gr\u00FC\u00DFe \u4E2D")), "Gr\xC3\xBC\xC3\x9F"
                                                                          "e \xE4\xB8\xAD")
            << locale;
        EXPECT_EQ(Units(converter.AnsiToWide("Gr\xC3\xBC\xC3\x9F"
                                             "e")),
                  u"Gr\u00FC\u00DFe")
            << locale;
        // Unlike Utf8ToWide, which gives up the whole text, this conversion replaces the bad byte
        // and keeps the rest.
        EXPECT_EQ(Units(converter.AnsiToWide("bad\xFF")), u"bad\uFFFD") << locale; // never fails as a whole
        EXPECT_EQ(AnsiCharToWide("\xC3\xA9", 2), u'\u00E9');
        EXPECT_EQ(AnsiCharToWide("\xF0\x9F\x98\x80", 4), u'?'); // two units
        char out[kMaxAnsiCharBytes];
        // An ASSERT, since the next line reads three bytes from out. No closing zero is written,
        // so the length has to be passed on.
        ASSERT_EQ(WideCharToAnsi(u'\u4E2D', out), 3);
        EXPECT_EQ(std::string(out, 3), "\xE4\xB8\xAD");
    }
}

} // namespace
