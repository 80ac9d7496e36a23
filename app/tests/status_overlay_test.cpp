// The status text's mask: text, outline and canvas cells, and what Stamp
// writes into the document's pixels.
#include <QImage>

#include <gtest/gtest.h>

#include "app/status_overlay.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/paint_surface.h"

namespace {

using Mask = CStatusOverlay::CMask;

// Checks the mask in two stages. Rasters with a few pixels set by hand go straight to BuildMask,
// which fixes the rules for text and outline cells. Then an overlay works on a filled paint:
// SetText makes the mask, Stamp writes it into the paint and keeps the pixels underneath, and the
// next SetText returns a corner picture built from those kept pixels.
QImage BlackRaster()
{
    QImage raster(CStatusOverlay::kWidth, CStatusOverlay::kHeight, QImage::Format_RGB32);
    raster.fill(Qt::black);
    return raster;
}

// A paint of one colour.
void Fill(CPaint& paint, int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    paint.SetSize(width, height);
    paint.SetColor(red, green, blue, 255);
    paint.SetBlendMode(EBlendMode::Replace);
    CRectangle rect;
    // The rectangle's right and bottom edges are part of it: a width of 320 fills columns 0 to
    // 319.
    rect.right = width - 1;
    rect.bottom = height - 1;
    paint.FillRect(rect);
}

int Count(const Mask& mask, uint8_t value)
{
    int count = 0;
    for (const auto& row : mask) {
        for (uint8_t cell : row)
            count += cell == value;
    }
    return count;
}

TEST(StatusOverlay, TextPixelsGetAnOutlineWithinTheArea)
{
    struct Case {
        const char* name;
        std::vector<QPoint> text;
        int outline;
    };
    // The outline is the ring of cells around the text, cut off at the area's edge. A corner pixel
    // has a block of 2 by 2 cells, less itself: 3. Two touching pixels have a block of 4 by 3,
    // less the two: 10.
    const Case cases[] = {
        {"a pixel in the middle has eight outline neighbours", {{10, 5}}, 8},
        {"a pixel in the corner has three", {{0, 0}}, 3},
        {"a pixel on the bottom right corner has three", {{299, 13}}, 3},
        {"two touching pixels share their outline", {{10, 5}, {11, 5}}, 10},
    };
    for (const Case& c : cases) {
        QImage raster = BlackRaster();
        for (const QPoint& point : c.text)
            raster.setPixel(point, qRgb(255, 255, 255));
        const Mask mask = CStatusOverlay::BuildMask(raster);
        // Touching pixels are each other's neighbours, so this also checks that the outline
        // doesn't overwrite text.
        EXPECT_EQ(Count(mask, CStatusOverlay::CellText), static_cast<int>(c.text.size())) << c.name;
        EXPECT_EQ(Count(mask, CStatusOverlay::CellOutline), c.outline) << c.name;
    }
}

TEST(StatusOverlay, OnlyRedAbove128IsText)
{
    QImage raster = BlackRaster();
    // Full green and blue don't make up for a red of 128, while 129 is enough with neither. The
    // mask is indexed by row first, so x 50, y 5 is mask[5][50].
    raster.setPixel(5, 5, qRgb(128, 255, 255));
    raster.setPixel(50, 5, qRgb(129, 0, 0));
    const Mask mask = CStatusOverlay::BuildMask(raster);
    EXPECT_EQ(mask[5][5], CStatusOverlay::CellCanvas);
    EXPECT_EQ(mask[5][50], CStatusOverlay::CellText);
}

TEST(StatusOverlay, StampWritesTheTextIntoThePixelsAndKeepsWhatItCovered)
{
    CPaint paint;
    Fill(paint, 320, 40, 10, 20, 30);

    CStatusOverlay overlay;
    overlay.SetText(u"Hair, 3/7, 10/Unknown");
    EXPECT_FALSE(overlay.IsCleared());
    const Mask& mask = overlay.Mask();
    // Without this a text that drew nothing would leave canvas cells only, and the loop below
    // would pass without checking a stamped pixel.
    ASSERT_GT(Count(mask, CStatusOverlay::CellText), 20);
    ASSERT_GT(Count(mask, CStatusOverlay::CellOutline), 20);
    overlay.Stamp(paint);

    for (int y = 0; y < CStatusOverlay::kHeight; ++y) {
        for (int x = 0; x < CStatusOverlay::kWidth; ++x) {
            uint8_t red = 0, green = 0, blue = 0;
            paint.GetPixel(x, y, red, green, blue);
            const uint8_t cell = mask[y][x];
            // Text is stamped black and its outline white. -1 lies outside the range of a colour
            // and marks canvas, which must keep the fill colour.
            const int expected = cell == CStatusOverlay::CellText      ? 0
                                 : cell == CStatusOverlay::CellOutline ? 255
                                                                       : -1;
            if (expected < 0) {
                ASSERT_EQ(red, 10) << x << "," << y;
                ASSERT_EQ(blue, 30) << x << "," << y;
            } else {
                ASSERT_EQ(red, expected) << x << "," << y;
                ASSERT_EQ(green, expected) << x << "," << y;
            }
        }
    }
    // The corner shown when only the text changes: the canvas as it was
    // under the old text, with the new mask.
    const QImage& corner = overlay.SetText(CString());
    EXPECT_EQ(Count(overlay.Mask(), CStatusOverlay::CellText), 0);
    // The mask drops the alpha byte, so that only the colour is compared.
    EXPECT_EQ(corner.pixel(0, 0) & 0xFFFFFF, static_cast<QRgb>(qRgb(10, 20, 30) & 0xFFFFFF));
}

TEST(StatusOverlay, PixelsOutsideASmallPictureReadAsBlack)
{
    CPaint paint;
    Fill(paint, 20, 5, 200, 200, 200);
    CStatusOverlay overlay;
    // Stamp comes before SetText here, since the corner is made from the pixels Stamp has read.
    // The picture is smaller than the overlay's area: (5, 2) lies inside its 20 by 5 pixels, (100,
    // 10) beyond both edges.
    overlay.Stamp(paint);
    const QImage& corner = overlay.SetText(CString());
    EXPECT_EQ(corner.pixel(5, 2) & 0xFFFFFF, static_cast<QRgb>(qRgb(200, 200, 200) & 0xFFFFFF));
    EXPECT_EQ(corner.pixel(100, 10) & 0xFFFFFF, 0u);
}

} // namespace
