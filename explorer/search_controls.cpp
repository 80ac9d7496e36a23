/*
 * Lays out one search field as a group of widgets and moves the caller's y on, so that successive
 * calls stack fields downwards. BuildSearchControls places the label and the "Any" box, then
 * branches on the field's kind to a text box, a range or rows of option boxes. Each widget passes
 * through Place, which sets its geometry and font and appends it to the caller's list. The field
 * is only read; its key goes into the widgets' names and commands.
 */
#include "explorer/search_controls.h"

#include <algorithm>

#include "explorer/explorer.h"
#include "explorer/input_widgets.h"
#include "foundation/raster/text_raster.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace NExplorer {

namespace {

constexpr int kFontSize = 16;

// The font size is set here because a later SetRange measures text with it. Widgets join the list
// in the order they are placed.
template <class T>
T* Place(T* widget, const CString& name, int x, int y, int width, std::vector<CObject*>& widgets)
{
    widget->name = name;
    widget->x = x, widget->y = y, widget->width = width, widget->height = 20;
    widget->fontSize = kFontSize;
    widgets.push_back(widget);
    return widget;
}

// A date or price range of the form: active, in a sunken box of 1 on white,
// wide enough for both ends.
template <class T>
T* PlaceRange(T* widget, const CString& key, const char16_t* command, int x, int y, int width,
              std::vector<CObject*>& widgets)
{
    // The controls' column: the label takes 100 from x and the "Any" box 60 from x + 102, with
    // gaps of 2.
    Place(widget, key, x + 164, y, width, widgets);
    // Must precede the caller's SetRange, which would otherwise build the text of the first end
    // only.
    widget->range = true;
    widget->borderStyle = kBorderSunken;
    widget->borderWidth = 1;
    widget->background = true;
    widget->command = command + key;
    return widget;
}

CCheckBox* AddBox(CExplorer& page, const CString& name, const CString& shown, int x, int y, int width,
                  bool checked, const CString& command, std::vector<CObject*>& widgets)
{
    CCheckBox* box = Place(page.AddCheckBox(), name, x, y, width, widgets);
    box->text = shown;
    box->checked = checked;
    box->command = command;
    return box;
}

// The pitch of the options of a field with an "Other" box.
constexpr int kOptionPitch = 90;

// The columns an option's check box takes: its box (a square of the widget's
// height), the gap after it and the text's ink, with a column's spare pixels.
int ColumnsFor(const CString& shown)
{
    // Rounded up to whole columns: a text 60 wide needs 84 and takes one column, a text 70 wide
    // needs 94 and takes two.
    const int needed = 20 + 2 + MeasureTextWidth(shown.GetString(), kFontSize) + 2;
    return std::max(1, (needed + kOptionPitch - 1) / kOptionPitch);
}

bool Contains(const std::vector<CString>& list, const CString& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Keeps all options on a single row, whatever their number; the third starts at x + 288. Only the
// shown text is translated: name and command carry the option as the field gives it.
void AddEnumRow(CExplorer& page, const CSearchField& field, int x, int& y, std::vector<CObject*>& widgets)
{
    for (size_t i = 0; i < field.options.size(); ++i) {
        const CString& option = field.options[i];
        AddBox(page, FormatText(u"%s___%s", field.key, option),
               TranslateOrEmpty(ShownEnglish(option.GetString())), x + 164 + 62 * static_cast<int>(i), y, 60,
               Contains(field.values, option),
               FormatText(u"%s;%s;%s", u"advanced_earch_set_enum", field.key, option), widgets);
    }
    y += 28;
}

void AddRedefineRows(CExplorer& page, const CSearchField& field, int x, int& y,
                     std::vector<CObject*>& widgets)
{
    // The first chosen value that is no option is the user's own text. Null means there is none,
    // which leaves "Other" unchecked and the edit empty and disabled. The pointer refers into
    // field.values.
    const CString* user = nullptr;
    for (const CString& value : field.values) {
        if (!Contains(field.options, value)) {
            user = &value;
            break;
        }
    }
    AddBox(page, field.key + u"_user_define_checkbox", TranslateOrEmpty(u"Other: "), x + 164, y, 60,
           user != nullptr, FormatText(u"advanced_earch_set_redefine_user_define_checkbox;%s", field.key),
           widgets);
    CEdit* edit = Place(page.AddEdit(), field.key + u"_user_define_edit", x + 219, y, 90, widgets);
    edit->text = user != nullptr ? *user : CString();
    edit->command = FormatText(u"advanced_earch_set_redefine_user_define_edit;%s", field.key);
    if (user == nullptr)
        edit->Enable(false);
    // Five columns of 90 on the first row beside the "Other" box, then rows of
    // seven; an option whose text needs more takes as many columns as it
    // needs, on the next row when this one has too few left.
    int left = x + 314, column = 0, columns = 5;
    for (const CString& option : field.options) {
        const CString shown = TranslateOrEmpty(ShownEnglish(option.GetString()));
        // Capped at a full row of seven, so that an option fits once it has moved to a fresh row.
        const int span = std::min(ColumnsFor(shown), 7);
        // With three options of two columns each, the third finds 4 + 2 > 5 and starts the next
        // row. Both row layouts end at x + 764: 314 + 5 * 90 and 134 + 7 * 90.
        if (column + span > columns) {
            y += 24;
            left = x + 134;
            column = 0;
            columns = 7;
        }
        AddBox(page, FormatText(u"%s___%s", field.key, option), shown, left + kOptionPitch * column, y,
               kOptionPitch * span - 2, Contains(field.values, option),
               FormatText(u"%s;%s;%s", u"advanced_earch_set_redefine", field.key, option), widgets);
        column += span;
    }
    y += 28;
}

} // namespace

void BuildSearchControls(CExplorer& page, const CSearchField& field, int x, int& y,
                         std::vector<CObject*>& widgets)
{
    // Leaves before the label is placed, so y stays put for the next field.
    if (field.kind == CSearchField::kFloat)
        return;
    CText* label = Place(page.AddText(), field.key + u"_name", x, y, 100, widgets);
    label->text = GetFieldLabel(field.key);
    label->formatFlags = kTextRight;
    const CString anyName = field.key + u"_any";
    AddBox(page, anyName, TranslateOrEmpty(u"Any"), x + 102, y, 60, field.any,
           u"advanced_earch_set_any;" + anyName, widgets);
    if (field.any) {
        y += 24;
        return;
    }
    switch (field.kind) {
    case CSearchField::kText: {
        CEdit* edit = Place(page.AddEdit(), field.key, x + 164, y, 100, widgets);
        edit->text = field.text;
        edit->command = u"advanced_earch_set_text;" + field.key;
        y += 28;
        return;
    }
    case CSearchField::kEnum:
        AddEnumRow(page, field, x, y, widgets);
        return;
    case CSearchField::kRedefine:
        AddRedefineRows(page, field, x, y, widgets);
        return;
    case CSearchField::kDate: {
        CDate* date = PlaceRange(page.AddDate(), field.key, u"advanced_earch_set_date;", x, y, 200, widgets);
        date->SetRange(field.from, field.to);
        y += 28;
        return;
    }
    case CSearchField::kPrice: {
        CPrice* price =
            PlaceRange(page.AddPrice(), field.key, u"advanced_earch_set_price;", x, y, 160, widgets);
        // The currency goes first: SetRange puts its name in the text and measures the split from
        // that.
        price->currency = field.currency;
        // The integers convert to double exactly, so a high of -3 equals kNoUpperBound.
        price->SetRange(field.low, field.high);
        y += 28;
        return;
    }
    case CSearchField::kFloat:
        return;
    }
}

} // namespace NExplorer
