// The undo history words: going to an entry, showing the list, and the
// selection history.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"

namespace {

using namespace command_words;

// clang-format off
#define T (d.Target())
#define G (d.Dialogs())

const CCommandWord kWords[] = {
    {u"history", u"I", WORD_RUNS(T.HistoryGoTo(a.ints[0])), kNo, kDoc},
    {u"show_history", u"", WORD_RUNS(T.OnShowHistory(); G.ShowHistoryPage()), kNo, kDocFree},
    {u"history_selection", u"", WORD_RUNS(T.OnHistorySelection()), kNo, kDoc},
};

#undef T
#undef G
// clang-format on

} // namespace

std::span<const CCommandWord> HistoryWords()
{
    return kWords;
}
