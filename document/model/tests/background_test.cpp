// The background image: fitting a new image, keeping its bytes, the drag and
// zoom gestures and the pixel walk that draws it.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include <unistd.h>

#include "document/model/background.h"
#include "foundation/stream/settings.h"

namespace {

namespace fs = std::filesystem;

// The colour of the test images at (x, y): red and green carry the position.
CRgba PatternAt(int x, int y)
{
    // Red steps by 10 per column and green by 10 per row with an offset of 5, so in the small
    // images the two channels are never equal and swapped coordinates show: (3, 1) gives 30, 15,
    // 7. The casts wrap in large images, where column 26 gives 260 - 256 = 4.
    return CRgba{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10 + 5), 7, 255};
}

// A width x height BMP (24 bits) or PNG (32 bits, alpha 100 + x) of the pattern.
std::vector<uint8_t> EncodedImage(int width, int height, bool withAlpha = false)
{
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, withAlpha ? 32 : 24);
    const int step = withAlpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // FreeImage numbers its scan lines from the bottom. Row y of the pattern goes to line
        // height - 1 - y, so that row 0 is the top row once the image is decoded.
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x, line += step) {
            const CRgba c = PatternAt(x, y);
            line[FI_RGBA_RED] = c.red;
            line[FI_RGBA_GREEN] = c.green;
            line[FI_RGBA_BLUE] = c.blue;
            if (withAlpha)
                line[FI_RGBA_ALPHA] = static_cast<BYTE>(100 + x);
        }
    }
    std::vector<uint8_t> bytes;
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    BYTE* data = nullptr;
    DWORD size = 0;
    // The acquired pointer refers to the memory stream's own buffer, so the bytes are copied out
    // before the stream is closed. If encoding fails the result stays empty.
    if (FreeImage_SaveToMemory(withAlpha ? FIF_PNG : FIF_BMP, bitmap, memory, 0) &&
        FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

// A view of a picture with the given aspect and zoom, its raster the whole
// picture unless given.
class CTestView : public CPaintNormal {
public:
    explicit CTestView(double pictureAspect, double pictureZoom = 1.0, int rasterWidth = 0,
                       int rasterHeight = 0)
    {
        // Aspect and zoom must be set before GetPixelSize, which derives the content size from
        // them: aspect 1 at zoom 0.01 gives 8 x 8 pixels. The content size stays that of the whole
        // picture when a smaller raster is asked for, which leaves room to scroll.
        aspect = pictureAspect;
        zoom = pictureZoom;
        GetPixelSize(contentWidth, contentHeight);
        SetSize(rasterWidth > 0 ? rasterWidth : contentWidth,
                rasterHeight > 0 ? rasterHeight : contentHeight);
    }
};

// Answers the file question without showing a window. The test sets the answer beforehand; an
// empty answer plays the user's cancel and leaves the chosen path untouched.
class CFakeDialog : public COpenFileDialog {
public:
    bool AskOpenFile(const CString& filter, CString& chosen) override
    {
        shownFilter = filter;
        ++shown;
        if (answer.IsEmpty())
            return false;
        chosen = answer;
        return true;
    }

    CString answer;
    CString shownFilter;
    int shown = 0;
};

// Keeps the settings files of every test in a folder of its own.
class BackgroundTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id make the folder distinct, so test processes running
        // side by side do not share files. Whatever an earlier run left under the same name is
        // removed first.
        folder = fs::temp_directory_path() /
                 (std::string("lumivor_background_") + info->name() + "_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Must happen before a test constructs a CBackground, because the constructor takes its
        // colours from the saved settings.
        SetConfigureDirectoryForTesting(folder / "Configure");
    }
    void TearDown() override
    {
        // The settings are pointed away from the folder before it is deleted.
        SetConfigureDirectoryForTesting({});
        fs::remove_all(folder);
    }

    // Returns the full path in the form the dialog hands out. The stream is closed when the
    // function returns, so the file is complete before a test opens it; an empty vector makes a
    // file of zero length.
    CString WriteFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        const fs::path file = folder / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return CString(file.u16string().c_str());
    }

    fs::path folder;
};

