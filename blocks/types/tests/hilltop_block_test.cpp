#include "blocks/types/hilltop_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "blocks/document_services.h"
#include "blocks/render/fill_helpers.h"
#include "foundation/maths/rectangle.h"
#include "blocks/testing/block_render_checks.h"
#include "blocks/testing/panel_checks.h"
#include "blocks/testing/render_fixture.h"
#include "blocks/testing/test_document.h"
#include "foundation/raster/paint_surface.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/testing/memory_round_trip.h"
#include "foundation/text/dictionary.h"

namespace {

using CPoints = std::vector<std::pair<double, double>>;

// The footprint of a hill, drawn point by point.
const CPoints kOutline = {{0.15, 0.55}, {0.3, 0.2},  {0.6, 0.15}, {0.85, 0.4},
                          {0.8, 0.75},  {0.5, 0.88}, {0.25, 0.8}};

// A hilltop as the document makes it once the user has drawn its outline:
// the default settings, the outline, then the "top" curve.
void MakeHilltop(CBlockHilltop& block, const CPoints& outline = kOutline)
{
    block.SetDefaultSettings(block.gradientSets);
    AddCurve(block, outline);
    block.OnEdited();
}

CWorldBounds BoundsOf(CBlock& block, const CPaintNormalBase& view)
{
    CGrating_ grating(&block);
    CWorldBounds bounds;
    EXPECT_TRUE(
        block.Go(grating, &bounds, view, nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr));
    return bounds;
}

// The hilltop record without its own chunk (as the block base writes it).
struct CBaseRecordOnly {
    CBlockHilltop& block;
    void Archive(CMyFile& file) { block.CBlock::Archive(file); }
};

const std::string kData = LUMIVOR_TEST_DATA;
const std::string kPictures = kData + "/../../../../www/";

void LoadHaloPictures()
{
    const std::string closedPath = kPictures + "open_halo_min.jpg",
                      openPath = kPictures + "open_halo_max.jpg";
    const std::u16string closed(closedPath.begin(), closedPath.end()), open(openPath.begin(), openPath.end());
    CBlockHilltop::LoadOpenHaloImagesFrom(closed.c_str(), open.c_str());
}

int CountDifferingPixels(const CPaint& a, const CPaint& b)
{
    int differing = 0;
    for (int y = 0; y < CBlock::kIconSize; ++y) {
        for (int x = 0; x < CBlock::kIconSize; ++x) {
            uint8_t r1, g1, b1, r2, g2, b2;
            a.GetPixel(x, y, r1, g1, b1);
            b.GetPixel(x, y, r2, g2, b2);
            differing += r1 != r2 || g1 != g2 || b1 != b2;
        }
    }
    return differing;
}

} // namespace

TEST(HilltopBlock, OnEditedAddsTheTopCurveAtTheCentre)
{
    for (const uint8_t automatic : {uint8_t{1}, uint8_t{0}}) {
        CBlockHilltop block;
        EXPECT_EQ(block.typeCode, BlockTypeHilltop);
        EXPECT_EQ(block.topAuto, 1);
        EXPECT_EQ(block.enlarge, 1.0);
        block.topAuto = automatic;
        MakeHilltop(block);
        ASSERT_EQ(block.count, 2);
        const CCurve& top = *block.tail;
        EXPECT_EQ(top.name, CString(u"top"));
        // In the painter's language.
        CBlockHilltop chinese;
        GetDictionary().SelectLanguage(CDictionary::kChinese);
        MakeHilltop(chinese);
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        ASSERT_EQ(chinese.count, 2);
        EXPECT_EQ(chinese.tail->name, CString(u"\u9876\u70B9")); // 顶点
        EXPECT_EQ(top.open, 1);
        EXPECT_EQ(top.selected, 1);
        EXPECT_EQ(top.creating, 0);
        EXPECT_EQ(top.broken, 0);
        EXPECT_EQ(top.generated, 1);
        ASSERT_EQ(top.points.count, 1);
        double sx = 0, sy = 0;
        for (const auto& [x, y] : kOutline)
            sx += x, sy += y;
        EXPECT_EQ(top.points.head->x, sx / kOutline.size());
        EXPECT_EQ(top.points.head->y, sy / kOutline.size());
        EXPECT_EQ(top.points.head->selected, 1);
        EXPECT_EQ((top.points.head->flags & kPointAutoTop) != 0, automatic != 0);
    }
    // Without outline points there is no centre: nothing is added.
    CBlockHilltop empty;
    empty.OnEdited();
    AddCurve(empty, {});
    empty.OnEdited();
    EXPECT_EQ(empty.count, 1);

    CBlockHilltop block;
    CGradientSet defaults[2];
    CBlockSolid().SetDefaultSettings(defaults);
    block.SetDefaultSettings(block.gradientSets);
    EXPECT_EQ(block.gradientSets[1].main.type, 2);
    EXPECT_EQ(block.gradientSets[0].main.type, defaults[0].main.type);
    EXPECT_EQ(block.gradientSets[1].branch.type, defaults[1].branch.type);
    EXPECT_FALSE(block.HasBranchGradient());
    CTestDocument document;
    CBlock* made = document.AddNewBlock(BlockTypeHilltop);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeCode, BlockTypeHilltop);
}

