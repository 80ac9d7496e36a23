// Renders pinned to the byte: every case renders a block into its render
// buffer, paints that buffer into a paint-cell grid and into a scrolled
// surface in one of the colour modes, and hashes all three. The hashes were
// taken from the renderer as it stood before its grids were reorganised; any
// change of a pixel, a weight, a bound or a cell state changes a hash.
//
// The cases run three times: in order, in reverse order (a render must not
// depend on what rendered before it on the same thread, which reused grids
// could leak) and on a worker thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "blocks/render/fill_helpers.h"
#include "blocks/testing/test_document.h"
#include "blocks/types/eyebrow_block.h"
#include "blocks/types/eyelash_block.h"
#include "blocks/types/hair_block.h"
#include "blocks/types/solid_block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/view_geometry.h"

namespace {

using CPoints = std::vector<std::pair<double, double>>;

// ---------------------------------------------------------------------------
// Hashing

class CHash {
public:
    // Takes the bytes in order, xor first and then a multiply that wraps modulo 2^64, as FNV-1a
    // does. The result depends on the order as well as the content, so the Hash functions below
    // must keep their sequence of Add calls or the pinned values stop matching. With n at 0 the
    // value stays as it was.
    void Add(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the object representation of v, so the width of its type counts: a bool cast to
    // uint8_t adds one byte, an int32_t four. A type with padding must not be passed, since
    // padding bytes have no fixed value. Doubles go in bit for bit, so 0.0 and -0.0 hash
    // differently, and multi-byte values follow the byte order of the machine.
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
    // Puts the position and size of a grid ahead of its cells, so the same cells at another place
    // give another hash. The loop variable fixes the six bounds at four bytes apiece.
    template <class T>
    void AddBounds(const TGrid<T>& grid)
    {
        for (int32_t v : {grid.left, grid.top, grid.right, grid.bottom, grid.width, grid.height})
            Add(v);
        Add(grid.rows.GetCount());
    }

    // The starting value is part of all the pinned hashes; another start would change them all.
    uint64_t value = 1469598103934665603ull;
};

// Walks the cells row by row. The length of a row goes in before its cells, so moving a cell from
// the end of one row to the start of the next changes the hash even though the cell bytes stay in
// the same sequence. The plane of second values is hashed in the same way, and its bounds go in
// even when it has no rows.
uint64_t HashBuffer(const CBlockBuffer& buffer)
{
    CHash h;
    h.AddBounds(buffer.cells);
    h.Add(buffer.state);
    h.Add(static_cast<uint8_t>(buffer.hasSecondChannel));
    h.Add(static_cast<uint8_t>(buffer.transform.IsIdentity()));
    buffer.cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row) {
        h.Add(row.GetCount());
        row.ForEach([&](const CBufferCell& cell) {
            h.Add(static_cast<uint8_t>(cell.present));
            h.Add(cell.weight);
        });
    });
    h.AddBounds(buffer.secondValues);
    buffer.secondValues.rows.ForEach([&](const TSegmentArray<double>& row) {
        h.Add(row.GetCount());
        row.ForEach([&](double v) { h.Add(v); });
    });
    return h.value;
}

// Covers the state, colour, alpha and weight of the cells as well as who owns them, which makes a
// cell of the right colour but the wrong owner a mismatch.
uint64_t HashCells(const CPaintCellGrid& grid, const CBlock* block)
{
    CHash h;
    h.AddBounds(grid);
    h.Add(static_cast<uint8_t>(grid.transform.IsIdentity()));
    grid.rows.ForEach([&](const TSegmentArray<CPaintCell>& row) {
        h.Add(row.GetCount());
        row.ForEach([&](const CPaintCell& cell) {
            h.Add(cell.state);
            h.Add(cell.red);
            h.Add(cell.green);
            h.Add(cell.blue);
            h.Add(cell.alpha);
            h.Add(cell.weight);
            // A pointer differs from run to run, so the owner is reduced to three stable values: 0
            // for none, 1 for the block under test and 2 for some other block.
            h.Add(static_cast<uint8_t>(cell.owner == nullptr ? 0 : cell.owner == block ? 1 : 2));
        });
    });
    return h.value;
}

// Reads the colour plane as stride times three bytes per row, so what lies between the width and
// the stride is hashed too. The alpha map is read as width bytes per row without a stride, and is
// left out when the surface has none.
uint64_t HashSurface(const CPaint& surface)
{
    CHash h;
    const size_t height = static_cast<size_t>(surface.GetBufferHeight());
    h.Add(surface.GetPixels(), static_cast<size_t>(surface.GetStride()) * 3 * height);
    if (surface.GetAlphaMap() != nullptr)
        h.Add(surface.GetAlphaMap(), static_cast<size_t>(surface.GetBufferWidth()) * height);
    return h.value;
}

// ---------------------------------------------------------------------------
// Shapes

