// What a reader of a widget page would call a fault in its texts, found from
// the widgets' text extents: a text cut off (its ink reaches beyond the box
// it is drawn in, or the box beyond the page), a text drawn smaller than a
// readable size, two texts drawn over each other, and a button's caption
// that does not sit in the middle of the button. Hidden widgets and empty
// texts draw nothing and have none; an edit box's text is typed and scrolls
// in its native control, so one longer than the box is no fault.
//
// Each fault is one line naming the widget and its text:
//   clipped logout "Logout": ink 740..800 x 43..55 in box 744..796 x 40..60
//   small remember "Remember password": 7 px
//   overlap price "Not for sale" / clicks "69 clicks"
//   off-centre login_or_regist "Login": ink 585..630 in box 583..694
//
// Runs on the thread that owns the page (or the one thread of a test); needs
// the GUI application of the text raster.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/input_widgets.h"
#include "platform/wide_string.h"

namespace NExplorer::testing {

// Characters smaller than this are too small to read.
inline constexpr int kReadablePixelSize = 9;
// Two texts on one line closer than this read as one ("My favoriteI
// producted").
inline constexpr int kWordGap = 3;
// A button's caption whose ink's middle is further than this from the
// button's middle reads as pushed to one side.
inline constexpr int kCentreTolerance = 3;

struct CShownText {
    const CText* widget;
    CTextExtent extent;
};

inline std::string Describe(const CShownText& text)
{
    return ToUtf8Std(text.widget->name.View()) + " \"" + ToUtf8Std(text.extent.shown.View()) + "\"";
}

// The texts the page draws, first to last.
inline std::vector<CShownText> ShownTexts(const CExplorer& page)
{
    std::vector<CShownText> texts;
    for (const auto& widget : page.GetObjects()) {
        const auto* text = dynamic_cast<const CText*>(widget.get());
        if (text == nullptr || !text->visible || text->text.IsEmpty())
            continue;
        texts.push_back(CShownText{text, text->GetTextExtent()});
    }
    return texts;
}

inline std::string Span(int from, int to)
{
    return std::to_string(from) + ".." + std::to_string(to);
}

// Cut off: the ink leaves the box (whose last column and row the text raster
// leaves blank), or the box leaves the page. A box with nothing in it shows
// nothing of its text; a text without ink (spaces) loses nothing.
inline bool IsClipped(const CTextExtent& e, int pageWidth, int pageHeight)
{
    if (e.boxRight <= e.boxLeft || e.boxBottom <= e.boxTop)
        return true;
    if (e.right <= e.left)
        return false;
    const bool inBox =
        e.left >= e.boxLeft && e.top >= e.boxTop && e.right <= e.boxRight - 1 && e.bottom <= e.boxBottom - 1;
    const bool onPage =
        e.boxLeft >= 0 && e.boxTop >= 0 && e.boxRight <= pageWidth && e.boxBottom <= pageHeight;
    return !inBox || !onPage;
}

// Whether the drawn parts (the ink within its box) of two texts meet, or lie
// side by side on one line with less than a word's gap between them.
inline bool Overlap(const CTextExtent& a, const CTextExtent& b)
{
    auto part = [](const CTextExtent& e, int(&r)[4]) {
        r[0] = std::max(e.left, e.boxLeft), r[1] = std::max(e.top, e.boxTop);
        r[2] = std::min(e.right, e.boxRight - 1), r[3] = std::min(e.bottom, e.boxBottom - 1);
    };
    int p[4], q[4];
    part(a, p);
    part(b, q);
    return std::max(p[0], q[0]) < std::min(p[2], q[2]) + kWordGap &&
           std::max(p[1], q[1]) < std::min(p[3], q[3]);
}

inline std::vector<std::string> FindTextFaults(const CExplorer& page)
{
    std::vector<std::string> faults;
    const std::vector<CShownText> texts = ShownTexts(page);
    for (const CShownText& text : texts) {
        const CTextExtent& e = text.extent;
        const bool scrolls = dynamic_cast<const CEdit*>(text.widget) != nullptr;
        if (!scrolls && IsClipped(e, page.width, page.height))
            faults.push_back("clipped " + Describe(text) + ": ink " + Span(e.left, e.right) + " x " +
                             Span(e.top, e.bottom) + " in box " + Span(e.boxLeft, e.boxRight) + " x " +
                             Span(e.boxTop, e.boxBottom));
        if (e.pixelSize < kReadablePixelSize)
            faults.push_back("small " + Describe(text) + ": " + std::to_string(e.pixelSize) + " px");
        const bool button = dynamic_cast<const CButton*>(text.widget) != nullptr;
        const int offset = (e.left + e.right) - (e.boxLeft + e.boxRight);
        if (button && e.right > e.left && std::abs(offset) > 2 * kCentreTolerance)
            faults.push_back("off-centre " + Describe(text) + ": ink " + Span(e.left, e.right) + " in box " +
                             Span(e.boxLeft, e.boxRight));
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (Overlap(texts[i].extent, texts[j].extent))
                faults.push_back("overlap " + Describe(texts[i]) + " / " + Describe(texts[j]));
    return faults;
}

} // namespace NExplorer::testing