// The "top" curve is usable (state 3) with exactly one point; the render
// wants an outline of three points or more and that one top point.
TEST(HilltopBlock, CurveStatesAndRenderableShapes)
{
    struct Case {
        const char* name;
        std::vector<CPoints> curves;
        int32_t topState; // of the last curve
        bool renders;
    } cases[] = {
        {"outline and top", {kOutline, {{0.5, 0.5}}}, 3, true},
        {"top without point", {kOutline, {}}, 5, false},
        {"top of two points", {kOutline, {{0.5, 0.5}, {0.6, 0.5}}}, 4, false},
        {"outline only", {kOutline}, 0, false},
        {"three curves", {kOutline, kOutline, {{0.5, 0.5}}}, 3, false},
        {"outline of two points", {{{0.2, 0.2}, {0.8, 0.8}}, {{0.5, 0.5}}}, 3, false},
    };
    for (const Case& c : cases) {
        CBlockHilltop block;
        block.topAuto = 0;
        for (size_t i = 0; i < c.curves.size(); ++i)
            AddCurve(block, c.curves[i], i > 0 && i + 1 == c.curves.size());
        EXPECT_EQ(block.GetCurveState(block.tail), c.topState) << c.name;
        CGrating_ grating(&block);
        EXPECT_EQ(block.Go(grating, nullptr, ViewOfPixels(200), nullptr, BufferObjectRender,
                           UpdateUrgencyFull, nullptr, nullptr),
                  c.renders)
            << c.name;
        EXPECT_EQ(RenderFull(block, ViewOfPixels(200)), c.renders) << c.name;
    }
    CBlockHilltop block;
    MakeHilltop(block);
    EXPECT_TRUE(block.AllowsBreakPoint(block.head));
    EXPECT_FALSE(block.AllowsBreakPoint(block.tail));
    EXPECT_EQ(block.GetCurveState(block.head), 0);
}

// "Top auto" puts the top point at the centre of the outline's points at
// every render; turned off, the point stays where it is and only the panel
// is rebuilt.
TEST(HilltopBlock, TopAutoMovesTheTopAtTheNextRender)
{
    CTestDocument document;
    CBlockHilltop block;
    MakeHilltop(block);
    CCurvePoint& top = *block.tail->points.head;
    const double cx = top.x, cy = top.y;

    RunMemberSetter(document, block, [&](SSetterChange& change) { block.SetTopAuto(change, false); });
    ASSERT_EQ(document.notifications.size(), 1u);
    EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyPassThrough);
    EXPECT_EQ(document.notifications[0].block, nullptr);
    EXPECT_EQ(block.topAuto, 0);
    EXPECT_EQ(top.flags & kPointAutoTop, 0);
    top.x = 0.3;
    top.y = 0.4;
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    EXPECT_EQ(top.x, 0.3);
    EXPECT_EQ(top.y, 0.4);
    // A top far beyond any picture (a damaged file) renders nothing.
    for (const double x : {1e300, std::numeric_limits<double>::quiet_NaN()}) {
        top.x = x;
        InvalidateBlock(block);
        EXPECT_FALSE(RenderFull(block, ViewOfPixels(200))) << x;
    }
    top.x = 0.3;

    top.selected = 0;
    RunMemberSetter(document, block, [&](SSetterChange& change) { block.SetTopAuto(change, true); });
    ASSERT_EQ(document.notifications.size(), 2u);
    EXPECT_EQ(document.notifications[1].urgency, UpdateUrgencyFull);
    EXPECT_EQ(document.notifications[1].block, &block);
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
    EXPECT_EQ(block.topAuto, 1);
    EXPECT_NE(top.flags & kPointAutoTop, 0);
    EXPECT_EQ(top.selected, 1);
    EXPECT_EQ(top.x, 0.3);
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    EXPECT_EQ(top.x, cx);
    EXPECT_EQ(top.y, cy);
}