// Compares with a tolerance, since fitted, dragged and zoomed edges come out of floating-point
// arithmetic. Tests that require an untouched placement may compare with EXPECT_EQ instead.
void ExpectPlacement(const CBackgroundPlacement& actual, const CBackgroundPlacement& expected)
{
    EXPECT_NEAR(actual.left, expected.left, 1e-9);
    EXPECT_NEAR(actual.top, expected.top, 1e-9);
    EXPECT_NEAR(actual.right, expected.right, 1e-9);
    EXPECT_NEAR(actual.bottom, expected.bottom, 1e-9);
}

// Every sample of a walk.
std::vector<CBackgroundSample> Walk(const CPaintNormalBase& view, const CBackground& background,
                                    const CRectangle* excluded = nullptr)
{
    // Begin has to succeed before Next may be called. When it refuses, the list is empty, which
    // looks the same to the caller as a walk without samples.
    std::vector<CBackgroundSample> samples;
    CBackgroundSampler sampler;
    if (!sampler.Begin(view, background, excluded))
        return samples;
    CBackgroundSample sample;
    while (sampler.Next(sample))
        samples.push_back(sample);
    return samples;
}

// ---------------------------------------------------------------------------
// State and colours

TEST_F(BackgroundTest, StartsShownWithoutImageAndTakesTheSavedColours)
{
    {
        // Built while the test's settings folder is still empty, so it shows the defaults. The
        // second background has to be constructed after the saves below to pick them up.
        CBackground fresh;
        EXPECT_TRUE(fresh.IsShown());
        EXPECT_FALSE(fresh.HasImage());
        EXPECT_EQ(fresh.GetPlacement(), (CBackgroundPlacement{0, 0, 1, 1}));
        EXPECT_EQ(fresh.opacity, 0);
        EXPECT_EQ(fresh.layer, BackgroundLayerOriginal);
        EXPECT_EQ(fresh.GetColours(), CCanvasColours{});
        EXPECT_EQ(fresh.GetColours().canvas, (CRgba{255, 255, 255, 200}));
    }
    // Ten different values, so that a swapped channel or a swapped margin colour fails the
    // comparison.
    SaveBackgroundMarginColor(1, 2, 3, 4, 5, 6);
    SaveCanvasColor(7, 8, 9, 10);
    CBackground saved;
    const CCanvasColours colours = saved.GetColours();
    EXPECT_EQ(colours.margin1, (CRgb{1, 2, 3}));
    EXPECT_EQ(colours.margin2, (CRgb{4, 5, 6}));
    EXPECT_EQ(colours.canvas, (CRgba{7, 8, 9, 10}));
}

// ---------------------------------------------------------------------------
// Fitting a new image

struct CFitCase {
    // Height over width. The longer side of the picture measures 1, so 0.75 means a picture of 1 x
    // 0.75 and 2.0 one of 0.5 x 1.
    double aspect;
    int imageWidth;
    int imageHeight;
    CBackgroundPlacement expected;
};

TEST(BackgroundFit, KeepsTheImageAspectAtEveryCanvasAspect)
{
    // The margins are fractions of the view's side taken on the picture's side.
    const CFitCase cases[] = {
        {0.75, 2000, 1000, {0, 0.125, 1, 0.625}},  {0.75, 1000, 2000, {0.3125, 0, 0.6875, 0.75}},
        {1.0, 2000, 1000, {0, 0.25, 1, 0.75}},     {1.0, 1000, 2000, {0.25, 0, 0.75, 1}},
        {2.0, 2000, 1000, {0, 0.375, 0.5, 0.625}}, {2.0, 1000, 2000, {0, 0, 0.5, 1}},
    };
    for (const CFitCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "aspect " << c.aspect << ", image " << c.imageWidth << " x " << c.imageHeight);
        const CTestView view(c.aspect);
        // Worked case: a 1000 x 2000 image on the 1 x 0.75 picture is limited by the height. It
        // becomes 0.75 high and 0.375 wide, and the rest is split evenly: (1 - 0.375) / 2 = 0.3125
        // on the left, so the right edge is 0.6875.
        const CBackgroundPlacement fit = CBackground::FitPlacement(view, c.imageWidth, c.imageHeight);
        ExpectPlacement(fit, c.expected);
        // Checks the ratio apart from the table, so a wrong expected row cannot hide a distorted
        // image.
        EXPECT_NEAR(fit.Width() / fit.Height(), static_cast<double>(c.imageWidth) / c.imageHeight, 1e-9);
    }
}

