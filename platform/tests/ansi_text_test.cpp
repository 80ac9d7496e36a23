#include "platform/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Other character sets go through iconv; what a set cannot hold becomes "?".
TEST(AnsiTextTest, OtherCharacterSets)
{
    EXPECT_EQ(ansi_detail::WideToCharset(u"a\u00E9\u4E2D\U0001F600b", "ISO-8859-1"), "a\xE9??b");
    EXPECT_EQ(ansi_detail::WideToCharset(u"x\xD800y", "ISO-8859-1"), "x?y"); // a lone surrogate
    EXPECT_EQ(ansi_detail::WideToCharset(u"\u4E2D\u6587", "GB18030"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(ansi_detail::CharsetToWide("\xD6\xD0\xCE\xC4", "GB18030"), u"\u4E2D\u6587");
    EXPECT_EQ(ansi_detail::CharsetToWide("a\xD6", "GB18030"), u"a?"); // a lead byte at the end
    EXPECT_EQ(ansi_detail::CharsetToWide("\xE9t\xE9", "ISO-8859-1"), u"\u00E9t\u00E9");
    EXPECT_EQ(ansi_detail::WideToCharset(u"a\u00E9", "no-such-charset"), "a?");
    std::u16string big(5000, u'\u4E2D'); // longer than one iconv buffer
    EXPECT_EQ(ansi_detail::CharsetToWide(ansi_detail::WideToCharset(big, "GB18030"), "GB18030"), big);
}

} // namespace
