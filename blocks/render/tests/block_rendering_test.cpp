/*
 * Checks how a block's cells become pixels and icons. UpdateBuffer runs the block's Go step into a
 * grating, which Commit turns into a buffer of weights; PaintBuffer then mixes the block's colour
 * pair by those weights onto a surface or into a cell grid. The tests take this path stage by
 * stage, some calling one stage alone with hand-made input and some running it as a whole. Buffer
 * state links the stages: it decides whether a render is skipped and whether painting may start.
 * The last groups cover colour pair options and the icon data URI.
 */
#include "blocks/render/block_rendering.h"
#include "blocks/render/icon.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "blocks/block.h"
#include "blocks/document_services.h"
#include "blocks/types/solid_block.h"
#include "blocks/testing/test_document.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

namespace {

// A block whose render step is scripted: it writes two cells, or fails, or
// sets the paint thread's interrupt flag while it runs.
class CProbeBlock : public CBlock {
public:
    // Stands in for the real render step. The counters and flags are read and applied before any
    // exit, so a failing or interrupted run is still counted.
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase&,
            CBackgroundThreadPaintBase* thread, EBufferObject, EUpdateUrgency, const CUpdateUrgency*,
            const CRectangle* clip) override
    {
        ++calls;
        if (thread != nullptr) {
            progressActiveAtStart = thread->progress.active;
            // Sets the flag but carries on and returns success, so only the caller's own look at
            // the interrupt can make it drop the result.
            if (interrupt)
                thread->SetInterrupt();
        }
        if (!succeed)
            return false;
        // A call that asks for bounds succeeds here with the bounds and the grating left
        // untouched.
        if (outBounds != nullptr)
            return true;
        // The corners are inclusive, which gives three columns by two rows. Only two of the six
        // cells are set below, so the tests can also check that the others stay absent.
        if (!grating.SetRect(10, 20, 12, 21, clip))
            return false;
        CGratingCellRef a = grating.At(10, 20);
        // The normal is of unit length (0.36 + 0.64 = 1) and leans towards +x, so light from the
        // side gives this cell another weight than the flat one below.
        a.weightState = a.normalState = GratingDirect;
        a.weight = 0.25;
        a.normal = {0.6, 0.0, 0.8};
        a.secondValue = 7;
        CGratingCellRef b = grating.At(12, 21);
        // Carries a different weight state from the first cell; Commit must count both as present.
        b.weightState = GratingCopied;
        b.normalState = GratingDirect;
        b.weight = 1.0;
        b.normal = {0.0, 0.0, 1.0};
        return true;
    }

    int calls = 0;
    bool succeed = true;
    bool interrupt = false;
    // Stays -1 when Go was never called with a thread, which keeps that case apart from a counter
    // that was found cleared (0).
    int32_t progressActiveAtStart = -1;
};

// A block with a second channel that turns the second value into red.
class CSecondChannelBlock : public CProbeBlock {
public:
    bool HasSecondChannel() const override { return true; }
    void AdjustColorByWeight(uint8_t& red, uint8_t&, uint8_t&, uint8_t&, double second) const override
    {
        // Replaces red outright and leaves the other channels alone, so a test can tell from red
        // whether the second value arrived: 7 in the cell gives red 7.
        red = static_cast<uint8_t>(second);
    }
};

// Takes surface coordinates, not scrolled ones: with scrollX at 100, the block's x of 103 is read
// back here as x = 3.
CRgba PixelAt(const CPaint& surface, int x, int y)
{
    CRgba c;
    surface.GetPixelRGBA(x, y, c.red, c.green, c.blue, c.alpha);
    return c;
}

// A 4 x 4 surface whose pixels keep the alpha written (blend Replace), every
// pixel set to the background colour.
void PrepareSurface(CPaintNormal& surface, CRgba background)
{
    surface.SetAlphaEnabled(true);
    surface.SetSize(4, 4);
    surface.scrollX = surface.scrollY = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            surface.SetPixel(x, y, background.red, background.green, background.blue, background.alpha);
}

// Keeps unread bits in a shift register, adding six for each character and taking a byte off as
// soon as eight are there. Decoding ends at the first character outside the alphabet, such as the
// padding sign.
std::vector<uint8_t> DecodeBase64(const CString& text)
{
    auto value = [](char16_t c) -> int {
        if (c >= u'A' && c <= u'Z')
            return c - u'A';
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 26;
        if (c >= u'0' && c <= u'9')
            return c - u'0' + 52;
        if (c == u'+')
            return 62;
        if (c == u'/')
            return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int n = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const int v = value(text[i]);
        if (v < 0)
            break;
        // Old bits may run off the top of the unsigned value without harm, because fewer than 14
        // of the low bits are ever still needed.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        n += 6;
        if (n >= 8) {
            n -= 8;
            // The cast drops bits that were already output. For "Qk" the values 16 and 36 give 16
            // x 64 + 36 = 1060 with n = 12; n falls to 4 and 1060 >> 4 is 66, the letter B.
            out.push_back(static_cast<uint8_t>(bits >> n));
        }
    }
    return out;
}

// Copies the bytes because BMP header fields sit at offsets such as 2 and 10, which are not
// aligned for a 32-bit read. The value comes out in the host's byte order, so the expected numbers
// hold on a little-endian machine. The caller must make sure that four bytes exist from the offset
// on.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Sets the zoom alone; everything else in the view keeps its default.
CPaintNormalBase ViewAt(double zoom)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    return view;
}

} // namespace

// ---------------------------------------------------------------------------
// Colour modes

