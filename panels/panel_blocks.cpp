/*
 * Writes the building blocks of the tool panels into build.text: object icons, sliders, colour
 * selectors and rules, as HTML and script lines. A typical control is a span with an id followed
 * by a script call that names the same id, so the two must match. Values meet a few small guards
 * on the way: ScriptNumber for numbers, OrEmpty for null strings and EffectiveDisabled for the
 * panel's disable flag, which RunOwnPanel raises around a whole panel. Icons of document objects
 * carry the object's PanelId in their commands. AppendBlockIcon and AppendCurveIcon return false
 * when the build was stopped during rendering, and their callers have to pass that on.
 */
#include "panels/panel_blocks.h"

#include <cmath>

#include "blocks/block.h"
#include "blocks/panel/setter_table.h"
#include "document/model/panel_view.h"
#include "foundation/curves/curve.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

// The rules are put together from these pieces. kRuleStart leaves the src attribute open, so
// kPlainRuleEnd must follow it, directly for split_line.png or after kLowSuffix for
// split_line_low.png.
constexpr char16_t kRuleStart[] = u"<img src=\"split_line";
constexpr char16_t kLowSuffix[] = u"_low";
constexpr char16_t kPlainRuleEnd[] = u".png\" style=\"width: 100%; height: 2px;\" />\r\n";
constexpr char16_t kSpacer[] = u"<div>&nbsp;</div>\r\n";

// An alpha byte of a fraction, truncated; a fraction outside 0 to 1 (or
// not a number) is held to the byte's range instead of overflowing it.
uint8_t TruncatedAlpha(double fraction)
{
    // A fraction of 0.5 gives 127.5 and is cut to 127; 1.0 gives 255.
    const double scaled = fraction * 255;
    // Written as a negated comparison because every comparison with a NaN is false: this form
    // returns 0 for it, while "scaled <= 0" would let it reach the cast, which is undefined for a
    // NaN.
    if (!(scaled > 0))
        return 0;
    return scaled >= 255 ? 255 : static_cast<uint8_t>(scaled);
}

int32_t Flag(bool value)
{
    return value ? 1 : 0;
}

const char16_t* OrEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}

// The caller's disabled state, forced by the panel's disable flag.
bool EffectiveDisabled(const CPanelBuild& build, bool disabled)
{
    // The sliders and selectors print their disabled state into the script text, so the panel's
    // flag has to be merged in before the line is formatted.
    return disabled || build.text.IsDisabled();
}

// A plain icon span with the usual cell sizes and spacing, without rename.
void AppendObjectIcon(CPanelBuild& build, const char16_t* image, const CString& label, const CString& command,
                      int32_t imageWidth, int32_t imageHeight, bool highlighted, int32_t cellWidth,
                      int32_t cellHeight, const CPanelText::SRename* rename)
{
    // The rename is handed on as given: block and curve icons supply one, segment and point icons
    // pass null.
    build.text.AppendIconSpan(image, label, command, imageWidth, imageHeight, CPanelText::kBottom,
                              highlighted, false, cellWidth, cellHeight, rename, true);
}

// The icon of a curve in a state that is not usable, or null for no icon.
const char16_t* FallbackCurveImage(const CCurve& curve, int32_t state)
{
    // Called by AppendCurveIcon for states other than 0. States 1 and 2 share the bad curve image,
    // and state 3 depends on the curve's first point.
    if (state == 1 || state == 2)
        return u"bad_curve.png";
    if (state != 3)
        return u"";
    // The flag is read from the follow root, not from the point itself. If the root has
    // kPointAutoTop the curve gets no icon; a curve with an empty point list still gets the
    // one-point image.
    const CCurvePoint* only = curve.points.head;
    if (only != nullptr && (only->GetFollowRoot()->flags & kPointAutoTop) != 0)
        return nullptr;
    return u"one_point_curve.png";
}

