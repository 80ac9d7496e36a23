// The dispatcher over the real document: ids resolve only to the document's
// own objects of the right kind, with the block and curve they belong to, and
// the operations the document has today run through it.
#include <gtest/gtest.h>

#include "blocks/testing/test_document.h"
#include "commands/dispatcher.h"
#include "commands/document_command_target.h"
#include "commands/tests/command_doubles.h"
#include "document/model/tests/document_doubles.h"

namespace {

uint32_t IdOf(const CStreamObject* object)
{
    return object->GetStreamId();
}

class DocumentTarget : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
        first = document->AddNew(BlockTypeSolid);
        firstCurve = AddCurve(*first, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
        second = document->AddNew(BlockTypeSolid);
        secondCurve = AddCurve(*second, {{0.2, 0.2}, {0.7, 0.2}, {0.7, 0.7}});
        target = std::make_unique<CDocumentCommandTarget>(*document);
        dispatcher = std::make_unique<CDispatcher>(*target, host);
    }
    void Run(const CString& text) { dispatcher->DispatchShellCommand(text); }

    CBlock* first = nullptr;
    CCurve* firstCurve = nullptr;
    CBlock* second = nullptr;
    CCurve* secondCurve = nullptr;
    CCallLog log;
    CRecordingHost host{log};
    std::unique_ptr<CDocumentCommandTarget> target;
    std::unique_ptr<CDispatcher> dispatcher;
};

TEST_F(DocumentTarget, IdsResolveToTheirOwnBlockAndCurve)
{
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    CCurvePoint* point = secondCurve->points.head->next;
    EXPECT_EQ(target->ResolvePoint(IdOf(point), block, curve), point);
    EXPECT_EQ(block, second);
    EXPECT_EQ(curve, secondCurve);
    block = nullptr;
    EXPECT_EQ(target->ResolveCurve(IdOf(firstCurve), block), firstCurve);
    EXPECT_EQ(block, first);
    // Another kind, or nothing at all, resolves to null.
    EXPECT_EQ(target->ResolveBlock(IdOf(firstCurve)), nullptr);
    EXPECT_EQ(target->ResolveCurve(IdOf(first), block), nullptr);
    EXPECT_EQ(target->ResolvePoint(IdOf(secondCurve), block, curve), nullptr);
    EXPECT_EQ(target->ResolveTreeItem(IdOf(first)), nullptr);
    EXPECT_EQ(target->ResolveBlock(0), nullptr);
}

TEST_F(DocumentTarget, ObjectsThatLeftTheDocumentResolveToNothing)
{
    CCurvePoint* point = secondCurve->points.head;
    const uint32_t blockId = IdOf(second), curveId = IdOf(secondCurve), pointId = IdOf(point);
    document->DeleteBlock(second);
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    EXPECT_EQ(target->ResolveBlock(blockId), nullptr);
    EXPECT_EQ(target->ResolveCurve(curveId, block), nullptr);
    EXPECT_EQ(target->ResolvePoint(pointId, block, curve), nullptr);
    // A block that never was the document's is no block of it either.
    CLumivor other(shell);
    CBlock* stranger = other.AddNew(BlockTypeSolid);
    EXPECT_EQ(target->ResolveBlock(IdOf(stranger)), nullptr);
}

TEST_F(DocumentTarget, PointBreakAndVisibilityChangeTheirObjectAndRecord)
{
    CCurvePoint* point = firstCurve->points.head->next;
    first->treeIconCurrent = true;
    Run(u"point_break;" + IdText(point) + u";1");
    EXPECT_EQ(point->breakPoint, 1);
    EXPECT_FALSE(first->treeIconCurrent);
    Run(u"#block_visible;" + IdText(second) + u";0");
    EXPECT_FALSE(second->visible);
    const std::vector<CString> texts = HistoryTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], u"block_visible;" + IdText(second) + u";0");
}

TEST_F(DocumentTarget, TreeRenameKeepsAPercentSignOfTheName)
{
    CTreeItem* item = document->tree.FindOrAddBlockItem(first);
    // The page escapes "50%" as "50%25"; the name must not be unescaped twice.
    Run(u"tree_on_rename;" + IdText(item) + u";50%2541");
    EXPECT_EQ(first->name, CString(u"50%41"));
}

TEST_F(DocumentTarget, AFailedOpenFromTheCommandLineShowsThePathEscaped)
{
    host.commandLine = {u"lumivor", u"/no/such/<b>.lumivor"};
    for (const char16_t* page : {u"intialize;tool", u"intialize;dialog", u"intialize;color_select"})
        Run(page);
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_NE(
        shell.messages[0].text.Find(u"Unable to open file from command line: /no/such/&lt;b&gt;.lumivor"), -1)
        << ToUtf8(shell.messages[0].text).GetString();
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{u"file_open;/no/such/<b>.lumivor"});
}

TEST_F(DocumentTarget, EffectAndMaskRefuseABlockOnItself)
{
    Run(u"effect;" + IdText(first) + u";" + IdText(first));
    Run(u"mask;" + IdText(first) + u";" + IdText(first));
    EXPECT_EQ(first->mask, nullptr);
    Run(u"mask;" + IdText(first) + u";" + IdText(second));
    EXPECT_EQ(first->mask, second);
}

} // namespace
