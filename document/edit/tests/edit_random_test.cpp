// A seeded random stream of what the user does on the canvas: blocks created
// point by point and from classic prototypes (placed or given up), drags of
// points, curves and blocks, the move, zoom and rotate tools, deletions in the
// delete tools with every answer, points inserted, clicks and right clicks in
// every mode, shortcuts, the wheel and the middle button, deletions in the
// middle of a drag, undo and redo. After every step the document's
// references must all lead to live objects; at the end the picture is saved
// and read back into an identical document.
//
// The run lasts one second; LUMIVOR_STRESS_SECONDS lengthens it (sanitizer
// runs) and LUMIVOR_STRESS_SEED replays another stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "document/edit/selection_transform.h"
#include "document/edit/tests/edit_fixture.h"
#include "document/file/document_file.h"

namespace {

// Unset, zero, negative and non-numeric text all end in one second, because atof gives 0 for text
// it cannot read.
double RunSeconds()
{
    const char* text = std::getenv("LUMIVOR_STRESS_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0 ? seconds : 1.0;
}

// Text that is no number gives seed 0, not the default 122, which applies when the variable is
// unset.
uint32_t RunSeed()
{
    const char* text = std::getenv("LUMIVOR_STRESS_SEED");
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 122u;
}

// Serialises the document into a memory file and copies the bytes out before that file goes out of
// scope. Two documents can then be compared byte by byte.
std::vector<uint8_t> SnapshotBytes(CLumivor& doc)
{
    CMyFile memory;
    memory.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteSnapshot(doc, memory);
    return std::vector<uint8_t>(memory.GetBuffer(), memory.GetBuffer() + memory.GetLength());
}

} // namespace

// Random actions for the test below. Choices must be drawn through Pick, or a seed no longer
// replays its stream. The distribution's algorithm and the order in which call arguments are
// evaluated are left to the implementation, so a replay needs the same toolchain. The clock
// decides how far the stream runs.
class EditRandomTest : public EditTest {
protected:
    // Gives 0 to n - 1, as the distribution includes both bounds. n must be at least 1, so callers
    // check for empty lists first.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    // Ranges from -10 to 409, so some positions fall off the left and top edges, as they do when a
    // captured mouse leaves the window.
    int PixelInWindow() { return Pick(420) - 10; }
    // 0 to 7 covers the combinations of the three lowest modifier bits.
    int32_t AnyModifiers() { return Pick(8); }

    CBlock* AnyBlock()
    {
        const std::vector<CBlock*> blocks = document->AllBlocks();
        return blocks.empty() ? nullptr : blocks[Pick(static_cast<int>(blocks.size()))];
    }
    // Null when the document has no blocks or the chosen block has no curves; callers have to test
    // for it.
    CCurve* AnyCurve()
    {
        CBlock* block = AnyBlock();
        if (block == nullptr || block->count == 0)
            return nullptr;
        CCurve* curve = block->head;
        for (int i = Pick(block->count); i > 0 && curve != nullptr; --i)
            curve = block->GetNext(curve);
        return curve;
    }
    CCurvePoint* AnyPoint()
    {
        CCurve* curve = AnyCurve();
        if (curve == nullptr || curve->points.count == 0)
            return nullptr;
        CCurvePoint* point = curve->points.head;
        // Takes at most count - 1 steps from the head, so it relies on points.count matching the
        // length of the list.
        for (int i = Pick(curve->points.count); i > 0; --i)
            point = point->next;
        return point;
    }

    void Drag(int buttons)
    {
        const int steps = 1 + Pick(6);
        for (int i = 0; i < steps; ++i)
            document->Interaction().OnMouseMove(PixelInWindow(), PixelInWindow(), buttons, AnyModifiers());
    }
    void EndGesture()
    {
        // One gesture in eight loses the mouse capture instead of seeing the button released, so
        // both ways out of a drag are run.
        if (Pick(8) == 0)
            document->Interaction().OnCaptureLost();
        else
            document->Interaction().OnLButtonUp(PixelInWindow(), PixelInWindow(), AnyModifiers());
    }

