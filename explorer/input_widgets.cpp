/*
 * Carries user input from native controls into a widget's value and on to the page as commands. A
 * press or gained focus sends a CHostCommand with the widget's place and current value. The answer
 * arrives through DateSelect or ListSelect or, for the edit box, in the command sent when focus is
 * lost. The widget then stores the value, rebuilds its text, redraws and posts its command. Range
 * widgets keep a split between their two parts and the side last pressed, so that an answer
 * reaches the right end.
 */
#include "explorer/input_widgets.h"

#include <cmath>
#include <ctime>

#include "explorer/explorer.h"
#include "foundation/raster/text_raster.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace NExplorer {

namespace {

const CRgba kInputBorder{150, 150, 150, 255};
const CRgba kWhite{255, 255, 255, 255};
const CRgba kDisabledGrey{150, 150, 150, 255};
constexpr char16_t kInfinity[] = u"∞";

// The mean of the two widths: where the second part of a range begins.
int32_t SplitBetween(const CString& first, const CString& firstWithSeparator, int fontSize)
{
    // Halfway through the separator: widths of 80 without it and 100 with it give 90, so a press
    // on the separator goes to the nearer part.
    const int a = MeasureTextWidth(first.GetString(), fontSize);
    const int b = MeasureTextWidth(firstWithSeparator.GetString(), fontSize);
    return (a + b) / 2;
}

// The defaults the input widgets share: a boxed field (a sunken grey border
// of 2 on white) or a bare text (no border, no background, vertically
// centred).
void SetInputLook(CText& widget, int32_t type, bool boxed)
{
    widget.type = type;
    widget.borderStyle = boxed ? kBorderSunken : kBorderNone;
    widget.borderWidth = boxed ? 2 : 0;
    widget.borderColor = kInputBorder;
    widget.background = boxed;
    widget.backgroundColor = kWhite;
    if (!boxed)
        widget.formatFlags = kTextVCenter;
}

} // namespace

CString TranslateOrEmpty(const char16_t* english)
{
    const char16_t* text = english;
    return GetDictionary().Lookup(text) ? CString(text) : CString();
}

CString FormatLocalDate(int64_t seconds)
{
    const time_t when = static_cast<time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return CString();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return CString(text);
}

// ---------------------------------------------------------------------------
// CEdit

CEdit::CEdit(CExplorer& page) : CText(page)
{
    SetInputLook(*this, kTypeEdit, true);
}

void CEdit::Enable(bool flag)
{
    // Disabling twice must not reach the save below: it would store the grey as the saved colour,
    // and enabling would then restore grey.
    if (flag == enabled)
        return;
    enabled = flag;
    if (flag) {
        backgroundColor.red = savedBackgroundColor.red, backgroundColor.green = savedBackgroundColor.green,
        backgroundColor.blue = savedBackgroundColor.blue;
        return;
    }
    savedBackgroundColor = backgroundColor;
    backgroundColor.red = backgroundColor.green = backgroundColor.blue = 150;
}

CText::CTextPlace CEdit::GetTextPlace() const
{
    // Only the drawn text is masked, at the same length; the text member keeps the real
    // characters.
    return CTextPlace{password ? CString(u'#', text.GetLength()) : text, x, y, width, height};
}

void CEdit::GainFocus()
{
    if (!enabled)
        return;
    CHostCommand command;
    command.kind = EHostCommand::SetEditPosition;
    CEditPosition& edit = command.edit;
    edit.text = text;
    edit.x = x, edit.y = y, edit.width = width, edit.height = height;
    edit.fontSize = fontSize;
    edit.red = textColor.red, edit.green = textColor.green, edit.blue = textColor.blue;
    edit.background = background;
    if (background)
        edit.backRed = backgroundColor.red, edit.backGreen = backgroundColor.green,
        edit.backBlue = backgroundColor.blue;
    edit.password = password;
    edit.multiLine = multiLine;
    GetPage().SendHostCommand(command);
}

// The text is fetched before the box is hidden, and the box is hidden even when the fetch got no
// answer. Redraw and command follow only a real change, so merely passing through the field posts
// nothing.
void CEdit::LoseFocus()
{
    if (!enabled)
        return;
    CHostCommand command;
    command.kind = EHostCommand::GetEditText;
    // A command given up (the page stops) leaves the text as it was.
    const bool answered = GetPage().SendHostCommand(command);
    GetPage().SendHostCommand(EHostCommand::HideEdit);
    if (!answered || command.text == text)
        return;
    text = command.text;
    GetPage().RedrawObject(this);
    PostCommand();
}

// ---------------------------------------------------------------------------
// CDropList

