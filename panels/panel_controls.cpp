/*
 * Writes tool-panel controls as two pieces of text each: an element in the HTML and a script call
 * that names the same element id. The sliders that show a plain value share one helper for both
 * pieces, while the weight slider and the colour swatch build their own elements. The state the
 * controls share is the CPanelText they append to, whose disable flag is combined with a control's
 * own disabled argument. GetBlockColors writes no text: it works out from a block the two colours
 * a caller can hand to a weight slider or a swatch.
 */
#include "panels/panel_controls.h"

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

// Lets a caller leave out an optional text: the %s field then gets an empty string instead of a
// null pointer.
const char16_t* OrEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}

// The disabled state a control shows: its own, or the panel's disable flag.
int32_t DisabledFlag(const CPanelText& text, bool disabled)
{
    return (disabled || text.IsDisabled()) ? 1 : 0;
}

// One of the three sliders that show a value: placeholder and script call.
void AppendValueSlider(CPanelText& text, const char16_t* function, const char16_t* label, const char16_t* id,
                       const char16_t* command, bool disabled, double value)
{
    text.AppendControlSpan(id);
    // The id stands bare in the script while label and command are quoted, so the order and
    // quoting here must match the page's function. A value of 0.5 is written as 0.500000000.
    text.AppendScript(FormatText(u"%s(%0.9f,%s,\"%s\",\"%s\",%d);\r\n", function, value, OrEmpty(id),
                                 OrEmpty(label), OrEmpty(command), DisabledFlag(text, disabled)));
}

// A ramp's alpha: the fraction of 255, truncated; out-of-range amounts are
// clamped so that no double outside a byte is ever converted.
uint8_t TruncatedAlpha(double amount)
{
    const double scaled = amount * 255.0;
    // The negated comparison also catches a NaN, for which every ordered comparison is false and
    // the cast below would be undefined. An amount of 0.5 gives 127.5 and so 127; 1.0 gives 255
    // through the upper limit.
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<uint8_t>(scaled);
}

// The position on the hue wheel of a block's hue value: 0.8 and below run
// down the first two thirds of the wheel, the rest runs the last sixth.
double HueWheelPosition(double hue)
{
    // A hue of 0 lands at 0.6667, 0.4 at 0.3333 and 0.8 at 0. Just above 0.8 the position jumps to
    // nearly 1, which is the same place on a wheel as 0, then falls to 0.8333 at a hue of 1. Hues
    // from 0 to 1 therefore never reach the stretch between 0.6667 and 0.8333.
    if (hue <= 0.8)
        return (0.8 - hue) * 0.6666666666666666 / 0.8;
    return (1.0 - (hue - 0.8) / 0.19999999999999996) * 0.16666666666666663 + 0.8333333333333334;
}

const char16_t* AlphaWord(EColorAlpha alpha)
{
    switch (alpha) {
    case EColorAlpha::kNone:
        return u"no_alpha";
    case EColorAlpha::kNoTransparentDialog:
        return u"no_transparent_dialog";
    case EColorAlpha::kKept:
        break;
    }
    return u"alpha_exist";
}

} // namespace

void AppendWidthSlider(CPanelText& text, const char16_t* label, const char16_t* id, const char16_t* command,
                       bool disabled, double value)
{
    AppendValueSlider(text, u"ShowWidthSlider", label, id, command, disabled, value);
}

void AppendWidthZoomSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                           const char16_t* command, bool disabled)
{
    // AppendValueSlider does not fit here, because this call has no value argument and starts with
    // the id.
    text.AppendControlSpan(id);
    text.AppendScript(FormatText(u"ShowWidthZoomSlider(%s,\"%s\",\"%s\",%d);\r\n", OrEmpty(id),
                                 OrEmpty(label), OrEmpty(command), DisabledFlag(text, disabled)));
}

void AppendPeakPositionSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                              const char16_t* command, bool disabled, double value)
{
    AppendValueSlider(text, u"ShowPeakPositionSlider", label, id, command, disabled, value);
}

void AppendAsymmetricWidthSlider(CPanelText& text, const char16_t* label, const char16_t* id,
                                 const char16_t* command, bool disabled, double value)
{
    AppendValueSlider(text, u"ShowAsymmetricWidthSlider", label, id, command, disabled, value);
}

