#include "foundation/curves/weight_grid.h"

#include <algorithm>
#include <cmath>

#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/transform.h"

namespace {

struct SBounds {
    int left, top, right, bottom;
};

// Whether a cell of state `mine` takes the value of a cell of state `theirs`:
// a directly set cell wins over a copied or unset one, a copied one over an
// unset one; any other state (filled in, a snake's tip cap) stays.
bool TakesOver(int32_t mine, int32_t theirs)
{
    return (mine == GratingNotSet && (theirs == GratingDirect || theirs == GratingCopied)) ||
           (mine == GratingCopied && theirs == GratingDirect);
}

} // namespace

CGrating_::CGrating_(const CGratingOwner* gratingOwner) : owner(gratingOwner) {}

bool CGrating_::SetRect(int newLeft, int newTop, int newRight, int newBottom, const CRectangle* clip)
{
    if (clip != nullptr) {
        newRight = std::min(newRight, clip->right);
        newLeft = std::max(newLeft, clip->left);
        if (newRight < newLeft)
            return false;
        newBottom = std::min(newBottom, clip->bottom);
        newTop = std::max(newTop, clip->top);
        if (newBottom < newTop)
            return false;
    }
    if (newRight < newLeft || newBottom < newTop)
        return false;
    // Cells that stay in the grid keep their values and lose their states;
    // cells the resize adds start as zero bytes, states included, so a fresh
    // grating is written once only.
    const int keptRows = static_cast<int>(
        std::min<long long>(rows.GetCount(), static_cast<long long>(newBottom) - newTop + 1));
    const long long keptCells = static_cast<long long>(newRight) - newLeft + 1;
    for (int r = 0; r < keptRows; ++r) {
        rows[r].ForEach([keptCells](CGratingCell& cell, int c) {
            if (c < keptCells) {
                cell.normalState = GratingNotSet;
                cell.weightState = GratingNotSet;
            }
        });
    }
    const SBounds bounds{newLeft, newTop, newRight, newBottom};
    if (!TGrid<CGratingCell>::SetRect(bounds))
        return false;
    extent = std::max(right - left, bottom - top);
    return true;
}

bool CGrating_::Contains(int x, int y) const
{
    return height > 0 && rows.GetCount() == height && x >= left && x <= right && y >= top && y <= bottom;
}

void CGrating_::MergeFrom(const CGrating_& other)
{
    if (height <= 0 || rows.GetCount() != height || other.height <= 0 ||
        other.rows.GetCount() != other.height)
        return;
    const int mergeLeft = std::max(left, other.left);
    const int mergeRight = std::min(right, other.right);
    const int mergeTop = std::max(top, other.top);
    const int mergeBottom = std::min(bottom, other.bottom);
    for (int y = mergeTop; y <= mergeBottom; ++y) {
        for (int x = mergeLeft; x <= mergeRight; ++x) {
            CGratingCell& mine = At(x, y);
            const CGratingCell& theirs = other.At(x, y);
            if (TakesOver(mine.weightState, theirs.weightState)) {
                mine.weightState = theirs.weightState;
                mine.weight = theirs.weight;
            }
            if (TakesOver(mine.normalState, theirs.normalState)) {
                mine.normalState = theirs.normalState;
                mine.normal = theirs.normal;
            }
        }
    }
}

const CGratingCell* CGrating_::FindNormalNeighbour(int x, int y) const
{
    for (int ny = y - 1; ny <= y + 1; ++ny) {
        for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (!Contains(nx, ny))
                continue;
            const CGratingCell& cell = At(nx, ny);
            if (cell.normalState == GratingDirect || cell.normalState == GratingCopied)
                return &cell;
        }
    }
    return nullptr;
}

void CGrating_::MarkPoint(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const int px = RoundToPixel(x);
    const int py = RoundToPixel(y);
    if (!Contains(px, py))
        return;
    CGratingCell& cell = At(px, py);
    if (cell.weightState == GratingNotSet) {
        if (const CGratingCell* neighbour = FindNormalNeighbour(px, py)) {
            cell.weightState = GratingFilled;
            cell.weight = neighbour->weight;
        }
    }
    if (cell.normalState == GratingNotSet) {
        if (const CGratingCell* neighbour = FindNormalNeighbour(px, py)) {
            cell.normalState = GratingFilled;
            cell.normal = neighbour->normal;
        }
    }
}

void CGrating_::MarkPoints(const TSegmentArray<CCurveSample>& samples)
{
    samples.ForEach([this](const CCurveSample& sample) {
        const double sx = sample.ux;
        const double sy = sample.uy;
        MarkPoint(sample.x, sample.y);
        MarkPoint(sample.x - sy / 2, sample.y + sx / 2);
        MarkPoint(sample.x + sy / 2, sample.y - sx / 2);
    });
}

double CGrating_::EaseProduct(double a, double b) const
{
    CEaseCurveRecord main;
    CEaseCurveRecord branch;
    if (owner != nullptr) {
        owner->GetGradientSet(main, branch);
    } else {
        main.type = 0;
        main.parameter = 4.0;
        branch.type = 1;
        branch.parameter = 8.0;
    }
    return EaseCurve(branch, a) * EaseCurve(main, b);
}