CPoints Ring(int n, double cx, double cy, double r1, double r2)
{
    CPoints points;
    // Even points lie at r1 and odd ones at r2, which gives a star when the radii differ much and
    // a wave when they are close. For Ring(10, 0.5, 0.4, 0.38, 0.16) point 0 is (0.88, 0.4) and
    // point 1, at 36 degrees, about (0.629, 0.494). With an odd n, as in the seven points of
    // "offcanvas", the last point and the first are neighbours that both lie at r1.
    for (int i = 0; i < n; ++i) {
        const double a = i * 2.0 * 3.141592653589793 / n;
        const double r = i % 2 == 0 ? r1 : r2;
        points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return points;
}

// An outline whose radius jumps from point to point. The numbers come from a generator written out
// here with a fixed seed, because the pinned hashes need the same points on every run and with
// every standard library.
CPoints Spiky(int n)
{
    uint32_t seed = 12345;
    CPoints points;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same
        // everywhere.
        seed = seed * 1664525u + 1013904223u;
        const double a = i * 2.0 * 3.141592653589793 / n;
        // Drops the low eight bits and maps the rest to 0.15 up to 0.4497. The first step turns
        // the seed 12345 into 87628868; shifted that is 342300, modulo 1000 it is 300, and r
        // becomes 0.15 + 0.3 * 0.3 = 0.24, which puts the first point at (0.74, 0.4).
        const double r = 0.15 + 0.3 * ((seed >> 8) % 1000) / 1000.0;
        points.emplace_back(0.5 + r * std::cos(a), 0.4 + r * std::sin(a));
    }
    return points;
}

// The outlines by name, picked for their edge cases: "eight" lists its points so that the outline
// crosses itself, "sliver" is 0.002 high, "dot" has points 0.00005 apart, "offcanvas" has negative
// coordinates throughout and "huge" runs from -1 to 2 both ways. The map is built on first use,
// which the language guards against concurrent callers, and is then read by the worker thread as
// well. Changing a point invalidates the pinned hashes of that shape.
const std::map<std::string, CPoints>& Shapes()
{
    static const std::map<std::string, CPoints> shapes = {
        {"triangle", {{0.2, 0.2}, {0.8, 0.3}, {0.5, 0.7}}},
        {"star", Ring(10, 0.5, 0.4, 0.38, 0.16)},
        {"wavy", Ring(40, 0.45, 0.35, 0.33, 0.25)},
        {"eight", {{0.2, 0.2}, {0.5, 0.45}, {0.8, 0.2}, {0.8, 0.6}, {0.5, 0.35}, {0.2, 0.6}}},
        {"sliver", {{0.1, 0.5}, {0.9, 0.501}, {0.5, 0.502}}},
        {"dot", {{0.3, 0.3}, {0.30005, 0.3}, {0.3, 0.30005}}},
        {"spiky", Spiky(100)},
        {"offcanvas", Ring(7, -0.6, -0.4, 0.3, 0.2)},
        {"huge", {{-1.0, -1.0}, {2.0, -1.0}, {2.0, 2.0}, {-1.0, 2.0}}},
    };
    return shapes;
}

// ---------------------------------------------------------------------------
// A banded block: rings shrinking from the outline towards its centre, filled
// by the band filler under the outline's mask, gaps along the outline marked,
// and a cap around the centre merged in from a second grating. With a second
// channel the second value of every covered cell follows its weight.

class CRingTestBlock : public CBlock {
public:
    bool HasSecondChannel() const override { return second; }
    // Makes the colour depend on the weight, so a wrong weight shows in the painted bytes too.
    // Masking with 255 folds large values back into a byte: v = 0.5 gives red 20 and blue 235, v =
    // 7 gives 280, folded to red 24, and blue 231. Green keeps its value.
    void AdjustColorByWeight(uint8_t& red, uint8_t&, uint8_t& blue, uint8_t&, double v) const override
    {
        red = static_cast<uint8_t>(static_cast<int>(v * 40.0) & 255);
        blue = static_cast<uint8_t>(255 - red);
    }

