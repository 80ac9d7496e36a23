/*
 * Exercises the document's effect, mask, mirror and fast hair commands against a document whose
 * workers are fakes, so nothing is really rendered. A test builds blocks, calls a command, then
 * checks three kinds of result: the command's return value, the fields of the blocks or the tool
 * mode, and the requests left with the fakes. Since setup and drawing also leave requests and
 * states behind, tests that check render requests first cancel them and mark the buffers rendered.
 * Blocks that the document did not create stand for bad arguments and must be refused unchanged.
 */
#include <gtest/gtest.h>

#include "blocks/testing/test_document.h"
#include "document/edit/effect_commands.h"
#include "document/model/tests/document_doubles.h"

namespace {

class EffectCommandsTest : public DocumentTest {
protected:
    // The base setup runs first, because the document with its fake workers is built on what it
    // prepares.
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
    }
    CLumivor& doc() { return *document; }
    CEffectCommands& commands() { return document->EffectCommands(); }

    // Gives the new block a three-point curve and enters it in the block tree, which the tests on
    // effects and options look things up in.
    CBlock* AddBlock(int32_t colorMode = ColorModeGradient)
    {
        CBlock* block = doc().AddNew(BlockTypeSolid);
        AddCurve(*block, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}});
        block->colorMode = colorMode;
        doc().Tree().FindOrAddBlockItem(block);
        return block;
    }
};

