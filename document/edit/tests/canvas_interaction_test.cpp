/*
 * Plays the painter's part on a test canvas: tool words, hovers, clicks, drags and keys go in, and
 * the tool mode, cursor, selection, block list, recorded history and sent commands are read back.
 * Hit records placed by the fixture decide what lies under a pixel, and the sink collects the
 * commands that would go to the dispatcher. A drawing or drag runs from a tool word through mouse
 * events to the release or right click that ends it, and the tests check both the result and that
 * nothing of the gesture stays active. Positions convert at 800 pixels to one picture unit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "blocks/types/star_block.h"
#include "document/edit/canvas_interaction.h"
#include "document/edit/selection_transform.h"
#include "document/model/cursor_names.h"
#include "document/edit/tests/edit_fixture.h"
#include "foundation/text/dictionary.h"

namespace {

// Blocks made from a prototype need this call first. The check is fatal and therefore sits in a
// function returning void; when it fails, it leaves this helper only and not the test that called
// it.
void LoadPrototypes()
{
    ASSERT_TRUE(LoadClassicPrototypes());
}

bool StartsWith(const CString& text, const char16_t* prefix)
{
    return text.View().starts_with(prefix);
}

} // namespace

// ---------------------------------------------------------------------------
// Mode tables

TEST_F(EditTest, ToolWordsSetTheirModesAndTheModesTheirCursors)
{
    CLumivor& doc = MakeCanvas();
    AddSquare(0.2, 0.2, 0.1)->SetSelected(true);
    // The words taking true switch their tool on, and the same word with false drops back to no
    // tool. The cursor column holds what an empty spot shows, which differs from the cursor over
    // an object the tool can work on.
    const struct {
        std::function<void(CCanvasInteraction&)> word;
        int32_t mode;
        ECursor hoverCursor; // over the empty canvas
    } cases[] = {
        {[](CCanvasInteraction& i) { i.OnMove(true); }, ToolModeMove, CursorMove},
        {[](CCanvasInteraction& i) { i.OnZoom(true); }, ToolModeZoom, CursorZoom},
        {[](CCanvasInteraction& i) { i.OnRotate(true); }, ToolModeRotate, CursorRotate},
        {[](CCanvasInteraction& i) { i.OnInsertPoint(true); }, ToolModeInsertPoint, CursorInsertPoint},
        {[](CCanvasInteraction& i) { i.OnDeletePoint(true); }, ToolModeDeletePoint, CursorDeletePoint},
        {[](CCanvasInteraction& i) { i.OnDeleteCurve(true); }, ToolModeDeleteCurve, CursorDeleteCloseCurve},
        {[](CCanvasInteraction& i) { i.OnDeleteBlock(true); }, ToolModeDeleteBlock, CursorDeleteBlock},
        {[](CCanvasInteraction& i) { i.OnNewStarBlock(); }, ToolModeNewStar, CursorNewBlock},
        {[](CCanvasInteraction& i) { i.OnNewFurBlock(); }, ToolModeNewHair, CursorNewBlock},
        {[](CCanvasInteraction& i) { i.OnDeleteBlock(false); }, ToolModeNone, CursorArrow},
        {[](CCanvasInteraction& i) { i.OnCommandNone(); }, ToolModeNone, CursorArrow},
    };
    for (const auto& c : cases) {
        c.word(doc.Interaction());
        EXPECT_EQ(doc.ToolState().mode, c.mode);
        doc.Interaction().OnBackgroundHover();
        EXPECT_EQ(doc.ToolState().cursorId, c.hoverCursor) << c.mode;
        // Dropping the tool after each case makes the next word start from no mode, so an expected
        // mode cannot be left over from the case before.
        doc.Interaction().OnCommandNone();
    }
    // Zoom and rotate need a selection.
    doc.SetAllSelected(false);
    doc.Interaction().OnZoom(true);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}

TEST_F(EditTest, HoverCursorsFollowTheModeAndTheObject)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.2, 0.2, 0.1);
    CBlock* candidate = AddSquare(0.5, 0.2, 0.1);
    CCurve* curve = block->head;
    // The first square is the selected block and the second the only one offered as a candidate.
    // The picking modes thus show their own cursor over the second and the forbidding one over the
    // first. The move tool keeps its cursor even above a point.
    const struct {
        int32_t mode;
        std::function<void(CCanvasInteraction&)> hover;
        ECursor cursor;
    } cases[] = {
        {ToolModeNone, [&](CCanvasInteraction& i) { i.OnBlockHover(block); }, CursorSelectBlock},
        {ToolModeDeleteBlock, [&](CCanvasInteraction& i) { i.OnBlockHover(block); }, CursorDeleteBlockWork},
        {ToolModeAddEffector, [&](CCanvasInteraction& i) { i.OnBlockHover(candidate); },
         CursorSelectEffector},
        {ToolModeAddEffector, [&](CCanvasInteraction& i) { i.OnBlockHover(block); }, CursorForbid},
        {ToolModeAddEffectee, [&](CCanvasInteraction& i) { i.OnBlockHover(candidate); },
         CursorSelectEffectee},
        {ToolModeMaskAdd, [&](CCanvasInteraction& i) { i.OnBlockHover(candidate); }, CursorMaskAdd},
        {ToolModeMaskAdd, [&](CCanvasInteraction& i) { i.OnBlockHover(block); }, CursorForbid},
        {ToolModeNone, [&](CCanvasInteraction& i) { i.OnCurveHover(curve); }, CursorSelectCloseCurve},
        {ToolModeDeleteCurve, [&](CCanvasInteraction& i) { i.OnCurveHover(curve); },
         CursorDeleteCloseCurveWork},
        {ToolModeInsertPoint, [&](CCanvasInteraction& i) { i.OnCurveHover(curve); }, CursorInsertPointWork},
        {ToolModeNone, [&](CCanvasInteraction& i) { i.OnPointHover(curve->points.head); }, CursorSelectPoint},
        {ToolModeDeletePoint, [&](CCanvasInteraction& i) { i.OnPointHover(curve->points.head); },
         CursorDeletePointWork},
        {ToolModeMove, [&](CCanvasInteraction& i) { i.OnPointHover(curve->points.head); }, CursorMove},
    };
    for (const auto& c : cases) {
        // Mode, selection and offered blocks are set again for every case, so that no case depends
        // on what an earlier hover left behind.
        doc.ToolState().mode = c.mode;
        doc.Selection().block = block;
        doc.Tree().ShowBlockOptions({candidate});
        c.hover(doc.Interaction());
        EXPECT_EQ(doc.ToolState().cursorId, c.cursor) << "mode " << c.mode;
    }
}

TEST_F(EditTest, RightClickAndEmptyClickStepBackFromEveryMode)
{
    CLumivor& doc = MakeCanvas();
    CBlock* masked = AddSquare(0.2, 0.2, 0.1);
    CBlock* mask = AddSquare(0.5, 0.2, 0.1);
    // Having a mask or not decides where the mask pick steps back to: the masked block returns to
    // the mode that shows its mask, while a plain block leaves the mask tool at once.
    masked->mask = mask;
    CBlock* plain = AddSquare(0.2, 0.5, 0.1);
    // A click on empty canvas leaves the tools that do not use it alone.
    const struct {
        // The two mode columns are read after the first and the second click. Adding an effector,
        // for example, goes back to showing effectors and then to no tool. The last column marks
        // tools that a left click on empty canvas leaves running.
        int32_t mode;
        CBlock* selected;
        int32_t afterOne;
        int32_t afterTwo;
        bool leftKeeps;
    } cases[] = {
        {ToolModeAddEffector, plain, ToolModeShowEffector, ToolModeNone, false},
        {ToolModeAddEffectee, plain, ToolModeShowEffectee, ToolModeNone, false},
        {ToolModeMaskAdd, masked, ToolModeMaskPick, ToolModeNone, false},
        {ToolModeMaskAdd, plain, ToolModeNone, ToolModeNone, false},
        {ToolModeShowEffectee, plain, ToolModeNone, ToolModeNone, false},
        {ToolModeInsertPoint, plain, ToolModeNone, ToolModeNone, true},
        {ToolModeDeleteBlock, plain, ToolModeNone, ToolModeNone, true},
        {ToolModeBackground, plain, ToolModeNone, ToolModeNone, true},
    };
    // Each case runs once per button, as only the left one has exceptions.
    for (bool right : {true, false}) {
        for (const auto& c : cases) {
            doc.ToolState().mode = c.mode;
            doc.Selection().block = c.selected;
            doc.ToolState().panelTab = PanelTabTree;
            doc.Tree().ShowBlockOptions({mask});
            const auto click = [&] {
                right ? doc.Interaction().OnMouseRightClicked() : doc.Interaction().OnMouseLeftClicked();
            };
            const bool kept = !right && c.leftKeeps;
            click();
            EXPECT_EQ(doc.ToolState().mode, kept ? c.mode : c.afterOne)
                << c.mode << (right ? " right" : " left");
            // Stepping back out of a picking mode must also withdraw the offered blocks, or the
            // tree would go on offering a choice that no tool is waiting for.
            if (c.mode == ToolModeAddEffector || c.mode == ToolModeAddEffectee || c.mode == ToolModeMaskAdd) {
                EXPECT_FALSE(doc.Tree().HasBlockOption(mask));
            }
            click();
            EXPECT_EQ(doc.ToolState().mode, kept ? c.mode : c.afterTwo)
                << c.mode << (right ? " right" : " left");
        }
    }
}

// Leaving a mode, however it ends, takes away what the mode's tool showed:
// the move and background tools' cursor, the marker of the zoom or rotate
// tool, the blocks the tree offered to the effect and mask picks. Other
// modes leave all of them as they are.
TEST_F(EditTest, LeavingAModeTakesAwayWhatItsToolShowed)
{
    CLumivor& doc = MakeCanvas();
    CBlock* offered = AddSquare(0.3, 0.1, 0.1);
    // True means that leaving the mode takes the thing away. Each mode clears only what belongs to
    // its own tool, so the rows without a true have to leave everything in place.
    const struct {
        int32_t mode;
        bool cursor;
        bool zoomMarker;
        bool rotateMarker;
        bool options;
    } cases[] = {
        {ToolModeMove, true, false, false, false},         {ToolModeBackground, true, false, false, false},
        {ToolModeZoom, false, true, false, false},         {ToolModeRotate, false, false, true, false},
        {ToolModeAddEffector, false, false, false, true},  {ToolModeAddEffectee, false, false, false, true},
        {ToolModeMaskAdd, false, false, false, true},      {ToolModeShowEffector, false, false, false, false},
        {ToolModeInsertPoint, false, false, false, false}, {ToolModeNone, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The mode is assigned directly, past SetToolMode, so that the single switch below is the
        // only one that can clear anything.
        doc.ToolState().mode = c.mode;
        // Cursor, both markers and the offered block are put in place for every mode, including
        // those that never show them. This is how a mode that clears too much is found.
        doc.SetCursor(CursorZoom);
        doc.Transform().zoomMarker.SetPosition(0.4, 0.4);
        doc.Transform().rotateMarker.SetPosition(0.4, 0.4);
        doc.Tree().ShowBlockOptions({offered});
        doc.SetToolMode(ToolModeDeletePoint);
        // A cleared cursor reads 0, while one left alone is still the zoom cursor set above.
        EXPECT_EQ(doc.ToolState().cursorId, c.cursor ? 0 : CursorZoom) << c.mode;
        EXPECT_EQ(doc.Transform().zoomMarker.IsPlaced(), !c.zoomMarker) << c.mode;
        EXPECT_EQ(doc.Transform().rotateMarker.IsPlaced(), !c.rotateMarker) << c.mode;
        EXPECT_EQ(doc.Tree().HasBlockOption(offered), !c.options) << c.mode;
    }
}

// A click on a block (on the canvas or in the tree) does what the tool of the
// mode does with it: the selection tool and the block drag select it alone,
// or with ctrl toggle it and keep the others; the delete tool deletes it;
// the point and curve drags leave everything as it was.
TEST_F(EditTest, ABlockClickDoesWhatTheToolOfTheModeDoes)
{
    CLumivor& doc = MakeCanvas();
    // The open-curve drag is tried with ctrl held, to show that ctrl toggles nothing while a drag
    // mode is on.
    const struct {
        int32_t mode;
        bool ctrl;
        bool clickedSelected;
        bool earlierSelected;
        bool deleted;
    } cases[] = {
        {ToolModeNone, false, true, false, false},         {ToolModeNone, true, true, true, false},
        {ToolModeDragBlock, false, true, false, false},    {ToolModeDragPoint, false, false, true, false},
        {ToolModeDragOpenCurve, true, false, true, false}, {ToolModeDeleteBlock, false, false, true, true},
    };
    for (const auto& c : cases) {
        // Every case needs two fresh blocks, because the delete case removes one and the others
        // change marks and selection.
        doc.ResetDocument(true);
        CBlock* earlier = AddSquare(0.1, 0.1, 0.1);
        CBlock* clicked = AddSquare(0.3, 0.1, 0.1);
        earlier->SetSelected(true);
        doc.Selection().block = earlier;
        doc.ToolState().mode = c.mode;
        doc.OnBlockClicked(clicked, c.ctrl, false);
        // Whether the block still exists is asked before anything in it is read. After the delete
        // case its pointer no longer leads to a block, which is why the loop skips the remaining
        // checks.
        EXPECT_EQ(doc.IsBlockValid(clicked), !c.deleted) << c.mode;
        EXPECT_EQ(earlier->selected != 0, c.earlierSelected) << c.mode;
        if (c.deleted)
            continue;
        EXPECT_EQ(clicked->selected != 0, c.clickedSelected) << c.mode;
        EXPECT_EQ(doc.Selection().block, c.clickedSelected ? clicked : earlier) << c.mode;
    }
}

TEST_F(EditTest, ClicksOnEmptyCanvasUndoTheSelectionOneStepAtATime)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.2, 0.2, 0.1);
    // Every level of the selection is filled, from the block down to one value of a point, so that
    // each click has exactly one level to take away.
    block->SetSelected(true);
    doc.Selection().block = block;
    doc.Selection().curve = block->head;
    doc.Selection().segment = 0;
    doc.Selection().point = block->head->points.head;
    doc.Selection().pointValue = 3;
    doc.ToolState().panelTab = PanelTabSelection;
    // Records the pixel as empty canvas, so that the press below hits no object.
    RecordCanvasAt(10, 10);

    // A click is a press and a release at the same pixel; each of the five clicks below steps back
    // by one level.
    const auto click = [&] {
        doc.Interaction().OnLButtonDown(10, 10, ModifierNone);
        doc.Interaction().OnLButtonUp(10, 10, ModifierNone);
    };
    click();
    EXPECT_EQ(doc.Selection().pointValue, 0);
    EXPECT_NE(doc.Selection().point, nullptr);
    click();
    EXPECT_EQ(doc.Selection().point, nullptr);
    EXPECT_EQ(doc.Selection().segment, 0);
    click();
    EXPECT_EQ(doc.Selection().segment, -1);
    EXPECT_EQ(doc.Selection().curve, block->head);
    click();
    EXPECT_EQ(doc.Selection().curve, nullptr);
    EXPECT_EQ(doc.Selection().block, block);
    click();
    EXPECT_EQ(doc.Selection().block, nullptr);
    // The block leaves the selection but is remembered as the last one, and its mark is cleared
    // with it.
    EXPECT_EQ(doc.Selection().lastBlock, block);
    EXPECT_FALSE(block->selected);
}

// ---------------------------------------------------------------------------
// Step-by-step creation

TEST_F(EditTest, StepByStepBlocksNeedTheirMinimumPoints)
{
    CLumivor& doc = MakeCanvas();
    // A closed block needs three points and an open one two. Each type is tried one point short of
    // its minimum and exactly at it.
    const struct {
        int32_t type;
        bool open;
        int points;
        bool kept;
    } cases[] = {
        {BlockTypeSolid, false, 2, false},
        {BlockTypeSolid, false, 3, true},
        {BlockTypeSnake, true, 1, false},
        {BlockTypeSnake, true, 2, true},
    };
    for (const auto& c : cases) {
        // Blocks that are kept stay for the following cases, so the count is compared with the one
        // before this case and not with zero.
        const int before = doc.BlockCount();
        doc.Interaction().OnNewBlock(c.type, false, c.open);
        EXPECT_EQ(doc.ToolState().mode, ToolModeNewClassic);
        EXPECT_EQ(doc.ToolState().panelTab, PanelTabSelection);
        ASSERT_NE(doc.Selection().curve, nullptr);
        EXPECT_TRUE(doc.Selection().curve->IsOpen()); // while being drawn
        // Each release adds one point. The heights alternate, giving (40, 40), (90, 70) and (140,
        // 40), so the three points do not lie on one line.
        for (int i = 0; i < c.points; ++i)
            doc.Interaction().OnLButtonUp(40 + 50 * i, 40 + 30 * (i % 2), ModifierNone);
        // The pointer is taken before the right click, which clears the selection when it discards
        // the block. In that case the pointer is not used again.
        CBlock* block = doc.Selection().block;
        doc.Interaction().OnMouseRightClicked();
        EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
        if (!c.kept) {
            EXPECT_EQ(doc.BlockCount(), before) << c.type << " " << c.points;
            EXPECT_EQ(doc.ToolState().panelTab, PanelTabAddBlock);
            EXPECT_EQ(doc.Selection().block, nullptr);
            continue;
        }
        EXPECT_EQ(doc.BlockCount(), before + 1);
        EXPECT_NE(doc.Tree().FindOrAddBlockItem(block), nullptr);
        // The curve counts as open while it is being drawn; finishing gives it the form that was
        // asked for, closed for the solid block.
        EXPECT_EQ(block->head->IsOpen(), c.open);
        EXPECT_EQ(block->head->points.count, c.points);
        const std::vector<CString> texts = HistoryTexts();
        ASSERT_FALSE(texts.empty());
        CString typeName;
        block->GetTypeName(typeName);
        // The record holds the type name and then every point as an x,y pair with twelve decimals,
        // in the order of the curve. The expected text is built from the points themselves, so it
        // also proves that they were recorded as stored.
        CString expected = FormatText(u"create_block_step_by_step;%s", typeName);
        for (const CCurvePoint* p = block->head->points.head; p != nullptr; p = p->next)
            expected += FormatText(u";%0.12f,%0.12f", p->x, p->y);
        EXPECT_EQ(texts.back(), expected);
    }
}

// Every type started point by point takes its type's gradient defaults,
// not only those its constructor gives.
TEST_F(EditTest, StepByStepBlocksStartWithTheirTypesGradientDefaults)
{
    CLumivor& doc = MakeCanvas();
    // The gradient types {set 0 main, set 0 branch, set 1 main, set 1 branch};
    // the highlight powers stay (4, 8, 8, 16) for every type.
    const struct {
        int32_t type;
        int32_t types[4];
    } cases[] = {
        {BlockTypeSolid, {0, 1, 1, 2}},   {BlockTypeRidge, {0, 1, 1, 2}},
        {BlockTypeSnake, {0, 1, 1, 3}},   {BlockTypeRing, {0, 1, 1, 3}},
        {BlockTypeHilltop, {0, 1, 2, 2}}, {BlockTypeConcenter, {0, 1, 2, 2}},
        {BlockTypeStar, {2, 1, 1, 2}},    {BlockTypeHair, {0, 1, 1, 2}},
        {BlockTypeEyebrow, {0, 1, 1, 2}}, {BlockTypeEyelash, {0, 1, 1, 2}},
    };
    for (const auto& c : cases) {
        // Only the snake is started open, while the other types are drawn as closed curves.
        doc.Interaction().OnNewBlock(c.type, false, c.type == BlockTypeSnake);
        const CBlock* block = doc.Selection().block;
        ASSERT_NE(block, nullptr) << c.type;
        ASSERT_EQ(block->typeCode, c.type);
        const CGradientSet* sets = block->gradientSets;
        // Putting the four records in one array lets a single loop compare types and powers by
        // index, and the failure message then names the entry.
        const CEaseCurveRecord entries[] = {sets[0].main, sets[0].branch, sets[1].main, sets[1].branch};
        const double powers[] = {4.0, 8.0, 8.0, 16.0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(entries[i].type, c.types[i]) << c.type << " entry " << i;
            EXPECT_EQ(entries[i].parameter, powers[i]) << c.type << " entry " << i;
        }
        doc.Interaction().OnMouseRightClicked(); // no point: the block goes
        EXPECT_EQ(doc.BlockCount(), 0);
    }
}

// A block drawn point by point is what the painter works on next: a block
// selected before keeps no mark, or the block tree's Delete and a drag on the
// canvas would take it along with the new one.
TEST_F(EditTest, DrawingABlockLeavesNoEarlierBlockSelected)
{
    CLumivor& doc = MakeCanvas();
    for (const int32_t type : {BlockTypeSolid, BlockTypeSnake}) {
        doc.ResetDocument(true);
        CBlock* earlier = AddSquare(0.1, 0.1, 0.1);
        earlier->SetSelected(true);
        doc.Selection().block = earlier;
        // Starting the drawing must already clear the earlier mark. It is checked again after the
        // block is finished, since finishing selects the new block.
        doc.Interaction().OnNewBlock(type, false, type == BlockTypeSnake);
        EXPECT_FALSE(earlier->selected) << type;
        for (int i = 0; i < 3; ++i)
            doc.Interaction().OnLButtonUp(300 + 60 * i, 300 + 40 * (i % 2), ModifierNone);
        doc.Interaction().OnMouseRightClicked();
        // Three points are enough for both types, so the right click keeps the block and leaves it
        // selected.
        CBlock* drawn = doc.Selection().block;
        ASSERT_NE(drawn, earlier) << type;
        EXPECT_FALSE(earlier->selected) << type;
        // Points carry marks of their own, so a cleared block mark alone would not prove that its
        // points were let go.
        EXPECT_FALSE(earlier->head->points.head->selected) << type;
    }
}

// A painter working in Chinese draws a block and its curve named in Chinese.
TEST_F(EditTest, ADrawnBlockIsNamedInThePaintersLanguage)
{
    CLumivor& doc = MakeCanvas();
    // The names are taken when the block is made. The language is set back to English right away,
    // before a check can end the test, because the dictionary is shared; the names must remain
    // Chinese all the same.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    doc.Interaction().OnNewBlock(BlockTypeSolid, false, false);
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
    ASSERT_NE(doc.Selection().block, nullptr);
    ASSERT_NE(doc.Selection().curve, nullptr);
    EXPECT_EQ(doc.Selection().block->name, CString(u"\u65B0\u5EFA\u5B9E\u5FC3\u56FE\u5757")); // 新建实心图块
    EXPECT_EQ(doc.Selection().curve->name, CString(u"\u5B9E\u5FC3"));                         // 实心
    doc.Interaction().OnMouseRightClicked();
}

TEST_F(EditTest, AppendedPointsStayOnTheCanvasWhateverItsAspect)
{
    CLumivor& doc = MakeCanvas();
    for (double aspect : {0.75, 2.0}) {
        doc.aspect = aspect;
        double fx = 0, fy = 0;
        // The factors are the right and lower limits of the picture for this aspect, in picture
        // units, and the clamped points are compared with them.
        doc.GetAspectFactors(fx, fy);
        doc.Interaction().OnNewBlock(BlockTypeSnake, false, true);
        // The three points try both corners and one mixed case. The last, (400, 1200), converts to
        // 0.5 and 1.5, so its x stays as it is and its y is cut only where the picture is lower
        // than 1.5.
        doc.Interaction().AppendPointAt(-50, -50);
        doc.Interaction().AppendPointAt(5000, 5000);
        doc.Interaction().AppendPointAt(400, 1200);
        const CCurve* curve = doc.Selection().curve;
        ASSERT_NE(curve, nullptr);
        const CCurvePoint* p = curve->points.head;
        EXPECT_EQ(p->x, 0.0);
        EXPECT_EQ(p->y, 0.0);
        p = p->next;
        EXPECT_EQ(p->x, fx) << aspect;
        EXPECT_EQ(p->y, fy) << aspect;
        p = p->next;
        EXPECT_EQ(p->x, 0.5);
        EXPECT_EQ(p->y, std::min(1.5, fy)) << aspect;
        doc.Interaction().OnMouseRightClicked();
    }
}

TEST_F(EditTest, AShortcutBlockWithCtrlEndsWithTheDyePreset)
{
    CLumivor& doc = MakeCanvas();
    // The key does not start the drawing itself but sends a command word. This handler takes the
    // dispatcher's place and carries the word out.
    sink.onCommand = [&](const CString& command) {
        if (command == u"new_snake_block")
            doc.Interaction().OnNewBlock(BlockTypeSnake, false, true);
    };
    doc.Interaction().OnKeyDown('W', ModifierCtrl);
    // Ctrl is noted as preset 2 when the key is pressed and stays pending until the drawing ends,
    // since there is no finished block to apply it to before that.
    EXPECT_EQ(doc.Interaction().pendingPreset, 2);
    doc.Interaction().OnLButtonUp(40, 40, ModifierNone);
    doc.Interaction().OnLButtonUp(120, 80, ModifierNone);
    CBlock* block = doc.Selection().block;
    ASSERT_NE(block, nullptr);
    // Emptying the list here makes entry 0 the first command that finishing the block sends.
    sink.commands.clear();
    doc.Interaction().OnMouseRightClicked();
    EXPECT_EQ(doc.Interaction().pendingPreset, 0);
    const CString id = IdText(block);
    // The size is checked fatally because entries 0 and 1 are read by index below.
    ASSERT_GE(sink.commands.size(), 3u);
    // The order matters: the block becomes a dye block first, then gets its dye settings, and the
    // colour dialog comes last.
    EXPECT_EQ(sink.commands[0], FormatText(u"block_set_color_type;%s;3", id));
    EXPECT_EQ(sink.commands[1], FormatText(u"block_set_dye_settings;%s;0;0;1;0;0", id));
    // The dialog opens with the block's present second dye colour, so the expected text is built
    // from the block instead of fixed numbers.
    const CRgba dye = block->dyePair.second;
    EXPECT_EQ(sink.commands.back(),
              FormatText(u"dialog_color_select;%d,%d,%d,%d,#block_set_dye_2;%s;,alpha_exist,1", int(dye.red),
                         int(dye.green), int(dye.blue), int(dye.alpha), id));
}

// ---------------------------------------------------------------------------
// Classic creation

TEST_F(EditTest, AClassicBlockNearTheEdgeIsMadeSmallerToFitTheVisiblePart)
{
    LoadPrototypes();
    CLumivor& doc = MakeCanvas();
    // Worked for the second case: scrolled to x = 700, the window could show 700 to 1100, but the
    // content ends at 800. The visible part is 100 wide and 300 high, its centre is (750, 150),
    // and the block's square shrinks to 100. Both axes are divided by 800.
    const struct {
        int scrollX;
        int scrollY;
        double size;
        double cx;
        double cy;
    } cases[] = {
        // The window shows 400 x 300 of the 800 x 600 content.
        {0, 0, 180.0 / 800, 200.0 / 800, 150.0 / 800},
        {700, 0, 100.0 / 800, 750.0 / 800, 150.0 / 800},
        {200, 500, 100.0 / 800, 400.0 / 800, 550.0 / 800},
    };
    for (const auto& c : cases) {
        doc.scrollX = c.scrollX;
        doc.scrollY = c.scrollY;
        // The second argument asks for a block made from a prototype, which then follows the mouse
        // until it is placed.
        doc.Interaction().OnNewBlock(BlockTypeRidge, true, false);
        EXPECT_EQ(doc.ToolState().mode, ToolModeNewDefault);
        CBlock* block = doc.Selection().block;
        ASSERT_NE(block, nullptr);
        // The limits start inside out, so that the first curve replaces them all, and then grow to
        // enclose every curve of the block.
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            double l, t, r, b;
            curve->GetBounds(l, t, r, b);
            minX = std::min(minX, l), minY = std::min(minY, t), maxX = std::max(maxX, r),
            maxY = std::max(maxY, b);
        }
        // The shape lies in the square of the placement, centred on it.
        EXPECT_GE(minX, c.cx - c.size / 2 - 1e-9) << c.scrollX;
        EXPECT_LE(maxX, c.cx + c.size / 2 + 1e-9) << c.scrollX;
        EXPECT_GE(minY, c.cy - c.size / 2 - 1e-9) << c.scrollY;
        EXPECT_LE(maxY, c.cy + c.size / 2 + 1e-9) << c.scrollY;
        doc.Interaction().OnMouseRightClicked(); // cancels
        EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
        EXPECT_EQ(doc.BlockCount(), 0);
        // A block following the mouse is carried by a transform gesture. Cancelling has to end
        // that as well, or the gesture would go on with a block that no longer exists.
        EXPECT_FALSE(doc.Transform().IsActive());
    }
}

// The star tool's count picks the prototype; a count without one makes no
// star, rather than one of the count asked before.
TEST_F(EditTest, AStarIsMadeOnlyForAnArmCountWithAPrototype)
{
    LoadPrototypes();
    CLumivor& doc = MakeCanvas();
    // The arm count is static and so outlives this document. It is put back at the end for the
    // sake of other tests.
    const int32_t saved = CBlockStar::GetArmCount();
    doc.Interaction().OnNewStarBlockAngle(4);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNewDefault);
    ASSERT_EQ(doc.BlockCount(), 1);
    EXPECT_EQ(doc.Selection().block->count, 4); // one curve an arm
    // Takes the four-armed star away again, so that a count of 0 in the loop means that no star
    // was made.
    doc.Interaction().OnMouseRightClicked();
    for (const int32_t arms : {2, 8, 0, -5}) {
        doc.Interaction().OnNewStarBlockAngle(arms);
        EXPECT_EQ(doc.ToolState().mode, ToolModeNone) << arms;
        EXPECT_EQ(doc.BlockCount(), 0) << arms;
        // A refused count must not be stored: the last accepted 4 stays in force after every
        // refusal.
        EXPECT_EQ(CBlockStar::GetArmCount(), 4) << arms;
    }
    CBlockStar::SetArmCount(saved);
}

TEST_F(EditTest, AClassicBlockFollowsTheMouseAndIsPlacedByTheRelease)
{
    LoadPrototypes();
    CLumivor& doc = MakeCanvas();
    doc.Interaction().OnNewBlock(BlockTypeEyebrow, true, true);
    CBlock* block = doc.Selection().block;
    ASSERT_NE(block, nullptr);
    // The positions at the start serve both comparisons below, as each step of the gesture is
    // measured from there.
    const auto before = PointsOf(*block);
    doc.Interaction().OnMouseMove(300, 200, MouseButtonNone, ModifierNone);
    const auto moved = PointsOf(*block);
    // From the centre (200, 150) to (300, 200): 100 and 50 pixels.
    EXPECT_NEAR(moved[0].first - before[0].first, 100.0 / 800, 1e-12);
    EXPECT_NEAR(moved[0].second - before[0].second, 50.0 / 800, 1e-12);
    // The release at (240, 100) lies 40 pixels right of the starting centre, so the block ends 40
    // / 800 = 0.05 from where it began. The earlier move by 100 pixels is replaced, not added to.
    doc.Interaction().OnLButtonUp(240, 100, ModifierNone);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    EXPECT_EQ(doc.ToolState().panelTab, PanelTabSelection);
    EXPECT_NEAR(PointsOf(*block)[0].first - before[0].first, 40.0 / 800, 1e-12);
    // The record holds the pointer's picture position at the release, 240 / 800 = 0.3 and 100 /
    // 800 = 0.125, and not the distance moved.
    EXPECT_EQ(HistoryTexts().back(),
              FormatText(u"create_block_from_classic;eyebrow;%0.12f;%0.12f", 240.0 / 800, 100.0 / 800));
    EXPECT_FALSE(block->moving);
    EXPECT_FALSE(doc.Transform().IsActive());
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(EditTest, KeysAreShortcutsOnlyWithoutAToolAndBelowCode128)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.2, 0.2, 0.1);
    // The block is only remembered as the last one and is not selected, which is why the key for
    // rotating sends nothing below.
    doc.Selection().lastBlock = block;
    // The last rows are codes that resemble the letter A, 0x41: with 0x100 added its low byte is
    // the same, and 0xC1 is the same code with the top bit set. Cutting the code down to fewer
    // bits would turn them into a select-all, and -1 would index before the start of a table.
    const struct {
        int32_t key;
        int32_t modifiers;
        const char16_t* command; // null: nothing is sent
    } cases[] = {
        {'A', ModifierNone, u"select_all;1"},
        {'C', ModifierNone, u"select_all;0"},
        {VirtualKeyEscape, ModifierNone, u"select_all;0"},
        {VirtualKeySpace, ModifierNone, u"history_selection"},
        {'N', ModifierNone, u"file_new"},
        {'O', ModifierNone, u"file_open"},
        {'H', ModifierNone, u"show_history"},
        {'S', ModifierNone, u"file_save"},
        {'S', ModifierCtrl, u"file_save"},
        {'S', ModifierShift | ModifierAlt, u"file_save"},
        // The emergency save's keys, never a save over the file.
        {'S', ModifierCtrl | ModifierAlt, nullptr},
        {'S', ModifierCtrl | ModifierAlt | ModifierShift, nullptr},
        {'I', ModifierNone, u"insert_point;1"},
        {VirtualKeyInsert, ModifierNone, u"insert_point;1"},
        {'Q', ModifierShift, u"new_hilltop_block"},
        {VirtualKeyF1, ModifierNone, u"help_help"},
        {VirtualKeyF5, ModifierNone, u"refresh"},
        {VirtualKeyTab, ModifierNone, nullptr}, // no background image
        {VirtualKeyPageUp, ModifierNone, nullptr},
        {'R', ModifierNone, nullptr}, // nothing selected
        {0x41 + 0x100, ModifierNone, nullptr},
        {0xC1, ModifierNone, nullptr},
        {-1, ModifierNone, nullptr},
    };
    for (const auto& c : cases) {
        sink.commands.clear();
        doc.Interaction().OnKeyDown(c.key, c.modifiers);
        if (c.command == nullptr) {
            EXPECT_TRUE(sink.commands.empty()) << c.key;
            continue;
        }
        // Exactly one command may be sent for a key. The fatal check also protects the read of the
        // first entry.
        ASSERT_EQ(sink.commands.size(), 1u) << c.key;
        EXPECT_EQ(sink.commands[0], c.command) << c.key;
    }
    // Shift held with the key for the hilltop block left preset 1 pending, where ctrl gives 2. The
    // keys pressed after it did not clear the preset.
    EXPECT_EQ(doc.Interaction().pendingPreset, 1);

    // Nothing while a tool is active, before the pages are ready, or (for
    // file_new) while the dialog shows.
    sink.commands.clear();
    // The three obstacles are set one at a time and the first two are lifted again before the
    // next, so each key press is stopped by a single cause.
    doc.ToolState().mode = ToolModeMove;
    doc.Interaction().OnKeyDown('A', ModifierNone);
    doc.ToolState().mode = ToolModeNone;
    sink.ready = false;
    doc.Interaction().OnKeyDown('A', ModifierNone);
    sink.ready = true;
    sink.dialog = true;
    doc.Interaction().OnKeyDown('N', ModifierNone);
    EXPECT_TRUE(sink.commands.empty());
    // With the dialog shown an unnamed document is saved through the view.
    doc.Interaction().OnKeyDown('S', ModifierNone);
    // The save still happens but takes another way, as one message to the view and no command.
    EXPECT_EQ(sink.saveMessages, 1);
    EXPECT_TRUE(sink.commands.empty());
}

TEST_F(EditTest, ReadOnlyRightsSilenceTheEditingKeys)
{
    CLumivor& doc = MakeCanvas();
    AddSquare(0.2, 0.2, 0.1);
    doc.AccessState() = 1;
    // These keys would change the drawing, and under access state 1 they send nothing at all.
    // Select-all changes only marks and still works in that state.
    for (int32_t key : {'I', 'B', 'D', 'H', 'Q', 'W', 'Z', 'Y'})
        doc.Interaction().OnKeyDown(key, ModifierNone);
    EXPECT_TRUE(sink.commands.empty());
    doc.Interaction().OnKeyDown('A', ModifierNone);
    EXPECT_EQ(sink.commands.size(), 1u);
    // In state 0 even the select-all key is silent, so the count stays at the one command sent
    // before.
    doc.AccessState() = 0;
    doc.Interaction().OnKeyDown('A', ModifierNone);
    EXPECT_EQ(sink.commands.size(), 1u);
}

// ---------------------------------------------------------------------------
// Effects and masks by click

TEST_F(EditTest, EffectAndMaskClicksTakeOnlyOfferedCandidatesAndNeverTheBlockItself)
{
    CLumivor& doc = MakeCanvas();
    // The last column fixes the order of the two ids in the command, the block that acts on the
    // other coming first in an effect. The clicked block leads when an effector is picked, the
    // selected one when an effectee is.
    const struct {
        int32_t mode;
        int32_t afterAccepted;
        const char16_t* word;
        int first; // 0: the clicked block comes first, 1: the selected one
    } cases[] = {
        {ToolModeAddEffector, ToolModeShowEffector, u"effect", 0},
        {ToolModeAddEffectee, ToolModeShowEffectee, u"effect", 1},
        {ToolModeMaskAdd, ToolModeMaskPick, u"mask", 1},
    };
    for (const auto& c : cases) {
        doc.ResetDocument(true);
        CBlock* selected = AddSquare(0.1, 0.1, 0.1);
        CBlock* offered = AddSquare(0.3, 0.1, 0.1);
        CBlock* other = AddSquare(0.5, 0.1, 0.1);
        // All three blocks get the same colour mode, so the only difference between the accepted
        // block and the third one is that the tree offers it.
        selected->colorMode = ColorModeTransparency;
        offered->colorMode = ColorModeTransparency;
        other->colorMode = ColorModeTransparency;
        doc.Selection().block = selected;
        doc.ToolState().mode = c.mode;
        // The selected block is offered too. Its refusal below therefore comes from the rule that
        // a block is never paired with itself, not from the list.
        doc.Tree().ShowBlockOptions({offered, selected});
        for (CBlock* refused : {other, selected}) {
            doc.OnBlockClicked(refused);
            // A refused click leaves the picking mode on, so the painter can go on and choose
            // another block.
            EXPECT_EQ(doc.ToolState().mode, c.mode);
            EXPECT_EQ(selected->mask, nullptr);
        }
        // Through the hit record of a drawn block; the link goes through the
        // dispatcher, which records it.
        sink.commands.clear();
        // The handler first checks the text and then makes the link as the dispatcher would. The
        // step back to the showing mode is checked after it.
        sink.onCommand = [&](const CString& command) {
            const CString ids[2] = {IdText(c.first == 0 ? offered : selected),
                                    IdText(c.first == 0 ? selected : offered)};
            EXPECT_EQ(command, CString(c.word) + u";" + ids[0] + u";" + ids[1]);
            if (c.mode == ToolModeMaskAdd)
                doc.OnMask(selected, offered);
            else
                doc.OnEffect(c.first == 0 ? offered : selected, c.first == 0 ? selected : offered);
        };
        // Ties the pixel to the offered block, so the press below finds it the way it finds a
        // drawn one.
        RecordBlockAt(offered, 30, 30);
        doc.Interaction().OnLButtonDown(30, 30, ModifierNone);
        doc.Interaction().OnLButtonUp(30, 30, ModifierNone);
        // The handler refers to variables of this loop pass and must not outlive them.
        sink.onCommand = nullptr;
        EXPECT_EQ(sink.commands.size(), 1u);
        EXPECT_EQ(doc.ToolState().mode, c.afterAccepted) << c.mode;
        EXPECT_FALSE(doc.Tree().HasBlockOption(offered));
        if (c.mode == ToolModeMaskAdd) {
            EXPECT_EQ(selected->mask, offered);
        }
    }
}

// ---------------------------------------------------------------------------
// Points: insert and delete

TEST_F(EditTest, AnInsertedPointTakesTheWholeProfileOfItsSample)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.2, 0.2, 0.2);
    CCurve* curve = block->head;
    // A point is inserted at a sample of the outline, so the outline has to be computed before a
    // sample can be taken from it.
    ASSERT_TRUE(curve->outlines[0]->Prepare(doc, curve, block, false, UpdateUrgencyFull, nullptr, nullptr));
    ASSERT_GT(curve->outlines[0]->samples.GetCount(), 10);
    // The sample is a copy, and each of its five values is made different. A value copied into the
    // wrong field of the point would show at once.
    CCurveSample sample = curve->outlines[0]->samples[5];
    sample.width = 0.31;
    sample.peakPosition = 0.41;
    sample.mainWeight = 0.51;
    sample.asymmetricWidth = 0.61;
    sample.extraValue = 0.71;
    MarkForInsertion(doc, *curve, *block);
    // The curve is looked up by the unchanged sample in the outline; the altered copy is used only
    // for the insertion itself.
    EXPECT_EQ(doc.Interaction().FindInsertCurve(curve->outlines[0]->samples[5]), curve);
    doc.Interaction().OnInsertPoint(true);
    doc.Interaction().OnOutlineButtonDown(curve, sample);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    ASSERT_EQ(curve->points.count, 5);
    // Sample 5 lies on the first side of the square, so the new point comes directly after the
    // head and the four points become five.
    const CCurvePoint* point = curve->points.head->next;
    EXPECT_EQ(doc.Selection().point, point);
    EXPECT_EQ(point->width, 0.31);
    // The sample has one width, and the new point takes it on both sides, so the curve's width
    // does not jump there.
    EXPECT_EQ(point->endWidth, 0.31);
    EXPECT_EQ(point->peakPosition, 0.41);
    EXPECT_EQ(point->mainWeight, 0.51);
    EXPECT_EQ(point->asymmetricWidth, 0.61);
    EXPECT_EQ(point->extraValue, 0.71);
    // The position comes from the sample's pixel coordinate divided by 800, not from where the
    // mouse was pressed.
    EXPECT_EQ(point->x, sample.px / 800.0);
    EXPECT_TRUE(StartsWith(HistoryTexts().back(), u"inser_point;"));
}

// ---------------------------------------------------------------------------
// Selecting curves and points

TEST_F(EditTest, ClickingACurveOrAPointSelectsItWithItsSegment)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddBlock({{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.2}, {0.2, 0.3}, {0.1, 0.2}});
    CCurve* curve = block->head;
    curve->segmented = 1;
    CCurvePoint* first = curve->points.head;
    CCurvePoint* third = first->next->next;
    // Breaks at the first and third of five points split the closed curve in two: segment 0 from
    // the first to the third point, and segment 1 from there round to the first again.
    first->breakPoint = 1;
    third->breakPoint = 1;
    ASSERT_EQ(curve->SplitSegments(nullptr, nullptr, -2), 2);

    // With alt held a click picks the segment under the mouse; without it the same click picks the
    // whole curve, shown as segment -1.
    doc.Interaction().modifiers = ModifierAlt;
    doc.Interaction().OnCurveClicked(curve, 1);
    EXPECT_TRUE(curve->selected);
    EXPECT_EQ(doc.Selection().block, block);
    EXPECT_EQ(doc.Selection().curve, curve);
    EXPECT_EQ(doc.Selection().segment, 1);
    doc.Interaction().modifiers = ModifierNone;
    doc.Interaction().OnCurveClicked(curve, 1);
    EXPECT_EQ(doc.Selection().segment, -1);

    // A point inside a segment, at its end, and a follower that stands for
    // the point it follows.
    CCurvePoint* second = first->next;
    doc.Interaction().OnPointClicked(second);
    EXPECT_EQ(doc.Selection().point, second);
    EXPECT_EQ(doc.Selection().pointValue, 3);
    EXPECT_EQ(doc.Selection().segment, 0);
    // Clearing the curve makes the next click prove that it finds the curve again from the point
    // alone.
    doc.Selection().curve = nullptr;
    doc.Interaction().OnPointClicked(third);
    // The value tells the two kinds of point apart: 3 for one inside a segment, 4 for one where
    // segments meet.
    EXPECT_EQ(doc.Selection().pointValue, 4);
    CBlock* other = AddSquare(0.5, 0.5, 0.1);
    CCurvePoint* follower = other->head->points.head;
    // The follower belongs to another block, yet the click has to select the followed point
    // together with the block that holds that one.
    follower->followed = second;
    doc.Interaction().OnPointClicked(follower);
    EXPECT_EQ(doc.Selection().point, second);
    EXPECT_EQ(doc.Selection().block, block);

    // Ctrl toggles the mark off.
    doc.Interaction().modifiers = ModifierCtrl;
    doc.Interaction().OnPointClicked(second);
    EXPECT_FALSE(second->selected);
    EXPECT_EQ(doc.Selection().point, nullptr);
}

TEST_F(EditTest, FinishingAFixOrACurveEditClearsItsBreakFlags)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.2);
    CCurve* curve = block->head;
    // The broken flag is what a fix sets on its curve. Here it is set by hand together with the
    // mode, to start in the middle of a fix.
    curve->broken = 1;
    doc.Selection().block = block;
    doc.Selection().curve = curve;
    doc.ToolState().mode = ToolModeFixCurve;
    doc.Interaction().OnLButtonUp(300, 200, ModifierNone);
    // The release adds a fifth point to the square's four; the right click then ends the fix and
    // records it.
    EXPECT_EQ(curve->points.count, 5);
    doc.Interaction().OnMouseRightClicked();
    EXPECT_EQ(curve->broken, 0);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
    EXPECT_TRUE(HistoryTexts().back().View().starts_with(u"fix_open_curve;") ||
                HistoryTexts().back().View().starts_with(u"fix_close_curve;"));
    EXPECT_EQ(doc.Selection().curve, nullptr);

    // A curve edit that ends below the minimum takes the curve away.
    CCurve* added = block->AddNew();
    // An open curve in the making is set up by hand. It receives a single point, one below the two
    // it needs, so ending the edit removes it and leaves the block with its first curve.
    added->open = 1;
    added->creating = 1;
    doc.Selection().curve = added;
    doc.ToolState().mode = ToolModeCurveEdit;
    doc.Interaction().OnLButtonUp(50, 50, ModifierNone);
    doc.Interaction().OnMouseRightClicked();
    EXPECT_EQ(block->count, 1);
    EXPECT_EQ(doc.Selection().curve, nullptr);
}

TEST_F(EditTest, PointMarkersShowByWhatIsSelected)
{
    MakeCanvas();
    CBlock* block = AddSquare(0.1, 0.1, 0.1);
    CCurve* curve = block->head;
    CCurve* other = block->AddNew();
    // The class is worked out anew at each call, and the marks set below add up. The later checks
    // therefore also show which mark wins.
    const auto classOf = [&] { return GetPointDisplayClass(*block, *curve); };
    EXPECT_EQ(classOf().displayClass, 0);
    EXPECT_FALSE(classOf().pointsShown);
    other->selected = 1;
    EXPECT_EQ(classOf().displayClass, 2);
    other->selected = 0;
    curve->points.tail->selected = 1;
    EXPECT_EQ(classOf().displayClass, 2);
    block->selected = true;
    // The marked block outranks the marked point, which is still set: the class goes from 2 to 1.
    // The curve's own mark then outranks both and gives 3.
    EXPECT_EQ(classOf().displayClass, 1);
    curve->selected = 1;
    EXPECT_EQ(classOf().displayClass, 3);
    EXPECT_TRUE(classOf().pointsShown);
}

// ---------------------------------------------------------------------------
// Partly moved blocks that keep their last valid shape

TEST_F(EditTest, AConcenterWhoseInnerCurveLeavesTheOuterOneKeepsItsShape)
{
    LoadPrototypes();
    CLumivor& doc = MakeCanvas();
    doc.Interaction().OnNewBlock(BlockTypeConcenter, true, false);
    CBlock* block = doc.Selection().block;
    ASSERT_NE(block, nullptr);
    // The release at the window's centre places the block without moving it, which ends the
    // creation gesture before the drag below begins.
    doc.Interaction().OnLButtonUp(200, 150, ModifierNone); // placed in the middle
    doc.SetAllSelected(false);
    CCurve* inner = block->GetNext(block->head);
    ASSERT_NE(inner, nullptr);
    // Marking just the inner curve makes the block a partly moved one, the kind whose shape can
    // become impossible during a drag.
    inner->selected = 1;
    const auto before = PointsOf(*block);
    const double innerX = inner->points.head->x;

    doc.Interaction().OnMove(true);
    doc.Interaction().OnLButtonDown(200, 150, ModifierNone);
    doc.Interaction().OnMouseMove(202, 150, MouseButtonLeft, ModifierNone);
    // Two pixels keep the inner curve inside the outer one, so the step is carried out: 2 / 800 =
    // 0.0025 picture units.
    EXPECT_DOUBLE_EQ(inner->points.head->x, innerX + 2.0 / 800);
    // Across the outer curve's edge a ray from the centre to an outer sample
    // inside the inner curve meets no inner edge: the shape cannot render and
    // stays at the start, and so does the outline the canvas draws.
    doc.Interaction().OnMouseMove(262, 150, MouseButtonLeft, ModifierNone);
    // The points return to where they stood when the drag began, not to the last step that worked,
    // which was two pixels further on.
    EXPECT_DOUBLE_EQ(inner->points.head->x, innerX);
    EXPECT_EQ(PointsOf(*block), before);
    doc.Draw();
    const CCurveOutline& drawn = *inner->outlines[CCurve::kOutlineBuffer];
    ASSERT_GT(drawn.samples.GetCount(), 0);
    // The outline is held in zoomed pixels, so the picture position is multiplied by the zoom and
    // 800. Half a pixel is allowed for rounding.
    EXPECT_NEAR(drawn.samples[0].x, innerX * doc.zoom * 800, 0.5);
    doc.Interaction().OnLButtonUp(262, 150, ModifierNone);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}

TEST_F(EditTest, ABlockBeingMadeIsFinishedOrTakenAwayHoweverItsModeEnds)
{
    LoadPrototypes();
    CLumivor& doc = MakeCanvas();
    // Point by point, ended by another tool word: finished like a right click.
    doc.Interaction().OnNewBlock(BlockTypeSolid, false, false);
    for (int i = 0; i < 3; ++i)
        doc.Interaction().OnLButtonUp(40 + 60 * i, 40 + 40 * (i % 2), ModifierNone);
    CBlock* block = doc.Selection().block;
    // The move word stands for any other tool chosen in the middle of a drawing. The mode change
    // itself has to finish the block, or it would stay half made with its creating flag set.
    doc.Interaction().OnMove(true);
    EXPECT_EQ(doc.BlockCount(), 1);
    EXPECT_EQ(block->head->creating, 0);
    EXPECT_TRUE(HistoryTexts().back().View().starts_with(u"create_block_step_by_step;solid;"));
    // A finished block also gets its item in the tree, and it is the only one there.
    EXPECT_EQ(doc.Tree().count, 1);
    // Too few points, ended by "command_none": the block goes.
    doc.Interaction().OnNewBlock(BlockTypeSnake, false, true);
    doc.Interaction().OnLButtonUp(40, 40, ModifierNone);
    // A snake with a single point is below its minimum, so ending the mode removes it and only the
    // solid block is left.
    doc.Interaction().OnCommandNone();
    EXPECT_EQ(doc.BlockCount(), 1);
    // From a prototype, ended by another creation: taken away, nothing held.
    doc.Interaction().OnNewBlock(BlockTypeHair, true, false);
    EXPECT_EQ(doc.BlockCount(), 2);
    // Starting another creation first cancels the unplaced hair block. One goes and one comes, so
    // the count stays at 2.
    doc.Interaction().OnNewBlock(BlockTypeSnake, false, true);
    EXPECT_EQ(doc.BlockCount(), 2); // the hair went, the snake came
    EXPECT_EQ(doc.ToolState().mode, ToolModeNewClassic);
    doc.Interaction().OnCommandNone();
    EXPECT_EQ(doc.BlockCount(), 1);
    EXPECT_FALSE(doc.Transform().IsActive());
    // The workers are held while a block from a prototype follows the mouse. A cancelled creation
    // has to release every one of them, or later rendering would wait.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(fakes[i].m_urgency.IsHeld());
    // A type without a prototype is not made from one.
    doc.Interaction().OnNewBlock(BlockTypeSolid, true, false);
    EXPECT_EQ(doc.BlockCount(), 1);
    EXPECT_EQ(doc.ToolState().mode, ToolModeNone);
}