const char16_t* PointSegmentImage(int32_t side)
{
    // The numbers do not run from left to right: 1 is both, 2 left, 3 center, and every other
    // value falls to right.
    switch (side) {
    case 1:
        return u"point_break_has_2_parameters_both.png";
    case 2:
        return u"point_break_has_2_parameters_left.png";
    case 3:
        return u"point_break_has_2_parameters_center.png";
    default:
        return u"point_break_has_2_parameters_right.png";
    }
}

// The point's place: a point that follows another sits where its root is.
CString PointLabel(const CCurvePoint& point)
{
    // A root at (0.5, 0.25) is shown as 0.50000 above 0.25000.
    const CCurvePoint* root = point.GetFollowRoot();
    return FormatText(u"<span style=\"display: inline-block;\"> %0.5f\r\n<br/>%0.5f</span>\r\n",
                      ScriptNumber(root->x), ScriptNumber(root->y));
}

// A slider whose script line is (value, id, label, command, disabled).
void AppendValueSlider(CPanelBuild& build, const char16_t* function, const char16_t* label,
                       const char16_t* id, const char16_t* command, bool disabled, double value)
{
    // The id is printed into the script without quotes, so it must be a valid script name. Label
    // and command are put between double quotes unescaped, so neither may contain a double quote.
    build.text.AppendControlSpan(id);
    build.text.AppendScript(FormatText(u"%s(%0.9f,%s,\"%s\",\"%s\",%d);\r\n", function, ScriptNumber(value),
                                       OrEmpty(id), OrEmpty(label), OrEmpty(command),
                                       Flag(EffectiveDisabled(build, disabled))));
}

const char16_t* AlphaWord(const CColorSelectorOptions& options)
{
    // noAlpha wins when both options are set, because without an alpha the other choice has no
    // meaning.
    if (options.noAlpha)
        return u"no_alpha";
    return options.noTransparentDialog ? u"no_transparent_dialog" : u"alpha_exist";
}

} // namespace

bool IsStepByStepMode(int32_t mode)
{
    return mode == ToolModeNewClassic || mode == ToolModeCurveEdit || mode == ToolModeFixBlock ||
           mode == ToolModeFixCurve;
}

// Runs the writer with the panel disabled when NoEdit holds and returns its result unchanged. The
// earlier flag is put back, not simply cleared, so a call inside an already disabled panel leaves
// that panel disabled. The flag is never lowered for the writer, even when editing is allowed.
bool RunOwnPanel(CPanelBuild& build, const std::function<bool()>& writeOwnPanel)
{
    const bool wasDisabled = build.text.IsDisabled();
    if (NoEdit(build))
        build.text.SetDisabled(true);
    const bool wroteAll = writeOwnPanel();
    build.text.SetDisabled(wasDisabled);
    return wroteAll;
}

