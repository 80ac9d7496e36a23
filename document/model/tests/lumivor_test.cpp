/*
 * Exercises the whole document: construction from saved settings, the block factory, the edit
 * bracket around the workers, lookups, selection, deletions, effects, masks and painting. The
 * tests use either a document with its real threads, which run only after Start and are stopped
 * before the test ends, or one whose workers are counting doubles that record pauses and pending
 * requests. Blocks are added to the document first, and tests that paint or use the tree's records
 * bring the tree up to date with Validate before going on. Results are read back from the
 * document's state, from the recording shell, from the history's texts, or from pixels copied out
 * of a finished pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/test_document.h"
#include "foundation/testing/sanitizer.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/dictionary.h"

namespace {

// Whether another thread could take the lock now.
bool IsLockFree(CCriticalSection& lock)
{
    bool taken = false;
    // The attempt runs on a thread of its own because a lock that its owner may enter again would
    // look free to the thread holding it. The join comes before taken is read, so the plain bool
    // is not shared between running threads.
    std::thread([&] {
        taken = lock.TryEnter();
        // A lock that was taken must be given back on the thread that took it; otherwise the probe
        // itself would leave it held.
        if (taken)
            lock.Leave();
    }).join();
    return taken;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction, settings and the block factory

TEST_F(DocumentTest, FreshDocumentHasTheDocumentedDefaults)
{
    CLumivor& doc = MakeDocument();
    EXPECT_EQ(doc.BlockCount(), 0);
    EXPECT_EQ(doc.Tree().count, 0);
    EXPECT_EQ(doc.ToolState().panelTab, PanelTabAddBlock);
    EXPECT_EQ(doc.Selection().segment, -1);
    EXPECT_EQ(doc.aspect, 0.75);
    EXPECT_EQ(doc.ExportSettings().size, 1024);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    EXPECT_EQ(doc.WorkId(), (std::array<uint8_t, 16>{}));
    EXPECT_TRUE(doc.ExportSettings().tablecloth);
    EXPECT_TRUE(doc.ExportSettings().canvas);
    EXPECT_TRUE(doc.ExportSettings().backgroundImage);
    EXPECT_TRUE(doc.PickRelay().hideWindow);
    EXPECT_FALSE(doc.FastHair());
    // Making the document also registers it as the current block document, and its follow list as
    // the current follow list, so code that reaches either through GetCurrent finds this one.
    EXPECT_EQ(CBlockDocument::GetCurrent(), &doc);
    EXPECT_EQ(CFollowList::GetCurrent(), &doc.FollowList());
}

TEST_F(DocumentTest, SavedSettingsReplaceTheDefaults)
{
    // The settings are saved before the document is made, because it takes them up while being
    // built. Each value is the opposite of the default checked in the test above, so a setting
    // that was not loaded shows.
    SaveExportWithTablecloth(false);
    SaveExportWithCanvas(false);
    SaveExportWithBackground(false);
    SavePickColorHideWindow(false);
    SaveHairFast(true);
    CLumivor& doc = MakeDocument();
    EXPECT_FALSE(doc.ExportSettings().tablecloth);
    EXPECT_FALSE(doc.ExportSettings().canvas);
    EXPECT_FALSE(doc.ExportSettings().backgroundImage);
    EXPECT_FALSE(doc.PickRelay().hideWindow);
    EXPECT_TRUE(doc.FastHair());
    // The same setting is read a second way, and both must agree.
    EXPECT_TRUE(doc.IsFastHair());
}

// A painter working in Chinese reads the new blocks' names in Chinese.
TEST_F(DocumentTest, NewBlocksAreNamedInThePaintersLanguage)
{
    CLumivor& doc = MakeDocument();
    const struct {
        int32_t id;
        const char16_t* name;
    } cases[] = {
        {1, u"\u65B0\u5EFA\u5B9E\u5FC3\u56FE\u5757"}, // 新建实心图块
        {3, u"\u65B0\u5EFA\u86C7\u5F62\u56FE\u5757"}, // 新建蛇形图块
        {4, u"\u65B0\u5EFA\u5706\u73AF\u56FE\u5757"}, // 新建圆环图块
        {5, u"\u65B0\u5EFA\u5C71\u4E18\u56FE\u5757"}, // 新建山丘图块
    };
    // The language changes after the document exists, so the names must be looked up when AddNew
    // runs and not when the document is built.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    for (const auto& c : cases)
        EXPECT_EQ(doc.AddNew(c.id)->name, CString(c.name)) << c.id;
    // The dictionary is shared beyond this test, and others compare English names, so English is
    // put back. The expectations above do not end the test when a name differs, so this line still
    // runs.
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
}

// Goes through ids 1 to 10 in order, each of which must land at the tail with its own type code
// and type name, then checks the starting values the factory gives to some of the types.
TEST_F(DocumentTest, AddNewCreatesTheTypesOfTheTableAtTheTail)
{
    CLumivor& doc = MakeDocument();
    struct Case {
        int32_t id;
        const char16_t* name; // null: the type's own
    };
    const Case cases[] = {{1, u"New solid block"},
                          {2, nullptr},
                          {3, u"New snake block"},
                          {4, u"New ring block"},
                          {5, u"New hilltop block"},
                          {6, nullptr},
                          {7, nullptr},
                          {8, nullptr},
                          {9, nullptr},
                          {10, nullptr}};
    for (const Case& c : cases) {
        // A null block ends the test here, since the lines below read through the pointer.
        CBlock* block = doc.AddNew(c.id);
        ASSERT_NE(block, nullptr) << c.id;
        EXPECT_EQ(block->typeCode, c.id);
        EXPECT_EQ(doc.AllBlocks().back(), block) << c.id;
        if (c.name != nullptr) {
            EXPECT_EQ(block->name, CString(c.name)) << c.id;
        }
        CString typeName;
        block->GetTypeName(typeName);
        EXPECT_EQ(typeName, CString(CBlock::TypeNameOf(c.id)));
    }
    // The document began empty and each block went to the tail, so the block with id n stands at
    // index n - 1: the snake with id 3 at 2, the hilltop at 4, the eyebrow at 8 and the eyelash at
    // 9.
    auto* snake = dynamic_cast<CBlockSnake*>(doc.AllBlocks()[2]);
    ASSERT_NE(snake, nullptr);
    EXPECT_FALSE(snake->startTipConnectable);
    EXPECT_FALSE(snake->endTipConnectable);
    auto* hilltop = dynamic_cast<CBlockHilltop*>(doc.AllBlocks()[4]);
    ASSERT_NE(hilltop, nullptr);
    EXPECT_EQ(hilltop->topAuto, 1);
    EXPECT_EQ(hilltop->enlarge, 1.0);
    auto* eyebrow = dynamic_cast<CBlockEyebrow*>(doc.AllBlocks()[8]);
    ASSERT_NE(eyebrow, nullptr);
    EXPECT_EQ(eyebrow->startThicknessRate, 0.5);
    EXPECT_EQ(eyebrow->endThicknessRate, 0.25);
    auto* eyelash = dynamic_cast<CBlockEyelash*>(doc.AllBlocks()[9]);
    ASSERT_NE(eyelash, nullptr);
    EXPECT_EQ(eyelash->bunchCount, 0.5);
    EXPECT_EQ(eyelash->randomDirection, 0.0);
    EXPECT_EQ(eyelash->density, 0.3);
    EXPECT_EQ(eyelash->randomLength, 0.0);
}

TEST_F(DocumentTest, AddNewOutsideTheTableCreatesNothing)
{
    CLumivor& doc = MakeDocument();
    // 0 lies just below the first id, 99 beyond the last and -1 is negative. The count is checked
    // as well as the result, since a refused id must not leave a half-made block in the list.
    for (int32_t id : {0, 99, -1}) {
        EXPECT_EQ(doc.AddNew(id), nullptr) << id;
        EXPECT_EQ(doc.BlockCount(), 0) << id;
    }
    // Creation by type name goes through the same factory.
    CBlock* ring = CBlock::CreateFromTypeName(u"ring", &doc);
    ASSERT_NE(ring, nullptr);
    // The count shows that the new block has joined the document passed in, not merely that an
    // object was created.
    EXPECT_EQ(doc.BlockCount(), 1);
}

// ---------------------------------------------------------------------------
// Workers: start, stop, the edit bracket

TEST_F(DocumentTest, EditBracketPausesEachWorkerOnceAndRestartsItAtFullQuality)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0, 0}, {1, 0}, {1, 1}});
    // Both buffers are marked as rendered by hand, so that the change to BufferMustRender after
    // EndEdit can be seen.
    block->renderBuffer.state = BufferRendered;
    block->iconBuffer.state = BufferRendered;

    EXPECT_EQ(doc.BeginEdit(block, curve), block);
    for (CCountingWorker& w : fakes) {
        EXPECT_EQ(w.pauses, 1);
        EXPECT_TRUE(w.IsPaused());
    }
    // This thread holds both locks while the bracket is open, so a render on another thread cannot
    // read the block halfway through a change.
    EXPECT_FALSE(IsLockFree(block->renderLock));
    EXPECT_FALSE(IsLockFree(block->iconLock));

    doc.EndEdit();
    // The pause count is still 1, so EndEdit lets the workers go on without pausing them again,
    // and each is left with exactly one request at full urgency.
    for (CCountingWorker& w : fakes) {
        EXPECT_EQ(w.pauses, 1);
        EXPECT_FALSE(w.IsPaused());
        EXPECT_EQ(w.GetPending(), 1);
        EXPECT_EQ(w.GetPendingUrgency(), UpdateUrgencyFull);
    }
    EXPECT_TRUE(IsLockFree(block->renderLock));
    EXPECT_TRUE(IsLockFree(block->iconLock));
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(block->iconBuffer.state, BufferMustRender);
    // The bracket forgets its block and curve, so nothing later can reach them through the edit
    // state after they have been deleted.
    EXPECT_EQ(doc.EditState().block, nullptr);
    EXPECT_EQ(doc.EditState().curve, nullptr);
}

// With a null block the workers are still paused once, but no block lock is taken and no buffer is
// marked for rendering.
TEST_F(DocumentTest, EditBracketWithoutABlockTouchesNoBlock)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    block->renderBuffer.state = BufferRendered;
    doc.BeginEdit(nullptr, nullptr);
    EXPECT_TRUE(IsLockFree(block->renderLock));
    doc.EndEdit();
    EXPECT_EQ(block->renderBuffer.state, BufferRendered);
    for (CCountingWorker& w : fakes)
        EXPECT_EQ(w.pauses, 1);
}

// A hilltop's automatic top is in place when an edit ends, before any render:
// renders then find it there and only read it.
TEST_F(DocumentTest, AnEditLeavesTheAutomaticTopAtTheOutlineCentre)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* hilltop = doc.AddNew(BlockTypeHilltop);
    CCurve* outline = AddCurve(*hilltop, {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.6}, {0.2, 0.6}});
    hilltop->OnEdited();
    // The second curve is the one OnEdited added to hold the top; the first is the outline.
    ASSERT_EQ(hilltop->count, 2);
    // The pointer is kept across the edit, so the top has to be moved in place: a point made anew
    // would leave this one stale.
    const CCurvePoint* top = hilltop->tail->points.head;

    doc.BeginEdit(hilltop, outline);
    outline->points.head->x = 0.0;
    outline->points.head->y = 0.0;
    doc.EndEdit();
    // The outline is now (0, 0), (0.6, 0.2), (0.6, 0.6), (0.2, 0.6). Each coordinate adds up to
    // 1.4, and 1.4 / 4 = 0.35. The middle of the bounding box would be 0.3, so the expected value
    // tells the two centres apart.
    EXPECT_DOUBLE_EQ(top->x, 0.35);
    EXPECT_DOUBLE_EQ(top->y, 0.35);
}

// Marks the block's buffers and notifies the workers outside any bracket. It suits changes that
// are already complete, since no worker is held back while it runs.
TEST_F(DocumentTest, InvalidateAndRenderNotifiesWithoutPausing)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    block->renderBuffer.state = BufferRendered;
    block->iconBuffer.state = BufferRendered;
    doc.InvalidateAndRender(UpdateUrgencyFull, block, nullptr);
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
    EXPECT_EQ(block->iconBuffer.state, BufferMustRender);
    for (CCountingWorker& w : fakes) {
        EXPECT_EQ(w.pauses, 0);
        EXPECT_EQ(w.GetPending(), 1);
        EXPECT_EQ(w.GetPendingUrgency(), UpdateUrgencyFull);
    }
}

// A setter changes a block that renders may be reading: the document runs it
// with every worker paused and the block's two locks held, and a drag's
// preview request survives the pause instead of turning into a full render.
TEST_F(DocumentTest, SetterCommandsRunWithWorkersPausedAndKeepTheirUrgency)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeEyebrow);
    struct CSeen {
        bool paused = true;
        bool renderLocked = true;
        bool iconLocked = true;
    };
    // Both variables are static because the table's entry is a lambda without captures, which can
    // still name static locals.
    static CSeen seen;
    static CCountingWorker* firstWorker = nullptr;
    // Set on each run, because the static pointer outlives the fixture's workers and would
    // otherwise keep pointing at those of an earlier run.
    firstWorker = &fakes[0];
    const SSetter table[] = {
        {BlockTypeEyebrow, u"Eyebrow::Probe", ESetterKind::kDouble, [](CBlock& b, const SSetterArgs& args) {
             seen.paused = firstWorker->IsPaused();
             seen.renderLocked = !IsLockFree(b.renderLock);
             seen.iconLocked = !IsLockFree(b.iconLock);
             MarkAfterSet(b, args);
         }}};
    SSetterCommand command;
    command.kind = ESetterKind::kDouble;
    command.blockId = block->GetStreamId();
    // The id is worked out from the entry's place in this table, so the dispatch below is given
    // the same table to find the entry again.
    command.setterId = SetterId(&table[0], table);
    command.value = 0.25;
    // A value that is not final is one passed during a drag, which asks for a preview rather than
    // a full render.
    command.final = false;

    // What a drag's notification leaves pending on a worker that was not paused.
    CCountingWorker reference;
    // The expected urgency is taken from a worker that was never paused instead of being written
    // down. The assertion after it makes sure that it differs from a full render; if they were
    // equal, the comparison at the end would prove nothing.
    reference.Notify(UpdateUrgencyDragPreview);
    ASSERT_NE(reference.GetPendingUrgency(), UpdateUrgencyFull);

    ASSERT_TRUE(DispatchSetterCommand(doc, command, table));
    EXPECT_TRUE(seen.paused);
    EXPECT_TRUE(seen.renderLocked);
    EXPECT_TRUE(seen.iconLocked);
    EXPECT_TRUE(IsLockFree(block->renderLock));
    EXPECT_TRUE(IsLockFree(block->iconLock));
    for (CCountingWorker& w : fakes) {
        EXPECT_EQ(w.pauses, 1);
        EXPECT_FALSE(w.IsPaused());
        EXPECT_EQ(w.GetPending(), 1);
        EXPECT_EQ(w.GetPendingUrgency(), reference.GetPendingUrgency());
    }
}

TEST_F(DocumentTest, RealWorkersPauseInsideTheBracketAndStopOnce)
{
    CLumivor& doc = MakeDocument();
    doc.Start();
    doc.BeginEdit(nullptr, nullptr);
    // Checked right after BeginEdit and without waiting, so the call may return only once the
    // threads have really paused.
    EXPECT_TRUE(doc.PaintThread().IsPaused());
    EXPECT_TRUE(doc.ControlThread().IsPaused());
    EXPECT_TRUE(doc.Tree().IsPaused());
    doc.EndEdit();
    EXPECT_FALSE(doc.PaintThread().IsPaused());
    EXPECT_FALSE(doc.Tree().IsPaused());

    doc.StopBackgroundThreads();
    EXPECT_TRUE(doc.PaintThread().IsStopped());
    EXPECT_TRUE(doc.ControlThread().IsStopped());
    EXPECT_TRUE(doc.Tree().IsStopped());
    // A second stop and the destructor find every thread stopped.
    doc.StopBackgroundThreads();
    document.reset();
}

// An edit while the paint thread begins a pass over a picture of many blocks:
// the pass lists and counts the blocks before it renders any, and must let
// the edit in at once, not after a walk of the tree for every block (which
// froze the window for seconds).
TEST_F(DocumentTest, AnEditWhileAPassOverManyBlocksBeginsIsLetInAtOnce)
{
    CLumivor& doc = MakeDocument();
    constexpr int kBlocks = 20000;
    // The tree is filled before Start, while no worker is walking it, so no bracket is needed
    // here.
    for (int i = 0; i < kBlocks; ++i)
        doc.Tree().AddNew()->block = doc.AddNew(BlockTypeSolid);
    doc.Start();
    doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    // Either sign will do: a quick pass may already have finished before the polling catches it
    // busy, and waiting for busy alone could then time out.
    ASSERT_TRUE(WaitUntil([&] { return doc.PaintThread().IsBusy() || doc.PaintThread().newPicture.load(); }));
    // Only BeginEdit is timed, since that is where the caller waits for the paint thread to give
    // way.
    const auto start = std::chrono::steady_clock::now();
    doc.BeginEdit(nullptr, nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    doc.EndEdit();
    // The sanitizer trees run the same walk several times slower.
    EXPECT_LT(waited, std::chrono::seconds(kUnderSanitizer ? 10 : 1));
    // The pass that follows the edit ends with the picture.
    EXPECT_TRUE(WaitUntil([&] { return doc.PaintThread().newPicture.load(); }));
    doc.StopBackgroundThreads();
}

// Stopping must not wait for an answer from threads that were never started, and a second stop
// followed by the destructor must be harmless too.
TEST_F(DocumentTest, ADocumentThatNeverStartedStopsAtOnce)
{
    CLumivor& doc = MakeDocument();
    doc.StopBackgroundThreads();
    doc.StopBackgroundThreads();
    document.reset();
}

TEST_F(DocumentTest, PictureReadyGoesToTheShell)
{
    CLumivor& doc = MakeDocument();
    doc.GetPaintSource().OnScreenPictureReady();
    EXPECT_EQ(shell.pictureReady, 1);
    // The cast gives the address of the document's base part, which is what the paint source hands
    // out as a reference.
    EXPECT_EQ(&doc.GetPaintSource().GetBlockDocument(), static_cast<CBlockDocument*>(&doc));
}

// ---------------------------------------------------------------------------
// Lookups

TEST_F(DocumentTest, LookupsByIdAcceptOnlyMembers)
{
    CLumivor& doc = MakeDocument();
    CBlock* a = doc.AddNew(BlockTypeSolid);
    CBlock* b = doc.AddNew(BlockTypeSolid);
    CCurve* curveA = AddCurve(*a, {{0, 0}, {1, 0}, {1, 1}});
    CCurve* curveB = AddCurve(*b, {{0, 0}, {1, 0}, {1, 1}});
    CTestDocument other;
    // A live block with a valid id, but belonging to another document: finding an object by its id
    // is not enough, it must also be a member here.
    CBlock* stranger = other.AddNewBlock(BlockTypeSolid);

    EXPECT_EQ(doc.FindLiveBlock(a->GetStreamId()), a);
    EXPECT_EQ(doc.FindLiveBlock(stranger->GetStreamId()), nullptr);
    // The id of a curve in this very document is refused as well, because the object found must be
    // a block.
    EXPECT_EQ(doc.FindLiveBlock(curveA->GetStreamId()), nullptr);
    EXPECT_EQ(doc.FindLiveCurve(a, curveA->GetStreamId()), curveA);
    EXPECT_EQ(doc.FindLiveCurve(a, curveB->GetStreamId()), nullptr);
    EXPECT_EQ(doc.FindLivePoint(curveA, curveA->points.head->GetStreamId()), curveA->points.head);
    EXPECT_EQ(doc.FindLivePoint(curveA, curveB->points.head->GetStreamId()), nullptr);
    EXPECT_EQ(doc.FindBlockOfCurve(curveB), b);
    CBlock* block = nullptr;
    CCurve* curve = nullptr;
    EXPECT_TRUE(doc.FindBlockAndCurveOfPoint(curveB->points.tail, block, curve));
    EXPECT_EQ(block, b);
    EXPECT_EQ(curve, curveB);

    // The id is read before the deletion, since the point can no longer be asked for it
    // afterwards.
    const uint32_t pointId = curveA->points.tail->GetStreamId();
    doc.DeletePoint(curveA->points.tail);
    EXPECT_EQ(doc.FindLivePoint(curveA, pointId), nullptr);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(DocumentTest, SelectionCentreUsesFollowRootsOfSelectedPoints)
{
    CLumivor& doc = MakeDocument();
    CBlock* a = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*a, {{0.1, 0.2}, {0.5, 0.6}, {0.9, 0.1}});
    doc.SetAllSelected(false);
    double x = -1;
    double y = -1;
    // Without a selected point the call fails and leaves its outputs alone, which the -1 put there
    // beforehand shows.
    EXPECT_FALSE(doc.GetSelectionCentre(x, y));
    EXPECT_EQ(x, -1);

    CCurvePoint* follower = curve->points.head;
    // The selected head follows the second point, so the centre is that point's (0.5, 0.6) and not
    // the head's own (0.1, 0.2).
    follower->followed = curve->points.head->next;
    follower->selected = 1;
    ASSERT_TRUE(doc.GetSelectionCentre(x, y));
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.6);
}

TEST_F(DocumentTest, HistorySelectionSwapsOrReselects)
{
    CLumivor& doc = MakeDocument();
    CBlock* a = doc.AddNew(BlockTypeSolid);
    CBlock* b = doc.AddNew(BlockTypeSolid);
    doc.SetAllSelected(false);

    // The test has named no last block yet, so the current block stays and is merely selected
    // again.
    doc.Selection().block = a;
    doc.OnHistorySelection();
    EXPECT_EQ(doc.Selection().block, a);
    EXPECT_TRUE(a->selected);

    // With a last block present the two change places: a current and b last become b current and a
    // last, and the selected flags follow.
    doc.Selection().lastBlock = b;
    doc.OnHistorySelection();
    EXPECT_EQ(doc.Selection().block, b);
    EXPECT_EQ(doc.Selection().lastBlock, a);
    EXPECT_TRUE(b->selected);
    EXPECT_FALSE(a->selected);
}

// ---------------------------------------------------------------------------
// Deletions

TEST_F(DocumentTest, DeletingTheSelectedCurveLetsGoOfEveryReference)
{
    CLumivor& doc = MakeDocument();
    CBlock* block = doc.AddNew(BlockTypeSnake);
    // This first curve stays behind, so that the block still has one curve after the deletion.
    AddCurve(*block, {{0.1, 0.1}, {0.5, 0.2}, {0.8, 0.6}}, true);
    CCurve* curve = AddCurve(*block, {{0.2, 0.2}, {0.3, 0.4}, {0.6, 0.6}}, true);
    CBlock* other = doc.AddNew(BlockTypeSolid);
    CCurve* otherCurve = AddCurve(*other, {{0, 0}, {1, 0}, {1, 1}});
    // A point of another block follows one on the doomed curve, so releasing followers has to
    // reach beyond the block that owns the curve.
    otherCurve->points.head->followed = curve->points.head->next;
    doc.Selection().block = block;
    doc.Selection().curve = curve;
    doc.Selection().segment = 0;
    doc.Selection().point = curve->points.tail;
    doc.WidthSnapshot().curve = curve;
    doc.WidthSnapshot().widths = {1, 2, 3};
    doc.EditState().pressedObject = curve;
    doc.EditState().pressedKind = 2;
    doc.ToolState().mode = ToolModeDeleteCurve;
    // Taken now because the curve no longer exists when the history text is compared.
    const CString id = IdText(curve);

    doc.DeleteCurve(curve);

    EXPECT_EQ(doc.Selection().curve, nullptr);
    EXPECT_EQ(doc.Selection().segment, -1);
    EXPECT_EQ(doc.Selection().point, nullptr);
    EXPECT_EQ(doc.WidthSnapshot().curve, nullptr);
    EXPECT_TRUE(doc.WidthSnapshot().widths.empty());
    EXPECT_EQ(doc.EditState().pressedObject, nullptr);
    EXPECT_EQ(otherCurve->points.head->followed, nullptr);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    EXPECT_EQ(block->count, 1);
    // The block's tree icon still shows the deleted curve, so it has to count as out of date.
    EXPECT_FALSE(block->treeIconCurrent);
    EXPECT_EQ(HistoryTexts(), std::vector<CString>{CString(u"delete_curve;") + id});

    // The panel of what stays selected is built from live objects only.
    block->BuildBlockPanel(&doc);
    if (doc.Selection().curve != nullptr)
        block->BuildCurvePanel(&doc, doc.Selection().curve);
}

TEST_F(DocumentTest, DeletingAFollowedPointReleasesItsFollowers)
{
    CLumivor& doc = MakeDocument();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.1, 0.1}, {0.5, 0.2}, {0.8, 0.6}, {0.3, 0.7}});
    CCurve* others = AddCurve(*block, {{0.9, 0.9}, {0.8, 0.8}, {0.7, 0.9}});
    CCurvePoint* deleted = curve->points.head->next;
    CCurvePoint* follower = others->points.head;
    CCurvePoint* chained = others->points.head->next;
    CCurvePoint* root = curve->points.tail;
    follower->followed = deleted;
    doc.Selection().point = deleted;

    doc.DeletePoint(deleted);
    EXPECT_EQ(follower->followed, nullptr);
    // The follower's own stored place was (0.9, 0.9). On release it takes the deleted point's
    // (0.5, 0.2), so the shape that was on show does not jump.
    EXPECT_DOUBLE_EQ(follower->x, 0.5);
    EXPECT_DOUBLE_EQ(follower->y, 0.2);
    EXPECT_EQ(doc.Selection().point, nullptr);
    EXPECT_EQ(curve->points.count, 3);

    // A follower of a point that follows another keeps following the rest
    // of the chain.
    CCurvePoint* middle = curve->points.head;
    // Builds the chain chained -> middle -> root. Deleting the middle must join its follower to
    // the root, because a pointer left at the middle would dangle.
    middle->followed = root;
    chained->followed = middle;
    doc.DeletePoint(middle);
    EXPECT_EQ(chained->followed, root);
    // One entry for each of the two deletions; releasing the followers records nothing of its own.
    EXPECT_EQ(HistoryTexts().size(), 2u);
}

TEST_F(DocumentTest, DeletingPointsSetsTooFewPointsOnlyOnOpenCurves)
{
    struct Case {
        bool open;
        int points;
        uint8_t broken;
    };
    // One point is deleted from each curve. An open curve going from 3 points to 2 is marked
    // broken, one going from 4 to 3 is not, and a closed curve left with 2 points is not marked
    // either.
    const Case cases[] = {{true, 3, 1}, {true, 4, 0}, {false, 3, 0}};
    for (const Case& c : cases) {
        CLumivor& doc = MakeDocument();
        CBlock* block = doc.AddNew(BlockTypeSnake);
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < c.points; ++i)
            points.push_back({0.1 * i, 0.2 * i});
        CCurve* curve = AddCurve(*block, points, c.open);
        doc.DeletePoint(curve->points.head);
        EXPECT_EQ(curve->broken, c.broken) << c.open << " " << c.points;
        EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    }
}

// The paint thread has cut a block by its mask; the mask block is deleted and
// the next pass paints the block whole, reaching nothing of the mask.
TEST_F(DocumentTest, DeletingAMaskBlockThatAPassUsedLeavesTheBlockWhole)
{
    CLumivor& doc = MakeDocument();
    doc.SetSize(160, 120);
    doc.zoom = 0.2; // the picture is the whole 160 x 120 surface
    doc.GetPixelSize(doc.contentWidth, doc.contentHeight);
    CBlock* masked = doc.AddNew(BlockTypeSolid);
    AddCurve(*masked, {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.65}, {0.1, 0.65}});
    masked->colorPair.first = masked->colorPair.second = CRgba{255, 0, 0, 255};
    CBlock* mask = doc.AddNew(BlockTypeSolid);
    AddCurve(*mask, {{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.65}, {0.1, 0.65}});
    // The mask block is hidden so that it paints nothing itself: what the pixels show is the
    // masked block alone.
    mask->visible = false;
    masked->mask = mask;
    // The blocks have so far been added to the document only; the tree, which a pass walks, has to
    // learn of them before the threads start.
    doc.Tree().Validate();

    CPaintNormal canvas;
    canvas.CopyView(doc);
    canvas.SetObjectInfoEnabled(true);
    canvas.SetAlphaEnabled(true);
    canvas.SetSize(canvas.width, canvas.height);
    // The colour a finished pass shows at a picture pixel.
    auto passedColour = [&](int x, int y) {
        // Cleared before the request, because a flag left from an earlier picture would end the
        // wait at once and the old pixels would be read.
        doc.PaintThread().newPicture = false;
        doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return doc.PaintThread().newPicture.load(); }));
        EXPECT_TRUE(doc.PaintThread().DrawTo(canvas, 255, true));
        CRgba k;
        canvas.GetPixelRGBA(x, y, k.red, k.green, k.blue, k.alpha);
        return k;
    };
    doc.Start();
    // (0.6, 0.4) lies in the block but outside its mask; (0.2, 0.4) in both.
    const CRgba red{255, 0, 0, 255};
    // The picture is 160 pixels wide and both axes use that scale: 0.2 * 160 = 32, 0.6 * 160 = 96
    // and 0.4 * 160 = 64.
    EXPECT_EQ(passedColour(32, 64), red);
    EXPECT_NE(passedColour(96, 64), red);

    // The threads are running here, so the deletion happens next to a paint thread that has just
    // used this mask.
    doc.DeleteBlock(mask);
    EXPECT_EQ(masked->mask, nullptr);
    EXPECT_EQ(passedColour(96, 64), red);
    EXPECT_EQ(passedColour(32, 64), red);
    doc.StopBackgroundThreads();
}

TEST_F(DocumentTest, AClickOnTheShownPictureReachesTheBlockUnderIt)
{
    // The document is the canvas the view shows: what the paint thread drew
    // there keeps its hit records, so a click on a block selects it.
    CLumivor& doc = MakeDocument();
    doc.SetSize(160, 120);
    doc.zoom = 0.2;
    doc.GetPixelSize(doc.contentWidth, doc.contentHeight);
    CBlock* block = doc.AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.65}, {0.1, 0.65}});
    doc.Tree().Validate();
    doc.Start();
    doc.PaintThread().newPicture = false;
    doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return doc.PaintThread().newPicture.load(); }));
    // The target is the document itself, not a separate canvas, so the hit records arrive where
    // the click below looks for them.
    ASSERT_TRUE(doc.PaintThread().DrawTo(doc, 255, true));

    // Pixel (80, 64) is (0.5, 0.4) at 160 pixels to the unit, well inside the block's outline.
    EXPECT_TRUE(doc.CallPixelHandler(1, 80, 64));
    EXPECT_EQ(doc.Selection().block, block);
    doc.StopBackgroundThreads();
}

TEST_F(DocumentTest, DeletingABlockRemovesItFromTargetListsAndOptions)
{
    CLumivor& doc = MakeDocument();
    CBlock* owner = doc.AddNew(BlockTypeSolid);
    CBlock* super = doc.AddNew(BlockTypeSolid);
    owner->colorMode = ColorModeHue;
    super->colorMode = ColorModeTransparency;
    // The entry is put straight into the list, without the checks that OnEffect makes.
    owner->targets.AddTailNode()->item = super;
    doc.Tree().Validate();
    doc.Tree().ShowBlockOptions({super});
    // Asserted first, so that the missing option after the deletion is a real change and not
    // something that was never there.
    ASSERT_TRUE(doc.Tree().HasBlockOption(super));
    EXPECT_EQ(doc.PanelText().GetScript(),
              CString(u"TreeCommand('Show');\r\nTreeCommand('BlockOption,on_mouse_right_clicked,") +
                  IdText(super) + u"');\r\n");

    doc.DeleteBlock(super);
    EXPECT_EQ(owner->targets.count, 0);
    EXPECT_FALSE(doc.Tree().HasBlockOption(super));
    EXPECT_EQ(doc.AllBlocks(), std::vector<CBlock*>{owner});
    // The tree loses its node for the deleted block too; the one that remains is the owner's.
    EXPECT_EQ(doc.Tree().count, 1);
}

// ---------------------------------------------------------------------------
// Reset

TEST_F(DocumentTest, ResetKeepingTheViewKeepsPathZoomAndTitle)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    doc.Path() = u"/pictures/a.lumivor";
    doc.zoom = 2.0;
    doc.ResetDocument(true);
    EXPECT_EQ(doc.Path(), CString(u"/pictures/a.lumivor"));
    EXPECT_EQ(doc.zoom, 2.0);
    // The shell records each title it is given, so an empty list means that the reset set none.
    EXPECT_TRUE(shell.titles.empty());
}

// ---------------------------------------------------------------------------
// Colour pick relay

TEST_F(DocumentTest, HideWindowWhilePickingIsSavedAndRebuildsThePanel)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    doc.OnConfigurePickColorHideWindow(false);
    EXPECT_FALSE(doc.PickRelay().hideWindow);
    // Starts as the opposite of the expected value, so the load has to overwrite it.
    bool saved = true;
    ASSERT_TRUE(LoadPickColorHideWindow(saved));
    EXPECT_FALSE(saved);
    // The choice alters the panel and not the picture: the worker at index 1 gets one request and
    // the one at index 0 gets none.
    EXPECT_EQ(fakes[1].GetPending(), 1);
    EXPECT_EQ(fakes[1].GetPendingUrgency(), UpdateUrgencyPassThrough);
    EXPECT_EQ(fakes[0].GetPending(), 0);
}

// ---------------------------------------------------------------------------
// Effect rules

TEST_F(DocumentTest, CanAddEffectFollowsTheColourModes)
{
    CLumivor& doc = MakeDocument();
    struct Case {
        int32_t a;
        int32_t b;
        bool bHasTargets;
        bool expected;
    };
    // In the accepted rows b's mode is higher than a's, or both are 4. The pair 4 and 4 is refused
    // once b has targets of its own, and a b with a lower mode, as in {2, 0} or {4, 0}, is
    // refused.
    const Case cases[] = {
        {0, 0, false, false}, {0, 1, false, true},  {0, 4, false, true},
        {1, 4, false, true},  {2, 0, false, false}, {3, 1, false, false},
        {4, 4, false, true},  {4, 4, true, false},  {4, 0, false, false},
    };
    for (const Case& c : cases) {
        CBlock* a = doc.AddNew(BlockTypeSolid);
        CBlock* b = doc.AddNew(BlockTypeSolid);
        CBlock* extra = doc.AddNew(BlockTypeSolid);
        a->colorMode = c.a;
        b->colorMode = c.b;
        if (c.bHasTargets)
            b->targets.AddTailNode()->item = extra;
        EXPECT_EQ(doc.CanAddEffect(a, b), c.expected) << c.a << " " << c.b << " " << c.bHasTargets;
    }
    CBlock* lone = doc.AddNew(BlockTypeSolid);
    // The next test lets two different blocks of this mode act on each other, so the refusal here
    // comes from pairing the block with itself.
    lone->colorMode = ColorModeTransparency;
    EXPECT_FALSE(doc.CanAddEffect(lone, lone));
}

TEST_F(DocumentTest, EffectsRefuseSelfAndCycles)
{
    CLumivor& doc = MakeDocument();
    CBlock* plain = doc.AddNew(BlockTypeSolid);
    CBlock* a = doc.AddNew(BlockTypeSolid);
    CBlock* b = doc.AddNew(BlockTypeSolid);
    a->colorMode = ColorModeTransparency;
    b->colorMode = ColorModeTransparency;
    doc.Tree().Validate();

    EXPECT_FALSE(doc.OnEffect(plain, plain));
    EXPECT_TRUE(doc.OnEffect(a, b));
    // The effect is kept in the list of the second block, the one acted upon.
    EXPECT_EQ(b->targets.count, 1);
    // b acting on a would close a cycle.
    EXPECT_FALSE(doc.OnEffect(b, a));
    EXPECT_EQ(a->targets.count, 0);
    // The same effect again adds nothing.
    EXPECT_TRUE(doc.OnEffect(a, b));
    EXPECT_EQ(b->targets.count, 1);
}

TEST_F(DocumentTest, MasksRefuseSelfAndCycles)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* a = doc.AddNew(BlockTypeSolid);
    CBlock* b = doc.AddNew(BlockTypeSolid);
    CBlock* c = doc.AddNew(BlockTypeSolid);
    EXPECT_FALSE(doc.OnMask(a, a));
    EXPECT_EQ(a->mask, nullptr);

    // Switched off beforehand to show that choosing a mask also turns masking back on.
    a->maskDisabled = true;
    ASSERT_TRUE(doc.OnMask(a, b));
    EXPECT_EQ(a->mask, b);
    EXPECT_FALSE(a->maskDisabled);
    EXPECT_EQ(doc.ToolState().mode, ToolModeMaskPick);
    // The two workers get different urgencies from one command: a draft for the one at index 0, a
    // pass-through for the one at index 1.
    EXPECT_EQ(fakes[0].GetPendingUrgency(), UpdateUrgencyDraft);
    EXPECT_EQ(fakes[1].GetPendingUrgency(), UpdateUrgencyPassThrough);

    // Extends the chain to a -> b -> c, so the cycle refused next runs through an intermediate
    // block, which a check of direct pairs alone would miss.
    ASSERT_TRUE(doc.OnMask(b, c));
    // c cut by a would close a -> b -> c -> a.
    EXPECT_FALSE(doc.OnMask(c, a));
    EXPECT_EQ(c->mask, nullptr);
}

TEST_F(DocumentTest, CanvasBackgroundFillsOnlyThePicture)
{
    CLumivor& doc = MakeDocument();
    CCanvasColours colours = doc.Background().GetColours();
    colours.canvas = CRgba{10, 20, 30, 255};
    doc.Background().SetColours(colours);
    CPaintNormal surface;
    surface.SetSize(200, 100);
    surface.zoom = 0.1; // the picture is 80 x 60 pixels
    // Scrolling by 10 moves the 80 pixel wide picture left, so it covers x from 0 to 69 and y from
    // 0 to 59. The cases take the last pixel inside, (69, 59), and the first ones outside, x = 70
    // and y = 60.
    surface.scrollX = 10;
    doc.GetPaintSource().DrawCanvasBackground(surface, false);
    struct Case {
        int x;
        int y;
        bool canvas;
    };
    const Case cases[] = {{0, 0, true}, {69, 59, true}, {70, 10, false}, {10, 60, false}, {150, 90, false}};
    for (const Case& c : cases) {
        uint8_t r = 0, g = 0, b = 0;
        surface.GetPixel(c.x, c.y, r, g, b);
        EXPECT_EQ(r == 10 && g == 20 && b == 30, c.canvas) << c.x << "," << c.y;
    }
}