    void CreateStepByStep()
    {
        // Pairs a block type with the flag passed as the last argument of OnNewBlock.
        static constexpr int32_t kTypes[][2] = {
            {BlockTypeSolid, 0}, {BlockTypeSnake, 1}, {BlockTypeRing, 0}, {BlockTypeHilltop, 0}};
        const auto& type = kTypes[Pick(4)];
        document->Interaction().OnNewBlock(type[0], false, type[1] != 0);
        // Zero to five releases, so a creation may end with no points at all or too few for a
        // curve.
        for (int i = Pick(6); i > 0; --i)
            document->Interaction().OnLButtonUp(PixelInWindow(), PixelInWindow(), ModifierNone);
        // One creation in four is left open on purpose, and the next step then has to cope with a
        // creation still under way.
        if (Pick(4) != 0)
            document->Interaction().OnMouseRightClicked();
    }
    void CreateClassic()
    {
        static constexpr int32_t kTypes[] = {BlockTypeRidge, BlockTypeConcenter, BlockTypeStar,
                                             BlockTypeHair,  BlockTypeEyebrow,   BlockTypeEyelash};
        // A third of the placements happen in a scrolled view, where window and content pixels
        // differ. The scroll is set back to 0 at the end so that it does not carry over into later
        // steps.
        if (Pick(3) == 0) {
            document->scrollX = Pick(500);
            document->scrollY = Pick(400);
        }
        document->Interaction().OnNewBlock(kTypes[Pick(6)], true, Pick(2) != 0);
        Drag(MouseButtonNone);
        if (Pick(3) == 0)
            document->Interaction().OnMouseRightClicked();
        else
            document->Interaction().OnLButtonUp(PixelInWindow(), PixelInWindow(), ModifierNone);
        document->scrollX = 0;
        document->scrollY = 0;
    }
    void DragSomething()
    {
        CLumivor& doc = *document;
        doc.Interaction().OnCommandNone();
        // The window's press comes first, then the handler of a block, curve or point is called
        // directly. The thing dragged therefore need not lie under the random pixel.
        doc.Interaction().OnLButtonDown(PixelInWindow(), PixelInWindow(), AnyModifiers());
        switch (Pick(3)) {
        case 0:
            doc.Interaction().OnBlockButtonDown(AnyBlock());
            break;
        case 1:
            if (CCurve* curve = AnyCurve())
                doc.Interaction().OnCurveButtonDown(curve);
            break;
        default:
            if (CCurvePoint* point = AnyPoint())
                doc.Interaction().OnPointButtonDown(point);
            break;
        }
        Drag(MouseButtonLeft);
        // One drag in ten loses a random block halfway, possibly the one being dragged. The moves
        // and the release that follow must not reach it through a stale pointer.
        if (Pick(10) == 0) {
            if (CBlock* block = AnyBlock())
                doc.DeleteBlock(block);
            Drag(MouseButtonLeft);
        }
        EndGesture();
    }
    void UseTool()
    {
        CLumivor& doc = *document;
        // A block is clicked first about half the time, so the tools also run with whatever
        // selection earlier steps left, including none.
        if (CBlock* block = AnyBlock(); block != nullptr && Pick(2) == 0)
            doc.OnBlockClicked(block, Pick(2) != 0, false);
        switch (Pick(3)) {
        case 0:
            doc.Interaction().OnMove(true);
            break;
        case 1:
            doc.Interaction().OnZoom(true);
            break;
        default:
            doc.Interaction().OnRotate(true);
            break;
        }
        doc.Interaction().OnLButtonDown(PixelInWindow(), PixelInWindow(), AnyModifiers());
        Drag(MouseButtonLeft);
        EndGesture();
        doc.Interaction().OnCommandNone();
    }
    void DeleteInTool()
    {
        CLumivor& doc = *document;
        static const char16_t* const kAnswers[] = {u"ABORT", u"REMOVE_POINT", u"REMOVE_CURVE",
                                                   u"REMOVE_BLOCK", u""};
        // The answer must be in place before the click, because the question is asked while the
        // click is handled. It is cleared afterwards, as a step that finds nothing to delete
        // leaves it unused and a later question would take it.
        shell.answers = {kAnswers[Pick(5)]};
        switch (Pick(3)) {
        case 0:
            doc.Interaction().OnDeletePoint(true);
            if (CCurvePoint* point = AnyPoint())
                doc.Interaction().OnPointButtonDown(point);
            break;
        case 1:
            doc.Interaction().OnDeleteCurve(true);
            if (CCurve* curve = AnyCurve())
                doc.Interaction().OnCurveClicked(curve, 0);
            break;
        default:
            doc.Interaction().OnDeleteBlock(true);
            if (CBlock* block = AnyBlock())
                doc.OnBlockClicked(block);
            break;
        }
        shell.answers.clear();
        doc.Interaction().OnMouseRightClicked();
    }
    void InsertPoint()
    {
        CLumivor& doc = *document;
        CCurve* curve = AnyCurve();
        CBlock* block = curve != nullptr ? doc.FindBlockOfCurve(curve) : nullptr;
        if (block == nullptr || curve->points.count < 2)
            return;
        CCurveOutline* outline = curve->outlines[CCurve::kOutlineBuffer];
        // The workers are idle in this fixture, so the outline is prepared here directly;
        // otherwise it might hold no samples to click on.
        outline->Prepare(doc, curve, block, false, UpdateUrgencyFull, nullptr, nullptr);
        if (outline->samples.GetCount() == 0)
            return;
        // Copied by value, since inserting a point may change the outline the sample came from.
        const CCurveSample sample = outline->samples[Pick(outline->samples.GetCount())];
        doc.ClearInsertMarkers();
        MarkForInsertion(doc, *curve, *block);
        doc.Interaction().OnInsertPoint(true);
        doc.Interaction().OnOutlineButtonDown(curve, sample);
        doc.Interaction().OnInsertPoint(false);
    }
    void ClickAround()
    {
        CLumivor& doc = *document;
        doc.Interaction().modifiers = AnyModifiers();
        // Sets the mode directly, from 0 to 25, without the command that normally enters it. Modes
        // that need state from a running drag or creation are replaced by none below.
        doc.ToolState().mode = Pick(26);
        if (doc.ToolState().mode >= ToolModeDragPoint && doc.ToolState().mode <= ToolModeDragBlock)
            doc.ToolState().mode = ToolModeNone; // only a drag enters these
        if (doc.ToolState().mode == ToolModeNewClassic || doc.ToolState().mode == ToolModeNewDefault)
            doc.ToolState().mode = ToolModeNone; // only a creation enters these
        switch (Pick(6)) {
        case 0:
            doc.Interaction().OnMouseLeftClicked();
            break;
        case 1:
            doc.Interaction().OnMouseRightClicked();
            break;
        case 2:
            if (CCurve* curve = AnyCurve())
                doc.Interaction().OnCurveClicked(curve, Pick(3));
            break;
        case 3:
            if (CCurvePoint* point = AnyPoint())
                doc.Interaction().OnPointClicked(point);
            break;
        case 4:
            if (CBlock* block = AnyBlock())
                doc.OnBlockClicked(block, Pick(2) != 0, Pick(2) != 0);
            break;
        default:
            // The wheel turns by -240, -120, 0, 120 or 240, so a turn of zero is tried too.
            doc.Interaction().OnMouseWheel(PixelInWindow(), PixelInWindow(), (Pick(5) - 2) * 120);
            break;
        }
        doc.Interaction().OnCommandNone();
    }
    void Undo()
    {
        CHistory& history = document->History();
        // Pick(3) / 2 * 2 is 0, 0 or 2, so the target is one entry back in two cases of three and
        // one forward in the third: from entry 5 it goes to 4 or 6. The lower end is held at the
        // first valid entry.
        if (history.GetCount() > 0)
            history.GoTo(std::max(history.GetFirstValid(), history.GetCurrent() - 1 + Pick(3) / 2 * 2));
    }

