/*
 * Exercises a paint surface through its public calls and compares what it gives back, pixel by
 * pixel, with values worked out by hand or by a simpler route. The small readers at the top turn a
 * pixel, its alpha or the whole set of painted positions into values that one assertion can
 * compare. The hit record tests set a current record on the surface, paint with it, then ask
 * pixels to call their handlers and look at what the recording owner received. The picture tests
 * encode into memory or temporary files, load the result into another surface and compare the two.
 * The last test runs its loads in a child process, because it lowers that process's address space
 * for good.
 */
#include "foundation/raster/paint_surface.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/stream/object_stream.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/text_raster.h"
#include "foundation/testing/sanitizer.h"

namespace {

struct CRgb {
    uint8_t r, g, b;
    bool operator==(const CRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CRgb& c)
{
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Returns the three channels as one value, so a single assertion compares them all and prints them
// through the operator above. Coordinates outside the surface give black, so black alone does not
// prove that a pixel exists.
CRgb PixelOf(const CPaint& paint, int x, int y)
{
    CRgb c;
    paint.GetPixel(x, y, c.r, c.g, c.b);
    return c;
}

uint8_t AlphaOf(const CPaint& paint, int x, int y)
{
    // The colours are read only because the call fills all four. The alpha means something just on
    // a surface with an alpha map: without a map, and on a surface without pixels, the answer is
    // 255.
    uint8_t r, g, b, a;
    paint.GetPixelRGBA(x, y, r, g, b, a);
    return a;
}

// A surface of the given size filled with one colour (alpha map at 255).
void Fill(CPaint& paint, uint8_t r, uint8_t g, uint8_t b)
{
    // Mode and colour are put back at the end, so a test can fill in the middle of its setup
    // without disturbing what it set. Replace makes the fill store its colour and alpha as they
    // are, whatever mode the test has chosen.
    const EBlendMode mode = paint.GetBlendMode();
    const CRgba color = paint.color;
    paint.SetBlendMode(EBlendMode::Replace);
    paint.SetColor(r, g, b, 255);
    paint.FillRect(CRectangle{0, 0, paint.GetBufferWidth() - 1, paint.GetBufferHeight() - 1});
    paint.SetBlendMode(mode);
    paint.color = color;
}

// The painted pixels of a surface cleared to black before the drawing.
std::vector<std::pair<int, int>> Painted(const CPaint& paint)
{
    // Positions come out row by row from the top and left to right within a row, so expected lists
    // must be written in that order. Anything drawn in pure black goes unnoticed here.
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < paint.GetBufferHeight(); ++y) {
        for (int x = 0; x < paint.GetBufferWidth(); ++x) {
            if (!(PixelOf(paint, x, y) == CRgb{0, 0, 0}))
                out.emplace_back(x, y);
        }
    }
    return out;
}

TEST(PaintSurface, FreshSurfaceHasSizeAndColourButNoPixels)
{
    CPaint paint;
    EXPECT_EQ(paint.width, 400);
    EXPECT_EQ(paint.height, 300);
    EXPECT_EQ(paint.color, (CRgba{255, 255, 255, 255}));
    // The default size of 400 x 300 is only a pair of fields: no buffer exists until a size is
    // set. Drawing before that has to be dropped quietly, and reads then give opaque black.
    EXPECT_FALSE(paint.HasPixels());
    paint.SetPixel(1, 1, 10, 20, 30, 255);
    paint.DrawLine(0, 0, 10, 10);
    paint.FillRect(CRectangle{0, 0, 10, 10});
    EXPECT_EQ(PixelOf(paint, 1, 1), (CRgb{0, 0, 0}));
    EXPECT_EQ(AlphaOf(paint, 1, 1), 255);
}

TEST(PaintSurface, StorageIsBottomUpBgrWithRowsOfFourPixels)
{
    CPaint paint;
    paint.SetSize(5, 3);
    // Rows are rounded up to a multiple of four pixels: a width of 5 takes 8, a width of 9 takes
    // 12. Code that walks the raw buffer must step by the stride and not by the width.
    EXPECT_EQ(paint.GetStride(), 8);
    EXPECT_EQ(paint.width, 5);
    EXPECT_EQ(paint.height, 3);
    Fill(paint, 0, 0, 0);
    paint.SetPixel(1, 0, 10, 20, 30, 255);
    // (1, 0) is the top row, stored last: index 1 + 8 x (3 - 1 - 0).
    const uint8_t* p = paint.GetPixels() + (1 + 8 * 2) * 3;
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);

    // The same byte size keeps buffers and contents; another size does not.
    const uint8_t* before = paint.GetPixels();
    paint.SetSize(5, 3);
    EXPECT_EQ(paint.GetPixels(), before);
    EXPECT_EQ(PixelOf(paint, 1, 0), (CRgb{10, 20, 30}));
    paint.SetSize(6, 3); // stride 8: the same 24 pixels
    EXPECT_EQ(paint.GetPixels(), before);
    // Stride 12 over 3 rows needs 36 pixels where 24 were held, so the old buffer cannot serve any
    // more, and a pointer taken earlier must not be used after this call.
    paint.SetSize(9, 3);
    EXPECT_EQ(paint.GetStride(), 12);