// SetTopAuto finds the top point as the first point of the last curve: a
// block with only its outline, or a "top" curve without a point, has none.
TEST(HilltopBlock, SetTopAutoWithoutATopPoint)
{
    CTestDocument document;
    CBlockHilltop outlineOnly;
    AddCurve(outlineOnly, kOutline);
    EXPECT_EQ(outlineOnly.GetTopPoint(), nullptr);
    RunMemberSetter(document, outlineOnly,
                    [&](SSetterChange& change) { outlineOnly.SetTopAuto(change, true); });
    RunMemberSetter(document, outlineOnly,
                    [&](SSetterChange& change) { outlineOnly.SetTopAuto(change, false); });
    // The outline's first point is not taken for the top.
    EXPECT_EQ(outlineOnly.head->points.head->flags, 0);
    EXPECT_EQ(outlineOnly.head->points.head->selected, 0);
    EXPECT_EQ(outlineOnly.topAuto, 0);

    CBlockHilltop emptyTop;
    AddCurve(emptyTop, kOutline);
    AddCurve(emptyTop, {}, true);
    EXPECT_EQ(emptyTop.GetTopPoint(), nullptr);
    RunMemberSetter(document, emptyTop, [&](SSetterChange& change) { emptyTop.SetTopAuto(change, true); });
    EXPECT_EQ(emptyTop.topAuto, 1);
    EXPECT_EQ(document.notifications.size(), 3u);
    EXPECT_FALSE(RenderFull(emptyTop, ViewOfPixels(200)));
}

// Dragging the "Open halo" slider stores enlarge without rendering again;
// the released value renders.
TEST(HilltopBlock, EnlargeRendersOnlyTheReleasedValue)
{
    CTestDocument document;
    CBlockHilltop block;
    MakeHilltop(block);
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    RunMemberSetter(document, block,
                    [&](SSetterChange& change) { block.SetEnlarge(change, 0.5, UpdateUrgencyDragPreview); });
    EXPECT_EQ(block.enlarge, 0.5 * 1.85 + 1);
    EXPECT_TRUE(document.notifications.empty());
    EXPECT_EQ(block.renderBuffer.state, BufferRendered);

    RunMemberSetter(document, block,
                    [&](SSetterChange& change) { block.SetEnlarge(change, 1.0, UpdateUrgencyFull); });
    EXPECT_EQ(block.enlarge, 2.85);
    ASSERT_EQ(document.notifications.size(), 1u);
    EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyFull);
    EXPECT_EQ(document.notifications[0].block, &block);
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
}

