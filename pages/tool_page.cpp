/*
 * Builds the tool page's messages by appending to one string: a fixed opening word, then one
 * comma-led group for each row, in the order of the rows. The three word functions turn enums and
 * the access number into the words that go into those groups. TopologyMessages works on the
 * finished text of TopologyText and relies on its exact opening. No state is kept between calls,
 * so a result depends on the arguments alone.
 */
#include "pages/tool_page.h"

#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace tool_page {

namespace {

const char16_t* ClassWord(EEffectClass c)
{
    switch (c) {
    case EEffectClass::kEffectee:
        return u"effectee";
    case EEffectClass::kEffector:
        return u"effector";
    default:
        return u"super_effector";
    }
}

// 0 and below give "none", 1 gives "read_struct", and 2 and above give "edit".
const char16_t* AccessWord(int32_t access)
{
    if (access <= 0)
        return u"none";
    return access == 1 ? u"read_struct" : u"edit";
}

const char16_t* StateWord(ETreeItemState state)
{
    switch (state) {
    case ETreeItemState::kOpen:
        return u"open";
    case ETreeItemState::kClosed:
        return u"close";
    default:
        return u"leaf";
    }
}

} // namespace

CString TypesText(const std::vector<CTreeTypeRow>& rows)
{
    CString text = u"tree,OnType";
    for (const CTreeTypeRow& row : rows) {
        text += FormatText(u",0x%p;%d;%d;%s;%d;%d", row.item, row.plain ? 1 : 0, row.rootFolder ? 1 : 0,
                           ClassWord(row.effectClass), row.inEffectList ? 1 : 0, row.hasTargets ? 1 : 0);
    }
    return text;
}

CString TopologyText(int32_t access, const std::vector<CTreeTopologyRow>& rows)
{
    CString text = u"tree,OnTopology,";
    text += AccessWord(access);
    for (const CTreeTopologyRow& row : rows) {
        // Copied because EscapeText changes its argument in place and the row is const; "Folder A"
        // goes out as "Folder%20A".
        CString name = row.name;
        EscapeText(name);
        text += FormatText(u",0x%p;0x%p;0x%p;0x%p;%d;%s;%s;%d;%d;%d", row.item, row.block, row.parent,
                           row.parentBlock, row.depth, name, StateWord(row.state), row.selected ? 1 : 0,
                           row.visible ? 1 : 0, row.linkable ? 1 : 0);
    }
    return text;
}

// The limit must be above 20, the length of kPart, or the loop has no room to advance. With limit
// 29 the room is 9, so the body "edit,aaaa,bbbb" gives the piece "edit,aaaa" and a last message
// with ",bbbb".
std::vector<CString> TopologyMessages(const CString& text, int32_t limit)
{
    if (text.GetLength() <= limit)
        return {text};
    static constexpr std::u16string_view kWhole = u"tree,OnTopology,";
    static constexpr std::u16string_view kPart = u"tree,OnTopologyPart,";
    const std::u16string_view body = text.View().substr(kWhole.size());
    const size_t room = static_cast<size_t>(limit) - kPart.size();
    std::vector<CString> messages;
    size_t start = 0;
    while (body.size() - start > room) {
        // Cut before the last comma that keeps the piece in the room; a
        // piece with no comma in it is cut at the room's end.
        size_t cut = body.rfind(u',', start + room);
        // A later piece starts with the comma it was cut before; finding only that one would give
        // an empty piece and no progress.
        if (cut == std::u16string_view::npos || cut <= start)
            cut = start + room;
        messages.push_back(CString(kPart) + CString(body.substr(start, cut - start)));
        start = cut;
    }
    messages.push_back(CString(kWhole) + CString(body.substr(start)));
    return messages;
}

CString BlockIconsText(const std::vector<CTreeIconRow>& rows)
{
    CString text = u"tree,OnBlockIcons";
    for (const CTreeIconRow& row : rows) {
        text += FormatText(u",0x%p,", row.block);
        text += row.uri.IsEmpty() ? CString(u"bad_block.png?,x") : row.uri;
    }
    return text;
}

CString CurrentLanguageText(const CString& code)
{
    return u"set_current_language," + code;
}

CString BlockIconDeleteText(const void* block)
{
    return FormatText(u"tree,OnBlockIconDelete,0x%p", block);
}

} // namespace tool_page