    paint.FreeBuffers();
    EXPECT_FALSE(paint.HasPixels());
}

TEST(PaintSurface, AlphaMapFollowsItsFlag)
{
    CPaint paint;
    paint.SetSize(4, 4);
    EXPECT_EQ(paint.GetAlphaMap(), nullptr);
    // Switching the flag on also changes the blend mode to Replace, and switching it off changes
    // it to Mix. A caller who wants another mode therefore has to set it after the flag.
    paint.SetAlphaEnabled(true);
    ASSERT_NE(paint.GetAlphaMap(), nullptr);
    EXPECT_EQ(paint.GetBlendMode(), EBlendMode::Replace);
    EXPECT_EQ(AlphaOf(paint, 3, 3), 255); // a new map is opaque
    paint.SetBlendMode(EBlendMode::Composite);
    paint.SetAlphaEnabled(true); // unchanged: keeps the owner's mode
    EXPECT_EQ(paint.GetBlendMode(), EBlendMode::Composite);
    paint.SetAlphaEnabled(false);
    EXPECT_EQ(paint.GetAlphaMap(), nullptr);
    EXPECT_EQ(paint.GetBlendMode(), EBlendMode::Mix);
}

// One step of blending: a destination pixel with its alpha, a source colour painted over it in the
// given mode, and the result. The name appears in the failure message.
struct CBlendCase {
    const char* name;
    EBlendMode mode;
    CRgb dest;
    uint8_t destAlpha;
    CRgba source;
    CRgb expected;
    uint8_t expectedAlpha;
};

TEST(PaintSurface, BlendModes)
{
    // Mix leaves the stored alpha at 77 throughout. Composite truncates colours: over an opaque
    // 100, green 0 at alpha 128 gives 100 x 127 / 255 = 49.8, expected as 49. Half over half has a
    // total alpha of 128 + 128 x 127 / 255 = 191.75, expected as 192, and blue 255 x 63.75 /
    // 191.75 = 84.8, expected as 84. When both alphas are 0 there is no total to divide by, so the
    // colours are averaged: (200 + 100) / 2 = 150.
    const CBlendCase cases[] = {
        {"mix alpha 0 keeps", EBlendMode::Mix, {10, 20, 30}, 77, {200, 100, 0, 0}, {10, 20, 30}, 77},
        {"mix alpha 255 replaces", EBlendMode::Mix, {10, 20, 30}, 77, {200, 100, 0, 255}, {200, 100, 0}, 77},
        {"mix half", EBlendMode::Mix, {0, 0, 0}, 77, {200, 100, 0, 128}, {100, 50, 0}, 77},
        {"replace", EBlendMode::Replace, {10, 20, 30}, 77, {200, 100, 0, 9}, {200, 100, 0}, 9},
        {"composite onto nothing averages",
         EBlendMode::Composite,
         {100, 50, 0},
         0,
         {200, 100, 50, 0},
         {150, 75, 25},
         0},
        {"composite opaque source",
         EBlendMode::Composite,
         {1, 2, 3},
         90,
         {200, 100, 50, 255},
         {200, 100, 50},
         255},
        {"composite over opaque",
         EBlendMode::Composite,
         {100, 100, 100},
         255,
         {200, 0, 255, 128},
         {150, 49, 177},
         255},
        {"composite half over half",
         EBlendMode::Composite,
         {0, 0, 255},
         128,
         {255, 0, 0, 128},
         {170, 0, 84},
         192},
        {"composite nothing over half",
         EBlendMode::Composite,
         {40, 50, 60},
         128,
         {255, 255, 255, 0},
         {40, 50, 60},
         128},
    };
    for (const CBlendCase& c : cases) {
        CPaint paint;
        paint.SetSize(2, 2);
        paint.SetAlphaEnabled(true);
        // The starting pixel is written in Replace mode so that its alpha is stored exactly as
        // listed. The mode under test comes after it, and both come after the alpha flag, which
        // sets a mode of its own.
        paint.SetBlendMode(EBlendMode::Replace);
        paint.SetPixel(1, 1, c.dest.r, c.dest.g, c.dest.b, c.destAlpha);
        paint.SetBlendMode(c.mode);
        paint.SetPixel(1, 1, c.source.red, c.source.green, c.source.blue, c.source.alpha);
        EXPECT_EQ(PixelOf(paint, 1, 1), c.expected) << c.name;
        EXPECT_EQ(AlphaOf(paint, 1, 1), c.expectedAlpha) << c.name;
    }
}

TEST(PaintSurface, ReadsOutsideAreBlackAndWritesOutsideAreDropped)
{
    CPaint paint;
    paint.SetSize(3, 3);
    Fill(paint, 9, 9, 9);
    // One position past each edge and one far away in both directions. With a width of 3 the
    // stride is 4, so (3, 0) lies in the row's padding: inside the buffer, but not a pixel of the
    // surface.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {-100000, 100000}}) {
        paint.SetPixel(x, y, 1, 2, 3, 255);
        EXPECT_EQ(PixelOf(paint, x, y), (CRgb{0, 0, 0}));
    }
    EXPECT_EQ(Painted(paint).size(), 9u);
    EXPECT_EQ(PixelOf(paint, 2, 2), (CRgb{9, 9, 9}));
    // The colour-and-alpha read is for surfaces with an alpha map: without one
    // it gives opaque black.
    uint8_t r, g, b, a;
    paint.GetPixelRGBA(2, 2, r, g, b, a);
    EXPECT_EQ((CRgba{r, g, b, a}), (CRgba{0, 0, 0, 255}));
    paint.SetAlphaEnabled(true);
    Fill(paint, 9, 9, 9);
    paint.GetPixelRGBA(2, 2, r, g, b, a);
    EXPECT_EQ((CRgba{r, g, b, a}), (CRgba{9, 9, 9, 255}));
}

TEST(PaintSurface, PixelAccessStaysInsideTheBuffersWhateverTheRasterSizeSays)
{
    // Views change the raster size fields without sizing the buffers (a whole
    // picture view, a thumbnail fit); drawing then must not leave the buffers.
    CPaint paint;
    paint.SetObjectInfoEnabled(true);
    paint.SetSize(4, 3);
    paint.SetAlphaEnabled(true);
    Fill(paint, 0, 0, 0);
    // These public fields hold the raster size alone; the buffers stay at 4 x 3. Bounds therefore
    // have to be checked against the buffer size, and code that trusts these two fields for an
    // index would run far past the 12 pixels.
    paint.width = 1000;
    paint.height = 800;
    paint.SetColor(255, 0, 0, 255);
    paint.FillRect(CRectangle{0, 0, 999, 799});
    paint.DrawLine(0, 0, 999, 799);
    paint.SetPixel(500, 500, 1, 2, 3, 255);
    // The oversized rectangle is cut down to the buffer, so exactly 4 x 3 = 12 pixels are red.
    EXPECT_EQ(Painted(paint).size(), 12u);
    EXPECT_EQ(paint.GetObjectInfoAt(500, 500), nullptr);
    paint.FlipVertical();
    CPaint copy;
    copy.SetSize(2, 2);
    copy.Blit(0, 0, paint); // -1: the source's raster size, read as black beyond its pixels
    EXPECT_EQ(PixelOf(copy, 1, 1), (CRgb{255, 0, 0}));
}

// ---------------------------------------------------------------------------
// Hit records

struct CHandlerCall {
    // The position starts at -1, which is no pixel, and a count of 0 tells a handler that was
    // never reached from one that was called with zeros.
    int x = -1, y = -1;
    intptr_t argument = 0;
    int count = 0;
};

// Notes the last call and the number of calls for two kinds of handler: the virtual one, reached
// through kCurveClickHandler, and a member of its own, reached through an instance of
// CallMemberHandler. Both answer true, so a false from the surface means that the handler was not
// reached.
class CRecordingOwner : public CPixelHandlerObject {
public:
    bool CurveClickHandler(int x, int y, intptr_t argument) override
    {
        // The whole right side is built before the assignment, so the count read here is still the
        // old one.
        clicks = {x, y, argument, clicks.count + 1};
        return true;
    }
    bool OwnHandler(int x, int y, intptr_t argument)
    {
        own = {x, y, argument, own.count + 1};
        return true;
    }
    CHandlerCall clicks, own;
};

// A plain function has no owner to keep its notes in, hence a global. It survives from one test to
// the next, so a test that reads it must reset it first.
CHandlerCall g_plainCall;
bool PlainHandler(CPixelHandlerObject* object, int x, int y, intptr_t argument)
{
    // Adds 1 when no object is passed and 100 otherwise, so a final count of 1 proves at once that
    // there was a single call and that its object was null.
    g_plainCall = {x, y, argument, g_plainCall.count + (object == nullptr ? 1 : 100)};
    return true;
}

