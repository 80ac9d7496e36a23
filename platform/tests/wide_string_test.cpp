/*
 * Pins down the behaviour of the UTF-16 CString and the byte-based CStringA, and of the UTF-8
 * conversion between them. Much of it concerns arguments out of range: extraction and editing
 * clamp them, searches answer -1, and GetAt and SetAt throw. Editing calls change the string in
 * place and return a count or the new length, so in the editing, buffer and concatenation tests
 * each step starts from the text the previous one left. The conversion tests go from whole round
 * trips down to the codec functions, where malformed bytes are handled by one of two rules.
 */
#include "platform/wide_string.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace {

// A row holds a finished result: the call under test runs while the table is built, before Check
// compares anything. The label is what identifies the row when a comparison fails.
struct Case {
    const char* what;
    CString actual;
    const char16_t* expected;
};

void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, CString(c.expected)) << c.what;
    }
}

TEST(WideStringTest, ExtractionClampsItsArguments)
{
    // A negative start moves to 0 without shortening the count, so Mid(-2, 3) gives "abc" and not
    // "a". Negative counts give an empty string.
    const CString s(u"abcdef");
    Check({
        {"left", s.Left(2), u"ab"},
        {"left negative", s.Left(-1), u""},
        {"left beyond", s.Left(99), u"abcdef"},
        {"right", s.Right(2), u"ef"},
        {"right beyond", s.Right(99), u"abcdef"},
        {"right negative", s.Right(-3), u""},
        {"mid", s.Mid(2), u"cdef"},
        {"mid count", s.Mid(1, 3), u"bcd"},
        {"mid negative first", s.Mid(-2, 3), u"abc"},
        {"mid past end", s.Mid(9), u""},
        {"mid count beyond", s.Mid(4, 99), u"ef"},
        {"mid negative count", s.Mid(1, -1), u""},
        {"span including", CString(u"aab1").SpanIncluding(u"ab"), u"aab"},
        {"span excluding", CString(u"key=value").SpanExcluding(u"=;"), u"key"},
    });
}

