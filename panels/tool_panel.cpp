/*
 * Assembles the panel's text by letting each step append HTML and script to the shared build.text.
 * BuildToolPanel takes the build lock, empties the texts and runs AppendPanel, which adds the
 * header, the tab content and the tree command in that order. The steps read the tool mode, tab
 * and selection through build.State(), so header and content agree on the tab to show. A stop
 * noticed on the way comes back as false, and only a finished build is written to the output.
 */
#include "panels/tool_panel.h"

#include "blocks/block.h"
#include "document/model/panel_view.h"
#include "panels/panel_blocks.h"
#include "panels/selection_tab.h"
#include "platform/format.h"

namespace {

// A header button: default sizes, label below, spacing after it.
void AppendHeaderIcon(CPanelBuild& build, const char16_t* image, const char16_t* label,
                      const CString& command, bool highlighted, bool disabled)
{
    build.text.AppendIconSpan(image, PanelLabel(label), command, -1, -1, CPanelText::kBottom, highlighted,
                              disabled, -1, -1, nullptr, true);
}

// The icons of the effect and mask modes.
struct CModeIcon {
    int32_t mode;
    const char16_t* image;
    const char16_t* label;
    // A format that takes the selected block's id; an entry without a placeholder gives the same
    // command for any block.
    const char16_t* command;
};
const CModeIcon kModeIcons[] = {
    {ToolModeShowEffector, u"effectee.png", u"Effected by", u"block_show_effector;0x%p"},
    {ToolModeShowEffectee, u"effector.png", u"Effected blocks", u"block_show_effectee;0x%p"},
    {ToolModeAddEffector, u"effectee_add_effector.png", u"Add Effector", u"add_effector"},
    {ToolModeAddEffectee, u"effector_add_effectee.png", u"Add Effectee", u"add_effectee"},
    {ToolModeMaskPick, u"mask_show.png", u"Mask", u"block_mask_show;0x%p"},
    {ToolModeMaskAdd, u"mask_add.png", u"Add mask", u"block_mask_add;0x%p"},
};

const CModeIcon* ModeIconOf(int32_t mode)
{
    for (const CModeIcon& icon : kModeIcons) {
        if (icon.mode == mode)
            return &icon;
    }
    // Null is an ordinary answer here: AppendModeIcon then adds nothing, and ShownPanelTab takes
    // it as no reason to keep an empty selection tab.
    return nullptr;
}

int32_t ShownTab(const CPanelBuild& build)
{
    return ShownPanelTab(build.State(), build.document.BlockCount());
}

// The icon of the effect and mask modes, with the selected block.
void AppendModeIcon(CPanelBuild& build)
{
    const CPanelState state = build.State();
    const CModeIcon* icon = ModeIconOf(state.tool.mode);
    if (icon == nullptr)
        return;
    const CBlock* block = state.selection.block;
    // Without a selected block the icon still appears, but with an empty command, as there is no
    // id to put into the format.
    const CString command = block != nullptr ? FormatText(icon->command, PanelId(block)) : CString();
    AppendHeaderIcon(build, icon->image, icon->label, command, true, false);
}

// The selected point, curve (with its segment) and block, most specific
// first and highlighted. False when the build is to be abandoned.
bool AppendSelectionPath(CPanelBuild& build)
{
    const CPanelState state = build.State();
    CCurvePoint* point = state.selection.point;
    CCurve* curve = state.selection.curve;
    if (point != nullptr) {
        const int32_t side = state.selection.pointValue;
        // Zero selects the point itself; any other value is passed on as the side whose segment
        // icon stands in for the point's.
        if (side == 0)
            AppendPointIcon(build, *point, true);
        else
            AppendPointSegmentIcon(build, *point, side, true);
    }
    if (curve != nullptr) {
        const int32_t segment = state.selection.segment;
        // A negative index means no segment is selected. A curve that does not split into at least
        // two gets no segment icon, even with segment 0 selected, and is shown by its curve icon
        // alone.
        if (segment >= 0 && curve->SplitSegments(nullptr, nullptr, -2) >= 2)
            AppendCurveSegmentIcon(build, *curve, segment);
        if (!AppendCurveIcon(build, *curve, point == nullptr) || build.Stopped())
            return false;
    }
    if (state.selection.block != nullptr) {
        // With a point or curve ahead of it in the path, the block is listed without the
        // highlight.
        const bool first = point == nullptr && curve == nullptr;
        if (!AppendBlockIcon(build, *state.selection.block, nullptr, first) || build.Stopped())
            return false;
    }
    return true;
}

void AppendSelectionHeader(CPanelBuild& build)
{
    AppendModeIcon(build);
    const CPanelState state = build.State();
    // This mode has no entry in kModeIcons, so with a block selected the header consists of the
    // tab buttons alone.
    if (state.tool.mode == ToolModeNewDefault && state.selection.block != nullptr)
        return;
    AppendSelectionPath(build);
}

void AppendPropertyButton(CPanelBuild& build)
{
    const CPanelState state = build.State();
    const bool nothing = state.selection.point == nullptr && state.selection.curve == nullptr &&
                         state.selection.block == nullptr;
    AppendHeaderIcon(build, u"property.png", u"Property", u"menu_block_curve_point", false,
                     nothing || build.access == AccessReadImage);
}

void AppendTabButtons(CPanelBuild& build)
{
    const int32_t tab = ShownTab(build);
    const bool mayEdit = build.access == AccessEdit;
    // A document without blocks gets no such button at all. With AccessReadImage the Blocks,
    // Create block and Edit buttons are disabled, while Display and File stay enabled for every
    // kind of access.
    if (build.document.BlockCount() > 0)
        AppendHeaderIcon(build, u"blocks.png", u"Blocks", u"menu_blocks", tab == PanelTabTree,
                         build.access == AccessReadImage);
    AppendHeaderIcon(build, u"new_block.png", u"Create block", u"menu_add_block", tab == PanelTabAddBlock,
                     !mayEdit);
    AppendHeaderIcon(build, u"edit.png", u"Edit", u"menu_edit_tool", tab == PanelTabEditTool, !mayEdit);
    AppendHeaderIcon(build, u"display.png", u"Display", u"menu_display", tab == PanelTabDisplay, false);
    AppendHeaderIcon(build, u"file.png", u"File", u"menu_file", tab == PanelTabFile, false);
}

// The content of the current tab; false when the build is to be abandoned.
bool AppendTabContent(CPanelBuild& build)
{
    switch (ShownTab(build)) {
    case PanelTabSelection:
        BuildSelectionTab(build);
        return !build.Stopped();
    case PanelTabAddBlock:
        BuildAddBlockTab(build);
        return true;
    case PanelTabEditTool:
        BuildEditToolTab(build);
        return true;
    case PanelTabDisplay:
        BuildDisplayTab(build);
        return true;
    case PanelTabFile:
        BuildFileTab(build);
        return true;
    // The tree tab lands here and adds no HTML; AppendTreeCommand makes the tree visible by
    // script.
    default:
        return true;
    }
}

// The tree is shown on its tab only, unless the content already said.
void AppendTreeCommand(CPanelBuild& build)
{
    // Searches all script gathered so far, so this has to run after the tab content; a match at
    // position 0 counts too.
    if (build.text.GetScript().Find(u"TreeCommand(") >= 0)
        return;
    build.text.AppendScript(ShownTab(build) == PanelTabTree ? u"TreeCommand('Show');\r\n"
                                                            : u"TreeCommand('Hide');\r\n");
}

bool AppendPanel(CPanelBuild& build)
{
    if (!IsStepByStepMode(build.State().tool.mode)) {
        AppendPanelHeader(build);
        // AppendPanelHeader returns nothing, so the stop question is asked again before the
        // content is built.
        if (build.Stopped())
            return false;
        AppendPlainRule(build);
    }
    if (!AppendTabContent(build))
        return false;
    if (ShownTab(build) != PanelTabTree)
        build.text.AppendHtml(u"<br/>\r\n<br/>\r\n");
    AppendTreeCommand(build);
    return true;
}

} // namespace