TEST(PaintSurfaceHitRecords, HandlersAnswerWhereTheyWerePainted)
{
    g_plainCall = {};
    CPaint paint;
    paint.SetObjectInfoEnabled(true);
    paint.SetSize(6, 4);
    CRecordingOwner owner;
    int thing = 0;
    const intptr_t argument = reinterpret_cast<intptr_t>(&thing); // a full 64-bit address

    // The reset empties the current record and also suspends recording, so recording has to be
    // switched on after it. In the other order the painting below would leave no records.
    paint.ResetCurrentObjectInfo();
    paint.recordingSuspended = false;
    // The record carries several slots, each with its own object, handler and argument. Slot 2
    // stays empty on purpose, for a case in the table below.
    paint.currentObjectInfo.Set(1, &owner, kCurveClickHandler, argument);
    paint.currentObjectInfo.Set(0, nullptr, &PlainHandler, 42);
    paint.currentObjectInfo.Set(3, &owner, &CallMemberHandler<CRecordingOwner, &CRecordingOwner::OwnHandler>,
                                7);
    paint.SetPixel(2, 1, 0, 0, 0, 255);
    // Gives pixel (5, 3) the current record without touching its colour.
    paint.SetObjectInfoAt(5, 3);
    // Recording suspended: painting leaves no record.
    paint.recordingSuspended = true;
    paint.SetPixel(4, 0, 0, 0, 0, 255);
    paint.SetObjectInfoAt(4, 1);

    // Slot and position pick the handler, and the call answers false instead of failing when
    // either is out of range. At a width of 6, x = 6 falls into the padding of a row of 8, so it
    // is a tighter check than a position far outside.
    struct CCase {
        const char* name;
        int slot, x, y;
        bool answered;
    } cases[] = {
        {"click slot", 1, 2, 1, true},
        {"plain function", 0, 2, 1, true},
        {"own member", 3, 2, 1, true},
        {"record written without painting", 1, 5, 3, true},
        {"empty slot", 2, 2, 1, false},
        {"slot out of range", 6, 2, 1, false},
        {"negative slot", -1, 2, 1, false},
        {"pixel never painted", 1, 0, 0, false},
        {"painted while suspended", 1, 4, 0, false},
        {"written while suspended", 1, 4, 1, false},
        {"outside", 1, 6, 1, false},
        {"outside", 1, 2, -1, false},
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(paint.CallPixelHandler(c.slot, c.x, c.y), c.answered) << c.name;
    }
    // Two cases reach the click handler, at (2, 1) and then at (5, 3), so the notes hold the
    // second position. The argument must return as the full address: cutting it to 32 bits could
    // lose its upper half.
    EXPECT_EQ(owner.clicks.count, 2);
    EXPECT_EQ(owner.clicks.x, 5);
    EXPECT_EQ(owner.clicks.y, 3);
    EXPECT_EQ(owner.clicks.argument, argument);
    EXPECT_EQ(owner.own.count, 1);
    EXPECT_EQ(owner.own.argument, 7);
    EXPECT_EQ(g_plainCall.count, 1);
    EXPECT_EQ(g_plainCall.argument, 42);

    // An owner that drops the object of a record: the handler is not reached.
    paint.GetObjectInfoAt(2, 1)->handlers[1].object = nullptr;
    // A null object does not silence every record: the plain function in slot 0 answered with one.
    // It is the click handler, which needs an owner to call, that must give up when there is none.
    EXPECT_FALSE(paint.CallPixelHandler(1, 2, 1));
    EXPECT_EQ(owner.clicks.count, 2);

    // The reset touches the current record only; the pixels keep theirs. It takes ClearObjectInfo
    // to make slot 3 at (2, 1), which answered before, fall silent.
    paint.ResetCurrentObjectInfo();
    EXPECT_TRUE(paint.recordingSuspended);
    EXPECT_EQ(paint.currentObjectInfo.handlers[0].handler, nullptr);
    paint.ClearObjectInfo();
    EXPECT_FALSE(paint.CallPixelHandler(3, 2, 1));
}

TEST(PaintSurfaceHitRecords, AbsentWithoutTheFlagAndDefaultHandlersAnswerFalse)
{
    CPaint paint;
    paint.SetSize(3, 3);
    EXPECT_EQ(paint.GetObjectInfoAt(1, 1), nullptr);
    paint.recordingSuspended = false;
    // The surface itself can be the owner of a record. Without the flag there is nowhere to keep
    // the record, so painting with it has no effect on later calls.
    paint.currentObjectInfo.Set(0, &paint, kCurveHoverHandler, 1);
    paint.SetPixel(1, 1, 0, 0, 0, 255);
    EXPECT_FALSE(paint.CallPixelHandler(0, 1, 1));

    paint.SetObjectInfoEnabled(true);
    ASSERT_NE(paint.GetObjectInfoAt(1, 1), nullptr);
    // Painted again because the earlier pixel was drawn before records existed. Now the handler is
    // found and reaches the surface's inherited method, so this false has another cause than the
    // one above.
    paint.SetPixel(1, 1, 0, 0, 0, 255);
    // A plain surface implements no curve handler.
    EXPECT_FALSE(paint.CallPixelHandler(0, 1, 1));
    paint.SetObjectInfoEnabled(false);
    EXPECT_EQ(paint.GetObjectInfos(), nullptr);
}

// The argument the click slot of pixel (x, y) answers with, or -1.
intptr_t ClickArgument(CPaint& paint, CRecordingOwner& owner, int x, int y)
{
    // Comparing the count before and after shows whether this very call reached the owner; the
    // stored argument alone could be left from an earlier pixel. The tests here use positive
    // arguments, so -1 is free to mean no answer.
    const int before = owner.clicks.count;
    paint.CallPixelHandler(1, x, y);
    return owner.clicks.count == before ? -1 : owner.clicks.argument;
}

TEST(PaintSurfaceHitRecords, ManyDistinctRecordsStayExactThroughRepaints)
{
    // Far more distinct records than the table holds before it drops those no
    // pixel shows any more: every pixel must still answer with its own.
    constexpr int kSize = 90;
    CPaint paint;
    paint.SetObjectInfoEnabled(true);
    paint.SetSize(kSize, kSize);
    CRecordingOwner owner;
    paint.recordingSuspended = false;
    // Paints one round over the surface. A step of 2 touches columns 0, 2, 4 and so on and leaves
    // the odd columns with the records of the round before.
    auto paintRound = [&](int round, int step) {
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; x += step) {
                // Positions add at most 89 x 90 + 89 = 8099, well below the 100000 between rounds,
                // so no two records are alike. The four rounds write 8100 + 4050 + 8100 + 4050 =
                // 24300 of them, while at most 8100 can be showing at any time.
                paint.currentObjectInfo.Set(1, &owner, kCurveClickHandler, round * 100000 + y * kSize + x);
                paint.SetObjectInfoAt(x, y);
            }
        }
    };
    for (int round = 1; round <= 4; ++round)
        paintRound(round, round % 2 == 0 ? 2 : 1); // even rounds repaint every other column
    for (int y = 0; y < kSize; y += 7) {
        for (int x = 0; x < kSize; ++x) {
            // Round 4 repainted the even columns last; the odd ones still show round 3, the last
            // round that covered every column.
            const int round = x % 2 == 0 ? 4 : 3;
            ASSERT_EQ(ClickArgument(paint, owner, x, y), round * 100000 + y * kSize + x) << x << ", " << y;
        }
    }
    // A copy answers the same; dropping the objects silences the copy only.
    CPaint copy;
    copy.SetObjectInfoEnabled(true);
    copy.CopyRasterFrom(paint);
    ASSERT_EQ(copy.GetBufferWidth(), kSize);
    // Column 4 is even and so belongs to round 4: 400000 + 540 + 4 = 400544.
    EXPECT_EQ(ClickArgument(copy, owner, 4, 6), 4 * 100000 + 6 * kSize + 4);
    // Removes the owners from the copy's records and leaves their handlers. The source must not
    // notice, so a copy may not share its records with the surface it came from.
    copy.ClearObjectInfoObjects();
    EXPECT_EQ(ClickArgument(copy, owner, 4, 6), -1);
    EXPECT_EQ(copy.GetObjectInfoAt(4, 6)->handlers[1].handler, kCurveClickHandler) << "the handlers stay";
    EXPECT_EQ(ClickArgument(paint, owner, 4, 6), 4 * 100000 + 6 * kSize + 4);
    // Painting after the objects were dropped records afresh.
    copy.recordingSuspended = false;
    // This argument, 400545, would belong to column 5 in round 4, which that round skipped. No
    // record in the copy holds it yet, so a new one must be made.
    copy.currentObjectInfo.Set(1, &owner, kCurveClickHandler, 4 * 100000 + 6 * kSize + 5);
    copy.SetObjectInfoAt(7, 7);
    EXPECT_EQ(ClickArgument(copy, owner, 7, 7), 4 * 100000 + 6 * kSize + 5);
}