TEST(WideStringTest, Searching)
{
    const CString s(u"a,b;c,b");
    // The commas stand at 1 and 5. A start position is inclusive, so searching from 2 finds 5 and
    // searching from 6 finds nothing; a negative start counts as 0.
    EXPECT_EQ(s.Find(u','), 1);
    EXPECT_EQ(s.Find(u',', 2), 5);
    EXPECT_EQ(s.Find(u',', 6), -1);
    EXPECT_EQ(s.Find(u',', -5), 1);
    EXPECT_EQ(s.Find(u',', 100), -1);
    EXPECT_EQ(s.Find(u"c,b"), 4);
    EXPECT_EQ(s.Find(u"b", 3), 6);
    // An empty pattern matches at the start, whereas a null one below is reported as not found.
    EXPECT_EQ(s.Find(u""), 0);
    EXPECT_EQ(s.Find(u"zz"), -1);
    EXPECT_EQ(s.Find(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_EQ(s.ReverseFind(u'b'), 6);
    EXPECT_EQ(s.ReverseFind(u'x'), -1);
    EXPECT_EQ(s.FindOneOf(u";x"), 3);
    EXPECT_EQ(s.FindOneOf(u"xy"), -1);
}

TEST(WideStringTest, Editing)
{
    CString s(u"a.b.c");
    EXPECT_EQ(s.Replace(u'.', u'/'), 2);
    EXPECT_EQ(s, CString(u"a/b/c"));

    s = u"aaa";
    EXPECT_EQ(s.Replace(u"aa", u"b"), 1); // non-overlapping, left to right
    EXPECT_EQ(s, CString(u"ba"));
    s = u"x";
    EXPECT_EQ(s.Replace(u"", u"y"), 0);
    // Replaced text is not searched again: "x" becomes "xx" after one replacement, although the
    // new text contains the pattern.
    EXPECT_EQ(s.Replace(u"x", u"xx"), 1);
    EXPECT_EQ(s, CString(u"xx"));
    // A null replacement acts as empty text, so both matches are deleted.
    EXPECT_EQ(s.Replace(u"x", nullptr), 2);
    EXPECT_TRUE(s.IsEmpty());

    s = u"a-b-c";
    EXPECT_EQ(s.Remove(u'-'), 2);
    EXPECT_EQ(s, CString(u"abc"));

    // Insert returns the new length. An index past the end appends and a negative one prepends:
    // "abc" becomes "aXbc", then "aXbc!", then "<aXbc!".
    EXPECT_EQ(s.Insert(1, u'X'), 4);
    EXPECT_EQ(s.Insert(99, u"!"), 5);
    EXPECT_EQ(s.Insert(-3, u"<"), 6);
    EXPECT_EQ(s, CString(u"<aXbc!"));
    EXPECT_EQ(s.Insert(2, s.GetString()), 12); // the inserted text may be the string itself
    EXPECT_EQ(s, CString(u"<a<aXbc!Xbc!"));

    s = u"abcdef";
    // Delete returns the length that remains. The text goes from "adef" to "ade", stays so for an
    // index past the end, and a negative index then removes the first character, leaving "de".
    EXPECT_EQ(s.Delete(1, 2), 4);
    EXPECT_EQ(s, CString(u"adef"));
    EXPECT_EQ(s.Delete(3, 99), 3);
    EXPECT_EQ(s.Delete(99, 1), 3);
    EXPECT_EQ(s.Delete(-1, 1), 2);
    EXPECT_EQ(s, CString(u"de"));

    s = u"\t  mid dle \r\n";
    // Each trim works on its own copy, so s still has its blanks at both ends for the next line.
    EXPECT_EQ(CString(s).Trim(), CString(u"mid dle"));
    EXPECT_EQ(CString(s).TrimLeft(), CString(u"mid dle \r\n"));
    EXPECT_EQ(CString(s).TrimRight(), CString(u"\t  mid dle"));
    EXPECT_EQ(CString(u"xxaxx").Trim(u'x'), CString(u"a"));
    EXPECT_EQ(CString(u"[(a)]").Trim(u"[]()"), CString(u"a"));
    EXPECT_EQ(CString(u"abc").MakeReverse(), CString(u"cba"));
}

TEST(WideStringTest, CaseMappingCoversAccentedLetters)
{
    EXPECT_EQ(CString(u"Hello \u00E9\u00C9 \u0103\u0416 \u4E2D").MakeUpper(),
              CString(u"HELLO \u00C9\u00C9 \u0102\u0416 \u4E2D"));
    EXPECT_EQ(CString(u"Hello \u00E9\u00C9 \u0102\u0416 \u4E2D").MakeLower(),
              CString(u"hello \u00E9\u00E9 \u0103\u0436 \u4E2D"));
    // The capital of U+00FF is U+0178, not the code 0x20 lower as for its neighbours; that would
    // be U+00DF, a different letter.
    EXPECT_EQ(CString(u"\u00FF\u0178").MakeUpper(), CString(u"\u0178\u0178"));
    // These two signs lie 0x20 apart inside the accented letter ranges, so mapping by range alone
    // would turn U+00F7 into U+00D7.
    EXPECT_EQ(CString(u"\u00D7\u00F7").MakeUpper(), CString(u"\u00D7\u00F7")); // signs, not letters
    EXPECT_EQ(CStringA("Ab\xC3\xA9").MakeUpper(), CStringA("AB\xC3\xA9"));     // bytes above 127 stay

    EXPECT_EQ(CString(u"abc").CompareNoCase(u"ABC"), 0);
    EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(CString(u"abcd").CompareNoCase(u"ABC"), 0);
    EXPECT_EQ(CString(u"\u00E9").CompareNoCase(u"\u00C9"), 0);
}

TEST(WideStringTest, ComparisonIsOrdinal)
{
    // Order follows code unit values, not the alphabet: "B" is 0x42 and "a" is 0x61.
    EXPECT_LT(CString(u"B").Compare(u"a"), 0);
    EXPECT_GT(CString(u"\u4E2D").Compare(u"z"), 0);
    // Null compares like an empty string, so it is below "x" and equal to an empty CString.
    EXPECT_EQ(CString(u"x").Compare(nullptr), 1);
    EXPECT_EQ(CString().Compare(nullptr), 0);
    EXPECT_TRUE(CString(u"a") < CString(u"b"));
    EXPECT_TRUE(CString(u"a") == u"a");
    EXPECT_TRUE(u"a" == CString(u"a"));
    EXPECT_TRUE(CString(u"a") != u"b");
    // As unsigned bytes 0xC3 is 195 and "a" is 97; with a signed char 0xC3 would be -61 and the
    // order would flip.
    EXPECT_GT(CStringA("\xC3").Compare("a"), 0); // bytes compare unsigned

    std::map<CString, int> ordered{{CString(u"b"), 2}, {CString(u"a"), 1}};
    EXPECT_EQ(ordered.begin()->second, 1);
    // Equal strings must also hash equally, or the second "x" would be kept as a separate element.
    std::unordered_set<CString> hashed{CString(u"x"), CString(u"x"), CString(u"y")};
    EXPECT_EQ(hashed.size(), 2u);
}

TEST(WideStringTest, TokenizeWalksTokensAndStops)
{
    struct TokenCase {
        const char16_t* text;
        const char16_t* delims;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a,,b,", u",", {u"a", u"b"}},
        {u",,a;b c", u",; ", {u"a", u"b", u"c"}},
        {u"", u",", {}},
        {u",,,", u",", {}},
        {u"whole text", u"", {u"whole text"}}, // no delimiters: one token, then the end
    };
    for (const TokenCase& c : cases) {
        const CString text(c.text);
        std::vector<std::u16string> got;
        int pos = 0;
        // The bound makes a Tokenize that stops advancing fail the checks below instead of hanging
        // the test.
        for (int guard = 0; guard < 100; ++guard) {
            CString token = text.Tokenize(c.delims, pos);
            // The position turns -1 only on the call that finds no further token, so it is tested
            // before storing. For "a,,b," the first two calls yield "a" and "b", and the third
            // ends the loop.
            if (pos == -1)
                break;
            got.push_back(token.Std());
        }
        EXPECT_EQ(pos, -1) << text;
        EXPECT_EQ(got, c.tokens) << text;
    }
    // A negative position counts as already finished, so calling again after the end yields an
    // empty token and leaves -1.
    int negative = -4;
    EXPECT_TRUE(CString(u"abc").Tokenize(u",", negative).IsEmpty());
    EXPECT_EQ(negative, -1);
}

TEST(WideStringTest, ElementAccess)
{
    CString s(u"ab");
    EXPECT_EQ(s[0], u'a');
    EXPECT_EQ(s[size_t{1}], u'b');
    EXPECT_EQ(s.GetAt(2), u'\0'); // the terminator may be read
    EXPECT_THROW(s.GetAt(3), std::out_of_range);
    EXPECT_THROW(s.GetAt(-1), std::out_of_range);
    s.SetAt(1, u'c');
    EXPECT_EQ(s, CString(u"ac"));
    // Index 2 is the terminator here: GetAt may read it, but SetAt must not overwrite it.
    EXPECT_THROW(s.SetAt(2, u'x'), std::out_of_range);
    const char16_t* raw = s;
    EXPECT_EQ(raw[1], u'c');
    EXPECT_EQ(raw[2], u'\0');
}

TEST(WideStringTest, BufferAccess)
{
    CString s(u"abc");
    char16_t* buffer = s.GetBuffer(10);
    EXPECT_EQ(buffer[0], u'a'); // the text is kept
    buffer[3] = u'd';
    buffer[4] = 0;
    // Without an argument the new length is found by looking for the zero, which was written at
    // index 4, hence "abcd".
    s.ReleaseBuffer();
    EXPECT_EQ(s, CString(u"abcd"));

    buffer = s.GetBuffer(2); // smaller than the text: nothing is cut
    // An explicit length is taken as given, with no search for a zero, and cuts "abcd" to "ab".
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, CString(u"ab"));
    // The length becomes 3 at once, which makes index 2 part of the text, and the oversized
    // release that follows cannot go beyond it.
    s.GetBufferSetLength(3)[2] = u'z';
    s.ReleaseBuffer(99); // longer than the buffer: clamped
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s[2], u'z');
    (void)buffer;
}

