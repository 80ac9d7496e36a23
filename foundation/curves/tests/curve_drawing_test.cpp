/*
 * Checks how a curve's outline is split into dash runs, painted and made clickable. The first
 * tests call the run and visibility functions with plain numbers; the others draw a curve on a 64
 * x 64 canvas and read back its pixels and hit records. The outline samples tie these together:
 * they are fetched from the curve after Draw, under the same buffer constant, and tell which
 * segment a pixel should show or name. Appearance is compared with stored pictures and also with
 * colours worked out from the samples. Canvases and curves are local to each test, so no drawing
 * or hit record passes from one to another.
 */
#include "foundation/curves/curve_drawing.h"

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "foundation/threads/background_thread.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// ---------------------------------------------------------------------------
// Dash runs

TEST(CurveDashRuns, RunLengthsSumToTheSampleCount)
{
    // Ten is the smallest count that yields runs; nine and zero give an empty list, as checked
    // after the loops. A run may be 0 long, since a closed outline of ten samples starts with one,
    // so the lengths are only required not to be negative.
    for (int open = 0; open <= 1; ++open) {
        for (int n = 10; n <= 200; ++n) {
            SCOPED_TRACE("samples " + std::to_string(n) + (open ? " open" : " closed"));
            const std::vector<int> runs = GetDashRuns(n, open != 0);
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(std::accumulate(runs.begin(), runs.end(), 0), n);
            for (int length : runs)
                EXPECT_GE(length, 0);
        }
    }
    EXPECT_TRUE(GetDashRuns(9, true).empty());
    EXPECT_TRUE(GetDashRuns(0, false).empty());
}

