// The canvas words through the real dispatcher on a real document whose
// canvas sends its own commands back into that dispatcher: the tool words set
// their modes, a new block word enters its creation mode and "command_none"
// leaves it, a key from the pages runs its shortcut, the footer words finish
// only the edit they were shown for, and what the canvas sends from inside a
// running command still runs, in order.
#include <gtest/gtest.h>

#include "blocks/block_type.h"
#include "blocks/testing/test_document.h"
#include "commands/dispatcher.h"
#include "commands/document_command_target.h"
#include "commands/tests/command_doubles.h"
#include "document/edit/canvas_interaction.h"
#include "document/model/tests/document_doubles.h"
#include "document/model/tests/document_setup.h"
#include "foundation/text/dictionary.h"

namespace {

// The program's side of the canvas: every command goes to the dispatcher.
class CDispatchingSink : public CCanvasCommandSink {
public:
    void DispatchCommand(const CString& command) override
    {
        sent.push_back(command);
        dispatcher->DispatchShellCommand(command);
    }
    bool IsChannelReady() const override { return true; }
    bool IsDialogShown() const override { return false; }
    bool IsColorWindowShown() const override { return false; }
    void ShowNoEditNotice() override {}
    void PostSaveMessage() override {}

    CDispatcher* dispatcher = nullptr;
    std::vector<CString> sent;
};

class CanvasWords : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
        block = document->AddNew(BlockTypeSolid);
        curve = AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
        document->Tree().FindOrAddBlockItem(block);
        target = std::make_unique<CDocumentCommandTarget>(*document);
        dispatcher = std::make_unique<CDispatcher>(*target, host);
        sink.dispatcher = dispatcher.get();
        document->Interaction().SetCommandSink(&sink);
    }
    void TearDown() override
    {
        document->Interaction().SetCommandSink(nullptr);
        DocumentTest::TearDown();
    }
    void Run(const CString& text) { dispatcher->DispatchShellCommand(text); }
    void Select(CBlock* b, CCurve* c)
    {
        CDocumentSetup(*document).SelectBlock(b);
        CDocumentSetup(*document).SelectCurve(c);
        b->SetSelected(true);
    }

    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    CCallLog log;
    CRecordingHost host{log};
    CDispatchingSink sink;
    std::unique_ptr<CDocumentCommandTarget> target;
    std::unique_ptr<CDispatcher> dispatcher;
};

TEST_F(CanvasWords, ToolWordsSetTheirModes)
{
    Select(block, nullptr);
    const struct {
        const char16_t* text;
        int32_t mode;
    } cases[] = {
        {u"move;1", ToolModeMove},
        {u"zoom;1", ToolModeZoom},
        {u"rotate;1", ToolModeRotate},
        {u"rotate;0", ToolModeNone},
        {u"insert_point;1", ToolModeInsertPoint},
        {u"delete_point;1", ToolModeDeletePoint},
        {u"delete_curve;1", ToolModeDeleteCurve},
        {u"delete_block;1", ToolModeDeleteBlock},
        {u"delete_block;0", ToolModeNone},
        {u"new_star_block", ToolModeNewStar},
        {u"command_none", ToolModeNone},
        {u"new_fur_block", ToolModeNewHair},
        // A right click leaves a picking tool.
        {u"insert_point;1", ToolModeInsertPoint},
        {u"on_mouse_right_clicked", ToolModeNone},
        // A star has 3 to 7 arms: the word is refused and nothing starts.
        {u"new_star_block_angle;9", ToolModeNone},
        // Only a classic block in the making is cancelled.
        {u"cancel_new_classic_block", ToolModeNone},
    };
    for (const auto& c : cases) {
        Run(c.text);
        EXPECT_EQ(CDocumentSetup(*document).ToolMode(), c.mode) << ToUtf8(c.text).GetString();
    }
}

