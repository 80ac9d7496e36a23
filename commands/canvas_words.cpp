// The canvas words: the tools, the new blocks, the insert and delete tools,
// the footer buttons that finish a curve or a fix, and the canvas's clicks
// and keys as the pages send them.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"

namespace {

using namespace command_words;

// The canvas's clicks, keys and the finish of a new block hand the canvas
// interaction work that it does partly through commands of its own (a
// shortcut's word, a preset's colour words and its colour page): those are
// steps of the running command and must run inside it, in order, not after
// it.
constexpr EReentry kCanvas = EReentry::kDocumentFree;

bool NewStarBlockAngle(CDispatcher& d, const CCommandArgs& a)
{
    if (!d.Target().SetNewStarArmCount(a.ints[0])) {
        d.Refuse(a.command, u"a star has 3 to 7 arms");
        return false;
    }
    d.Target().OnNewBlock(7, true, true);
    return true;
}

// clang-format off
#define T (d.Target())

const CCommandWord kWords[] = {
    {u"command_none", u"", WORD_RUNS(T.OnCommandNone()), kNo, kDoc},
    {u"move", u"B", WORD_RUNS(T.OnMove(a.flags[0])), kNo, kDoc},
    {u"zoom", u"B", WORD_RUNS(T.OnZoom(a.flags[0])), kNo, kDoc},
    {u"rotate", u"B", WORD_RUNS(T.OnRotate(a.flags[0])), kNo, kDoc},
    {u"new_solid_block", u"", WORD_RUNS(T.OnNewBlock(1, false, false)), kNo, kDoc},
    {u"new_snake_block", u"", WORD_RUNS(T.OnNewBlock(3, false, true)), kNo, kDoc},
    {u"new_ring_block", u"", WORD_RUNS(T.OnNewBlock(4, false, false)), kNo, kDoc},
    {u"new_hilltop_block", u"", WORD_RUNS(T.OnNewBlock(5, false, false)), kNo, kDoc},
    {u"new_ridge_block", u"", WORD_RUNS(T.OnNewBlock(2, true, false)), kNo, kDoc},
    {u"new_concenter_block", u"", WORD_RUNS(T.OnNewBlock(6, true, false)), kNo, kDoc},
    {u"new_hair_block", u"", WORD_RUNS(T.OnNewBlock(8, true, false)), kNo, kDoc},
    {u"new_eyebrow_block", u"", WORD_RUNS(T.OnNewBlock(9, true, true)), kNo, kDoc},
    {u"new_eyelash_block", u"", WORD_RUNS(T.OnNewBlock(10, true, true)), kNo, kDoc},
    {u"new_star_block_angle", u"I", NewStarBlockAngle, kNo, kDoc},
    {u"new_star_block", u"", WORD_RUNS(T.OnNewStarBlock()), kNo, kDoc},
    {u"new_fur_block", u"", WORD_RUNS(T.OnNewFurBlock()), kNo, kDoc},
    {u"new_step_by_step_block_finish", u"", WORD_RUNS(T.OnNewStepByStepBlockFinish()), kNo, kCanvas},
    {u"cancel_new_classic_block", u"", WORD_RUNS(T.OnCancelNewClassicBlock()), kNo, kDoc},
    {u"insert_point", u"B", WORD_RUNS(T.OnInsertPoint(a.flags[0])), kNo, kDoc},
    {u"delete_point", u"B", WORD_RUNS(T.OnDeletePoint(a.flags[0])), kNo, kDoc},
    {u"delete_curve", u"B", WORD_RUNS(T.OnDeleteCurve(a.flags[0])), kNo, kDoc},
    {u"delete_block", u"B", WORD_RUNS(T.OnDeleteBlock(a.flags[0])), kNo, kDoc},
    {u"new_curve_finish", u"", WORD_RUNS(T.OnNewCurveFinish()), kNo, kDoc},
    {u"fix_block_finish", u"", WORD_RUNS(T.OnFixBlockFinish()), kNo, kDoc},
    {u"fix_curve_finish", u"", WORD_RUNS(T.OnFixCurveFinish()), kNo, kDoc},
    {u"on_mouse_left_clicked", u"", WORD_RUNS(T.OnMouseLeftClicked()), kNo, kCanvas},
    {u"on_mouse_right_clicked", u"", WORD_RUNS(T.OnMouseRightClicked()), kNo, kCanvas},
    {u"on_keyboard_key_pressed", u"I", WORD_RUNS(T.OnKeyDown(a.ints[0])), kNo, kCanvas},
};

#undef T
// clang-format on

} // namespace

std::span<const CCommandWord> CanvasWords()
{
    return kWords;
}