TEST(ColorModes, PixelValues)
{
    // The hue row at full strength can be worked out in HSL: grey 128 has lightness 128 / 255 =
    // 0.502, and with hue 0 and saturation 1 the channels spread to 1.0 and 0.004, which are 255
    // and 1.
    struct Case {
        const char* name;
        int32_t mode;
        // The fill uses values that the expected colours mostly lack, above all in alpha, so a
        // pixel that was not painted is told from one that was.
        CRgba background;
        double weight;
        // The modes round differently. A gradient truncates (255 x 0.5 = 127.5 gives 127), while
        // dye alpha rounds (127.5 gives 128). The transparency rows without a setup use the
        // block's default ramp, where alpha falls from 255 at weight 0 through 153 to 51 at weight
        // 1.
        CRgba expected;
        // Null leaves the block at its defaults. A plain function pointer is enough because the
        // lambdas in the table capture nothing.
        void (*setup)(CBlock&);
    } cases[] = {
        {"gradient half way black to white",
         ColorModeGradient,
         {9, 9, 9, 9},
         0.5,
         {127, 127, 127, 255},
         [](CBlock& b) {
             b.colorPair = CColorPair{{0, 0, 0, 255}, {255, 255, 255, 255}, {}};
         }},
        {"gradient keeps its own alpha",
         ColorModeGradient,
         {9, 9, 9, 9},
         0.25,
         {10, 20, 30, 100},
         [](CBlock& b) {
             b.colorPair = CColorPair{{10, 20, 30, 100}, {10, 20, 30, 100}, {}};
         }},
        {"transparency weight 0", ColorModeTransparency, {9, 9, 9, 9}, 0.0, {128, 128, 128, 255}, nullptr},
        {"transparency weight 0.5", ColorModeTransparency, {9, 9, 9, 9}, 0.5, {128, 128, 128, 153}, nullptr},
        {"transparency weight 1", ColorModeTransparency, {9, 9, 9, 9}, 1.0, {128, 128, 128, 51}, nullptr},
        {"transparency beyond the ramp is clamped",
         ColorModeTransparency,
         {9, 9, 9, 9},
         -3.0,
         {128, 128, 128, 255},
         nullptr},
        {"transparency NaN parameter",
         ColorModeTransparency,
         {9, 9, 9, 9},
         1.0,
         {128, 128, 128, 0},
         [](CBlock& b) { b.transparency2 = std::nan(""); }},
        {"dye half way rounds", ColorModeDye, {9, 9, 9, 9}, 0.5, {100, 100, 200, 128}, nullptr},
        {"dye at weight 1", ColorModeDye, {9, 9, 9, 9}, 1.0, {100, 100, 200, 255}, nullptr},
        {"darken scales each channel",
         ColorModeBrightness,
         {100, 101, 255, 9},
         1.0,
         {50, 50, 127, 200},
         [](CBlock& b) { b.brighten = false, b.brightness = 0.5; }},
        {"brighten fully gives white",
         ColorModeBrightness,
         {100, 50, 20, 9},
         1.0,
         {255, 255, 255, 200},
         nullptr},
        {"brightness weight 0 keeps the pixel",
         ColorModeBrightness,
         {100, 50, 20, 9},
         0.0,
         {100, 50, 20, 200},
         nullptr},
        {"hue weight 0 keeps the pixel", ColorModeHue, {90, 60, 30, 9}, 0.0, {90, 60, 30, 200}, nullptr},
        {"hue full strength",
         ColorModeHue,
         {128, 128, 128, 9},
         1.0,
         {255, 1, 1, 200},
         [](CBlock& b) { b.hue = 0.0, b.hueStrength = 1.0; }},
        {"unknown mode paints nothing", 9, {9, 8, 7, 6}, 1.0, {9, 8, 7, 6}, nullptr},
    };
    for (const Case& c : cases) {
        CProbeBlock block;
        block.colorMode = c.mode;
        if (c.setup != nullptr)
            c.setup(block);
        CPaintNormal surface;
        PrepareSurface(surface, c.background);
        surface.color.alpha = 200; // the alpha that modes 1 and 2 write
        block.PaintPixel(surface, 1, 2, false, c.weight, 0.0);
        EXPECT_EQ(PixelAt(surface, 1, 2), c.expected) << c.name;
        // A second pixel is checked as well, to show that painting one pixel leaves its neighbours
        // alone.
        EXPECT_EQ(PixelAt(surface, 0, 0), c.background) << c.name;
    }
}

