// The canvas drawing: background sizes and clip modes, the overlays and their
// hit records by access level and tool mode, point markers, and the rescale
// after a zoom change.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "blocks/testing/test_document.h"
#include "document/model/tests/document_doubles.h"
#include "document/render/canvas_drawing.h"
#include "foundation/testing/wait_until.h"

namespace {

CCanvasColours TestColours()
{
    CCanvasColours colours;
    colours.margin1 = CRgb{200, 0, 0};
    colours.margin2 = CRgb{0, 200, 0};
    colours.canvas = CRgba{0, 0, 250, 255};
    return colours;
}

CRgb PixelAt(const CPaint& surface, int x, int y)
{
    CRgb k;
    surface.GetPixel(x, y, k.red, k.green, k.blue);
    return k;
}

TEST(CanvasBackground, CanvasRectangleFollowsZoomAndAspect)
{
    struct Case {
        double zoom;
        double aspect;
        int width;
        int height;
    };
    const Case cases[] = {
        {1.0, 0.75, 800, 600}, {1.0, 2.0, 400, 800}, {1.0, 0.5, 800, 400},
        {0.5, 1.0, 400, 400},  {0.1, 2.0, 40, 80},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        GetCanvasRectangleSize(c.zoom, c.aspect, w, h);
        EXPECT_EQ(w, c.width) << c.zoom << " " << c.aspect;
        EXPECT_EQ(h, c.height) << c.zoom << " " << c.aspect;

        // Drawn: the canvas ends exactly there, the margins follow.
        CPaintNormal surface;
        surface.SetSize(900, 900);
        surface.zoom = c.zoom;
        surface.aspect = c.aspect;
        DrawCanvasBackground(surface, TestColours(), kCanvasMargins | kCanvasRectangle, CanvasClipNone,
                             CRectangle{});
        const CRgb canvas{0, 0, 250};
        EXPECT_EQ(PixelAt(surface, w - 1, h - 1), canvas);
        EXPECT_NE(PixelAt(surface, w, h - 1), canvas);
        EXPECT_NE(PixelAt(surface, w - 1, h), canvas);
    }
}

TEST(CanvasBackground, CheckerboardStartsWithMarginColourTwo)
{
    CPaintNormal surface;
    surface.SetSize(100, 70);
    DrawCanvasBackground(surface, TestColours(), kCanvasMargins, CanvasClipNone, CRectangle{});
    const CRgb one{200, 0, 0}, two{0, 200, 0};
    EXPECT_EQ(PixelAt(surface, 0, 0), two);
    EXPECT_EQ(PixelAt(surface, 19, 19), two);
    EXPECT_EQ(PixelAt(surface, 20, 0), one);
    EXPECT_EQ(PixelAt(surface, 0, 20), one);
    EXPECT_EQ(PixelAt(surface, 20, 20), two);
    EXPECT_EQ(PixelAt(surface, 99, 69), one); // column 4, row 3
    EXPECT_EQ(surface.color.alpha, 255);
}

TEST(CanvasBackground, WithoutMarginsTheSurfaceBecomesTransparentWhite)
{
    CPaintNormal surface;
    surface.SetAlphaEnabled(true);
    surface.SetSize(40, 40);
    surface.zoom = 0.01; // an 8 x 6 canvas
    DrawCanvasBackground(surface, TestColours(), kCanvasRectangle, CanvasClipNone, CRectangle{});
    uint8_t r, g, b, a;
    surface.GetPixelRGBA(30, 30, r, g, b, a);
    EXPECT_EQ((CRgba{r, g, b, a}), (CRgba{255, 255, 255, 0}));
    surface.GetPixelRGBA(7, 5, r, g, b, a);
    EXPECT_EQ((CRgba{r, g, b, a}), (CRgba{0, 0, 250, 255}));
    EXPECT_EQ(surface.color.alpha, 255);
}

TEST(CanvasBackground, ClipModesPaintInsideOrOutsideTheRectangle)
{
    const CRectangle clip{10, 10, 29, 29};
    struct Case {
        int32_t mode;
        bool insidePainted;
        bool outsidePainted;
    };
    const Case cases[] = {
        {CanvasClipNone, true, true}, {CanvasClipInside, true, false}, {CanvasClipOutside, false, true}};
    for (const Case& c : cases) {
        CPaintNormal surface;
        surface.SetSize(40, 40);
        surface.zoom = 1.0;
        surface.SetColor(0, 0, 0);
        surface.FillRect(CRectangle{0, 0, 39, 39});
        DrawCanvasBackground(surface, TestColours(), kCanvasRectangle | kCanvasMargins, c.mode, clip);
        const CRgb black{0, 0, 0};
        EXPECT_EQ(PixelAt(surface, 15, 15) != black, c.insidePainted) << c.mode;
        EXPECT_EQ(PixelAt(surface, 29, 29) != black, c.insidePainted) << c.mode;
        EXPECT_EQ(PixelAt(surface, 5, 35) != black, c.outsidePainted) << c.mode;
        EXPECT_EQ(PixelAt(surface, 30, 10) != black, c.outsidePainted) << c.mode;
    }
}

TEST(PointMarker, HitStampIsAFilledDiscOf377Pixels)
{
    const auto& stamp = GetPointHitStamp();
    EXPECT_EQ(stamp.size(), 377u);
    std::set<std::pair<int, int>> seen(stamp.begin(), stamp.end());
    EXPECT_EQ(seen.size(), stamp.size());
    for (const auto& [dx, dy] : stamp) {
        // Symmetric, and every pixel nearer the centre is in it too.
        EXPECT_TRUE(seen.count({-dx, dy}) && seen.count({dx, -dy}));
        if (dx != 0) {
            EXPECT_TRUE(seen.count({dx - (dx > 0 ? 1 : -1), dy}));
        }
    }
    EXPECT_TRUE(seen.count({0, 0}));
}

TEST(PointMarker, DotsFollowTheKindAndTheType)
{
    struct Case {
        int32_t kind;
        int32_t flags;
        size_t dots;
    };
    const Case cases[] = {
        {PointMarkerNone, 0, 0},
        {PointMarkerLight, 0, 9},            // centre and rings 2 and 4
        {PointMarkerFull, 0, 21},            // centre and five rings
        {PointMarkerFull, kPointAutoTop, 0}, // never drawn
        {PointMarkerLight, kPointFixed, 29}, // centre and 36 dots of a circle, 28 of them distinct
    };
    for (const Case& c : cases) {
        CPaintNormal surface;
        surface.SetSize(100, 100);
        CCurvePoint point;
        point.x = point.y = 0.05; // pixel (40, 40) at zoom 1
        point.flags = c.flags;
        CCanvasDrawing drawing;
        drawing.DrawPointMarker(surface, point, c.kind, false);
        EXPECT_EQ(drawing.GetDots().size(), c.dots) << c.kind << " " << c.flags;
        if (c.flags == kPointFixed) {
            for (const auto& [x, y] : drawing.GetDots()) {
                const double d = std::hypot(x - 40, y - 40);
                EXPECT_TRUE(d == 0 || (d > 5.4 && d < 6.6)) << x << "," << y;
            }
        }
        if (c.dots == 9) {
            const std::set<std::pair<int, int>> dots(drawing.GetDots().begin(), drawing.GetDots().end());
            EXPECT_TRUE(dots.count({40, 40}) && dots.count({42, 38}) && dots.count({36, 44}));
            EXPECT_FALSE(dots.count({41, 41}) || dots.count({45, 45}));
        }
    }
}

TEST(PointMarker, KindsFollowTheSelection)
{
    CCurve curve;
    CCurvePoint* a = curve.AddPoint();
    CCurvePoint* b = curve.AddPoint();
    CCurvePoint other;
    EXPECT_EQ(GetPointMarkerKind(curve, *a), PointMarkerNone);
    b->followed = &other; // b is drawn where the point it follows is
    other.selected = 1;
    EXPECT_EQ(GetPointMarkerKind(curve, *a), PointMarkerLight);
    other.selected = 0;
    a->selected = 1;
    EXPECT_EQ(GetPointMarkerKind(curve, *a), PointMarkerFull);
    EXPECT_EQ(GetPointMarkerKind(curve, *b), PointMarkerLight);
    a->selected = 0;
    curve.selected = 1;
    EXPECT_EQ(GetPointMarkerKind(curve, *b), PointMarkerLight);
}

// A document whose canvas is a 200 x 160 surface with hit records, showing
// the picture at zoom 0.2 (160 x 120 pixels). Its workers never run, so the
// canvas shows the background instead of a rendered picture.
class CanvasDrawingTest : public DocumentTest {
protected:
    CLumivor& MakeCanvas()
    {
        CLumivor& doc = MakeDocumentWithFakeWorkers();
        doc.SetObjectInfoEnabled(true);
        doc.SetSize(200, 160);
        doc.zoom = 0.2;
        doc.GetPixelSize(doc.contentWidth, doc.contentHeight);
        return doc;
    }
    // Pixels whose record reaches this handler in slot 0.
    static int CountHandlerPixels(CLumivor& doc, PixelHandler handler)
    {
        int count = 0;
        for (int y = 0; y < doc.height; ++y) {
            for (int x = 0; x < doc.width; ++x) {
                const CObjectInfo* record = doc.GetObjectInfoAt(x, y);
                count += record != nullptr && record->handlers[0].handler == handler;
            }
        }
        return count;
    }
    static int CountRecordedPixels(CLumivor& doc)
    {
        int count = 0;
        for (int y = 0; y < doc.height; ++y) {
            for (int x = 0; x < doc.width; ++x) {
                const CObjectInfo* record = doc.GetObjectInfoAt(x, y);
                count += record != nullptr && !(*record == CObjectInfo{});
            }
        }
        return count;
    }
};

TEST_F(CanvasDrawingTest, OverlaysAndHitRecordsOnlyWithStructureRights)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.5}, {0.1, 0.5}});
    curve->selected = 1; // outline and point markers with their handlers

    struct Case {
        int32_t access;
        bool records;
    };
    // Access 0 comes after a draw that left records: none may stay.
    for (const Case& c : {Case{2, true}, Case{0, false}, Case{1, true}}) {
        doc.AccessState() = c.access;
        doc.Refresh();
        EXPECT_EQ(CountHandlerPixels(doc, kPointHoverHandler) > 0, c.records) << c.access;
        EXPECT_EQ(CountHandlerPixels(doc, kCurveHoverHandler) > 0, c.records) << c.access;
        if (!c.records) {
            EXPECT_EQ(CountRecordedPixels(doc), 0);
        }
    }
    // The point's record carries the point itself.
    const CObjectInfo* record = doc.GetObjectInfoAt(RoundToPixel(0.6 * 160), RoundToPixel(0.5 * 160));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->handlers[0].argument, reinterpret_cast<intptr_t>(curve->points.head->next->next));
}