// With enlarge 1 the outline is the curve's own cached one; any other value
// scales a copy of the outline about the top point and leaves the curve and
// its cache alone. (The scales stay within what the view's outlines hold.)
TEST(HilltopBlock, EnlargeScalesACopyOfTheOutlineAboutTheTop)
{
    CBlockHilltop block;
    MakeHilltop(block);
    const CPaintNormalBase view = ViewOfPixels(120);
    ASSERT_TRUE(RenderFull(block, view));
    EXPECT_EQ(block.head->outlines[0]->state, OutlineBuilt);
    const CWorldBounds plain = BoundsOf(block, view);
    const double tx = block.tail->points.head->x, ty = block.tail->points.head->y;

    for (const double enlarge : {1.8, 0.5}) {
        InvalidateBlock(block);
        block.enlarge = enlarge;
        ASSERT_TRUE(RenderFull(block, view)) << enlarge;
        EXPECT_EQ(block.head->outlines[0]->state, OutlineRebuild) << enlarge;
        const CWorldBounds scaled = BoundsOf(block, view);
        const double pixel = 1.0 / 120;
        EXPECT_NEAR(scaled.left - tx, (plain.left - tx) * enlarge, 2 * pixel) << enlarge;
        EXPECT_NEAR(scaled.right - tx, (plain.right - tx) * enlarge, 2 * pixel) << enlarge;
        EXPECT_NEAR(scaled.top - ty, (plain.top - ty) * enlarge, 2 * pixel) << enlarge;
        EXPECT_NEAR(scaled.bottom - ty, (plain.bottom - ty) * enlarge, 2 * pixel) << enlarge;
    }
    int i = 0;
    for (const CCurvePoint* p = block.head->points.head; p != nullptr; p = p->next, ++i) {
        EXPECT_EQ(p->x, kOutline[i].first);
        EXPECT_EQ(p->y, kOutline[i].second);
    }
    // Stored values that are not numbers render nothing, and break nothing.
    InvalidateBlock(block);
    block.enlarge = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(RenderFull(block, view));
}

// At the widest open halo an outline near the picture's edges is filled far
// beyond them. The contours inside the picture are pulled in from the whole
// enlarged outline, so none of it may be cut off: the picture renders as a
// view that sees everything renders it.
TEST(HilltopBlock, AWideOpenHaloDrawsThePictureAsAnUncutOutlineDoes)
{
    CPoints wide;
    for (const auto& [x, y] : kOutline)
        wide.emplace_back(0.5 + (x - 0.5) * 1.25, 0.5 + (y - 0.5) * 1.25);
    CBlockHilltop block;
    MakeHilltop(block, wide);
    const int pixels = 180;
    const CPaintNormalBase view = ViewOfPixels(pixels);
    const CWorldBounds plain = BoundsOf(block, view);
    const double tx = block.tail->points.head->x, ty = block.tail->points.head->y;
    block.enlarge = 1 + CBlockHilltop::kEnlargeRange;
    const CWorldBounds scaled = BoundsOf(block, view);
    const double pixel = 1.0 / pixels;
    EXPECT_NEAR(scaled.left - tx, (plain.left - tx) * block.enlarge, 2 * pixel);
    EXPECT_NEAR(scaled.right - tx, (plain.right - tx) * block.enlarge, 2 * pixel);
    EXPECT_NEAR(scaled.top - ty, (plain.top - ty) * block.enlarge, 2 * pixel);
    EXPECT_NEAR(scaled.bottom - ty, (plain.bottom - ty) * block.enlarge, 2 * pixel);
    EXPECT_LT(scaled.left, -0.6); // well beyond half a picture outside
    EXPECT_GT(scaled.right, 1.6);

    CPaintNormalBase everything = view;
    everything.scrollX = everything.scrollY = -4000;
    everything.width = everything.height = 8000;
    InvalidateBlock(block);
    ASSERT_TRUE(RenderFull(block, everything));
    const int rows = pixels * 3 / 4;
    std::vector<CBufferCell> uncut;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pixels; ++x)
            uncut.push_back(block.renderBuffer.cells.IsSet(x, y));
    InvalidateBlock(block);
    ASSERT_TRUE(RenderFull(block, view));
    int present = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < pixels; ++x) {
            const CBufferCell cut = block.renderBuffer.cells.IsSet(x, y);
            const CBufferCell& whole = uncut[static_cast<size_t>(y * pixels + x)];
            ASSERT_EQ(cut.present, whole.present) << x << "," << y;
            ASSERT_EQ(cut.weight, whole.weight) << x << "," << y;
            present += cut.present;
        }
    }
    EXPECT_EQ(present, pixels * rows);
}

