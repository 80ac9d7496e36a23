// Pixel goldens of the widgets' drawing: border rings and their light and dark
// colours, the four check box pictures, the five fit modes, and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "explorer/explorer.h"
#include "explorer/tests/explorer_test_support.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/text_raster.h"

namespace NExplorer {
namespace {

using testing::EnsureGuiApplication;
using testing::PixelAt;

class WidgetDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureGuiApplication());
        page.SetSize(64, 48);
    }
    // The page drawn whole, as rows of letters from the legend.
    std::vector<std::string> Rows(int left, int top, int w, int h,
                                  const std::vector<std::pair<uint32_t, char>>& legend)
    {
        page.Draw();
        std::vector<std::string> rows;
        for (int y = top; y < top + h; ++y) {
            std::string row;
            for (int x = left; x < left + w; ++x) {
                char c = '?';
                for (const auto& [colour, letter] : legend)
                    if (PixelAt(page, x, y) == colour)
                        c = letter;
                row += c;
            }
            rows.push_back(row);
        }
        return rows;
    }

    testing::TestPage page;
};

TEST(BorderColors, LightIsTimesOnePointEightAtMost255AndDarkTimesZeroPointSeven)
{
    const struct {
        CRgba border, light, dark;
    } cases[] = {
        {{128, 128, 128, 255}, {230, 230, 230, 255}, {90, 90, 90, 255}},
        {{150, 150, 150, 200}, {255, 255, 255, 200}, {105, 105, 105, 200}},
        {{0, 10, 255, 255}, {0, 18, 255, 255}, {0, 7, 179, 255}},
        {{5, 1, 3, 255}, {9, 2, 5, 255}, {4, 1, 2, 255}}, // 3.5 and 2.1 round half away
    };
    for (const auto& c : cases) {
        CRgba light, dark;
        GetBorderColors(c.border, light, dark);
        EXPECT_EQ(light, c.light) << int(c.border.red);
        EXPECT_EQ(dark, c.dark) << int(c.border.red);
    }
}

// Styles: flat in the border colour, sunken dark above and left, raised
// light above and left; the right and bottom sides own the corners they share
// with the others. A width of 2 is two rings, the second one pixel inside.
TEST_F(WidgetDrawing, BorderRingsOfEachStyle)
{
    const uint32_t white = 0xFFFFFF, border = 0x808080, light = 0xE6E6E6, dark = 0x5A5A5A, fill = 0xFF0000;
    const std::vector<std::pair<uint32_t, char>> legend = {
        {white, '.'}, {border, 'B'}, {light, 'L'}, {dark, 'D'}, {fill, 'f'}};
    const struct {
        int style;
        std::vector<std::string> rows;
    } cases[] = {
        {kBorderFlat, {"BBBBBB", "BBBBBB", "BBffBB", "BBffBB", "BBBBBB", "BBBBBB"}},
        {kBorderSunken, {"DDDDDL", "DDDDLL", "DDffLL", "DDffLL", "DLLLLL", "LLLLLL"}},
        {kBorderRaised, {"LLLLLD", "LLLLDD", "LLffDD", "LLffDD", "LDDDDD", "DDDDDD"}},
    };
    CObject* widget = page.AddObject();
    widget->x = 3, widget->y = 2, widget->width = 6, widget->height = 6;
    widget->borderWidth = 2;
    widget->background = true;
    widget->backgroundColor = CRgba{255, 0, 0, 255};
    for (const auto& c : cases) {
        widget->borderStyle = c.style;
        EXPECT_EQ(Rows(3, 2, 6, 6, legend), c.rows) << "style " << c.style;
    }
    // Nothing outside the widget is touched.
    EXPECT_EQ(PixelAt(page, 2, 2), white);
    EXPECT_EQ(PixelAt(page, 9, 7), white);
}

TEST_F(WidgetDrawing, ABorderThatLeavesNoContentDrawsOnlyItself)
{
    CObject* widget = page.AddObject();
    widget->x = 0, widget->y = 0, widget->width = 4, widget->height = 4;
    widget->borderStyle = kBorderFlat;
    widget->borderWidth = 2;
    widget->borderColor = CRgba{0, 0, 255, 255};
    widget->background = true;
    widget->backgroundColor = CRgba{255, 0, 0, 255};
    const std::vector<std::string> all(4, "BBBB");
    EXPECT_EQ(Rows(0, 0, 4, 4, {{0x0000FF, 'B'}, {0xFF0000, 'f'}}), all);
}