TEST(BackgroundFit, AnImageOrViewWithoutPixelsTakesTheWholePicture)
{
    const CTestView view(0.75);
    ExpectPlacement(CBackground::FitPlacement(view, 0, 100), {0, 0, 1, 0.75});
    CTestView empty(0.75);
    // Cleared after the constructor has sized the raster, so the raster keeps its normal size and
    // the zoom alone makes the view one without pixels.
    empty.zoom = 0;
    ExpectPlacement(CBackground::FitPlacement(empty, 200, 100), {0, 0, 1, 0.75});
}

TEST_F(BackgroundTest, AChosenImageIsLoadedKeptAndFitted)
{
    const std::vector<uint8_t> bytes = EncodedImage(2000, 1000);
    CFakeDialog dialog;
    dialog.answer = WriteFile("wide.bmp", bytes);
    CBackground background;
    // Hidden on purpose: the check after the choice then proves that choosing an image shows the
    // background again.
    background.SetShown(false);

    ASSERT_TRUE(background.ChooseImageFile(dialog, CTestView(1.0)));
    EXPECT_EQ(dialog.shownFilter, CString(u"Image files|*.bmp;*.jpg;*.jpeg;*.png;*.gif|All files|*.*||"));
    EXPECT_TRUE(background.IsShown());
    EXPECT_TRUE(background.HasImage());
    EXPECT_EQ(background.path, dialog.answer);
    // The file's own bytes are kept, not a new encoding of the decoded pixels.
    EXPECT_EQ(background.GetImageBytes(), bytes);
    // Full width, equal margins above and below.
    ExpectPlacement(background.GetPlacement(), {0, 0.25, 1, 0.75});
}

TEST_F(BackgroundTest, CancelAndUnreadableFilesKeepTheImage)
{
    const std::vector<uint8_t> bytes = EncodedImage(4, 2);
    CFakeDialog dialog;
    dialog.answer = WriteFile("small.bmp", bytes);
    CBackground background;
    ASSERT_TRUE(background.ChooseImageFile(dialog, CTestView(0.75)));
    const CString firstPath = background.path;
    // Differs from what fitting a 4 x 2 image would give here (0, 0.125, 1, 0.625), so an unwanted
    // refit in the failing cases below would be noticed.
    const CBackgroundPlacement placement{0.1, 0.1, 0.3, 0.2};
    background.SetPlacement(placement);

    dialog.answer = CString();
    EXPECT_FALSE(background.ChooseImageFile(dialog, CTestView(0.75)));

    // Three ways to fail: content that is no image, a file of zero length and a path where no file
    // exists.
    const CString unreadable[] = {WriteFile("not_an_image.bmp", {'n', 'o', 'p', 'e'}),
                                  WriteFile("empty.png", {}), CString(u"/nonexistent/missing.png")};
    for (const CString& file : unreadable) {
        dialog.answer = file;
        // True means that a file was chosen, not that it was loaded; only a cancel gives false. A
        // caller must not read a new image into this result.
        EXPECT_TRUE(background.ChooseImageFile(dialog, CTestView(0.75)));
        EXPECT_TRUE(background.HasImage());
        EXPECT_EQ(background.GetImageBytes(), bytes);
        EXPECT_EQ(background.path, firstPath);
        EXPECT_EQ(background.GetPlacement(), placement);
    }
}

// ---------------------------------------------------------------------------
// The kept bytes