// With a rendered picture: at access 0 the picture shows, but no pixel
// reaches its block any more, nor the outline drawn at access 2.
TEST_F(CanvasDrawingTest, ARenderedPictureAtAccessZeroReachesNothing)
{
    CLumivor& doc = MakeDocument();
    doc.SetObjectInfoEnabled(true);
    doc.SetSize(200, 160);
    doc.zoom = 0.2;
    doc.GetPixelSize(doc.contentWidth, doc.contentHeight);
    CBlock* block = doc.AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.5}, {0.1, 0.5}})->selected = 1;
    block->colorPair.first = block->colorPair.second = CRgba{255, 0, 0, 255};
    doc.Tree().Validate();
    doc.Start();
    doc.InvalidateAndRender(UpdateUrgencyFull, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return doc.PaintThread().newPicture.load(); }));

    const int inside = RoundToPixel(0.3 * 160);
    for (const int32_t access : {2, 0}) {
        doc.AccessState() = access;
        doc.Refresh();
        EXPECT_EQ(PixelAt(doc, inside, inside), (CRgb{255, 0, 0})) << access;
        const CObjectInfo* record = doc.GetObjectInfoAt(inside, inside);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->handlers[1].handler == kBlockClickHandler, access == 2);
        EXPECT_EQ(CountHandlerPixels(doc, kCurveHoverHandler) > 0, access == 2);
    }
    EXPECT_EQ(CountRecordedPixels(doc), 0);
    doc.StopBackgroundThreads();
}

