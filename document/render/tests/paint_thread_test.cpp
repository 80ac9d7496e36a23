#include <gtest/gtest.h>

#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "document/render/paint_thread.h"
#include "document/render/tests/paint_source_double.h"
#include "platform/clock.h"

// Colours print whole in the expectations below.
std::ostream& operator<<(std::ostream& out, const CRgba& k)
{
    return out << "(" << int(k.red) << ", " << int(k.green) << ", " << int(k.blue) << ", " << int(k.alpha)
               << ")";
}

namespace {

// A solid block whose render can be held at its start, and which remembers how
// it was last asked to render.
class CHeldSolid : public CBlockSolid {
public:
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override
    {
        Enter(thread, target, urgency);
        return CBlockSolid::Go(grating, outBounds, view, thread, target, urgency, record, clip);
    }
    // A solid block's buffer renders here, without Go.
    bool RenderBufferDirect(CBlockBuffer& buffer, const CPaintNormalBase& view,
                            CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                            const CUpdateUrgency* record, const CRectangle* clip, bool& done) override
    {
        Enter(thread, target, urgency);
        return CBlockSolid::RenderBufferDirect(buffer, view, thread, target, urgency, record, clip, done);
    }
    void Enter(CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency)
    {
        lastUrgency = urgency;
        lastTarget = target;
        if (hold.load()) {
            entered = true;
            while (hold.load() && !CBackgroundThreadBase::ShouldStop(thread))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    std::atomic<int> lastUrgency{0};
    std::atomic<int> lastTarget{-1};
};

// The canvas the view draws into: same view as the source, with an alpha map
// (so DrawTo's pixels come out exactly) and hit records.
struct CCanvas {
    explicit CCanvas(const CPaintSourceDouble& source)
    {
        surface.CopyView(source.GetCanvasView());
        surface.SetObjectInfoEnabled(true);
        surface.SetAlphaEnabled(true);
        surface.SetSize(surface.width, surface.height);
    }
    CRgba At(int x, int y) const
    {
        CRgba k;
        surface.GetPixelRGBA(x, y, k.red, k.green, k.blue, k.alpha);
        return k;
    }
    CPaintNormal surface;
};

constexpr CRgba kRed{200, 20, 20, 255};
constexpr CRgba kBlue{20, 20, 200, 255};
constexpr CRgba kCanvas{250, 240, 230, 255};

// A running paint thread over a source; stopped before the source goes.
class PaintThreadTest : public ::testing::Test {
protected:
    void Start()
    {
        thread.SetLowestPriority(false);
        thread.Start();
    }
    // Asks for a screen pass and waits for its picture.
    void RenderPicture(EUpdateUrgency urgency = UpdateUrgencyFull)
    {
        const int before = source.ready.load();
        thread.Notify(urgency);
        ASSERT_TRUE(source.WaitForPictures(before + 1));
        ASSERT_TRUE(WaitUntil([&] { return !thread.IsBusy(); }));
    }
    CRgba Shown(int x, int y)
    {
        CCanvas canvas(source);
        EXPECT_TRUE(thread.DrawTo(canvas.surface, 255, true));
        return canvas.At(x, y);
    }
    void TearDown() override { thread.Stop(); }

    CPaintSourceDouble source;
    CBackgroundThreadPaint thread{source};
};

TEST_F(PaintThreadTest, EmptyDocumentShowsOnlyTheCanvasAndCompletesItsProgress)
{
    CCanvas canvas(source);
    EXPECT_FALSE(thread.DrawTo(canvas.surface, 255, true)) << "nothing rendered yet";
    Start();
    RenderPicture();
    EXPECT_EQ(thread.passProgress.active.load(), 0);
    EXPECT_EQ(thread.passProgress.done.load(), thread.passProgress.total.load());
    EXPECT_TRUE(thread.newPicture.load());
    for (auto [x, y] : {std::pair{0, 0}, {50, 37}, {99, 74}})
        EXPECT_EQ(Shown(x, y), kCanvas) << x << ", " << y;
    // The empty canvas answers with the canvas handlers.
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    EXPECT_TRUE(canvas.surface.CallPixelHandler(1, 50, 37));
    EXPECT_EQ(source.canvasClicks, 1);
}

// A width x height BMP of one colour.
std::vector<uint8_t> UniformImage(int width, int height, CRgba colour)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < width; ++x, line += 3) {
            line[FI_RGBA_RED] = colour.red;
            line[FI_RGBA_GREEN] = colour.green;
            line[FI_RGBA_BLUE] = colour.blue;
        }
    }
    std::vector<uint8_t> bytes;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    if (FreeImage_SaveToMemory(FIF_BMP, bitmap, memory, 0) && FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

TEST_F(PaintThreadTest, TheBackgroundImageIsPaintedOverTheCanvasAndMixedWhenDrawn)
{
    constexpr CRgba kImage{10, 120, 30, 255};
    ASSERT_TRUE(source.background.LoadFromBytes(UniformImage(4, 4, kImage)));
    source.background.SetPlacement({0.5, 0, 1, 0.75}); // the right half
    CBlock& block = source.Add<CBlockSolid>(source.Box(0.7, 0.2, 0.85, 0.4), kRed);
    source.roots = {&block};
    Start();
    RenderPicture();
    EXPECT_EQ(Shown(20, 40), kCanvas);
    EXPECT_EQ(Shown(55, 65), kImage);
    EXPECT_EQ(Shown(78, 30), kRed);

    // Drawn with the background's opacity over the picture: the two mixed.
    CCanvas canvas(source);
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 55, false));
    EXPECT_EQ(canvas.At(78, 30), MixByAlpha(kRed, 55, kImage, 200));
    EXPECT_EQ(canvas.At(20, 40), kCanvas) << "no background there";