TEST_F(BackgroundTest, TheKeptBytesRebuildTheImageWithoutItsFile)
{
    CFakeDialog dialog;
    dialog.answer = WriteFile("gone.bmp", EncodedImage(6, 3));
    CBackground original;
    ASSERT_TRUE(original.ChooseImageFile(dialog, CTestView(0.75)));
    // Deleted before the copy is made, so the kept bytes are the only source left.
    fs::remove(folder / "gone.bmp");

    CBackground copy;
    ASSERT_TRUE(copy.LoadFromBytes(original.GetImageBytes()));
    EXPECT_EQ(copy.GetImageBytes(), original.GetImageBytes());
    ASSERT_EQ(copy.GetBufferWidth(), 6);
    ASSERT_EQ(copy.GetBufferHeight(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            uint8_t r, g, b;
            copy.GetPixel(x, y, r, g, b);
            // GetPixel yields three channels, so 255 is filled in for the pattern's alpha.
            // Comparing each pixel also catches a vertical flip: green is 5 in the top row and 25
            // in the bottom one.
            EXPECT_EQ((CRgba{r, g, b, 255}), PatternAt(x, y)) << x << "," << y;
        }
    }
}

TEST_F(BackgroundTest, BytesThatDoNotDecodeChangeNothing)
{
    CBackground background;
    const std::vector<uint8_t> bytes = EncodedImage(4, 2);
    ASSERT_TRUE(background.LoadFromBytes(bytes));
    EXPECT_FALSE(background.LoadFromBytes({}));
    // Starts with the BMP signature but ends at once, so recognising the type is not enough; the
    // decoding itself has to fail without touching the current image.
    EXPECT_FALSE(background.LoadFromBytes({'B', 'M', 0, 0}));
    EXPECT_TRUE(background.HasImage());
    EXPECT_EQ(background.GetImageBytes(), bytes);

    // Set by hand because the image came from bytes, so that RemoveImage has a path to clear.
    background.path = u"picture.bmp";
    background.RemoveImage();
    EXPECT_FALSE(background.HasImage());
    EXPECT_TRUE(background.GetImageBytes().empty());
    EXPECT_TRUE(background.path.IsEmpty());
}

// ---------------------------------------------------------------------------
// Drag and zoom

TEST_F(BackgroundTest, ADragStopsAtThePictureEdgesWithItsSizeKept)
{
    const CTestView view(0.75); // picture 1 x 0.75
    CBackground background;
    background.SetPlacement({0.2, 0.1, 0.6, 0.4});
    background.BeginDrag(0.5, 0.3);

    // Values that no expected move produces, so outputs left unwritten would fail the checks
    // below.
    double dx = -1, dy = -1;
    // The pointer goes 1.0 to the right, but the right edge at 0.6 has only 0.4 left before the
    // picture ends. Each axis is limited by itself, so the vertical move of 0.05 is made in full.
    ASSERT_TRUE(background.MoveImage(view, dx, dy, 1.5, 0.35));
    ExpectPlacement(background.GetPlacement(), {0.6, 0.15, 1.0, 0.45});
    EXPECT_NEAR(dx, 0.4, 1e-12); // what the image moved, not the pointer
    EXPECT_NEAR(dy, 0.05, 1e-12);
    EXPECT_FALSE(background.MoveImage(view, dx, dy, 1.7, 0.35)) << "already on the edge";

    ASSERT_TRUE(background.MoveImage(view, dx, dy, -1.0, -1.0));
    ExpectPlacement(background.GetPlacement(), {0, 0, 0.4, 0.3});
    // The image keeps the point where it was grabbed, even after the pointer went far outside.
    // With the pointer back at x = 0.5, where the drag began, the left edge returns to 0.2;
    // downwards it stops at 0.75 - 0.3 = 0.45.
    ASSERT_TRUE(background.MoveImage(view, dx, dy, 0.5, 2.0));
    ExpectPlacement(background.GetPlacement(), {0.2, 0.45, 0.6, 0.75});
    EXPECT_FALSE(background.MoveImage(view, dx, dy, std::nan(""), 0.3));
}

struct CZoomCase {
    const char* what;
    CBackgroundPlacement start;
    // The factor and the point that stays in place while the image grows or shrinks around it.
    double factor, x, y;
    // What ZoomAt must return: whether the placement changed.
    bool changed;
    CBackgroundPlacement expected;
};