TEST_F(CanvasDrawingTest, ACurveOfOnePointShowsOnlyThatPointsMarker)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.25, 0.25}});
    curve->selected = 1; // display kind 3, drawn as a light marker
    doc.Refresh();
    EXPECT_EQ(CountHandlerPixels(doc, kCurveHoverHandler), 0);
    EXPECT_EQ(CountHandlerPixels(doc, kPointHoverHandler), 377);

    // The marker's dots stand out from the canvas around them; the gaps of a
    // light marker keep the canvas colour.
    const CRgb canvas = PixelAt(doc, 10, 10);
    EXPECT_NE(PixelAt(doc, 40, 40), canvas);
    EXPECT_NE(PixelAt(doc, 42, 42), canvas);
    EXPECT_EQ(PixelAt(doc, 41, 41), canvas);
    EXPECT_EQ(PixelAt(doc, 45, 45), canvas);
    EXPECT_EQ(PixelAt(doc, 50, 40), canvas);
}

TEST_F(CanvasDrawingTest, InsertModeGivesOneMarkerPerHighlightedCurveAndDraw)
{
    CLumivor& doc = MakeCanvas();
    CBlock* selected = doc.AddNew(BlockTypeSolid);
    AddCurve(*selected, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.4}});
    AddCurve(*selected, {{0.2, 0.2}, {0.3, 0.2}, {0.3, 0.3}});
    selected->selected = true;
    CBlock* plain = doc.AddNew(BlockTypeSolid);
    AddCurve(*plain, {{0.6, 0.6}, {0.7, 0.6}, {0.7, 0.7}});
    plain->selected = false;

    doc.ToolState().mode = ToolModeInsertPoint;
    for (int draw = 0; draw < 2; ++draw) {
        doc.Refresh();
        ASSERT_EQ(doc.InsertMarkers().size(), 2u) << draw;
        for (const auto& marker : doc.InsertMarkers()) {
            EXPECT_EQ(marker->block, selected);
            EXPECT_GT(marker->samples.GetCount(), 0);
        }
    }
    doc.ToolState().mode = ToolModeNone;
    doc.Refresh();
    EXPECT_TRUE(doc.InsertMarkers().empty());
}