// Counts the nodes that hold the block rather than stopping at the first, so an effect stored
// twice shows as 2.
int TargetCount(const CBlock& owner, const CBlock* block)
{
    int n = 0;
    for (auto* node = owner.targets.head; node != nullptr; node = node->next)
        n += node->item == block ? 1 : 0;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Effects

TEST_F(EffectCommandsTest, AGreyBlockOverAPlainOneGoesThroughTheTree)
{
    // With a transparency block on one side, the link is found by asking the tree for what lies
    // under the plain block, while the plain block's own target list stays empty.
    CBlock* grey = AddBlock(ColorModeTransparency);
    CBlock* plain = AddBlock();
    // The mode matters to the outcome: an effect added in ToolModeAddEffector ends in
    // ToolModeShowEffector.
    doc().ToolState().mode = ToolModeAddEffector;
    ASSERT_TRUE(commands().OnEffect(grey, plain));
    EXPECT_EQ(doc().ToolState().mode, ToolModeShowEffector);
    std::vector<CBlock*> under;
    doc().Tree().ListEffecteesUnder(under, plain);
    EXPECT_EQ(under, std::vector<CBlock*>{grey});
    EXPECT_EQ(plain->targets.count, 0);
}

TEST_F(EffectCommandsTest, RepeatingAnEffectOnAGreyBlockAddsItOnce)
{
    CBlock* first = AddBlock(ColorModeTransparency);
    CBlock* second = AddBlock(ColorModeTransparency);
    // The mode after each call depends on the mode before it: the first call goes from
    // ToolModeAddEffectee to ToolModeShowEffectee, and the repeat, begun there, ends in
    // ToolModeNone. The repeat still returns true although it adds nothing.
    doc().ToolState().mode = ToolModeAddEffectee;
    ASSERT_TRUE(commands().OnEffect(first, second));
    EXPECT_EQ(doc().ToolState().mode, ToolModeShowEffectee);
    ASSERT_TRUE(commands().OnEffect(first, second));
    EXPECT_EQ(TargetCount(*second, first), 1);
    EXPECT_EQ(doc().ToolState().mode, ToolModeNone);

    // One removal must be enough to bring the count from 1 to 0, which would fail if the repeat
    // had left a second node.
    ASSERT_TRUE(commands().OnRemoveEffect(first, second));
    EXPECT_EQ(TargetCount(*second, first), 0);
}

TEST_F(EffectCommandsTest, EffectsOnForeignBlocksAreRefused)
{
    CBlock* block = AddBlock();
    // Built on the stack and never handed to the document, so the commands have to recognise it as
    // not theirs in either argument position.
    CBlockSolid foreign;
    EXPECT_FALSE(commands().OnEffect(block, &foreign));
    EXPECT_FALSE(commands().OnEffect(&foreign, block));
    EXPECT_FALSE(commands().OnRemoveEffect(block, &foreign));
}

TEST_F(EffectCommandsTest, PickModesLeaveTheOldMode)
{
    // No effect is added in between: the second command has to replace a pick mode that is still
    // on.
    commands().OnAddEffectee();
    EXPECT_EQ(doc().ToolState().mode, ToolModeAddEffectee);
    commands().OnAddEffector();
    EXPECT_EQ(doc().ToolState().mode, ToolModeAddEffector);
}

// ---------------------------------------------------------------------------
// Masks

TEST_F(EffectCommandsTest, AMaskMayNotBeItsBlockAForeignBlockOrACycle)
{
    CBlock* a = AddBlock();
    CBlock* b = AddBlock();
    CBlockSolid foreign;
    EXPECT_FALSE(commands().OnMask(a, a));
    EXPECT_FALSE(commands().OnMask(a, &foreign));
    EXPECT_FALSE(commands().OnMask(&foreign, a));
    EXPECT_EQ(a->mask, nullptr);

    // Set beforehand so that the later check proves that giving a block a mask also enables it
    // again.
    a->maskDisabled = true;
    ASSERT_TRUE(commands().OnMask(a, b));
    EXPECT_EQ(a->mask, b);
    EXPECT_FALSE(a->maskDisabled);
    EXPECT_EQ(doc().ToolState().mode, ToolModeMaskPick);
    // With b already masking a, this would close the loop a, b, a. The refusal must leave b
    // without a mask.
    EXPECT_FALSE(commands().OnMask(b, a));
    EXPECT_EQ(b->mask, nullptr);
}

TEST_F(EffectCommandsTest, MaskSettingsMarkTheRenderAndAskForAPaint)
{
    CBlock* a = AddBlock();
    CBlock* b = AddBlock();
    ASSERT_TRUE(commands().OnMask(a, b));
    // One command with the condition it must bring about; word names the case in a failure
    // message. The lambdas capture by reference, so they may only run while the test's locals
    // live.
    struct Case {
        const char* word;
        std::function<bool()> run;
        std::function<bool()> holds;
    };
    // The order counts, since all cases share one block. "out" comes before "in" so that each
    // really changes maskMode, from 1 to 2 and back to 1, and "delete" is last because the others
    // need a mask to act on.
    const Case cases[] = {
        {"out", [&] { return commands().OnBlockMaskOutValid(a); }, [&] { return a->maskMode == 2; }},
        {"in", [&] { return commands().OnBlockMaskInValid(a); }, [&] { return a->maskMode == 1; }},
        {"disable", [&] { return commands().OnBlockMaskDisable(a, true); }, [&] { return a->maskDisabled; }},
        {"delete", [&] { return commands().OnBlockMaskDelete(a); }, [&] { return a->mask == nullptr; }},
    };
    for (const Case& c : cases) {
        // Both traces are wiped before each case, otherwise the mark and the request left by the
        // previous case would satisfy the checks.
        a->renderBuffer.state = BufferRendered;
        fakes[0].Cancel();
        ASSERT_TRUE(c.run()) << c.word;
        EXPECT_TRUE(c.holds()) << c.word;
        EXPECT_EQ(a->renderBuffer.state, BufferMustRender) << c.word;
        EXPECT_EQ(fakes[0].GetPending(), 1) << c.word;
        EXPECT_EQ(fakes[0].GetPendingUrgency(), UpdateUrgencyDraft) << c.word;
    }
    EXPECT_EQ(doc().ToolState().mode, ToolModeNone);

    CBlockSolid foreign;
    EXPECT_FALSE(commands().OnBlockMaskOutValid(&foreign));
    EXPECT_FALSE(commands().OnBlockMaskEdit(&foreign));
    // A new block starts with maskMode 1, and the refused command would have made it 2.
    EXPECT_EQ(foreign.maskMode, 1);
}

TEST_F(EffectCommandsTest, MaskAddSelectsTheBlockAndStartsAFreshOptionList)
{
    CBlock* a = AddBlock();
    CBlock* b = AddBlock();
    commands().OnBlockMaskAdd(a);
    EXPECT_EQ(doc().ToolState().mode, ToolModeMaskAdd);
    EXPECT_EQ(doc().Selection().block, a);
    // Puts b into the option list by hand, so that its absence after the second OnBlockMaskAdd
    // shows that the list was started anew.
    doc().Tree().ShowBlockOptions({b});
    commands().OnBlockMaskAdd(a);
    EXPECT_FALSE(doc().Tree().HasBlockOption(b));
    ASSERT_TRUE(commands().OnBlockMaskEdit(b));
    EXPECT_EQ(doc().ToolState().mode, ToolModeMaskPick);
    EXPECT_EQ(doc().Selection().block, b);
}

// ---------------------------------------------------------------------------
// Mirrors

TEST_F(EffectCommandsTest, MirroringTwiceRestoresTheBlockAndNeverMovesFollowers)
{
    CBlock* other = AddBlock();
    CBlock* block = doc().AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.13, 0.71}, {0.37, 0.29}, {0.83, 0.47}, {0.9, 0.9}});
    // The follower's own x of 0.9 lies outside the others on purpose. Were it counted in the box,
    // the centre would be 0.515 and the first point would land on 0.90 instead of 0.83.
    CCurvePoint* follower = curve->points.tail;
    // It follows a point inside the block's box, which therefore stays put.
    follower->followed = other->head->points.tail;
    std::vector<std::pair<double, double>> before;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        before.emplace_back(p->x, p->y);

    ASSERT_TRUE(commands().OnBlockMirrorHorizontal(block));
    // The box of the follow roots spans x 0.13 .. 0.83: the centre is 0.48.
    EXPECT_DOUBLE_EQ(curve->points.head->x, 0.96 - 0.13);
    EXPECT_DOUBLE_EQ(curve->points.head->y, 0.71);
    EXPECT_EQ(follower->x, 0.9);
    EXPECT_FALSE(block->treeIconCurrent);
    // Mirroring maps x to 0.96 - x, so the box still spans 0.13 to 0.83 afterwards and the second
    // call uses the same centre. That is what makes the pair cancel out.
    ASSERT_TRUE(commands().OnBlockMirrorHorizontal(block));
    ASSERT_TRUE(commands().OnBlockMirrorVertical(block));
    ASSERT_TRUE(commands().OnBlockMirrorVertical(block));

    size_t i = 0;
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next, ++i) {
        EXPECT_DOUBLE_EQ(p->x, before[i].first) << i;
        EXPECT_DOUBLE_EQ(p->y, before[i].second) << i;
    }
    // The followed point belongs to another block and must not be moved through its follower.
    EXPECT_EQ(other->head->points.tail->x, 0.5);
}

