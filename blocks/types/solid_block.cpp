#include "blocks/types/solid_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "blocks/block_type.h"
#include "foundation/text/dictionary.h"
#include "blocks/render/block_rendering.h"
#include "blocks/document_services.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/view_geometry.h"

CBlockSolid::CBlockSolid()
{
    typeCode = BlockTypeSolid;
}

CBlockSolid::~CBlockSolid() = default;

bool CBlockSolid::HasTwoColors() const
{
    return false;
}

bool CBlockSolid::HasColorModes() const
{
    return false;
}

namespace {

constexpr CGratingStates kCovered{GratingDirect, GratingDirect};

// Covers the cells whose mask byte is set, one run of set bytes at a time.
void CoverRuns(CGratingStates* states, double* weights, const uint8_t* inside, int count)
{
    for (int i = 0; i < count;) {
        if (inside[i] == 0) {
            ++i;
            continue;
        }
        const void* zero = std::memchr(inside + i, 0, static_cast<size_t>(count - i));
        const int end =
            zero != nullptr ? static_cast<int>(static_cast<const uint8_t*>(zero) - inside) : count;
        std::fill(states + i, states + end, kCovered);
        std::fill(weights + i, weights + end, 0.0);
        i = end;
    }
}

// The cells of grating row r that the mask covers become directly set, both
// states, with weight 0. The solid block's surface is flat: it writes no
// normals, and the commit shades a cell without a normal as a flat one.
void CoverRow(CGrating_& grating, int r, const TGrid<uint8_t>& mask)
{
    const int y = grating.top + r;
    if (y < mask.top || y > mask.bottom || y - mask.top >= mask.rows.GetCount())
        return;
    const TSegmentArray<uint8_t>& maskRow = mask.rows[y - mask.top];
    TSegmentArray<CGratingStates>& states = grating.states.Row(r);
    TSegmentArray<double>& weights = grating.weights.Row(r);
    const int64_t shift = static_cast<int64_t>(grating.left) - mask.left; // mask column of grating column 0
    if (shift == 0) {
        // The usual case: the mask and the grating share their columns.
        states.ForEachRun(0, std::min(grating.width, maskRow.GetCount()),
                          [&](CGratingStates* first, CGratingStates* last, int c) {
                              CoverRuns(first, &weights[c], &maskRow[c], static_cast<int>(last - first));
                          });
        return;
    }
    for (int c = 0; c < grating.width; ++c) {
        const int64_t i = c + shift;
        if (i >= 0 && i < maskRow.GetCount() && maskRow[static_cast<int>(i)] != 0) {
            states[c] = kCovered;
            weights[c] = 0.0;
        }
    }
}

} // namespace

// The outline of the block's curve prepared for the view, or null when the
// block cannot be drawn, the paint thread asks to stop or nothing was sampled.
CCurveOutline* CBlockSolid::PrepareOutline(const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                                           EBufferObject target, EUpdateUrgency urgency,
                                           const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 1 || head == nullptr || head->points.count < 3)
        return nullptr;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return nullptr;
    CCurve* curve = head;
    CCurveOutline* outline = curve->GetOutline(target);
    if (outline == nullptr)
        return nullptr;
    // The mask is built once the grid is known to fit: a block far larger
    // than what memory allows is refused before its mask takes the memory.
    outline->Prepare(view, curve, this, false, urgency, record, clip);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return nullptr;
    // Nothing was sampled: the outline has no pixels to report or fill.
    if (outline->samples.GetCount() == 0 || outline->minX > outline->maxX || outline->minY > outline->maxY)
        return nullptr;
    return outline;
}

bool CBlockSolid::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                     CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                     const CUpdateUrgency* record, const CRectangle* clip)
{
    CCurveOutline* outline = PrepareOutline(view, thread, target, urgency, record, clip);
    if (outline == nullptr)
        return false;
    // An outline that stayed open (all its points on at most two pixels) has
    // no inside; its mask is not rebuilt and must not be read.
    const bool closed = outline->open == 0;

    if (outBounds != nullptr) {
        const double scale = view.zoom * 800.0;
        if (closed && !outline->BuildMask(clip))
            return false;
        outBounds->left = outline->minX / scale;
        outBounds->top = outline->minY / scale;
        outBounds->right = outline->maxX / scale;
        outBounds->bottom = outline->maxY / scale;
        return true;
    }
    if (!grating.SetRect(outline->minX, outline->minY, outline->maxX, outline->maxY, clip, 0))
        return false;
    if (closed && !outline->BuildMask(clip))
        return false;

    const int rows = grating.height;
    if (thread != nullptr)
        thread->progress.Reset(rows, 0);
    for (int r = 0; r < rows; ++r) {
        if (thread != nullptr)
            thread->progress.Next();
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        if (closed)
            CoverRow(grating, r, outline->mask);
    }
    return true;
}

