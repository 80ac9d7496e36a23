/*
 * Builds a tool panel as two texts that grow side by side: HTML for the page and script lines that
 * run after it. Icon spans, tips and split lines go into the HTML alone, while check boxes and
 * sliders leave an empty span there and add a script call that names the span's id. The panel's
 * disable flag is merged into the controls as they are written, so it has to be set before the
 * controls it should affect.
 */
#include "blocks/panel/panel_text.h"

#include <array>

#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"

namespace {

constexpr char16_t kRuleStart[] = u"<img src=\"split_line";
constexpr char16_t kLowSuffix[] = u"_low";
constexpr char16_t kPlainRuleEnd[] = u".png\" style=\"width: 100%; height: 2px;\" />\r\n";
constexpr char16_t kTitledRuleEnd[] =
    u".png\" style=\"margin-top:-10px;float:left;width: 100%; height: 2px;\" />\r\n";
constexpr char16_t kSpacer[] = u"<div>&nbsp;</div>\r\n";
constexpr char16_t kSpacing[] = u"&nbsp;&nbsp;&nbsp;";

const char16_t* const kPositionWords[] = {u"left", u"right", u"top", u"bottom", u"title"};

CString Escaped(const char16_t* text)
{
    CString escaped(text != nullptr ? text : u"");
    EscapeText(escaped);
    return escaped;
}

const char16_t* OrEmpty(const char16_t* text)
{
    return text != nullptr ? text : u"";
}

} // namespace

// The disable flag is not reset here, so its last setting carries over into the next build.
void CPanelText::Clear()
{
    m_html.Empty();
    m_script.Empty();
}

void CPanelText::AppendHtml(const char16_t* text)
{
    if (text != nullptr)
        m_html += text;
}

// The index wraps from 9 to 0, so the eleventh call on a thread hands out the slot of the first
// call again.
CString& CPanelText::NextTemp()
{
    thread_local std::array<CString, 10> ring;
    thread_local size_t next = 0;
    CString& slot = ring[next];
    next = (next + 1) % ring.size();
    return slot;
}

void CPanelText::AppendTip(const char16_t* text)
{
    m_html += u"<img src=\"tips.png\" style=\"width:20px; height:20px;\">";
    AppendHtml(text);
}

void CPanelText::AppendSplitLine(bool low, const char16_t* title)
{
    // A null and an empty title both give the plain rule.
    const bool titled = title != nullptr && title[0] != 0;
    if (titled) {
        m_html += kSpacer;
        m_html += u"<div>\r\n";
        m_html += u"<span style=\"background:white;\">\r\n";
        m_html += title;
        m_html += u"&nbsp;&nbsp;\r\n</span>\r\n";
        m_html += u"</div>\r\n";
    }
    // The picture name is put together from pieces: a low rule without a title reads
    // split_line_low.png, the normal one split_line.png.
    m_html += kRuleStart;
    if (low)
        m_html += kLowSuffix;
    if (titled) {
        // The negative top margin pulls the rule up towards the title written just before it. The
        // titled form has its spacer before the title, the plain form after the rule.
        m_html += kTitledRuleEnd;
    } else {
        m_html += kPlainRuleEnd;
        m_html += kSpacer;
    }
}

void CPanelText::AppendIconSpan(const char16_t* image, const char16_t* label, const char16_t* command,
                                int32_t imageWidth, int32_t imageHeight, ELabelPosition position,
                                bool highlighted, bool disabled, int32_t cellWidth, int32_t cellHeight,
                                const SRename* rename, bool addSpacing)
{
    // A position outside the enumeration falls back to kBottom, which keeps the index within
    // kPositionWords.
    const int32_t code = position >= kLeft && position <= kTitle ? position : kBottom;
    // Without a rename both fields are written empty, so the span still has its thirteen fields.
    const CString renameId = Escaped(rename != nullptr ? rename->id : nullptr);
    const CString renameCommand = Escaped(rename != nullptr ? rename->command : nullptr);
    // The fourth field is always empty. It must stay, because the page finds the fields by their
    // place: the position word is the seventh, the rename pair the last two.
    m_html += FormatText(
        u"<span style=\"display:none;\">This is an icon span;%s;%s;%s;%s;%d;%d;%s;%d;%d;%d;%d;%s;%s</span>",
        Escaped(image), Escaped(label), Escaped(command), u"", imageWidth, imageHeight, kPositionWords[code],
        highlighted ? 1 : 0, (disabled || m_disabled) ? 1 : 0, cellWidth, cellHeight, renameId,
        renameCommand);
    if (addSpacing)
        m_html += kSpacing;
}

void CPanelText::AppendControlSpan(const char16_t* id)
{
    m_html += FormatText(u"<span id=\"%s\"></span>\r\n", OrEmpty(id));
}

void CPanelText::AppendCheckbox(const char16_t* caption, const char16_t* id, bool checked,
                                const char16_t* command, bool disabled)
{
    AppendControlSpan(id);
    // The id is written without quotes, as a name for the page's script to resolve, unlike the
    // caption and the command.
    m_script += FormatText(u"ShowCheckbox(%s,\"%s\",%s,\"%s\",%s);\r\n", OrEmpty(id), OrEmpty(caption),
                           checked ? u"true" : u"false", OrEmpty(command),
                           (disabled || m_disabled) ? u"true" : u"false");
}

void CPanelText::AppendIconSlider(double value, const char16_t* caption, const char16_t* id,
                                  const char16_t* iconAt0, const char16_t* iconAt1,
                                  const char16_t* iconAtValue, const char16_t* command)
{
    AppendControlSpan(id);
    // The value is printed with twelve decimals, 0.5 as 0.500000000000. The disabled state is 1 or
    // 0 here, where the check box call takes true or false, and it comes from the panel's flag
    // alone.
    m_script += FormatText(u"ShowIconSlider(%s,\"%s\",%0.12f,\"%s\",\"%s\",\"%s\",\"%s\",%d);\r\n",
                           OrEmpty(id), OrEmpty(caption), value, OrEmpty(iconAt0), OrEmpty(iconAt1),
                           OrEmpty(iconAtValue), OrEmpty(command), m_disabled ? 1 : 0);
}

void CPanelText::AppendLoadDefaultButton(const char16_t* command)
{
    AppendIconSpan(u"load_default.png", Caption(u"Load default"), command, -1, -1, kBottom, false, false, -1,
                   -1, nullptr, true);
}

const char16_t* CPanelText::Caption(const char16_t* english)
{
    const char16_t* text = english;
    // When the dictionary lacks "Load default", AppendLoadDefaultButton still writes its button,
    // with an empty label field.
    return GetDictionary().Lookup(text) ? text : u"";
}