void AppendWeightSlider(CPanelText& text, const char16_t* caption, const char16_t* id, const CRgba& colour1,
                        const CRgba& colour2, const char16_t* command, int32_t width, int32_t height,
                        bool disabled, double value)
{
    // Taken once, so that the cursor, the script argument and the caption's colour agree.
    const int32_t off = DisabledFlag(text, disabled);
    // This outer span stays open around the slider and is closed by the last line of the method.
    // The early return for a null caption is right only because nothing was opened in that case.
    if (caption != nullptr)
        text.AppendHtml(u"<span style=\"display: inline-block; text-align:center;\">\r\n");
    text.AppendHtmlFormat(
        u"<span id=\"%s\" style=\"display: inline-block; width: %dpx; height: %dpx; %s \" ></span>",
        OrEmpty(id), width, height, off != 0 ? u"" : u"cursor: hand;");
    // The quotes are added here so that one %s field can carry either a quoted command or the bare
    // script word null.
    const CString quotedCommand = command != nullptr ? FormatText(u"\"%s\"", command) : CString(u"null");
    text.AppendScript(FormatText(u"ShowWeightSlider(%d,%d,%d,%d,%d,%d,%d,%d,%0.9f,%s,%s,%d);\r\n",
                                 colour1.red, colour1.green, colour1.blue, colour1.alpha, colour2.red,
                                 colour2.green, colour2.blue, colour2.alpha, value, OrEmpty(id),
                                 quotedCommand, off));
    if (caption == nullptr)
        return;
    text.AppendHtml(u"<br/>\r\n");
    text.AppendHtmlFormat(u"<span style=\"text-align:center;%s\">", off != 0 ? u"color:gray;" : u"");
    text.AppendHtml(caption);
    text.AppendHtml(u"</span>\r\n");
    text.AppendHtml(u"</span>\r\n");
}

void AppendColorSelector(CPanelText& text, const char16_t* label, const char16_t* id, const CRgba& colour,
                         const char16_t* command, EColorAlpha alpha, bool disabled, int32_t width,
                         int32_t height, bool pickHidesWindow)
{
    const int32_t shownAlpha = alpha == EColorAlpha::kNone ? 255 : colour.alpha;
    // Stays empty without a command, so the swatch then gets no click handler.
    CString attribute;
    if (command != nullptr) {
        attribute = FormatText(u"onclick=\"ShellCommand('dialog_color_select;%d,%d,%d,%d,%s,%s,%d');\"",
                               colour.red, colour.green, colour.blue, shownAlpha, command, AlphaWord(alpha),
                               pickHidesWindow ? 1 : 0);
        // The attribute contains double quotes and goes into a double-quoted script argument
        // below, so it has to be escaped before it is inserted.
        EscapeText(attribute);
    }
    text.AppendHtmlFormat(u"<span id='%s'></span>", OrEmpty(id));
    text.AppendScript(FormatText(u"HtmlAddColor(%s,\"%s\",  %d,%d,%d,%d,  %d,%d,   %d,\"%s\",%d);\r\n",
                                 OrEmpty(id), label != nullptr ? label : u"NULL", colour.red, colour.green,
                                 colour.blue, shownAlpha, width, height, 1, attribute,
                                 DisabledFlag(text, disabled)));
}

void AppendAspectRatio(CPanelText& text, const char16_t* label, bool disabled, double value)
{
    // The span and the script call share this constant, but the command below repeats the same
    // spelling as a literal, so the two must be changed together.
    constexpr char16_t kId[] = u"dislay_aspect_ratio";
    text.AppendControlSpan(kId);
    text.AppendScript(FormatText(u"ShowAspectRatio(%0.9f,%s,\"%s\",\"%s\",%d);\r\n", value, kId,
                                 OrEmpty(label), u"#dislay_aspect_ratio;", DisabledFlag(text, disabled)));
}

void AppendExportSizeSlider(CPanelText& text, const char16_t* label, int32_t size, double aspect)
{
    constexpr char16_t kId[] = u"export_image_size";
    text.AppendControlSpan(kId);
    text.AppendScript(FormatText(u"ShowExportSizeSlider(%d,%s,\"%s\",\"%s\",%0.12f);", size, kId,
                                 OrEmpty(label), u"file_export_size;", aspect));
}

void GetBlockColors(CRgba& colour1, CRgba& colour2, const CBlock& block)
{
    switch (block.colorMode) {
    case ColorModeGradient:
        colour1 = block.colorPair.first;
        colour2 = block.colorPair.second;
        return;
    case ColorModeBrightness: {
        // Both ends have the same grey level and differ only in alpha. With brighten set and a
        // brightness of 0.5 the ramp runs from 255,255,255,0 to 255,255,255,127.
        const uint8_t level = block.brighten ? 255 : 0;
        colour1 = {level, level, level, 0};
        colour2 = {level, level, level, TruncatedAlpha(block.brightness)};
        return;
    }
    case ColorModeHue: {
        // HueToRgb is given only the three colour channels, so the alpha of 0 set here survives as
        // the transparent end. A hueStrength of 0.25 makes the other end's alpha 63.
        CRgba hue{0, 0, 0, 0};
        HueToRgb(HueWheelPosition(block.hue), hue.red, hue.green, hue.blue);
        colour1 = hue;
        colour2 = hue;
        colour2.alpha = TruncatedAlpha(block.hueStrength);
        return;
    }
    case ColorModeDye:
        colour1 = block.dyePair.first;
        colour2 = block.dyePair.second;
        return;
    default:
        return;
    }
}
