// What the document's own events become on the pages: the tree page told of
// deleted blocks, a reset and an opened file, the pop-up closed by a press on
// the canvas, a picked colour relayed to the page that asked for it, and the
// canvas's delete questions in the message box.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/test_document.h"
#include "document/edit/tests/edit_fixture.h"
#include "document/file/document_file.h"
#include "document/model/tests/document_doubles.h"
#include "pages/testing/worded_pages.h"
#include "document/model/tests/document_setup.h"
#include "platform/format.h"

namespace {

// The document and shell come from the base fixture. Base classes are built before members and
// destroyed after them, so the shell outlives the page writers attached to it here.
class DocumentWordsTest : public DocumentTest {
protected:
    // Constructing this stores pointers to its two writers in the shell, which is all the tests
    // need of it, so no test names it again. Without it the shell would have no real pages to word
    // the calls, and the text checks below would have nothing to compare.
    CWordedPages worded{shell};
};

// The same wiring over the editing fixture, for tests that click on a canvas and answer message
// boxes.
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
    doc.Tree().Validate();
    // The doomed block is made both the selected and the last block, so that the null checks after
    // the deletion prove that these references were dropped and were not simply empty from the
    // start.
    CDocumentSetup(doc).SelectBlock(mask);
    CDocumentSetup(doc).SetLastBlock(mask);
    // Taken while the block still exists, because the page message and the history entry are both
    // expected to carry this id after the deletion.
    const CString id = IdText(mask);

    doc.DeleteBlock(mask);

    EXPECT_EQ(doc.BlockCount(), 1);
    EXPECT_EQ(masked->mask, nullptr);
    EXPECT_EQ(CDocumentSetup(doc).SelectedBlock(), nullptr);
    EXPECT_EQ(CDocumentSetup(doc).LastBlock(), nullptr);
    // Comparing the whole list also catches a second delete message, or one sent for the masked
    // block.
    EXPECT_EQ(shell.TextsStartingWith(u"tree,OnBlockIconDelete"),
              std::vector<CString>{CString(u"tree,OnBlockIconDelete,") + id});
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"delete_block;") + id});
    // The remaining block renders without reaching the deleted one.
    CString uri;
    EXPECT_TRUE(doc.Icon().RenderBlock(uri, *masked, false));
}

TEST_F(DocumentWordsTest, ResetPausesTheWorkersBeforeItClearsTheTree)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    doc.AddNew(BlockTypeSolid);
    doc.Tree().Validate();
    // Path, zoom and aspect get values that differ from those expected after the reset (empty, 1.0
    // and 0.75), so a reset that skipped one of them would fail.
    doc.Path() = u"/pictures/a.lumivor";
    doc.zoom = 2.0;
    doc.aspect = 1.5;
    // Starts false, so the test also fails when the clearing message is never sent.
    bool pausedAtClear = false;
    // The hook looks at the workers at the moment the message goes out. A check after the reset
    // would come too late, since by then they are expected to be running again.
    shell.onSend = [&](const CSentMessage& m) {
        if (m.text == u"tree,OnFileNew")
            pausedAtClear = fakes[0].IsPaused() && fakes[1].IsPaused() && fakes[2].IsPaused();
    };

    doc.ResetDocument(false);
    EXPECT_TRUE(pausedAtClear);
    EXPECT_EQ(doc.BlockCount(), 0);
    EXPECT_EQ(doc.Tree().count, 0);
    EXPECT_EQ(doc.aspect, 0.75);
    EXPECT_EQ(doc.zoom, 1.0);
    EXPECT_TRUE(doc.Path().IsEmpty());
    EXPECT_EQ(shell.closeCount, 1);
    EXPECT_EQ(shell.titles, std::vector<CString>{u"Lumivor"});
    for (CCountingWorker& w : fakes)
        EXPECT_FALSE(w.IsPaused());
}