TEST_F(WidgetDrawing, InvisibleWidgetsAreNotDrawn)
{
    CObject* widget = page.AddObject();
    widget->x = 0, widget->y = 0, widget->width = 8, widget->height = 8;
    widget->background = true;
    widget->visible = false;
    page.Draw();
    EXPECT_EQ(PixelAt(page, 4, 4), 0xFFFFFFu);
}

// The four pictures differ, their white is see-through (the background shows
// at the corners), and the box is stretched into the square left of the text.
TEST_F(WidgetDrawing, FourCheckBoxStates)
{
    CCheckBox* box = page.AddCheckBox();
    box->x = 10, box->y = 10, box->width = 60, box->height = 20;
    box->text.Empty();
    box->background = true;
    box->backgroundColor = CRgba{0, 160, 0, 255};
    const struct {
        bool enabled, checked;
        uint32_t inside; // a pixel of the box's inside, away from the tick
        bool ticked;     // the tick's colour at its corner
    } cases[] = {
        {true, true, 0xFEFEFE, true},
        {true, false, 0xFEFEFE, false},
        {false, true, 0xE4E6EA, true},
        {false, false, 0xE4E6EA, false},
    };
    std::vector<std::vector<uint32_t>> seen;
    for (const auto& c : cases) {
        box->Enable(c.enabled);
        box->checked = c.checked;
        page.Draw();
        EXPECT_EQ(PixelAt(page, 10, 10), 0x00A000u) << "corner shows the background";
        EXPECT_EQ(PixelAt(page, 10 + 12, 10 + 4), c.inside);
        const uint32_t tick = PixelAt(page, 10 + 8, 10 + 12);
        EXPECT_EQ(tick == 0x2F7BD8u || tick == 0x8A929Eu, c.ticked) << std::hex << tick;
        std::vector<uint32_t> square;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                square.push_back(PixelAt(page, 10 + x, 10 + y));
        seen.push_back(square);
    }
    for (size_t i = 0; i < seen.size(); ++i)
        for (size_t j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " and " << j;
}

// A radio button's picture has transparency: its corners show the background.
TEST_F(WidgetDrawing, RadioButtonCornersShowTheBackground)
{
    CRadio* radio = page.AddRadio();
    radio->x = 0, radio->y = 0, radio->width = 20, radio->height = 20;
    radio->background = true;
    radio->backgroundColor = CRgba{0, 160, 0, 255};
    radio->checked = true;
    page.Draw();
    EXPECT_EQ(PixelAt(page, 0, 0), 0x00A000u);
    EXPECT_EQ(PixelAt(page, 10, 10), 0x2F7BD8u);
}

// Fit of a 200 x 100 picture into a 100 x 100 widget at (10, 20), and of a
// 50 x 100 one: the widget's new rectangle for each mode.
TEST_F(WidgetDrawing, FiveFitModesPlaceTheWidget)
{
    const struct {
        int pictureWidth, pictureHeight, mode;
        int x, y, width, height;
    } cases[] = {
        {200, 100, CImage::kFitNone, 10, 20, 100, 100},    {200, 100, CImage::kFitBottom, 10, 70, 100, 50},
        {200, 100, CImage::kFitTop, 10, 20, 100, 50},      {200, 100, CImage::kFitMiddle, 10, 45, 100, 50},
        {200, 100, CImage::kFitPicture, 10, 20, 200, 100}, {50, 100, CImage::kFitMiddle, 35, 20, 50, 100},
        {50, 100, CImage::kFitBottom, 35, 20, 50, 100},    {30, 70, CImage::kFitTop, 39, 20, 42, 100},
    };
    for (const auto& c : cases) {
        CImage* image = page.AddImage();
        image->picture.SetSize(c.pictureWidth, c.pictureHeight);
        image->x = 10, image->y = 20, image->width = 100, image->height = 100;
        image->fitMode = c.mode;
        image->Fit();
        EXPECT_EQ((std::vector<int>{image->x, image->y, image->width, image->height}),
                  (std::vector<int>{c.x, c.y, c.width, c.height}))
            << c.pictureWidth << "x" << c.pictureHeight << " mode " << c.mode;
        page.DeleteObject(image);
    }
}

// A picture being loaded is shown at its own size, cut to the widget, where
// the fit mode puts it: bottom, top or middle (centred across), else at the
// corner.
TEST_F(WidgetDrawing, FiveFitModesPlaceTheLoadingPicture)
{
    page.SetSize(120, 120);
    const struct {
        int mode, left, top;
    } cases[] = {
        {CImage::kFitNone, 0, 0},     {CImage::kFitBottom, 26, 52}, {CImage::kFitTop, 26, 0},
        {CImage::kFitMiddle, 26, 26}, {CImage::kFitPicture, 0, 0},
    };
    for (const auto& c : cases) {
        CImage* image = page.AddImage();
        image->picture.SetSize(48, 48);
        image->picture.SetColor(200, 0, 0, 255);
        image->picture.FillRect(CRectangle{0, 0, 47, 47});
        image->x = 0, image->y = 0, image->width = 100, image->height = 100;
        image->fitMode = c.mode;
        page.Draw();
        int left = -1, top = -1;
        for (int y = 0; y < 120 && top < 0; ++y)
            for (int x = 0; x < 120 && top < 0; ++x)
                if (PixelAt(page, x, y) == 0xC80000u)
                    left = x, top = y;
        EXPECT_EQ(left, c.left) << "mode " << c.mode;
        EXPECT_EQ(top, c.top) << "mode " << c.mode;
        EXPECT_EQ(PixelAt(page, c.left + 47, c.top + 47), 0xC80000u);
        EXPECT_EQ(PixelAt(page, c.left + 48, c.top + 47), 0xFFFFFFu);
        page.DeleteObject(image);
    }
}

TEST_F(WidgetDrawing, AnAmpersandInATextIsShown)
{
    CText* text = page.AddText();
    text->x = 0, text->y = 0, text->width = 64, text->height = 24;
    text->fontSize = 20;
    auto inkColumns = [&](const char16_t* shown) {
        text->text = shown;
        page.Draw();
        int columns = 0;
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 24; ++y)
                if (PixelAt(page, x, y) != 0xFFFFFFu) {
                    ++columns;
                    break;
                }
        return columns;
    };
    const int withAmpersand = inkColumns(u"A&B");
    const int without = inkColumns(u"AB");
    EXPECT_GT(withAmpersand, without + 3) << "the & takes room of its own";
}