TEST(ColorModes, TransparencyRamp)
{
    CProbeBlock block;
    block.colorMode = ColorModeTransparency;
    // The weight runs linearly between the two transparencies, and alpha is 255 x (1 -
    // transparency). Weight 0.25 gives 0.2 + 0.8 x 0.25 = 0.4, so alpha is 153.
    block.transparency1 = 0.2;
    block.transparency2 = 1.0;
    CPaintNormal surface;
    PrepareSurface(surface, {0, 0, 0, 0});
    const double weights[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    const uint8_t alphas[] = {204, 153, 102, 51, 0};
    for (int i = 0; i < 5; ++i) {
        // Five weights do not fit in one row of the 4 x 4 surface, so the fifth goes to the start
        // of the second row.
        block.PaintPixel(surface, i % 4, i / 4, false, weights[i], 0.0);
        EXPECT_EQ(PixelAt(surface, i % 4, i / 4).alpha, alphas[i]) << weights[i];
    }
}

TEST(ColorModes, PixelFollowsScrollAndStaysInside)
{
    CProbeBlock block;
    block.colorPair = CColorPair{{1, 2, 3, 255}, {1, 2, 3, 255}, {}};
    CPaintNormal surface;
    PrepareSurface(surface, {0, 0, 0, 0});
    // From here on PaintPixel's coordinates are shifted by the scroll: (103, 201) lands on surface
    // pixel (3, 1).
    surface.scrollX = 100;
    surface.scrollY = 200;
    block.PaintPixel(surface, 103, 201, false, 0.0, 0.0);
    EXPECT_EQ(PixelAt(surface, 3, 1), (CRgba{1, 2, 3, 255}));
    // The first three points miss the surface by a single pixel on the left, right and bottom. In
    // the last one, INT32_MIN - 200 does not fit in 32 bits, so taking off the scroll must not
    // wrap round to a pixel inside.
    for (auto [x, y] : {std::pair{99, 200}, {104, 200}, {100, 204}, {INT32_MAX, INT32_MIN}}) {
        block.PaintPixel(surface, x, y, false, 0.0, 0.0); // outside: nothing, no crash
    }
    int painted = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            painted += PixelAt(surface, x, y).alpha != 0;
    // Exactly one pixel with alpha shows that none of the outside points was wrapped or clamped
    // onto the surface.
    EXPECT_EQ(painted, 1);
}

TEST(ColorModes, ShiftBrightness)
{
    // Negative k scales the channels towards black and truncates: at -0.5, 21 becomes 10.5 and
    // then 10. Values beyond -1 and 1 act like -1 and 1, and NaN leaves the colour as it was.
    struct Case {
        CRgba in;
        double k;
        CRgba out;
    } cases[] = {
        {{10, 20, 30, 0}, 0.0, {10, 20, 30, 0}},          {{10, 20, 30, 0}, -1.0, {0, 0, 0, 0}},
        {{10, 21, 31, 0}, -0.5, {5, 10, 15, 0}},          {{10, 20, 30, 0}, 1.0, {255, 255, 255, 0}},
        {{10, 20, 30, 0}, 7.0, {255, 255, 255, 0}},       {{10, 20, 30, 0}, -7.0, {0, 0, 0, 0}},
        {{10, 20, 30, 0}, std::nan(""), {10, 20, 30, 0}},
    };
    for (const Case& c : cases) {
        CRgba v = c.in;
        ShiftBrightness(v.red, v.green, v.blue, c.k);
        EXPECT_EQ(v, c.out) << c.k;
    }
    // Brightening raises the lightness and keeps the hue's order of channels.
    uint8_t r = 200, g = 100, b = 50;
    ShiftBrightness(r, g, b, 0.5);
    EXPECT_GT(r, 200);
    EXPECT_GT(g, 100);
    EXPECT_GT(b, 50);
    EXPECT_GE(r, g);
    EXPECT_GE(g, b);
}

// ---------------------------------------------------------------------------
// Commit

TEST(Commit, WeightsByTopTypeAndLight)
{
    // With top type 1 the expected weights follow (nx x lightX + ny x lightY + offset + 1) / 2,
    // with the normal's z left out. Light (1, 0) on the tilted cell gives (0.6 + 1) / 2 = 0.8 and
    // on the flat cell 0.5. The offset is 0 for light of length 1 and 0.5 for light of length 0,
    // where both cells get 1.5 / 2 = 0.75.
    struct Case {
        const char* name;
        int32_t topType;
        double lightX, lightY;
        double weightA, weightB; // the cell with normal (0.6, 0, 0.8), the flat cell
    } cases[] = {
        {"own weights", 0, 0.3, 0.3, 0.25, 1.0},
        {"light from +x", 1, 1.0, 0.0, 0.8, 0.5},
        {"light on the diagonal: offset 0", 1, std::sqrt(0.5), std::sqrt(0.5), (0.6 * std::sqrt(0.5) + 1) / 2,
         0.5},
        {"light from above: offset 0.5", 1, 0.0, 0.0, 0.75, 0.75},
    };
    for (const Case& c : cases) {
        CProbeBlock block;
        block.topType = c.topType;
        block.lightX = c.lightX;
        block.lightY = c.lightY;
        CGrating_ grating(&block);
        // Go is called directly, so Commit is tested without UpdateBuffer's skip rules and
        // interrupt checks. A null bounds pointer is needed for the probe to write its cells.
        block.Go(grating, nullptr, ViewAt(1), nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr,
                 nullptr);
        CBlockBuffer buffer;
        // Gives the buffer a transform to lose: the cells are rendered afresh, so Commit must
        // reset it to identity.
        buffer.transform.Translate(5, 5);
        Commit(buffer, grating, block);
        EXPECT_EQ(buffer.state, BufferRendered) << c.name;
        EXPECT_TRUE(buffer.transform.IsIdentity()) << c.name;
        EXPECT_EQ(buffer.cells.left, 10);
        EXPECT_EQ(buffer.cells.bottom, 21);
        const CBufferCell& a = buffer.cells.At(10, 20);
        const CBufferCell& b = buffer.cells.At(12, 21);
        EXPECT_TRUE(a.present && b.present) << c.name;
        // This cell lies inside the rectangle but was never set by Go.
        EXPECT_FALSE(buffer.cells.At(11, 20).present) << c.name;
        EXPECT_DOUBLE_EQ(a.weight, c.weightA) << c.name;
        EXPECT_DOUBLE_EQ(b.weight, c.weightB) << c.name;
        EXPECT_FALSE(buffer.hasSecondChannel);
    }
}

TEST(Commit, SecondChannelAndStaleCells)
{
    CSecondChannelBlock block;
    CGrating_ grating(&block);
    block.Go(grating, nullptr, ViewAt(1), nullptr, BufferObjectRender, UpdateUrgencyFull, nullptr, nullptr);
    CBlockBuffer buffer;
    // A previous render over the same rectangle leaves nothing behind.
    buffer.SetRect(10, 20, 12, 21);
    buffer.cells.At(11, 20) = CBufferCell{true, 0.9};
    Commit(buffer, grating, block);
    EXPECT_TRUE(buffer.hasSecondChannel);
    EXPECT_FALSE(buffer.cells.At(11, 20).present);
    ASSERT_EQ(buffer.secondValues.rows.GetCount(), 2);
    EXPECT_EQ(buffer.secondValues.At(10, 20), 7.0);
    // A cell that is not present reads as 0 in the second values too.
    EXPECT_EQ(buffer.secondValues.At(11, 20), 0.0);
}

// The commit walks rows that lie in one block as plain arrays and any other
// row a segment at a time: rows wider than one segment give the same buffer
// either way, for each way a top type turns a cell into a weight.
TEST(Commit, SegmentedRowsAsOneBlockRows)
{
    constexpr int kWidth = 1500; // past the first segment's 1024 cells
    constexpr int kHeight = 2;
    // Rebuilds each row by growing an empty one to the same length, which leaves it in several
    // segments, and moves it into the plane in place of the old one. The values stay the same and
    // only the storage changes.
    const auto segmented = [](auto& plane) {
        for (int r = 0; r < kHeight; ++r) {
            auto& row = plane.Row(r);
            std::remove_reference_t<decltype(row)> copy;
            copy.SetSize(row.GetCount());
            for (int c = 0; c < row.GetCount(); ++c)
                copy[c] = row[c];
            row = std::move(copy);
        }
    };
    struct Case {
        const char* name;
        int32_t topType;
        uint32_t planes;
    } cases[] = {
        {"own weights and second values", 0, GratingPlanesAll},
        {"own weights without second values", 0, GratingPlaneNormals},
        {"shaded normals", 1, GratingPlanesAll},
        {"flat shading without normals", 1, GratingPlaneSecondValues},
    };
    for (const Case& c : cases) {
        CSecondChannelBlock block;
        block.topType = c.topType;
        block.lightX = 0.3;
        block.lightY = -0.4;
        CGrating_ grating(&block);
        // The last argument picks the planes the grating holds, which is what sends Commit down
        // its different ways of finding a weight.
        ASSERT_TRUE(grating.SetRect(0, 0, kWidth - 1, kHeight - 1, nullptr, c.planes));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                CGratingCellRef cell = grating.At(x, y);
                // Cycles through all four state values, so that one cell in four is not present.
                // The normal state below runs on a cycle of three, so set and unset normals meet
                // every weight state.
                cell.weightState = static_cast<uint8_t>((x + y) % 4);
                cell.normalState = static_cast<uint8_t>(x % 3 == 0 ? GratingNotSet : GratingDirect);
                cell.weight = x * 0.001 + y;
                cell.secondValue = 1000.0 - x;
                cell.normal = {0.001 * (x % 700), -0.0005 * (x % 900), 0.5};
            }
        }
        CBlockBuffer whole;
        // Must run before the rows are split, since both commits read the same grating.
        Commit(whole, grating, block);
        segmented(grating.states);
        segmented(grating.weights);
        if (grating.HasPlane(GratingPlaneNormals))
            segmented(grating.normals);
        if (grating.HasPlane(GratingPlaneSecondValues))
            segmented(grating.secondValues);
        // Guards the test itself: if the rows still lay in one block, both commits would take the
        // same path and the comparison would prove nothing.
        ASSERT_EQ(grating.states.Row(0).ContiguousData(kWidth), nullptr) << c.name;
        CBlockBuffer bySegments;
        Commit(bySegments, grating, block);
        ASSERT_EQ(bySegments.cells.width, kWidth) << c.name;
        ASSERT_EQ(bySegments.secondValues.rows.GetCount(), kHeight) << c.name;
        // Differences are counted and reported once, instead of up to 3000 separate failures for
        // one broken case.
        int mismatches = 0;
        int present = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const CBufferCell& a = whole.cells.At(x, y);
                const CBufferCell& b = bySegments.cells.At(x, y);
                present += a.present ? 1 : 0;
                mismatches += a.present != b.present || a.weight != b.weight ||
                              whole.secondValues.At(x, y) != bySegments.secondValues.At(x, y);
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
        // The width is a multiple of four, so each row has exactly 375 absent cells, and 3000 x 3
        // / 4 = 2250 are present. A missing normal does not make a cell absent.
        EXPECT_EQ(present, kWidth * kHeight * 3 / 4) << c.name;
        // The second values are the grating's only with the block's own weights.
        const bool taken = c.topType == 0 && (c.planes & GratingPlaneSecondValues) != 0;
        // Column 1201 lies past the first segment, and 1201 % 4 = 1 makes it present, so its
        // expected value is -201. Column 1200 has state 0 and must read 0.
        EXPECT_EQ(bySegments.secondValues.At(1201, 0), taken ? 1000.0 - 1201 : 0.0) << c.name;
        EXPECT_EQ(bySegments.secondValues.At(1200, 0), 0.0) << c.name; // not present
    }
}

