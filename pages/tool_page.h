// The words of the "tool" page that the document's calls become: the block
// tree's types, topology and icons, its clearing and its option list, and
// the closing of the page's pop-up; and the words of the program's start and
// of the current language.
//
// Threads: any (the texts are built from the rows alone).
#pragma once

#include <vector>

#include "document/model/page_sink.h"
#include "platform/wide_string.h"

namespace tool_page {

// "tree,OnType" and, for each row, ",<item>;<plain>;<root folder>;<class>;
// <in effect list>;<has targets>".
CString TypesText(const std::vector<CTreeTypeRow>& rows);
// "tree,OnTopology,<access>" and, for each row, ",<item>;<block>;<parent>;
// <parent's block>;<depth>;<name, escaped>;<leaf|open|close>;<selected>;
// <visible>;<linkable>".
CString TopologyText(int32_t access, const std::vector<CTreeTopologyRow>& rows);
// The topology text as the messages that carry it, each at most limit
// characters long: the text itself when it fits; else "tree,OnTopologyPart,"
// messages with consecutive pieces of what follows "tree,OnTopology," and a
// last "tree,OnTopology," message with the last piece. The page joins the
// pieces in order before it reads them. Pieces end before a comma.
std::vector<CString> TopologyMessages(const CString& text, int32_t limit);
// "tree,OnBlockIcons" and, for each row, ",<block>,<data URI>", or
// ",<block>,bad_block.png?,x" for a block that would not render.
CString BlockIconsText(const std::vector<CTreeIconRow>& rows);
CString BlockIconDeleteText(const void* block);

inline constexpr char16_t kTreeCleared[] = u"tree,OnFileNew";
inline constexpr char16_t kOptionsCleared[] = u"tree,BlockOptionClear";
inline constexpr char16_t kClosePopup[] = u"close_popup_window";
// The program has started: the page may send its commands.
inline constexpr char16_t kKernelInitialized[] = u"kernel_initialized";

// "set_current_language," and the language's code ("en-us", "zh-cn"): the
// "tool" and "dialog" pages both take it.
CString CurrentLanguageText(const CString& code);

} // namespace tool_page
