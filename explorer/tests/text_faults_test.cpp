// The texts' extents as a reader meets them: a text that fits, one cut at
// its box, a wrapped text too long for its box, one shrunk below reading size,
// two texts drawn over each other; and the extent agrees with the ink drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/input_widgets.h"
#include "explorer/tests/explorer_test_support.h"
#include "explorer/tests/text_faults.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/text_raster.h"

namespace NExplorer {
namespace {

using testing::EnsureGuiApplication;

// Lays out texts, buttons and edits on small pages, passes each page to FindTextFaults and
// compares the number of faults of each kind with what the layout should give. Count sorts the
// fault lines by their first word, so those cases do not depend on exact ink columns. The last
// test checks what the others rest on: it draws three kinds of widget and compares the pixels with
// GetTextExtent, from which the faults are worked out.
struct CPlaced {
    const char16_t* name;
    int x, y, width, height;
    const char16_t* text;
    int fontSize;
    int32_t flags;
    bool multiLine;
};

// How many faults of each kind the page's texts have.
struct CCounts {
    // Only offCentre has an initialiser, so a case may leave it out, as in {1, 0, 0}; a plain
    // declaration without braces would leave the other three unset.
    int clipped, small, overlap, offCentre = 0;
    bool operator==(const CCounts&) const = default;
};

// Each comparison adds 1 when the line starts with that word. A backward search from position 0
// can match at the start only, so a widget text containing "small " is not miscounted; a line of
// another kind would be counted nowhere.
CCounts Count(const std::vector<std::string>& faults)
{
    CCounts counts{0, 0, 0, 0};
    for (const std::string& fault : faults) {
        counts.clipped += fault.rfind("clipped ", 0) == 0;
        counts.small += fault.rfind("small ", 0) == 0;
        counts.overlap += fault.rfind("overlap ", 0) == 0;
        counts.offCentre += fault.rfind("off-centre ", 0) == 0;
    }
    return counts;
}

TEST(TextFaults, EachKindIsFoundAndATextThatFitsHasNone)
{
    ASSERT_TRUE(EnsureGuiApplication());
    struct Case {
        const char* name;
        std::vector<CPlaced> texts;
        CCounts expected;
    };
    // Boxes at 10..160 and 100..250 share columns, so their texts collide; a box from 250 with
    // width 100 ends at 350, past the page's 300. Size 8 is below the readable 9 even where the
    // text fits, and one text can have two faults at once.
    const Case cases[] = {
        {"fits", {{u"a", 10, 10, 200, 24, u"Read structure:", 20, kTextRight, false}}, {0, 0, 0}},
        {"right-aligned, cut at its left",
         {{u"a", 10, 10, 60, 24, u"Read structure: something long", 20, kTextRight | kTextVCenter, false}},
         {1, 0, 0}},
        {"wrapped, its last line below the box",
         {{u"a", 10, 10, 120, 40, u"must have one or more special characters: ~!@#$%^&*", 18, 0, true}},
         {1, 0, 0}},
        {"shrunk below reading size, and still cut",
         {{u"a", 10, 10, 30, 24, u"Self introduction:", 13, kTextRight, false}},
         {1, 1, 0}},
        {"shrunk a little to fit", {{u"a", 10, 10, 150, 24, u"Self introduction:", 20, 0, false}}, {0, 0, 0}},
        {"a tiny font that fits", {{u"a", 10, 10, 200, 24, u"Hello", 8, 0, false}}, {0, 1, 0}},
        {"two texts run into each other",
         {{u"a", 10, 10, 150, 24, u"Not for sale", 20, 0, false},
          {u"b", 100, 10, 150, 24, u"69 clicks", 20, 0, false}},
         {0, 0, 1}},
        {"side by side",
         {{u"a", 10, 10, 90, 24, u"Sex: ", 20, kTextRight, false},
          {u"b", 100, 10, 150, 24, u"Female", 20, 0, false}},
         {0, 0, 0}},
        {"beyond the page's right edge", {{u"a", 250, 10, 100, 24, u"Logout", 16, 0, false}}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExplorer page;
        page.SetSize(300, 100);
        for (const CPlaced& placed : c.texts) {
            CText* text = page.AddText();
            text->name = placed.name;
            text->x = placed.x, text->y = placed.y, text->width = placed.width, text->height = placed.height;
            text->text = placed.text;
            text->fontSize = placed.fontSize;
            text->formatFlags = placed.flags;
            text->multiLine = placed.multiLine;
        }
        const std::vector<std::string> faults = testing::FindTextFaults(page);
        EXPECT_EQ(Count(faults), c.expected) << ::testing::PrintToString(faults);
    }
}

// Two texts of one line read as one when less than a word's gap lies between
// their ink; a gap that large keeps them apart.
TEST(TextFaults, TextsOfOneLineNeedAWordsGapBetweenThem)
{
    ASSERT_TRUE(EnsureGuiApplication());
    // Gaps of 0, 1 and 2 are faults, 3 and 7 are not: Overlap asks whether the second's left is
    // less than the first's right + 3.
    for (int gap : {0, 1, testing::kWordGap - 1, testing::kWordGap, testing::kWordGap + 4}) {
        CExplorer page;
        page.SetSize(300, 100);
        CText* first = page.AddText();
        first->x = 10, first->y = 10, first->width = 100, first->height = 24;
        first->text = u"My favorite", first->fontSize = 16;
        const CTextExtent e = first->GetTextExtent();
        CText* second = page.AddText();
        second->y = 10, second->width = 100, second->height = 24;
        second->text = u"I producted", second->fontSize = 16;
        // Where the second's ink starts, `gap` columns after the first's.
        second->x = 0;
        // With x at 0 the extent's left is the distance from x to the ink. If e.right is 90, the
        // gap 2 and that distance 1, x becomes 91 and the ink starts at 92.
        second->x = e.right + gap - second->GetTextExtent().left;
        // Moving the widget must not change its ink's offset, or the gap tested would not be the
        // one named.
        ASSERT_EQ(second->GetTextExtent().left, e.right + gap);
        EXPECT_EQ(Count(testing::FindTextFaults(page)), (CCounts{0, 0, gap < testing::kWordGap ? 1 : 0}))
            << "gap " << gap;
    }
}

// A button's caption belongs in its middle; a plain text may sit anywhere in
// its box.
TEST(TextFaults, AButtonsCaptionPushedToOneSideIsAFault)
{
    ASSERT_TRUE(EnsureGuiApplication());
    const struct {
        const char* name;
        bool button;
        int32_t flags;
        int offCentre;
    } cases[] = {
        {"a button, centred", true, kTextCenter | kTextVCenter, 0},
        {"a button, left", true, kTextVCenter, 1},
        {"a button, right", true, kTextRight, 1},
        {"a text, left", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CExplorer page;
        page.SetSize(300, 100);
        CText* caption = c.button ? page.AddButton() : page.AddText();
        caption->x = 10, caption->y = 10, caption->width = 111, caption->height = 33;
        caption->text = u"Login", caption->fontSize = 20, caption->formatFlags = c.flags;
        // The finder compares sums of edges, which are twice the middles, so no half pixel is lost
        // to rounding: ink 585..630 in box 583..694 gives 1215 - 1277 = -62, past the limit of 6
        // to either side.
        EXPECT_EQ(Count(testing::FindTextFaults(page)), (CCounts{0, 0, 0, c.offCentre}));
    }
}

TEST(TextFaults, HiddenWidgetsEmptyTextsAndLongTypedTextsAreNoFault)
{
    ASSERT_TRUE(EnsureGuiApplication());
    CExplorer page;
    page.SetSize(300, 100);
    CEdit* typed = page.AddEdit();
    typed->x = 10, typed->width = 60, typed->text = u"A name longer than its box";
    CText* hidden = page.AddText();
    // This box would end at 350 on a page 300 wide, a clipped fault if the widget were visible.
    hidden->x = 250, hidden->width = 100, hidden->text = u"Cut off";
    hidden->visible = false;
    CEdit* empty = page.AddEdit();
    empty->x = 250, empty->width = 100, empty->text = CString();
    EXPECT_TRUE(testing::FindTextFaults(page).empty());
}

// A text that fits draws its ink just where its extent says, for each kind's
// box.
TEST(TextFaults, TheExtentHoldsTheInkDrawn)
{
    ASSERT_TRUE(EnsureGuiApplication());
    testing::TestPage page;
    page.SetSize(300, 120);
    CText* centred = page.AddText();
    centred->x = 10, centred->y = 5, centred->width = 200, centred->height = 30;
    centred->text = u"Hello! painter", centred->fontSize = 20,
    centred->formatFlags = kTextCenter | kTextVCenter;
    CCheckBox* box = page.AddCheckBox();
    box->x = 10, box->y = 40, box->width = 200, box->height = 24, box->text = u"Advanced", box->fontSize = 20;
    CDropList* list = page.AddDropList();
    list->x = 10, list->y = 70, list->width = 150, list->height = 24, list->text = u"U.S. Dollar";
    list->fontSize = 20;
    for (CText* text : std::vector<CText*>{centred, box, list}) {
        SCOPED_TRACE(testing::Utf8(text->text));
        const CTextExtent e = text->GetTextExtent();
        ASSERT_LT(e.left, e.right);
        // The page is wiped for each widget and only that widget is drawn, so ink found below is
        // its own. The rectangle's right and bottom are inclusive, hence the - 1.
        page.SetColor(255, 255, 255, 255);
        page.FillRect(CRectangle{0, 0, page.width - 1, page.height - 1});
        text->Draw();
        // The bounds start inside out, so the first ink pixel sets all four; with no ink inkRight
        // stays -1, which the assertion after the scan catches.
        int inkLeft = page.width, inkRight = -1, inkTop = page.height, inkBottom = -1;
        // Only the text's box: the box and button pictures lie beside it.
        for (int y = e.boxTop; y < e.boxBottom; ++y)
            for (int x = e.boxLeft; x < e.boxRight; ++x)
                if ((testing::PixelAt(page, x, y) & 0xFFu) < 250) {
                    inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
                    inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
                }
        ASSERT_GE(inkRight, 0) << "no ink";
        EXPECT_EQ(inkLeft, e.left);
        // The extent's right and bottom lie one past the last ink: columns 12 to 40 give left 12
        // and right 41.
        EXPECT_EQ(inkRight + 1, e.right);
        EXPECT_EQ(inkTop, e.top);
        EXPECT_EQ(inkBottom + 1, e.bottom);
    }
}

} // namespace
} // namespace NExplorer
