// The "dialog" page's words for the undo list: its HTML, byte for byte, and
// the row it travels in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/types/solid_block.h"
#include "document/model/tests/history_fixture.h"
#include "foundation/curves/curve.h"
#include "foundation/text/dictionary.h"
#include "pages/dialog_page.h"
#include "pages/page_rows.h"
#include "pages/testing/worded_pages.h"
#include "platform/format.h"

namespace {

class HistoryWordsTest : public HistoryTest {
protected:
    // Each call rebuilds the list from the history, so the result reflects the entries, position
    // and language at that moment.
    CString Html() const { return dialog_page::HistoryHtml(history.BuildList().lines); }

    // Built from a member of the base fixture, which C++ constructs before this member and
    // destroys after it, so the shell outlives the worded pages.
    CWordedPages worded{document.shell};
};

// The document names the block of a changed block, curve or point; objects
// outside the document name nothing.
class HistoryOfADocumentWordsTest : public DocumentTest {
protected:
    CWordedPages worded{shell};
};

} // namespace

TEST_F(HistoryWordsTest, RingKeepsTheLastHundredEntries)
{
    // Indices keep counting past the ring's size: 150 edits get 0 to 149, and the first one still
    // held is 150 - 100 = 50.
    for (int i = 0; i < 150; ++i)
        Edit("state " + std::to_string(i), FormatText(u"cmd %d", i));

    EXPECT_EQ(history.GetCount(), 150);
    EXPECT_EQ(history.GetCurrent(), 149);
    EXPECT_EQ(history.GetFirstValid(), 50);
    // An index that has left the ring reads as an empty text, not as the entry that took its
    // place.
    EXPECT_EQ(history.GetText(49), CString());
    EXPECT_EQ(history.GetText(50), CString(u"cmd 50"));

    const CString html = Html();
    // The ">" and "<" around the text make the search match a whole line's words, not a part of a
    // longer text.
    EXPECT_EQ(html.View().find(u">cmd 49<"), std::u16string_view::npos);
    EXPECT_TRUE(html.View().starts_with(Line(220, 220, 220, u"cursor: hand; ", Click(50), u"cmd 50").View()));
    EXPECT_TRUE(html.View().ends_with(Line(220, 220, 255, u"cursor: default; ", u"", u"cmd 149").View()));

    // 49 lies one step before the first valid entry, so the call changes neither the document nor
    // the position. 50, the next one tried, is the oldest entry that can be restored, and nothing
    // is left to undo from there.
    history.GoTo(49);
    EXPECT_EQ(document.restores, 0);
    EXPECT_EQ(history.GetCurrent(), 149);

    history.GoTo(50);
    EXPECT_EQ(document.state, "state 50");
    EXPECT_FALSE(history.BuildList().canUndo);
}

TEST_F(HistoryWordsTest, GoToRestoresValidEntriesOnly)
{
    // This gives four entries: "new" at 0 and the edits at 1 to 3, with 3 current.
    NewAndEdits(3);
    // -1 and 4 sit just outside the two ends. 100 equals the ring's size, so an index merely
    // wrapped by it would land on entry 0 instead of being refused.
    for (int32_t n : {-1, 4, 100, -100}) {
        history.GoTo(n);
        EXPECT_EQ(history.GetCurrent(), 3) << n;
    }
    EXPECT_EQ(document.restores, 0);
    EXPECT_TRUE(document.shell.Sent().empty());

    // The steps go back to the start, forward over an entry, forward by one and back by two, so
    // both directions are covered. Each valid call restores once, which gives the four restores
    // counted below.
    for (int32_t n : {0, 2, 3, 1}) {
        history.GoTo(n);
        EXPECT_EQ(history.GetCurrent(), n);
        EXPECT_EQ(document.state, n == 0 ? std::string("new") : std::to_string(n));
    }
    EXPECT_EQ(document.restores, 4);
    // Going back and forth records nothing.
    EXPECT_EQ(history.GetCount(), 4);
}

TEST_F(HistoryWordsTest, GoToSendsTheListAndTitle)
{
    NewAndEdits(1);
    // Adding entries sends nothing, as the previous test shows, so the single message below comes
    // from this call.
    history.GoTo(0);
    const std::vector<CSentMessage> sent = document.shell.Sent();
    // Fatal on a mismatch, because the lines below index the first message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, CString(u"show_history,") + Html());
    EXPECT_EQ(sent[0].window, CString(u"dialog"));
    EXPECT_TRUE(sent[0].big);
    EXPECT_FALSE(sent[0].wait);
    EXPECT_EQ(LastTitle(), CString(u"Lumivor "));
}

