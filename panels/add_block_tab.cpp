// The add block tab of the tool panel: one icon per kind of new block, whose
// command starts the tool mode that places or draws it. New stars get a row
// with their number of points, the classic hair, eyebrow and eyelash blocks
// a row of their own; while a new block is being placed the tab adds a hint
// and, when nothing is selected, a Cancel icon.
//
// Threads: the panel build, one at a time.
#include <cstdint>

#include "blocks/block_type.h"
#include "blocks/panel/panel_text.h"
#include "blocks/types/star_block.h"
#include "document/model/panel_view.h"
#include "panels/panel_build.h"
#include "platform/format.h"

namespace {

struct CNewBlockIcon {
    const char16_t* label;
    const char16_t* image;
    const char16_t* command;
    bool highlighted;
};

// An icon of the tab: sizes -1, label below, disabled only by the panel's
// disable flag, spacing after it.
void AppendIcon(CPanelText& text, const CNewBlockIcon& icon)
{
    text.AppendIconSpan(icon.image, CPanelText::Caption(icon.label), icon.command, -1, -1,
                        CPanelText::kBottom, icon.highlighted, false, -1, -1, nullptr, true);
}

// The icons of the types of a row, in the order of the type list; a classic
// type's icon is highlighted while a block of it is being placed.
void AppendTypeIcons(CPanelText& text, const CPanelState& state, ENewBlockRow row)
{
    for (const CBlockTypeInfo* type : BlockTypes()) {
        const CNewBlockEntry& entry = type->newBlock;
        if (entry.row != row || entry.word == nullptr)
            continue;
        const bool highlighted = entry.classic && state.tool.newBlockType == type->code;
        AppendIcon(text, {entry.label, entry.image, entry.word, highlighted});
    }
}

// The types' own icons, then the star and the hair icons, which open rows of
// their own.
void AppendFirstRow(CPanelText& text, const CPanelState& state)
{
    const int32_t mode = state.tool.mode;
    AppendTypeIcons(text, state, ENewBlockRow::kFirst);
    AppendIcon(text, {u"Star", u"new_star_block.png", u"new_star_block", mode == ToolModeNewStar});
    AppendIcon(text, {u"Hair", u"new_fur_block.png", u"new_fur_block", mode == ToolModeNewHair});
}

// The row a type's icon sits in; the first row for no type.
ENewBlockRow RowOf(int32_t typeCode)
{
    const CBlockTypeInfo* type = FindBlockType(typeCode);
    return type != nullptr ? type->newBlock.row : ENewBlockRow::kFirst;
}

// The star point counts; the one new stars get is highlighted while a star
// is being placed.
void AppendStarRow(CPanelText& text, const CPanelState& state)
{
    text.AppendSplitLine(false, nullptr);
    const bool placing = state.tool.mode == ToolModeNewDefault;
    const int32_t armCount = CBlockStar::GetArmCount();
    for (int32_t arms = CBlockStar::kMinArms; arms <= CBlockStar::kMaxArms; ++arms) {
        const CString label = FormatText(u"%d Angle", arms);
        const CString image = FormatText(u"new_star_block_%d.png", arms);
        const CString command = FormatText(u"new_star_block_angle;%d", arms);
        AppendIcon(text, {label, image, command, placing && arms == armCount});
    }
}

void AppendClassicRow(CPanelText& text, const CPanelState& state)
{
    text.AppendSplitLine(false, nullptr);
    AppendTypeIcons(text, state, ENewBlockRow::kClassic);
}

void AppendPlacingHint(CPanelText& text, const CPanelState& state)
{
    const bool selected = state.selection.block != nullptr;
    text.AppendSplitLine(false, nullptr);
    text.AppendTip(CPanelText::Caption(selected ? u"Left click to create it,"
                                                : u"Move the mouse cursor to the workspace window."));
    text.AppendHtml(u"<br/>\r\n");
    text.AppendTip(CPanelText::Caption(u"or right click to cancel."));
    text.AppendHtml(u"<br/>\r\n");
    if (selected)
        return;
    text.AppendIconSpan(u"cancel.png", CPanelText::Caption(u"Cancel"), u"cancel_new_classic_block", 30, 30,
                        CPanelText::kBottom, false, false, -1, -1, nullptr, true);
    text.AppendHtml(u"<br/>\r\n");
}

} // namespace

void BuildAddBlockTab(CPanelBuild& build)
{
    const CPanelState state = build.State();
    const int32_t mode = state.tool.mode;
    const bool placing = mode == ToolModeNewDefault;
    const ENewBlockRow row = placing ? RowOf(state.tool.newBlockType) : ENewBlockRow::kFirst;
    AppendFirstRow(build.text, state);
    if (mode == ToolModeNewStar || row == ENewBlockRow::kStar) {
        AppendStarRow(build.text, state);
    } else if (mode == ToolModeNewHair || row == ENewBlockRow::kClassic) {
        AppendClassicRow(build.text, state);
    }
    if (placing)
        AppendPlacingHint(build.text, state);
}
