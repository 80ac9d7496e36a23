// The effect, mask and mirror words, and the fast painting of hair.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "document/edit/effect_commands.h"

namespace {

using namespace command_words;

// clang-format off
#define X (d.Target().Effects())

// The order of the two blocks in the "kk" rows matters: in "effect;A;B", blocks[0] is A, the
// effector, and blocks[1] is B, the block it acts on. In "kB" the flag is flags[0], not flags[1],
// because each letter type counts separately. block_mask_edit and block_mask_show share
// OnBlockMaskEdit, so a change there reaches both words. The kAlways rows here are exactly those
// that use WORD_REPORTS.
const CCommandWord kWords[] = {
    {u"add_effectee", u"", WORD_RUNS(X.OnAddEffectee()), kNo, kDoc},
    {u"add_effector", u"", WORD_RUNS(X.OnAddEffector()), kNo, kDoc},
    {u"effect", u"kk", WORD_REPORTS(X.OnEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"remove_effect", u"kk", WORD_REPORTS(X.OnRemoveEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"mask", u"kk", WORD_REPORTS(X.OnMask(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"block_mask_add", u"k", WORD_RUNS(X.OnBlockMaskAdd(a.blocks[0])), kNo, kDoc},
    {u"block_mask_edit", u"k", WORD_REPORTS(X.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_show", u"k", WORD_REPORTS(X.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_in_valid", u"k", WORD_REPORTS(X.OnBlockMaskInValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_out_valid", u"k", WORD_REPORTS(X.OnBlockMaskOutValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_delete", u"k", WORD_REPORTS(X.OnBlockMaskDelete(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_horizontal", u"k", WORD_REPORTS(X.OnBlockMirrorHorizontal(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_vertical", u"k", WORD_REPORTS(X.OnBlockMirrorVertical(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_disable", u"kB", WORD_REPORTS(X.OnBlockMaskDisable(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"fast_paint_hair", u"B", WORD_RUNS(X.OnFastPaintHair(a.flags[0])), kNo, kDoc},
};

#undef X
// clang-format on

} // namespace

// Valid for the whole run, as the table has static storage; callers need not copy it.
std::span<const CCommandWord> EffectWords()
{
    return kWords;
}