TEST_F(CanvasWords, ANewBlockWordEntersItsModeAndCommandNoneLeavesIt)
{
    const int32_t blocks = document->BlockCount();
    // Left without points, the new block goes again.
    Run(u"new_snake_block");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNewClassic);
    EXPECT_EQ(document->BlockCount(), blocks + 1);
    Run(u"command_none");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNone);
    EXPECT_EQ(document->BlockCount(), blocks);
    // With enough points the finish keeps it and records it.
    Run(u"new_solid_block");
    CBlock* made = CDocumentSetup(*document).SelectedBlock();
    ASSERT_NE(made, nullptr);
    const int xy[] = {100, 100, 300, 100, 300, 300};
    document->Interaction().AppendPointArray(xy, 3);
    Run(u"new_step_by_step_block_finish");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNone);
    EXPECT_TRUE(document->IsBlockValid(made));
    ASSERT_FALSE(HistoryTexts().empty());
    EXPECT_TRUE(HistoryTexts().back().View().starts_with(u"create_block_step_by_step;"));
}

// Every word of the block type list: a classic type is placed from its
// prototype, any other drawn point by point from a first curve of its own.
TEST_F(CanvasWords, EveryTypesWordStartsABlockOfItsType)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        if (type->newBlock.word == nullptr)
            continue;
        SCOPED_TRACE(ToUtf8(CString(type->newBlock.word)).GetString());
        Run(type->newBlock.word);
        CBlock* made = CDocumentSetup(*document).SelectedBlock();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->typeCode, type->code);
        if (type->newBlock.classic) {
            EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNewDefault);
            Run(u"cancel_new_classic_block");
        } else {
            EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNewClassic);
            ASSERT_NE(made->head, nullptr);
            EXPECT_EQ(made->head->open != 0, type->newBlock.open);
            EXPECT_EQ(made->head->name, Translated(CString(type->newBlock.firstCurveName)));
            Run(u"command_none");
        }
        EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNone);
    }
}

TEST_F(CanvasWords, AKeyFromThePagesRunsItsShortcut)
{
    // Q starts a hilltop block through the word it sends back.
    Run(u"on_keyboard_key_pressed;81");
    EXPECT_EQ(sink.sent, std::vector<CString>{u"new_hilltop_block"});
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNewClassic);
    // Keys do nothing while a tool is active.
    Run(u"on_keyboard_key_pressed;65");
    EXPECT_EQ(sink.sent.size(), 1u);
    Run(u"command_none");
    // A: everything selected.
    Run(u"on_keyboard_key_pressed;65");
    EXPECT_TRUE(block->selected);
}

TEST_F(CanvasWords, FooterWordsFinishOnlyTheEditTheyWereShownFor)
{
    // Out of its mode a footer word does nothing: no fix is recorded.
    Select(block, curve);
    for (const char16_t* word : {u"new_curve_finish", u"fix_block_finish", u"fix_curve_finish"})
        Run(word);
    EXPECT_TRUE(HistoryTexts().empty());
    EXPECT_EQ(block->head, curve);

    // A curve edit with too few points loses its curve; one with enough keeps it.
    CCurve* started = AddCurve(*block, {{0.2, 0.2}});
    started->creating = 1;
    Select(block, started);
    CDocumentSetup(*document).SetToolMode(ToolModeCurveEdit);
    Run(u"fix_curve_finish");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeCurveEdit);
    Run(u"new_curve_finish");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNone);
    EXPECT_EQ(document->FindBlockOfCurve(started), nullptr);

    CCurve* drawn = AddCurve(*block, {{0.2, 0.2}, {0.3, 0.2}, {0.3, 0.3}});
    drawn->creating = 1;
    Select(block, drawn);
    CDocumentSetup(*document).SetToolMode(ToolModeCurveEdit);
    Run(u"new_curve_finish");
    EXPECT_EQ(document->FindBlockOfCurve(drawn), block);
    EXPECT_EQ(drawn->creating, 0);

    // A fix of the block ends by its own footer word, and is recorded.
    Run(u"fix_block;" + IdText(block));
    ASSERT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeFixBlock);
    Run(u"fix_curve_finish");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeFixBlock);
    Run(u"fix_block_finish");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNone);
    ASSERT_FALSE(HistoryTexts().empty());
    EXPECT_TRUE(HistoryTexts().back().View().starts_with(u"fix_block"));
}

