// A widget list as text, one widget a line: its name, rectangle, text (for
// the kinds that show one), command, and "hidden" or "disabled" when so:
//
//   go 510,90 70x24 "Search" -> go
//
// Tests compare a page, or one of its lists, against such lines; a golden
// of a whole page reads as the layout tables do.
#pragma once

#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/input_widgets.h"
#include "platform/wide_string.h"

namespace shop_testing {

inline std::string DumpWidget(const NExplorer::CObject& widget)
{
    using namespace NExplorer;
    std::string line = ToUtf8Std(widget.name.View()) + " " + std::to_string(widget.x) + "," +
                       std::to_string(widget.y) + " " + std::to_string(widget.width) + "x" +
                       std::to_string(widget.height);
    if (const auto* text = dynamic_cast<const CText*>(&widget))
        line += " \"" + ToUtf8Std(text->text.View()) + "\"";
    if (!widget.command.IsEmpty())
        line += " -> " + ToUtf8Std(widget.command.View());
    if (!widget.visible)
        line += " hidden";
    bool enabled = true;
    if (const auto* button = dynamic_cast<const CButton*>(&widget))
        enabled = button->enabled;
    else if (const auto* box = dynamic_cast<const CCheckBox*>(&widget))
        enabled = box->enabled;
    else if (const auto* edit = dynamic_cast<const CEdit*>(&widget))
        enabled = edit->enabled;
    else if (const auto* list = dynamic_cast<const CDropList*>(&widget))
        enabled = list->enabled;
    if (!enabled)
        line += " disabled";
    return line;
}

inline std::vector<std::string> DumpWidgets(const std::vector<NExplorer::CObject*>& widgets)
{
    std::vector<std::string> lines;
    for (const NExplorer::CObject* widget : widgets)
        lines.push_back(DumpWidget(*widget));
    return lines;
}

// Every widget of the page, first to last.
inline std::vector<std::string> DumpPage(const NExplorer::CExplorer& page)
{
    std::vector<std::string> lines;
    for (const auto& widget : page.GetObjects())
        lines.push_back(DumpWidget(*widget));
    return lines;
}

} // namespace shop_testing