TEST_F(DocumentWordsTest, PickedColourGoesToTheArmedTargetOnce)
{
    struct Case {
        // Zero leaves the picker unarmed, so a colour sent afterwards must reach no page.
        int32_t arm;
        const char16_t* prefix;
        const char16_t* expected; // null: nothing sent
    };
    // Semicolons in the prefix become commas and the colour is appended as it is, with no
    // separator added. So "set_color;0x1;" ends in a comma and gives "set_color,0x1,12,34,56",
    // while "a;b;c" runs into the red value as "c12".
    const Case cases[] = {
        {1, u"set_color;0x1;", u"set_color,0x1,12,34,56"},
        {1, u"a;b;c", u"a,b,c12,34,56"},
        {0, u"set_color;", nullptr},
    };
    for (const Case& c : cases) {
        CLumivor& doc = MakeDocument();
        // The shell is shared by the cases, so messages from making this document or from an
        // earlier case must go before the count below.
        shell.Forget();
        doc.OnPickColor(c.arm, c.prefix, u"dialog");
        doc.SendPickedColor(12, 34, 56);
        // The first colour uses up the arming, so this second one must vanish. Its different
        // numbers would show if it were sent in place of the first.
        doc.SendPickedColor(1, 2, 3);
        const std::vector<CSentMessage> sent = shell.Sent();
        if (c.expected == nullptr) {
            EXPECT_TRUE(sent.empty()) << CStringA(c.prefix).GetString();
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].text, CString(c.expected));
        EXPECT_EQ(sent[0].window, CString(u"dialog"));
        // The text is short and nobody waits for it, so it must travel in a small row.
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
    // The second document reports to the same shell. Forgetting its messages here means that a
    // clearing message found below can only come from the open.
    shell.Forget();

    ASSERT_TRUE(CDocumentFile::Open(doc, path).ok);
    EXPECT_FALSE(shell.TextsStartingWith(u"tree,OnFileNew").empty());
}

TEST_F(EditWordsTest, APressOnTheCanvasClosesTheToolPagesPopup)
{
    CLumivor& doc = MakeCanvas();
    RecordCanvasAt(10, 10);
    doc.Interaction().OnLButtonDown(10, 10, ModifierNone);
    doc.Interaction().OnLButtonUp(10, 10, ModifierNone);
    const std::vector<CSentMessage> sent = shell.Sent();
    ASSERT_FALSE(sent.empty());
    // Only the first message is checked: the pop-up must close before anything else the press
    // sends.
    EXPECT_EQ(sent[0].text, CString(u"close_popup_window"));
    EXPECT_EQ(sent[0].window, CString(u"tool"));
}

TEST_F(EditWordsTest, DeletingAPointAsksWhenTheCurveWouldBreak)
{
    CLumivor& doc = MakeCanvas();
    // The curve is a closed triangle, so losing one point would break it. ABORT keeps 3 points,
    // REMOVE_POINT leaves 2 in a block that stays, and REMOVE_BLOCK takes the block too. In the
    // last row the point stays although REMOVE_POINT is the answer waiting, because that box only
    // reports a refusal.
    const struct {
        const char16_t* answer;
        bool control;
        int blocksLeft;
        int pointsLeft;
        size_t questions;
    } cases[] = {
        {u"ABORT", false, 1, 3, 1},
        {u"REMOVE_POINT", false, 1, 2, 1},
        {u"REMOVE_BLOCK", false, 0, 0, 1},
        {u"REMOVE_POINT", true, 1, 3, 1}, // refused: a control point
    };
    for (const auto& c : cases) {
        doc.ResetDocument(true);
        shell.messages.clear();
        CBlock* block = AddBlock({{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}});
        CCurvePoint* point = block->head->points.head;
        point->flags = c.control ? kPointFixed : 0;
        shell.answers = {c.answer};
        // This only picks up the tool; the press on the point in the next step is what brings up
        // the box.
        doc.Interaction().OnDeletePoint(true);
        doc.Interaction().OnPointButtonDown(point);
        ASSERT_EQ(shell.messages.size(), c.questions);
        EXPECT_EQ(shell.messages[0].title,
                  c.control ? u"Error: Can not delete the point." : u"Warning: Delete the point?");
        EXPECT_EQ(doc.BlockCount(), c.blocksLeft) << CStringA(CString(c.answer)).GetString();
        // After REMOVE_BLOCK the pointer no longer refers to a block of the document, so it must
        // not be read.
        if (c.blocksLeft > 0) {
            EXPECT_EQ(block->head->points.count, c.pointsLeft) << CStringA(CString(c.answer)).GetString();
        }
        // A refused control point leaves the tool in hand for another try, while an answered
        // question puts it away, even when the answer was ABORT.
        EXPECT_EQ(CDocumentSetup(doc).ToolMode(), c.control ? ToolModeDeletePoint : ToolModeNone);
    }
}

TEST_F(EditWordsTest, DeletingABorderCurveAsksAndAnyOtherAnswerLeavesTheTool)
{
    CLumivor& doc = MakeCanvas();
    // The square has a single curve. REMOVE_CURVE leaves the block in the document with no curves,
    // and only REMOVE_BLOCK removes the block itself.
    const struct {
        const char16_t* answer;
        int blocks;
        int curves;
    } cases[] = {
        {u"ABORT", 1, 1},
        {u"REMOVE_CURVE", 1, 0},
        {u"REMOVE_BLOCK", 0, 0},
    };
    for (const auto& c : cases) {
        doc.ResetDocument(true);
        shell.messages.clear();
        CBlock* block = AddSquare(0.1, 0.1, 0.2);
        shell.answers = {c.answer};
        doc.Interaction().OnDeleteCurve(true);
        doc.Interaction().OnCurveClicked(block->head, 0);
        ASSERT_EQ(shell.messages.size(), 1u);
        EXPECT_EQ(shell.messages[0].text,
                  u"The curve is the border of a block. Deleting the curve destroys the block (fixable)");
        EXPECT_EQ(doc.BlockCount(), c.blocks);
        if (c.blocks > 0) {
            EXPECT_EQ(block->count, c.curves);
        }
        // The tool is put away after all three answers, ABORT included.
        EXPECT_EQ(CDocumentSetup(doc).ToolMode(), ToolModeNone);
    }
}