// ---------------------------------------------------------------------------
// Rendering a buffer

TEST(UpdateBuffer, SkipRules)
{
    // A rendered buffer is kept at any urgency listed here, held or not. An approximate one is
    // rendered again only when the urgency is above a draft and no hold is set. One that must
    // render does so even under a hold.
    struct Case {
        int32_t state;
        EUpdateUrgency urgency;
        bool held;
        bool renders;
    } cases[] = {
        {BufferRendered, UpdateUrgencyDraft, false, false},
        {BufferRendered, UpdateUrgencyFull, false, false},
        {BufferRendered, UpdateUrgencyBurst, true, false},
        {BufferApproximate, UpdateUrgencyDraft, false, false},
        {BufferApproximate, UpdateUrgencyFull, true, false},
        {BufferApproximate, UpdateUrgencyFull, false, true},
        {BufferApproximate, UpdateUrgencyDragPreview, false, true},
        {BufferMustRender, UpdateUrgencyDraft, true, true},
    };
    for (const Case& c : cases) {
        CProbeBlock block;
        block.renderBuffer.state = c.state;
        CUpdateUrgency record;
        record.SetHold(c.held);
        // A skipped render also returns true: the result says that the buffer can be used, not
        // that work was done. The call count below tells the two apart.
        EXPECT_TRUE(block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, c.urgency, &record, nullptr));
        EXPECT_EQ(block.calls, c.renders ? 1 : 0) << c.state << " " << c.urgency << " " << c.held;
        // What a draft renders stays approximate (it is of reduced scale).
        const int32_t rendered = c.urgency == UpdateUrgencyDraft ? BufferApproximate : BufferRendered;
        EXPECT_EQ(block.renderBuffer.state, c.renders ? rendered : c.state);
    }
}