TEST_F(BackgroundTest, ZoomKeepsTheImageInsideAndRefusesTinyResults)
{
    const CTestView view(0.75); // picture 1 x 0.75
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the third case the 0.5 x 0.25 image can grow 2 times in width and 3 times in height, so
    // the factor 10 becomes 2. About x = 0.45 the left edge would land on 0.45 - 0.25 x 2 = -0.05
    // and is shifted to 0. In the fourth, the right edge would reach 0.6 + 0.3 x 1.5 = 1.05, so
    // the image moves left by 0.05 with its size kept.
    const CZoomCase cases[] = {
        {"below 0.2 x 0.2 is refused", {0.4, 0.3, 0.65, 0.55}, 0.5, 0.5, 0.4, false, {0.4, 0.3, 0.65, 0.55}},
        {"one side of at least 0.2 is enough",
         {0.4, 0.3, 0.65, 0.4},
         0.9,
         0.4,
         0.3,
         true,
         {0.4, 0.3, 0.625, 0.39}},
        {"limited to the tighter side", {0.2, 0.2, 0.7, 0.45}, 10, 0.45, 0.3, true, {0, 0.1, 1, 0.6}},
        {"shifted back inside", {0.7, 0.5, 0.9, 0.7}, 1.5, 0.6, 0.6, true, {0.7, 0.45, 1.0, 0.75}},
        {"no room to grow", {0, 0, 1, 0.75}, 2, 0.5, 0.5, false, {0, 0, 1, 0.75}},
        {"no extent", {0.5, 0.5, 0.5, 0.5}, 2, 0.5, 0.5, false, {0.5, 0.5, 0.5, 0.5}},
        {"bad factor", {0.2, 0.2, 0.6, 0.5}, nan, 0.3, 0.3, false, {0.2, 0.2, 0.6, 0.5}},
        {"negative factor", {0.2, 0.2, 0.6, 0.5}, -1, 0.3, 0.3, false, {0.2, 0.2, 0.6, 0.5}},
    };
    for (const CZoomCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No image is loaded: the zoom works on the placement alone.
        CBackground background;
        background.SetPlacement(c.start);
        EXPECT_EQ(background.ZoomAt(view, c.factor, c.x, c.y), c.changed);
        ExpectPlacement(background.GetPlacement(), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Sampling and drawing

// A background of the 4 x 2 pattern, placed at `placement`.
void LoadPattern(CBackground& background, const CBackgroundPlacement& placement, bool withAlpha = false)
{
    // A fatal assertion leaves only this helper, not the test that called it, and it requires the
    // function to return void.
    ASSERT_TRUE(background.LoadFromBytes(EncodedImage(4, 2, withAlpha)));
    background.SetPlacement(placement);
}

TEST_F(BackgroundTest, SamplesMapTargetPixelsToTheNearestLowerSourcePixel)
{
    // Zoom 0.01 on a square picture: the picture is 8 x 8 pixels; the placement
    // covers pixels 2..6 in both directions.
    const CTestView view(1.0, 0.01);
    CBackground background;
    LoadPattern(background, {0.25, 0.25, 0.75, 0.75});

    const std::vector<CBackgroundSample> samples = Walk(view, background);
    // Both edge pixels count: 0.25 x 8 = 2 and 0.75 x 8 = 6 make five pixels each way.
    ASSERT_EQ(samples.size(), 25u);
    // The span of 4 target pixels is mapped on the last source index, 3, rather than on the width,
    // so the last target pixel lands exactly on the last column. Division rounds down: x = 5 gives
    // 3 x 3 / 4 = 2.
    const int sourceX[] = {0, 0, 1, 2, 3}; // (x - 2) x 3 / 4
    const int sourceY[] = {0, 0, 0, 0, 1}; // (y - 2) x 1 / 4
    size_t i = 0;
    for (int y = 2; y <= 6; ++y) {
        for (int x = 2; x <= 6; ++x, ++i) {
            EXPECT_EQ(samples[i].x, x);
            EXPECT_EQ(samples[i].y, y);
            EXPECT_EQ(samples[i].colour, PatternAt(sourceX[x - 2], sourceY[y - 2])) << x << "," << y;
        }
    }

    // The scroll moves the image on the target; MoveTo reads the same pixels.
    CTestView scrolled(1.0, 0.01, 4, 4);
    scrolled.scrollX = 3;
    scrolled.scrollY = 1;
    CBackgroundSampler sampler;
    ASSERT_TRUE(sampler.Begin(scrolled, background, nullptr));
    // Target position is content position minus scroll, cut to the 4 x 4 raster. Content columns 2
    // to 6 become -1 to 3 and are cut to 0 to 3; rows 2 to 6 become 1 to 5 and are cut to 1 to 3.
    EXPECT_EQ(sampler.GetTargetRect(), (CRectangle{0, 1, 3, 3}));
    EXPECT_EQ(sampler.MoveTo(1, 1), PatternAt(1, 0)); // content (4, 2)
    EXPECT_EQ(sampler.MoveTo(3, 3), PatternAt(3, 0)); // content (6, 4)
    // Alpha 0 marks a pixel without image. This one lies above the image; the next would be inside
    // it, at content (2, 3), but is left of the raster.
    EXPECT_EQ(sampler.MoveTo(0, 0).alpha, 0);
    EXPECT_EQ(sampler.MoveTo(-1, 2).alpha, 0);
}

TEST_F(BackgroundTest, SamplesCarryTheImageAlpha)
{
    const CTestView view(1.0, 0.01);
    CBackground background;
    LoadPattern(background, {0, 0, 1, 1}, true);
    CBackgroundSampler sampler;
    ASSERT_TRUE(sampler.Begin(view, background, nullptr));
    EXPECT_EQ(sampler.MoveTo(0, 0).alpha, 100);
    // The placement's right edge falls on pixel 8, one past the raster, so the last source column
    // with its alpha of 103 is not reached.
    EXPECT_EQ(sampler.MoveTo(7, 7).alpha, 102); // source column 7 x 3 / 8 = 2
}

TEST_F(BackgroundTest, AnExcludedRectangleIsLeftOut)
{
    const CTestView view(1.0, 0.01);
    CBackground background;
    LoadPattern(background, {0, 0, 1, 1});
    const CRectangle excluded{2, 3, 4, 5};
    const std::vector<CBackgroundSample> samples = Walk(view, background, &excluded);
    // The rectangle includes its corners: columns 2 to 4 and rows 3 to 5 are nine pixels.
    EXPECT_EQ(samples.size(), 64u - 9u);
    for (const CBackgroundSample& s : samples)
        EXPECT_FALSE(excluded.ContainsPoint(s.x, s.y)) << s.x << "," << s.y;

    CBackgroundSampler sampler;
    ASSERT_TRUE(sampler.Begin(view, background, &excluded));
    // The exclusion holds for single lookups as well as for the walk. Outside it, a 24-bit image
    // reads as fully opaque.
    EXPECT_EQ(sampler.MoveTo(3, 4).alpha, 0);
    EXPECT_EQ(sampler.MoveTo(1, 4).alpha, 255);
}

TEST_F(BackgroundTest, NoPixelsOrHiddenDrawsNothing)
{
    CTestView target(1.0, 0.01);
    target.SetColor(1, 2, 3, 255);
    target.FillRect(CRectangle{0, 0, 7, 7});

    CBackground empty;
    CBackground hidden;
    LoadPattern(hidden, {0, 0, 1, 1});
    hidden.SetShown(false);
    // Nothing to draw for two different reasons: one background has no image, the other has one
    // but is hidden.
    for (const CBackground* background : {&empty, &hidden}) {
        EXPECT_TRUE(Walk(target, *background).empty());
        background->PaintTo(target, target, nullptr);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                uint8_t r, g, b;
                target.GetPixel(x, y, r, g, b);
                // The fill cannot be mistaken for the pattern, whose blue is 7 throughout.
                ASSERT_EQ((CRgba{r, g, b, 255}), (CRgba{1, 2, 3, 255}));
            }
        }
    }
}

TEST_F(BackgroundTest, PaintToDrawsTheSamplesOutsideTheExclusion)
{
    CTestView target(1.0, 0.01);
    target.SetColor(1, 2, 3, 255);
    target.FillRect(CRectangle{0, 0, 7, 7});
    // Changed after the fill, so the fill itself is opaque. PaintTo leaves the target's current
    // alpha at 255, and code that draws afterwards must set its own again.
    target.color.alpha = 17;
    CBackground background;
    LoadPattern(background, {0.25, 0.25, 1, 1});
    // Overlaps the image's corner, which begins at pixel 2: (2, 2) keeps the fill, while (4, 2) is
    // painted.
    const CRectangle excluded{0, 0, 3, 3};

    background.PaintTo(target, target, &excluded);
    EXPECT_EQ(target.color.alpha, 255);
    CBackgroundSampler sampler;
    ASSERT_TRUE(sampler.Begin(target, background, &excluded));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t r, g, b;
            target.GetPixel(x, y, r, g, b);
            // The sampler serves as the reference for the painting: where it reports alpha 0,
            // outside the image or inside the exclusion, the fill must still be there.
            const CRgba expected =
                sampler.MoveTo(x, y).alpha != 0 ? sampler.MoveTo(x, y) : CRgba{1, 2, 3, 255};
            EXPECT_EQ((CRgba{r, g, b, 255}), expected) << x << "," << y;
        }
    }
}

