#include "blocks/testing/panel_checks.h"

#include <gtest/gtest.h>

#include "foundation/text/text_utilities.h"

// Golden panel texts hash their pictures: a data: URI hashes the same in a
// script line and escaped in an icon span, different payloads differ, and
// the text around the URI stays as it is.
TEST(PanelChecks, DataUrisAreHashedInBothForms)
{
    const CString uri = u"data:image/bmp;base64,Qk02AAAAAA+/Zz==";
    CString escaped = uri;
    EscapeText(escaped);
    ASSERT_NE(escaped, uri);
    const CString plain = HashDataUris(u"(\"" + uri + u"\",1);");
    EXPECT_EQ(plain.Left(8), u"(\"data:#");
    EXPECT_EQ(plain.Right(5), u"\",1);");
    EXPECT_EQ(plain.GetLength(), 8 + 16 + 5);
    EXPECT_EQ(HashDataUris(u"span;" + escaped + u";x"), u"span;" + plain.Mid(2, 22) + u";x");
    EXPECT_NE(HashDataUris(u"data:image/bmp;base64,Qk02AAAAAB+/Zz=="), plain.Mid(2, 22));
    EXPECT_EQ(HashDataUris(u"no data here; data without a comma"), u"no data here; data without a comma");
}