TEST(UpdateBuffer, FailuresLeaveTheBufferToRender)
{
    // An unusable curve stops before the render step.
    CProbeBlock unusable;
    AddCurve(unusable, {{0, 0}, {1, 1}}); // closed with two points: state 1
    EXPECT_FALSE(
        unusable.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(unusable.calls, 0);

    CProbeBlock failing;
    failing.succeed = false;
    // Starts from an approximate buffer to show that a failed render also gives up the older
    // result, so it cannot be painted as if it were current.
    failing.renderBuffer.state = BufferApproximate;
    EXPECT_FALSE(
        failing.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(failing.renderBuffer.state, BufferMustRender);

    // An interrupt set during the render step: the result is thrown away.
    CBackgroundThreadPaintBase thread;
    // Leaves a non-zero count behind, so that the 0 seen by Go must come from UpdateBuffer
    // clearing it.
    thread.progress.Reset(5, 3);
    CProbeBlock interrupted;
    interrupted.interrupt = true;
    EXPECT_FALSE(interrupted.UpdateBuffer(BufferObjectRender, ViewAt(1), &thread, UpdateUrgencyFull, nullptr,
                                          nullptr));
    EXPECT_EQ(interrupted.progressActiveAtStart, 0); // the counter was cleared first
    EXPECT_EQ(interrupted.renderBuffer.state, BufferMustRender);
    EXPECT_FALSE(interrupted.PaintBuffer(nullptr, nullptr, BufferObjectRender, &thread));

    // Invalid targets, and the temporary target while the paint thread has none.
    CProbeBlock block;
    // The targets 4 and -1 lie just outside the valid range. The call count of 0 further down
    // shows that a bad target is turned away before the render step.
    EXPECT_FALSE(block.UpdateBuffer(static_cast<EBufferObject>(4), ViewAt(1), nullptr, UpdateUrgencyFull,
                                    nullptr, nullptr));
    EXPECT_FALSE(block.UpdateBuffer(static_cast<EBufferObject>(-1), ViewAt(1), nullptr, UpdateUrgencyFull,
                                    nullptr, nullptr));
    EXPECT_FALSE(
        block.UpdateBuffer(BufferObjectTemporary, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(block.calls, 0);
}

TEST(UpdateBuffer, TargetsChooseTheirBuffer)
{
    CProbeBlock block;
    CBlockBuffer shared;
    // The temporary target is a pointer shared by all blocks, not a member of the block. It is set
    // back to null as soon as the update is done, since it points to a local of this test and
    // other tests expect it to be unset.
    SetSharedTemporaryBuffer(&shared);
    EXPECT_TRUE(
        block.UpdateBuffer(BufferObjectTemporary, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    SetSharedTemporaryBuffer(nullptr);
    EXPECT_EQ(shared.state, BufferRendered);
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
    EXPECT_EQ(block.iconBuffer.state, BufferMustRender);
    // The cell form of the icon target fills the same icon buffer as the plain icon target.
    EXPECT_TRUE(
        block.UpdateBuffer(BufferObjectIconCells, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    EXPECT_EQ(block.iconBuffer.state, BufferRendered);
    EXPECT_EQ(block.renderBuffer.state, BufferMustRender);
}

// ---------------------------------------------------------------------------
// Painting a buffer

TEST(PaintBuffer, CellsTakeTheGradientColourAndTheOwner)
{
    CSecondChannelBlock block;
    block.colorMode = ColorModeTransparency; // not applied to cells
    block.colorPair = CColorPair{{0, 0, 0, 0}, {200, 100, 40, 255}, {}};
    CPaintCellGrid grid;
    EXPECT_FALSE(block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr)); // state 1
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    // Has to come after UpdateBuffer, because a commit resets the transform to identity.
    block.renderBuffer.transform.Translate(3, 4);
    EXPECT_FALSE(block.PaintBuffer(nullptr, nullptr, BufferObjectRender, nullptr)); // nowhere to paint
    ASSERT_TRUE(block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr));
    EXPECT_EQ(grid.left, 10);
    EXPECT_EQ(grid.top, 20);
    EXPECT_EQ(grid.right, 12);
    EXPECT_EQ(grid.bottom, 21);
    EXPECT_EQ(grid.transform.translateX, 3);
    const CPaintCell& a = grid.At(10, 20);
    EXPECT_EQ(a.state, 1);
    EXPECT_EQ(a.owner, &block);
    // weight 0.25: 200 x 0.25 = 50, but the second channel's value 7 replaces red.
    EXPECT_EQ(a.red, 7);
    EXPECT_EQ(a.green, 25);
    EXPECT_EQ(a.blue, 10);
    // Alpha is mixed and truncated like the colours: 255 x 0.25 = 63.75 gives 63.
    EXPECT_EQ(a.alpha, 63);
    EXPECT_EQ(grid.At(11, 20).state, 0);
    EXPECT_EQ(grid.At(12, 21).alpha, 255);
}

// A weight read from a file may be anything: each paints (and
// GetGradientColor gives) first x (1 - w) + second x w in each channel,
// truncated and clamped into a byte (NaN and anything not above 0 to 0,
// anything from 255 on to 255), whatever the weight before it.
TEST(PaintBuffer, EveryWeightPaintsItsGradientColour)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Neighbours matter here: the repeated 0.5, the -0.0 after 0.0 and the ordinary number after
    // NaN would each show a colour wrongly carried over from the cell before.
    const std::vector<double> weights = {0.0,  -0.0,     1.0,          0.5,         0.5,   0.25,
                                         1e-9, 0.999999, -0.3,         1.7,         1e300, -1e300,
                                         inf,  -inf,     std::nan(""), 0.123456789, 0.0};
    const CColorPair pairs[] = {{{0, 0, 0, 0}, {255, 255, 255, 255}, {}},
                                {{12, 200, 7, 255}, {250, 3, 99, 0}, {}},
                                {{128, 128, 128, 255}, {255, 255, 255, 255}, {}}};
    CProbeBlock block;
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectRender, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    const int n = static_cast<int>(weights.size());
    // The update above was needed only to bring the buffer into the rendered state; its cells are
    // replaced by one row with a cell for each weight.
    ASSERT_TRUE(block.renderBuffer.SetRect(0, 0, n - 1, 0));
    for (int x = 0; x < n; ++x)
        block.renderBuffer.cells.At(x, 0) = CBufferCell{true, weights[static_cast<size_t>(x)]};
    for (const CColorPair& pair : pairs) {
        block.colorPair = pair;
        CPaintCellGrid grid;
        ASSERT_TRUE(block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr));
        for (int x = 0; x < n; ++x) {
            const double w = weights[static_cast<size_t>(x)];
            // The formula must keep its two products. With both alphas at 255 and w = 1e300 they
            // cancel to 0, while the shorter first + (second - first) x w would give 255. An
            // infinite weight makes NaN in each channel, from opposite infinities or from 0 x
            // infinity, and so gives 0.
            const auto mix = [w](uint8_t a, uint8_t b) { return TruncateToByte(a * (1.0 - w) + b * w); };
            const CRgba expected{
                mix(pair.first.red, pair.second.red), mix(pair.first.green, pair.second.green),
                mix(pair.first.blue, pair.second.blue), mix(pair.first.alpha, pair.second.alpha)};
            const CPaintCell& cell = grid.At(x, 0);
            EXPECT_EQ((CRgba{cell.red, cell.green, cell.blue, cell.alpha}), expected) << "weight " << w;
            EXPECT_EQ(block.GetGradientColor(false, w, 0.0), expected) << "weight " << w;
        }
    }
}

// The grid clears every state; one beyond what memory allows stays empty,
// with a log line, instead of ending in the fatal path.
TEST(PaintBuffer, CellGridResetAndItsBound)
{
    CPaintCellGrid grid;
    ASSERT_TRUE(grid.ResetToRect(0, 0, 9, 4));
    grid.SetCell(3, 2, 1, 2, 3, 4, nullptr, 1);
    // The smaller rectangle still holds cell (3, 2), so its state would show through if the grid
    // only changed its size. The width is 9 - 2 + 1 = 8.
    ASSERT_TRUE(grid.ResetToRect(2, 1, 9, 4));
    EXPECT_EQ(grid.At(3, 2).state, 0);
    EXPECT_EQ(grid.width, 8);
    testing::internal::CaptureStderr();
    // Asks for 100000 x 100000, or ten billion cells. After the refusal the grid must be empty and
    // not keep its former size.
    EXPECT_FALSE(grid.ResetToRect(0, 0, 99999, 99999));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not painted"), std::string::npos);
    EXPECT_EQ(grid.height, 0);
    EXPECT_EQ(grid.rows.GetCount(), 0);
}

TEST(PaintBuffer, StopsWhenThePaintThreadSaysSo)
{
    CProbeBlock block;
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectIcon, ViewAt(1), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    CPaintNormal surface;
    PrepareSurface(surface, {0, 0, 0, 0});
    CBackgroundThreadPaintBase thread;
    thread.SetInterrupt();
    EXPECT_FALSE(block.PaintBuffer(&surface, nullptr, BufferObjectIcon, &thread));
    // The same paint without a thread succeeds, so the failure above came from the interrupt and
    // not from the buffer or the surface.
    EXPECT_TRUE(block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr));

    // A grid painted before keeps no painted cell of it after a stopped paint.
    CPaintCellGrid grid;
    ASSERT_TRUE(block.PaintBuffer(nullptr, &grid, BufferObjectIconCells, nullptr));
    ASSERT_EQ(grid.At(10, 20).state, 1);
    // The interrupted paint has to clear the earlier result, or the grid would go on showing cells
    // that name this block as their owner.
    EXPECT_FALSE(block.PaintBuffer(nullptr, &grid, BufferObjectIconCells, &thread));
    for (int y = grid.top; y <= grid.bottom; ++y)
        for (int x = grid.left; x <= grid.right; ++x)
            EXPECT_EQ(grid.At(x, y).state, 0) << x << ", " << y;
}

// Painting a buffer onto a surface takes a direct path where the blend would give
// the cell's colour anyway; every blend mode, alpha map, translucent colour and
// scroll must give exactly what painting cell by cell with SetPixel gives.
TEST(PaintBuffer, DirectPathMatchesPaintingCellByCell)
{
    struct Case {
        EBlendMode mode;
        bool alphaMap;
        uint8_t alpha1, alpha2;
        // The scroll decides how the 161 x 96 buffer is clipped against the 120 x 70 surface. With
        // 5000 and -300 the buffer falls wholly outside, so the fill must survive unchanged.
        int scrollX, scrollY;
        bool records;
    };
    const Case cases[] = {
        {EBlendMode::Mix, false, 255, 255, 0, 0, false},
        {EBlendMode::Mix, false, 255, 100, -7, 13, false},
        {EBlendMode::Mix, true, 128, 255, 30, -20, false},
        {EBlendMode::Replace, true, 255, 10, 5, 5, false},
        {EBlendMode::Replace, false, 200, 10, -300, 5, false},
        {EBlendMode::Composite, true, 90, 255, 3, 4, false},
        {EBlendMode::Mix, false, 255, 255, 2, 2, true},
        {EBlendMode::Mix, false, 255, 255, 5000, 0, false},
    };
    uint32_t seed = 7;
    // A small generator with a fixed start, so that every run draws the same cells. Unsigned
    // arithmetic wraps by definition, and the upper bits are used because the low ones repeat
    // after short cycles.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& k = cases[i];
        CBlockSolid block;
        block.colorPair.first = CRgba{10, 200, 30, k.alpha1};
        block.colorPair.second = CRgba{250, 20, 130, k.alpha2};
        CBlockBuffer& buffer = block.iconBuffer;
        buffer.SetRect(-10, -5, 150, 90);
        for (int r = 0; r < buffer.cells.height; ++r)
            for (int c = 0; c < buffer.cells.width; ++c)
                buffer.cells.rows[r][c] = CBufferCell{next() % 4 != 0, (next() % 5) / 4.0};
        // The cells were filled by hand, so the state is set by hand too; PaintBuffer refuses a
        // buffer that still has to be rendered.
        buffer.state = BufferRendered;

        CPaintNormal direct, reference;
        for (CPaintNormal* surface : {&direct, &reference}) {
            surface->SetSize(120, 70);
            // A new surface's pixels are undefined, and the translucent fill below
            // blends with them: start both from the same pixels.
            std::memset(surface->GetPixels(), 0, static_cast<size_t>(surface->GetStride()) * 3 * 70);
            surface->SetAlphaEnabled(k.alphaMap);
            surface->SetObjectInfoEnabled(k.records);
            surface->SetBlendMode(k.mode);
            surface->scrollX = k.scrollX;
            surface->scrollY = k.scrollY;
            surface->SetColor(40, 50, 60, 77);
            surface->FillRect(CRectangle{0, 0, 119, 69});
        }
        ASSERT_TRUE(block.PaintBuffer(&direct, nullptr, BufferObjectIcon, nullptr));
        for (int r = 0; r < buffer.cells.height; ++r)
            for (int c = 0; c < buffer.cells.width; ++c) {
                const CBufferCell& cell = buffer.cells.rows[r][c];
                if (!cell.present)
                    continue;
                const CRgba colour = block.GetGradientColor(false, cell.weight, 0);
                // SetPixel takes surface coordinates, so the scroll is taken off here. Cells
                // beyond the edges are passed on as well, which leaves the clipping to SetPixel.
                reference.SetPixel(buffer.cells.left + c - reference.scrollX,
                                   buffer.cells.top + r - reference.scrollY, colour.red, colour.green,
                                   colour.blue, colour.alpha);
            }
        // Compares whole rows including their padding, which is possible because both surfaces
        // started from the same zeroed bytes. The stride is counted in pixels of three bytes.
        const size_t bytes = static_cast<size_t>(direct.GetStride()) * 3 * direct.GetBufferHeight();
        EXPECT_EQ(std::memcmp(direct.GetPixels(), reference.GetPixels(), bytes), 0);
        if (k.alphaMap) {
            EXPECT_EQ(std::memcmp(direct.GetAlphaMap(), reference.GetAlphaMap(), 120 * 70), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Colour pairs

TEST(ColorPairs, SetDyeSettings)
{
    // Common values are truncated averages: red 10 and 21 give 15.5 and then 15, and alpha 1 and 4
    // give 2. Channels that the option does not name keep their own value in each colour.
    struct Case {
        const char* name;
        int option;
        CRgba first, second;
        CRgba expectedFirst, expectedSecond;
    } cases[] = {
        {"common colour",
         ColorOptionCommonColor,
         {10, 20, 30, 1},
         {21, 40, 61, 3},
         {15, 30, 45, 1},
         {15, 30, 45, 3}},
        {"common alpha",
         ColorOptionCommonAlpha,
         {10, 20, 30, 1},
         {21, 40, 61, 4},
         {10, 20, 30, 2},
         {21, 40, 61, 2}},
        {"common colour and alpha",
         ColorOptionCommonColorAlpha,
         {10, 20, 30, 1},
         {21, 40, 61, 4},
         {15, 30, 45, 2},
         {15, 30, 45, 2}},
        // A grey has no hue of its own: the red's hue is the common one and the grey stays grey.
        {"common hue with a grey",
         ColorOptionCommonHue,
         {255, 0, 0, 9},
         {128, 128, 128, 8},
         {255, 0, 0, 9},
         {128, 128, 128, 8}},
    };
    for (const Case& c : cases) {
        CColorPair pair{c.first, c.second, {}};
        uint8_t flags[5] = {};
        flags[c.option] = 1;
        CBlock::SetDyeSettings(pair, flags);
        EXPECT_EQ(pair.first, c.expectedFirst) << c.name;
        EXPECT_EQ(pair.second, c.expectedSecond) << c.name;
        EXPECT_EQ(pair.options[c.option], 1) << c.name;
        // Setting the same flags again changes nothing.
        pair.second = CRgba{200, 200, 200, 200};
        // The averaging happens when the flags change, not at every call; otherwise the second
        // colour set just above would be mixed with the first.
        CBlock::SetDyeSettings(pair, flags);
        EXPECT_EQ(pair.second, (CRgba{200, 200, 200, 200})) << c.name;
    }

    // Hue and saturation become common; each colour keeps its lightness.
    CColorPair pair{{200, 40, 40, 255}, {40, 40, 200, 255}, {}};
    const uint8_t flags[5] = {0, 1, 0, 0, 0};
    // Red and blue start with equal saturation but hues far apart. The result is compared within a
    // tolerance, because storing the colours as bytes shifts hue and saturation slightly.
    CBlock::SetDyeSettings(pair, flags);
    double h1, s1, l1, h2, s2, l2;
    RgbToHsl(pair.first.red, pair.first.green, pair.first.blue, h1, s1, l1);
    RgbToHsl(pair.second.red, pair.second.green, pair.second.blue, h2, s2, l2);
    EXPECT_NEAR(h1, h2, 0.01);
    EXPECT_NEAR(s1, s2, 0.02);
}

TEST(ColorPairs, ApplyDyeColour)
{
    const CRgba start{10, 20, 30, 40};
    const CRgba picked{200, 150, 100, 50};
    // An option copies just the parts it names from the picked colour; the rest stays as in the
    // starting colour, as alpha 40 does in the first row.
    struct Case {
        int option;
        CRgba expected;
    } cases[] = {
        {ColorOptionCommonColor, {200, 150, 100, 40}},
        {ColorOptionCommonAlpha, {10, 20, 30, 50}},
        {ColorOptionCommonColorAlpha, {200, 150, 100, 50}},
    };
    for (const Case& c : cases) {
        CRgba colour = start;
        uint8_t flags[5] = {};
        flags[c.option] = 1;
        ApplyDyeColour(colour, picked, flags);
        EXPECT_EQ(colour, c.expected) << c.option;
    }
    // A grey picked colour has no hue to give.
    CRgba colour = start;
    const uint8_t hue[5] = {1, 0, 0, 0, 0};
    ApplyDyeColour(colour, CRgba{90, 90, 90, 255}, hue);
    // The picked alpha of 255 must not come across either, since the hue option does not cover
    // alpha.
    EXPECT_EQ(colour, start);
}

// ---------------------------------------------------------------------------
// Icons

namespace {

void MakeTriangle(CBlock& block)
{
    block.colorPair.first = CRgba{200, 30, 60, 255};
    AddCurve(block, {{0.2, 0.2}, {0.8, 0.3}, {0.5, 0.8}});
}

} // namespace

TEST(Icon, BmpDataUri)
{
    CBlockSolid block;
    MakeTriangle(block);
    CString uri;
    block.GetIconDataUri(uri);
    const CString prefix = u"data:image/bmp;base64,";
    ASSERT_EQ(uri.Left(prefix.GetLength()), prefix);
    // Base64 turns three bytes into four characters: 6966 / 3 x 4 = 9288. As 6966 divides evenly
    // by three, there are no padding signs.
    EXPECT_EQ(uri.GetLength(), prefix.GetLength() + 9288);
    const std::vector<uint8_t> bmp = DecodeBase64(uri.Mid(prefix.GetLength()));
    // Stops the test on a wrong size, since the reads below do not check their offsets. The size
    // is a 54-byte header plus 48 x 48 x 3 = 6912 bytes of pixels.
    ASSERT_EQ(bmp.size(), 6966u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(U32(bmp, 2), 6966u);
    EXPECT_EQ(U32(bmp, 6), 0u);
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(U32(bmp, 18), 48u);
    // A positive height means that rows are stored from the bottom up, which is why the pixel
    // lookup below turns y round.
    EXPECT_EQ(U32(bmp, 22), 48u);
    EXPECT_EQ(U16(bmp, 26), 1u);
    EXPECT_EQ(U16(bmp, 28), 24u);
    EXPECT_EQ(U32(bmp, 30), 0u);
    EXPECT_EQ(U32(bmp, 34), 6912u);
    for (size_t at = 38; at < 54; at += 4)
        EXPECT_EQ(U32(bmp, at), 0u) << at;
    // Bottom-up rows of blue, green, red: the centre is the block's colour,
    // the corner the white background.
    auto pixel = [&](int x, int y) {
        // A row takes 48 x 3 = 144 bytes, already a multiple of four, so BMP's row padding adds
        // nothing. Pixel (0, 0) is in the last stored row, at 54 + 47 x 144 = 6822.
        const size_t at = 54 + (static_cast<size_t>(47 - y) * 48 + x) * 3;
        return CRgba{bmp[at + 2], bmp[at + 1], bmp[at], 255};
    };
    EXPECT_EQ(pixel(24, 22), (CRgba{200, 30, 60, 255}));
    EXPECT_EQ(pixel(0, 0), (CRgba{255, 255, 255, 255}));
    EXPECT_EQ(pixel(47, 47), (CRgba{255, 255, 255, 255}));
}

TEST(Icon, NoIconWhenTheBlockDoesNotRender)
{
    CBlockSolid block;
    // Two points make a closed curve unusable, so the render fails. The caller's string has to be
    // emptied then, not left with the old icon.
    AddCurve(block, {{0.2, 0.2}, {0.8, 0.3}});
    CString uri = u"old";
    block.GetIconDataUri(uri);
    EXPECT_TRUE(uri.IsEmpty());
}

// The icon render rebuilds outlines that were built for another view.
TEST(Icon, SameIconAfterARenderAtAnotherView)
{
    CBlockSolid reference;
    MakeTriangle(reference);
    CString expected;
    reference.GetIconDataUri(expected);

    CBlockSolid block;
    MakeTriangle(block);
    // Leaves the icon buffer marked as rendered and the outlines built for zoom 0.2. The icon must
    // still match that of a fresh block, so neither may simply be reused.
    ASSERT_TRUE(
        block.UpdateBuffer(BufferObjectIcon, ViewAt(0.2), nullptr, UpdateUrgencyFull, nullptr, nullptr));
    CString uri;
    block.GetIconDataUri(uri);
    EXPECT_EQ(uri, expected);
}

// The icon buffer's state is only touched under the icon lock.
TEST(Icon, WaitsForTheIconLock)
{
    CBlockSolid block;
    MakeTriangle(block);
    block.iconLock.Enter();
    // The mark is set while the lock is held and before the other thread starts, so a change seen
    // during the wait can only come from that thread.
    block.iconBuffer.state = BufferRendered;
    CString uri;
    std::thread maker([&] { block.GetIconDataUri(uri); });
    // Gives the other thread time to start and reach the lock. Had it reset the state before
    // waiting, the next check would see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(block.iconBuffer.state, BufferRendered);
    block.iconLock.Leave();
    // The other thread writes the string, so it may be read only after the join.
    maker.join();
    EXPECT_FALSE(uri.IsEmpty());
    EXPECT_EQ(block.iconBuffer.state, BufferRendered);
}

// A point far outside the picture (as a damaged file may hold) renders only the
// icon's own pixels: the grids are not sized to the point's reach.
TEST(Icon, RendersOnlyTheIconPixels)
{
    // The coordinates are in picture widths and heights, with the picture from 0 to 1. On a
    // 48-pixel icon, -50 is 2400 pixels away, and the last point is far off in both directions.
    const std::vector<std::pair<double, double>> farPoints = {{0.5, -50.0}, {60.0, 0.5}, {-40.0, 45.0}};
    for (const auto& far : farPoints) {
        CBlockSolid block;
        AddCurve(block, {{0.2, 0.2}, {0.8, 0.3}, far});
        CString uri;
        block.GetIconDataUri(uri);
        EXPECT_FALSE(uri.IsEmpty()) << far.first << ", " << far.second;
        const TGrid<CBufferCell>& cells = block.iconBuffer.cells;
        // The bounds are inclusive, so the last allowed column and row is the icon size less one.
        // The curve still crosses the picture, which is why an icon is expected at all.
        EXPECT_GE(cells.left, 0);
        EXPECT_GE(cells.top, 0);
        EXPECT_LE(cells.right, CBlock::kIconSize - 1);
        EXPECT_LE(cells.bottom, CBlock::kIconSize - 1);
    }
}
