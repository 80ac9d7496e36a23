// The tool panel: the whole text the "tool" page shows, built anew from the
// document on every change - the header (the selection path or the
// "Property" button, then the tab buttons), the current tab's content, and
// the script lines, joined by a fixed separator.
//
// Rules kept: a build holds the panel texts' build lock from start to end, so
// builds never overlap; the texts are empty between builds; a build that the
// stop question abandons (a newer change is pending, or the document is
// closing) assigns nothing to its output. The header is left out in the
// step-by-step modes, where the page shows only the point entry.
//
// Threads: the document's control thread builds the panel (the pages' ready
// message asks that thread for a panel instead of building one itself).
#pragma once

#include <functional>

#include "panels/panel_build.h"
#include "platform/wide_string.h"

// The text between the HTML part and the script part of a panel.
inline constexpr char16_t kPanelSeparator[] =
    u"\r\n(====The above is html content and the following is html command====)\r\n";

// Builds the panel of the document for the user's current rights into out,
// showing the tool mode, tab and selection the document published with its
// last request for a panel (the control thread's build). False, with out
// unchanged, when shouldStop (may be empty) abandons it.
bool BuildToolPanel(CPanelView& document, const std::function<bool()>& shouldStop, CString& out);
// The same for a build already set up (its texts are emptied first).
bool BuildToolPanel(CPanelBuild& build, CString& out);

// The tab the panel shows: the document's tab, except that the selection tab
// with nothing selected and no effect or mask mode icon to show (after a
// click on empty canvas, or an undo that restores no selection) shows the
// block tree, or the block creation tab while there is no block, as hiding
// the shown object does. The document keeps its tab, so the
// next object selected on the canvas shows on the selection tab again.
int32_t ShownPanelTab(const CPanelView& document);
// The same for a panel state of a document with blockCount blocks.
int32_t ShownPanelTab(const CPanelState& state, int32_t blockCount);

// The header: on the selection tab the mode icon and the selection path,
// on other tabs the "Property" button; then the tab buttons.
void AppendPanelHeader(CPanelBuild& build);