    // An export leaves it out when asked to.
    for (bool withImage : {true, false}) {
        CPaint result;
        CExportJob job;
        job.size = 100;
        job.backgroundImage = withImage;
        job.result = &result;
        ASSERT_TRUE(thread.QueueExport(job));
        ASSERT_TRUE(WaitUntil([&] { return job.finished.load(); }));
        uint8_t r, g, b;
        result.GetPixel(55, 65, r, g, b);
        EXPECT_EQ((CRgba{r, g, b, 255}), withImage ? kImage : kCanvas) << withImage;
    }
}

TEST_F(PaintThreadTest, BlocksPaintInOrderAndAnswerClicks)
{
    CBlock& below = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.6, 0.5), kRed);
    CBlock& above = source.Add<CBlockSolid>(source.Box(0.4, 0.2, 0.9, 0.6), kBlue);
    source.roots = {&below, &above};
    Start();
    RenderPicture();
    CCanvas canvas(source);
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    struct {
        int x, y;
        CRgba colour;
        CBlock* block;
    } cases[] = {{20, 20, kRed, &below}, {60, 40, kBlue, &above}, {95, 5, kCanvas, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(canvas.At(c.x, c.y), c.colour) << c.x << ", " << c.y;
        source.clicked = nullptr;
        EXPECT_TRUE(canvas.surface.CallPixelHandler(1, c.x, c.y));
        EXPECT_EQ(source.clicked, c.block) << c.x << ", " << c.y;
    }
    // Pausing drops the objects of the copy's records: a redraw reaches no
    // block, while the empty canvas still answers a click.
    thread.Pause();
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    EXPECT_FALSE(canvas.surface.CallPixelHandler(1, 20, 20));
    const int canvasClicks = source.canvasClicks;
    EXPECT_TRUE(canvas.surface.CallPixelHandler(1, 95, 5));
    EXPECT_EQ(source.canvasClicks, canvasClicks + 1);
    thread.Resume();
}

TEST_F(PaintThreadTest, DrawToFollowsTheTargetsScrollAndZoom)
{
    CBlock& block = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.3, 0.3), kRed);
    source.roots = {&block};
    Start();
    RenderPicture();
    // The copy shows the block around content pixel (20, 20).
    struct {
        const char* name;
        int scroll;
        double zoomFactor;
        int width, height;      // of the target's raster
        int x, y;               // a target pixel over the block's centre
        int outsideX, outsideY; // a target pixel beyond the copy, or -1
    } cases[] = {
        {"same view", 0, 1.0, 100, 75, 20, 20, -1, -1},
        {"scrolled", 10, 1.0, 100, 75, 10, 10, 95, 70},
        {"zoomed in twice", 0, 2.0, 200, 150, 40, 40, -1, -1},
        {"window wider than the picture", 0, 1.0, 130, 90, 20, 20, 120, 80},
    };
    const CRgb margin = source.background.GetColours().margin1;
    for (const auto& c : cases) {
        CCanvas canvas(source);
        canvas.surface.zoom *= c.zoomFactor;
        canvas.surface.contentWidth = static_cast<int>(canvas.surface.contentWidth * c.zoomFactor);
        canvas.surface.contentHeight = static_cast<int>(canvas.surface.contentHeight * c.zoomFactor);
        canvas.surface.scrollX = canvas.surface.scrollY = c.scroll;
        canvas.surface.SetSize(c.width, c.height);
        ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true)) << c.name;
        EXPECT_EQ(canvas.At(c.x, c.y), kRed) << c.name;
        source.clicked = nullptr;
        EXPECT_TRUE(canvas.surface.CallPixelHandler(1, c.x, c.y));
        EXPECT_EQ(source.clicked, &block) << c.name;
        if (c.outsideX >= 0) {
            // Beyond the rendered picture: the margins, reaching no handler.
            EXPECT_EQ(canvas.At(c.outsideX, c.outsideY), (CRgba{margin.red, margin.green, margin.blue, 255}))
                << c.name;
            EXPECT_FALSE(canvas.surface.CallPixelHandler(1, c.outsideX, c.outsideY)) << c.name;
        }
    }
}

TEST_F(PaintThreadTest, MaskModesKeepTheInsideOrTheOutside)
{
    CBlock& block = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    CBlock& apart = source.Add<CBlockSolid>(source.Box(0.7, 0.1, 0.9, 0.5), kBlue);
    CBlock& overlapping = source.Add<CBlockSolid>(source.Box(0.3, 0.1, 0.9, 0.5), kBlue);
    source.roots = {&block};
    Start();
    struct {
        const char* name;
        CBlock* mask;
        int32_t mode;
        bool disabled;
        bool leftShown, rightShown; // at x 20 (only the block) and 40 (block and overlapping mask)
    } cases[] = {
        {"inside, no overlap", &apart, 1, false, false, false},
        {"outside, no overlap", &apart, 2, false, true, true},
        {"inside, overlap", &overlapping, 1, false, false, true},
        {"outside, overlap", &overlapping, 2, false, true, false},
        {"switched off", &overlapping, 1, true, true, true},
    };
    for (const auto& c : cases) {
        {
            CCriticalSectionLock guard(block.renderLock);
            block.mask = c.mask;
            block.maskMode = c.mode;
            block.maskDisabled = c.disabled;
        }
        RenderPicture();
        EXPECT_EQ(Shown(20, 20), c.leftShown ? kRed : kCanvas) << c.name;
        EXPECT_EQ(Shown(40, 20), c.rightShown ? kRed : kCanvas) << c.name;
        EXPECT_EQ(Shown(80, 20), kCanvas) << c.name << ": the mask itself is not drawn";
    }
}

