// The canvas words: the tools, the new blocks, the insert and delete tools,
// the footer buttons that finish a curve or a fix, and the canvas's clicks
// and keys as the pages send them.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include <iterator>
#include <vector>

#include "blocks/block_type.h"

#include "commands/dispatcher.h"
#include "document/edit/canvas_interaction.h"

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
    if (!d.Target().Canvas().SetNewStarArmCount(a.ints[0])) {
        d.Refuse(a.command, u"a star has 3 to 7 arms");
        return false;
    }
    d.Target().Canvas().OnNewBlock(BlockTypeStar, true, true);
    return true;
}

// A "new_<type>_block" word of the block type list: starts a new block of
// its type.
bool NewBlockOfType(CDispatcher& d, const CCommandArgs& a)
{
    const CBlockTypeInfo* type = FindBlockTypeByWord(a.fields[0]);
    if (type != nullptr)
        d.Target().Canvas().OnNewBlock(type->code, type->newBlock.classic, type->newBlock.open);
    return true;
}

// clang-format off
#define C (d.Target().Canvas())

// The tools, before the new block words of the types.
const CCommandWord kToolWords[] = {
    {u"command_none", u"", WORD_RUNS(C.OnCommandNone()), kNo, kDoc},
    {u"move", u"B", WORD_RUNS(C.OnMove(a.flags[0])), kNo, kDoc},
    {u"zoom", u"B", WORD_RUNS(C.OnZoom(a.flags[0])), kNo, kDoc},
    {u"rotate", u"B", WORD_RUNS(C.OnRotate(a.flags[0])), kNo, kDoc},
};

// The rest, after them.
const CCommandWord kWords[] = {
    {u"new_star_block_angle", u"I", NewStarBlockAngle, kNo, kDoc},
    {u"new_star_block", u"", WORD_RUNS(C.OnNewStarBlock()), kNo, kDoc},
    {u"new_fur_block", u"", WORD_RUNS(C.OnNewFurBlock()), kNo, kDoc},
    {u"new_step_by_step_block_finish", u"", WORD_RUNS(C.OnNewStepByStepBlockFinish()), kNo, kCanvas},
    {u"cancel_new_classic_block", u"", WORD_RUNS(C.OnCancelNewClassicBlock()), kNo, kDoc},
    {u"insert_point", u"B", WORD_RUNS(C.OnInsertPoint(a.flags[0])), kNo, kDoc},
    {u"delete_point", u"B", WORD_RUNS(C.OnDeletePoint(a.flags[0])), kNo, kDoc},
    {u"delete_curve", u"B", WORD_RUNS(C.OnDeleteCurve(a.flags[0])), kNo, kDoc},
    {u"delete_block", u"B", WORD_RUNS(C.OnDeleteBlock(a.flags[0])), kNo, kDoc},
    {u"new_curve_finish", u"", WORD_RUNS(C.OnNewCurveFinish()), kNo, kDoc},
    {u"fix_block_finish", u"", WORD_RUNS(C.OnFixBlockFinish()), kNo, kDoc},
    {u"fix_curve_finish", u"", WORD_RUNS(C.OnFixCurveFinish()), kNo, kDoc},
    {u"on_mouse_left_clicked", u"", WORD_RUNS(C.OnMouseLeftClicked()), kNo, kCanvas},
    {u"on_mouse_right_clicked", u"", WORD_RUNS(C.OnMouseRightClicked()), kNo, kCanvas},
    {u"on_keyboard_key_pressed", u"I", WORD_RUNS(C.OnKeyDown(a.ints[0], ModifierNone)), kNo, kCanvas},
};

#undef C
// clang-format on

std::vector<CCommandWord> BuildWords()
{
    std::vector<CCommandWord> words(std::begin(kToolWords), std::end(kToolWords));
    for (const CBlockTypeInfo* type : BlockTypes()) {
        if (type->newBlock.word != nullptr)
            words.push_back({type->newBlock.word, u"", NewBlockOfType, kNo, kDoc});
    }
    words.insert(words.end(), std::begin(kWords), std::end(kWords));
    return words;
}

} // namespace

std::span<const CCommandWord> CanvasWords()
{
    static const std::vector<CCommandWord> words = BuildWords();
    return words;
}