TEST(PaintSurfaceHitRecords, RecordsTakeFourBytesAPixelWhateverTheirCount)
{
    constexpr int kSize = 200;
    CPaint paint;
    paint.SetSize(kSize, kSize);
    const size_t plain = paint.GetHeldBytes();
    paint.SetObjectInfoEnabled(true);
    CRecordingOwner owner;
    paint.recordingSuspended = false;
    for (int y = 0; y < kSize; ++y) {
        // The arguments run from 0 to 19 and then start again, so equal records return after 19
        // different ones. They must be recognised then, and not only when they directly follow
        // each other.
        paint.currentObjectInfo.Set(1, &owner, kCurveClickHandler, y % 20);
        for (int x = 0; x < kSize; ++x)
            paint.SetObjectInfoAt(x, y);
    }
    // The division drops the remainder, so the records themselves may cost up to 39999 bytes in
    // total before the result rises above 4. A width of 200 is a multiple of four, so no padding
    // enters the figure.
    const size_t perPixel = (paint.GetHeldBytes() - plain) / (kSize * kSize);
    EXPECT_EQ(perPixel, sizeof(uint32_t)) << "20 distinct records, 40000 pixels";
}

TEST(PaintSurfaceHitRecords, FlipMovesPixelsAlphaAndRecords)
{
    CPaint paint;
    paint.SetObjectInfoEnabled(true);
    paint.SetSize(3, 5);
    paint.SetAlphaEnabled(true);
    Fill(paint, 0, 0, 0);
    CRecordingOwner owner;
    // Recording starts after the fill, so (1, 4) is the one pixel with a click handler, and the
    // flip can be followed by it alone.
    paint.recordingSuspended = false;
    paint.currentObjectInfo.Set(1, &owner, kCurveClickHandler, 9);
    paint.SetPixel(1, 4, 50, 60, 70, 33);
    paint.FlipVertical();
    // With 5 rows, row 4 trades places with row 0. Colour, alpha and record live in separate
    // buffers, and all three have to move together, or a click would answer for a pixel that is
    // now elsewhere.
    EXPECT_EQ(PixelOf(paint, 1, 0), (CRgb{50, 60, 70}));
    EXPECT_EQ(AlphaOf(paint, 1, 0), 33);
    EXPECT_EQ(PixelOf(paint, 1, 4), (CRgb{0, 0, 0}));
    EXPECT_TRUE(paint.CallPixelHandler(1, 1, 0));
    EXPECT_FALSE(paint.CallPixelHandler(1, 1, 4));
    paint.FlipVertical();
    EXPECT_EQ(PixelOf(paint, 1, 4), (CRgb{50, 60, 70}));
}

// ---------------------------------------------------------------------------
// Primitives