    // Prepares the outline, fills rings from the outline inwards, marks the outline's points,
    // merges the cap and writes the second values last. This sequence is part of what the hashes
    // pin. It returns false for a block without exactly one curve of at least three points, for an
    // outline that can't be prepared, is open or has fewer than three samples, and for a filler
    // rectangle that can't be set.
    bool Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
            CBackgroundThreadPaintBase*, EBufferObject target, EUpdateUrgency urgency,
            const CUpdateUrgency* record, const CRectangle* clip) override
    {
        if (count != 1 || head->points.count < 3)
            return false;
        CCurveOutline* outline = head->GetOutline(target);
        if (outline == nullptr || !outline->Prepare(view, head, this, true, urgency, record, clip))
            return false;
        const int m = outline->samples.GetCount();
        if (m < 3 || outline->open != 0)
            return false;
        // A call that asks for bounds ends here, before anything is written to the grating.
        if (outBounds != nullptr)
            return true;
        // The centre is the mean of the samples, not the centre of the area, so it leans towards
        // stretches where samples are dense. The divisor m is at least 3 here.
        double cx = 0, cy = 0;
        outline->samples.ForEach([&](const CCurveSample& s) { cx += s.x, cy += s.y; });
        cx /= m;
        cy /= m;

        // The filler writes into the caller's grating. Its rectangle is set from the outline's
        // bounds before the first ring is added, and a failure here fails the whole render.
        CBandFiller filler(grating);
        if (!FillerRect(filler, outline->minX, outline->minY, outline->maxX, outline->maxY, clip))
            return false;
        // Thins long outlines to somewhat more than 64 points a ring: 200 samples give a step of 3
        // and 67 points. For fewer than 64 samples the division yields 0, and without the max the
        // loop below would never advance.
        const int step = std::max(1, m / 64);
        // Seven rings from the outside in. While t falls from 1 to 0, the scale falls from 1 to
        // 1/7, so the last ring still has a size and leaves the middle to the cap. For k = 3, t is
        // 0.5 and the scale 4/7.
        for (int k = 0; k <= 6; ++k) {
            CBandRing ring;
            ring.valid = 1;
            ring.t = 1.0 - k / 6.0;
            const double shrink = 1.0 - k / 7.0;
            for (int i = 0; i < m; i += step) {
                const CCurveSample& s = outline->samples[i];
                CBandPoint p;
                p.u = static_cast<double>(i) / m;
                p.fx = cx + (s.x - cx) * shrink;
                p.fy = cy + (s.y - cy) * shrink;
                // The pixel is rounded from the exact position, and the point carries both.
                p.x = Round(p.fx);
                p.y = Round(p.fy);
                // Cycles through 0, 0.25, 0.5, 0.75 and 1 by sample index. The index doesn't
                // depend on k, so a given sample has the same v in all seven rings.
                p.v = (i % 5) / 4.0;
                // Samples 5, 22, 39 and so on are invalid in all rings alike, which lines the gaps
                // up from the outline towards the centre. Only indices the step lands on count:
                // with a step of 3 the first gap is at 39.
                p.valid = i % 17 == 5 ? 0 : 1;
                ring.points.Add(p);
            }
            filler.AddRing(ring, &outline->mask);
        }
        // Finish follows the last ring and gets the same mask as the rings did.
        filler.Finish(&outline->mask);
        grating.MarkPoints(outline->samples);

        // The cap is filled in a grating of its own, with its own filler, so that the merge of two
        // gratings is exercised as well.
        CGrating_ cap(this);
        CBandFiller capFiller(cap);
        const int r = 4;
        // The rectangle is 9 by 9 pixels around the rounded centre. The widest ring has a radius
        // of 3, which leaves a pixel to spare on each side. If the rectangle can't be set, for
        // instance because of the clip, just the cap is skipped and the render still succeeds.
        if (FillerRect(capFiller, Round(cx) - r, Round(cy) - r, Round(cx) + r, Round(cy) + r, clip)) {
            // Radii 3, 2 and 1 with t at 0, 0.2 and 0.4, twelve points 30 degrees apart. No mask
            // is passed, so the cap isn't held to the outline.
            for (int k = 0; k < 3; ++k) {
                CBandRing ring;
                ring.valid = 1;
                ring.t = 0.2 * k;
                for (int i = 0; i < 12; ++i) {
                    const double a = i * 3.141592653589793 / 6.0;
                    CBandPoint p;
                    p.fx = cx + (3 - k) * std::cos(a);
                    p.fy = cy + (3 - k) * std::sin(a);
                    p.x = Round(p.fx);
                    p.y = Round(p.fy);
                    p.v = 0.5;
                    p.valid = 1;
                    ring.points.Add(p);
                }
                capFiller.AddRing(ring, nullptr);
            }
            capFiller.Finish(nullptr);
            grating.MergeFrom(cap);
        }
        // Has to come after the merge, because it reads the final weights and must also reach the
        // cells the cap brought in.
        if (second)
            WriteSecondValues(grating);
        return true;
    }

    // Selects the variant with a second channel. MakeBlock sets it before the render; it then
    // decides what HasSecondChannel reports, which planes the gratings ask for and whether second
    // values are written.
    bool second = false;

