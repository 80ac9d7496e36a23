// The words that drive the pages and the program: the start completion, the
// dialog and colour pages, colour picking, help, the shop's door and the
// language. Most run at once, even while a document command runs.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "document/model/color_pick.h"

namespace {

using namespace command_words;

// clang-format off
#define H (d.Host())
// These letters are local to the table and undefined after it; H is the host here but the history
// in the history words.
#define G (d.Dialogs())

// Every row is kNo. The kDoc rows are the three that reach d.OnInitialize or the document's colour
// pick; the others call only the host or the dialogs. Rows with letters get typed values:
// "dialog_size;x;640;480" under "TII" gives texts[0] = x, ints[0] = 640 and ints[1] = 480. Rows
// with an empty letter string that still need input read it untyped, through a.ArgumentText() or
// a.A(n). For pick_color this means that only the exact text "true" counts as true; "1" or "True"
// gives false.
const CCommandWord kWords[] = {
    {u"intialize", u"T", WORD_RUNS(d.OnInitialize(a.texts[0])), kNo, kDoc},
    {u"on_shell_size", u"", WORD_RUNS(H.BringToolWindowToTop()), kNo, kPage},
    {u"block_color_2_settings_show", u"", WORD_RUNS(G.OnColor2SettingsShow(a.ArgumentText())), kNo, kPage},
    {u"pick_color", u"", WORD_RUNS(d.Target().ColorPick().OnPickColor(a.A(1) == u"true", a.A(2), a.A(3))), kNo, kDoc},
    {u"configure_pick_color_hide_window", u"B", WORD_RUNS(d.Target().ColorPick().OnConfigurePickColorHideWindow(a.flags[0])), kNo, kDoc},
    {u"messasge_selected", u"T", WORD_RUNS(H.OnMessageSelected(a.texts[0])), kNo, kPage},
    {u"dialog_title", u"TT", WORD_RUNS(G.OnDialogTitle(a.texts[0], a.texts[1])), kNo, kPage},
    {u"dialog_size", u"TII", WORD_RUNS(G.OnDialogSize(a.texts[0], a.ints[0], a.ints[1])), kNo, kPage},
    {u"dialog_width", u"TI", WORD_RUNS(G.OnDialogWidth(a.texts[0], a.ints[0])), kNo, kPage},
    {u"dialog_height", u"TI", WORD_RUNS(G.OnDialogHeight(a.texts[0], a.ints[0])), kNo, kPage},
    {u"dialog_resizable", u"TB", WORD_RUNS(G.OnDialogResizable(a.texts[0], a.flags[0])), kNo, kPage},
    {u"dialog_color_select", u"", WORD_RUNS(G.OnColorSelect(a.ArgumentText(), a.A(2), a.A(3))), kNo, kPage},
    {u"base_color_save", u"III", WORD_RUNS(G.OnBaseColorSave(a.ints[0], a.ints[1], a.ints[2])), kNo, kPage},
    {u"dialog_color_switch_to_select", u"", WORD_RUNS(G.OnSwitchToSelect()), kNo, kPage},
    {u"dialog_color_switch_to_transprent", u"", WORD_RUNS(G.OnSwitchToTransparent()), kNo, kPage},
    {u"dialog_color_transparent_select_color", u"IIIT", WORD_RUNS(G.OnTransparentSelectColor(a.ints[0], a.ints[1], a.ints[2], a.texts[0])), kNo, kPage},
    {u"dialog_color_transparent_weight", u"", WORD_RUNS(G.OnTransparentWeight(a.ArgumentText())), kNo, kPage},
    {u"dialog_color_transparent_select_color_back", u"", WORD_RUNS(G.OnTransparentSelectColorBack(a.ArgumentText())), kNo, kPage},
    {u"dialog_color_select_color_transparent_back", u"", WORD_RUNS(G.OnSelectColorTransparentBack(a.ArgumentText())), kNo, kPage},
    {u"help_about", u"", WORD_RUNS(G.OnHelpAbout(a.ArgumentText())), kNo, kPage},
    {u"help_help", u"", WORD_RUNS(G.OnHelpHelp()), kNo, kPage},
    {u"official_website", u"", WORD_RUNS(G.OnOfficialWebsite()), kNo, kAnyThread},
    {u"shop", u"", WORD_RUNS(H.OpenShop()), kNo, kPage},
    {u"publish", u"", WORD_RUNS(H.QueuePublishRequest()), kNo, kPage},
    {u"search_server", u"", WORD_RUNS(H.RequestSearchServer()), kNo, kPage},
    {u"set_language", u"T", WORD_RUNS(H.SetLanguage(a.texts[0])), kNo, kAnyThread},
};

#undef H
#undef G
// clang-format on

} // namespace

// Hands out a view of the static table, not a copy, so it costs nothing to call again and stays
// valid throughout the run.
std::span<const CCommandWord> PageWords()
{
    return kWords;
}