TEST(PaintSurfacePrimitives, Lines)
{
    // Both end points belong to the line, and they may come in either direction. The minor
    // coordinate is truncated: from (0, 0) to (1, 3), x at row 2 is 0.67 and stays in column 0.
    // The line from (-10, 50) to (50, -10) keeps x + y = 40, while a 10 x 10 surface reaches only
    // 18, so it misses although its bounding box covers the surface.
    struct CCase {
        const char* name;
        int w, h, x0, y0, x1, y1;
        std::vector<std::pair<int, int>> expected; // in row order
    } cases[] = {
        {"one point", 5, 5, 2, 3, 2, 3, {{2, 3}}},
        {"horizontal clipped", 5, 7, -10, 5, 10, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}},
        {"vertical clipped", 3, 4, 1, 10, 1, -3, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {"vertical outside", 3, 4, -1, 0, -1, 3, {}},
        {"diagonal", 5, 5, 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"steep", 5, 5, 0, 0, 1, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
        {"flat", 5, 5, 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {"missing the surface", 10, 10, -10, 50, 50, -10, {}},
        // Extending this segment to the left edge reaches (0, 50), but the
        // segment itself never enters the surface.
        {"left of the surface", 10, 100, -10, -10, -5, 20, {}},
    };
    for (const CCase& c : cases) {
        CPaint paint;
        paint.SetSize(c.w, c.h);
        Fill(paint, 0, 0, 0);
        paint.SetColor(255, 0, 0, 255);
        paint.DrawLine(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(Painted(paint), c.expected) << c.name;
    }

    // A long line crossing the surface paints one pixel per row, each near the line.
    CPaint paint;
    paint.SetSize(10, 10);
    Fill(paint, 0, 0, 0);
    // Drawn in the default white, which the fill has put back. On rows 0 to 9 the exact x runs
    // from 3.0 to 3.18, so clipping that shifts the line along its slope would show as a wrong
    // column.
    paint.DrawLine(2, -50, 6, 150);
    const auto painted = Painted(paint);
    ASSERT_EQ(painted.size(), 10u);
    for (auto [x, y] : painted)
        EXPECT_NEAR(x, 2 + (y + 50) * 4.0 / 200.0, 1.0) << y;
}

TEST(PaintSurfacePrimitives, FillRectIntersectsWithTheSurface)
{
    // A rectangle lists left, top, right and bottom, and the last two are included: {1, 1, 2, 3}
    // covers 2 x 3 = 6 pixels. Swapped corners mean the same area. {-5, -5, 1, 0} leaves columns 0
    // and 1 of row 0, hence 2.
    struct CCase {
        const char* name;
        CRectangle rect;
        size_t painted;
    } cases[] = {
        {"inside", {1, 1, 2, 3}, 6},
        {"reversed", {2, 3, 1, 1}, 6},
        {"partly outside", {-5, -5, 1, 0}, 2},
        {"covering", {-100, -100, 100, 100}, 20},
        {"wholly right", {6, 0, 9, 3}, 0},
        {"wholly above", {0, -9, 4, -1}, 0},
        {"wholly left and below", {-9, 5, -1, 9}, 0},
    };
    for (const CCase& c : cases) {
        CPaint paint;
        paint.SetSize(5, 4);
        Fill(paint, 0, 0, 0);
        paint.SetColor(0, 200, 0, 255);
        paint.FillRect(c.rect);
        EXPECT_EQ(Painted(paint).size(), c.painted) << c.name;
    }
}

TEST(PaintSurfacePrimitives, FillRectPaintsEveryPixelOfItsRowsAndNoOther)
{
    // Widths around the doublings of a row's first pixel, on rows whose
    // neighbours must keep their colour.
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65, 333}) {
        CPaint paint;
        paint.SetSize(400, 6);
        Fill(paint, 9, 8, 7);
        paint.SetColor(200, 100, 50, 255);
        // The right edge is included, so 10 + width gives exactly that many columns from 11 on;
        // the widest, 333, ends at column 343 of 400. Rows 0 and 5 border the area and must keep
        // the fill.
        const CRectangle rect{11, 1, 10 + width, 4};
        paint.FillRect(rect);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 400; ++x) {
                const bool inside = x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
                ASSERT_EQ(PixelOf(paint, x, y), inside ? (CRgb{200, 100, 50}) : (CRgb{9, 8, 7}))
                    << "width " << width << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PaintSurfacePrimitives, Icon64SkipsWhiteAndClips)
{
    // An icon is 64 x 64 pixels of three bytes in red, green, blue order with the top row first,
    // unlike the surface's own storage. Pure white stands for transparent, so this one starts out
    // wholly transparent.
    std::vector<uint8_t> icon(64 * 64 * 3, 255);
    auto at = [&icon](int x, int y) { return &icon[(y * 64 + x) * 3]; };
    std::memcpy(at(0, 0), "\x10\x20\x30", 3);
    std::memcpy(at(63, 63), "\x01\x02\x03", 3);
    std::memcpy(at(5, 1), "\xFF\xFF\xFE", 3); // not exactly white
    CPaint paint;
    paint.SetSize(70, 70);
    Fill(paint, 0, 0, 0);
    paint.DrawIcon64(3, 2, icon.data());
    EXPECT_EQ(PixelOf(paint, 3, 2), (CRgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(PixelOf(paint, 66, 65), (CRgb{1, 2, 3}));
    EXPECT_EQ(PixelOf(paint, 8, 3), (CRgb{255, 255, 254}));
    EXPECT_EQ(Painted(paint).size(), 3u);
    // The icon's last pixel goes to 63 - 60 = 3 and 63 - 63 = 0. The other 4095 fall off the top
    // or the left edge and must not be written.
    paint.DrawIcon64(-60, -63, icon.data()); // only (63, 63) lands, at (3, 0)
    EXPECT_EQ(PixelOf(paint, 3, 0), (CRgb{1, 2, 3}));
}

TEST(PaintSurfacePrimitives, TextRasterCopy)
{
    // This is a reference, so the test changes the raster that every other caller of GetTextRaster
    // gets as well. That is why its size is set again at the end.
    CTextRaster& raster = GetTextRaster();
    raster.width = 4;
    raster.height = 2;
    // Top row: text, background, text, background; bottom row all background.
    const uint8_t top[4] = {0, 255, 249, 250};
    for (int x = 0; x < 4; ++x) {
        for (int k = 0; k < 3; ++k) {
            raster.pixels[(1 * 4 + x) * 3 + k] = top[x]; // stored row 1 is the top row
            raster.pixels[(0 * 4 + x) * 3 + k] = 255;
        }
    }
    CPaint paint;
    paint.SetObjectInfoEnabled(true);
    paint.SetSize(6, 3);
    Fill(paint, 0, 0, 0);
    CRecordingOwner owner;
    paint.recordingSuspended = false;
    paint.currentObjectInfo.Set(1, &owner, kCurveClickHandler, 1);
    paint.SetColor(200, 0, 0, 255);
    EXPECT_EQ(paint.DrawTextRaster(1, 1, 4, 2), 4);
    EXPECT_EQ(Painted(paint), (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}}));
    // Transparent background pixels still answer clicks; the rest does not.
    EXPECT_TRUE(paint.CallPixelHandler(1, 2, 1));
    EXPECT_TRUE(paint.CallPixelHandler(1, 4, 2));
    EXPECT_FALSE(paint.CallPixelHandler(1, 5, 1));

    paint.textTransparent = false;
    // The background's own alpha of 0 does not hide it: once the text is not transparent, (2, 1)
    // must come out with blue 90.
    paint.textBackground = CRgba{0, 0, 90, 0};
    paint.DrawTextRaster(1, 1, 10, 10); // limited to the raster's 4 x 2
    EXPECT_EQ(PixelOf(paint, 2, 1), (CRgb{0, 0, 90}));
    EXPECT_EQ(PixelOf(paint, 5, 1), (CRgb{0, 0, 0}));
    raster.width = raster.height = 16;
}

TEST(PaintSurfacePrimitives, BlitCopiesWithKeyAlphaAndOffsets)
{
    CPaint source;
    source.SetSize(3, 2);
    Fill(source, 255, 255, 255);
    source.SetPixel(0, 0, 10, 20, 30, 255);
    source.SetPixel(2, 1, 40, 50, 60, 255);

    CPaint dest;
    dest.SetSize(4, 4);
    Fill(dest, 0, 0, 0);
    // The two sizes of -1 take the source's own raster size. With the key on, the four white
    // pixels are skipped, and (0, 0) and (2, 1) land one further right and down.
    dest.Blit(1, 1, source, -1, -1, true); // white is the key
    EXPECT_EQ(Painted(dest), (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}}));
    EXPECT_EQ(PixelOf(dest, 3, 2), (CRgb{40, 50, 60}));

    // A negative start moves the source start; a copy wider than the source reads black.
    Fill(dest, 7, 7, 7);
    // Destination column -1 is dropped, so column 0 shows source column 1 and column 1 shows
    // source column 2. Column 2 asks for source column 3, which does not exist and is painted
    // black instead of being left at 7.
    dest.Blit(-1, 0, source, 5, 1);
    EXPECT_EQ(PixelOf(dest, 0, 0), (CRgb{255, 255, 255})); // source (1, 0)
    EXPECT_EQ(PixelOf(dest, 1, 0), (CRgb{255, 255, 255}));
    EXPECT_EQ(PixelOf(dest, 2, 0), (CRgb{0, 0, 0})); // beyond the source
    EXPECT_EQ(PixelOf(dest, 0, 1), (CRgb{7, 7, 7}));

    // A source with an alpha map is blended with its own alpha.
    CPaint layer;
    layer.SetSize(2, 1);
    // Switching the map on selects Replace, so the alphas 128 and 0 of the next two pixels are
    // stored as given.
    layer.SetAlphaEnabled(true);
    layer.SetPixel(0, 0, 200, 100, 0, 128);
    layer.SetPixel(1, 0, 200, 100, 0, 0);
    Fill(dest, 0, 0, 0);
    // An opaque colour on the destination must not matter when the source brings its own alpha:
    // 200 at alpha 128 over black gives 100, while the destination's 255 would give 200.
    dest.color.alpha = 255;
    dest.Blit(0, 3, layer);
    EXPECT_EQ(PixelOf(dest, 0, 3), (CRgb{100, 50, 0}));
    EXPECT_EQ(PixelOf(dest, 1, 3), (CRgb{0, 0, 0}));
}