// A NaN or an infinity would be formatted as a word and not as digits, and the script line would
// no longer hold a number there; 0 keeps the call readable.
double ScriptNumber(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The commands and rename ids below take their identifier from here, so the show and rename
// commands of one object carry the same value.
const void* PanelId(const CStreamObject* object)
{
    return StreamIdField(object);
}

void AppendPlainRule(CPanelBuild& build)
{
    build.text.AppendHtml(kRuleStart);
    build.text.AppendHtml(kPlainRuleEnd);
    build.text.AppendHtml(kSpacer);
}

void AppendPlainLowRule(CPanelBuild& build)
{
    build.text.AppendHtml(kRuleStart);
    build.text.AppendHtml(kLowSuffix);
    build.text.AppendHtml(kPlainRuleEnd);
    build.text.AppendHtml(kSpacer);
}

// A null command selects the default show command with the block's id. The return value tells only
// whether the build may go on: a block that cannot be rendered still gets an icon and returns
// true.
bool AppendBlockIcon(CPanelBuild& build, CBlock& block, const char16_t* command, bool highlighted)
{
    CString image;
    if (!build.document.RenderBlockIcon(image, block, false))
        image = u"bad_block.png";
    // Tested after the rendering and before anything is appended, so a stopped build gets neither
    // a partial icon nor a bad_block.png that merely reflects the stop.
    if (build.Stopped())
        return false;
    const void* id = PanelId(&block);
    const CString shown = command != nullptr ? CString(command) : FormatText(u"tool_block_show;0x%p;1", id);
    const CString renameId = FormatText(u"rename_block_0x%p", id);
    const CString renameCommand = FormatText(u"block_rename;0x%p;", id);
    const CPanelText::SRename rename{renameId, renameCommand};
    AppendObjectIcon(build, image, block.name, shown, -1, -1, highlighted, -1, -1, &rename);
    return true;
}

bool AppendCurveIcon(CPanelBuild& build, CCurve& curve, bool highlighted)
{
    const CBlock* block = build.document.FindBlockOfCurve(&curve);
    // A curve that belongs to no block is treated as state 1 and so shows bad_curve.png.
    const int32_t state = block != nullptr ? block->GetCurveState(&curve) : 1;
    CString image;
    if (state == 0) {
        // The -1 stands where AppendCurveSegmentIcon passes a segment index; here the icon is for
        // the curve as a whole.
        if (!build.document.RenderCurveIcon(image, curve, -1))
            image = u"bad_curve.png";
        if (build.Stopped())
            return false;
    } else {
        const char16_t* fallback = FallbackCurveImage(curve, state);
        // Leaving the icon out is a normal result, so this returns true; false is kept for a
        // stopped build.
        if (fallback == nullptr)
            return true;
        image = fallback;
    }
    const void* id = PanelId(&curve);
    const CString renameId = FormatText(u"rename_curve_0x%p", id);
    const CString renameCommand = FormatText(u"curve_rename;0x%p;", id);
    const CPanelText::SRename rename{renameId, renameCommand};
    AppendObjectIcon(build, image, curve.name, FormatText(u"tool_curve_show;0x%p;1", id), -1, -1, highlighted,
                     -1, -1, &rename);
    return true;
}

// Returns nothing, so a caller that must know of a stop has to ask build.Stopped() itself.
void AppendCurveSegmentIcon(CPanelBuild& build, CCurve& curve, int32_t segment)
{
    const CBlock* block = build.document.FindBlockOfCurve(&curve);
    CString image;
    const bool usable = block != nullptr && block->GetCurveState(&curve) == 0;
    // The order matters: the renderer is asked only for a curve that has a block and is in state
    // 0.
    if (!usable || !build.document.RenderCurveIcon(image, curve, segment))
        image = u"bad_curve_segment.png";
    // Segments count from 0 in the command and from 1 in the label: segment 0 reads "Segment 1"
    // while its command ends in ";0;1".
    const CString label = FormatText(PanelLabel(u"Segment %d"), segment + 1);
    AppendObjectIcon(build, image, label,
                     FormatText(u"tool_curve_segment_show;0x%p;%d;1", PanelId(&curve), segment), -1, -1,
                     false, -1, -1, nullptr);
}

// For a point that follows another, the label shows the root's place while the command carries the
// point's own id.
void AppendPointIcon(CPanelBuild& build, CCurvePoint& point, bool highlighted)
{
    AppendObjectIcon(build, u"point.png", PointLabel(point),
                     FormatText(u"tool_point_show;0x%p;1", PanelId(&point)), 48, 24, highlighted, 58, 58,
                     nullptr);
}

// The side goes into the command unchanged, so a value outside 1 to 3 draws the right image but
// still sends its own number.
void AppendPointSegmentIcon(CPanelBuild& build, CCurvePoint& point, int32_t side, bool highlighted)
{
    AppendObjectIcon(build, PointSegmentImage(side), PointLabel(point),
                     FormatText(u"tool_point_segment_show;0x%p;%d;1", PanelId(&point), side), 48, 24,
                     highlighted, 58, 58, nullptr);
}

void AppendMaskEditButton(CPanelBuild& build, CBlock& block)
{
    build.text.AppendHtml(u"<span style=\"display: inline-block; text-align: center;\">\r\n");
    // The click command carries the id of the owning block, while the rename made inside
    // AppendBlockIcon carries the id of the mask. The result is not used: the caption and the
    // closing tag follow even after a stop or without a mask, so the outer span stays balanced.
    if (block.mask != nullptr)
        AppendBlockIcon(build, *block.mask, FormatText(u"block_mask_edit;0x%p", PanelId(&block)), false);
    build.text.AppendHtmlFormat(u"<div>%s</div>\r\n", PanelLabel(u"Mask"));
    build.text.AppendHtml(u"</span>\r\n");
}

void AppendWidthSlider(CPanelBuild& build, const char16_t* label, const char16_t* id, const char16_t* command,
                       bool disabled, double value)
{
    AppendValueSlider(build, u"ShowWidthSlider", label, id, command, disabled, value);
}

// Has its own script line because AppendValueSlider always writes a value as the first argument
// and this slider has none.
void AppendWidthZoomSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                           const char16_t* command, bool disabled)
{
    build.text.AppendControlSpan(id);
    build.text.AppendScript(FormatText(u"ShowWidthZoomSlider(%s,\"%s\",\"%s\",%d);\r\n", OrEmpty(id),
                                       OrEmpty(label), OrEmpty(command),
                                       Flag(EffectiveDisabled(build, disabled))));
}

void AppendPeakPositionSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                              const char16_t* command, bool disabled, double value)
{
    AppendValueSlider(build, u"ShowPeakPositionSlider", label, id, command, disabled, value);
}

void AppendAsymmetricWidthSlider(CPanelBuild& build, const char16_t* label, const char16_t* id,
                                 const char16_t* command, bool disabled, double value)
{
    AppendValueSlider(build, u"ShowAsymmetricWidthSlider", label, id, command, disabled, value);
}

void AppendAspectRatio(CPanelBuild& build, const char16_t* label, bool disabled, double value)
{
    // The same name stands after the # in the command below, so the two spellings must be changed
    // together. As the id is fixed, a page can hold only one such control.
    constexpr char16_t kId[] = u"dislay_aspect_ratio";
    build.text.AppendControlSpan(kId);
    build.text.AppendScript(FormatText(u"ShowAspectRatio(%0.9f,%s,\"%s\",\"%s\",%d);\r\n",
                                       ScriptNumber(value), kId, OrEmpty(label), u"#dislay_aspect_ratio;",
                                       Flag(EffectiveDisabled(build, disabled))));
}

void AppendExportSizeSlider(CPanelBuild& build, const char16_t* label, int32_t size, double value)
{
    constexpr char16_t kId[] = u"export_image_size";
    build.text.AppendControlSpan(kId);
    // The size is a whole number and comes first; value is printed last with 12 decimals, and the
    // file tab passes the document's aspect for it.
    build.text.AppendScript(FormatText(u"ShowExportSizeSlider(%d,%s,\"%s\",\"%s\",%0.12f);", size, kId,
                                       OrEmpty(label), u"file_export_size;", ScriptNumber(value)));
}

void AppendWeightSlider(CPanelBuild& build, const char16_t* caption, const char16_t* id, const CRgba& first,
                        const CRgba& second, const char16_t* command, int32_t width, int32_t height,
                        bool disabled, double value)
{
    const bool off = EffectiveDisabled(build, disabled);
    // The outer span is opened only with a caption and closed at the end of the function under the
    // same condition; both tests must agree or the markup is left unbalanced.
    if (caption != nullptr)
        build.text.AppendHtml(u"<span style=\"display: inline-block; text-align:center;\">\r\n");
    build.text.AppendHtmlFormat(
        u"<span id=\"%s\" style=\"display: inline-block; width: %dpx; height: %dpx; %s \" ></span>",
        OrEmpty(id), width, height, off ? u"" : u"cursor: hand;");
    // A missing command is written as the bare word null, a given one as a quoted string, so the
    // script can tell them apart.
    const CString commandArgument = command != nullptr ? FormatText(u"\"%s\"", command) : CString(u"null");
    build.text.AppendScript(FormatText(u"ShowWeightSlider(%d,%d,%d,%d,%d,%d,%d,%d,%0.9f,%s,%s,%d);\r\n",
                                       first.red, first.green, first.blue, first.alpha, second.red,
                                       second.green, second.blue, second.alpha, ScriptNumber(value),
                                       OrEmpty(id), commandArgument, Flag(off)));
    if (caption == nullptr)
        return;
    build.text.AppendHtml(u"<br/>\r\n");
    build.text.AppendHtmlFormat(u"<span style=\"text-align:center;%s\">", off ? u"color:gray;" : u"");
    build.text.AppendHtml(caption);
    build.text.AppendHtml(u"</span>\r\n");
    build.text.AppendHtml(u"</span>\r\n");
}