TEST_F(BackgroundTest, DegeneratePlacementsDoNotCrash)
{
    const CTestView view(1.0, 0.01);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct CCase {
        const char* what;
        CBackgroundPlacement placement;
        size_t samples;
    };
    const CCase cases[] = {
        {"one pixel", {0.5, 0.5, 0.5, 0.5}, 1},    {"one column", {0.25, 0, 0.25, 1}, 8},
        {"reversed", {0.75, 0.75, 0.25, 0.25}, 0}, {"not a number", {nan, nan, nan, nan}, 1},
        {"infinite", {-inf, -inf, inf, inf}, 64},  {"huge", {-1e300, -1e300, 1e300, 1e300}, 64},
        {"far outside", {5, 5, 6, 6}, 0},
    };
    CBackground background;
    ASSERT_TRUE(background.LoadFromBytes(EncodedImage(4, 2)));
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        background.SetPlacement(c.placement);
        const std::vector<CBackgroundSample> samples = Walk(view, background);
        EXPECT_EQ(samples.size(), c.samples);
        CTestView target(1.0, 0.01);
        background.PaintTo(target, target, nullptr);
        double dx, dy;
        // The results of the drag and the zoom are not checked; the calls only have to return for
        // such placements.
        background.BeginDrag(0.5, 0.5);
        background.MoveImage(view, dx, dy, 0.6, 0.6);
        // Put back because the drag may have changed it, so the zoom also starts from the
        // degenerate placement.
        background.SetPlacement(c.placement);
        background.ZoomAt(view, 1.5, 0.5, 0.5);
    }

    // A one-pixel image has a single source pixel for every target pixel.
    ASSERT_TRUE(background.LoadFromBytes(EncodedImage(1, 1)));
    // With one source pixel the last index is 0, so the mapping multiplies by zero and each target
    // pixel reads (0, 0).
    background.SetPlacement({0, 0, 1, 1});
    for (const CBackgroundSample& s : Walk(view, background))
        EXPECT_EQ(s.colour, PatternAt(0, 0));
}

