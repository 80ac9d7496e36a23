// The effect, mask and mirror words, and the fast painting of hair.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"

namespace {

using namespace command_words;

// clang-format off
#define T (d.Target())

const CCommandWord kWords[] = {
    {u"add_effectee", u"", WORD_RUNS(T.OnAddEffectee()), kNo, kDoc},
    {u"add_effector", u"", WORD_RUNS(T.OnAddEffector()), kNo, kDoc},
    {u"effect", u"kk", WORD_REPORTS(T.OnEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"remove_effect", u"kk", WORD_REPORTS(T.OnRemoveEffect(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"mask", u"kk", WORD_REPORTS(T.OnMask(a.blocks[0], a.blocks[1])), kAlways, kDoc},
    {u"block_mask_add", u"k", WORD_RUNS(T.OnBlockMaskAdd(a.blocks[0])), kNo, kDoc},
    {u"block_mask_edit", u"k", WORD_REPORTS(T.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_show", u"k", WORD_REPORTS(T.OnBlockMaskEdit(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_in_valid", u"k", WORD_REPORTS(T.OnBlockMaskInValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_out_valid", u"k", WORD_REPORTS(T.OnBlockMaskOutValid(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_delete", u"k", WORD_REPORTS(T.OnBlockMaskDelete(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_horizontal", u"k", WORD_REPORTS(T.OnBlockMirrorHorizontal(a.blocks[0])), kAlways, kDoc},
    {u"block_mirror_vertical", u"k", WORD_REPORTS(T.OnBlockMirrorVertical(a.blocks[0])), kAlways, kDoc},
    {u"block_mask_disable", u"kB", WORD_REPORTS(T.OnBlockMaskDisable(a.blocks[0], a.flags[0])), kAlways, kDoc},
    {u"fast_paint_hair", u"B", WORD_RUNS(T.OnFastPaintHair(a.flags[0])), kNo, kDoc},
};

#undef T
// clang-format on

} // namespace

std::span<const CCommandWord> EffectWords()
{
    return kWords;
}