TEST_F(WidgetDrawing, AHoveredTextTakesItsHoverColour)
{
    CText* text = page.AddText();
    text->x = 0, text->y = 0, text->width = 64, text->height = 24;
    text->text = u"HH";
    text->textColor = CRgba{0, 0, 255, 255};
    text->hoverTextColor = CRgba{255, 0, 0, 255};
    auto has = [&](uint32_t colour) {
        page.Draw();
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 24; ++y)
                if (PixelAt(page, x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(has(0x0000FF));
    text->hovered = true;
    EXPECT_TRUE(has(0xFF0000));
    EXPECT_FALSE(has(0x0000FF));
}

TEST_F(WidgetDrawing, APasswordShowsAHashPerCharacter)
{
    CEdit* edit = page.AddEdit();
    edit->x = 0, edit->y = 0, edit->width = 64, edit->height = 24;
    edit->text = u"ab";
    edit->password = true;
    page.Draw();
    std::vector<uint32_t> masked;
    for (int i = 0; i < 64 * 24; ++i)
        masked.push_back(PixelAt(page, i % 64, i / 64));
    edit->password = false;
    edit->text = u"##";
    page.Draw();
    std::vector<uint32_t> hashes;
    for (int i = 0; i < 64 * 24; ++i)
        hashes.push_back(PixelAt(page, i % 64, i / 64));
    EXPECT_EQ(masked, hashes);
}

// The ink of a widget's rectangle: its bounding columns and rows, and the
// pixels inside them (true where not white).
struct CInk {
    int left = -1, right = -1, top = -1, bottom = -1;
    std::vector<std::vector<bool>> cells;
};

CInk InkIn(CExplorer& page, int x0, int y0, int w, int h)
{
    CInk ink;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (PixelAt(page, x, y) != 0xFFFFFFu) {
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = ink.top < 0 ? y : std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    for (int y = ink.top; ink.left >= 0 && y <= ink.bottom; ++y) {
        ink.cells.emplace_back();
        for (int x = ink.left; x <= ink.right; ++x)
            ink.cells.back().push_back(PixelAt(page, x, y) != 0xFFFFFFu);
    }
    return ink;
}

// A single-line text too wide for its widget is drawn whole at a smaller size,
// keeping its alignment: its ink is the same as that of the text drawn at some
// size between the floor and its own in a wide box, and lies inside the
// widget's rectangle against the aligned side.
TEST_F(WidgetDrawing, ATooWideSingleLineTextShrinksToFitAndKeepsItsAlignment)
{
    page.SetSize(320, 48);
    const char16_t* shown = u"Remember password";
    CText* wide = page.AddText();
    wide->x = 0, wide->y = 24, wide->width = 320, wide->height = 24;
    wide->text = shown;
    wide->formatFlags = kTextVCenter;
    // The whole text at each size, drawn where there is room for it.
    std::vector<CInk> whole;
    for (int size = 0; size <= 18; ++size) {
        wide->fontSize = size;
        page.Draw();
        whole.push_back(InkIn(page, 0, 24, 320, 24));
    }
    wide->SetVisible(false);
    const int fullWidth = whole[18].right - whole[18].left + 1;
    ASSERT_GT(fullWidth, 100) << "fonts missing?";

    const struct {
        int kind, format;
    } cases[] = {
        {kTypeText, kTextLeft},     {kTypeText, kTextCenter},   {kTypeText, kTextRight},
        {kTypeButton, kTextCenter}, {kTypeCheckBox, kTextLeft}, {kTypeCheckBox, kTextRight},
    };
    for (const auto& c : cases) {
        CText* text = c.kind == kTypeButton     ? page.AddButton()
                      : c.kind == kTypeCheckBox ? static_cast<CText*>(page.AddRadio())
                                                : page.AddText();
        // Four fifths of the room the text needs.
        const int room = fullWidth * 4 / 5;
        const bool box = c.kind == kTypeCheckBox;
        const int inset = c.kind == kTypeButton ? 2 : 0;
        // A box's text starts two pixels after its square.
        const int boxLeft = 10 + (box ? 24 + 2 : 0) + inset;
        text->x = 10, text->y = 0, text->height = 24;
        text->width = room + 1 + 2 * inset + (box ? 24 + 2 : 0);
        text->text = shown;
        text->fontSize = 18;
        text->formatFlags = c.format | kTextVCenter;
        text->background = false;
        text->borderStyle = kBorderNone;
        page.Draw();
        const CInk ink = InkIn(page, boxLeft, 0, room + 1, 24);
        const std::string where = "type " + std::to_string(c.kind) + " format " + std::to_string(c.format);
        ASSERT_GE(ink.left, 0) << where;
        // Nothing outside the text's own rectangle.
        EXPECT_EQ(InkIn(page, boxLeft + room + 1, 0, 320 - boxLeft - room - 1, 24).left, -1) << where;
        // Left-aligned, the glyphs land on the same pixels; centred or right,
        // they may sit a fraction of a pixel apart, so the ink's size is
        // compared instead.
        auto same = [&](const CInk& other) {
            if (c.format == kTextLeft)
                return other.cells == ink.cells;
            return other.bottom - other.top == ink.bottom - ink.top &&
                   std::abs((other.right - other.left) - (ink.right - ink.left)) <= 1;
        };
        int matched = -1;
        for (int size = FitFloor(18); size < 18; ++size)
            if (same(whole[size]))
                matched = size;
        EXPECT_GE(matched, FitFloor(18)) << where << ": not the whole text at a smaller size";
        const int before = ink.left - boxLeft, after = boxLeft + room - 1 - ink.right;
        if (c.format == kTextLeft)
            EXPECT_LE(before, 2) << where;
        else if (c.format == kTextRight)
            EXPECT_LE(after, 2) << where;
        else
            EXPECT_LE(std::abs(before - after), 2) << where;
        page.DeleteObject(text);
    }
}

// A shrunk text aligned to the top (an option's check box of the advanced
// search: "Female" in 60 pixels beside "Male") stays on the line of the texts
// of its size: the middle of its ink is where the middle of the same text's
// ink is at its own size, not raised towards the box's top.
TEST_F(WidgetDrawing, AShrunkTopAlignedTextKeepsTheMiddleOfItsLine)
{
    page.SetSize(320, 20);
    const char16_t* shown = u"Female";
    auto inkMiddleTwice = [&](int kind, int width) {
        CText* text = kind == kTypeCheckBox ? static_cast<CText*>(page.AddCheckBox()) : page.AddText();
        text->x = 0, text->y = 0, text->width = width, text->height = 20;
        text->text = shown;
        text->fontSize = 16;
        text->formatFlags = kTextLeft;
        text->background = false;
        text->borderStyle = kBorderNone;
        page.Draw();
        // A box's text starts two pixels after its square.
        const int left = kind == kTypeCheckBox ? 22 : 0;
        const CInk ink = InkIn(page, left, 0, width - left, 20);
        const bool shrunk = text->GetTextExtent().fontSize < 16;
        page.DeleteObject(text);
        EXPECT_GE(ink.top, 0) << "no ink";
        return std::pair<int, bool>{ink.top + ink.bottom, shrunk};
    };
    for (const int kind : {kTypeCheckBox, kTypeText}) {
        SCOPED_TRACE(kind);
        const auto [full, fullShrunk] = inkMiddleTwice(kind, 300);
        const auto [narrow, narrowShrunk] = inkMiddleTwice(kind, kind == kTypeCheckBox ? 60 : 38);
        ASSERT_FALSE(fullShrunk);
        ASSERT_TRUE(narrowShrunk);
        EXPECT_LE(std::abs(narrow - full), 2) << "ink middles (twice) " << narrow << " and " << full;
    }
}

// A shrunk line moves down only as far as its box has room below it: in a
// box lower than its own size's line, the smaller line still shows whole.
TEST_F(WidgetDrawing, AShrunkTextMovesDownOnlyAsFarAsItsBoxHasRoom)
{
    page.SetSize(320, 60);
    for (int height = 18; height <= 40; ++height) {
        CText* text = page.AddText();
        text->x = 0, text->y = 0, text->width = 60, text->height = height;
        text->text = u"Fly gypsy";
        text->fontSize = 40;
        text->formatFlags = kTextLeft;
        const CTextExtent e = text->GetTextExtent();
        page.DeleteObject(text);
        ASSERT_LT(e.fontSize, 40);
        // Where the line at the size drawn would be at the box's top: when it
        // fits there, it fits after moving down too.
        const CTextInk atTop = MeasureTextInk(60, height, u"Fly gypsy", e.fontSize, kTextLeft);
        if (e.right <= e.left || atTop.bottom > height - 1)
            continue;
        EXPECT_LE(e.bottom, e.boxBottom - 1)
            << "height " << height << ": ink " << e.top << ".." << e.bottom << " at size " << e.fontSize;
    }
}

// A text that cannot fit even at the floor size is drawn at the floor size and
// cut at its widget's edge; multi-line texts and the input widgets keep their
// size.
TEST_F(WidgetDrawing, TextsThatDoNotShrink)
{
    page.SetSize(320, 48);
    const char16_t* shown = u"Remember password";
    auto inkHeight = [&](CText* text, int size) {
        text->x = 0, text->y = 0, text->width = 40, text->height = 40;
        text->text = shown;
        text->fontSize = size;
        text->background = false;
        text->borderStyle = kBorderNone;
        text->formatFlags = 0;
        page.Draw();
        const CInk ink = InkIn(page, 0, 0, 40, 40);
        page.DeleteObject(text);
        return ink.bottom - ink.top + 1;
    };
    // An edit never shrinks its text: it gives the height of each size.
    const int floorHeight = inkHeight(page.AddEdit(), FitFloor(18));
    const int fullHeight = inkHeight(page.AddEdit(), 18);
    ASSERT_GT(fullHeight, floorHeight);
    EXPECT_EQ(inkHeight(page.AddText(), 18), floorHeight);
    EXPECT_EQ(inkHeight(page.AddButton(), 18), floorHeight);
    EXPECT_EQ(inkHeight(page.AddDate(), 18), fullHeight);
    CText* multiLine = page.AddText();
    multiLine->multiLine = true;
    // Word-wrapped, the first line "Remember" already fills the 40 pixels.
    EXPECT_GT(inkHeight(multiLine, 18), fullHeight);
}

} // namespace
} // namespace NExplorer
