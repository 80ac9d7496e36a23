/*
 * Drives the display commands on a document whose workers are counting fakes, so that no rendering
 * happens and a test can read what was asked of the workers. The tests set block, view or
 * background state by hand, call a command, then look at the document, the saved colours, or the
 * shell that records cursors and file filters. The urgency argument matters throughout: the aspect
 * command refuses a drag preview, while the colour commands redraw and save on one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "blocks/testing/test_document.h"
#include "document/edit/display_commands.h"
#include "document/model/tests/document_doubles.h"

namespace {

// A 2 x 1 pixel, 24-bit BMP file.
std::vector<uint8_t> TinyBmp()
{
    // The size field is 62: 54 bytes of headers and one row of 8. Two pixels of 3 bytes make 6,
    // and BMP rows are padded to a multiple of 4. A change of width must update both sizes and the
    // padding.
    std::vector<uint8_t> bytes = {
        'B', 'M', 62,  0,   0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                    // file header
        40,  0,   0,   0,   2, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, // info header
        8,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, //
        0,   0,   255, 255, 0, 0, 0, 0,                                       // one row, padded
    };
    return bytes;
}

class DisplayCommandsTest : public DocumentTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the document is made on what it prepares; the
        // accessors below dereference that document and are unusable before this.
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
    }
    CLumivor& doc() { return *document; }
    CDisplayCommands& commands() { return document->DisplayCommands(); }

    CString WriteFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = folder / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return CString(file.u16string().c_str());
    }
};

// The defaulted comparison is exact, even for the zoom. That suits these tests, which ask whether
// a command left the view untouched, not whether it came close.
struct CViewState {
    double zoom;
    int32_t scrollX;
    int32_t scrollY;
    bool operator==(const CViewState&) const = default;
};

CViewState ViewOf(const CLumivor& doc)
{
    return CViewState{doc.zoom, doc.scrollX, doc.scrollY};
}

} // namespace

// ---------------------------------------------------------------------------
// Fitting the view

TEST_F(DisplayCommandsTest, ZoomSelectionWithNothingSelectedLeavesTheView)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.4, 0.4}, {0.45, 0.4}, {0.45, 0.45}});
    // Deselected explicitly, so that the first zoom finds no selected point whatever state AddNew
    // and AddCurve leave behind.
    doc().SetAllSelected(false);
    const CViewState before = ViewOf(doc());
    commands().OnZoomAll(false);
    EXPECT_EQ(ViewOf(doc()), before);

    // One selected point is enough to count the rest of its block.
    block->head->points.head->selected = 1;
    commands().OnZoomAll(false);
    // The block spans 0.05 of the picture, far less than the canvas, so fitting it has to raise
    // the zoom.
    EXPECT_GT(doc().zoom, before.zoom);
}

TEST_F(DisplayCommandsTest, ZoomAllOfAnEmptyDocumentDoesNothingAndZoomFileFitsTheCanvas)
{
    const CViewState before = ViewOf(doc());
    commands().OnZoomAll(true);
    EXPECT_EQ(ViewOf(doc()), before);
    // Starts far above the fitted zoom, so a command that did nothing would fail the check below.
    doc().zoom = 4.0;
    commands().OnZoomFile();
    EXPECT_LT(doc().zoom, 1.0);
}

// ---------------------------------------------------------------------------
// Re-rendering

TEST_F(DisplayCommandsTest, RefreshShowsRenderedBuffersUntilTheyAreRenderedAgain)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}});
    // The states are set by hand because the fake workers render nothing. One buffer counts as
    // finished and one as still waiting, to show that a refresh treats them differently.
    block->renderBuffer.state = BufferRendered;
    block->iconBuffer.state = BufferMustRender;
    curve->outlines[0]->state = OutlineBuilt;
    commands().OnRefresh();
    // Finished content is downgraded to approximate, which keeps it usable until the new rendering
    // arrives. What was never finished has nothing to show and keeps its must-render or rebuild
    // state.
    EXPECT_EQ(block->renderBuffer.state, BufferApproximate);
    EXPECT_EQ(block->iconBuffer.state, BufferMustRender);
    EXPECT_EQ(curve->outlines[0]->state, OutlineApproximate);
    EXPECT_EQ(curve->outlines[1]->state, OutlineRebuild);
    EXPECT_EQ(fakes[0].GetPendingUrgency(), UpdateUrgencyFull);
}

// ---------------------------------------------------------------------------
// Aspect ratio

TEST_F(DisplayCommandsTest, AspectWhileDraggingChangesNothing)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.2, 0.2}, {1.0, 0.2}, {1.0, 0.6}});
    // Three separate refusals: an urgency that belongs to a drag, a zero ratio, and NaN. NaN
    // compares false with everything, so a plain test for values at or below zero would let it
    // through. The drawing reaches x = 1, so an accepted ratio of 2 would have moved its points.
    EXPECT_FALSE(commands().OnDisplayAspectRatio(2.0, UpdateUrgencyDragPreview));
    EXPECT_FALSE(commands().OnDisplayAspectRatio(0.0, UpdateUrgencyFull));
    EXPECT_FALSE(commands().OnDisplayAspectRatio(std::nan(""), UpdateUrgencyFull));
    EXPECT_EQ(doc().aspect, 0.75);
    EXPECT_EQ(curve->points.tail->x, 1.0);
}

// A canvas of aspect 2 is 0.5 wide and 1 high: a drawing that reaches x = 1
// shrinks by half about the origin; a point that follows another is not
// moved itself.
TEST_F(DisplayCommandsTest, AnAspectThatCutsTheDrawingShrinksIt)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.2, 0.2}, {1.0, 0.2}, {1.0, 0.6}});
    CBlock* other = doc().AddNew(BlockTypeSolid);
    CCurve* follower = AddCurve(*other, {{0.9, 0.9}, {0.3, 0.1}, {0.3, 0.3}});
    // Makes the head of the second curve follow the tail of the first. Its own coordinates must
    // then stay put, while the other points of its curve are scaled.
    follower->points.head->followed = curve->points.tail;
    block->renderBuffer.state = BufferRendered;

    ASSERT_TRUE(commands().OnDisplayAspectRatio(2.0, UpdateUrgencyFull));
    EXPECT_EQ(doc().aspect, 2.0);
    // The factor is 0.5 / 1.0 = 0.5, applied to both axes: 0.2 becomes 0.1, 1.0 becomes 0.5 and
    // 0.6 becomes 0.3. The follower's head stays at 0.9 and its tail goes from 0.3 to 0.15.
    EXPECT_DOUBLE_EQ(curve->points.head->x, 0.1);
    EXPECT_DOUBLE_EQ(curve->points.tail->x, 0.5);
    EXPECT_DOUBLE_EQ(curve->points.tail->y, 0.3);
    EXPECT_EQ(follower->points.head->x, 0.9);
    EXPECT_DOUBLE_EQ(follower->points.tail->y, 0.15);
    EXPECT_EQ(block->renderBuffer.state, BufferMustRender);
}

TEST_F(DisplayCommandsTest, AnAspectThatFitsTheDrawingOnlyStoresIt)
{
    CBlock* block = doc().AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}});
    ASSERT_TRUE(commands().OnDisplayAspectRatio(1.0, UpdateUrgencyFull));
    EXPECT_EQ(doc().aspect, 1.0);
    EXPECT_EQ(curve->points.tail->y, 0.4);
    // No point moves when the drawing already fits, so there is no reason to pause a worker.
    for (CCountingWorker& w : fakes)
        EXPECT_EQ(w.pauses, 0);
}

// ---------------------------------------------------------------------------
// Colours

// Only values sent while dragging redraw and are saved; the page sends a
// chosen colour that way before its final value.
TEST_F(DisplayCommandsTest, ColoursRedrawAndSaveOnlyDraggedValues)
{
    commands().OnDisplayMarginColor1(1, 2, 3, UpdateUrgencyFull);
    EXPECT_EQ(doc().Background().GetColours().margin1, (CRgb{1, 2, 3}));
    uint8_t saved[6] = {};
    // Loading fails as long as nothing has been saved, which shows that the full-urgency call
    // changed the document alone.
    EXPECT_FALSE(LoadBackgroundMarginColor(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5]));
    EXPECT_EQ(fakes[0].GetPending(), 0);

    // 600 is out of range for a byte and is stored as 255. This save writes both margin colours,
    // so it also carries the 1, 2, 3 that the earlier call left unsaved.
    commands().OnDisplayMarginColor2(4, 5, 600, UpdateUrgencyDragPreview);
    ASSERT_TRUE(LoadBackgroundMarginColor(saved[0], saved[1], saved[2], saved[3], saved[4], saved[5]));
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 255}));
    EXPECT_EQ(fakes[0].GetPending(), 1);

    commands().OnDisplayCanvasColor(9, 8, 7, 6, UpdateUrgencyDragPreview);
    uint8_t canvas[4] = {};
    ASSERT_TRUE(LoadCanvasColor(canvas[0], canvas[1], canvas[2], canvas[3]));
    EXPECT_EQ(canvas[3], 6);

    // Restoring the defaults also overwrites the saved canvas colour: its fourth component goes
    // from 6 to 200.
    commands().OnDisplayMarginCanvasColorDefault();
    EXPECT_EQ(doc().Background().GetColours(), CCanvasColours{});
    ASSERT_TRUE(LoadCanvasColor(canvas[0], canvas[1], canvas[2], canvas[3]));
    EXPECT_EQ(canvas[3], 200);
}

// ---------------------------------------------------------------------------
// Background image

TEST_F(DisplayCommandsTest, AnImageThatFailsToLoadReportsNoSuccess)
{
    CString path;
    shell.openAnswer = CString();
    EXPECT_FALSE(commands().OnBackgroundSet(path));

    // Three bytes cannot hold a BMP header, so the load fails after a file was chosen. The path
    // must stay empty, because the caller would otherwise take it for the shown image.
    shell.openAnswer = WriteFile("broken.bmp", {'n', 'o', 't'});
    EXPECT_FALSE(commands().OnBackgroundSet(path));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(doc().Background().HasImage());

    const CString good = WriteFile("good.bmp", TinyBmp());
    shell.openAnswer = good;
    ASSERT_TRUE(commands().OnBackgroundSet(path));
    EXPECT_EQ(path, good);
    EXPECT_TRUE(doc().Background().HasImage());
    EXPECT_EQ(shell.openFilters.back(), CString(CBackground::kImageFileFilter));

    // A later failure keeps the image that was shown.
    shell.openAnswer = WriteFile("broken2.bmp", {'x'});
    CString again;
    EXPECT_FALSE(commands().OnBackgroundSet(again));
    EXPECT_EQ(doc().Background().path, good);

    // Removal resets the placement along with the path, so the next image does not inherit the old
    // position.
    commands().OnBackgroundRemove();
    EXPECT_FALSE(doc().Background().HasImage());
    EXPECT_TRUE(doc().Background().path.IsEmpty());
    EXPECT_EQ(doc().Background().GetPlacement(), CBackgroundPlacement{});
}

TEST_F(DisplayCommandsTest, LayerWordsShowTheBackground)
{
    CBackground& background = doc().Background();
    struct Case {
        void (CDisplayCommands::*word)();
        EBackgroundLayer layer;
    };
    const Case cases[] = {{&CDisplayCommands::OnBackgroundToggleToForeground, BackgroundLayerInFront},
                          {&CDisplayCommands::OnBackgroundToggleToBackground, BackgroundLayerBehind},
                          {&CDisplayCommands::OnBackgroundUseOriginalSettings, BackgroundLayerOriginal}};
    for (const Case& c : cases) {
        // Hidden again before each word, so that IsShown proves the word itself showed the
        // background and not the one before it.
        background.SetShown(false);
        (commands().*c.word)();
        EXPECT_TRUE(background.IsShown());
        EXPECT_EQ(background.layer, c.layer);
    }

    commands().OnBackgroundForbidden(true);
    EXPECT_FALSE(background.IsShown());
    // Layer and opacity are moved off their reset values first; lifting the ban has to bring back
    // the original layer and opacity 0, not just the visibility.
    background.layer = BackgroundLayerInFront;
    background.opacity = 90;
    commands().OnBackgroundForbidden(false);
    EXPECT_TRUE(background.IsShown());
    EXPECT_EQ(background.layer, BackgroundLayerOriginal);
    EXPECT_EQ(background.opacity, 0);

    // An opacity above the byte range is limited to 255 and does not wrap to 44.
    commands().OnBackgroundToTopRate(300, UpdateUrgencyDragPreview);
    EXPECT_EQ(background.opacity, 255);
}

TEST_F(DisplayCommandsTest, MoveZoomEntersAndLeavesItsMode)
{
    // Hidden beforehand, since entering the mode has to show the image that the user is about to
    // move. Leaving it puts the cursor back to 0.
    doc().Background().SetShown(false);
    commands().OnBackgroundMoveZoom(true);
    EXPECT_TRUE(doc().Background().IsShown());
    EXPECT_EQ(doc().ToolState().mode, ToolModeBackground);
    EXPECT_EQ(shell.cursors.back(), CDisplayCommands::kBackgroundCursor);
    commands().OnBackgroundMoveZoom(false);
    EXPECT_EQ(doc().ToolState().mode, ToolModeNone);
    EXPECT_EQ(shell.cursors.back(), 0);
}