CDropList::CDropList(CExplorer& page) : CText(page)
{
    SetInputLook(*this, kTypeDropList, true);
}

void CDropList::Enable(bool flag)
{
    if (flag == enabled)
        return;
    enabled = flag;
    if (flag) {
        background = savedBackground;
        backgroundColor = savedBackgroundColor;
        return;
    }
    // The flag is saved besides the colour because disabling forces the background on, even for a
    // list that had none.
    savedBackground = background;
    savedBackgroundColor = backgroundColor;
    background = true;
    backgroundColor = kDisabledGrey;
}

void CDropList::SetSelection(int index)
{
    // Keeps selected and text in step: index 3 of three items gives -1 and an empty text.
    if (index < 0 || index >= static_cast<int>(items.size())) {
        selected = -1;
        text.Empty();
        return;
    }
    selected = index;
    text = items[index];
}

void CDropList::SelectText(const CString& shown)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == shown) {
            SetSelection(static_cast<int>(i));
            return;
        }
    }
    SetSelection(-1);
}

CText::CTextPlace CDropList::GetTextPlace() const
{
    // The button is a square as high as the widget: a list 150 wide and 22 high leaves 128 for the
    // text.
    return CTextPlace{text, x, y, width - height, height};
}

void CDropList::Draw()
{
    CText::Draw();
    CExplorer& page = GetPage();
    page.SetColor(0, 0, 0, 255);
    page.StretchBlit(x + width - height, y, height, height, CWidgetPictures::Get().dropListButton, -1, -1,
                     true);
}

int CDropList::GetCursorId() const
{
    return enabled && !command.IsEmpty() ? kCursorHand : kCursorArrow;
}

void CDropList::LoseFocus()
{
    // Sent even when a choice has already hidden the list, so the host may get HideList twice in a
    // row.
    GetPage().SendHostCommand(EHostCommand::HideList);
}

void CDropList::ButtonDown(int, int)
{
    if (!enabled)
        return;
    CHostCommand command;
    command.kind = EHostCommand::SetListPosition;
    command.list.x = x, command.list.y = y + height, command.list.width = width;
    command.list.selected = selected;
    command.list.items = items;
    GetPage().SendHostCommand(command);
}

void CDropList::ListSelect(int index, const CString&)
{
    if (!enabled)
        return;
    // Hidden before the index is checked, so the list also closes on an answer that changes
    // nothing.
    GetPage().SendHostCommand(EHostCommand::HideList);
    // An index the items do not hold (none chosen, or a list shown before the
    // items changed) selects nothing.
    if (index < 0 || index >= static_cast<int>(items.size()) || index == selected)
        return;
    SetSelection(index);
    GetPage().RedrawObject(this);
    if (command.IsEmpty())
        return;
    // Without a value of its own an item sends its text, which SetSelection has just stored: the
    // command "set_colour;" and the item "blue" post "set_colour;blue".
    const CString& value = index < static_cast<int>(values.size()) ? values[index] : text;
    GetPage().PostText(command + value);
}

// ---------------------------------------------------------------------------
// CDate

CDate::CDate(CExplorer& page) : CText(page)
{
    SetInputLook(*this, kTypeDate, false);
}

// Set range and fontSize before this call, since text and split depend on them. The order of the
// dates is not checked here; DateSelect sorts them beforehand.
void CDate::SetRange(int64_t newFrom, int64_t newTo)
{
    from = newFrom;
    to = newTo;
    const CString first = FormatLocalDate(from);
    if (!range) {
        text = first;
        return;
    }
    text = FormatText(u"%s ～ %s", first, FormatLocalDate(to));
    split = SplitBetween(first, first + u" ～-", fontSize);
}

void CDate::ButtonDown(int pressX, int)
{
    if (!range)
        return;
    CHostCommand command;
    command.kind = EHostCommand::SetDatePosition;
    command.date.y = y + height;
    // A press exactly on the split counts as the from side. The x sent is the middle of the
    // pressed part: with a width of 200 and a split of 90, offset 45 or 145.
    if (pressX - x > split) {
        editedSide = 1;
        command.date.x = x + (split + width) / 2;
        command.date.date = to;
    } else {
        editedSide = 0;
        command.date.x = x + split / 2;
        command.date.date = from;
    }
    GetPage().SendHostCommand(command);
}

void CDate::DateSelect(int64_t value)
{
    // Replaces the end chosen by the last press, then sorts: with 10 to 20, picking 30 as the from
    // date gives 20 to 30.
    int64_t newFrom = from, newTo = to;
    (editedSide == 0 ? newFrom : newTo) = value;
    // Signed: dates before 1970 come first.
    if (newFrom > newTo)
        std::swap(newFrom, newTo);
    SetRange(newFrom, newTo);
    GetPage().SendHostCommand(EHostCommand::HideDate);
    GetPage().RedrawObject(this);
    PostCommand();
}

