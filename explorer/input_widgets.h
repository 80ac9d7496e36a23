// The input widgets of a widget page: each shows its value as text and takes
// input through a native control that the page's window floats over it (a
// host command, explorer_host.h); the control's answer comes back as an event
// to the focus widget.
//
// - CEdit: a text field (the native edit box); a password shows as "#".
// - CDropList: a choice from a list of texts (the native list box).
// - CDate: a date or a range of two dates (the native calendar).
// - CPrice: a price or a range of two prices from fixed lists (the native
//   list box); a high price of -3.0 means no upper bound, listed as "∞".
//
// Used on the page's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "explorer/widgets.h"

namespace NExplorer {

// A shown text in the user's language; a text the dictionary lacks shows empty.
CString TranslateOrEmpty(const char16_t* english);

class CEdit : public CText {
public:
    explicit CEdit(CExplorer& page);
    // A click only moves the focus: the native control does the rest.
    void Click(int, int) override {}
    void LoseFocus() override;
    void GainFocus() override;
    int GetCursorId() const override { return kCursorIBeam; }
    // Enabling restores the background colour; disabling saves it and shows
    // grey. No redraw.
    void Enable(bool flag);

    CRgba savedBackgroundColor{255, 255, 255, 255};
    bool password = false;
    bool enabled = true;

protected:
    // A password shows as "#" characters.
    CTextPlace GetTextPlace() const override;
};

class CDropList : public CText {
public:
    explicit CDropList(CExplorer& page);
    // A click only moves the focus: the native control does the rest.
    void Click(int, int) override {}
    void LoseFocus() override;
    void ButtonDown(int x, int y) override;
    void ListSelect(int index, const CString& text) override;
    void Draw() override;
    int GetCursorId() const override;
    // Enabling restores the background; disabling saves it and shows grey.
    // No redraw.
    void Enable(bool flag);
    // The item at that index and its text (none, and no text, for an index
    // outside the items). No redraw, no command.
    void SetSelection(int index);
    // The first item whose text equals `shown`; none and an empty text when
    // no item does. No redraw, no command.
    void SelectText(const CString& shown);

    bool enabled = true;
    std::vector<CString> items;
    // What the command carries for each item; may be shorter than the items.
    std::vector<CString> values;
    int32_t selected = -1;
    bool savedBackground = true;
    CRgba savedBackgroundColor{255, 255, 255, 255};

protected:
    // The text left of the drop-down button.
    CTextPlace GetTextPlace() const override;
};

class CDate : public CText {
public:
    explicit CDate(CExplorer& page);
    // A click only moves the focus: the native control does the rest.
    void Click(int, int) override {}
    void LoseFocus() override;
    void ButtonDown(int x, int y) override;
    void DateSelect(int64_t value) override;
    int GetCursorId() const override { return kCursorHand; }
    // Stores both dates (seconds since 1970, local calendar days) and the
    // shown text: the from date alone, or both as "from ～ to" with the split
    // between them. No redraw.
    void SetRange(int64_t newFrom, int64_t newTo);

    int64_t from = 0;
    int64_t to = 0;
    // While false the widget shows only its from date and ignores presses.
    bool range = false;
    int32_t split = 0;
    int32_t editedSide = 0; // 0 from, 1 to
};

class CPrice : public CText {
public:
    static constexpr double kNoUpperBound = -3.0;

    explicit CPrice(CExplorer& page);
    // A click only moves the focus: the native control does the rest.
    void Click(int, int) override {}
    void LoseFocus() override;
    void ButtonDown(int x, int y) override;
    void ListSelect(int index, const CString& text) override;
    int GetCursorId() const override { return kCursorHand; }
    // Stores both prices and the shown text (the currency's name first). No
    // redraw.
    void SetRange(double newLow, double newHigh);

    // The two lists the native list box shows for the high and the low side.
    static std::vector<CString> HighList();
    static std::vector<CString> LowList();
    // The index of a price in a list: "∞" for kNoUpperBound, else the first
    // amount within 1e-6 of it; 0 when none is.
    static int IndexOfPrice(const std::vector<CString>& list, double price);
    // The price of a list text: kNoUpperBound for "∞"; false when the text is
    // not a number.
    static bool ReadPrice(const CString& shown, double& price);

    double low = 0.0;
    double high = kNoUpperBound;
    bool range = false;
    int32_t split = -1;
    int32_t editedSide = 0; // 0 low, 1 high
    CString currency{u"USD"};
};

// "%Y-%m-%d" of a time in seconds since 1970 in the local calendar.
CString FormatLocalDate(int64_t seconds);

} // namespace NExplorer
