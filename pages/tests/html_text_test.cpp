// The pages' HTML escaper: entities, and cuts that never split an entity or
// a surrogate pair.
#include <gtest/gtest.h>

#include "pages/html_text.h"

TEST(HtmlTextTest, EscapeHtmlCutsBetweenWholeEntitiesAndPairs)
{
    struct Case {
        const char16_t* text;
        size_t maxLength;
        const char16_t* escaped;
    } cases[] = {
        {u"<b a=\"x\">Tom & 'Jerry'</b>", SIZE_MAX,
         u"&lt;b a=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/b&gt;"},
        {u"ab<cd", 5, u"ab"},       // "&lt;" does not fit after "ab" in 5
        {u"ab<cd", 6, u"ab&lt;"},   //
        {u"a\U0001F600b", 2, u"a"}, // never half a surrogate pair
        {u"a\U0001F600b", 3, u"a\U0001F600"},
        {u"", 0, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeHtml(c.text, c.maxLength), CString(c.escaped)) << c.maxLength;
}