    // Every reference the document keeps leads to a live object.
    void ExpectLiveReferences()
    {
        // A fatal assertion in a helper returns from the helper alone, so the caller has to ask
        // HasFatalFailure afterwards. The pointers are looked up in the document's own lists and
        // not read through, since a stale one must not be dereferenced.
        CLumivor& doc = *document;
        if (doc.Selection().block != nullptr) {
            ASSERT_TRUE(doc.IsBlockValid(doc.Selection().block));
        }
        if (doc.Selection().lastBlock != nullptr) {
            ASSERT_TRUE(doc.IsBlockValid(doc.Selection().lastBlock));
        }
        if (doc.Selection().curve != nullptr) {
            ASSERT_NE(doc.FindBlockOfCurve(doc.Selection().curve), nullptr);
        }
        CBlock* block = nullptr;
        CCurve* curve = nullptr;
        if (doc.Selection().point != nullptr) {
            ASSERT_TRUE(doc.FindBlockAndCurveOfPoint(doc.Selection().point, block, curve));
        }
        for (CBlock* b : doc.AllBlocks()) {
            if (b->mask != nullptr) {
                ASSERT_TRUE(doc.IsBlockValid(b->mask));
            }
        }
        // A move, zoom or rotation still active without a tool mode would have nothing left to end
        // it.
        if (doc.ToolState().mode == ToolModeNone) {
            ASSERT_FALSE(doc.Transform().IsActive());
        }
    }

