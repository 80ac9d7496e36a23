#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "blocks/types/solid_block.h"
#include "document/render/effect_layers.h"
#include "foundation/raster/view_geometry.h"

namespace {

// A surface of 40 x 30 pixels at zoom 0.05 (a world unit is 40 pixels) with an
// alpha map and hit records, filled with a pattern of translucent colours so
// that blending a pixel twice shows.
void MakeSurface(CPaintNormal& surface, int scrollX, int scrollY)
{
    surface.zoom = 0.05;
    surface.SetObjectInfoEnabled(true);
    surface.SetAlphaEnabled(true);
    surface.SetSize(40, 30);
    surface.scrollX = scrollX;
    surface.scrollY = scrollY;
    surface.SetBlendMode(EBlendMode::Replace);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            surface.SetPixel(x, y, static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 90,
                             static_cast<uint8_t>(40 + (x + y) % 5 * 50));
    surface.ClearObjectInfo();
}

// A grid of 14 x 11 cells from (left, top): empty cells, translucent and
// opaque colours, and runs of two owners.
void MakeGrid(CPaintCellGrid& grid, int left, int top, CBlock* first, CBlock* second)
{
    ASSERT_TRUE(grid.ResetToRect(left, top, left + 13, top + 10));
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 14; ++c) {
            if ((c * 7 + r * 3) % 9 == 0)
                continue;
            const uint8_t alpha = (c + r) % 4 == 0 ? 255 : static_cast<uint8_t>(60 + 30 * ((c + r) % 4));
            grid.SetCell(left + c, top + r, static_cast<uint8_t>(c * 17), static_cast<uint8_t>(r * 23),
                         static_cast<uint8_t>(200 - c * 5), alpha, c / 5 % 2 == 0 ? first : second, 1);
        }
    }
}

struct CTransformCase {
    const char* name;
    CTransform2D transform;
};

// World units of the surfaces above: a pixel is 1 / 40.
constexpr double kPixel = 1.0 / 40;

std::vector<CTransformCase> TransformCases()
{
    std::vector<CTransformCase> cases;
    auto add = [&](const char* name, auto&& make) {
        CTransform2D t;
        make(t);
        cases.push_back({name, t});
    };
    add("draft of half scale", [](CTransform2D& t) { t.Scale(0, 0, 2); });
    add("draft of a third", [](CTransform2D& t) { t.Scale(0, 0, 3); });
    add("overlapping blocks", [](CTransform2D& t) { t.Scale(0, 0, 2.5); });
    add("about a centre", [](CTransform2D& t) { t.Scale(7 * kPixel, 5 * kPixel, 1.5); });
    add("minified", [](CTransform2D& t) { t.Scale(0, 0, 0.6); });
    add("moved", [](CTransform2D& t) { t.Translate(3.4 * kPixel, -2.6 * kPixel); });
    add("scaled and moved", [](CTransform2D& t) {
        t.Scale(0, 0, 2);
        t.Translate(-5 * kPixel, 4.5 * kPixel);
    });
    add("rotated", [](CTransform2D& t) {
        t.Scale(0, 0, 2);
        t.Rotate(10 * kPixel, 8 * kPixel, 0.3);
    });
    return cases;
}

// Pixels, alpha and hit records of the two surfaces are the same; the first
// difference is reported.
::testing::AssertionResult SamePaint(const CPaintNormal& a, const CPaintNormal& b)
{
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t ka[4], kb[4];
            a.GetPixelRGBA(x, y, ka[0], ka[1], ka[2], ka[3]);
            b.GetPixelRGBA(x, y, kb[0], kb[1], kb[2], kb[3]);
            if (std::memcmp(ka, kb, 4) != 0)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y;
            if (!(*a.GetObjectInfoAt(x, y) == *b.GetObjectInfoAt(x, y)))
                return ::testing::AssertionFailure() << "record " << x << ", " << y;
        }
    }
    return ::testing::AssertionSuccess();
}

// A grid painted through a transform a row at a time gives the pixels and
// records of the cell-by-cell paint: magnified drafts, blocks of pixels that
// overlap, minified and moved cells, cells cut by every edge of the surface,
// both blend modes, with and without hit records.
TEST(PaintInto, RowWiseTransformedPaintMatchesTheCellByCellPaint)
{
    CBlockSolid first, second;
    CPaintNormal handlers;
    struct {
        int left, top, scrollX, scrollY;
    } placements[] = {{0, 0, 0, 0}, {3, 2, 0, 0}, {-4, -3, 0, 0}, {10, 8, 5, -3}, {2, 1, -6, 4}};
    for (const CTransformCase& t : TransformCases()) {
        for (const auto& p : placements) {
            for (EBlendMode blend : {EBlendMode::Composite, EBlendMode::Replace}) {
                for (CPixelHandlerObject* records : {static_cast<CPixelHandlerObject*>(&handlers),
                                                     static_cast<CPixelHandlerObject*>(nullptr)}) {
                    CPaintCellGrid grid;
                    MakeGrid(grid, p.left, p.top, &first, &second);
                    grid.transform = t.transform;
                    CPaintNormal untouched, plain, rowWise;
                    MakeSurface(untouched, p.scrollX, p.scrollY);
                    MakeSurface(plain, p.scrollX, p.scrollY);
                    MakeSurface(rowWise, p.scrollX, p.scrollY);
                    SetPlainTransformedPaint(true);
                    PaintInto(grid, plain, blend, records);
                    SetPlainTransformedPaint(false);
                    PaintInto(grid, rowWise, blend, records);
                    EXPECT_TRUE(SamePaint(plain, rowWise))
                        << t.name << " at " << p.left << ", " << p.top << " scrolled " << p.scrollX << ", "
                        << p.scrollY << (blend == EBlendMode::Replace ? " replacing" : " compositing")
                        << (records != nullptr ? " with records" : "");
                    EXPECT_FALSE(SamePaint(untouched, rowWise)) << t.name << ": the grid reaches the surface";
                }
            }
        }
    }
}

} // namespace