// A blit blends whole rows at once; every pixel, alpha and hit record must come
// out as SetPixel gives them one by one, in each blend mode, from a source with
// and without an alpha map, and with the copy clipped at the surface's edges.
TEST(PaintSurfacePrimitives, BlitMatchesSetPixelInEveryBlendMode)
{
    constexpr int kW = 37, kH = 5;
    struct Case {
        EBlendMode blend;
        bool sourceAlpha;
        bool destAlpha;
        int dx, dy;
    };
    // The destination is 32 x 6, so the 37 columns of the source run past the right edge in each
    // case: even at an offset of -4 the last one lands on column 32. The negative offsets cut the
    // left or the top edge too.
    const Case cases[] = {
        {EBlendMode::Mix, true, false, 0, 0},        {EBlendMode::Mix, false, false, 3, 1},
        {EBlendMode::Replace, true, true, -4, 2},    {EBlendMode::Replace, false, true, 6, -1},
        {EBlendMode::Composite, true, true, 2, 0},   {EBlendMode::Composite, false, true, -1, 3},
        {EBlendMode::Composite, true, false, 0, -2},
    };
    for (const Case& c : cases) {
        CPaint source;
        source.SetSize(kW, kH);
        source.SetAlphaEnabled(c.sourceAlpha);
        source.SetBlendMode(EBlendMode::Replace);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                source.SetPixel(x, y, uint8_t(x * 7), uint8_t(y * 40), uint8_t(x + y * 3),
                                uint8_t(x * 13 + y * 50));
        CPaint rows, pixels;
        // Both destinations get the same starting content, mode, alpha and record. From here on
        // they differ only in how the source is painted onto them.
        for (CPaint* dest : {&rows, &pixels}) {
            dest->SetSize(kW - 5, kH + 1);
            dest->SetAlphaEnabled(c.destAlpha);
            dest->SetObjectInfoEnabled(true);
            dest->SetBlendMode(EBlendMode::Replace);
            for (int y = 0; y < kH + 1; ++y)
                for (int x = 0; x < kW - 5; ++x)
                    dest->SetPixel(x, y, uint8_t(200 - x), 90, uint8_t(y * 30), uint8_t(x * 9 + 4));
            dest->SetBlendMode(c.blend);
            // A source without an alpha map is blended with the destination's current alpha. The
            // pixel by pixel route below has to pass the same 170, or the two would not be
            // comparable.
            dest->color.alpha = 170;
            // Recording begins after the starting content is painted, so a pixel carries the
            // handler only if the copy itself reached it.
            dest->recordingSuspended = false;
            dest->currentObjectInfo.Set(0, nullptr, &PlainHandler, 7);
        }
        rows.Blit(c.dx, c.dy, source);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                CRgba k;
                // The read with alpha cannot serve both cases, since it gives opaque black for a
                // surface without an alpha map.
                if (c.sourceAlpha)
                    source.GetPixelRGBA(x, y, k.red, k.green, k.blue, k.alpha);
                else
                    source.GetPixel(x, y, k.red, k.green, k.blue), k.alpha = 170;
                // The loop covers the whole source and leaves the clipping to SetPixel, which
                // drops positions outside. The reference result thus does not depend on any
                // clipping arithmetic.
                pixels.SetPixel(x + c.dx, y + c.dy, k.red, k.green, k.blue, k.alpha);
            }
        }
        const std::string name = "blend " + std::to_string(int(c.blend)) + " at " + std::to_string(c.dx) +
                                 ", " + std::to_string(c.dy);
        for (int y = 0; y < kH + 1; ++y) {
            for (int x = 0; x < kW - 5; ++x) {
                ASSERT_EQ(PixelOf(rows, x, y), PixelOf(pixels, x, y)) << name << " pixel " << x << ", " << y;
                // Without a map the alpha reads as 255 on both sides, so comparing it would prove
                // nothing.
                if (c.destAlpha) {
                    ASSERT_EQ(AlphaOf(rows, x, y), AlphaOf(pixels, x, y))
                        << name << " alpha " << x << ", " << y;
                }
                ASSERT_TRUE(*rows.GetObjectInfoAt(x, y) == *pixels.GetObjectInfoAt(x, y))
                    << name << " record " << x << ", " << y;
            }
        }
    }
}

TEST(PaintSurfacePrimitives, StretchBlitMapsIndices)
{
    CPaint dot;
    dot.SetSize(1, 1);
    Fill(dot, 255, 0, 0);
    CPaint dest;
    dest.SetSize(12, 12);
    Fill(dest, 0, 0, 0);
    // A single source pixel stretched over 9 x 9 paints only the middle: 2 + 4 = 6 across and 1 +
    // 4 = 5 down. The other 80 pixels stay as they were, so a stretch does not always cover its
    // target area.
    dest.StretchBlit(2, 1, 9, 9, dot);
    EXPECT_EQ(Painted(dest), (std::vector<std::pair<int, int>>{{6, 5}}));

    CPaint two;
    two.SetSize(2, 2);
    Fill(two, 0, 0, 0);
    two.SetPixel(1, 0, 9, 9, 9, 255);
    two.SetPixel(1, 1, 9, 9, 9, 255);
    Fill(dest, 0, 0, 0);
    dest.StretchBlit(0, 0, 4, 4, two); // s(i) = i / 3: columns 0-2 from 0, 3 from 1
    EXPECT_EQ(Painted(dest), (std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {3, 2}, {3, 3}}));

    // Shrinking, and parts beyond the surface dropped.
    CPaint big;
    big.SetSize(9, 9);
    Fill(big, 5, 5, 5);
    Fill(dest, 0, 0, 0);
    // The target covers columns and rows 10 to 12, but the surface ends at 11, so 2 x 2 of the 9
    // pixels remain.
    dest.StretchBlit(10, 10, 3, 3, big);
    EXPECT_EQ(Painted(dest), (std::vector<std::pair<int, int>>{{10, 10}, {11, 10}, {10, 11}, {11, 11}}));
    dest.StretchBlit(0, 0, 0, 5, big); // nothing to paint into
}

// ---------------------------------------------------------------------------
// Pictures

// A 32-bit test picture with an alpha gradient, upright (row 0 on top).
void MakePicture(CPaint& paint, int w, int h, bool alpha)
{
    paint.SetSize(w, h);
    paint.SetAlphaEnabled(alpha);
    // Set after the alpha flag, because changing the flag changes the mode. Replace stores each
    // pixel's alpha as it is instead of using it to blend.
    paint.SetBlendMode(EBlendMode::Replace);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red follows the column and green the row, so a mirrored or upside down picture
            // cannot match. Alpha falls from 255 in the first column to 55 in the last and never
            // reaches 0. The maximum with 1 keeps a picture one pixel wide or high from dividing
            // by zero.
            paint.SetPixel(x, y, static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                           static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)),
                           static_cast<uint8_t>(100 + (x + y) % 100),
                           static_cast<uint8_t>(255 - x * 200 / std::max(w - 1, 1)));
        }
    }
}

void ExpectSamePicture(const CPaint& a, const CPaint& b, int tolerance, bool alpha)
{
    // A size mismatch ends this function before the loops compare pixels that one side lacks, but
    // the calling test goes on after it.
    ASSERT_EQ(a.GetBufferWidth(), b.GetBufferWidth());
    ASSERT_EQ(a.GetBufferHeight(), b.GetBufferHeight());
    for (int y = 0; y < a.GetBufferHeight(); ++y) {
        for (int x = 0; x < a.GetBufferWidth(); ++x) {
            uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
            // Colour and alpha are read by separate calls, since the combined read gives black for
            // a picture without an alpha map. The tolerance applies to colours; alpha has to match
            // exactly.
            a.GetPixel(x, y, r1, g1, b1);
            b.GetPixel(x, y, r2, g2, b2);
            uint8_t ignored;
            a.GetPixelRGBA(x, y, ignored, ignored, ignored, a1);
            b.GetPixelRGBA(x, y, ignored, ignored, ignored, a2);
            EXPECT_NEAR(r1, r2, tolerance) << x << "," << y;
            EXPECT_NEAR(g1, g2, tolerance) << x << "," << y;
            EXPECT_NEAR(b1, b2, tolerance) << x << "," << y;
            if (alpha) {
                EXPECT_EQ(a1, a2) << x << "," << y;
            }
        }
    }
}

