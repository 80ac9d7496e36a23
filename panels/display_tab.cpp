// The display tab of the tool panel: zoom and refresh, the margin and canvas
// colours, the background image and how it is composed with the drawing,
// the canvas aspect ratio, fast hair painting and the interface language.
// Users without edit rights see the colour, background and aspect controls
// disabled; the view icons, fast hair and the language stay theirs.
//
// Threads: the panel build, one at a time.
#include <cstdint>

#include "blocks/block.h"
#include "blocks/panel/panel_text.h"
#include "document/model/panel_view.h"
#include "foundation/text/dictionary.h"
#include "panels/panel_build.h"
#include "panels/panel_blocks.h"
#include "platform/format.h"

namespace {

// An icon of the tab: image size -1, label below, spacing after it.
void AppendIcon(CPanelText& text, const char16_t* image, const char16_t* label, const char16_t* command,
                bool highlighted, bool disabled, int32_t cellWidth)
{
    // The two -1 sizes leave the image size unset. A cellWidth of -1 does the same for the cell,
    // while a positive value gives neighbouring icons equal room.
    text.AppendIconSpan(image, CPanelText::Caption(label), command, -1, -1, CPanelText::kBottom, highlighted,
                        disabled, cellWidth, -1, nullptr, true);
}

void AppendLowRule(CPanelText& text)
{
    text.AppendSplitLine(true, nullptr);
}

// Whether a block or a curve carries its selected flag.
bool HasSelectedBlockOrCurve(const CPanelView& document)
{
    // Stops at the first hit, so only a document with nothing selected is walked in full. Only the
    // flags of blocks and curves are read; a point's own selected flag is not looked at.
    for (CBlock* block : document.AllBlocks()) {
        if (block->selected)
            return true;
        // The curves form a chain that starts at head and ends at null, and the block itself
        // supplies the next one.
        for (CCurve* curve = block->head; curve != nullptr; curve = block->GetNext(curve)) {
            if (curve->selected != 0)
                return true;
        }
    }
    return false;
}

// Takes no edit flag, because these icons depend only on content: "Zoom all" needs at least one
// block and "Zoom selection" a selected block or curve, while "Zoom file" and "Refresh" stay
// enabled.
void AppendViewIcons(CPanelText& text, const CPanelView& document)
{
    AppendIcon(text, u"zoom_all.png", u"Zoom all", u"zoom_all", false, document.BlockCount() == 0, 100);
    AppendIcon(text, u"zoom_selection.png", u"Zoom selection", u"zoom_selection", false,
               !HasSelectedBlockOrCurve(document), 100);
    AppendIcon(text, u"zoom_file.png", u"Zoom file", u"zoom_file", false, false, 100);
    AppendIcon(text, u"refresh.png", u"Refresh", u"refresh", false, false, -1);
}

void AppendColours(CPanelBuild& build, bool noEdit)
{
    CPanelText& text = build.text;
    const CPanelView& document = build.document;
    const CCanvasColours colours = document.Background().GetColours();
    // The selector takes a colour with alpha, but a margin is used here by its red, green and blue
    // alone, so alpha is fixed at 255 and the selector is told to leave it out. The canvas colour
    // below is passed with its own alpha.
    const CRgba margin1{colours.margin1.red, colours.margin1.green, colours.margin1.blue, 255};
    const CRgba margin2{colours.margin2.red, colours.margin2.green, colours.margin2.blue, 255};
    AppendColorSelector(build, CPanelText::Caption(u"Margin color 1"), u"margin_color_1", margin1,
                        u"#display_margin_color_1;",
                        {.noAlpha = true, .disabled = noEdit, .width = 80, .height = 27});
    text.AppendHtml(u"&nbsp;&nbsp;");
    AppendColorSelector(build, CPanelText::Caption(u"Margin color 2"), u"margin_color_2", margin2,
                        u"#display_margin_color_2;",
                        {.noAlpha = true, .disabled = noEdit, .width = 80, .height = 27});
    text.AppendHtml(u"&nbsp;&nbsp;");
    AppendColorSelector(build, CPanelText::Caption(u"Canvas color"), u"canvas_color", colours.canvas,
                        u"#display_canvas_color;",
                        {.noTransparentDialog = true, .disabled = noEdit, .width = 80, .height = 27});
    text.AppendHtml(u"&nbsp;&nbsp;");
    // One icon serves the margin and canvas colours together, so its command carries no argument.
    text.AppendIconSpan(u"display_margin_canvas_color_default.png", CPanelText::Caption(u"Default"),
                        u"display_margin_canvas_color_default", 25, 25, CPanelText::kBottom, false, noEdit,
                        -1, -1, nullptr, true);
}

// The background controls; off is true when the user may not edit or there
// is no background image.
void AppendBackground(CPanelBuild& build, bool noEdit)
{
    CPanelText& text = build.text;
    const CPanelView& document = build.document;
    const CBackground& background = document.Background();
    const bool present = background.HasImage();
    // Being present and being shown are separate: an image can be loaded and yet forbidden. The
    // disabling of most controls follows presence, while the rate below needs both.
    const bool allowed = background.IsShown();
    const bool off = noEdit || !present;
    const int32_t layer = background.layer;
    AppendIcon(text, u"set_background.png", u"Set background", u"background_set", false, noEdit, -1);
    if (layer == BackgroundLayerOriginal) {
        // Opacity runs from 0 to 255 and the slider from 0 to 1, so an opacity of 51 gives 0.2. A
        // missing or forbidden image shows 0 whatever opacity is stored. The division must stay in
        // floating point, or values below 255 would become 0.
        const double rate = allowed && present ? background.opacity / 255.0 : 0.0;
        AppendWeightSlider(build, CPanelText::Caption(u"Background to top rate"), u"background_to_top_rate",
                           {255, 255, 255, 0}, {255, 255, 255, 255}, u"#background_to_top_rate;", 50, 20, off,
                           rate);
    }
    // Offers only the direction that changes something: an image behind can go to the foreground,
    // and one in front or in its original place can go to the background.
    if (layer == BackgroundLayerBehind) {
        AppendIcon(text, u"background_toggle_to_foreground.png", u"Toggle to foreground",
                   u"background_toggle_to_foreground", false, off, 143);
    } else if (layer == BackgroundLayerOriginal || layer == BackgroundLayerInFront) {
        AppendIcon(text, u"background_toggle_to_background.png", u"Toggle to background",
                   u"background_toggle_to_background", false, off, 143);
    }
    // Shown only while a toggle is in force, as there is nothing to undo in the original layer.
    // The rate slider above has the opposite condition, so the two never appear together.
    if (layer != BackgroundLayerOriginal) {
        AppendIcon(text, u"background_use_original_settings.png", u"Disable toggle",
                   u"background_use_original_settings", false, off, 90);
    }
    // The number is the state asked for, not the present one: a shown image sends 1 to forbid it,
    // a forbidden one sends 0. The highlight marks the forbidden state.
    AppendIcon(text, u"background_forbidden.png", u"Background forbidden",
               FormatText(u"background_forbidden;%d", allowed ? 1 : 0), !allowed, !present, -1);
    // The tool mode decides the highlight, the number sent and whether the tips below appear.
    // While moving, the icon sends 0 to end the mode; otherwise it sends 1 to start it.
    const bool moving = build.State().tool.mode == ToolModeBackground;
    AppendIcon(text, u"background_move_zoom.png", u"Move/Zoom",
               FormatText(u"background_move_zoom;%d", moving ? 0 : 1), moving, off, 90);
    AppendIcon(text, u"delete.png", u"Remove ", u"background_remove", false, off, 90);
    text.AppendHtml(u"<br/>\r\n");
    // The tips describe mouse actions that belong to the move mode, so they are left out when it
    // is off.
    if (!moving)
        return;
    text.AppendTip(CPanelText::Caption(u"Drag the mouse using the middle button to move background image."));
    text.AppendHtml(u"<br/>\r\n");
    text.AppendTip(CPanelText::Caption(u"Wheel the mouse to zoom background image."));
    text.AppendHtml(u"<br/>\r\n");
    text.AppendTip(CPanelText::Caption(u"Right click to finish."));
}

// The language choice, plain HTML: the option texts are the languages' own
// names and are never translated.
void AppendLanguageSelector(CPanelText& text)
{
    // An index into g_languages, compared with the loop counter below to preselect the entry. If
    // it matches no index, no option is marked and the browser picks what to show.
    const int32_t current = GetDictionary().GetLanguage();
    text.AppendHtml(u"<span style=\"display: block-inline;\">\r\n");
    // The command is put together in the page when the choice changes, from the option's value.
    // That value is the language code, not the index, so reordering the table does not change what
    // is sent.
    text.AppendHtml(u"<select onchange=\"ShellCommand('set_language;'+this.value);\">\r\n");
    for (int32_t i = 0; i < kLanguageCount; ++i) {
        text.AppendHtmlFormat(u"<option value=\"%s\" %s>%s</option>\r\n", g_languages[i].code,
                              i == current ? u"selected" : u"", g_languages[i].name);
    }
    text.AppendHtml(u"</select>\r\n");
    text.AppendHtml(u"<br/>\r\n");
    text.AppendHtml(CPanelText::Caption(u"Set language"));
    text.AppendHtml(u"<span/>\r\n");
}

} // namespace

// The order of the calls is the order on the page, with a rule after each section. Only the
// colour, background and aspect sections are handed noEdit.
void BuildDisplayTab(CPanelBuild& build)
{
    CPanelText& text = build.text;
    const CPanelView& document = build.document;
    // Any access other than AccessEdit counts as no edit right, so a new access level starts out
    // restricted here.
    const bool noEdit = build.access != AccessEdit;
    AppendViewIcons(text, document);
    AppendLowRule(text);
    AppendColours(build, noEdit);
    AppendLowRule(text);
    AppendBackground(build, noEdit);
    AppendLowRule(text);
    AppendAspectRatio(build, CPanelText::Caption(u"Aspect ratio"), noEdit, document.Aspect());
    AppendLowRule(text);
    // The command carries the opposite of the present setting: 0 while fast hair is on, 1 while it
    // is off. The final false keeps the box enabled whatever the access.
    text.AppendCheckbox(CPanelText::Caption(u"Fast paint hair"), u"fast_paint_hair", document.IsFastHair(),
                        FormatText(u"fast_paint_hair;%d", document.IsFastHair() ? 0 : 1), false);
    AppendLowRule(text);
    AppendLanguageSelector(text);
    AppendLowRule(text);
}