void AppendColorSelector(CPanelBuild& build, const char16_t* label, const char16_t* id, const CRgba& colour,
                         const char16_t* command, const CColorSelectorOptions& options)
{
    // Without alpha the colour counts as opaque both in the dialog command and in the drawn
    // selector, whatever colour.alpha holds.
    const int32_t alpha = options.noAlpha ? 255 : colour.alpha;
    CString attribute;
    // Without a command the attribute stays empty and the selector gets no click handler.
    if (command != nullptr) {
        attribute = FormatText(u"onclick=\"ShellCommand('dialog_color_select;%d,%d,%d,%d,%s,%s,%d');\"",
                               colour.red, colour.green, colour.blue, alpha, command, AlphaWord(options),
                               Flag(build.document.PickHidesWindow()));
        // The attribute contains double quotes and is placed inside a double-quoted script string
        // below, so it has to be escaped first.
        EscapeText(attribute);
    }
    build.text.AppendHtmlFormat(u"<span id='%s'></span>", OrEmpty(id));
    build.text.AppendScript(FormatText(u"HtmlAddColor(%s,\"%s\",  %d,%d,%d,%d,  %d,%d,   %d,\"%s\",%d);\r\n",
                                       OrEmpty(id), label != nullptr ? label : u"NULL", colour.red,
                                       colour.green, colour.blue, alpha, options.width, options.height, 1,
                                       attribute, Flag(EffectiveDisabled(build, options.disabled))));
}

// Maps the control's hue to a position on the hue circle in two falling pieces. From 0 to 0.8 t
// runs from 2/3 down to 0, so 0.4 gives 1/3; above 0.8 it runs from 1 down to 5/6 at hue 1. The
// jump from 0 to 1 does not show, as both ends are the same hue.
CRgba HueColor(double hue)
{
    // The exact constants of the hue scale the page's hue control uses.
    const double t =
        hue <= 0.8 ? (0.8 - hue) * 0.6666666666666666 / 0.8
                   : (1.0 - (hue - 0.8) / 0.19999999999999996) * 0.16666666666666663 + 0.8333333333333334;
    CRgba colour;
    // Only the three colour channels are filled; GetBlockColors sets the alpha of both its results
    // itself.
    HueToRgb(t, colour.red, colour.green, colour.blue);
    return colour;
}

// Gives the two end colours of a block's colour mode. Gradient and dye copy their stored pairs;
// brightness and hue build a pair of one colour, from alpha 0 to an alpha made from the strength.
void GetBlockColors(const CBlock& block, CRgba& first, CRgba& second)
{
    switch (block.colorMode) {
    case ColorModeGradient:
        first = block.colorPair.first;
        second = block.colorPair.second;
        return;
    case ColorModeBrightness: {
        // With brighten set and a brightness of 0.5 the pair is white with alpha 0 and white with
        // alpha 127; without brighten it is black.
        const uint8_t level = block.brighten ? 255 : 0;
        first = {level, level, level, 0};
        second = first;
        second.alpha = TruncatedAlpha(block.brightness);
        return;
    }
    case ColorModeHue:
        first = HueColor(block.hue);
        // The alpha is cleared before the copy, so both ends share the hue and only the second
        // gets the strength: 1.0 gives 255.
        first.alpha = 0;
        second = first;
        second.alpha = TruncatedAlpha(block.hueStrength);
        return;
    case ColorModeDye:
        first = block.dyePair.first;
        second = block.dyePair.second;
        return;
    // Any other mode leaves first and second untouched, so the caller must give them values
    // beforehand.
    default:
        return;
    }
}