// Pins exact run lists, where the sum test would accept any split with the right total. For
// example 30 closed samples give 6 + 7 + 7 = 20 and then ten runs of one sample, while 20 samples
// split differently when open (5, 5 and ten ones) and closed (10, 10).
TEST(CurveDashRuns, Examples)
{
    EXPECT_EQ(GetDashRuns(25, false), (std::vector<int>{13, 12}));
    EXPECT_EQ(GetDashRuns(30, false), (std::vector<int>{6, 7, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(GetDashRuns(20, false), (std::vector<int>{10, 10}));
    EXPECT_EQ(GetDashRuns(20, true), (std::vector<int>{5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(GetDashRuns(37, true), (std::vector<int>{13, 12, 12}));
    // One run of ten on a closed curve: r becomes -10, b = 0, no run of b + s.
    EXPECT_EQ(GetDashRuns(10, false), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(CurveDashRuns, Visibility)
{
    // The index is the sample's position and the run is the number of the dash run it lies in.
    // Index 4 is hidden in DashEvery8th though it is a multiple of 4, and DashEvenRuns shows index
    // 7 because its run, 2, is even. Mode 7 stands for a value outside the named modes, which must
    // show nothing.
    struct Case {
        int mode, index, run;
        bool visible;
    };
    const std::vector<Case> cases = {
        {DashNone, 0, 0, false},     {DashEvery4th, 8, 1, true},  {DashEvery4th, 6, 0, false},
        {DashEvery8th, 16, 1, true}, {DashEvery8th, 4, 0, false}, {DashEvenRuns, 7, 2, true},
        {DashEvenRuns, 0, 1, false}, {DashSolid, 13, 3, true},    {7, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDashVisible(c.mode, c.index, c.run), c.visible)
            << c.mode << " " << c.index << " " << c.run;
}

// ---------------------------------------------------------------------------
// Drawing

// A 64 x 64 canvas showing the picture square [0, 1] x [0, 1]; it records the
// handler calls the document would receive.
class CTestCanvas : public CPaintNormal {
public:
    CTestCanvas()
    {
        SetPictureSize(64, 64);
        SetObjectInfoEnabled(true);
        SetSize(64, 64);
        // White on the left, dark blue on the right: the contrast colours differ.
        SetColor(255, 255, 255, 255);
        // The corners are inclusive pixels: columns 0 to 31 here and 32 to 63 below cover the 64
        // columns without gap or overlap.
        FillRect(CRectangle{0, 0, 31, 63});
        SetColor(0, 0, 128, 255);
        FillRect(CRectangle{32, 0, 63, 63});
        SetColor(255, 255, 255, 255);
    }
    // Keeps the argument so that a test can see which segment reference a click delivers. The true
    // returned here is what the tests expect back from CallPixelHandler where a record exists.
    bool CurveClickHandler(int, int, intptr_t argument) override
    {
        clicked = argument;
        return true;
    }
    bool SampleHitHandler(int, int, intptr_t argument) override
    {
        sampleHit = argument;
        return true;
    }
    intptr_t clicked = 0;
    intptr_t sampleHit = 0;
};

// A closed curve of six points split by two break points into two segments.
void BuildCurve(CCurve& curve)
{
    // Picture coordinates, so 0.5 falls on pixel 32 of the canvas. The points run round the centre
    // and leave pixel (32, 32) far from the curve, which the hit test relies on.
    const double points[6][2] = {{0.15, 0.5}, {0.3, 0.15}, {0.7, 0.2}, {0.85, 0.5}, {0.65, 0.85}, {0.3, 0.8}};
    for (const auto& p : points) {
        CCurvePoint* point = curve.AddPoint();
        point->x = p[0];
        point->y = p[1];
    }
    // Breaks at points 0 and 3 give each of the two segments three of the six steps round the
    // closed curve. Tests rely on exactly the segments 0 and 1, for instance when they take 1 -
    // segment as the other one.
    curve.points.head->breakPoint = 1;
    curve.points.head->next->next->next->breakPoint = 1;
    curve.open = 0;
    curve.segmented = 1;
}

// Fixes the arguments that the tests do not vary. The outline goes to kOutlineBuffer, so callers
// must pass that same constant to GetOutline to see the samples that were drawn.
void DrawCurve(CTestCanvas& canvas, CCurve& curve, int dashMode, bool registerHits, int selected,
               bool contrast, TSegmentArray<CCurveSample>* copy = nullptr)
{
    curve.Draw(canvas, copy, CCurve::kOutlineBuffer, nullptr, dashMode, registerHits, UpdateUrgencyFull,
               nullptr, nullptr, selected, contrast);
}

QImage ToImage(const CPaint& surface)
{
    QImage image(surface.GetBufferWidth(), surface.GetBufferHeight(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            uint8_t r, g, b;
            surface.GetPixel(x, y, r, g, b);
            image.setPixel(x, y, qRgb(r, g, b));
        }
    }
    return image;
}

std::string FixturePath(const std::string& name)
{
    return std::string(LUMIVOR_TEST_DATA) + "/curve_drawing/" + name;
}

// Compares the drawing with its pinned picture. With LUMIVOR_WRITE_FIXTURES
// set the picture is written instead (then looked at before it is kept).
void ExpectMatchesFixture(const CPaint& surface, const std::string& name)
{
    // The ASSERT checks below leave only this helper when they fail; the calling test carries on
    // with its next case.
    const QImage drawn = ToImage(surface);
    const std::string path = FixturePath(name);
    // Decided before the stored picture is loaded, so a fixture that does not exist yet can be
    // created. No comparison takes place in such a run.
    if (std::getenv("LUMIVOR_WRITE_FIXTURES") != nullptr) {
        ASSERT_TRUE(drawn.save(QString::fromStdString(path), "PNG")) << path;
        return;
    }
    QImage pinned;
    ASSERT_TRUE(pinned.load(QString::fromStdString(path))) << "missing fixture " << path;
    // A PNG may load in another pixel format, for example with a palette. Converting it, and
    // masking with 0xFFFFFF below, leaves only red, green and blue to be compared.
    pinned = pinned.convertToFormat(QImage::Format_RGB32);
    // Must hold before the loops, which read both pictures at the same coordinates.
    ASSERT_EQ(pinned.size(), drawn.size());
    // Counting first gives one failure with a total instead of up to 4096 separate ones.
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += (drawn.pixel(x, y) & 0xFFFFFF) != (pinned.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << name;
}

// Both surfaces must be at least 64 x 64, as the bounds are fixed. A pixel counts once however
// many of its channels differ.
int CountChangedPixels(const CPaint& surface, const CPaint& reference)
{
    int changed = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t r1, g1, b1, r2, g2, b2;
            surface.GetPixel(x, y, r1, g1, b1);
            reference.GetPixel(x, y, r2, g2, b2);
            changed += r1 != r2 || g1 != g2 || b1 != b2;
        }
    }
    return changed;
}

TEST(CurveDrawing, PinnedDrawingsOfTheDashModes)
{
    struct Case {
        std::string fixture;
        int dashMode;
        int selected;
        bool contrast;
    };
    const std::vector<Case> cases = {
        {"mode0.png", DashNone, -1, true},
        {"mode3.png", DashEvenRuns, -1, true},
        {"mode4.png", DashSolid, -1, true},
        {"mode0_selected.png", DashNone, 1, true},
        {"mode3_selected.png", DashEvenRuns, 1, true},
        {"mode4_selected.png", DashSolid, 1, true},
        {"mode4_selected_plain.png", DashSolid, 1, false}, // the icon's colours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CTestCanvas canvas;
        CCurve curve;
        BuildCurve(curve);
        DrawCurve(canvas, curve, c.dashMode, false, c.selected, c.contrast);
        ExpectMatchesFixture(canvas, c.fixture);
        // Covers the case with a selected segment too: emphasis must not make an undrawn curve
        // visible. Comparing with a fresh canvas also keeps this true if the stored picture is
        // written anew.
        if (c.dashMode == DashNone) {
            CTestCanvas blank;
            EXPECT_EQ(CountChangedPixels(canvas, blank), 0) << "dash mode 0 draws nothing visible";
        }
    }
}

TEST(CurveDrawing, SolidModeDrawsEverySampleInItsColour)
{
    CTestCanvas canvas;
    CCurve curve;
    BuildCurve(curve);
    DrawCurve(canvas, curve, DashSolid, false, 1, false);
    const CCurveOutline* outline = curve.GetOutline(CCurve::kOutlineBuffer);
    // An outline with fewer samples is not painted at all, even in solid mode, and the colour
    // checks below would then fail for the wrong reason.
    ASSERT_GE(outline->samples.GetCount(), kMinDashedSamples);
    ASSERT_EQ(curve.segmentRefs.GetCount(), 2);
    // A pixel shows the colour of the last sample drawn on it.
    std::vector<int> lastSegment(64 * 64, -1);
    outline->samples.ForEach([&](const CCurveSample& sample) {
        // Samples may lie off the canvas; without this test they would index outside the 64 * 64
        // entries. Entries left at -1 are pixels without a sample and are skipped below.
        if (sample.px >= 0 && sample.px < 64 && sample.py >= 0 && sample.py < 64)
            lastSegment[sample.py * 64 + sample.px] = sample.segment;
    });
    int drawn = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int segment = lastSegment[y * 64 + x];
            if (segment < 0)
                continue;
            ++drawn;
            uint8_t r, g, b;
            canvas.GetPixel(x, y, r, g, b);
            // Packs the three channels into one number so that each pixel needs one comparison.
            // Segment 1 is the selected one and shows (10, 50, 100), the other (230, 230, 230).
            const int expected = segment == 1 ? 10 * 65536 + 50 * 256 + 100 : 230 * 65536 + 230 * 256 + 230;
            EXPECT_EQ(r * 65536 + g * 256 + b, expected) << x << "," << y;
        }
    }
    // Keeps the loop from passing without having checked anything much.
    EXPECT_GT(drawn, 100);
}

// Distance from (x, y) to the nearest sample of the segment (any segment: -1).
double NearestSample(const TSegmentArray<CCurveSample>& samples, int x, int y, int segment)
{
    // Returned unchanged when no sample matches, so a record naming a segment that does not exist
    // fails the distance check instead of slipping through.
    double best = 1e9;
    samples.ForEach([&](const CCurveSample& s) {
        if (segment < 0 || s.segment == segment)
            best = std::min(best, std::hypot(s.px - x, s.py - y));
    });
    return best;
}

TEST(CurveDrawing, HitRecordsNameTheSegmentInsideTheBandAndNothingOutside)
{
    for (const bool withCopy : {false, true}) {
        SCOPED_TRACE(withCopy ? "with a samples copy" : "without a samples copy");
        CTestCanvas canvas;
        CCurve curve;
        BuildCurve(curve);
        TSegmentArray<CCurveSample> copy;
        DrawCurve(canvas, curve, DashEvenRuns, true, -1, true, withCopy ? &copy : nullptr);
        const TSegmentArray<CCurveSample>& samples = curve.GetOutline(CCurve::kOutlineBuffer)->samples;
        if (withCopy) {
            ASSERT_EQ(copy.GetCount(), samples.GetCount());
        }
        // Half the band: 2 pixels (3 with a copy) across the curve, plus rounding.
        const double reach = (withCopy ? 3.0 : 2.0) + 1.0;
        int recorded = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const CObjectInfo* info = canvas.GetObjectInfoAt(x, y);
                ASSERT_NE(info, nullptr);
                // Slot 1 holds the click handler, slot 4 the cursor handler. Slot 0 depends on the
                // copy: with one it holds the sample hit handler and a pointer to a sample,
                // without one the hover handler and the same segment reference as the click.
                const CObjectSlot& click = info->handlers[1];
                if (click.handler == nullptr)
                    continue;
                ++recorded;
                EXPECT_EQ(click.object, &canvas);
                EXPECT_EQ(click.handler, kCurveClickHandler);
                EXPECT_EQ(info->handlers[4].handler, kCurveCursorHandler);
                const auto* reference = reinterpret_cast<const CSegmentRef*>(click.argument);
                ASSERT_NE(reference, nullptr);
                EXPECT_EQ(reference->curve, &curve);
                EXPECT_LE(NearestSample(samples, x, y, reference->segment), reach)
                    << "pixel " << x << "," << y << " names segment " << reference->segment;
                if (withCopy) {
                    EXPECT_EQ(info->handlers[0].handler, kSampleHitHandler);
                    const auto* sample = reinterpret_cast<const CCurveSample*>(info->handlers[0].argument);
                    ASSERT_NE(sample, nullptr);
                    bool inCopy = false;
                    // Compares addresses, not contents: the outline's own samples would hold equal
                    // values but are not the caller's objects.
                    copy.ForEach([&](const CCurveSample& c) { inCopy = inCopy || &c == sample; });
                    EXPECT_TRUE(inCopy) << "the record points into the caller's copy";
                    EXPECT_EQ(sample->segment, reference->segment);
                    EXPECT_LE(std::hypot(sample->px - x, sample->py - y), reach);
                } else {
                    EXPECT_EQ(info->handlers[0].handler, kCurveHoverHandler);
                    EXPECT_EQ(info->handlers[0].argument, click.argument);
                }
            }
        }
        EXPECT_GT(recorded, 0);
        // Far from the curve nothing answers.
        EXPECT_EQ(canvas.GetObjectInfoAt(32, 32)->handlers[1].handler, nullptr);
        EXPECT_FALSE(canvas.CallPixelHandler(1, 32, 32));

        // Every sample pixel answers with its own segment through the document.
        samples.ForEach([&](const CCurveSample& sample) {
            // Cleared for each sample, so a call that reaches no click handler cannot pass on the
            // argument left by the one before.
            canvas.clicked = 0;
            EXPECT_TRUE(canvas.CallPixelHandler(1, sample.px, sample.py));
            const auto* reference = reinterpret_cast<const CSegmentRef*>(canvas.clicked);
            ASSERT_NE(reference, nullptr);
            // A joint pixel between two segments may carry either.
            if (NearestSample(samples, sample.px, sample.py, 1 - sample.segment) > 2) {
                // Checked only when the other segment is more than 2 pixels away.
                EXPECT_EQ(reference->segment, sample.segment) << sample.px << "," << sample.py;
            }
            // The band across the curve answers too.
            const int steps = withCopy ? 6 : 4;
            // Walks across the curve in half-pixel steps, so that rounding skips no pixel: 4 steps
            // reach 2 pixels to either side, 6 reach 3. The offset (uy, -ux) is at right angles to
            // (ux, uy), their product being ux * uy - uy * ux = 0.
            for (int step = -steps; step <= steps; ++step) {
                const int bx = static_cast<int>(std::lround(sample.px + step * sample.uy / 2));
                const int by = static_cast<int>(std::lround(sample.py - step * sample.ux / 2));
                if (bx >= 0 && bx < 64 && by >= 0 && by < 64) {
                    EXPECT_NE(canvas.GetObjectInfoAt(bx, by)->handlers[1].handler, nullptr)
                        << bx << "," << by;
                }
            }
        });
        EXPECT_TRUE(canvas.recordingSuspended) << "the hit record is reset after drawing";
    }
}

TEST(CurveDrawing, ShortOutlineIsInvisibleButClickable)
{
    CTestCanvas canvas;
    CTestCanvas blank;
    CCurve curve;
    // The points are 0.05 apart, about 3 pixels on this canvas, which keeps the outline below
    // kMinDashedSamples. The two ASSERT checks on the count confirm that it is short but not
    // empty.
    for (const double x : {0.45, 0.5}) {
        CCurvePoint* point = curve.AddPoint();
        point->x = x;
        point->y = 0.3;
    }
    curve.open = 1;
    DrawCurve(canvas, curve, DashSolid, true, -1, true);
    const TSegmentArray<CCurveSample>& samples = curve.GetOutline(CCurve::kOutlineBuffer)->samples;
    ASSERT_GT(samples.GetCount(), 0);
    ASSERT_LT(samples.GetCount(), kMinDashedSamples);
    EXPECT_EQ(CountChangedPixels(canvas, blank), 0);
    const CCurveSample& first = samples[0];
    EXPECT_TRUE(canvas.CallPixelHandler(1, first.px, first.py));
    EXPECT_TRUE(canvas.CallPixelHandler(1, first.px, first.py + 2)) << "the band across a horizontal line";
    // Two pixels off the line still answers and four does not, so the band keeps its normal width
    // on a short outline.
    EXPECT_FALSE(canvas.CallPixelHandler(1, first.px, first.py + 4));
}

TEST(CurveDrawing, HitsOffWritesNoRecords)
{
    CTestCanvas canvas;
    CCurve curve;
    BuildCurve(curve);
    // The canvas has object info enabled by its constructor and solid mode paints the curve, so
    // the missing records are due to the false passed here alone.
    DrawCurve(canvas, curve, DashSolid, false, -1, true);
    int recorded = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            recorded += canvas.GetObjectInfoAt(x, y)->handlers[1].handler != nullptr;
    EXPECT_EQ(recorded, 0);
}

// Emphasis dots of samples off the surface are cut away, not pushed onto the
// surface's edge.
TEST(CurveDrawing, EmphasisDotsOffTheSurfaceLeaveItUntouched)
{
    CTestCanvas canvas;
    // Mid grey replaces the white and blue halves because a white dot, as expected at the end of
    // this test, would not show on white.
    canvas.SetColor(128, 128, 128, 255);
    canvas.FillRect(CRectangle{0, 0, 63, 63});
    CTestCanvas grey;
    grey.SetColor(128, 128, 128, 255);
    grey.FillRect(CRectangle{0, 0, 63, 63});

    CCurve curve;
    BuildCurve(curve);
    // Scroll the picture so that the whole curve lies left of and above the
    // surface, at least 3 pixels away from it.
    canvas.contentWidth = 640;
    canvas.contentHeight = 640;
    // A shift of 70 pixels exceeds the canvas size of 64: the rightmost point, at 0.85 * 64 = 54,
    // lands near -16.
    canvas.scrollX = 70;
    canvas.scrollY = 70;
    DrawCurve(canvas, curve, DashSolid, false, 0, true);
    const TSegmentArray<CCurveSample>& samples = curve.GetOutline(CCurve::kOutlineBuffer)->samples;
    int emphasised = 0;
    samples.ForEach([&](const CCurveSample& s) { emphasised += s.segment == 0; });
    // Without samples in the selected segment there would be no dots to cut away, and the
    // unchanged surface would prove nothing.
    ASSERT_GT(emphasised, 0);
    EXPECT_EQ(CountChangedPixels(canvas, grey), 0);

    // Half a dot over the edge paints the half that lies on the surface.
    canvas.scrollX = 0;
    canvas.scrollY = 0;
    CCurve edge;
    // The middle point puts the line through row 0.5 * 64 = 32, the row read below. A dot centred
    // on column -1 reaches one pixel to each side, so it covers column 0 but not column 1.
    for (const double y : {0.1, 0.5, 0.9}) {
        CCurvePoint* point = edge.AddPoint();
        point->x = -1.0 / 64; // one pixel left of the surface
        point->y = y;
    }
    edge.open = 1;
    edge.Draw(canvas, nullptr, CCurve::kOutlineBuffer, nullptr, DashSolid, false, UpdateUrgencyFull, nullptr,
              nullptr, 0, true);
    uint8_t r, g, b;
    canvas.GetPixel(0, 32, r, g, b);
    EXPECT_EQ(r, 255) << "the right column of the dot at x = -1";
    canvas.GetPixel(1, 32, r, g, b);
    EXPECT_EQ(r, 128) << "nothing beyond the dot";
}

} // namespace