TEST_F(PaintThreadTest, ABlockOfOneCellIsNotDrawn)
{
    // A block smaller than a pixel renders into a single cell.
    CBlock& dot = source.Add<CBlockSolid>(source.Box(0.5, 0.3, 0.5001, 0.3001), kRed);
    source.roots = {&dot};
    Start();
    RenderPicture();
    ASSERT_EQ(dot.renderBuffer.state, BufferRendered);
    ASSERT_EQ(dot.renderBuffer.cells.width, 1);
    ASSERT_EQ(dot.renderBuffer.cells.height, 1);
    CCanvas canvas(source);
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    const int x = dot.renderBuffer.cells.left, y = dot.renderBuffer.cells.top;
    EXPECT_EQ(canvas.At(x, y), kCanvas);
    source.clicked = &dot;
    canvas.surface.CallPixelHandler(1, x, y);
    EXPECT_EQ(source.clicked, nullptr);
}

TEST_F(PaintThreadTest, ANotificationDuringAPassKeepsThePreviousPicture)
{
    CHeldSolid& block = source.Add<CHeldSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    source.roots = {&block};
    Start();
    RenderPicture();
    ASSERT_EQ(Shown(20, 20), kRed);

    {
        CCriticalSectionLock guard(block.renderLock);
        block.colorPair.first = block.colorPair.second = kBlue;
        block.renderBuffer.state = BufferMustRender;
    }
    block.hold = true;
    const int pictures = source.ready.load();
    thread.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return block.entered.load(); }));
    EXPECT_EQ(Shown(20, 20), kRed) << "a pass is running: the last picture stays";
    thread.Notify(UpdateUrgencyFull); // interrupts the held render; the pass is abandoned
    ASSERT_TRUE(WaitUntil([&] { return thread.IsBusy(); }));
    EXPECT_EQ(Shown(20, 20), kRed);
    EXPECT_EQ(source.ready.load(), pictures) << "an abandoned pass reports nothing";
    block.hold = false;
    ASSERT_TRUE(source.WaitForPictures(pictures + 1));
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsBusy(); }));
    EXPECT_EQ(Shown(20, 20), kBlue);
}

// A pass abandoned while it collected root effectors leaves no layer behind:
// the next pass, without those effectors, paints the block as it is.
TEST_F(PaintThreadTest, AnAbandonedPassLeavesNoEffectLayerToTheNext)
{
    CBlockSolid& effect = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    effect.colorMode = ColorModeBrightness;
    effect.brightness = 0.5;
    effect.topType = 1; // a weight other than 0 across the block
    // Of another class: the brightness layer is still collected while it renders.
    CHeldSolid& held = source.Add<CHeldSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    held.colorMode = ColorModeHue;
    CBlockSolid& plain = source.Add<CBlockSolid>(source.Box(0.0, 0.0, 0.6, 0.6), kBlue);
    source.roots = {&effect, &held, &plain};
    held.hold = true;
    Start();
    const int pictures = source.ready.load();
    thread.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return held.entered.load(); }));
    thread.Pause(); // the pass is abandoned inside the held render
    source.roots = {&plain};
    held.hold = false;
    thread.Resume();
    ASSERT_TRUE(source.WaitForPictures(pictures + 1));
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsBusy(); }));
    EXPECT_EQ(Shown(20, 20), kBlue);
    EXPECT_EQ(Shown(55, 55), kBlue);
}

TEST_F(PaintThreadTest, AYieldRepeatsTheRenderWithoutAbandoningThePass)
{
    CHeldSolid& block = source.Add<CHeldSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    source.roots = {&block};
    Start();
    block.hold = true;
    const int pictures = source.ready.load();
    thread.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return block.entered.load(); }));
    block.hold = false;
    thread.BeginYield(); // the held render gives up
    {
        CCriticalSectionLock guard(block.renderLock); // what the canvas waits for
    }
    thread.EndYield();
    ASSERT_TRUE(source.WaitForPictures(pictures + 1));
    EXPECT_EQ(Shown(20, 20), kRed);
}