TEST_F(BackgroundTest, AWalkOnAnotherThreadSeesWholeChanges)
{
    CBackground background;
    LoadPattern(background, {0, 0, 1, 1});
    const std::vector<uint8_t> other = EncodedImage(3, 5);
    std::atomic<bool> done{false};
    // The painter has a target of its own, and the main thread uses a separate view, so the
    // background is the only drawing object the two threads share.
    std::thread painter([&] {
        CTestView target(1.0, 0.02);
        while (!done.load())
            background.PaintTo(target, target, nullptr);
    });
    const CTestView view(1.0, 0.02);
    for (int i = 0; i < 200; ++i) {
        background.BeginDrag(0.5, 0.5);
        double dx, dy;
        background.MoveImage(view, dx, dy, 0.5 + (i % 7) * 0.01, 0.5);
        background.ZoomAt(view, i % 2 ? 0.8 : 1.25, 0.5, 0.5);
        if (i % 50 == 0) {
            // Passes 0 and 100 load the 4 x 2 image, 50 and 150 the 3 x 5 one. The pixel buffer
            // thus changes its dimensions while the painter may be walking it.
            ASSERT_TRUE(background.LoadFromBytes(i % 100 ? other : EncodedImage(4, 2)));
        }
        background.SetShown(i % 3 != 0);
    }
    // Must come before the join, since the painter leaves its loop only when it sees the flag.
    done = true;
    painter.join();
}

} // namespace