TEST_F(CanvasDrawingTest, CursorHandlerRunsForThePixelUnderTheCursor)
{
    struct CDoc : CLumivor {
        using CLumivor::CLumivor;
        bool PointCursorHandler(int x, int y, intptr_t argument) override
        {
            calls.push_back({x, y, argument});
            return true;
        }
        struct CCall {
            int x, y;
            intptr_t argument;
        };
        std::vector<CCall> calls;
    };
    CDoc doc(shell);
    doc.SetWorkersForTesting(&fakes[0], &fakes[1], &fakes[2]);
    doc.SetObjectInfoEnabled(true);
    doc.SetSize(200, 160);
    doc.zoom = 0.2;
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.25, 0.25}});
    curve->selected = 1;
    doc.cursorX = 43;
    doc.cursorY = 38;
    doc.Refresh();
    ASSERT_EQ(doc.calls.size(), 1u);
    EXPECT_EQ(doc.calls[0].x, 43);
    EXPECT_EQ(doc.calls[0].argument, reinterpret_cast<intptr_t>(curve->points.head));
    EXPECT_EQ(doc.CanvasDrawing().GetCursorX(), 43);

    doc.cursorX = -1; // outside the surface: no call
    doc.Refresh();
    EXPECT_EQ(doc.calls.size(), 1u);
}

TEST_F(CanvasDrawingTest, LoadingShowsOnlyTheBackground)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    AddCurve(*block, {{0.25, 0.25}})->selected = 1;
    doc.Loading() = true;
    doc.Refresh();
    EXPECT_EQ(CountRecordedPixels(doc), 0);
    const CCanvasColours colours = doc.Background().GetColours();
    EXPECT_EQ(PixelAt(doc, 190, 150), colours.margin2); // outside the canvas, square (9, 7)
}

// ---------------------------------------------------------------------------
// Zoom changes

class CanvasRescaleTest : public CanvasDrawingTest {
protected:
    // A block with a rendered buffer and a curve whose first outline is built
    // at zoom 0.2.
    CBlock* MakeRenderedBlock(CLumivor& doc)
    {
        CBlock* block = doc.AddNew(BlockTypeSolid);
        CCurve* curve = AddCurve(*block, {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.4}});
        CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineBuffer);
        outline->Prepare(doc, curve, block, false, UpdateUrgencyFull, nullptr, nullptr);
        EXPECT_EQ(outline->state.load(), OutlineBuilt);
        block->renderBuffer.state = BufferRendered;
        return block;
    }
};

TEST_F(CanvasRescaleTest, SameZoomChangesNoStateAndReleasesTheHold)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = MakeRenderedBlock(doc);
    for (CCountingWorker& w : fakes)
        w.m_urgency.SetHold(true);
    CPaintNormalBase previous;
    previous.CopyView(doc);
    doc.OnScaleChanged(previous);
    EXPECT_EQ(block->renderBuffer.state, BufferRendered);
    EXPECT_TRUE(block->renderBuffer.transform.IsIdentity());
    EXPECT_EQ(block->head->GetOutline(CCurve::kOutlineBuffer)->state.load(), OutlineBuilt);
    for (CCountingWorker& w : fakes) {
        EXPECT_FALSE(w.m_urgency.IsHeld());
        EXPECT_EQ(w.GetPending(), 0);
    }
}