TEST_F(PaintThreadTest, ExportsHaveTheRequestedSizeAndFullQuality)
{
    CHeldSolid& block = source.Add<CHeldSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    source.roots = {&block};
    Start();
    RenderPicture(UpdateUrgencyDragPreview);
    EXPECT_EQ(block.lastUrgency.load(), UpdateUrgencyDraft);
    const TGrid<CBufferCell>& own = block.renderBuffer.cells;
    const CRectangle ownRect{own.left, own.top, own.right, own.bottom};
    const int32_t ownState = block.renderBuffer.state;
    struct {
        int32_t size;
        double aspect;
        int width, height;
    } cases[] = {{100, 0.75, 100, 75}, {100, 2.0, 50, 100}, {64, 1.5, 43, 64}, {64, 1.0, 64, 64}};
    for (const auto& c : cases) {
        source.SetView(100, c.aspect);
        CPaint result;
        result.SetAlphaEnabled(true);
        CExportJob job;
        job.size = c.size;
        job.result = &result;
        ASSERT_TRUE(thread.QueueExport(job));
        ASSERT_TRUE(WaitUntil([&] { return job.finished.load(); }));
        EXPECT_TRUE(job.ok.load());
        EXPECT_EQ(result.GetBufferWidth(), c.width) << c.size << " at " << c.aspect;
        EXPECT_EQ(result.GetBufferHeight(), c.height) << c.size << " at " << c.aspect;
        EXPECT_EQ(block.lastUrgency.load(), UpdateUrgencyFull) << "exports are always full quality";
        EXPECT_EQ(block.lastTarget.load(), BufferObjectTemporary);
        uint8_t r, g, b, a;
        result.GetPixelRGBA(c.width * 3 / 10, c.height * 3 / 10, r, g, b, a);
        EXPECT_EQ((CRgba{r, g, b, a}), kRed) << c.size << " at " << c.aspect;
    }
    // An export leaves the block's own buffer alone.
    EXPECT_EQ((CRectangle{own.left, own.top, own.right, own.bottom}), ownRect);
    EXPECT_EQ(block.renderBuffer.state, ownState);
}

TEST_F(PaintThreadTest, AnExportWithoutCanvasIsTransparentAroundTheBlocks)
{
    CBlock& block = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.5, 0.5), kRed);
    source.roots = {&block};
    Start();
    CPaint result;
    result.SetAlphaEnabled(true);
    CExportJob job;
    job.size = 100;
    job.canvas = false;
    job.result = &result;
    ASSERT_TRUE(thread.QueueExport(job));
    CExportJob second;
    EXPECT_FALSE(thread.QueueExport(second)) << "one job at a time";
    ASSERT_TRUE(WaitUntil([&] { return job.finished.load(); }));
    uint8_t r, g, b, a;
    result.GetPixelRGBA(90, 70, r, g, b, a);
    EXPECT_EQ(a, 0);
    result.GetPixelRGBA(30, 30, r, g, b, a);
    EXPECT_EQ((CRgba{r, g, b, a}), kRed);
}