// With no entries the page still gets a placeholder line, and both commands are empty along with
// their flags.
TEST_F(HistoryWordsTest, EmptyList)
{
    const CHistoryList list = history.BuildList();
    EXPECT_EQ(dialog_page::HistoryHtml(list.lines), CString(u"<div>(Empty)</div>"));
    EXPECT_FALSE(list.canUndo);
    EXPECT_FALSE(list.canRedo);
    EXPECT_EQ(list.undoCommand, CString());
    EXPECT_EQ(list.redoCommand, CString());
}

TEST_F(HistoryWordsTest, ListMarksEarlierCurrentAndLaterEntries)
{
    NewAndEdits(2);
    // Standing on the middle of three entries puts one line of each kind into the list.
    history.GoTo(1);
    const CHistoryList list = history.BuildList();
    // The HTML is written out in full here, without the Line helper, which pins the exact bytes.
    // The current line has no onclick but keeps the space before its ">", and each line ends with
    // "\r\n". Undo and redo point to the neighbours, 1 - 1 = 0 and 1 + 1 = 2.
    EXPECT_EQ(
        dialog_page::HistoryHtml(list.lines),
        CString(u"<div style=\"width:100%; background-color:#dcdcdc; cursor: hand; \" "
                u"onclick=\"ShellCommand('history;0');\">New picture</div>\r\n"
                u"<div style=\"width:100%; background-color:#dcdcff; cursor: default; \" >edit 1</div>\r\n"
                u"<div style=\"width:100%; background-color:#ffffff; cursor: hand; \" "
                u"onclick=\"ShellCommand('history;2');\">edit 2</div>\r\n"));
    EXPECT_TRUE(list.canUndo);
    EXPECT_EQ(list.undoCommand, CString(u"history;0"));
    EXPECT_TRUE(list.canRedo);
    EXPECT_EQ(list.redoCommand, CString(u"history;2"));
}

TEST_F(HistoryWordsTest, ListEscapesItsLines)
{
    // Only the part after the last "/" of the path is shown, and it is escaped afterwards. The
    // second text is of no known kind, so it appears whole, "/" included.
    Edit("a", u"file_open;/tmp/Tom & \"Jerry\" <b>'s.lumivor");
    Edit("b", u"<i>edit</i>");
    EXPECT_EQ(Html(), Line(220, 220, 220, u"cursor: hand; ", Click(0),
                           u"Open Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#39;s.lumivor") +
                          Line(220, 220, 255, u"cursor: default; ", u"", u"&lt;i&gt;edit&lt;/i&gt;"));
}

// Each entry shows as a readable line naming what changed; the command text
// stays the entry's key, and a text of no known kind shows as it stands.
TEST_F(HistoryWordsTest, ListShowsReadableLines)
{
    document.names[1] = u"Solid 1";
    document.names[2] = u"Solid 1"; // one of its curves
    struct Case {
        const char16_t* text;
        const char16_t* line;
    };
    // Some cases depend on which argument is read. The effect line takes its name from the second
    // id, since 9 has none. A rename keeps everything after the first ";", so "a;b" stays whole. A
    // third argument turns a move into a resize, and file names are cut at "\\" as well as at "/".
    const Case cases[] = {
        {u"block_set_color_1;0x0000000000000001;255;0;0;255;1", u"Color of Solid 1"},
        {u"curve_width;0x0000000000000002;0.5;1", u"Curve width in Solid 1"},
        {u"Eyebrow::SetStartThicknessRate;0x0000000000000001;0x0000000000000002;0.25",
         u"Root thickness of Solid 1"},
        {u"effect;0x0000000000000009;0x0000000000000001", u"Effect added to Solid 1"},
        {u"block_visible;0x0000000000000009;0", u"Visibility of Unnamed"},
        {u"block_rename;a;b", u"Block renamed to a;b"},
        {u"file_open;/pictures/cat.lumivor", u"Open cat.lumivor"},
        {u"background_set;C:\\pictures\\sky.png", u"Background image: sky.png"},
        {u"create_block_from_classic;hilltop;0.5;0.5", u"Create block: Hillock"},
        {u"fix_open_curve;0x0000000000000001;0x0000000000000002;0.1,0.2,", u"Fix of Solid 1"},
        {u"move;0.25,0.5", u"Selection moved"},
        {u"move;0.25,0.5;2.0", u"Selection resized"},
        {u"background_rotate;0.5,0.5;0.1", u"Background image rotated"},
        {u"delete_point;0x0000000000000003", u"Point deleted"},
        {u"file_new", u"New picture"},
        {u"edit", u"edit"},
    };
    for (const Case& c : cases) {
        // Clearing makes each case entry 0 and the only, current line, so the whole HTML can be
        // compared.
        history.Clear();
        Edit(ToUtf8Std(CString(c.text).View()), c.text);
        EXPECT_EQ(history.GetText(0), CString(c.text));
        EXPECT_EQ(Html(), Line(220, 220, 255, u"cursor: default; ", u"", c.line))
            << ToUtf8Std(CString(c.text).View());
    }
}