TEST_F(EffectCommandsTest, ABlockWithoutPointsIsNotMirrored)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    EXPECT_FALSE(commands().OnBlockMirrorVertical(block));
    // The refusal has to come before any worker is paused.
    for (CCountingWorker& w : fakes)
        EXPECT_EQ(w.pauses, 0);
}

// ---------------------------------------------------------------------------
// Fast hair

TEST_F(EffectCommandsTest, FastHairChangesOnlyOnAChangeAndRendersHairAgain)
{
    CBlock* hair = doc().AddNew(BlockTypeHair);
    CBlock* solid = AddBlock();
    // The solid block is the control: it starts out rendered like the hair block and has to stay
    // so.
    hair->renderBuffer.state = BufferRendered;
    solid->renderBuffer.state = BufferRendered;
    fakes[0].Cancel();

    // The setting is already off, so this must neither store a value, nor mark a buffer, nor ask
    // for a paint.
    commands().OnFastPaintHair(false);
    bool stored = false;
    // The return value tells whether a setting was stored at all; the setting itself arrives in
    // the argument.
    EXPECT_FALSE(LoadHairFast(stored));
    EXPECT_EQ(hair->renderBuffer.state, BufferRendered);
    EXPECT_EQ(fakes[0].GetPending(), 0);

    commands().OnFastPaintHair(true);
    EXPECT_TRUE(doc().IsFastHair());
    ASSERT_TRUE(LoadHairFast(stored));
    EXPECT_TRUE(stored);
    EXPECT_EQ(hair->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(solid->renderBuffer.state, BufferRendered);
    EXPECT_EQ(fakes[0].GetPending(), 1);
}