// Contour 0 is the outline, contour n the top; a sample on the top stays on
// it for every contour. The top's cell takes the weight of t = 0.
TEST(HilltopBlock, ContoursRunFromTheOutlineToTheTop)
{
    TSegmentArray<CCurveSample> samples;
    for (const auto& [x, y] : {std::pair{130.25, 40.5}, {20.0, 30.0}, {50.0, 50.0}, {80.75, 99.5}}) {
        CCurveSample s{};
        s.x = x;
        s.y = y;
        samples.Add(s);
    }
    const double tx = 50.0, ty = 50.0, r = 0.7 * std::hypot(30.0, 20.0);
    CBandRing ring;
    for (const double b : {0.0, 0.25, 0.5, 1.0}) {
        BuildHilltopContour(samples, tx, ty, r, 1 - b, b, ring);
        ASSERT_EQ(ring.points.GetCount(), 4);
        EXPECT_EQ(ring.points[2].fx, tx) << b;
        EXPECT_EQ(ring.points[2].fy, ty) << b;
        EXPECT_EQ(ring.points[3].u, 0.75);
        EXPECT_EQ(ring.points[3].v, 0.0);
        if (b == 0.0) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(ring.points[i].fx, samples[i].x, 1e-12) << i;
                EXPECT_NEAR(ring.points[i].fy, samples[i].y, 1e-12) << i;
            }
        }
        if (b == 1.0) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(ring.points[i].fx, tx) << i;
                EXPECT_EQ(ring.points[i].fy, ty) << i;
            }
        }
    }
    // Halfway, a point is pulled to a quarter of its distance plus half the
    // circle's radius.
    BuildHilltopContour(samples, tx, ty, r, 0.5, 0.5, ring);
    EXPECT_NEAR(std::hypot(ring.points[1].fx - tx, ring.points[1].fy - ty),
                0.5 * (0.5 * r + 0.5 * std::hypot(30.0, 20.0)), 1e-12);

    CBlockHilltop block;
    MakeHilltop(block);
    ASSERT_TRUE(RenderFull(block, ViewOfPixels(200)));
    const CCurvePoint& top = *block.tail->points.head;
    const int x = Round(top.x * 200), y = Round(top.y * 200);
    const TGrid<CBufferCell>& cells = block.renderBuffer.cells;
    const CBufferCell& cell = cells.rows[y - cells.top][x - cells.left];
    ASSERT_TRUE(cell.present);
    EXPECT_EQ(cell.weight, 1.0);
}

TEST(HilltopBlock, RecordKeepsTheOptions)
{
    CBlockHilltop block;
    MakeHilltop(block);
    block.topAuto = 0;
    block.enlarge = 2.2;
    const std::vector<unsigned char> bytes = WriteToMemory(block);
    CBlockHilltop copy;
    ReadFromMemory(copy, bytes);
    EXPECT_EQ(copy.topAuto, 0);
    EXPECT_EQ(copy.enlarge, 2.2);
    ASSERT_EQ(copy.count, 2);
    EXPECT_EQ(copy.tail->points.count, 1);

    // A record without the hilltop's chunk keeps the constructor values.
    CBaseRecordOnly base{block};
    CBlockHilltop older;
    ReadFromMemory(older, WriteToMemory(base));
    EXPECT_EQ(older.topAuto, 1);
    EXPECT_EQ(older.enlarge, 1.0);
    EXPECT_EQ(older.count, 2);
}