// The user-interface thread edits, draws and notifies while the paint thread
// renders (run under the thread sanitizer this shows the pass's own races).
TEST_F(PaintThreadTest, EditsAndDrawsDuringPassesAreSafe)
{
    CBlock& a = source.Add<CBlockSolid>(source.Box(0.1, 0.1, 0.6, 0.5), kRed);
    CBlock& b = source.Add<CBlockSolid>(source.Box(0.3, 0.2, 0.9, 0.6), kBlue);
    CBlock& effect = source.Add<CBlockSolid>(source.Box(0.2, 0.2, 0.5, 0.5), kBlue);
    effect.colorMode = ColorModeBrightness;
    effect.brightness = 0.3;
    source.roots = {&a, &b};
    source.under[&b] = {&effect};
    Start();
    CCanvas canvas(source);
    CPaint exported;
    CExportJob job;
    job.size = 60;
    job.result = &exported;
    for (int i = 0; i < 60; ++i) {
        if (i == 20) {
            ASSERT_TRUE(thread.QueueExport(job));
        }
        CBlock& edited = i % 2 == 0 ? a : b;
        {
            CCriticalSectionLock guard(edited.renderLock);
            edited.colorPair.first.red = static_cast<uint8_t>(i);
            edited.renderBuffer.state = BufferMustRender;
            edited.mask = i % 3 == 0 ? &effect : nullptr;
        }
        thread.Notify(i % 4 == 0 ? UpdateUrgencyFull : UpdateUrgencyDragPreview);
        thread.DrawTo(canvas.surface, 200, true);
        if (i % 10 == 0) {
            thread.Pause();
            thread.Resume();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_TRUE(WaitUntil([&] { return job.finished.load(); }));
    RenderPicture();
    EXPECT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    thread.FreeDisplayCopy();
    EXPECT_FALSE(thread.DrawTo(canvas.surface, 255, true));
}

} // namespace

namespace {

constexpr CRgba kGrey{100, 100, 100, 255};

// A plain grey block across the left of the canvas (up to x 58 at this size:
// a closed curve through four corners bulges out) with effectors placed under
// it; the effectors cover its right part and reach beyond it.
class PaintThreadEffectsTest : public PaintThreadTest {
protected:
    CBlock& Plain() { return m_plain; }
    // An effector over the right part of the plain block. Top type 1 gives the
    // solid block a uniform weight other than 0 (a flat shading).
    CBlock& Effector(EColorMode mode, double left = 0.4, double right = 0.9, double bottom = 0.5)
    {
        CBlock& e = source.Add<CBlockSolid>(source.Box(left, 0.1, right, bottom), kGrey);
        e.colorMode = mode;
        e.topType = 1;
        return e;
    }
    // The weight the effector's buffer gives the cell at (x, y).
    static double WeightAt(const CBlock& e, int x, int y) { return e.renderBuffer.cells.At(x, y).weight; }

    CBlock& m_plain = source.Add<CBlockSolid>(source.Box(0.05, 0.1, 0.5, 0.5), kGrey);
};

CRgba Shifted(CRgba k, double amount)
{
    ShiftBrightness(k.red, k.green, k.blue, amount);
    return k;
}

TEST_F(PaintThreadEffectsTest, BrightnessTransparencyAndHueChangeOnlyTheCellsUnderThem)
{
    CBlock& e = Effector(ColorModeBrightness);
    source.roots = {&Plain()};
    source.under[&Plain()] = {&e};
    Start();
    struct {
        const char* name;
        EColorMode mode;
        bool brighten;
        double amount;
    } cases[] = {{"brighter", ColorModeBrightness, true, 0.5},
                 {"darker", ColorModeBrightness, false, 0.5},
                 {"transparent", ColorModeTransparency, true, 0},
                 {"hue", ColorModeHue, true, 0}};
    for (const auto& c : cases) {
        {
            CCriticalSectionLock guard(e.renderLock);
            e.colorMode = c.mode;
            e.brighten = c.brighten;
            e.brightness = c.amount;
            e.transparency1 = e.transparency2 = 1.0;
            e.hue = 0.0;
            e.hueStrength = 1.0;
        }
        RenderPicture();
        const double w = WeightAt(e, 45, 20);
        ASSERT_GT(w, 0);

        CRgba expected = kGrey;
        switch (c.mode) {
        case ColorModeBrightness:
            expected = Shifted(kGrey, (c.brighten ? 1 : -1) * c.amount * w);
            break;
        case ColorModeTransparency:
            expected = kCanvas; // alpha 0: the canvas shows through
            break;
        default: {
            // Red at full saturation with the cell's lightness, mixed in by w.
            double h, s, l;
            RgbToHsl(kGrey.red, kGrey.green, kGrey.blue, h, s, l);
            uint8_t r, g, b;
            HslToRgb(0.0, 1.0, l, r, g, b);
            expected = CRgba{TruncateToByte(kGrey.red * (1 - w) + r * w),
                             TruncateToByte(kGrey.green * (1 - w) + g * w),
                             TruncateToByte(kGrey.blue * (1 - w) + b * w), 255};
        }
        }
        EXPECT_EQ(Shown(45, 20), expected) << c.name;
        EXPECT_EQ(Shown(20, 20), kGrey) << c.name << ": outside the effector";
        EXPECT_EQ(Shown(80, 20), kCanvas) << c.name << ": the effector paints nothing itself";
    }
}

TEST_F(PaintThreadEffectsTest, EffectorsOfOneClassMergeBeforeTheyAct)
{
    CBlock& first = Effector(ColorModeBrightness);
    CBlock& dye = Effector(ColorModeDye);
    CBlock& second = Effector(ColorModeBrightness);
    for (CBlock* e : {&first, &second}) {
        e->brightness = 0.3;
    }
    dye.dyePair.first = dye.dyePair.second = CRgba{0, 200, 0, 128};
    source.roots = {&Plain()};
    Start();

    source.under[&Plain()] = {&first, &second};
    RenderPicture();
    const double w = WeightAt(first, 45, 20);
    EXPECT_EQ(Shown(45, 20), Shifted(kGrey, 0.6 * w)) << "one layer of both amounts";

    source.under[&Plain()] = {&first, &dye, &second};
    for (CBlock* e : {&first, &dye, &second})
        e->renderBuffer.state = BufferMustRender;
    RenderPicture();
    // Three applications in order: brighter, dyed, brighter again.
    CRgba k = Shifted(kGrey, 0.3 * w);
    const CRgba tint = InterpolateColor(dye.dyePair.second, dye.dyePair.first, w);
    const CRgba added = AddByAlpha(CRgba{255, 255, 255, 0}, tint);
    auto over = [&](uint8_t layer, uint8_t old) {
        return static_cast<uint8_t>((layer * added.alpha + old * (255 - added.alpha)) / 255);
    };
    k = CRgba{over(added.red, k.red), over(added.green, k.green), over(added.blue, k.blue), 255};
    EXPECT_EQ(Shown(45, 20), Shifted(k, 0.3 * w));
}

// While a block with an effector under it is dragged, its drafts show the
// effect where the full picture does (the effector's layer meets its cells
// pixel for pixel), and the drag keeps the layers around it.
TEST_F(PaintThreadEffectsTest, ADraggedBlockWithAnEffectorUnderItShowsTheEffect)
{
    CBlock& e = Effector(ColorModeBrightness);
    e.brightness = 0.5;
    CBlock& above = source.Add<CBlockSolid>(source.Box(0.6, 0.55, 0.9, 0.7), kRed);
    source.roots = {&Plain(), &above};
    source.under[&Plain()] = {&e};
    Start();
    RenderPicture();
    const CRgba brightened = Shown(45, 20);
    ASSERT_NE(brightened, kGrey);
    for (int step = 1; step <= 3; ++step) {
        {
            CCriticalSectionLock guard(Plain().renderLock);
            Plain().renderBuffer.state = BufferMustRender;
        }
        RenderPicture(UpdateUrgencyDragPreview);
        EXPECT_EQ(Shown(45, 20), brightened) << "step " << step;
        EXPECT_EQ(Shown(20, 20), kGrey) << "step " << step;
        EXPECT_EQ(Shown(70, 60), kRed) << "step " << step;
    }
    EXPECT_EQ(thread.keptLayerPasses.load(), 2) << "the first step builds the layers, the others reuse them";
}

TEST_F(PaintThreadEffectsTest, AnEffectorBesideItsBlockChangesNothing)
{
    CBlock& e = Effector(ColorModeBrightness, 0.75, 0.95);
    e.brightness = 0.5;
    source.roots = {&Plain()};
    source.under[&Plain()] = {&e};
    Start();
    RenderPicture();
    EXPECT_EQ(Shown(45, 20), kGrey);
    EXPECT_EQ(Shown(70, 20), kCanvas);
}

TEST_F(PaintThreadEffectsTest, ARootEffectorChangesWhatIsPaintedBeforeIt)
{
    CBlock& e = Effector(ColorModeBrightness, 0.0, 1.0, 0.75);
    e.brightness = 0.5;
    CBlock& after = source.Add<CBlockSolid>(source.Box(0.6, 0.1, 0.9, 0.5), kGrey);
    source.roots = {&Plain(), &e, &after};
    Start();
    RenderPicture();
    const double w = WeightAt(e, 20, 20);
    EXPECT_EQ(Shown(20, 20), Shifted(kGrey, 0.5 * w)) << "a block painted before";
    EXPECT_EQ(Shown(80, 20), kGrey) << "a block painted after";
    EXPECT_EQ(Shown(2, 72), Shifted(kCanvas, 0.5 * WeightAt(e, 2, 72))) << "the canvas painted before";
    // Pixels the root effector reached answer for the strongest owner: the
    // effector where it outweighs the block (a plain block's cells weigh 0).
    CCanvas canvas(source);
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    ASSERT_TRUE(canvas.surface.CallPixelHandler(1, 80, 20));
    EXPECT_EQ(source.clicked, &after);
}

} // namespace

namespace {

TEST_F(PaintThreadEffectsTest, PixelsARootEffectorDoesNotReachKeepTheirBlock)
{
    // The effector covers the right of the plain block only.
    CBlock& e = Effector(ColorModeBrightness, 0.45, 1.0, 0.75);
    e.brightness = 0.5;
    source.roots = {&Plain(), &e};
    Start();
    RenderPicture();
    ASSERT_EQ(Shown(20, 20), kGrey) << "outside the effector";
    CCanvas canvas(source);
    ASSERT_TRUE(thread.DrawTo(canvas.surface, 255, true));
    source.clicked = nullptr;
    ASSERT_TRUE(canvas.surface.CallPixelHandler(1, 20, 20));
    EXPECT_EQ(source.clicked, &Plain());
}

} // namespace

namespace {

// A picture of several block types, a masked block, an effector under a block
// with a member, a root effector, and a block that an effector's list reaches
// before the block itself comes in the paint order (its first render has the
// effector's clip, not the pass's).
class PaintThreadPoolTest : public PaintThreadTest {
protected:
    PaintThreadPoolTest() { source.SetView(240, 0.75); }

    // n red blocks in a row, each `width` across and `step` after the last,
    // held in their renders until released.
    std::vector<CHeldSolid*> HeldRow(int n, double step, double width)
    {
        std::vector<CHeldSolid*> held;
        for (int i = 0; i < n; ++i) {
            const double left = 0.1 + step * i;
            CHeldSolid& block = source.Add<CHeldSolid>(source.Box(left, 0.1, left + width, 0.5), kRed);
            block.hold = true;
            held.push_back(&block);
            source.roots.push_back(&block);
        }
        return held;
    }
    static bool AllEntered(const std::vector<CHeldSolid*>& held)
    {
        return std::all_of(held.begin(), held.end(), [](const CHeldSolid* b) { return b->entered.load(); });
    }

    template <class T>
    CBlock& Shaped(double cx, double cy, double size)
    {
        T* block = source.document.blocks.AddNew<T>();
        block->BuildDefaultShape();
        Place(*block, cx, cy, size);
        return *block;
    }
    void BuildPicture()
    {
        CBlock& face = source.Add<CBlockSolid>(source.Box(0.2, 0.1, 0.8, 0.7), kGrey);
        CBlock& star = Shaped<CBlockStar>(0.3, 0.3, 0.3);
        CBlock& ring = source.Add<CBlockRing>(source.Box(0.5, 0.2, 0.75, 0.4), kBlue);
        for (CCurvePoint* p = ring.head->points.head; p != nullptr; p = p->next)
            p->width = ring.GetDefaultPointWidth();
        CBlock& hair = Shaped<CBlockHair>(0.5, 0.2, 0.5);
        CBlock& hilltop = source.Add<CBlockHilltop>(source.Box(0.35, 0.4, 0.65, 0.6), kRed);
        hilltop.SetDefaultSettings(hilltop.gradientSets);
        hilltop.colorPair.second = CRgba{255, 230, 210, 255};
        CBlock& masked = source.Add<CBlockSolid>(source.Box(0.1, 0.4, 0.5, 0.7), kRed);
        CBlock& mask = Shaped<CBlockConcenter>(0.3, 0.55, 0.3);
        masked.mask = &mask;
        CBlock& light = source.Add<CBlockSolid>(source.Box(0.3, 0.1, 0.7, 0.4), kGrey);
        light.colorMode = ColorModeBrightness;
        light.brightness = 0.3;
        light.topType = 1;
        CBlock& late = source.Add<CBlockSolid>(source.Box(0.4, 0.05, 0.9, 0.3), kBlue);
        light.targets.AddTailNode()->item = &late;
        CBlock& dye = source.Add<CBlockSolid>(source.Box(0.0, 0.5, 1.0, 0.75), kGrey);
        dye.colorMode = ColorModeDye;
        dye.dyePair.first = dye.dyePair.second = CRgba{0, 200, 0, 128};
        source.roots = {&face, &star, &ring, &hair, &hilltop, &masked, &dye, &late};
        source.under[&face] = {&light};
    }
    void InvalidateAll()
    {
        CBlockList::CNodeHeader* cursor = source.document.blocks.head;
        while (CBlock* b = source.document.blocks.GetNext(cursor)) {
            CCriticalSectionLock guard(b->renderLock);
            b->renderBuffer.state = BufferMustRender;
            for (CCurve* c = b->head; c != nullptr; c = CBlock::GetNext(c))
                c->InvalidateOutlines();
        }
    }
    // The shown picture: pixels, alphas and the owner each pixel answers for.
    struct CShot {
        std::vector<uint8_t> pixels, alphas;
        std::vector<CObjectInfo> records;
    };
    CShot Shoot()
    {
        CCanvas canvas(source);
        EXPECT_TRUE(thread.DrawTo(canvas.surface, 255, true));
        const CPaintNormal& s = canvas.surface;
        CShot shot;
        const size_t count = static_cast<size_t>(s.GetBufferWidth()) * s.GetBufferHeight();
        shot.pixels.assign(s.GetPixels(),
                           s.GetPixels() + static_cast<size_t>(s.GetStride()) * s.GetBufferHeight() * 3);
        shot.alphas.assign(s.GetAlphaMap(), s.GetAlphaMap() + count);
        for (int y = 0; y < s.GetBufferHeight(); ++y)
            for (int x = 0; x < s.GetBufferWidth(); ++x)
                shot.records.push_back(*s.GetObjectInfoAt(x, y));
        return shot;
    }
};

// The pool renders the buffers; the picture is the one the paint thread
// alone makes, byte for byte, pass after pass.
TEST_F(PaintThreadPoolTest, ThePoolPaintsThePictureThePaintThreadAloneDoes)
{
    BuildPicture();
    thread.SetRenderThreads(0);
    Start();
    // Passes outside the timing rules: three quick requests would make the
    // third a draft, which a hair block renders another way.
    RenderPicture(UpdateUrgencyPassThrough);
    const CShot alone = Shoot();
    for (int threads : {1, 3}) {
        thread.SetRenderThreads(threads);
        InvalidateAll();
        RenderPicture(UpdateUrgencyPassThrough);
        const CShot pooled = Shoot();
        EXPECT_TRUE(pooled.pixels == alone.pixels) << threads << " threads";
        EXPECT_TRUE(pooled.alphas == alone.alphas) << threads << " threads";
        EXPECT_TRUE(pooled.records == alone.records) << threads << " threads";
    }
}

// With one pool thread the paint thread renders too: while the pool holds the
// first block, the paint thread renders the second rather than waiting for the
// first, and the picture shows both.
TEST_F(PaintThreadPoolTest, ThePaintThreadRendersBesideOnePoolThread)
{
    const std::vector<CHeldSolid*> held = HeldRow(2, 0.4, 0.3);
    thread.SetRenderThreads(1);
    Start();
    thread.Notify(UpdateUrgencyFull);
    EXPECT_TRUE(WaitUntil([&] { return AllEntered(held); })) << "one block rendered at a time";
    for (CHeldSolid* b : held)
        b->hold = false;
    RenderPicture();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Shown(static_cast<int>(240 * (0.25 + 0.4 * i)), 72), kRed) << i;
}

// A pass that stops takes the pool's threads with it: once Pause returns no
// render runs, and the next pass paints every block.
TEST_F(PaintThreadPoolTest, StoppingAPassStopsEveryRender)
{
    const std::vector<CHeldSolid*> held = HeldRow(4, 0.2, 0.15);
    thread.SetRenderThreads(3);
    Start();
    const int pictures = source.ready.load();
    thread.Notify(UpdateUrgencyFull);
    // The pool's three threads and the paint thread hold the four blocks
    // between them.
    ASSERT_TRUE(WaitUntil([&] { return AllEntered(held); }));
    thread.Pause();
    for (CHeldSolid* b : held) {
        EXPECT_TRUE(b->renderLock.TryEnter()) << "a render still holds its block";
        b->renderLock.Leave();
        EXPECT_EQ(b->renderBuffer.state, BufferMustRender);
        b->hold = false;
    }
    EXPECT_EQ(source.ready.load(), pictures);
    thread.Resume();
    RenderPicture();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Shown(static_cast<int>(240 * (0.175 + 0.2 * i)), 72), kRed) << i;
}

} // namespace