namespace {

// Cells of the 20 x 10 grid: colours in runs of three and weights in runs of
// four, so that neighbours share a colour, an amount, both or neither.
CRgba ColourAt(int x, int y)
{
    return CRgba{static_cast<uint8_t>(40 + x / 3 * 30), static_cast<uint8_t>(200 - y * 15),
                 static_cast<uint8_t>(x / 3 % 2 == 0 ? 90 : 160), 255};
}

double WeightAt(int x, int y)
{
    return x / 4 * 0.25 + (y % 3) * 0.1;
}

// A brightness or hue layer flushed into a grid shifts every cell it reaches
// as the shift of that cell alone would, whatever the cells before it were.
TEST(EffectLayers, FlushShiftsEachCellAsItsOwnShiftWould)
{
    const CRectangle rect{0, 0, 19, 9};
    CBlockSolid effector;
    CBlockBuffer buffer;
    ASSERT_TRUE(buffer.SetRect(0, 0, 19, 9));
    for (int y = 0; y <= 9; ++y)
        for (int x = 0; x <= 19; ++x)
            buffer.cells.At(x, y) = CBufferCell{x % 7 != 6, WeightAt(x, y)};
    for (EColorMode mode : {ColorModeBrightness, ColorModeHue}) {
        for (bool brighten : {true, false}) {
            CBlockSettings settings;
            settings.effectClass = mode;
            settings.brighten = brighten;
            settings.brightness = 0.7;
            settings.hue = 0.8;
            settings.hueStrength = 0.9;
            CBlockLayer layer;
            ResetToGrating(layer, buffer, settings, &effector);
            CPaintCellGrid grid;
            ASSERT_TRUE(grid.ResetToRect(0, 0, 19, 9));
            for (int y = 0; y <= 9; ++y) {
                for (int x = 0; x <= 19; ++x) {
                    const CRgba k = ColourAt(x, y);
                    grid.SetCell(x, y, k.red, k.green, k.blue, k.alpha, nullptr, 1);
                }
            }
            CEffectLayers layers;
            layers.Select(mode, rect, grid, false);
            layers.Add(layer, settings);
            layers.Flush(grid, false);

            // What each cell's layer holds, and its shift alone.
            TGrid<CBrightnessCell> brightness;
            TGrid<CHueCell> hue;
            ASSERT_TRUE(brightness.SetRect(rect));
            CompositeFrom(brightness, layer);
            ResetToRect(hue, rect);
            BlendFrom(hue, layer);
            for (int y = 0; y <= 9; ++y) {
                for (int x = 0; x <= 19; ++x) {
                    CRgba expected = ColourAt(x, y);
                    if (mode == ColorModeBrightness && brightness.At(x, y).owner != nullptr) {
                        ShiftBrightness(expected.red, expected.green, expected.blue,
                                        brightness.At(x, y).brightness);
                    } else if (mode == ColorModeHue && hue.At(x, y).owner != nullptr) {
                        const CHueCell& h = hue.At(x, y);
                        double hh, s, l;
                        RgbToHsl(expected.red, expected.green, expected.blue, hh, s, l);
                        uint8_t r = 0, g = 0, b = 0;
                        HslToRgb(h.hue, 1.0, l, r, g, b);
                        expected = CRgba{TruncateToByte(expected.red * (1 - h.amount) + r * h.amount),
                                         TruncateToByte(expected.green * (1 - h.amount) + g * h.amount),
                                         TruncateToByte(expected.blue * (1 - h.amount) + b * h.amount), 255};
                    }
                    const CPaintCell& cell = grid.At(x, y);
                    const CRgba shown{cell.red, cell.green, cell.blue, cell.alpha};
                    EXPECT_TRUE(shown.red == expected.red && shown.green == expected.green &&
                                shown.blue == expected.blue)
                        << (mode == ColorModeHue ? "hue" : "brightness") << (brighten ? "" : " darker")
                        << " at " << x << ", " << y;
                }
            }
        }
    }
}

} // namespace
