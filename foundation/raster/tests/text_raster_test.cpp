#include "foundation/raster/text_raster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "foundation/maths/rectangle.h"
#include "foundation/raster/paint_surface.h"

namespace {

bool EnsureGuiApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "foundation_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv); // kept to the end of the process
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Tests that draw text: they need the GUI application's fonts.
class TextRasterDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        if (!EnsureGuiApplication())
            GTEST_SKIP() << "another kind of application object exists";
    }
};

// The ink of the text raster: one string per row, '#' for a text pixel.
using CInk = std::vector<std::string>;

CInk InkOfRaster()
{
    const CTextRaster& raster = GetTextRaster();
    CInk ink(raster.height, std::string(raster.width, '.'));
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            if (raster.At(x, y) < 250)
                ink[y][x] = '#';
        }
    }
    return ink;
}

CInk DrawAndRead(const char16_t* text, int w, int h, int height)
{
    CCriticalSectionLock hold(GetTextRasterLock());
    DrawTextToRaster(w, h, text, height, kTextSingleLine | kTextNoPrefix);
    return InkOfRaster();
}

int CountInk(const CInk& ink)
{
    int n = 0;
    for (const std::string& row : ink)
        n += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    return n;
}

// Whether a column strictly inside the ink's left and right edges holds ink in
// at least three quarters of the rows the ink spans: the long vertical stroke
// of a glyph like 中, which the hollow missing-glyph box does not have.
bool HasInnerVerticalStroke(const CInk& ink)
{
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    for (int y = 0; y < static_cast<int>(ink.size()); ++y) {
        for (int x = 0; x < static_cast<int>(ink[y].size()); ++x) {
            if (ink[y][x] == '#') {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    for (int x = left + 2; x <= right - 2; ++x) {
        int rows = 0;
        for (int y = top; y <= bottom; ++y)
            rows += ink[y][x] == '#';
        if (rows * 4 >= (bottom - top + 1) * 3)
            return true;
    }
    return false;
}

TEST(TextRaster, ReadBackSizes)
{
    struct Case {
        int w, h, width, height;
    } cases[] = {
        {1030, 20, 1024, 20}, // limited to the raster
        {5, 3, 8, 3},         // rows hold a multiple of 4 pixels
        {-5, 5000, 0, 1024},
    };
    for (const Case& c : cases) {
        ReadTextRaster(c.w, c.h);
        EXPECT_EQ(GetTextRaster().width, c.width) << c.w;
        EXPECT_EQ(GetTextRaster().height, c.height) << c.h;
    }
}

TEST_F(TextRasterDrawing, MeasuresTheInkOfAText)
{
    EXPECT_EQ(MeasureTextWidth(u"", 12), 0);
    EXPECT_EQ(MeasureTextWidth(nullptr, 12), 0);
    EXPECT_EQ(MeasureTextWidth(u"   ", 12), 0); // blanks leave no ink
    const int one = MeasureTextWidth(u"Lumivor", 12);
    EXPECT_GT(one, 20);
    EXPECT_LT(one, 7 * 12);
    EXPECT_GT(MeasureTextWidth(u"Lumivor Lumivor", 12), 2 * one - 2);
    EXPECT_GT(MeasureTextWidth(u"Lumivor", 24), one);
    EXPECT_GT(MeasureTextWidth(u"中文", 14), 20);
}

TEST_F(TextRasterDrawing, TwoHundredCharactersMeasureWithinTheRaster)
{
    // Narrow letters fit: the box of two font heights a character is cut to
    // the raster's width, and the measure still covers all 200 of them
    // (100 more letters add as much as the 99 steps before).
    const int first = MeasureTextWidth(u"i", 12);
    const int hundred = MeasureTextWidth(std::u16string(100, u'i').c_str(), 12);
    const int twoHundred = MeasureTextWidth(std::u16string(200, u'i').c_str(), 12);
    EXPECT_LE(twoHundred, CTextRaster::kMaxSize);
    EXPECT_NEAR(twoHundred - hundred, (hundred - first) * 100.0 / 99.0, 2.0);
    EXPECT_LE(GetTextRaster().width, CTextRaster::kMaxSize);

    // Wide letters run past the raster: the ink reaches its last columns and
    // the measure stops there.
    const int wide = MeasureTextWidth(std::u16string(200, u'W').c_str(), 12);
    EXPECT_LE(wide, CTextRaster::kMaxSize);
    EXPECT_GT(wide, CTextRaster::kMaxSize - 16);
}

TEST_F(TextRasterDrawing, ChineseTextRendersGlyphsNotBoxes)
{
    // A code point that no font has draws the missing-glyph box.
    const CInk box = DrawAndRead(u"\u0378", 40, 24, 22);
    const CInk zhong = DrawAndRead(u"中", 40, 24, 22);
    const CInk wen = DrawAndRead(u"文", 40, 24, 22);
    ASSERT_GT(CountInk(box), 20);
    EXPECT_GT(CountInk(zhong), 20);
    EXPECT_GT(CountInk(wen), 20);
    EXPECT_NE(zhong, box);
    EXPECT_NE(wen, box);
    EXPECT_NE(zhong, wen);
    EXPECT_TRUE(HasInnerVerticalStroke(zhong));
    EXPECT_FALSE(HasInnerVerticalStroke(box));
}

// Whether some row between the ink's first and last rows holds no ink: the
// gap between the stroke and the dot of an "!" or an "i".
bool HasEmptyInnerRow(const CInk& ink)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < static_cast<int>(ink.size()); ++y) {
        if (ink[y].find('#') == std::string::npos)
            continue;
        top = top < 0 ? y : top;
        bottom = y;
    }
    for (int y = top + 1; y < bottom; ++y)
        if (ink[y].find('#') == std::string::npos)
            return true;
    return false;
}

TEST_F(TextRasterDrawing, TheGapsInsideAGlyphStayOpenAtTheShopsSizes)
{
    for (const char16_t* glyph : {u"!", u"i", u"?"}) {
        for (int height : {12, 14, 16, 18, 20, 25}) {
            const CInk ink = DrawAndRead(glyph, 40, height + 4, height);
            EXPECT_TRUE(HasEmptyInnerRow(ink)) << "size " << height << "\n" << ::testing::PrintToString(ink);
        }
    }
}

TEST_F(TextRasterDrawing, DrawnTextIsCopiedIntoASurface)
{
    CCriticalSectionLock hold(GetTextRasterLock());
    DrawTextToRaster(80, 16, u"Hi & you", 12, kTextCenter | kTextVCenter | kTextSingleLine);
    EXPECT_EQ(GetTextRaster().width, 80);
    const int dark = CountInk(InkOfRaster());
    EXPECT_GT(dark, 20);

    CPaint paint;
    paint.SetSize(100, 30);
    paint.FillRect(CRectangle{0, 0, 99, 29}); // white
    paint.SetColor(0, 0, 200, 255);
    paint.DrawTextRaster(10, 10, 80, 16);
    int blue = 0, other = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) {
            uint8_t r, g, b;
            paint.GetPixel(x, y, r, g, b);
            if (r == 0 && g == 0 && b == 200) {
                ++blue;
                EXPECT_GE(x, 10);
                EXPECT_GE(y, 10);
            } else if (r != 255 || g != 255 || b != 255) {
                ++other;
            }
        }
    }
    EXPECT_EQ(blue, dark);
    EXPECT_EQ(other, 0);
}

