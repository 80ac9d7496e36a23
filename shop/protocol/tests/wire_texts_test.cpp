/*
 * Pins the client's recognition of the gb2312 error page and the exact text of the server marker
 * with fixed inputs and results.
 */
#include "shop/protocol/wire_texts.h"

#include <gtest/gtest.h>

TEST(WireTexts, Gb2312ErrorPageNeedsTheStatusLineAndTheMetaLine)
{
    const std::string meta(kGb2312MetaLine);
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        bool gb2312;
    };
    // Each row after the first breaks one condition: the meta line, the status code, the HTTP
    // version or the closing slash.
    const Case cases[] = {
        {"500 with the meta line", "HTTP/1.1 500 Internal Server Error\r\n\r\n", "<html>" + meta + "</html>",
         true},
        {"500 without it", "HTTP/1.1 500 Internal Server Error\r\n\r\n", "<html></html>", false},
        {"200 with it", "HTTP/1.1 200 OK\r\n\r\n", meta, false},
        {"HTTP/1.0 500", "HTTP/1.0 500 Internal Server Error\r\n\r\n", meta, false},
        {"meta without the closing slash", "HTTP/1.1 500 Internal Server Error\r\n",
         meta.substr(0, meta.size() - 2) + ">", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGb2312ErrorReply(c.header, c.body), c.gb2312) << c.name;
}

TEST(WireTexts, ServerMarkerHidesAddressAndBase)
{
    EXPECT_EQ(MakeServerMarker(0x7f000001u, "http://a/"), "XXXXXXXXXX7f000001"
                                                          "687474703a2f2f612f");
    // A byte above 0x7f is negative where char is signed, and must still give two digits.
    EXPECT_EQ(MakeServerMarker(0xc0a80102u, "\xe9"), "XXXXXXXXXXc0a80102e9");
}
