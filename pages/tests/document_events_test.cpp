// What the document's own events become on the pages: the tree page told of
// deleted blocks, a reset and an opened file, the pop-up closed by a press on
// the canvas, a picked colour relayed to the page that asked for it.
#include <gtest/gtest.h>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/test_document.h"
#include "document/edit/tests/edit_fixture.h"
#include "document/file/document_file.h"
#include "document/model/tests/document_doubles.h"
#include "pages/testing/worded_pages.h"
#include "platform/format.h"

namespace {

class DocumentWordsTest : public DocumentTest {
protected:
    CWordedPages worded{shell};
};

class EditWordsTest : public EditTest {
protected:
    CWordedPages worded{shell};
};

} // namespace

TEST_F(DocumentWordsTest, DeletingAMaskBlockClearsTheMasksOnIt)
{
    CLumivor& doc = MakeDocument();
    CBlock* mask = doc.AddNew(BlockTypeSolid);
    AddCurve(*mask, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
    CBlock* masked = doc.AddNew(BlockTypeSolid);
    AddCurve(*masked, {{0.2, 0.2}, {0.7, 0.2}, {0.7, 0.7}});
    masked->mask = mask;
    doc.tree.Validate();
    doc.selection.block = mask;
    doc.selection.lastBlock = mask;
    const CString id = IdText(mask);

    doc.DeleteBlock(mask);

    EXPECT_EQ(doc.BlockCount(), 1);
    EXPECT_EQ(masked->mask, nullptr);
    EXPECT_EQ(doc.selection.block, nullptr);
    EXPECT_EQ(doc.selection.lastBlock, nullptr);
    EXPECT_EQ(shell.TextsStartingWith(u"tree,OnBlockIconDelete"),
              std::vector<CString>{CString(u"tree,OnBlockIconDelete,") + id});
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"delete_block;") + id});
    // The remaining block renders without reaching the deleted one.
    CString uri;
    EXPECT_TRUE(doc.icon.RenderBlock(uri, *masked, false));
}

TEST_F(DocumentWordsTest, ResetPausesTheWorkersBeforeItClearsTheTree)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    doc.AddNew(BlockTypeSolid);
    doc.tree.Validate();
    doc.path = u"/pictures/a.lumivor";
    doc.zoom = 2.0;
    doc.aspect = 1.5;
    bool pausedAtClear = false;
    shell.onSend = [&](const CSentMessage& m) {
        if (m.text == u"tree,OnFileNew")
            pausedAtClear = fakes[0].IsPaused() && fakes[1].IsPaused() && fakes[2].IsPaused();
    };

    doc.ResetDocument(false);
    EXPECT_TRUE(pausedAtClear);
    EXPECT_EQ(doc.BlockCount(), 0);
    EXPECT_EQ(doc.tree.count, 0);
    EXPECT_EQ(doc.aspect, 0.75);
    EXPECT_EQ(doc.zoom, 1.0);
    EXPECT_TRUE(doc.path.IsEmpty());
    EXPECT_EQ(shell.closeCount, 1);
    EXPECT_EQ(shell.titles, std::vector<CString>{u"Lumivor"});
    for (CCountingWorker& w : fakes)
        EXPECT_FALSE(w.IsPaused());
}

TEST_F(DocumentWordsTest, PickedColourGoesToTheArmedTargetOnce)
{
    struct Case {
        int32_t arm;
        const char16_t* prefix;
        const char16_t* expected; // null: nothing sent
    };
    const Case cases[] = {
        {1, u"set_color;0x1;", u"set_color,0x1,12,34,56"},
        {1, u"a;b;c", u"a,b,c12,34,56"},
        {0, u"set_color;", nullptr},
    };
    for (const Case& c : cases) {
        CLumivor& doc = MakeDocument();
        shell.Forget();
        doc.OnPickColor(c.arm, c.prefix, u"dialog");
        doc.SendPickedColor(12, 34, 56);
        doc.SendPickedColor(1, 2, 3);
        const std::vector<CSentMessage> sent = shell.Sent();
        if (c.expected == nullptr) {
            EXPECT_TRUE(sent.empty()) << CStringA(c.prefix).GetString();
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text, CString(c.expected));
        EXPECT_EQ(sent[0].window, CString(u"dialog"));
        EXPECT_FALSE(sent[0].big);
        EXPECT_FALSE(sent[0].wait);
    }
}

TEST_F(DocumentWordsTest, OpeningAFileClearsTheTreePage)
{
    CLumivor& doc = MakeDocument();
    CLumivor other(shell);
    other.AddNew(BlockTypeSolid);
    const CString path = FromUtf8((folder / "other.lumivor").string().c_str());
    ASSERT_TRUE(CDocumentFile::Save(other, path, nullptr));
    shell.Forget();

    ASSERT_TRUE(CDocumentFile::Open(doc, path).ok);
    EXPECT_FALSE(shell.TextsStartingWith(u"tree,OnFileNew").empty());
}

TEST_F(EditWordsTest, APressOnTheCanvasClosesTheToolPagesPopup)
{
    CLumivor& doc = MakeCanvas();
    RecordCanvasAt(10, 10);
    doc.interaction.OnLButtonDown(10, 10, ModifierNone);
    doc.interaction.OnLButtonUp(10, 10, ModifierNone);
    const std::vector<CSentMessage> sent = shell.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].text, CString(u"close_popup_window"));
    EXPECT_EQ(sent[0].window, CString(u"tool"));
}