// A line names the block as it was when the command ran, and is in the
// language chosen when the list is shown.
TEST_F(HistoryWordsTest, LinesKeepTheirNameAndFollowTheLanguage)
{
    // The language is shared state that outlives this test. A destructor puts it back however the
    // body is left, so later tests still see English.
    struct CEnglishAgain {
        ~CEnglishAgain() { GetDictionary().SelectLanguage(CDictionary::kEnglish); }
    } englishAgain;
    document.names[1] = u"Solid 1";
    Edit("1", u"block_set_color_1;0x1;255;0;0;255;1");
    Edit("2", u"create_block_step_by_step;solid;0.1,0.1");
    Edit("3", u"block_visible;0x9;0");
    // Renaming after the edits shows that the name was taken when the entry was added: the lines
    // below still say "Solid 1".
    document.names[1] = u"Renamed";
    // Copied into an owned string, because Html() returns a temporary and a view of it would
    // dangle after this statement.
    const std::u16string english(Html().View());
    EXPECT_NE(english.find(u">Color of Solid 1<"), std::u16string::npos);
    EXPECT_NE(english.find(u">Create block: Solid<"), std::u16string::npos);

    GetDictionary().SelectLanguage(CDictionary::kChinese);
    const std::u16string chinese(Html().View());
    EXPECT_NE(chinese.find(u">Solid 1\u7684\u989C\u8272<"), std::u16string::npos); // 的颜色
    EXPECT_NE(chinese.find(u">\u521B\u5EFA\u56FE\u5757\uFF1A\u5B9E\u5FC3<"),
              std::u16string::npos); // 创建图块：实心
    EXPECT_NE(chinese.find(u">\u672A\u547D\u540D\u7684\u53EF\u89C1\u6027<"),
              std::u16string::npos); // 未命名的可见性
    history.Clear();
    EXPECT_EQ(Html(), CString(u"<div>\uFF08\u7A7A\uFF09</div>")); // （空）
}

TEST_F(HistoryWordsTest, ListFitsABigRowWhateverTheTexts)
{
    // A hundred long texts of characters that grow most when escaped.
    const CString longText(u'"', 5000);
    for (int i = 0; i < 100; ++i)
        Edit(std::to_string(i), longText);
    const CString html = Html();
    // 13 is the length of "show_history,", the command that precedes the HTML in the row.
    EXPECT_LE(html.GetLength() + 13 + kRowOverhead, kBigRowCharacters);
    // A shortened line ends in "..." right after a complete entity, so the cut never leaves half
    // of one.
    EXPECT_NE(html.View().find(u"&quot;...</div>"), std::u16string_view::npos);
    // The entry keeps its whole text.
    EXPECT_EQ(history.GetText(99), longText);
}

TEST_F(HistoryOfADocumentWordsTest, LinesNameTheBlockOfTheChangedObject)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    block->name = u"Sky";
    CCurve* curve = block->AddNew();
    CCurvePoint* point = curve->AddPoint();
    // A curve and a point resolve to the block that holds them, and a block's id resolves to
    // itself.
    for (const uint32_t id : {block->GetStreamId(), curve->GetStreamId(), point->GetStreamId()})
        EXPECT_EQ(doc.BlockNameOf(id), CString(u"Sky")) << id;
    // This block has an id of its own but was never added to the document, so its name must not be
    // found.
    CBlockSolid outside;
    outside.name = u"Elsewhere";
    EXPECT_EQ(doc.BlockNameOf(outside.GetStreamId()), CString());
    EXPECT_EQ(doc.BlockNameOf(0), CString());

    // The entry carries the point's id, not the block's, so the line can say "Sky" only if the
    // document resolves the name as the entry is added or shown.
    doc.History().Add(FormatText(u"point_width;0x%p;0.5;1", StreamIdField(point->GetStreamId())));
    EXPECT_NE(dialog_page::HistoryHtml(doc.History().BuildList().lines).View().find(u">Point width in Sky<"),
              std::u16string_view::npos);
}