// Two threads render different texts; each holds the lock from the render to
// the read-back and must find its own text there.
TEST_F(TextRasterDrawing, RenderAndCopyUnderTheLockAreOneStep)
{
    const char16_t* texts[2] = {u"Lumivor", u"中文字"};
    const CInk expected[2] = {DrawAndRead(texts[0], 60, 16, 14), DrawAndRead(texts[1], 60, 16, 14)};
    ASSERT_NE(expected[0], expected[1]);
    int mismatches[2] = {0, 0};
    auto run = [&](int k) {
        for (int i = 0; i < 40; ++i) {
            MeasureTextWidth(texts[1 - k], 30); // another size and text in between
            if (DrawAndRead(texts[k], 60, 16, 14) != expected[k])
                ++mismatches[k];
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

// ---------------------------------------------------------------------------
// Memory surfaces

TEST(MemorySurfaces, BitmapSurfaceIsMadeAgainAtEachCreate)
{
    CBitmapDC dc;
    EXPECT_FALSE(dc.IsCreated());
    ASSERT_TRUE(dc.Create(7, 3));
    EXPECT_TRUE(dc.IsCreated());
    EXPECT_EQ(dc.GetImage().size(), QSize(7, 3));
    EXPECT_EQ(dc.GetImage().pixel(6, 2), qRgb(0, 0, 0));
    dc.GetPainter().fillRect(QRect(1, 1, 2, 1), QColor(10, 20, 30));
    EXPECT_EQ(dc.GetImage().pixel(2, 1), qRgb(10, 20, 30));
    EXPECT_EQ(dc.GetImage().pixel(3, 1), qRgb(0, 0, 0));

    ASSERT_TRUE(dc.Create(300, 14)); // the drawing of the old surface is gone
    EXPECT_EQ(dc.GetImage().size(), QSize(300, 14));
    EXPECT_EQ(dc.GetImage().pixel(2, 1), qRgb(0, 0, 0));

    EXPECT_FALSE(dc.Create(0, 5));
    EXPECT_FALSE(dc.IsCreated());
    EXPECT_TRUE(dc.GetImage().isNull());
}

TEST(MemorySurfaces, MonochromeSurfaceHoldsOneBitPixels)
{
    CMonochromeDC dc;
    ASSERT_TRUE(dc.Create());
    const QImage& image = dc.GetImage();
    EXPECT_EQ(image.size(), QSize(300, 14));
    EXPECT_EQ(image.depth(), 1);
    EXPECT_EQ(image.pixelIndex(299, 13), 0);
    dc.GetPainter().setPen(Qt::white);
    dc.GetPainter().drawLine(0, 5, 99, 5);
    EXPECT_EQ(image.pixelIndex(50, 5), 1);
    EXPECT_EQ(image.pixelIndex(50, 6), 0);
    EXPECT_EQ(image.pixelIndex(100, 5), 0);
    ASSERT_TRUE(dc.Create());
    EXPECT_EQ(dc.GetImage().pixelIndex(50, 5), 0);
}

} // namespace