// ---------------------------------------------------------------------------
// What the canvas sends while a command runs

class CanvasReentry : public CanvasWords {
protected:
    void SetUp() override
    {
        CanvasWords::SetUp();
        other = document->AddNew(BlockTypeSolid);
        AddCurve(*other, {{0.3, 0.3}, {0.8, 0.3}, {0.8, 0.8}});
        document->Tree().FindOrAddBlockItem(other);
    }
    // Mode 21 with the other block offered as an effector of the block (both
    // transparency blocks, linked by the block's target list).
    void OfferEffector()
    {
        block->colorMode = ColorModeTransparency;
        other->colorMode = ColorModeTransparency;
        Select(block, nullptr);
        CDocumentSetup(*document).SetToolMode(ToolModeAddEffector);
        document->Tree().ShowBlockOptions({other});
    }
    CString EffectText() const { return u"effect;" + IdText(other) + u";" + IdText(block); }

    CBlock* other = nullptr;
};

TEST_F(CanvasReentry, AClickInEffectorModeLinksThroughTheDispatcherAndIsRecorded)
{
    OfferEffector();
    document->OnBlockClicked(other);
    EXPECT_EQ(sink.sent, std::vector<CString>{EffectText()});
    EXPECT_TRUE(document->Tree().IsEffectLinked(other, block));
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeShowEffector);
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{EffectText()});
}

TEST_F(CanvasWords, WhatTheCanvasSendsInsideARunningCommandRunsWhenItHasReturned)
{
    // A block drawn point by point with the weight preset pending; a new
    // block word finishes it, and the preset's word, sent while that word
    // still runs, waits for it and then reaches the finished block, not the
    // one just started.
    Run(u"new_solid_block");
    CBlock* finished = CDocumentSetup(*document).SelectedBlock();
    const int xy[] = {100, 100, 300, 100, 300, 300};
    document->Interaction().AppendPointArray(xy, 3);
    document->Interaction().pendingPreset = 1;
    Run(u"new_hilltop_block");
    EXPECT_EQ(CDocumentSetup(*document).ToolMode(), ToolModeNewClassic);
    ASSERT_TRUE(document->IsBlockValid(finished));
    EXPECT_NE(CDocumentSetup(*document).SelectedBlock(), finished);
    EXPECT_EQ(finished->colorMode, ColorModeBrightness);
    const std::vector<CString> history = HistoryTexts();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(history[0].View().starts_with(u"create_block_step_by_step;"));
    EXPECT_EQ(history[1], u"block_set_color_type;" + IdText(finished) + u";1");
    EXPECT_EQ(history[2], u"block_set_gradient_type_branch;" + IdText(finished) + u";0");
}

TEST_F(CanvasReentry, APresetKeyFromThePagesSetsTheBlockUpBeforeItsColourPageAnswers)
{
    Select(block, nullptr);
    // D: the dye preset. While its colour page runs, the block is already
    // dyed and the page's live answers reach it at once.
    int modals = 0;
    host.duringModal = [&] {
        ++modals;
        EXPECT_EQ(block->colorMode, ColorModeDye);
        Run(u"#block_set_dye_2;" + IdText(block) + u";10;20;30;255;0");
        EXPECT_EQ(block->dyePair.second.red, 10);
    };
    Run(u"on_keyboard_key_pressed;68");
    EXPECT_EQ(modals, 1);
    EXPECT_EQ(block->colorMode, ColorModeDye);
    EXPECT_EQ(block->dyePair.second.green, 20);
}

} // namespace
