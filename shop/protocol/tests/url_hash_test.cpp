#include "shop/protocol/url_hash.h"

#include <gtest/gtest.h>

// Worked by hand from the rule:
//  "abc": h = 0 - 0x61, + 0x62 << 8, ^ 0x63 << 16 = 0x63619f.
//  "€" (U+20AC): h = 0 - 0x20ac.
//  "a" and four U+0100: shifts 0, 1, 3, 5, 7; -0x61 + 0x10000 = 0xff9f,
//  ^ 1 << 32, - 1 << 48, then at shift 7 the unit moves out of the 64 bits and
//  only its high byte 1 is OR-ed in: + 1.
TEST(UrlHash, HandComputedNames)
{
    struct Case {
        const char16_t* url;
        const char16_t* name;
    };
    const Case cases[] = {
        {u"", u"tmp0000000000000000.bin"},
        {u"abc", u"tmp000000000063619f.bin"},
        {u"\u20ac", u"tmpffffffffffffdf54.bin"},
        {u"a\u0100\u0100\u0100\u0100", u"tmpffff00010000ffa0.bin"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(CacheFileName(CString(c.url)) == c.name) << CacheFileName(CString(c.url)).GetLength();
}

TEST(UrlHash, LongUrlsWrapAndDiffer)
{
    CString a(u"http://127.0.0.1:8080/kernel_data/download.asp?product=");
    CString b = a;
    for (int i = 0; i < 200; ++i) {
        a.AppendChar(u'x');
        b.AppendChar(i == 150 ? u'y' : u'x');
    }
    EXPECT_NE(UrlHash(a), UrlHash(b));
    EXPECT_EQ(CacheFileName(a).GetLength(), 23);
}