namespace {

// Buffer row r (pixel row y): present with the one weight where the mask
// covers the pixel, empty elsewhere. Every cell is written.
void WriteRow(TSegmentArray<CBufferCell>& to, int bufferLeft, int y, const TGrid<uint8_t>* mask,
              double weight)
{
    const TSegmentArray<uint8_t>* maskRow = nullptr;
    if (mask != nullptr && y >= mask->top && y <= mask->bottom && y - mask->top < mask->rows.GetCount())
        maskRow = &mask->rows[y - mask->top];
    const int n = to.GetCount();
    if (maskRow == nullptr) {
        to.ForEachRun(0, n, [](CBufferCell* out, CBufferCell* last, int) {
            std::memset(static_cast<void*>(out), 0, static_cast<std::size_t>(last - out) * sizeof *out);
        });
        return;
    }
    const int64_t shift = static_cast<int64_t>(bufferLeft) - mask->left; // mask column of buffer column 0
    const int maskCount = maskRow->GetCount();
    if (shift == 0 && maskCount >= n) {
        // The usual case: the mask and the buffer share their columns.
        to.ForEachRun(0, n, [&](CBufferCell* out, CBufferCell* last, int c) {
            for (const uint8_t* in = &(*maskRow)[c]; out != last; ++out, ++in)
                StoreBufferCell(out, *in != 0, *in != 0 ? weight : 0.0);
        });
        return;
    }
    for (int c = 0; c < n; ++c) {
        const int64_t i = c + shift;
        const bool present = i >= 0 && i < maskCount && (*maskRow)[static_cast<int>(i)] != 0;
        StoreBufferCell(&to[c], present, present ? weight : 0.0);
    }
}

} // namespace

double CBlockSolid::GetDraftReduction() const
{
    return 3.0;
}

bool CBlockSolid::RenderBufferDirect(CBlockBuffer& buffer, const CPaintNormalBase& view,
                                     CBackgroundThreadPaintBase* thread, EBufferObject target,
                                     EUpdateUrgency urgency, const CUpdateUrgency* record,
                                     const CRectangle* clip, bool& done)
{
    done = WriteBuffer(buffer, view, thread, target, urgency, record, clip);
    return true;
}

// What Go and the commit leave in the buffer, written straight from the
// outline's mask: the grid a weight grid would have had (the outline's box
// cut to the clip, refused as a weight grid of that size would be), each
// pixel present with the block's one weight where the mask covers it.
bool CBlockSolid::WriteBuffer(CBlockBuffer& buffer, const CPaintNormalBase& view,
                              CBackgroundThreadPaintBase* thread, EBufferObject target,
                              EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip)
{
    CCurveOutline* outline = PrepareOutline(view, thread, target, urgency, record, clip);
    if (outline == nullptr)
        return false;
    const bool closed = outline->open == 0;
    const CRectangle box{outline->minX, outline->minY, outline->maxX, outline->maxY};
    CRectangle rect = box;
    if (clip != nullptr && !CRectangle::Intersect(rect, box, *clip))
        return false;
    if (rect.IsEmpty())
        return false;
    const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
    const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top + 1;
    if (!GridFitsMemory(width, height, sizeof(CGratingStates) + sizeof(double))) {
        std::fprintf(stderr,
                     "A weight grid of %lld x %lld pixels needs more memory than one render may take: "
                     "the block is not rendered.\n",
                     static_cast<long long>(width), static_cast<long long>(height));
        return false;
    }
    if (closed && !outline->BuildMask(clip))
        return false;

    // The weight of a covered pixel as the commit gives it to a flat cell
    // without a normal: 0 for top type 0, the flat light shading for top
    // type 1.
    double weight = 0.0;
    if (topType == 1) {
        const double offset = (1.0 - std::sqrt(lightX * lightX + lightY * lightY)) * 0.5;
        weight = (0.0 * lightX + 0.0 * lightY + offset + 1.0) / 2.0;
    }
    if (!buffer.SetRect(rect.left, rect.top, rect.right, rect.bottom)) {
        buffer.cells.RemoveAll();
        buffer.cells.width = buffer.cells.height = 0;
    }
    buffer.hasSecondChannel = HasSecondChannel();
    buffer.secondValues.RemoveAll();

    const TGrid<uint8_t>* mask = closed ? &outline->mask : nullptr;
    const int rows = std::min<int64_t>(height, buffer.cells.rows.GetCount());
    if (thread != nullptr)
        thread->progress.Reset(static_cast<int>(height), 0);
    for (int r = 0; r < rows; ++r) {
        if (thread != nullptr)
            thread->progress.Next();
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        WriteRow(buffer.cells.rows[r], buffer.cells.left, rect.top + r, mask, weight);
    }
    buffer.transform = CTransform2D();
    buffer.state = BufferRendered;
    return true;
}

// ---------------------------------------------------------------------------
// The type's descriptor

namespace {

void SetUpNewSolid(CBlock& block)
{
    block.name = Translated(u"New solid block");
}

} // namespace

const CBlockTypeInfo kSolidBlockType{
    BlockTypeSolid,
    u"solid",
    u"Solid",
    AddBlockOfType<CBlockSolid>,
    SetUpNewSolid,
    {},
    {ENewBlockRow::kFirst, u"Solid", u"new_solid_block.png", u"new_solid_block", false, false, u"solid"},
    nullptr,
};
