/*
 * Writes the controls of one block into the panel's text: HTML for the layout, and script calls
 * that fill the spans and canvases named in it. AppendBlockProperties sets the order: visibility
 * boxes, colours, effect buttons, mask and mirror buttons, then the block's own panel. The colour
 * section branches on what the block supports, then on its colour mode and top type. Controls find
 * their block again through the id from PanelId, which is formatted into the commands. Commands of
 * controls that hold a value end in a semicolon after the id, while those of plain buttons end at
 * the id.
 */
#include "panels/block_property_panel.h"

#include <vector>

#include "blocks/block.h"
#include "document/model/panel_view.h"
#include "foundation/maths/small_helpers.h"
#include "panels/panel_blocks.h"
#include "platform/format.h"

namespace {

// Gives a piece of a style attribute, empty while editing is allowed, so callers can put it after
// other style rules. It ends in a semicolon for the same reason.
const char16_t* GreyStyle(const CPanelBuild& build)
{
    return NoEdit(build) ? u"color:gray;" : u"";
}

// The script calls take their flags through %d, so a bool goes in as 1 or 0.
int32_t Flag(bool value)
{
    return value ? 1 : 0;
}

// A button of the block page: default sizes, label below, spacing after it.
void AppendButton(CPanelBuild& build, const char16_t* image, const char16_t* label, const CString& command)
{
    // The second false stands where AppendSmallIcon passes NoEdit, so these buttons do not follow
    // the edit state.
    build.text.AppendIconSpan(image, PanelLabel(label), command, -1, -1, CPanelText::kBottom, false, false,
                              -1, -1, nullptr, true);
}

// A small icon without label and without spacing unless asked for.
void AppendSmallIcon(CPanelBuild& build, const char16_t* image, const CString& command, int32_t width,
                     int32_t height, bool spacing)
{
    // The one size goes into both pairs of size arguments, where AppendButton leaves -1, and the
    // null stands for the missing label.
    build.text.AppendIconSpan(image, nullptr, command, width, height, CPanelText::kBottom, false,
                              NoEdit(build), width, height, nullptr, spacing);
}

// Both boxes are disabled by NoStructure, whereas the colour controls below follow NoEdit, so the
// two groups can differ in state. The block's id is part of each element id as well as of the
// command, which keeps the boxes of different blocks apart.
void AppendVisibilityBoxes(CPanelBuild& build, CBlock& block)
{
    const void* id = PanelId(&block);
    build.text.AppendCheckbox(PanelLabel(u"Visible"), FormatText(u"block_visible_0x%p", id), block.visible,
                              FormatText(u"block_visible;0x%p;", id), NoStructure(build));
    build.text.AppendHtml(u"&nbsp;\r\n");
    build.text.AppendCheckbox(PanelLabel(u"Select"), FormatText(u"select_block_0x%p", id),
                              block.selected.load(), FormatText(u"block_select;0x%p;", id),
                              NoStructure(build));
    build.text.AppendHtml(u"&nbsp;\r\n");
}

// The number in which goes into both the element id and the command: 2 gives transparent_slider_2
// and #block_set_transparent_2. The two ends of the slider are white with alpha 255 and white with
// alpha 0, in that order.
void AppendTransparencySlider(CPanelBuild& build, CBlock& block, int32_t which, double value)
{
    const CRgba opaque{255, 255, 255, 255};
    const CRgba clear{255, 255, 255, 0};
    AppendWeightSlider(build, nullptr, FormatText(u"transparent_slider_%d", which), opaque, clear,
                       FormatText(u"#block_set_transparent_%d;0x%p;", which, PanelId(&block)), 50, 17,
                       NoEdit(build), value);
}

void AppendTransparencyGroup(CPanelBuild& build, CBlock& block)
{
    build.text.AppendHtml(
        u"<span style=\"display: inline-block; width:85px; line-height: 18px; text-align:center;\">\r\n");
    // The inner span holds the two sliders, one above the other. It has to close before the
    // exchange icon is added, so that the icon stands beside the pair and not below the second
    // slider.
    build.text.AppendHtml(u"<span style=\"display: inline-block;\">\r\n");
    AppendTransparencySlider(build, block, 1, block.transparency1);
    build.text.AppendHtml(u"<br/>\r\n");
    AppendTransparencySlider(build, block, 2, block.transparency2);
    build.text.AppendHtml(u"</span>\r\n");
    AppendSmallIcon(build, u"color_exchange.png",
                    FormatText(u"block_transparent_exchange;0x%p", PanelId(&block)), 15, 40, false);
    build.text.AppendHtmlFormat(u"<div style=\"%s\">%s</div>\r\n", GreyStyle(build),
                                PanelLabel(u"Transparent"));
    build.text.AppendHtml(u"</span>\r\n");
}

// The controls of the block's colour mode.
void AppendColorModeControls(CPanelBuild& build, CBlock& block)
{
    const void* id = PanelId(&block);
    const int32_t noEdit = Flag(NoEdit(build));
    switch (block.colorMode) {
    case ColorModeGradient:
        AppendColorPair(build, block, u"color", block.colorPair, u"block_set_color");
        return;
    case ColorModeBrightness: {
        // The script takes one signed number, while the block keeps a direction and an amount. A
        // brightness of 0.3 goes out as 0.3 when brighten is set and as -0.3 when it is not.
        const double amount = block.brighten ? block.brightness : -block.brightness;
        build.text.AppendHtml(u"<span id=\"bright_slider\"></span>\r\n");
        build.text.AppendScript(FormatText(u"SetBright(bright_slider,%f,\"%s\",%d);\r\n",
                                           ScriptNumber(amount), FormatText(u"#block_set_bright;0x%p;", id),
                                           noEdit));
        return;
    }
    case ColorModeHue:
        build.text.AppendHtml(u"<span id=\"hue_select\"></span>\r\n");
        // The strength is scaled by 255 and rounded to a whole number for the script, so 0.2
        // becomes 51 and 1 becomes 255. The hue itself goes out unscaled.
        build.text.AppendScript(FormatText(
            u"SetHue(hue_select,%f,%d,\"%s\",%d);\r\n", ScriptNumber(block.hue),
            Round(ScriptNumber(block.hueStrength) * 255), FormatText(u"#block_set_hue;0x%p;", id), noEdit));
        return;
    case ColorModeDye:
        // Dye has a colour pair of its own, apart from the one the gradient mode shows, and its
        // own command prefix, so its commands stay distinct from those of the gradient's colours.
        AppendColorPair(build, block, u"dye", block.dyePair, u"block_set_dye");
        return;
    case ColorModeTransparency:
        AppendTransparencyGroup(build, block);
        return;
    // A mode without a case here adds no controls; the caller still goes on with the gradient and
    // top settings.
    default:
        return;
    }
}

// The gradient drop list of one setting ("main" 0, "branch" 1) and, for the
// highlight gradient (type 4), its power control.
void AppendGradientSetting(CPanelBuild& build, CBlock& block, const char16_t* name, int32_t index,
                           const CEaseCurveRecord& record)
{
    const void* id = PanelId(&block);
    const int32_t noEdit = Flag(NoEdit(build));
    // The name goes into the span's id, the script's first argument and the command, and these
    // have to agree for the script to find its span. For "branch" they are branch_gradient_type
    // and block_set_gradient_type_branch.
    build.text.AppendHtmlFormat(u"<span id=\"%s_gradient_type\"></span>\r\n", name);
    build.text.AppendScript(FormatText(
        u"ShowGradientDropList(%s_gradient_type,\"%d\",\"block_set_gradient_type_%s;0x%p;\",%d,%d);\r\n",
        name, record.type, name, id, index, noEdit));
    if (record.type != 4)
        return;
    build.text.AppendHtml(u"<span style=\"display:inline-block;\">\r\n");
    build.text.AppendHtmlFormat(u"<canvas id=\"%s_highlight_power\"></canvas><br/>\r\n", name);
    build.text.AppendHtmlFormat(u"<div style=\"%s\">\r\n", GreyStyle(build));
    build.text.AppendHtml(PanelLabel(u"Highlight power"));
    build.text.AppendHtml(u"</div>\r\n");
    build.text.AppendHtml(u"</span>\r\n");
    build.text.AppendScript(FormatText(
        u"ShowHighlightPower(%s_highlight_power,%f,\"#block_set_highlight_power_%s;0x%p;\",%d);\r\n", name,
        ScriptNumber(record.parameter), name, id, noEdit));
}

// Writes the drop list of top types, and for type 1 also the control for the light position, fed
// from lightX and lightY. For other types the function ends after the list.
void AppendTopControls(CPanelBuild& build, CBlock& block)
{
    const void* id = PanelId(&block);
    const int32_t noEdit = Flag(NoEdit(build));
    build.text.AppendHtml(u"<span id=\"top_type\"></span>\r\n");
    build.text.AppendScript(FormatText(
        u"ShowTopTypeDropList(top_type,%d,\"block_set_top_type;0x%p;\",%d);\r\n", block.topType, id, noEdit));
    if (block.topType != 1)
        return;
    build.text.AppendHtml(u"<span style=\"display: inline-block;\">\r\n");
    build.text.AppendHtml(u"<span id=\"block_top_position\"></span>\r\n");
    build.text.AppendHtml(u"<div style='font-size:5px;'>&nbsp;</div>\r\n");
    build.text.AppendHtmlFormat(u"<div style='%s'>%s</div>\r\n", GreyStyle(build),
                                PanelLabel(u"Light position"));
    build.text.AppendHtml(u"</span>\r\n");
    build.text.AppendScript(FormatText(
        u"ShowTopPositionSelect(block_top_position,%f,%f,\"#block_set_top_position;0x%p;\",%d);\r\n",
        ScriptNumber(block.lightX), ScriptNumber(block.lightY), id, noEdit));
}

// The colour mode's controls with the gradient and top settings.
void AppendColorModeSection(CPanelBuild& build, CBlock& block)
{
    build.text.AppendHtml(u"<span id=\"color_type\"></span>\r\n");
    build.text.AppendScript(
        FormatText(u"ShowBlockTypeDropList(color_type,%d,\"block_set_color_type;0x%p;\",%d);\r\n",
                   block.colorMode, PanelId(&block), Flag(NoEdit(build))));
    build.text.AppendHtml(u"&nbsp;\r\n");
    AppendColorModeControls(build, block);
    build.text.AppendHtml(u"&nbsp;&nbsp;");
    // Top type 1 uses the second gradient set and every other type shares the first. Changing the
    // top type to or from 1 therefore makes the gradient controls below show the values of the
    // other set.
    const CGradientSet& set = block.gradientSets[block.topType == 1 ? 1 : 0];
    if (block.HasMainGradient())
        AppendGradientSetting(build, block, u"main", 0, set.main);
    if (block.HasBranchGradient())
        AppendGradientSetting(build, block, u"branch", 1, set.branch);
    AppendTopControls(build, block);
    build.text.AppendHtml(u"&nbsp;&nbsp;");
}

// The first test that holds decides: blocks with colour modes get the whole section, blocks with
// two colours get a pair, and the rest get a single selector. HasColorModes must come first,
// because its section already shows a colour pair where the mode needs one.
void AppendColorControls(CPanelBuild& build, CBlock& block)
{
    if (block.HasColorModes()) {
        AppendColorModeSection(build, block);
        return;
    }
    if (block.HasTwoColors()) {
        // Uses the same colours and the same command prefix as the gradient mode; only the name in
        // the element ids differs.
        AppendColorPair(build, block, u"none_gradual", block.colorPair, u"block_set_color");
        return;
    }
    CColorSelectorOptions options;
    options.disabled = NoEdit(build);
    // The single colour is the first of the pair and is set by the same command as a pair's first
    // colour, #block_set_color_1. Only the element id differs, ending in _only instead of _1.
    AppendColorSelector(build, PanelLabel(u"Color"),
                        FormatText(u"color_none_gradual_0x%p_only", PanelId(&block)), block.colorPair.first,
                        FormatText(u"#block_set_color_1;0x%p;", PanelId(&block)), options);
}

// Whether the "Effectors" button leads anywhere: a plain block, or one that
// something may act on or already acts on.
bool ShowsEffectors(CPanelBuild& build, CBlock& block)
{
    // Answers for a plain block without asking the document for any list.
    if (block.colorMode == ColorModeGradient)
        return true;
    std::vector<CBlock*> blocks;
    build.document.ListEffecteeCandidates(blocks, &block);
    if (!blocks.empty())
        return true;
    // Reached only when the candidate list came back empty, so nothing left in the vector from the
    // first call can count here.
    build.document.ListEffectees(blocks, &block);
    return !blocks.empty();
}

// Adds nothing while the tool is in either of the two modes tested first. Otherwise a gradient
// block gets just the "Effectors" button, while a block of another colour mode gets "Effected
// blocks" and, if ShowsEffectors agrees, "Effectors" as well.
void AppendEffectButtons(CPanelBuild& build, CBlock& block)
{
    const int32_t mode = build.State().tool.mode;
    if (mode == ToolModeNewClassic || mode == ToolModeNewDefault)
        return;
    const void* id = PanelId(&block);
    if (block.colorMode != ColorModeGradient)
        AppendButton(build, u"effector.png", u"Effected blocks", FormatText(u"block_show_effectee;0x%p", id));
    if (ShowsEffectors(build, block))
        AppendButton(build, u"effectee.png", u"Effectors", FormatText(u"block_show_effector;0x%p", id));
}

// A null mask means the block has none, so exactly one of the add and edit buttons appears. The
// two mirror buttons do not depend on the mask.
void AppendMaskAndMirrorButtons(CPanelBuild& build, CBlock& block)
{
    const void* id = PanelId(&block);
    if (block.mask == nullptr)
        AppendButton(build, u"mask_add.png", u"Add mask", FormatText(u"block_mask_add;0x%p", id));
    else
        AppendMaskEditButton(build, block);
    AppendButton(build, u"mirror_horizontal.png", u"Horizontal mirror",
                 FormatText(u"block_mirror_horizontal;0x%p", id));
    AppendButton(build, u"mirror_vertical.png", u"Vertical mirror",
                 FormatText(u"block_mirror_vertical;0x%p", id));
}

} // namespace