TEST(WideStringTest, ConstructionAndConcatenation)
{
    EXPECT_TRUE(CString(static_cast<const char16_t*>(nullptr)).IsEmpty());
    EXPECT_EQ(CString(u"abcdef", 3), CString(u"abc"));
    EXPECT_EQ(CString(u'x', 3), CString(u"xxx"));
    EXPECT_TRUE(CString(u'x', -1).IsEmpty());
    CString s = u"a";
    s += u"b";
    s += u'c';
    s += CString(u"d");
    // The + operator builds a new string, so s is still "abcd" on the next line.
    EXPECT_EQ(s + u"e" + u'f', CString(u"abcdef"));
    EXPECT_EQ(u"<" + s, CString(u"<abcd"));
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    // Format replaces the content while AppendFormat keeps it. In the wide form %s takes UTF-16
    // text, in CStringA it takes bytes.
    s.Format(u"%d-%s", 7, u"x");
    EXPECT_EQ(s, CString(u"7-x"));
    s.AppendFormat(u";%0.2f", 0.5);
    EXPECT_EQ(s, CString(u"7-x;0.50"));
    CStringA a;
    a.Format("%s=%d", "k", 3);
    EXPECT_EQ(a, CStringA("k=3"));
}

// UTF-16 <-> UTF-8: every UTF-16 text, lone surrogates included, survives the
// round trip; invalid UTF-8 never produces a partial sequence.
TEST(WideStringTest, Utf8RoundTrips)
{
    // The last text is built with an explicit length of 10, because a plain literal would end at
    // its embedded zero.
    const std::u16string texts[] = {
        u"",
        u"plain",
        u"\u00E9\u4E2D\u20AC",
        u"\U0001F600 pair",
        std::u16string(1, char16_t(0xD83D)) + u"x",                                // lone high surrogate
        u"x" + std::u16string(1, char16_t(0xDE00)),                                // lone low surrogate
        std::u16string(1, char16_t(0xDE00)) + std::u16string(1, char16_t(0xD83D)), // reversed pair
        std::u16string(u"nul\0inside", 10),
    };
    for (const std::u16string& t : texts) {
        const CString wide{std::u16string(t)};
        const CStringA utf8 = ToUtf8(wide);
        EXPECT_EQ(FromUtf8(utf8).Std(), t) << utf8;
        // The converting constructors must be as lossless as the named functions.
        EXPECT_EQ(CString(CStringA(wide)).Std(), t);
    }
    EXPECT_EQ(ToUtf8(u"\u20AC"), CStringA("\xE2\x82\xAC"));
    // The surrogate pair D83D DE00 is combined into one four-byte sequence rather than encoded as
    // two three-byte ones.
    EXPECT_EQ(ToUtf8(u"\U0001F600"), CStringA("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(ToUtf8(static_cast<const char16_t*>(nullptr)).IsEmpty());

    // In the first row 0xC3 needs a continuation byte and "(" is none, so only 0xC3 is replaced
    // and "(" survives as text.
    struct Bad {
        const char* bytes;
        const char16_t* expected;
    } bad[] = {
        {"\xC3(", u"\uFFFD("},
        {"a\xE2\x82", u"a\uFFFD\uFFFD"}, // truncated: each byte replaced, nothing read past the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},   // overlong
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xFF", u"\uFFFD"},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(FromUtf8(b.bytes), CString(b.expected)) << b.bytes;
    }
    EXPECT_EQ(FromUtf8("abc", 2), CString(u"ab"));
}

// The codec's two rules for bad input on the same bytes. Counting (a null out)
// must agree with writing, since callers size their buffers by it.
TEST(WideStringTest, Utf8RulesForBadInput)
{
    const std::u16string fail = u"<fails>";
    // Neither rule is simply the stricter one. C1 81 decodes to (1 << 6) | 1 = 0x41, "A", under
    // Reject, but gives two replacement characters under Replace. For ED A0 80 it is Replace that
    // keeps the surrogate D800, while Reject fails.
    struct Rules {
        const char* bytes;
        std::u16string replace;
        std::u16string reject;
    } cases[] = {
        {"\xC3(", u"\uFFFD(", fail},
        {"a\xE2\x82", u"a\uFFFD\uFFFD", fail},                       // the text ends inside a sequence
        {"\xC1\x81", u"\uFFFD\uFFFD", u"A"},                         // overlong
        {"\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), fail}, // an encoded surrogate
        {"\xF0\x8D\xA0\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", fail},     // an overlong encoded surrogate
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", fail},     // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF"},
    };
    for (const Rules& c : cases) {
        const std::string_view bytes(c.bytes);
        for (const EBadUtf8 rule : {EBadUtf8::Replace, EBadUtf8::Reject}) {
            const bool replace = rule == EBadUtf8::Replace;
            SCOPED_TRACE(std::string(c.bytes) + (replace ? " replace" : " reject"));
            // One unit per byte is enough room: sequences of one to three bytes give at most one
            // unit, and four bytes give two.
            std::u16string out(bytes.size(), u'\0');
            const ptrdiff_t written = ReadUtf8(bytes, rule, out.data());
            EXPECT_EQ(ReadUtf8(bytes, rule, nullptr), written);
            // A negative result means failure and must not reach the size_t conversion, where it
            // would become a huge length.
            out.resize(written < 0 ? 0 : static_cast<size_t>(written));
            EXPECT_TRUE((written < 0 ? fail : out) == (replace ? c.replace : c.reject));
        }
    }
    const std::u16string lone = u"x" + std::u16string(1, char16_t(0xDC00));
    // The first call only counts: one byte for "x" and three for the lone surrogate, so the second
    // call has exactly four bytes to fill.
    std::string encoded(WriteUtf8(lone, nullptr), '\0');
    EXPECT_EQ(WriteUtf8(lone, encoded.data()), encoded.size());
    EXPECT_EQ(encoded, "x\xED\xB0\x80");
}

} // namespace
