#include "blocks/types/solid_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    if (!outline->Prepare(view, curve, this, true, urgency, record, clip))
        return false;
    if (CBackgroundThreadBase::ShouldStop(thread))
        return false;
    // Nothing was sampled: the outline has no pixels to report or fill.
    if (outline->samples.GetCount() == 0 || outline->minX > outline->maxX || outline->minY > outline->maxY)
        return false;

    if (outBounds != nullptr) {
        outBounds->left = outline->minX / scale;
        outBounds->top = outline->minY / scale;
        outBounds->right = outline->maxX / scale;
        outBounds->bottom = outline->maxY / scale;
        return true;
    }
    if (!grating.SetRect(outline->minX, outline->minY, outline->maxX, outline->maxY, clip))
        return false;

    // An outline that stayed open (all its points on at most two pixels) has
    // no inside; its mask is not rebuilt and must not be read.
    const TGrid<uint8_t>* mask = outline->open == 0 ? &outline->mask : nullptr;
    const int rows = grating.height;
    if (thread != nullptr)
        thread->progress.Reset(rows, 0);
    for (int r = 0; r < rows; ++r) {
        if (thread != nullptr)
            thread->progress.Next();
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        if (mask == nullptr)
            continue;
        const int y = grating.top + r;
        if (y < mask->top || y > mask->bottom || y - mask->top >= mask->rows.GetCount())
            continue;
        const TSegmentArray<uint8_t>& maskRow = mask->rows[y - mask->top];
        auto cover = [](CGratingCell& cell) {
            cell.normal = CGratingNormal{0.0, 0.0, 1.0};
            cell.weight = 0.0;
            cell.normalState = GratingDirect;
            cell.weightState = GratingDirect;
            cell.normalDistance = 0;
            cell.weightDistance = 0;
        };
        TSegmentArray<CGratingCell>& row = grating.rows[r];
        const int maskCells = maskRow.GetCount();
        const int shift = grating.left - mask->left;
        if (shift == 0) {
            // The usual case: the mask and the grating share their columns.
            row.ForEachRun(0, std::min(row.GetCount(), maskCells),
                           [&](CGratingCell* cell, CGratingCell* end, int c) {
                               for (const uint8_t* inside = &maskRow[c]; cell != end; ++cell, ++inside) {
                                   if (*inside != 0)
                                       cover(*cell);
                               }
                           });
        } else {
            row.ForEach([&](CGratingCell& cell, int c) {
                const int64_t i = static_cast<int64_t>(c) + shift;
                if (i >= 0 && i < maskCells && maskRow[static_cast<int>(i)] != 0)
                    cover(cell);
            });
        }
    }
    return true;
}