void CDate::LoseFocus()
{
    GetPage().SendHostCommand(EHostCommand::HideDate);
}

// ---------------------------------------------------------------------------
// CPrice

CPrice::CPrice(CExplorer& page) : CText(page)
{
    SetInputLook(*this, kTypePrice, false);
}

std::vector<CString> CPrice::LowList()
{
    return {u"0.00",   u"0.01",     u"0.10",      u"1.00",       u"10.00",
            u"100.00", u"1,000.00", u"10,000.00", u"100,000.00", u"1,000,000.00"};
}

std::vector<CString> CPrice::HighList()
{
    // LowList moved on by one place, with the open end last, so the same index in both lists gives
    // a high price above the low one.
    return {u"0.01",     u"0.10",      u"1.00",       u"10.00",        u"100.00",
            u"1,000.00", u"10,000.00", u"100,000.00", u"1,000,000.00", kInfinity};
}

bool CPrice::ReadPrice(const CString& shown, double& price)
{
    if (shown == kInfinity) {
        price = kNoUpperBound;
        return true;
    }
    // The thousands commas must go, since the scan stops at the first one: "1,000.00" would read
    // as 1.
    CString plain = shown;
    plain.Remove(u',');
    return ScanText(plain.GetString(), u"%lf", &price) == 1;
}

int CPrice::IndexOfPrice(const std::vector<CString>& list, double price)
{
    // An exact comparison is enough, as -3.0 is assigned and not calculated.
    if (price == kNoUpperBound && !list.empty() && list.back() == kInfinity)
        return static_cast<int>(list.size()) - 1;
    for (size_t i = 0; i < list.size(); ++i) {
        double amount = 0;
        if (list[i] != kInfinity && ReadPrice(list[i], amount) && std::fabs(amount - price) <= 1e-6)
            return static_cast<int>(i);
    }
    return 0;
}

// Needs currency, range and fontSize set beforehand, since text and split are built from them.
void CPrice::SetRange(double newLow, double newHigh)
{
    low = newLow;
    high = newHigh;
    const CString name = GetPage().GetCurrencyName(currency);
    const CString first = FormatText(u"%s %0.2f", name, low);
    if (!range) {
        text = first;
        return;
    }
    if (high == kNoUpperBound) {
        text = FormatText(u"%s %s", first, TranslateOrEmpty(u"or above"));
        // No second price is shown to press on, so ButtonDown treats the whole widget as the high
        // side.
        split = -1;
        return;
    }
    text = FormatText(u"%s～%0.2f", first, high);
    split = SplitBetween(first, first + u"～", fontSize);
}

void CPrice::ButtonDown(int pressX, int)
{
    if (!range)
        return;
    CHostCommand command;
    command.kind = EHostCommand::SetListPosition;
    command.list.y = y + height;
    command.list.width = 80;
    if (split == -1 || pressX - x > split) {
        editedSide = 1;
        command.list.items = HighList();
        // The high list starts at the split and the low list, 80 wide, ends there: with x 200 and
        // a split of 90 they begin at 290 and 210.
        command.list.x = split == -1 ? x : x + split;
        command.list.selected = IndexOfPrice(command.list.items, high);
    } else {
        editedSide = 0;
        command.list.items = LowList();
        command.list.x = x + split - 80;
        command.list.selected = IndexOfPrice(command.list.items, low);
    }
    GetPage().SendHostCommand(command);
}

void CPrice::ListSelect(int index, const CString& shown)
{
    double price = 0;
    // The price comes from the chosen text, not from the index; a negative index or an unreadable
    // text only closes the list.
    if (index < 0 || !ReadPrice(shown, price)) {
        GetPage().SendHostCommand(EHostCommand::HideList);
        return;
    }
    double newLow = low, newHigh = high;
    (editedSide == 0 ? newLow : newHigh) = price;
    // -3.0 is below every listed price, so without the first test an open end would be swapped
    // into the low price. Real prices are sorted: 10 to 100 with 1 chosen as high becomes 1 to 10.
    if (newHigh != kNoUpperBound && newHigh < newLow)
        std::swap(newLow, newHigh);
    SetRange(newLow, newHigh);
    GetPage().SendHostCommand(EHostCommand::HideList);
    GetPage().RedrawObject(this);
    PostCommand();
}

void CPrice::LoseFocus()
{
    GetPage().SendHostCommand(EHostCommand::HideList);
}

} // namespace NExplorer