// The slider icon blends the two halo pictures by ((enlarge - 1) / 1.85)^0.1:
// the closed picture at 1, the open one at 2.85. Values below 1 (the setter
// takes any) and values that are not numbers show the closed picture.
TEST(HilltopBlock, HaloIconBlendsTheTwoPictures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double enlarge;
        double blend;
    } cases[] = {
        {1.0, 0.0},  {2.85, 1.0},  {0.5, 0.0},
        {-3.0, 0.0}, {nan, 0.0},   {-inf, 0.0},
        {inf, 1.0},  {1e300, 1.0}, {1.0185, std::pow(0.01, 0.1)},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(HaloBlend(c.enlarge), c.blend) << c.enlarge;
    }

    LoadHaloPictures();
    const CPaint& closed = CBlockHilltop::GetHaloImage(false);
    const CPaint& open = CBlockHilltop::GetHaloImage(true);
    ASSERT_EQ(closed.GetBufferWidth(), 48);
    ASSERT_EQ(closed.GetBufferHeight(), 48);
    ASSERT_EQ(open.GetBufferWidth(), 48);
    ASSERT_EQ(open.GetBufferHeight(), 48);
    // A picture that cannot be loaded leaves the one loaded before.
    CBlockHilltop::LoadOpenHaloImagesFrom(u"/nonexistent/min.jpg", u"/nonexistent/max.jpg");
    ASSERT_EQ(closed.GetBufferWidth(), 48);
    EXPECT_GT(CountDifferingPixels(closed, open), 1000);

    CBlockHilltop block;
    CPaint icon;
    for (const double enlarge : {1.0, 0.5, nan, -inf}) {
        block.enlarge = enlarge;
        block.DrawHaloIcon(icon);
        EXPECT_EQ(CountDifferingPixels(icon, closed), 0) << enlarge;
    }
    block.enlarge = 2.85;
    block.DrawHaloIcon(icon);
    EXPECT_EQ(CountDifferingPixels(icon, open), 0);

    // Halfway along the slider each channel lies between the two pictures.
    block.enlarge = 1 + 0.5 * 1.85;
    block.DrawHaloIcon(icon);
    const double e = std::pow(0.5, 0.1);
    uint8_t r0, g0, b0, r1, g1, b1, r, g, b;
    closed.GetPixel(40, 10, r0, g0, b0);
    open.GetPixel(40, 10, r1, g1, b1);
    icon.GetPixel(40, 10, r, g, b);
    EXPECT_EQ(r, static_cast<int>(r1 * e + r0 * (1 - e)));
    EXPECT_EQ(g, static_cast<int>(g1 * e + g0 * (1 - e)));
    EXPECT_EQ(b, static_cast<int>(b1 * e + b0 * (1 - e)));
    CString uri;
    block.GetHaloIconDataUri(uri);
    EXPECT_EQ(uri.Find(u"data:image/bmp;base64,"), 0);
    EXPECT_GT(uri.GetLength(), 48 * 48 * 4);
}

// The hill at the two sizes of the classic views, pinned.
TEST(HilltopBlock, GoldenRenders)
{
    CheckGoldenRenders<CBlockHilltop>(
        [](CBlockHilltop& block) {
            MakeHilltop(block);
            block.colorPair = CColorPair{{70, 110, 50, 255}, {245, 240, 215, 255}, {}};
        },
        {
            {48, "hilltop_default_48.png", 0xC18CB4776F8D3E56ull},
            {180, "hilltop_default_180.png", 0xEEF7E9C830756F43ull},
        });
}

// Renders are deterministic, with the canvas and the icon render moving the
// top point at once, and with the halo open.
TEST(HilltopBlock, SameRenderTwiceAndOnTwoThreads)
{
    for (const double enlarge : {1.0, 1.6}) {
        CBlockHilltop block;
        MakeHilltop(block);
        block.enlarge = enlarge;
        CheckSameRenderTwiceAndOnTwoThreads(block, ViewOfPixels(120), 4,
                                            [&](int round) { block.tail->points.head->x = 0.1 * round; });
    }
}

// ---- Setters and the block panel ----

namespace {

CString NamedPanelText(const CString& text, const CBlockHilltop& block)
{
    return NameIdFields(HashDataUris(text),
                        {{IdText(block), u"block"},
                         {SetterIdText(BlockTypeHilltop, u"Hilltop::SetTopAuto"), u"top_auto"},
                         {SetterIdText(BlockTypeHilltop, u"Hilltop::SetEnlarge"), u"enlarge"}});
}

} // namespace

