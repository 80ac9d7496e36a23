/*
 * Pins down the text that FormatText and FormatTextA produce and the values that ScanText and
 * ScanTextA read back. Most tests walk a table of cases, each with a label that names the failing
 * row. The round-trip tests feed formatted text to the scanner, so the two sides must agree on
 * pointers and doubles. The fixture switches the process to a locale with a decimal comma before
 * each test and restores the old one afterwards. Arguments and outputs of the wrong type are
 * covered as well, since both sides have a defined result for them.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace {

// Every test here runs with a German locale (decimal comma) so that any
// dependence on the process locale shows up as a wrong result.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        // The name is copied because the next setlocale call may overwrite the string that old
        // points to. It is stored before the first assertion, so TearDown, which gtest runs even
        // when SetUp fails, has a locale to restore.
        m_oldLocale = old != nullptr ? old : "C";
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing: run scripts/setup";
        char probe[16];
        // The C library's own output proves that the locale took effect. If it still printed
        // "1.5", a formatter that depends on the locale would pass unnoticed.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the test locale should use a decimal comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_oldLocale.c_str()); }

private:
    std::string m_oldLocale;
};

// The actual text is computed while the table is being built, so each format call of a table has
// run before its first comparison. The label is printed on a mismatch.
struct WideCase {
    const char* what;
    CString actual;
    const char16_t* expected;
};

// The same for narrow results; the expected text is spelled as UTF-8 bytes.
struct NarrowCase {
    const char* what;
    CStringA actual;
    const char* expected;
};

TEST_F(FormatTest, WideFormatsOfTheProgram)
{
    const CString window(u"tool");
    // Integer conversions cut the argument to the size they name: 0x100000005 under %d keeps its
    // low 32 bits, 5; 65537 under %hd and 257 under %hhu both leave 1. Doubles round by their
    // exact binary value: 9.995 is stored slightly below the half and gives 9.99, while the true
    // ties 2.5 and 3.5 go to the even neighbours 2 and 4. %s and %S each take wide and narrow
    // text, because the argument's type decides how it is read, not the letter.
    const WideCase cases[] = {
        {"channel row", FormatText(u"%s,%d,%s", window, 12, u"kernel_initialized"),
         u"tool,12,kernel_initialized"},
        {"url", FormatText(u"%skernel_data/%s.asp%s", CString(u"http://h/"), u"search", u"?a=1"),
         u"http://h/kernel_data/search.asp?a=1"},
        {"classic file", FormatText(u"ClassicBlock\\%s_%s.bin", u"Hair", u"buffer"),
         u"ClassicBlock\\Hair_buffer.bin"},
        {"double 12", FormatText(u"%0.12f", 0.1), u"0.100000000000"},
        {"double 12 negative", FormatText(u"%0.12f", -2.5), u"-2.500000000000"},
        {"double 12 third", FormatText(u"%0.12f", 1.0 / 3.0), u"0.333333333333"},
        {"double 12 large", FormatText(u"%0.12f", 123456.75), u"123456.750000000000"},
        {"double 9", FormatText(u"%0.9f", 2.0 / 3.0), u"0.666666667"},
        {"double 5", FormatText(u"%0.5f", 1.234565), u"1.23456"}, // 1.234565 is just below the half
        {"double 5 rounding up", FormatText(u"%0.5f", 0.000015), u"0.00002"},
        {"double 2 with text", FormatText(u"%s %0.2f", u"Price", 9.995), u"Price 9.99"},
        {"point insert", FormatText(u"inser_point;%0.12f,%0.12f", 0.25, -0.125),
         u"inser_point;0.250000000000,-0.125000000000"},
        {"int64 min", FormatText(u"%I64d", std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
        {"int64 max", FormatText(u"%I64d", std::numeric_limits<int64_t>::max()), u"9223372036854775807"},
        {"int64 date", FormatText(u"OnDateSelectionChange;%I64d", int64_t{1700000000123}),
         u"OnDateSelectionChange;1700000000123"},
        {"uint64", FormatText(u"%I64u", std::numeric_limits<uint64_t>::max()), u"18446744073709551615"},
        {"temp file", FormatText(u"tmp%016I64x.bin", uint64_t{0xABCDEF12345}), u"tmp00000abcdef12345.bin"},
        {"ll", FormatText(u"%lld", -5LL), u"-5"},
        {"d truncates like int", FormatText(u"%d", int64_t{0x100000005}), u"5"},
        {"u of minus one", FormatText(u"%u", -1), u"4294967295"},
        {"x of minus one", FormatText(u"%08x", -1), u"ffffffff"},
        {"x padded", FormatText(u"%08x", 0xBEEF), u"0000beef"},
        {"x scramble", FormatText(u"%08x%08x%08x%S", 1u, 0xABCDEFu, 0xFFFFFFFFu, "tail"),
         u"0000000100abcdeffffffffftail"},
        {"int min", FormatText(u"%d", std::numeric_limits<int>::min()), u"-2147483648"},
        {"width", FormatText(u"[%5d]", 42), u"[   42]"},
        {"left", FormatText(u"[%-5d]", 42), u"[42   ]"},
        {"zero pad negative", FormatText(u"[%05d]", -42), u"[-0042]"},
        {"plus", FormatText(u"[%+d][% d]", 7, 7), u"[+7][ 7]"},
        {"precision int", FormatText(u"[%.3d][%.0d]", 7, 0), u"[007][]"},
        {"star width", FormatText(u"[%*d][%-*d]", 4, 1, 3, 2), u"[   1][2  ]"},
        {"alt hex", FormatText(u"%#x %#X %#x", 255, 255, 0), u"0xff 0XFF 0"},
        {"octal", FormatText(u"%o %#o", 8, 8), u"10 010"},
        {"short", FormatText(u"%hd %hhu", 65537, 257), u"1 1"},
        {"hex colour", FormatText(u"#%02x%02x%02x", 255, 0, 16), u"#ff0010"},
        {"version", FormatText(u"%d.%d", 3, 14), u"3.14"},
        {"percent", FormatText(u"width:100%%; %d%%", 50), u"width:100%; 50%"},
        {"char", FormatText(u"%c%c%c", u'a', 'b', 0x4E2D), u"ab\u4E2D"},
        {"string precision", FormatText(u"[%.3s]", u"abcdef"), u"[abc]"},
        {"string width", FormatText(u"[%6s][%-6s]", u"ab", u"cd"), u"[    ab][cd    ]"},
        {"narrow for %S", FormatText(u"%S", CStringA("\xC3\xA9t\xC3\xA9")), u"\u00E9t\u00E9"},
        {"narrow for %s", FormatText(u"%s", "plain"), u"plain"},
        {"std strings", FormatText(u"%s/%s", std::u16string(u"a"), std::string("b")), u"a/b"},
        {"char array", FormatText(u"%s", u"array"), u"array"},
        {"null string", FormatText(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {"exponent", FormatText(u"%e", 12345.678), u"1.234568e+04"},
        {"exponent upper", FormatText(u"%.2E", 0.000123), u"1.23E-04"},
        {"general", FormatText(u"%g %g %g %g", 0.0001, 0.00001, 123456789.0, 100000.0),
         u"0.0001 1e-05 1.23457e+08 100000"},
        {"general precision", FormatText(u"%.3g %G %#g", 2.5, 1e-10, 1.5), u"2.5 1E-10 1.50000"},
        {"double width", FormatText(u"[%8.2f][%-8.2f][%08.2f][%+.1f]", 3.14159, 3.14159, -3.14159, 2.0),
         u"[    3.14][3.14    ][-0003.14][+2.0]"},
        {"double zero precision", FormatText(u"%.0f %#.0f %.0f", 2.5, 2.0, 3.5), u"2 2. 4"},
        {"negative zero", FormatText(u"%0.2f", -0.0), u"-0.00"},
        {"infinity",
         FormatText(u"%f %f %F", std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()),
         u"inf -inf INF"},
        {"nan", FormatText(u"%f", std::numeric_limits<double>::quiet_NaN()), u"nan"},
        {"lf", FormatText(u"%lf", 0.5), u"0.500000"},
        {"float argument", FormatText(u"%f", 0.25f), u"0.250000"},
        {"tiny", FormatText(u"%0.12f", 1e-300), u"0.000000000000"},
        {"huge", FormatText(u"%.0f", 1e20), u"100000000000000000000"},
        {"bool", FormatText(u"%d%d", true, false), u"10"},
        {"no arguments", FormatText(u"plain text"), u"plain text"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const WideCase& c : cases) {
        EXPECT_EQ(c.actual, CString(c.expected)) << c.what;
    }
}

// Each conversion keeps the case of its own letter: only the third group uses %04x and comes out
// as "ef01", while the rest are upper case. Small values such as 0x0A need the zero padding, or
// the groups would lose digits.
TEST_F(FormatTest, GuidTemplateKeepsItsMixedCase)
{
    const CString text = FormatText(u"%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", 0x1A2B3C4Du, 0xABCDu,
                                    0xEF01u, 0x0A, 0xB0, 1, 2, 3, 4, 5, 0xFF);
    EXPECT_EQ(text, CString(u"1A2B3C4D-ABCD-ef01-0AB0-0102030405FF"));
}

TEST_F(FormatTest, NarrowFormats)
{
    // Precision counts bytes of UTF-8 but does not split a character: under %.2s the "a" takes one
    // byte, and the two bytes of U+00E9 no longer fit, so only "a" remains. A surrogate pair
    // becomes one four-byte sequence, not two sequences of three. %p prints 16 upper-case digits
    // without a "0x".
    const NarrowCase cases[] = {
        {"wide for %S", FormatTextA("%S", CString(u"\u4E2D\u00E9")), "\xE4\xB8\xAD\xC3\xA9"},
        {"wide for %s", FormatTextA("name=%s;password=%s", u"x\u00E9", CStringA("p")),
         "name=x\xC3\xA9;password=p"},
        {"surrogate pair", FormatTextA("%s", u"\U0001F600"), "\xF0\x9F\x98\x80"},
        {"precision keeps sequences whole", FormatTextA("[%.2s]", u"a\u00E9"), "[a]"},
        {"numbers", FormatTextA("%d;%0.9f;%I64d", -3, 0.5, int64_t{-1}), "-3;0.500000000;-1"},
        {"char", FormatTextA("%c%c", 'x', u'\u00E9'), "x\xC3\xA9"},
        {"pointer", FormatTextA("%p", reinterpret_cast<void*>(uintptr_t{0xAB})), "00000000000000AB"},
    };
    for (const NarrowCase& c : cases) {
        EXPECT_EQ(c.actual, CStringA(c.expected)) << c.what;
    }
}

// An argument of the wrong kind, or none at all, must never read memory that
// is not there: each case prints something defined.
TEST_F(FormatTest, MismatchedArgumentsPrintSomethingSafe)
{
    // A conversion without an argument is copied as it stands, so "%d,%d" with only 1 gives
    // "1,%d"; an unknown one is copied too. Numbers convert toward zero (2.9 gives 2, -2.9 gives
    // -2), and text under a numeric conversion counts as 0. %n prints nothing and stores nothing.
    // For the huge width only the last three characters are compared, which shows that the number
    // is still printed, right-aligned, at the end of the padding.
    const WideCase cases[] = {
        {"missing argument", FormatText(u"a%db%s"), u"a%db%s"},
        {"one missing", FormatText(u"%d,%d", 1), u"1,%d"},
        {"missing star", FormatText(u"[%*d]"), u"[%*d]"},
        {"unknown conversion", FormatText(u"%q%k", 1), u"%q%k"},
        {"format ends in a conversion", FormatText(u"abc%-08", 1), u"abc%-08"},
        {"number for %s", FormatText(u"%s|%s|%s", 42, -1.5, 7u), u"42|-1.5|7"},
        {"null pointer for %s", FormatText(u"%s", nullptr), u"(null)"},
        {"string for %d", FormatText(u"%d", u"text"), u"0"},
        {"string for %f", FormatText(u"%0.1f", CString(u"1.5")), u"0.0"},
        {"integer for %f", FormatText(u"%0.2f", 3), u"3.00"},
        {"double for %d", FormatText(u"%d %d", 2.9, -2.9), u"2 -2"},
        {"nan for %d", FormatText(u"%d", std::nan("")), u"0"},
        {"string for %c", FormatText(u"[%c]", u"xy"), u"[]"},
        {"integer for %p", FormatText(u"%p", 0x1234), u"0000000000001234"},
        {"%n writes nothing", FormatText(u"a%nb", 5), u"ab"},
        {"null format", FormatText(static_cast<const char16_t*>(nullptr), 1), u""},
        {"hostile width", FormatText(u"%999999999999d", 1).Right(3), u"  1"},
    };
    for (const WideCase& c : cases) {
        EXPECT_EQ(c.actual, CString(c.expected)) << c.what;
    }
}

TEST_F(FormatTest, PointersRoundTripThroughHexText)
{
    int local = 0;
    auto heap = std::make_unique<double>(1.0);
    // Besides real stack and heap addresses, the list holds the extremes: null, all bits set, and
    // 0x10, which needs 14 leading zeros.
    const void* pointers[] = {
        nullptr,
        &local,
        heap.get(),
        reinterpret_cast<void*>(uintptr_t{0x00007FFF12345678}),
        reinterpret_cast<void*>(~uintptr_t{0}),
        reinterpret_cast<void*>(uintptr_t{0x10}),
    };
    for (const void* p : pointers) {
        const CString text = FormatText(u"0x%p", p);
        // "0x" from the format plus 16 digits. The length is asserted because the loop below
        // relies on that layout.
        ASSERT_EQ(text.GetLength(), 18) << text;
        // Starts behind the "0x", whose "x" is not a hex digit.
        for (int i = 2; i < text.GetLength(); ++i) {
            const char16_t c = text[i];
            EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << text;
        }
        // Starts as a value that is not null, so a scan that reports success without storing
        // anything is caught for the null pointer too.
        const void* back = reinterpret_cast<void*>(uintptr_t{0xDEAD});
        EXPECT_EQ(ScanText(text, u"0x%p", &back), 1) << text;
        EXPECT_EQ(back, p) << text;
    }
    EXPECT_EQ(FormatText(u"%p", nullptr), CString(u"0000000000000000"));
}

// Builds a command as two formatted pieces joined together and takes it apart with one scan. Both
// pointers must come back unchanged, and only their addresses matter, so nothing is read through
// them.
TEST_F(FormatTest, SetterCommandReadsBack)
{
    int block = 0;
    double setter = 0;
    const CString command =
        FormatText(u"#this_call_double;0x%p;0x%p;Eyebrow::SetStartThicknessRate;", &block, &setter) +
        FormatText(u"%0.12f;%d", 0.123456789012, 1);
    int* blockBack = nullptr;
    double* setterBack = nullptr;
    CString label;
    double value = 0;
    int final = -1;
    // The five counted fields are two pointers, the label, the value and the flag; literal text is
    // matched but not counted. The set %[^;] stops only at a semicolon, so the "::" stays in the
    // label.
    EXPECT_EQ(ScanText(command, u"#this_call_double;0x%p;0x%p;%[^;];%lf;%d", &blockBack, &setterBack, &label,
                       &value, &final),
              5);
    EXPECT_EQ(blockBack, &block);
    EXPECT_EQ(setterBack, &setter);
    EXPECT_EQ(label, CString(u"Eyebrow::SetStartThicknessRate"));
    // Exact equality is right here: the value has twelve decimals, so %0.12f prints it in full and
    // reading it gives the same double.
    EXPECT_EQ(value, 0.123456789012);
    EXPECT_EQ(final, 1);
}

TEST_F(FormatTest, DoublesRoundTripAtTheProgramsPrecisions)
{
    const double values[] = {0.0, 1.0, -1.0, 0.5, 1.0 / 3.0, -2.0 / 7.0, 123.456789012345, 1e-7, 987654.321};
    for (double v : values) {
        // NaN fails each comparison below, so an output that was not written cannot pass.
        double back = std::nan("");
        ASSERT_EQ(ScanText(FormatText(u"%0.12f", v), u"%lf", &back), 1);
        // Rounding to 12 decimals is off by at most 0.5e-12; the bound leaves a little room for
        // the error of the double itself. The 9-decimal check below works the same way.
        EXPECT_NEAR(back, v, 0.6e-12) << v;
        ASSERT_EQ(ScanText(FormatText(u"%.17g", v), u"%lf", &back), 1);
        EXPECT_EQ(back, v); // 17 significant digits identify a double
        ASSERT_EQ(ScanTextA(FormatTextA("%0.9f", v), "%lf", &back), 1);
        EXPECT_NEAR(back, v, 0.6e-9) << v;
    }
}

// The result is the scanner's return value: the number of outputs stored, 0 when the text does not
// match, and -1 when the text ends before the first conversion could be tried.
struct ScanCase {
    const char* what;
    const char16_t* text;
    const char16_t* format;
    int result;
    int64_t integer; // expected value of the int64 output (when result >= 1)
};

TEST_F(FormatTest, ScansIntegers)
{
    // The last rows separate the two ways to fail: "x5" against "y%d" differs in a character and
    // gives 0, while "OnCl" runs out in the middle of the literal and gives -1. A hex prefix
    // without digits, "0xg", still counts as a value, namely 0. Under %i the prefix picks the
    // base, so "010" is 8.
    const ScanCase cases[] = {
        {"plain", u"12", u"%d", 1, 12},
        {"negative", u"-7", u"%d", 1, -7},
        {"plus", u"+7", u"%d", 1, 7},
        {"leading blanks and tail", u"  42abc", u"%d", 1, 42},
        {"64-bit", u"-9223372036854775808", u"%I64d", 1, std::numeric_limits<int64_t>::min()},
        {"64-bit large", u"1700000000123", u"%I64d", 1, 1700000000123},
        {"hex", u"ff", u"%x", 1, 255},
        {"hex with prefix", u"0XFF", u"%x", 1, 255},
        {"hex prefix without digits", u"0xg", u"%x", 1, 0},
        {"auto base hex", u"0x10", u"%i", 1, 16},
        {"auto base octal", u"010", u"%i", 1, 8},
        {"unsigned", u"4294967295", u"%u", 1, 4294967295},
        {"width", u"12345", u"%3d", 1, 123},
        {"prefix text", u"OnClick;3", u"OnClick;%d", 1, 3},
        {"no digits", u"abc", u"%d", 0, 0},
        {"sign alone", u"-", u"%d", 0, 0},
        {"literal mismatch", u"x5", u"y%d", 0, 0},
        {"empty text", u"", u"%d", -1, 0},
        {"only blanks", u"   ", u"%d", -1, 0},
        {"text ends in the literal", u"OnCl", u"OnClick;%d", -1, 0},
    };
    for (const ScanCase& c : cases) {
        // No row expects -999, so a changed value after a failed scan shows that the output was
        // touched.
        int64_t value = -999;
        EXPECT_EQ(ScanText(c.text, c.format, &value), c.result) << c.what;
        if (c.result >= 1) {
            EXPECT_EQ(value, c.integer) << c.what;
        } else {
            EXPECT_EQ(value, -999) << c.what << ": output touched on failure";
        }
    }
}

TEST_F(FormatTest, ScansDoublesInTheCLocale)
{
    struct Case {
        const char16_t* text;
        int result;
        double value;
    } cases[] = {
        {u"3.25", 1, 3.25},      {u"-0.5", 1, -0.5}, {u"1e-3", 1, 0.001}, {u"2E+2x", 1, 200.0},
        {u".5", 1, 0.5},         {u"7.", 1, 7.0},    {u"1e", 1, 1.0},     {u"1,5", 1, 1.0},
        {u"1e999", 1, HUGE_VAL}, {u"abc", 0, 0.0},   {u".", 0, 0.0},      {u"", -1, 0.0},
    };
    for (const Case& c : cases) {
        double value = -999;
        EXPECT_EQ(ScanText(c.text, u"%lf", &value), c.result) << CString(c.text);
        // In the failing rows the value column is only filler and is not compared.
        if (c.result == 1) {
            EXPECT_EQ(value, c.value) << CString(c.text);
        }
    }
    // Infinity and NaN are read as words, in upper or lower case. NaN is tested with isnan because
    // it is not equal even to itself.
    double inf = 0, nan = 0;
    EXPECT_EQ(ScanText(u"-INF nan", u"%lf %lf", &inf, &nan), 2);
    EXPECT_TRUE(std::isinf(inf) && inf < 0);
    EXPECT_TRUE(std::isnan(nan));
    float f = 0;
    int i = 0;
    EXPECT_EQ(ScanText(u"0.25;3", u"%f;%d", &f, &i), 2);
    // 0.25 is exact in a float, so plain equality works.
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(i, 3);
}

TEST_F(FormatTest, ScansStringsAndCharacters)
{
    CString word;
    CStringA narrow;
    std::u16string rest;
    // The text has two words for three conversions, so the count stays at 2. The narrow output
    // receives the last character of its word as three UTF-8 bytes.
    EXPECT_EQ(ScanText(u"  hello world\u4E2D", u"%s %S %s", &word, &narrow, &rest), 2);
    EXPECT_EQ(word, CString(u"hello"));
    EXPECT_EQ(narrow, CStringA("world\xE4\xB8\xAD"));

    CString first, second;
    // A set also takes blanks, which %s would stop at, so "b c" stays whole. The second set ends
    // at the next semicolon and leaves "d" unread.
    EXPECT_EQ(ScanText(u"a;b c;d", u"%[^;];%[^;]", &first, &second), 2);
    EXPECT_EQ(first, CString(u"a"));
    EXPECT_EQ(second, CString(u"b c"));

    CString digits;
    EXPECT_EQ(ScanText(u"123abc", u"%[0-9]", &digits), 1);
    EXPECT_EQ(digits, CString(u"123"));
    // A set must match at least one character; with none the scan stops and counts nothing.
    EXPECT_EQ(ScanText(u"abc", u"%[0-9]", &digits), 0);

    char16_t c = 0;
    char b = 0;
    EXPECT_EQ(ScanText(u" x", u"%c", &c), 1);
    EXPECT_EQ(c, u' '); // %c does not skip white space
    // %*c consumes the "y" without using up an output or adding to the count, so b pairs with the
    // second %c.
    EXPECT_EQ(ScanTextA("yz", "%*c%c", &b), 1);
    EXPECT_EQ(b, 'z');

    CString two;
    // With a width, %c takes that many characters, and a string output receives all of them.
    EXPECT_EQ(ScanText(u"abc", u"%2c", &two), 1);
    EXPECT_EQ(two, CString(u"ab"));

    int consumed = 0;
    int value = 0;
    // %n stores how many characters have been read, here two blanks and two digits, and does not
    // add to the count.
    EXPECT_EQ(ScanText(u"  77;", u"%d%n", &value, &consumed), 1);
    EXPECT_EQ(consumed, 4);
}

// Outputs whose type does not suit the conversion convert where sensible and
// stop the scan otherwise, but never write through a mistyped pointer.
TEST_F(FormatTest, MismatchedOutputsAreHandledSafely)
{
    // A numeric output of another type receives the converted number: 12 becomes 12.0 here, and
    // 2.75 read into an int below loses its fraction.
    double d = 0;
    EXPECT_EQ(ScanText(u"12", u"%d", &d), 1);
    EXPECT_EQ(d, 12.0);

    int i = -1;
    EXPECT_EQ(ScanText(u"2.75", u"%lf", &i), 1);
    EXPECT_EQ(i, 2);

    // A string output for %p receives the digits as written; the "0x" was already matched as
    // literal text.
    CString text;
    EXPECT_EQ(ScanText(u"0x1F;", u"0x%p", &text), 1);
    EXPECT_EQ(text, CString(u"1F"));

    // A word has no sensible integer form, so the scan stops with nothing counted and the int
    // keeps its old value.
    int notText = -1;
    EXPECT_EQ(ScanText(u"word", u"%s", &notText), 0);
    EXPECT_EQ(notText, -1);

    int a = -1, b = -1;
    // The third conversion finds no output, which ends the scan; the two values already stored
    // still count.
    EXPECT_EQ(ScanText(u"1 2 3", u"%d %d %d", &a, &b), 2); // more conversions than outputs
    EXPECT_EQ(ScanText(u"5", u"%d", static_cast<int*>(nullptr)), 0);
    // Null text is treated like empty text and gives -1, whereas a null format has nothing to
    // convert and gives 0.
    EXPECT_EQ(ScanText(static_cast<const char16_t*>(nullptr), u"%d", &a), -1);
    EXPECT_EQ(ScanText(u"x", static_cast<const char16_t*>(nullptr), &a), 0);
}

} // namespace
