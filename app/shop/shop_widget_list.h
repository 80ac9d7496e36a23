// A list of what the shop window shows, for tests that drive the real program
// with the pointer and the keyboard and need to know where to aim. When the
// environment variable LUMIVOR_SHOP_WIDGET_LIST names a file, the window keeps
// that file up to date: after each present of its page, and whenever what the
// window shows moved (scrolling, the sliding tool bar, a native control shown
// or hidden). Without the variable nothing is done.
//
// The file is replaced whole (written beside it, then renamed), one line per
// visible item, its fields separated by tabs:
//   kind  name  text  x  y  width  height
// in screen coordinates, clipped to the part of the window that shows it;
// items wholly out of sight are left out. Kinds: "view" (the page's visible
// area, named by the window's title, its text the number of presents so far,
// so that a list that stays the same tells that the page draws nothing), "page" (a widget of the page: its name
// and text), "button" (a push button of the window: its object name and
// caption), "edit" and "password" (the native line edit; a password's text is
// never written), "text_edit", "list" and "calendar". Tabs and line breaks in
// texts become spaces.
#pragma once

class CExplorerWindow;

namespace NExplorer {
class CExplorer;
}

// Called on the page's thread while it presents: notes the page's widgets
// and has the window's GUI thread write the list.
void PublishShopWidgetList(CExplorerWindow& window, const NExplorer::CExplorer& page);
