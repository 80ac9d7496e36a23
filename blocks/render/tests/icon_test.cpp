/*
 * Renders blocks and curves into 48 x 48 icons and checks them by decoding the resulting data URI
 * back to a QImage, which is compared with the pixels the CIcon holds. InkBounds finds the drawn
 * shape in the decoded image, and ExpectFitted judges size and centring from that box. The order
 * of renders matters: a first render is fitted and leaves a rendered buffer or a built outline
 * behind, and the next one shows that at its stored view until an edit or a changed buffer state
 * calls for fitting again. A render that yields no icon returns false and leaves the caller's URI
 * as it was.
 */
#include "blocks/render/icon.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/testing/test_document.h"
#include "foundation/raster/bmp_data_uri.h"
#include "foundation/testing/bmp_data_uri_reading.h"
#include "foundation/maths/rectangle.h"

namespace {

// The box of the pixels that differ from the top-left one.
CRectangle InkBounds(const QImage& image)
{
    // Starts inverted, so the first differing pixel sets all four edges. An image of one flat
    // colour returns this box unchanged, with right and bottom at -1. The edges are inclusive.
    CRectangle box{image.width(), image.height(), -1, -1};
    // The corner has to lie outside the shape and the background has to be one flat colour. On the
    // chessboard of the transparency mode, the squares of the other colour would count as ink.
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

// Fitted with a 10 % margin on each side: the larger extent spans about 40 of
// the 48 pixels, centred.
void ExpectFitted(const CRectangle& ink)
{
    // Plus one because both edges are inclusive: ink from 4 to 43 is 40 pixels wide.
    const int w = ink.right - ink.left + 1, h = ink.bottom - ink.top + 1;
    EXPECT_NEAR(std::max(w, h), 40, 2);
    // Centring is checked along the longer extent alone, by comparing the two margins: ink from 4
    // to 43 leaves 4 pixels on the left and 47 - 43 = 4 on the right.
    if (w >= h)
        EXPECT_NEAR(ink.left, 47 - ink.right, 2);
    else
        EXPECT_NEAR(ink.top, 47 - ink.bottom, 2);
}

// A disc of twelve points around (0.5, 0.5): its spline stays close to the
// circle, so its pixels fill the box of its points.
CCurve* MakeDisc(CBlock& block, double radius = 0.3)
{
    block.colorPair.first = CRgba{200, 30, 60, 255};
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 12; ++i) {
        // Twelve steps of pi / 6 make one full turn, and the last point stops one step short of
        // the first, so no point is repeated. With the default radius the points span 0.2 to 0.8
        // on both axes.
        const double a = i * 3.141592653589793 / 6;
        points.emplace_back(0.5 + radius * std::cos(a), 0.5 + radius * std::sin(a));
    }
    return AddCurve(block, points);
}

// ---------------------------------------------------------------------------
// Encoding

TEST(IconEncoding, FortyEightSquareIconIsTheSmallBmp)
{
    CIcon icon;
    ASSERT_TRUE(icon.FitWorldRect(0, 0, 1, 1));
    icon.SetColor(1, 2, 3, 255);
    // The corners are inclusive, so this covers all 48 x 48 pixels.
    icon.FillRect(CRectangle{0, 0, 47, 47});
    CString uri;
    icon.GetDataUri(uri);
    // 48 rows of 48 x 3 = 144 bytes need no padding, which gives 6912 bytes of pixels. With 54
    // bytes of headers that is 6966 bytes, and base64 turns each 3 bytes into 4 characters: 6966 /
    // 3 x 4 = 9288.
    EXPECT_EQ(uri.GetLength(), CString(kBmpDataUriPrefix).GetLength() + 9288);
    ExpectSamePixels(DecodeUri(uri), icon);
}

// ---------------------------------------------------------------------------
// Views

TEST(IconView, PixelViewCentresOnStoredPixels)
{
    CIcon icon; // a 200 x 48 view of the content pixels (0, 0)-(1, 1)
    EXPECT_EQ(icon.GetBufferWidth(), 200);
    EXPECT_EQ(icon.GetBufferHeight(), 48);
    // The content is 2 pixels wide and high, as both corners count. Of 200 columns 198 are spare,
    // half of them on the left: -99. Of 48 rows 46 are spare: -23.
    EXPECT_EQ(icon.scrollX, -99);
    EXPECT_EQ(icon.scrollY, -23);
    // Buffer width over the content's right edge, 200 / 1. The aspect is height over width, 48 /
    // 200.
    EXPECT_DOUBLE_EQ(icon.zoom, 200.0);
    EXPECT_DOUBLE_EQ(icon.aspect, 0.24);

    icon.SetPixelView(10, 20, 57, 67, 48);
    EXPECT_EQ(icon.GetBufferWidth(), 48);
    // Columns 10 to 57 are exactly 48 pixels, as are rows 20 to 67, so nothing is spare and the
    // scroll equals the top-left corner.
    EXPECT_EQ(icon.scrollX, 10);
    EXPECT_EQ(icon.scrollY, 20);
    // These hold the right and bottom edges as passed in, not the distance from the left and top
    // edges. The zoom below therefore divides by 57 and not by 48.
    EXPECT_EQ(icon.contentWidth, 57);
    EXPECT_EQ(icon.contentHeight, 67);
    EXPECT_DOUBLE_EQ(icon.zoom, 48.0 / 57);
    EXPECT_DOUBLE_EQ(icon.aspect, 1.0);

    // An empty buffer has no right edge to divide by: the zoom stays.
    icon.SetPixelView(0, 0, 0, 0, 48);
    EXPECT_DOUBLE_EQ(icon.zoom, 48.0 / 57);
    // One content pixel leaves 47 spare, and half of that is cut to 23.
    EXPECT_EQ(icon.scrollX, -23);
    EXPECT_EQ(icon.scrollY, -23);
}

// ---------------------------------------------------------------------------
// Block icons

TEST(BlockIcon, DecodesToItsPixelsFittedThenAtItsStoredView)
{
    CTestDocument document;
    CBlockSolid& block = *document.blocks.AddNew<CBlockSolid>();
    CCurve* curve = MakeDisc(block);
    CIcon icon;

    CString uri;
    ASSERT_TRUE(icon.RenderBlock(uri, block, false));
    const QImage fitted = DecodeUri(uri);
    // Compares the decoded text with the icon's own pixels, so an encoding error shows up
    // separately from a drawing error.
    ExpectSamePixels(fitted, icon);
    EXPECT_EQ(fitted.pixel(0, 0), qRgb(230, 230, 250)); // a selected block
    // A point inside the disc, which must show the colour set by MakeDisc.
    EXPECT_EQ(fitted.pixel(24, 20), qRgb(200, 30, 60));
    ExpectFitted(InkBounds(fitted));

    // Rendered: shown at the stored view, centred on its pixels.
    ASSERT_EQ(block.iconBuffer.state, BufferRendered);
    ASSERT_TRUE(icon.RenderBlock(uri, block, true));
    const QImage stored = DecodeUri(uri);
    ExpectSamePixels(stored, icon);
    EXPECT_EQ(stored.pixel(0, 0), qRgb(255, 255, 255)); // highlighted
    // Size is not checked here, because the stored view keeps its own scale. Only the margins must
    // balance, on both axes.
    const CRectangle ink = InkBounds(stored);
    EXPECT_NEAR(ink.left, 47 - ink.right, 1);
    EXPECT_NEAR(ink.top, 47 - ink.bottom, 1);

    // After an edit the icon is fitted to the new, smaller shape.
    for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
        p->x = 0.3 + (p->x - 0.5) / 2, p->y = 0.6 + (p->y - 0.5) / 2;
    // The loop writes straight into the points, so this call passes the change on to the block
    // before the next icon. The disc now has radius 0.15 around (0.3, 0.6), and its ink must again
    // span about 40 pixels.
    document.InvalidateAndRender(UpdateUrgencyFull, &block, curve);
    ASSERT_TRUE(icon.RenderBlock(uri, block, false));
    ExpectFitted(InkBounds(DecodeUri(uri)));
}

TEST(BlockIcon, BackgroundShowsSelectionAndColourMode)
{
    // Highlighting wins over selection: the second case sets both and expects white. Brightening a
    // selected block halves the selected background, from (230, 230, 250) to (115, 115, 125).
    struct Case {
        const char* name;
        bool selected, highlighted;
        int32_t colorMode;
        bool brighten;
        QRgb corner, nextSquare; // pixels (47, 0) and (47, 8), outside the disc
    } cases[] = {
        {"selected", true, false, ColorModeGradient, true, qRgb(230, 230, 250), qRgb(230, 230, 250)},
        {"highlighted", true, true, ColorModeGradient, true, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"not selected", false, false, ColorModeDye, true, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"brightening", true, false, ColorModeBrightness, true, qRgb(115, 115, 125), qRgb(115, 115, 125)},
        {"darkening", false, false, ColorModeBrightness, false, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"hue", true, false, ColorModeHue, true, qRgb(128, 128, 128), qRgb(128, 128, 128)},
        {"transparency", true, false, ColorModeTransparency, true, qRgb(255, 255, 255), qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockSolid block;
        MakeDisc(block);
        block.selected = c.selected;
        block.colorMode = c.colorMode;
        block.brighten = c.brighten;
        CIcon icon;
        CString uri;
        ASSERT_TRUE(icon.RenderBlock(uri, block, c.highlighted));
        const QImage image = DecodeUri(uri);
        EXPECT_EQ(image.pixel(47, 0), c.corner);
        EXPECT_EQ(image.pixel(47, 8), c.nextSquare);
        // Transparency shows a chessboard of 8-pixel squares, black where column and row index add
        // up to an even number. Pixel (39, 47) is in square (4, 5), sum 9, white; (40, 47) is in
        // (5, 5), sum 10, black. The pair pins the square's edge to the pixel.
        if (c.colorMode == ColorModeTransparency) {
            EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(39, 47), qRgb(255, 255, 255));
            EXPECT_EQ(image.pixel(40, 47), qRgb(0, 0, 0));
        }
    }
}

// A buffer that is to be rendered, or only mapped from another scale, is
// rendered at a view fitted to the block, whatever view its outlines or its
// pixels were made at before.
TEST(BlockIcon, BufferToRenderIsFittedWhateverWasRenderedBefore)
{
    // The reference comes from a block and an icon that were never rendered before. Their own
    // scope ends here, so nothing of them can reach the cases below.
    CString expected;
    {
        CBlockSolid fresh;
        MakeDisc(fresh);
        CIcon icon;
        ASSERT_TRUE(icon.RenderBlock(expected, fresh, false));
    }
    struct Case {
        const char* name;
        // Puts the block into the state to test. It returns void because the ASSERT macros leave
        // the enclosing function without a value; a failure there ends the lambda and not the
        // test.
        void (*before)(CBlock& block, CIcon& icon);
    } cases[] = {
        {"mapped from another scale",
         [](CBlock& block, CIcon& icon) {
             CString uri;
             ASSERT_TRUE(icon.RenderBlock(uri, block, false));
             // Set by hand after a complete render, so the block still carries the pixels and the
             // view of that render.
             block.iconBuffer.state = BufferApproximate;
         }},
        {"recoloured after a slider icon",
         [](CBlock& block, CIcon&) {
             CString uri;
             block.GetIconDataUri(uri); // the whole picture at 48 x 48
             ASSERT_FALSE(uri.IsEmpty());
             block.iconBuffer.state = BufferMustRender;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockSolid block;
        MakeDisc(block);
        CIcon icon;
        c.before(block, icon);
        CString uri;
        ASSERT_TRUE(icon.RenderBlock(uri, block, false));
        // Comparing the whole text demands equal pixels everywhere, so even a shift of one pixel
        // in the view would fail.
        EXPECT_TRUE(uri == expected);
    }
}

// Two points are too few for a block, although a curve icon needs no more than two. The URI is
// preset to a marker to prove that a refused render does not clear or overwrite it.
TEST(BlockIcon, NoIconWhenTheBlockDoesNotRender)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
    } cases[] = {
        {"two points", {{0.2, 0.2}, {0.8, 0.3}}},
        {"no points", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockSolid block;
        AddCurve(block, c.points);
        CIcon icon;
        CString uri = u"old";
        EXPECT_FALSE(icon.RenderBlock(uri, block, false));
        EXPECT_EQ(uri, CString(u"old"));
    }
}

// ---------------------------------------------------------------------------
// Curve icons

TEST(CurveIcon, DecodesToItsPixelsFittedThenAtItsOutline)
{
    CBlockSolid block;
    CCurve* curve = MakeDisc(block);
    CIcon icon;
    CString uri;
    ASSERT_TRUE(icon.RenderCurve(uri, *curve, -1));
    const QImage fitted = DecodeUri(uri);
    ExpectSamePixels(fitted, icon);
    EXPECT_EQ(fitted.pixel(0, 0), qRgb(255, 255, 255));
    const CRectangle fittedInk = InkBounds(fitted);
    // A looser check than ExpectFitted: the ink must be at least 31 pixels wide, with no upper
    // limit.
    EXPECT_GE(fittedInk.right - fittedInk.left, 30);

    // The outline is built: the view centres on its pixels.
    ASSERT_EQ(curve->GetOutline(CCurve::kOutlineIcon2)->state, OutlineBuilt);
    ASSERT_TRUE(icon.RenderCurve(uri, *curve, 0));
    const QImage stored = DecodeUri(uri);
    ExpectSamePixels(stored, icon);
    const CRectangle ink = InkBounds(stored);
    EXPECT_NEAR(ink.left, 47 - ink.right, 2);
    EXPECT_NEAR(ink.top, 47 - ink.bottom, 2);
}

// One point is just below the limit. As with blocks, the marker text must survive the refusal.
TEST(CurveIcon, NoIconOfACurveWithFewerThanTwoPoints)
{
    CBlockSolid block;
    CCurve* curve = AddCurve(block, {{0.4, 0.4}});
    CIcon icon;
    CString uri = u"old";
    EXPECT_FALSE(icon.RenderCurve(uri, *curve, -1));
    EXPECT_EQ(uri, CString(u"old"));
}

} // namespace