void AppendBlockProperties(CPanelBuild& build, CBlock& block)
{
    AppendVisibilityBoxes(build, block);
    AppendColorControls(build, block);
    AppendEffectButtons(build, block);
    AppendMaskAndMirrorButtons(build, block);
    // The lambda holds build and block by reference, so it has to run before this function
    // returns.
    RunOwnPanel(build, [&] { return block.BuildBlockPanel(build.document.GetBlockDocument()); });
}

// The prefix makes all the commands of the pair: block_set_dye gives #block_set_dye_1 and
// #block_set_dye_2 for the colours, block_set_dye_exchange for the swap and block_set_dye_settings
// for the options. The name serves the element ids alone, so a caller can change it without
// touching the commands.
void AppendColorPair(CPanelBuild& build, CBlock& block, const char16_t* name, const CColorPair& pair,
                     const char16_t* prefix)
{
    const void* id = PanelId(&block);
    CColorSelectorOptions options;
    // Set for the hair, eyebrow and eyelash types only. One options object serves both selectors,
    // so the two colours of a pair get the same size and the same restrictions.
    options.noTransparentDialog = block.typeCode == BlockTypeHair || block.typeCode == BlockTypeEyebrow ||
                                  block.typeCode == BlockTypeEyelash;
    options.disabled = NoEdit(build);
    options.width = 57;
    options.height = 18;
    build.text.AppendHtml(u"<span style=\"display:inline-block;\">\r\n");
    build.text.AppendHtml(u"<span style=\"display:inline-block;\">\r\n");
    AppendColorSelector(build, nullptr, FormatText(u"color_%s_0x%p_1", name, id), pair.first,
                        FormatText(u"#%s_1;0x%p;", prefix, id), options);
    build.text.AppendHtml(u"<br/>\r\n");
    AppendColorSelector(build, nullptr, FormatText(u"color_%s_0x%p_2", name, id), pair.second,
                        FormatText(u"#%s_2;0x%p;", prefix, id), options);
    build.text.AppendHtml(u"</span>\r\n");
    build.text.AppendHtml(
        u"<span style=\"display:inline-block; position: relative; left: -4px; top: 5px;\">\r\n");
    AppendSmallIcon(build, u"color_exchange.png", FormatText(u"%s_exchange;0x%p", prefix, id), 12, 30, false);
    build.text.AppendHtml(u"<br/>\r\n");
    // The first five option bytes travel inside the command, so pair.options must hold at least
    // five. After the semicolon the parts are separated by commas: options 1, 0, 2, 0, 3 give
    // block_set_color_settings, the id and then 1,0,2,0,3.
    const uint8_t* s = pair.options;
    AppendSmallIcon(build, u"color_2_settings.png",
                    FormatText(u"block_color_2_settings_show;%s_settings,0x%p,%d,%d,%d,%d,%d", prefix, id,
                               s[0], s[1], s[2], s[3], s[4]),
                    18, 18, true);
    build.text.AppendHtml(u"</span>\r\n");
    // The grey rule comes last in the style attribute, after the fixed width and alignment, and
    // adds nothing while editing is allowed.
    build.text.AppendHtmlFormat(u"<div style=\"width:80px;text-align:center;%s\">\r\n", GreyStyle(build));
    build.text.AppendHtml(PanelLabel(u"Color"));
    build.text.AppendHtml(u"</div>\r\n");
    build.text.AppendHtml(u"</span>\r\n");
}