TEST_F(EditWordsTest, DeleteQuestionsShowTheirOwnBoxesAndKeepOnAnyOtherAnswer)
{
    CLumivor& doc = MakeCanvas();
    const char16_t* const kPointButtons = u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and "
                                          u"destroy the curve.[REMOVE_BLOCK]Delete the "
                                          u"whole block.";
    const struct {
        const char16_t* name;
        // Runs twice per case, so it must build its own block and pick up the tool again each
        // time, as the answer to the previous box put the tool away.
        std::function<void()> ask; // makes the objects and clicks with the tool
        const char16_t* title;
        const char16_t* text;
        const char16_t* buttons;
    } cases[] = {
        {u"control point",
         [&] {
             CBlock* block = AddSquare(0.1, 0.1, 0.2);
             block->head->points.head->flags = kPointFixed;
             doc.Interaction().OnDeletePoint(true);
             doc.Interaction().OnPointButtonDown(block->head->points.head);
         },
         u"Error: Can not delete the point.", u"The control point can not be deleted!", u""},
        {u"open curve of two points",
         [&] {
             CBlock* block = AddBlock({{0.1, 0.1}, {0.3, 0.1}});
             // Two points are the fewest an open curve can keep, as three are for a closed one;
             // the flag decides which of the two texts is shown.
             block->head->open = 1;
             doc.Interaction().OnDeletePoint(true);
             doc.Interaction().OnPointButtonDown(block->head->points.head);
         },
         u"Warning: Delete the point?",
         u"The open curve has only two points, and deleting the point will destroy the curve(fixable).",
         kPointButtons},
        {u"closed curve of three points",
         [&] {
             CBlock* block = AddBlock({{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}});
             doc.Interaction().OnDeletePoint(true);
             doc.Interaction().OnPointButtonDown(block->head->points.head);
         },
         u"Warning: Delete the point?",
         u"The close curve has only three points, and deleting the point will destroy the curve(fixable).",
         kPointButtons},
        {u"only curve of a block",
         [&] {
             CBlock* block = AddSquare(0.1, 0.1, 0.2);
             doc.Interaction().OnDeleteCurve(true);
             doc.Interaction().OnCurveClicked(block->head, 0);
         },
         u"Warning: Delete the curve?",
         u"The curve is the border of a block. Deleting the curve destroys the block (fixable)",
         u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and destroy the block.[REMOVE_BLOCK]Delete "
         u"the "
         u"whole block."},
        {u"border among other curves",
         [&] {
             CBlock* block = AddSquare(0.1, 0.1, 0.2);
             // With a second curve in the block, deleting the first one changes the border and
             // does not destroy the block. The text differs for that reason, and no REMOVE_BLOCK
             // button is offered.
             AddCurve(*block, {{0.15, 0.15}, {0.2, 0.15}, {0.2, 0.2}});
             doc.Interaction().OnDeleteCurve(true);
             doc.Interaction().OnCurveClicked(block->head, 0);
         },
         u"Warning: Delete the curve?",
         u"The curve is border of a block. Deleting the curve changes the block's border",
         u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and change the block border."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8Std(std::u16string_view(c.name)));
        doc.ResetDocument(true);
        shell.messages.clear();
        // A box closed without a button, and a word no button gives, keep
        // everything.
        for (const char16_t* answer : {u"", u"UNKNOWN"}) {
            shell.answers = {answer};
            c.ask();
        }
        // One box for each of the two answers; both must look the same, since the answer comes
        // after the box is worded.
        ASSERT_EQ(shell.messages.size(), 2u);
        for (const CRecordingShell::CMessageBox& box : shell.messages) {
            EXPECT_EQ(box.title, c.title);
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.buttons, c.buttons);
        }
        // Each of the two runs added one block, and neither answer may have removed it.
        EXPECT_EQ(doc.BlockCount(), 2);
        // The history is searched as well, because a deletion is recorded there under a name such
        // as "delete_block;" followed by the id.
        for (const CString& entry : HistoryTexts())
            EXPECT_FALSE(entry.View().starts_with(u"delete_")) << ToUtf8Std(entry.View());
    }
}
