#include "blocks/types/solid_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "blocks/render/block_rendering.h"
#include "blocks/document_services.h"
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

bool CBlockSolid::Go(CGrating_& grating, CWorldBounds* outBounds, const CPaintNormalBase& view,
                     CBackgroundThreadPaintBase* thread, EBufferObject target, EUpdateUrgency urgency,
                     const CUpdateUrgency* record, const CRectangle* clip)
{
    if (count != 1 || head == nullptr || head->points.count < 3)
        return false;
    const double scale = view.zoom * 800.0;
    if (!std::isfinite(scale) || !(scale > 0.0))
        return false;
    CCurve* curve = head;
    CCurveOutline* outline = curve->GetOutline(target);
    if (outline == nullptr)
        return false;
    // The mask is built once the grating is known to fit: a block far larger
    // than what memory allows is refused before its mask takes the memory.
    outline->Prepare(view, curve, this, false, urgency, record, clip);
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    // Nothing was sampled: the outline has no pixels to report or fill.
    if (outline->samples.GetCount() == 0 || outline->minX > outline->maxX || outline->minY > outline->maxY)
        return false;
    // An outline that stayed open (all its points on at most two pixels) has
    // no inside; its mask is not rebuilt and must not be read.
    const bool closed = outline->open == 0;

    if (outBounds != nullptr) {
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