int32_t ShownPanelTab(const CPanelView& document)
{
    return ShownPanelTab(document.CurrentPanelState(), document.BlockCount());
}

int32_t ShownPanelTab(const CPanelState& state, int32_t blockCount)
{
    const int32_t tab = state.tool.panelTab;
    // For example, with the selection tab set and nothing selected, ToolModeMaskPick keeps that
    // tab because it has an icon. In a mode without one, three blocks give PanelTabTree and zero
    // blocks give PanelTabAddBlock.
    if (tab != PanelTabSelection || state.selection.point != nullptr || state.selection.curve != nullptr ||
        state.selection.block != nullptr || ModeIconOf(state.tool.mode) != nullptr)
        return tab;
    return blockCount > 0 ? PanelTabTree : PanelTabAddBlock;
}

CPanelState CPanelBuild::State() const
{
    // A published state, when set, stays the same for the whole build even if the document's
    // current state moves on. The pointer is not owned and must outlive the build.
    return published != nullptr ? *published : document.CurrentPanelState();
}

void AppendPanelHeader(CPanelBuild& build)
{
    if (ShownTab(build) == PanelTabSelection)
        AppendSelectionHeader(build);
    else
        AppendPropertyButton(build);
    AppendTabButtons(build);
}

bool BuildToolPanel(CPanelBuild& build, CString& out)
{
    // Held until return, so it also covers joining the texts into out and the last clearing.
    CCriticalSectionLock hold(build.text.BuildLock());
    build.text.Clear();
    build.text.SetDisabled(false);
    const bool built = AppendPanel(build);
    if (built)
        out = build.text.GetHtml() + kPanelSeparator + build.text.GetScript();
    // Must follow the assignment to out, which reads these texts. Resetting the disabled flag as
    // well keeps an abandoned build from affecting the next one.
    build.text.Clear();
    build.text.SetDisabled(false);
    return built;
}

bool BuildToolPanel(CPanelView& document, const std::function<bool()>& shouldStop, CString& out)
{
    // A local copy whose address goes into the build; it stays valid because the build is finished
    // before this function returns.
    const CPanelState state = document.PublishedPanelState();
    CPanelBuild build{document, *document.GetPanelText(), document.Access(), shouldStop, nullptr, &state};
    return BuildToolPanel(build, out);
}
