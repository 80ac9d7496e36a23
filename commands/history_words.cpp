// The undo history words: going to an entry, showing the list, and the
// selection history.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "document/edit/block_commands.h"
#include "document/model/history.h"

namespace {

using namespace command_words;

// clang-format off
#define H (d.Target().History())
#define G (d.Dialogs())

const CCommandWord kWords[] = {
    {u"history", u"I", WORD_RUNS(H.GoTo(a.ints[0])), kNo, kDoc},
    {u"show_history", u"", WORD_RUNS(H.RefreshDialog(); G.ShowHistoryPage()), kNo, kDocFree},
    {u"history_selection", u"", WORD_RUNS(d.Target().Blocks().OnHistorySelection()), kNo, kDoc},
};

#undef H
#undef G
// clang-format on

} // namespace

std::span<const CCommandWord> HistoryWords()
{
    return kWords;
}