    std::mt19937 random{RunSeed()};
};

TEST_F(EditRandomTest, RandomEditingKeepsTheDocumentSoundAndItsFileExact)
{
    ASSERT_TRUE(LoadClassicPrototypes());
    CLumivor& doc = MakeCanvas();
    // The canvas sends commands to the sink and does not carry them out itself. Selecting and
    // deselecting all is performed here so that it affects the document; other commands are just
    // recorded.
    sink.onCommand = [&](const CString& command) {
        if (command == u"select_all;0" || command == u"select_all;1")
            doc.SetAllSelected(command == u"select_all;1");
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(RunSeconds());
    int steps = 0;
    // Both limits have to be met: a slow build runs past the time until it has done 300 steps, a
    // fast one does more.
    while (std::chrono::steady_clock::now() < end || steps < 300) {
        switch (Pick(10)) {
        case 0:
            CreateStepByStep();
            break;
        case 1:
            CreateClassic();
            break;
        case 2:
        case 3:
            DragSomething();
            break;
        case 4:
            UseTool();
            break;
        case 5:
            DeleteInTool();
            break;
        case 6:
            InsertPoint();
            break;
        case 7:
            ClickAround();
            break;
        case 8:
            doc.Interaction().OnKeyDown(Pick(140), AnyModifiers());
            break;
        default:
            Undo();
            break;
        }
        ++steps;
        ExpectLiveReferences();
        // Stops at the first broken step, naming the step and seed needed to replay it.
        if (HasFatalFailure())
            FAIL() << "after step " << steps << " (seed " << RunSeed() << ")";
    }
    // Ends any creation or tool the last step left open, so that the picture saved below is not in
    // the middle of an edit.
    doc.Interaction().OnMouseRightClicked();
    doc.Interaction().OnCommandNone();
    EXPECT_FALSE(doc.Transform().IsActive());

    // Saved and read back, the picture is the same.
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    CDocumentFile::WriteFileBytes(doc, file, nullptr);
    // Writing leaves the position at the end of the file, and reading starts from the current
    // position.
    file.SeekToBegin();
    const std::vector<uint8_t> before = SnapshotBytes(doc);
    {
        CLumivor reopened(shell);
        CDocumentFile::ReadFileInto(reopened, file);
        EXPECT_EQ(reopened.BlockCount(), doc.BlockCount());
        // Equal block counts would not reveal a changed point or colour; equal snapshot bytes
        // cover all that a snapshot stores.
        EXPECT_EQ(SnapshotBytes(reopened), before) << steps << " steps";
    }
    // A second document has lived and been destroyed in the block above, so the shared current
    // pointers are set to the surviving one before the fixture is torn down.
    CBlockDocument::SetCurrent(&doc);
    CFollowList::SetCurrent(&doc.FollowList());
}