TEST_F(CanvasRescaleTest, DoubledZoomScalesOutlinesAndBuffersAsApproximate)
{
    CLumivor& doc = MakeCanvas();
    CBlock* rendered = MakeRenderedBlock(doc);
    CBlock* waiting = MakeRenderedBlock(doc);
    waiting->renderBuffer.state = BufferMustRender;
    waiting->head->GetOutline(CCurve::kOutlineBuffer)->state = OutlineRebuild;
    const CCurveOutline* outline = rendered->head->GetOutline(CCurve::kOutlineBuffer);
    const CCurveSample before = outline->samples[3];

    CPaintNormalBase previous;
    previous.CopyView(doc);
    doc.zoom = 0.4;
    doc.OnScaleChanged(previous);

    EXPECT_EQ(rendered->renderBuffer.state, BufferApproximate);
    double x = 10, y = 5;
    rendered->renderBuffer.transform.Map(x, y);
    EXPECT_DOUBLE_EQ(x, 20);
    EXPECT_DOUBLE_EQ(y, 10);
    EXPECT_EQ(outline->state.load(), OutlineApproximate);
    EXPECT_EQ(outline->samples[3].px, RoundToPixel(before.px * 2.0));
    EXPECT_DOUBLE_EQ(outline->samples[3].x, before.x * 2);

    // A buffer that waits to be rendered is left alone.
    EXPECT_EQ(waiting->renderBuffer.state, BufferMustRender);
    EXPECT_TRUE(waiting->renderBuffer.transform.IsIdentity());

    // A full-quality request follows, with the hold released.
    for (CCountingWorker& w : fakes) {
        EXPECT_FALSE(w.m_urgency.IsHeld());
        EXPECT_EQ(w.GetPendingUrgency(), UpdateUrgencyFull);
    }
}

} // namespace

// Markers of long follow chains and of long curves take time linear in the
// points: a chain of 3,200 followers, a ring of 50,000 and a curve of 20,000
// points without links took from 40 s to over two minutes a draw when each
// point's kind walked every chain of its curve and each dot searched the dots
// before it. The limit is far above the linear figures (bench_canvas_drawing
// has the exact ones) and far below the old ones.
TEST_F(CanvasDrawingTest, MarkersOfLongChainsAndCurvesDrawInLinearTime)
{
    enum EShape { kChain, kRing, kPlain };
    struct Case {
        const char* name;
        EShape shape;
        int points;
    };
    const Case cases[] = {
        {"chain of followers", kChain, 3200}, {"ring", kRing, 50000}, {"curve without links", kPlain, 20000}};
    for (const Case& c : cases) {
        CLumivor& doc = MakeCanvas();
        CBlock* block = doc.AddNew(BlockTypeSolid);
        CCurve* curve = block->AddNew();
        curve->open = 1;
        std::vector<CCurvePoint*> points;
        for (int i = 0; i < c.points; ++i) {
            CCurvePoint* p = curve->AddPoint();
            p->x = 0.01 + 0.18 * (i % 400) / 400.0;
            p->y = 0.01 + 0.13 * (i / 400) / (c.points / 400.0 + 1.0);
            points.push_back(p);
        }
        if (c.shape != kPlain) {
            for (int i = 0; i + 1 < c.points; ++i)
                points[i]->followed = points[i + 1];
        }
        if (c.shape == kRing)
            points.back()->followed = points.front();
        points.back()->selected = 1; // every marker of the curve shows

        const auto start = std::chrono::steady_clock::now();
        doc.Refresh();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, ScaledWaitMs(5000) / 1000.0) << c.name;
        EXPECT_GT(CountHandlerPixels(doc, kPointHoverHandler), 0) << c.name;
        const CObjectInfo* record =
            doc.GetObjectInfoAt(RoundToPixel(points.back()->x * 160), RoundToPixel(points.back()->y * 160));
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->handlers[0].handler, kPointHoverHandler) << c.name;
        // A chain's markers all sit on its root; a ring's points are their own roots.
        EXPECT_EQ(record->handlers[0].argument, reinterpret_cast<intptr_t>(points.back())) << c.name;
    }
}

// Followers across curves of one block draw their markers at the root.
TEST_F(CanvasDrawingTest, AFollowerInAnotherCurveMarksItsRoot)
{
    CLumivor& doc = MakeCanvas();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* a = AddCurve(*block, {{0.05, 0.05}, {0.5, 0.05}, {0.5, 0.4}});
    CCurve* b = AddCurve(*block, {{0.3, 0.3}});
    b->points.head->followed = a->points.head->next;
    a->points.head->next->selected = 1;
    doc.Refresh();
    const CObjectInfo* record = doc.GetObjectInfoAt(RoundToPixel(0.5 * 160), RoundToPixel(0.05 * 160));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->handlers[0].argument, reinterpret_cast<intptr_t>(a->points.head->next));
    const CObjectInfo* away = doc.GetObjectInfoAt(RoundToPixel(0.3 * 160), RoundToPixel(0.3 * 160));
    EXPECT_TRUE(away == nullptr || away->handlers[0].handler != kPointHoverHandler);
}