private:
    // Shared by the main filler and the cap's, so both gratings ask for the same planes. The plane
    // of second values is requested only when the block has a second channel; WriteSecondValues
    // writes into it and must not run without it.
    bool FillerRect(CBandFiller& filler, int l, int t, int r, int b, const CRectangle* clip) const
    {
        return filler.SetRect(l, t, r, b, clip,
                              second ? static_cast<uint32_t>(GratingPlaneSecondValues) : 0u);
    }

    // Visits the whole grating, with right and bottom included, and skips cells whose weight was
    // never set. A weight of 0.5 gives 2.5, and a weight of 0 gives 1, so a covered cell of no
    // weight can still be told from a second value of 0.
    static void WriteSecondValues(CGrating_& grating)
    {
        for (int y = grating.top; y <= grating.bottom; ++y) {
            for (int x = grating.left; x <= grating.right; ++x) {
                if (grating.StatesAt(x, y).weight != GratingNotSet)
                    grating.SecondValueAt(x, y) = grating.WeightAt(x, y) * 3.0 + 1.0;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Cases

enum EKind { KindSolid, KindRing, KindRingSecond };

// One row of the test matrix. The clip counts only when clipped is true; otherwise it is four
// zeros, there just to be printed in the name.
struct CCase {
    std::string shape;
    EKind kind;
    double zoom;
    bool clipped;
    CRectangle clip;
    int32_t topType;
    int32_t colorMode;

    // Builds the label shown on a failure, which is also the comment above the matching row of
    // kPinned, such as "star/solid/z0.35/clip100,50,300,200/t0/m1". A text too long for the buffer
    // would be cut, not overrun.
    std::string Name() const
    {
        char text[160];
        std::snprintf(text, sizeof text, "%s/%s/z%g/%s%d,%d,%d,%d/t%d/m%d", shape.c_str(),
                      kind == KindSolid  ? "solid"
                      : kind == KindRing ? "ring"
                                         : "ring2",
                      zoom, clipped ? "clip" : "all", clip.left, clip.top, clip.right, clip.bottom, topType,
                      colorMode);
        return text;
    }
};

// Builds the 61 cases in a fixed order. kPinned is matched by index, so a new case belongs at the
// end, together with its new row: one put in the middle would shift the rows after it and change
// the colour mode of the cases that follow.
std::vector<CCase> Cases()
{
    std::vector<CCase> cases;
    const CRectangle none{0, 0, 0, 0};
    int mode = 0;
    auto add = [&](const std::string& shape, EKind kind, double zoom, const CRectangle* clip, int32_t top) {
        cases.push_back({shape, kind, zoom, clip != nullptr, clip != nullptr ? *clip : none, top, mode});
        // The colour mode moves on by one with each case added, through 0 to 4 and round again.
        // The first group has 7 shapes at 3 zooms, 21 cases, so the next group starts with mode 21
        // % 5 = 1.
        mode = (mode + 1) % 5;
    };
    for (const char* shape : {"triangle", "star", "wavy", "eight", "sliver", "dot", "spiky"})
        for (double zoom : {0.05, 0.35, 1.0})
            add(shape, KindSolid, zoom, nullptr, 0);
    // Three clips for solid shapes: a part of the canvas, a single row (top equals bottom, and
    // both are included) and an area that misses the shapes, for which the pinned results expect
    // the render to fail.
    const CRectangle partial{100, 50, 300, 200};
    const CRectangle oneRow{0, 165, 799, 165};
    const CRectangle outside{-500, -500, -400, -400};
    for (const char* shape : {"star", "wavy", "eight"})
        for (double zoom : {0.35, 1.0})
            for (const CRectangle* clip : {&partial, &oneRow, &outside})
                add(shape, KindSolid, zoom, clip, 0);
    // The same shape outside the canvas with and without a clip: the pinned rows expect success
    // without one and failure with the canvas as clip.
    const CRectangle canvas{0, 0, 799, 599};
    for (double zoom : {0.35, 1.0}) {
        add("offcanvas", KindSolid, zoom, nullptr, 0);
        add("offcanvas", KindSolid, zoom, &canvas, 0);
    }
    // A clip that begins at negative coordinates, cut from a shape that reaches beyond it on all
    // sides.
    const CRectangle window{-100, -100, 200, 150};
    add("huge", KindSolid, 1.0, &window, 0);
    add("huge", KindSolid, 0.05, nullptr, 0);
    for (const char* shape : {"star", "eight"})
        add(shape, KindSolid, 0.35, nullptr, 1);
    // The ring block runs in pairs, without a second channel at top type 1 and with one at top
    // type 0. The two clipped cases after the loop repeat that pairing.
    for (const char* shape : {"star", "wavy", "triangle"})
        for (double zoom : {0.05, 0.2}) {
            add(shape, KindRing, zoom, nullptr, 1);
            add(shape, KindRingSecond, zoom, nullptr, 0);
        }
    const CRectangle ringClip{40, 30, 110, 90};
    add("star", KindRing, 0.2, &ringClip, 1);
    add("wavy", KindRingSecond, 0.2, &ringClip, 0);
    return cases;
}

// Makes a new block for a case, so nothing a block stores can pass from one case to the next. A
// shape name missing from Shapes() makes at() throw instead of rendering an empty block.
std::unique_ptr<CBlock> MakeBlock(const CCase& c)
{
    std::unique_ptr<CBlock> block;
    if (c.kind == KindSolid) {
        block = std::make_unique<CBlockSolid>();
    } else {
        auto ring = std::make_unique<CRingTestBlock>();
        ring->second = c.kind == KindRingSecond;
        block = std::move(ring);
    }
    AddCurve(*block, Shapes().at(c.shape));
    // The two colours differ in every component, so swapping them, or a component between them,
    // alters the painted bytes.
    block->colorPair = CColorPair{{200, 40, 90, 255}, {20, 180, 250, 120}, {}};
    block->topType = c.topType;
    block->lightX = 0.3;
    block->lightY = -0.8;
    block->colorMode = c.colorMode;
    block->hue = 0.3;
    return block;
}

// The three hashes of one case, with whether the render succeeded.
struct CResult {
    bool rendered = false;
    uint64_t buffer = 0;
    uint64_t cells = 0;
    uint64_t surface = 0;

    // Compares all four members, so a render that is expected to fail must also leave the pinned
    // buffer, cells and surface behind.
    bool operator==(const CResult&) const = default;
};

// The block rendered into its render buffer at the zoom (cut to the clip when
// one is given), that buffer painted into a paint-cell grid and, through its
// colour mode, into a surface that shows it shifted and cut by the surface's
// edges: the three hashes.
CResult RenderAndHash(CBlock& block, double zoom, const CRectangle* clip)
{
    CPaintNormalBase view;
    view.zoom = zoom;
    CResult result;
    // Fills renderBuffer. The result is recorded, not checked, and hashing goes on after a
    // failure: the failed cases are pinned to one common set of hashes, whatever their shape, zoom
    // or colour mode.
    result.rendered = block.UpdateBuffer(BufferObjectRender, view, nullptr, UpdateUrgencyFull, nullptr, clip);
    result.buffer = HashBuffer(block.renderBuffer);
    CPaintCellGrid grid;
    // With a grid and no surface the buffer goes into paint cells; the second PaintBuffer call
    // below passes a surface and no grid.
    block.PaintBuffer(nullptr, &grid, BufferObjectRender, nullptr);
    result.cells = HashCells(grid, &block);

    // The surface is painted from the icon buffer, so the rendered content is copied there first.
    // Without the copy the second paint would not show this render.
    block.iconBuffer = block.renderBuffer;
    CPaintNormal surface;
    surface.SetSize(160, 120);
    // The scroll is taken from the buffer's own corner, so the shift is the same for all shapes
    // wherever they lie. The offsets 17 and -9 differ in size and sign, which lets a mix-up of the
    // axes show.
    surface.scrollX = block.renderBuffer.cells.left + 17;
    surface.scrollY = block.renderBuffer.cells.top - 9;
    surface.SetColor(30, 120, 60, 255);
    // Gives the whole 160 by 120 surface a known background before painting. The colour set after
    // it, with 200 in place of 255, is the current one while the block is painted, so these calls
    // can't be reordered.
    surface.FillRect(CRectangle{0, 0, 159, 119});
    surface.SetColor(30, 120, 60, 200);
    block.PaintBuffer(&surface, nullptr, BufferObjectIcon, nullptr);
    result.surface = HashSurface(surface);
    return result;
}

// The block stays alive until the hashes are taken, as HashCells compares cell owners with its
// address. The clip points into the case itself, which outlives the call.
CResult Run(const CCase& c)
{
    std::unique_ptr<CBlock> block = MakeBlock(c);
    return RenderAndHash(*block, c.zoom, c.clipped ? &c.clip : nullptr);
}

// Pinned results, in the order of Cases().
const CResult kPinned[] = {
    // triangle/solid/z0.05/all0,0,0,0/t0/m0
    {true, 0x32a450d152bf03f6ull, 0x159132524d76234eull, 0x90a4491447d67093ull},
    // triangle/solid/z0.35/all0,0,0,0/t0/m1
    {true, 0xa982db96b090b463ull, 0xa23bda64437b523dull, 0x41ed637a74a0c383ull},
    // triangle/solid/z1/all0,0,0,0/t0/m2
    {true, 0x9712e4ca6e8e1588ull, 0xc17eba1fe5987340ull, 0x41ed637a74a0c383ull},
    // star/solid/z0.05/all0,0,0,0/t0/m3
    {true, 0x53e52728cd69c7d3ull, 0x623570df0fd57e7full, 0x41ed637a74a0c383ull},
    // star/solid/z0.35/all0,0,0,0/t0/m4
    {true, 0x748eb774136ea64full, 0xbafbe64806765027ull, 0xfe296c8fa45db113ull},
    // star/solid/z1/all0,0,0,0/t0/m0
    {true, 0x491ce4de94770684ull, 0x9fc9913a31869e3cull, 0x41ed637a74a0c383ull},
    // wavy/solid/z0.05/all0,0,0,0/t0/m1
    {true, 0xb738c5aafa69c480ull, 0x9667dff804ebba40ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z0.35/all0,0,0,0/t0/m2
    {true, 0x75f252fceb30502eull, 0x2782621412004178ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z1/all0,0,0,0/t0/m3
    {true, 0x633f1e414810fd40ull, 0xbcedefae1295bc24ull, 0x41ed637a74a0c383ull},
    // eight/solid/z0.05/all0,0,0,0/t0/m4
    {true, 0x50f53d7669e861bfull, 0xd515fdbdb530afb3ull, 0xf052977608c99a73ull},
    // eight/solid/z0.35/all0,0,0,0/t0/m0
    {true, 0x6a901b4b5e29e316ull, 0x74214a79d17ff55cull, 0xfc458c31a8a61ca3ull},
    // eight/solid/z1/all0,0,0,0/t0/m1
    {true, 0x87e042d6244489abull, 0x669148c4ea058f03ull, 0x41ed637a74a0c383ull},
    // sliver/solid/z0.05/all0,0,0,0/t0/m2
    {true, 0x2516d014f318e15full, 0x7fec5f6d70aa79d7ull, 0x41ed637a74a0c383ull},
    // sliver/solid/z0.35/all0,0,0,0/t0/m3
    {true, 0xb9210b85903c9884ull, 0x9124a664510161f2ull, 0x41ed637a74a0c383ull},
    // sliver/solid/z1/all0,0,0,0/t0/m4
    {true, 0x7ab845d47843a5cdull, 0x87b7e24b14e4349ull, 0xc7cd065396716369ull},
    // dot/solid/z0.05/all0,0,0,0/t0/m0
    {true, 0x552a66c587693f3cull, 0x288db5d0f186dc68ull, 0x41ed637a74a0c383ull},
    // dot/solid/z0.35/all0,0,0,0/t0/m1
    {true, 0x545f2942a0d44cfcull, 0x12bd906d699dc628ull, 0x41ed637a74a0c383ull},
    // dot/solid/z1/all0,0,0,0/t0/m2
    {true, 0xb3deea486b0a0a7cull, 0x7cddf0529e8d5ba8ull, 0x41ed637a74a0c383ull},
    // spiky/solid/z0.05/all0,0,0,0/t0/m3
    {true, 0xe372b8d5205af741ull, 0xdc321f9beff5d1b9ull, 0x41ed637a74a0c383ull},
    // spiky/solid/z0.35/all0,0,0,0/t0/m4
    {true, 0x7824523b0cb8dbf4ull, 0x3a06f294d03e5012ull, 0x28c2b58e7d00f0ebull},
    // spiky/solid/z1/all0,0,0,0/t0/m0
    {true, 0x58ef235254343d5cull, 0x262cedc64e35039cull, 0x10299bde4f5d4173ull},
    // star/solid/z0.35/clip100,50,300,200/t0/m1
    {true, 0xa7acb1035e577a38ull, 0x328743be7f314470ull, 0x41ed637a74a0c383ull},
    // star/solid/z0.35/clip0,165,799,165/t0/m2
    {true, 0xa4363b73568e63b4ull, 0x7a1e406d1c527a6aull, 0x41ed637a74a0c383ull},
    // star/solid/z0.35/clip-500,-500,-400,-400/t0/m3
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // star/solid/z1/clip100,50,300,200/t0/m4
    {true, 0x2d106f9ca3124262ull, 0xc7f168f786974cd4ull, 0x760bb24ee5e222abull},
    // star/solid/z1/clip0,165,799,165/t0/m0
    {true, 0xb6af0ebcc0634e5eull, 0x4abe5e6f6da6c49eull, 0xbe7f0cbe9ac3c953ull},
    // star/solid/z1/clip-500,-500,-400,-400/t0/m1
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z0.35/clip100,50,300,200/t0/m2
    {true, 0xa253c042561cb104ull, 0xaafe95f42c331982ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z0.35/clip0,165,799,165/t0/m3
    {true, 0x71d83988e910780eull, 0x2b6c970abebda9b8ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z0.35/clip-500,-500,-400,-400/t0/m4
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z1/clip100,50,300,200/t0/m0
    {true, 0x93582bf59b185fa7ull, 0xd54aeba7f2021c6bull, 0x8237d4b638b110a3ull},
    // wavy/solid/z1/clip0,165,799,165/t0/m1
    {true, 0xfa5b504bf6158fd5ull, 0x6830245218fac2b5ull, 0x41ed637a74a0c383ull},
    // wavy/solid/z1/clip-500,-500,-400,-400/t0/m2
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // eight/solid/z0.35/clip100,50,300,200/t0/m3
    {true, 0x1c0bffbd0582e6cfull, 0xec960e377cf4b5efull, 0x41ed637a74a0c383ull},
    // eight/solid/z0.35/clip0,165,799,165/t0/m4
    {true, 0x31b469b3384bb01eull, 0x7570c6964ed1f88aull, 0xfd433382b9b10ce9ull},
    // eight/solid/z0.35/clip-500,-500,-400,-400/t0/m0
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // eight/solid/z1/clip100,50,300,200/t0/m1
    {true, 0x8672035c79488c3dull, 0x797805e27d928f23ull, 0x41ed637a74a0c383ull},
    // eight/solid/z1/clip0,165,799,165/t0/m2
    {true, 0xf8a8974e7e74f5deull, 0xd582a30dfba1a10aull, 0x41ed637a74a0c383ull},
    // eight/solid/z1/clip-500,-500,-400,-400/t0/m3
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // Unclipped renders of shapes far off the canvas keep only what a view can
    // show (outlines are bounded by the seen rectangle); the clipped cases
    // beside them are the same as ever.
    // offcanvas/solid/z0.35/all0,0,0,0/t0/m4
    {true, 0xb18d033a52958a30ull, 0xafbf87aaeee3d632ull, 0x5cf628d945cb1569ull},
    // offcanvas/solid/z0.35/clip0,0,799,599/t0/m0
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // offcanvas/solid/z1/all0,0,0,0/t0/m1
    {true, 0xf8c02b64e2683d4cull, 0x5cb342a47f587f28ull, 0x41ed637a74a0c383ull},
    // offcanvas/solid/z1/clip0,0,799,599/t0/m2
    {false, 0xd8ac39c1952533a5ull, 0x352ca89210f8b156ull, 0x41ed637a74a0c383ull},
    // huge/solid/z1/clip-100,-100,200,150/t0/m3
    {true, 0x3175774b47166753ull, 0x6681b825dae32efbull, 0x41ed637a74a0c383ull},
    // huge/solid/z0.05/all0,0,0,0/t0/m4
    {true, 0x3d5b5edb33f33382ull, 0x3ba94f279393192aull, 0xb6d5d9c9bbc23383ull},
    // star/solid/z0.35/all0,0,0,0/t1/m0
    {true, 0xbe77fa506770931ull, 0xe76fa553ceb673bbull, 0x455c4c8acd568153ull},
    // eight/solid/z0.35/all0,0,0,0/t1/m1
    {true, 0x63fc873dec6ef3c2ull, 0x9dbacb47269ccc98ull, 0xdcae147b5544aebbull},
    // star/ring/z0.05/all0,0,0,0/t1/m2
    {true, 0xb3f24b2a844c8c3full, 0xd07fcc7b9e527a2bull, 0x5c9f50e6249a8a09ull},
    // star/ring2/z0.05/all0,0,0,0/t0/m3
    {true, 0xb8488a1d4b08cc74ull, 0xc9b5193fc66796c5ull, 0x4203510c336017a4ull},
    // star/ring/z0.2/all0,0,0,0/t1/m4
    {true, 0xbc0d2b4383e778b0ull, 0x51469475f08cba8ull, 0xa8df8cb2788a209cull},
    // star/ring2/z0.2/all0,0,0,0/t0/m0
    {true, 0x350ab4cdc0138f3ull, 0x30db8672beaa408dull, 0x122c8d962c234b85ull},
    // wavy/ring/z0.05/all0,0,0,0/t1/m1
    {true, 0xb35ed2b76a3764e1ull, 0x1e759ee6adffe011ull, 0x9f4503f44bd1643ull},
    // wavy/ring2/z0.05/all0,0,0,0/t0/m2
    {true, 0x99bbcafd8fbaa6acull, 0xc0f366548db36601ull, 0x27c01f3229dd0290ull},
    // wavy/ring/z0.2/all0,0,0,0/t1/m3
    {true, 0x451368c604c66b8bull, 0x158c2d40e7eda446ull, 0xcfd423270cfb4e37ull},
    // wavy/ring2/z0.2/all0,0,0,0/t0/m4
    {true, 0x11e75962bd653331ull, 0x87b58f56275bc6caull, 0x67834255193e9887ull},
    // triangle/ring/z0.05/all0,0,0,0/t1/m0
    {true, 0x355a2f73353a48ddull, 0xd9825c261a081f38ull, 0x9073120b6f2d833cull},
    // triangle/ring2/z0.05/all0,0,0,0/t0/m1
    {true, 0x2478ff8793e8a2a2ull, 0x6a20ca4185bcc5bdull, 0x542913850273411bull},
    // triangle/ring/z0.2/all0,0,0,0/t1/m2
    {true, 0x76bbf773d2b07d86ull, 0x57a1872462950479ull, 0x232063cd1b684056ull},
    // triangle/ring2/z0.2/all0,0,0,0/t0/m3
    {true, 0x93e501353de36461ull, 0x6a132b7ac307a672ull, 0x9f69397dccf9bdb9ull},
    // star/ring/z0.2/clip40,30,110,90/t1/m4
    {true, 0xbcb8c44796b3f792ull, 0x31451a5fd5a82789ull, 0x9943c6859e73063ull},
    // wavy/ring2/z0.2/clip40,30,110,90/t0/m0
    {true, 0xd29483bcac81f6bull, 0x5431aeb9684c1acdull, 0x65b5edf15e791499ull},
};

// Renders the cases in the given order but compares each with the row of its own index, so the
// order affects only what ran before a case. It returns void because ASSERT_EQ needs that; a wrong
// count ends this function before kPinned is indexed.
void CheckAll(const std::vector<size_t>& order, const char* pass)
{
    const std::vector<CCase> cases = Cases();
    ASSERT_EQ(std::size(kPinned), cases.size());
    for (size_t i : order) {
        const CResult got = Run(cases[i]);
        // A mismatch prints the result laid out like a row of kPinned. The flag is written before
        // std::hex, and the three hashes after it.
        EXPECT_EQ(got, kPinned[i]) << pass << " " << cases[i].Name() << ": {" << got.rendered << ", 0x"
                                   << std::hex << got.buffer << "ull, 0x" << got.cells << "ull, 0x"
                                   << got.surface << "ull}";
    }
}

// Gives the indices of all cases, forwards or backwards: with 61 cases the reversed list starts at
// 60 and ends at 0. Cases() is built here just for its size.
std::vector<size_t> Order(bool reverse)
{
    std::vector<size_t> order(Cases().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = reverse ? order.size() - 1 - i : i;
    return order;
}

} // namespace

TEST(RenderIdentity, EveryCaseAsPinned)
{
    CheckAll(Order(false), "in order");
}

TEST(RenderIdentity, ReverseOrderGivesTheSame)
{
    CheckAll(Order(true), "reversed");
}

// A new thread starts with its own fresh thread-local storage, so this pass shows that the results
// don't rely on grids warmed up by earlier renders. The join is required: destroying a thread that
// is still joinable terminates the program.
TEST(RenderIdentity, WorkerThreadGivesTheSame)
{
    std::thread worker([] { CheckAll(Order(false), "worker"); });
    worker.join();
}

// The icons of a few shapes, as data URIs.
TEST(RenderIdentity, IconsAsPinned)
{
    struct Icon {
        const char* shape;
        EKind kind;
        uint64_t hash;
    };
    const Icon icons[] = {
        {"star", KindSolid, 0x3c9b9ac8b9240d44ull},      {"eight", KindSolid, 0xd8509a56dea6fde4ull},
        {"dot", KindSolid, 0xa559f2649e9432a9ull},       {"spiky", KindSolid, 0x4dbea27507a34324ull},
        {"offcanvas", KindSolid, 0x14650fb0739d0383ull}, // no icon: the shape lies outside it
        {"star", KindRing, 0x3022aeef584f1774ull},       {"wavy", KindRingSecond, 0xf7fb5476ffb7d923ull},
    };
    for (const Icon& icon : icons) {
        // MakeBlock reads just the shape, kind, top type and colour mode. The zoom and the clip
        // are fillers, because the icon is requested directly from the new block without
        // RenderAndHash.
        CCase c{icon.shape, icon.kind, 1.0, false, {}, 0, 0};
        std::unique_ptr<CBlock> block = MakeBlock(c);
        CString uri;
        block->GetIconDataUri(uri);
        CHash h;
        // Hashes the UTF-16 code units, two bytes each, without a terminator. An empty URI adds
        // nothing and leaves the starting value of CHash, which in hex is 0x14650fb0739d0383, the
        // value pinned for "offcanvas".
        h.Add(uri.GetString(), sizeof(char16_t) * static_cast<size_t>(uri.GetLength()));
        EXPECT_EQ(h.value, icon.hash) << icon.shape << " " << icon.kind << ": 0x" << std::hex << h.value;
    }
}

namespace {

// The strand blocks' default shapes, each rendered through the same three
// hashes as the cases above: whole and cut to a clip, in a colour mode and a
// top type of their own.
struct CStrandCase {
    // Chooses the block class in MakeStrandBlock, where it is compared by content, not by pointer.
    const char* type;
    double zoom;
    bool clipped;
    int32_t colorMode;
    int32_t topType;
};

// Matched by index with kStrandPinned, so the two tables must be changed together and in the same
// order.
const CStrandCase kStrandCases[] = {
    {"hair", 0.25, false, 0, 0},  {"hair", 0.25, true, 3, 0},    {"eyebrow", 0.5, false, 0, 0},
    {"eyebrow", 0.5, true, 1, 1}, {"eyebrow", 0.2, false, 4, 0}, {"eyelash", 0.5, false, 0, 0},
    {"eyelash", 0.5, true, 2, 1}, {"eyelash", 0.2, false, 3, 0},
};

// Makes a new block of the named type; any name other than "hair" or "eyebrow" gives an eyelash.
// The outline comes from BuildDefaultShape, not from Shapes(), so a change to a default shape
// changes the pinned hashes too. Colours, light and modes are set after it, so these values are
// the ones in force for the render.
std::unique_ptr<CBlockCreatedFromClassic> MakeStrandBlock(const CStrandCase& c)
{
    std::unique_ptr<CBlockCreatedFromClassic> block;
    if (std::strcmp(c.type, "hair") == 0)
        block = std::make_unique<CBlockHair>();
    else if (std::strcmp(c.type, "eyebrow") == 0)
        block = std::make_unique<CBlockEyebrow>();
    else
        block = std::make_unique<CBlockEyelash>();
    block->BuildDefaultShape();
    block->colorPair = CColorPair{{200, 40, 90, 255}, {20, 180, 250, 120}, {}};
    block->topType = c.topType;
    block->lightX = 0.3;
    block->lightY = -0.8;
    block->colorMode = c.colorMode;
    block->hue = 0.3;
    return block;
}

CResult RunStrand(const CStrandCase& c)
{
    const CRectangle clip{60, 40, 260, 160};
    // The temporary block lives until the end of the full expression, and so through the render
    // and all three hashes.
    return RenderAndHash(*MakeStrandBlock(c), c.zoom, c.clipped ? &clip : nullptr);
}

// Pinned results, in the order of kStrandCases.
const CResult kStrandPinned[] = {
    // hair z0.25, hair z0.25 clipped
    {true, 0x61c2651b15c9520full, 0x76a1982a94100131ull, 0x421588bdaecffb74ull},
    {true, 0x66f82813581e1fa7ull, 0xae646ece8d95b4bull, 0x6b8ba30f99429e50ull},
    // eyebrow z0.5, z0.5 clipped, z0.2
    {true, 0xf119f09743ce7c1cull, 0xe4d737c2594ed1fcull, 0xd1286f37371532bfull},
    {true, 0xfdf38c5419993bebull, 0x7fefc4dcccfefc31ull, 0x41ed637a74a0c383ull},
    {true, 0x75b0336151bbfc57ull, 0x21a6970fad64f055ull, 0x77df935940801a3dull},
    // eyelash z0.5, z0.5 clipped, z0.2
    {true, 0xaa2f97d3b281963eull, 0x33d37575e54f281bull, 0x41ed637a74a0c383ull},
    {true, 0x96f98aca71e8ac75ull, 0xe3bf18b7421f57adull, 0x7e4841c19f6dfbf0ull},
    {true, 0xeb768167bc50dab8ull, 0x52ccb30d5747086aull, 0xc08d79bea5e62464ull},
};
// Both tables have a size known to the compiler, so a missing row stops the build. It checks the
// count, not the order. The count of kPinned has to wait for run time, because Cases() builds a
// vector.
static_assert(std::size(kStrandPinned) == std::size(kStrandCases));

// Like CheckAll, it compares by the case's own index in either direction: reversed, k = 0 takes
// index 7 of the 8 cases.
void CheckStrands(bool reversed, const char* pass)
{
    const int n = static_cast<int>(std::size(kStrandCases));
    for (int k = 0; k < n; ++k) {
        const int i = reversed ? n - 1 - k : k;
        const CStrandCase& c = kStrandCases[i];
        const CResult got = RunStrand(c);
        EXPECT_EQ(got, kStrandPinned[i])
            << pass << " " << c.type << " z" << c.zoom << (c.clipped ? " clip" : "") << ": {" << got.rendered
            << ", 0x" << std::hex << got.buffer << "ull, 0x" << got.cells << "ull, 0x" << got.surface
            << "ull}";
    }
}

} // namespace

// The strand blocks keep work grids per thread between renders: in order,
// reversed and on a fresh worker thread they render the same bytes.
TEST(RenderIdentity, StrandTypesAsPinned)
{
    // The passes build on each other: the second begins on a thread whose work grids the first has
    // already used, while the worker begins with none. All three are compared with the same table.
    CheckStrands(false, "in order");
    CheckStrands(true, "reversed");
    std::thread worker([] { CheckStrands(false, "worker"); });
    worker.join();
}