// The block panel: the "Top auto" check box and the "Open halo" slider with
// the halo pictures at its ends and the blended icon at the current value.
TEST(HilltopBlock, BlockPanel)
{
    LoadHaloPictures();
    struct Case {
        uint8_t topAuto;
        double enlarge;
        bool disabled;
        const char16_t* script;
    } cases[] = {
        {1, 1.0, false,
         u"ShowCheckbox(top_auto_0x<block>,\"Top auto\",true,"
         u"\"this_call_bool;0x<block>;0x<top_auto>;Hilltop::SetTopAuto;\",false);\r\n"
         u"ShowIconSlider(open_halo_0x<block>,\"Open halo\",0.000000000000,\"open_halo_min.jpg\","
         u"\"open_halo_max.jpg\",\"data:#12694C432EEAACAA\","
         u"\"#this_call_double;0x<block>;0x<enlarge>;Hilltop::SetEnlarge;\",0);\r\n"},
        {0, 1 + 0.5 * 1.85, true,
         u"ShowCheckbox(top_auto_0x<block>,\"Top auto\",false,"
         u"\"this_call_bool;0x<block>;0x<top_auto>;Hilltop::SetTopAuto;\",true);\r\n"
         u"ShowIconSlider(open_halo_0x<block>,\"Open halo\",0.500000000000,\"open_halo_min.jpg\","
         u"\"open_halo_max.jpg\",\"data:#AD804DE21FBAB232\","
         u"\"#this_call_double;0x<block>;0x<enlarge>;Hilltop::SetEnlarge;\",1);\r\n"},
    };
    for (const Case& c : cases) {
        CTestDocument document;
        CBlockHilltop& block = *static_cast<CBlockHilltop*>(document.AddNewBlock(BlockTypeHilltop));
        MakeHilltop(block);
        block.topAuto = c.topAuto;
        block.enlarge = c.enlarge;
        document.panel.SetDisabled(c.disabled);
        EXPECT_TRUE(block.BuildBlockPanel(&document));
        EXPECT_EQ(NamedPanelText(document.panel.GetHtml(), block),
                  u"<span id=\"top_auto_0x<block>\"></span>\r\n<span id=\"open_halo_0x<block>\"></span>\r\n");
        EXPECT_EQ(NamedPanelText(document.panel.GetScript(), block), CString(c.script));
    }
    CBlockHilltop block;
    EXPECT_FALSE(block.BuildBlockPanel(nullptr));
}

// The panel's commands, as the dispatcher hands them on: "Top auto" renders at once
// and is always recorded; "Open halo" renders and is recorded only for the
// released value.
TEST(HilltopBlock, PanelCommandsReachTheSetters)
{
    CTestDocument document;
    CTestSetterHost host(document);
    CBlockHilltop& block = *static_cast<CBlockHilltop*>(document.AddNewBlock(BlockTypeHilltop));
    MakeHilltop(block);
    ASSERT_FALSE(FormatSetterCommand(u"Hilltop::SetTopAuto", block).IsEmpty());
    ASSERT_FALSE(FormatSetterCommand(u"Hilltop::SetEnlarge", block).IsEmpty());

    ASSERT_TRUE(DispatchSetterCommand(host, PanelSetterCommand(block, u"Hilltop::SetEnlarge", 0.5, false)));
    EXPECT_DOUBLE_EQ(block.enlarge, 1 + 0.5 * 1.85);
    EXPECT_TRUE(document.notifications.empty());
    EXPECT_TRUE(host.history.empty());
    EXPECT_TRUE(block.treeIconCurrent);

    ASSERT_TRUE(DispatchSetterCommand(host, PanelSetterCommand(block, u"Hilltop::SetEnlarge", 1)));
    EXPECT_DOUBLE_EQ(block.enlarge, 2.85);
    ASSERT_EQ(document.notifications.size(), 1u);
    EXPECT_EQ(document.notifications[0].urgency, UpdateUrgencyFull);
    ASSERT_EQ(host.history.size(), 1u);
    EXPECT_EQ(host.history[0], u"Hilltop::SetEnlarge");
    EXPECT_FALSE(block.treeIconCurrent);

    block.treeIconCurrent = true;
    ASSERT_TRUE(DispatchSetterCommand(host, PanelSetterCommand(block, u"Hilltop::SetTopAuto", 0)));
    EXPECT_EQ(block.topAuto, 0);
    EXPECT_FALSE(block.treeIconCurrent);
    ASSERT_EQ(host.history.size(), 2u);
    EXPECT_EQ(host.history[1], u"Hilltop::SetTopAuto");
}
