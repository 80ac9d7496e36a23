// The words of the "dialog" page: the undo list, the export's progress box,
// the HTML message box and the clearing of the page when its window closes.
//
// Threads: any.
#pragma once

#include <vector>

#include "document/model/page_sink.h"
#include "platform/wide_string.h"

namespace dialog_page {

// Listed lines longer than this are cut, so that the whole list, even
// escaped, fits one big row.
inline constexpr int32_t kMaxListedText = 1000;

// The undo list as HTML: one line per entry, escaped and cut, the current
// one highlighted, the others going to their entry when clicked;
// "<div>(Empty)</div>" (translated) for no lines.
CString HistoryHtml(const std::vector<CHistoryListLine>& lines);
// "show_history," and the list.
CString ShowHistoryText(const std::vector<CHistoryListLine>& lines);

// "progress2," and the translated "Export".
CString ExportStartedText();
// "update_progress2,<waiting prefix><block name, escaped>,<done>/<total>,
// <block done>/<block total>".
CString ExportProgressText(bool waiting, const CString& blockName, int32_t blocksDone, int32_t blocksTotal,
                           int32_t blockDone, int32_t blockTotal);

// One field of the message box's page command: the HTML with each "#"
// written "&num;", each numeric character reference written as its
// character (or the named entity of a markup character), and then each ","
// written "#" (the page turns every "#" back into ","), so that a field
// never splits and shows what the HTML showed.
CString MessageBoxField(const CString& html);
// The page command of a message box: "dialog_message_select,", the text's
// field, "," and the buttons' field: the page sees exactly three fields.
CString MessageSelectCommand(const CString& text, const CString& buttons);

// Empties a page shown in a dialog window ("dialog" or "color_select")
// once its window has closed.
inline constexpr char16_t kClear[] = u"clear";

} // namespace dialog_page
