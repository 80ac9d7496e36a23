// The "dialog" page's words for the message box: fields that never split
// the page command and show what their HTML showed.
#include <gtest/gtest.h>

#include "pages/dialog_page.h"
#include "pages/page_rows.h"

using dialog_page::MessageBoxField;
using dialog_page::MessageSelectCommand;

namespace {

// What the "dialog" page does with a field: every "#" back to ",", then the
// HTML shows the entity "&num;" as "#".
CString AsThePageShowsIt(const CString& field)
{
    CString shown = field;
    shown.Replace(u"#", u",");
    shown.Replace(u"&num;", u"#");
    return shown;
}

} // namespace

TEST(MessageBox, CommasInsideTheFieldsDoNotSplitThePageCommand)
{
    EXPECT_EQ(MessageSelectCommand(u"one, two, three", u"[A,B]A[C]C"),
              CString(u"dialog_message_select,one# two# three,[A#B]A[C]C"));
}

TEST(MessageBox, AHashOfTheTextReachesThePageAsAHashNotAsAComma)
{
    // Numeric references, as EscapeHtml writes the apostrophe, travel as the
    // character or its named entity, so that no "#" of theirs is left.
    const struct {
        const char16_t* html;
        const char16_t* field;
    } cases[] = {
        {u"Colour #3, not 4", u"Colour &num;3# not 4"},
        {u"#,#", u"&num;#&num;"},
        {u"a &amp; b", u"a &amp; b"},
        {u"", u""},
        {u"It&#39;s", u"It&apos;s"},
        {u"&#x3C;b&#62;", u"&lt;b&gt;"},
        {u"&#44;&#35;", u"#&num;"},
        {u"&#233;&#x1F600;", u"\u00E9\U0001F600"},
        {u"&#;&#xZ;&#0;&#39", u"&&num;;&&num;xZ;&&num;0;&&num;39"},
    };
    for (const auto& c : cases) {
        const CString html(c.html);
        const CString field = MessageBoxField(html);
        EXPECT_EQ(field, CString(c.field)) << ToUtf8Std(html.View());
        EXPECT_EQ(field.Find(u','), -1);
        if (html.Find(u"&#") < 0) {
            EXPECT_EQ(AsThePageShowsIt(field), html);
        }
    }
    EXPECT_EQ(MessageSelectCommand(u"Delete #2?", u"[Yes]*Yes[No]No"),
              CString(u"dialog_message_select,Delete &num;2?,[Yes]*Yes[No]No"));
}

// The longest message the document may ask, with the longest buttons, fits
// a small row.
TEST(MessageBox, TheLongestMessageFitsASmallRow)
{
    const CString text(u'a', dialog_page::kMaxMessageText);
    const CString buttons(u'b', dialog_page::kMaxButtonsText);
    const CString command = MessageSelectCommand(text, buttons);
    const int32_t row = kRowOverhead + 22 + text.GetLength() + 1 + buttons.GetLength();
    EXPECT_EQ(command.GetLength() + kRowOverhead, row);
    EXPECT_LE(row, kSmallRowCharacters);
    EXPECT_FALSE(NeedsBigRow(command));
}