namespace {

// Three opaque blocks, the middle one dragged: below, dragged and above.
class PaintThreadDragTest : public PaintThreadTest {
protected:
    void Move(CBlock& block, double dx)
    {
        CCriticalSectionLock guard(block.renderLock);
        for (CCurve* c = block.head; c != nullptr; c = CBlock::GetNext(c)) {
            for (CCurvePoint* p = c->points.head; p != nullptr; p = p->next)
                p->x += dx;
            c->InvalidateOutlines();
        }
        block.renderBuffer.state = BufferMustRender;
    }
    CBlock* ClickedAt(int x, int y)
    {
        CCanvas canvas(source);
        EXPECT_TRUE(thread.DrawTo(canvas.surface, 255, true));
        source.clicked = nullptr;
        canvas.surface.CallPixelHandler(1, x, y);
        return source.clicked;
    }

    CBlock& below = source.Add<CBlockSolid>(source.Box(0.05, 0.1, 0.4, 0.6), kRed);
    CBlock& dragged = source.Add<CBlockSolid>(source.Box(0.3, 0.2, 0.55, 0.5), kBlue);
    CBlock& above = source.Add<CBlockSolid>(source.Box(0.6, 0.1, 0.9, 0.6), kGrey);
};

// A drag keeps the layers below and above the dragged block: its passes after
// the first reuse them, and show what a full composition shows, records too.
TEST_F(PaintThreadDragTest, ADragReusesTheLayersAroundTheDraggedBlock)
{
    source.roots = {&below, &dragged, &above};
    Start();
    RenderPicture();
    for (int step = 1; step <= 3; ++step) {
        Move(dragged, 0.05);
        RenderPicture(UpdateUrgencyDragPreview);
    }
    EXPECT_EQ(thread.keptLayerPasses.load(), 2) << "the first step builds the layers, the others reuse them";
    // The dragged block now reaches under the upper block.
    struct {
        int x, y;
        CRgba colour;
        CBlock* block;
    } cases[] = {{10, 20, kRed, &below},
                 {50, 30, kBlue, &dragged},
                 {65, 30, kGrey, &above},
                 {95, 5, kCanvas, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(c.x, c.y), c.colour) << c.x << ", " << c.y;
        EXPECT_EQ(ClickedAt(c.x, c.y), c.block) << c.x << ", " << c.y;
    }
    CCanvas dragShot(source);
    ASSERT_TRUE(thread.DrawTo(dragShot.surface, 255, true));

    // A pass that composes everything from the same buffers (the draft taken
    // as it is) shows the same picture: each step composed again only where
    // the block was and is, and left nothing of it behind.
    {
        CCriticalSectionLock guard(dragged.renderLock);
        EXPECT_EQ(dragged.renderBuffer.state, BufferApproximate);
        dragged.renderBuffer.state = BufferRendered;
    }
    RenderPicture(UpdateUrgencyFull);
    CCanvas fullShot(source);
    ASSERT_TRUE(thread.DrawTo(fullShot.surface, 255, true));
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(dragShot.At(x, y), fullShot.At(x, y)) << x << ", " << y;
}

// Once a picture is done and nothing waits, the layers' memory is sized and
// written for the drag that may follow (fresh pages would make its first step
// slow), once for a view size; the drag's first step then shows what a full
// composition shows.
TEST_F(PaintThreadDragTest, TheLayersMemoryIsReadyBeforeTheFirstDrag)
{
    source.roots = {&below, &dragged, &above};
    Start();
    RenderPicture();
    ASSERT_TRUE(WaitUntil([&] { return thread.preparedLayers.load() == 2; }));
    RenderPicture();
    Move(dragged, 0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    EXPECT_EQ(Shown(10, 20), kRed);
    EXPECT_EQ(Shown(50, 30), kBlue);
    EXPECT_EQ(Shown(65, 30), kGrey);
    EXPECT_EQ(ClickedAt(50, 30), &dragged);
    Sleep(20);
    EXPECT_EQ(thread.preparedLayers.load(), 2) << "written once for the view's size";
}

// An export between two steps of a drag frees the memory the layers were
// kept in: the next step makes them again and shows the picture a full
// composition shows.
TEST_F(PaintThreadDragTest, ADragGoesOnAfterAnExport)
{
    source.roots = {&below, &dragged, &above};
    Start();
    RenderPicture();
    Move(dragged, 0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    CPaint result;
    CExportJob job;
    job.size = 64;
    job.result = &result;
    ASSERT_TRUE(thread.QueueExport(job));
    ASSERT_TRUE(WaitUntil([&] { return job.finished.load(); }));
    Move(dragged, 0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    EXPECT_EQ(thread.keptLayerPasses.load(), 0) << "the layers were made again";
    EXPECT_EQ(Shown(10, 20), kRed);
    EXPECT_EQ(Shown(50, 30), kBlue);
    EXPECT_EQ(Shown(65, 30), kGrey);
    EXPECT_EQ(Shown(95, 5), kCanvas);
    EXPECT_EQ(ClickedAt(50, 30), &dragged);
}

// Anything but one changed block composes the whole picture: two blocks
// changed at once, or a full-quality request.
TEST_F(PaintThreadDragTest, OtherChangesComposeEverything)
{
    source.roots = {&below, &dragged, &above};
    Start();
    RenderPicture();
    Move(dragged, 0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    Move(dragged, 0.05);
    Move(above, -0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    EXPECT_EQ(Shown(57, 30), kGrey) << "the upper block moved too";
    {
        CCriticalSectionLock guard(above.renderLock);
        above.colorPair.first = above.colorPair.second = kRed;
    }
    RenderPicture(UpdateUrgencyFull);
    Move(dragged, 0.05);
    RenderPicture(UpdateUrgencyDragPreview);
    EXPECT_EQ(Shown(80, 30), kRed) << "the layers were made again after the full pass";
    EXPECT_EQ(thread.keptLayerPasses.load(), 0);
}

} // namespace