// Saves an upright copy the way owners do: flip, save, flip back.
bool SaveUpright(CPaint& paint, CMyFile& file, int format)
{
    // The save takes the rows in the opposite order to the one a load gives back, so saving
    // without this flip would return the picture upside down. The second flip runs even when the
    // save failed, so the caller's surface is unchanged either way.
    paint.FlipVertical();
    const bool ok = paint.SaveImage(file, format);
    paint.FlipVertical();
    return ok;
}

std::filesystem::path TempPath(const std::string& name)
{
    // The process id keeps test runs that work at the same time from overwriting each other's
    // files.
    return std::filesystem::temp_directory_path() /
           ("lumivor_paint_" + std::to_string(getpid()) + "_" + name);
}

TEST(PaintSurfacePictures, PngRoundTripsThroughMemoryAndFiles)
{
    CPaint original;
    MakePicture(original, 7, 5, true);
    CMyFile memory;
    ASSERT_TRUE(memory.Open(u"", CMyFile::kOpenMemory));
    ASSERT_TRUE(SaveUpright(original, memory, FIF_PNG));
    EXPECT_GT(memory.GetLength(), 8u);
    EXPECT_EQ(std::memcmp(memory.GetBuffer(), "\x89PNG", 4), 0);

    CPaint loaded;
    // No seek is needed after the save: a load begins at the first byte, wherever the stream
    // stands.
    ASSERT_TRUE(loaded.LoadImage(memory));
    EXPECT_TRUE(loaded.IsAlphaEnabled());
    ExpectSamePicture(original, loaded, 0, true);

    // Through a file on disk, by path.
    const std::filesystem::path path = TempPath("round.png");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(memory.GetBuffer()), memory.GetLength());
    }
    CPaint fromFile;
    ASSERT_TRUE(fromFile.LoadImageFile(path.u16string().c_str()));
    ExpectSamePicture(original, fromFile, 0, true);

    // Saved into a disk stream at its position.
    CMyFile disk;
    const std::filesystem::path path2 = TempPath("stream.png");
    ASSERT_TRUE(disk.Open(path2.u16string().c_str(),
                          CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    ASSERT_TRUE(SaveUpright(original, disk, FIF_PNG));
    CPaint fromStream;
    ASSERT_TRUE(fromStream.LoadImage(disk));
    ExpectSamePicture(original, fromStream, 0, true);
    disk.Close();
    std::filesystem::remove(path);
    std::filesystem::remove(path2);

    // An opaque picture loads without an alpha map, at alpha 255.
    CPaint opaque;
    MakePicture(opaque, 4, 4, false);
    // The stream still holds the 7 x 5 picture. As loads begin at the first byte, the save has to
    // replace it for the 4 x 4 one to come back.
    ASSERT_TRUE(SaveUpright(opaque, memory, FIF_PNG));
    // A leftover alpha that the load must overwrite; the surface also still has the alpha map of
    // the first picture, which must go.
    loaded.color.alpha = 17;
    ASSERT_TRUE(loaded.LoadImage(memory));
    EXPECT_FALSE(loaded.IsAlphaEnabled());
    EXPECT_EQ(loaded.color.alpha, 255);
    ExpectSamePicture(opaque, loaded, 0, false);
}

TEST(PaintSurfacePictures, JpegOfAnAlphaSurfaceSavesColours)
{
    CPaint original;
    MakePicture(original, 16, 16, true);
    CMyFile memory;
    ASSERT_TRUE(memory.Open(u"", CMyFile::kOpenMemory));
    ASSERT_TRUE(SaveUpright(original, memory, FIF_JPEG));
    EXPECT_EQ(std::memcmp(memory.GetBuffer(), "\xFF\xD8\xFF", 3), 0);
    CPaint loaded;
    ASSERT_TRUE(loaded.LoadImage(memory));
    EXPECT_FALSE(loaded.IsAlphaEnabled());
    // JPEG loses detail, so colours may differ by 40 per channel. It also has no alpha channel,
    // which is why alpha is left out of the comparison.
    ExpectSamePicture(original, loaded, 40, false);
    // The colours land roughly where they were.
    const CRgb corner = PixelOf(loaded, 15, 15);
    EXPECT_NEAR(corner.r, 255, 40);
    EXPECT_NEAR(corner.g, 255, 60);
}

// Encodes a FreeImage bitmap as PNG into memory.
std::vector<uint8_t> EncodePng(FIBITMAP* bitmap)
{
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    EXPECT_TRUE(FreeImage_SaveToMemory(FIF_PNG, bitmap, memory, 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    // The pointer refers to memory that the FreeImage stream owns, so the bytes are copied out
    // before the stream is closed. The bitmap remains the caller's to unload.
    FreeImage_AcquireMemory(memory, &data, &size);
    std::vector<uint8_t> bytes(data, data + size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

bool LoadBytes(CPaint& paint, const std::vector<uint8_t>& bytes, uint32_t position = 0)
{
    CMyFile memory;
    memory.Open(u"", CMyFile::kOpenMemory);
    // Writing leaves the stream at its end, so the seek sets where the load finds it. Passing
    // anything but 0 shows that the load ignores that position.
    memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    memory.Seek(position);
    return paint.LoadImage(memory);
}

TEST(PaintSurfacePictures, GreyPaletteAndSixteenBitPicturesAreConvertedFirst)
{
    // 8-bit grey: row 0 of the bitmap is the bottom row.
    FIBITMAP* grey = FreeImage_Allocate(3, 2, 8);
    RGBQUAD* ramp = FreeImage_GetPalette(grey);
    for (int i = 0; i < 256; ++i)
        ramp[i].rgbRed = ramp[i].rgbGreen = ramp[i].rgbBlue = static_cast<BYTE>(i);
    FreeImage_GetScanLine(grey, 0)[0] = 10;  // bottom-left
    FreeImage_GetScanLine(grey, 1)[2] = 200; // top-right
    CPaint paint;
    ASSERT_TRUE(LoadBytes(paint, EncodePng(grey)));
    FreeImage_Unload(grey);
    EXPECT_EQ(PixelOf(paint, 0, 1), (CRgb{10, 10, 10}));
    EXPECT_EQ(PixelOf(paint, 2, 0), (CRgb{200, 200, 200}));
    EXPECT_FALSE(paint.IsAlphaEnabled());

    // A palette with a transparent entry.
    FIBITMAP* palette = FreeImage_Allocate(2, 1, 8);
    RGBQUAD* colours = FreeImage_GetPalette(palette);
    // The entry is written as blue 30, green 20, red 10, which is why the pixel is expected as red
    // 10, green 20, blue 30.
    colours[1] = RGBQUAD{30, 20, 10, 0}; // blue, green, red
    colours[2] = RGBQUAD{0, 0, 250, 0};
    // One alpha byte for each palette entry: entry 1 is fully transparent, entries 0 and 2 are
    // opaque. One transparent entry in use is enough for the loaded picture to get an alpha map.
    BYTE table[3] = {255, 0, 255};
    FreeImage_SetTransparencyTable(palette, table, 3);
    FreeImage_GetScanLine(palette, 0)[0] = 1;
    FreeImage_GetScanLine(palette, 0)[1] = 2;
    ASSERT_TRUE(LoadBytes(paint, EncodePng(palette)));
    FreeImage_Unload(palette);
    EXPECT_TRUE(paint.IsAlphaEnabled());
    // A fully transparent pixel keeps its colour and is not turned to black.
    EXPECT_EQ(PixelOf(paint, 0, 0), (CRgb{10, 20, 30}));
    EXPECT_EQ(AlphaOf(paint, 0, 0), 0);
    EXPECT_EQ(PixelOf(paint, 1, 0), (CRgb{250, 0, 0}));
    EXPECT_EQ(AlphaOf(paint, 1, 0), 255);

    // 16-bit grey, scaled to bytes.
    FIBITMAP* deep = FreeImage_AllocateT(FIT_UINT16, 2, 1);
    uint16_t* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(deep, 0));
    line[0] = 0;
    line[1] = 65535;
    ASSERT_TRUE(LoadBytes(paint, EncodePng(deep)));
    FreeImage_Unload(deep);
    EXPECT_EQ(PixelOf(paint, 0, 0), (CRgb{0, 0, 0}));
    EXPECT_EQ(PixelOf(paint, 1, 0), (CRgb{255, 255, 255}));

    // CMYK pixels are turned into colours, not read as an alpha channel.
    FIBITMAP* cmyk = FreeImage_Allocate(1, 1, 32);
    // The bitmap has 32 bits per pixel like one with an alpha channel, and this flag in its colour
    // profile is the only difference. PNG cannot carry CMYK, so the bitmap is handed over directly
    // instead of being encoded first.
    FreeImage_GetICCProfile(cmyk)->flags |= FIICC_COLOR_IS_CMYK;
    BYTE* c = FreeImage_GetScanLine(cmyk, 0);
    // The four positions hold cyan, magenta, yellow and black here. Read as colour and alpha, the
    // pixel would be a wholly transparent cyan.
    c[FI_RGBA_RED] = 0, c[FI_RGBA_GREEN] = 255, c[FI_RGBA_BLUE] = 255,
    c[FI_RGBA_ALPHA] = 0; // cyan 0, magenta, yellow: red
    // The call does not take over the bitmap, so it still has to be unloaded here.
    ASSERT_TRUE(paint.SetFromBitmap(cmyk));
    FreeImage_Unload(cmyk);
    EXPECT_FALSE(paint.IsAlphaEnabled());
    EXPECT_EQ(PixelOf(paint, 0, 0), (CRgb{255, 0, 0}));
}

TEST(PaintSurfacePictures, StreamsDecodeFromTheirFirstByte)
{
    CPaint original;
    MakePicture(original, 5, 4, true);
    CMyFile memory;
    ASSERT_TRUE(memory.Open(u"", CMyFile::kOpenMemory));
    ASSERT_TRUE(SaveUpright(original, memory, FIF_PNG));
    std::vector<uint8_t> bytes(memory.GetBuffer(), memory.GetBuffer() + memory.GetLength());
    // Bytes after the end of the picture must not disturb the load, and starting at position 20,
    // in the middle of the picture, must not either.
    bytes.insert(bytes.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r'});
    CPaint loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes, 20));
    ExpectSamePicture(original, loaded, 0, true);
}

TEST(PaintSurfacePictures, FailedLoadsLeaveTheSurfaceAlone)
{
    CPaint paint;
    paint.SetSize(2, 2);
    Fill(paint, 1, 2, 3);
    // The loads below fail at different stages: no known format, a known signature with its data
    // cut off, an empty stream, a missing file, and a file whose name promises more than its
    // content holds. The surface must keep its size and pixels through all of them.
    EXPECT_FALSE(LoadBytes(paint, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    // A PNG signature with nothing behind it.
    EXPECT_FALSE(LoadBytes(paint, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}));
    CMyFile empty;
    empty.Open(u"", CMyFile::kOpenMemory);
    EXPECT_FALSE(paint.LoadImage(empty));
    EXPECT_FALSE(paint.LoadImageFile(TempPath("missing.png").u16string().c_str()));
    const std::filesystem::path fake = TempPath("fake.png");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load opens the file.
    std::ofstream(fake) << "plain text, named like a picture";
    EXPECT_FALSE(paint.LoadImageFile(fake.u16string().c_str()));
    std::filesystem::remove(fake);
    EXPECT_FALSE(paint.SetFromBitmap(nullptr));
    EXPECT_EQ(paint.GetBufferWidth(), 2);
    EXPECT_EQ(PixelOf(paint, 1, 1), (CRgb{1, 2, 3}));

    // Saving without pixels, or in a format that cannot be written, fails and
    // leaves the stream as it was.
    CPaint none;
    CMyFile memory;
    memory.Open(u"", CMyFile::kOpenMemory);
    memory.Write("abc", 3);
    EXPECT_FALSE(none.SaveImage(memory, FIF_PNG));
    EXPECT_FALSE(paint.SaveImage(memory, FIF_UNKNOWN));
    EXPECT_FALSE(paint.SaveImage(memory, 9999));
    EXPECT_EQ(memory.GetLength(), 3u);
}

// Sets the address-space limit of this process to what it uses now plus
// `extra` bytes.
void LimitAddressSpace(size_t extra)
{
    // The first number in this file is the total size of the process in pages. If it cannot be
    // read it stays 0, and the limit becomes just the extra bytes.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extra;
    // Soft and hard limit are set together, and an unprivileged process cannot raise the hard one
    // again. Call this only in a process that is about to end.
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
}

// In a child process: 0 when the load fails and leaves the surface intact.
int LoadUnderLimit(CMyFile& memory)
{
    // The target gets its pixels and records before the limit is set, so its own setup cannot
    // fail. The results keep causes apart: 2 means that even the plain load failed and the limit
    // was too tight, 1 that the target loaded the picture or was changed.
    CPaint target;
    target.SetObjectInfoEnabled(true);
    target.SetSize(3, 3);
    Fill(target, 9, 9, 9);
    LimitAddressSpace(size_t{48} << 20);
    // The picture itself fits: a surface without records loads it.
    {
        CPaint plain;
        if (!plain.LoadImage(memory))
            return 2;
    }
    // The plain surface has gone out of scope by now, so its pixels do not count against this
    // load. The record buffer is the one extra thing the target needs.
    const bool loaded = target.LoadImage(memory);
    const bool intact = target.GetBufferWidth() == 3 && PixelOf(target, 2, 2) == CRgb{9, 9, 9};
    return !loaded && intact ? 0 : 1;
}

TEST(PaintSurfacePicturesDeathTest, PictureTooLargeForMemoryFailsToLoadInsteadOfEndingTheProgram)
{
    // In this style the child starts the test program anew and runs this test from its beginning
    // up to the exit assertion, so the picture and the stream are built again there. The limit set
    // in the child leaves the parent untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CNullFromAllocatorInChildren nullFromAllocator;
    CPaint picture;
    MakePicture(picture, 2000, 2000, false);
    CMyFile memory;
    ASSERT_TRUE(memory.Open(u"", CMyFile::kOpenMemory));
    // Saved without the flips, since only the picture's size matters here. The child loads this
    // stream twice, which works because each load begins at the first byte.
    ASSERT_TRUE(picture.SaveImage(memory, FIF_PNG));
    // The surface keeps hit records: 4 million of them (16 MB) do not fit in
    // the 48 MB left once the picture is decoded, while the decoded picture
    // alone does.
    EXPECT_EXIT(std::_Exit(LoadUnderLimit(memory)), testing::ExitedWithCode(0), "");
}

} // namespace
