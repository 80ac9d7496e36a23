// The block tree words: folders, clicks, drags, renames and deletions.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "document/model/block_tree.h"

namespace {

using namespace command_words;

// clang-format off
#define T (d.Target().Tree())

const CCommandWord kWords[] = {
    {u"tree_open_folder", u"e", WORD_RUNS(T.SetFolderOpen(a.items[0], true)), kNo, kDoc},
    {u"tree_close_folder", u"e", WORD_RUNS(T.SetFolderOpen(a.items[0], false)), kNo, kDoc},
    {u"tree_on_select", u"e", WORD_RUNS(T.OnItemClick(a.items[0], false, false)), kNo, kDoc},
    {u"tree_on_drag", u"eTooB", WORD_RUNS(T.MoveItem(a.items[0], a.texts[0], a.items[1], a.items[2], a.flags[0])), kAlways, kDoc},
    {u"tree_create_folder", u"e", WORD_RUNS(T.NewFolder(a.items[0])), kAlways, kDoc},
    {u"tree_delete", u"e", WORD_RUNS(T.DeleteItem(a.items[0])), kAlways, kDoc},
    {u"tree_on_rename", u"eU", WORD_RUNS(T.SetItemName(a.items[0], a.texts[0])), kWordAndText, kDoc},
};

#undef T
// clang-format on

} // namespace

std::span<const CCommandWord> TreeWords()
{
    return kWords;
}
