#include "foundation/raster/block_buffer.h"

#include <algorithm>
#include <cmath>

#include "foundation/stream/object_stream.h"
#include "foundation/maths/rectangle.h"

namespace {

// Switches the stream's record ids off for the duration of the record.
class CNoIdsScope {
public:
    explicit CNoIdsScope(CMyFile& stream) : file(stream), saved(stream.noIds) { file.noIds = true; }
    ~CNoIdsScope() { file.noIds = saved; }
    CNoIdsScope(const CNoIdsScope&) = delete;
    CNoIdsScope& operator=(const CNoIdsScope&) = delete;

private:
    CMyFile& file;
    bool saved;
};

// The six bounds of a grid. A grid without rows is stored, and read, as 0 x 0
// (emptying a grid keeps its old bounds, which no longer describe any cell).
template <class T>
void ArchiveBounds(CMyFile& file, TGrid<T>& grid)
{
    int32_t width = grid.width;
    int32_t height = grid.height;
    if (file.mode == CMyFile::kModeWrite && grid.rows.GetCount() == 0)
        width = height = 0;
    file.Serialize(grid.left);
    file.Serialize(grid.top);
    file.Serialize(grid.right);
    file.Serialize(grid.bottom);
    file.Serialize(width);
    file.Serialize(height);
    if (file.mode == CMyFile::kModeRead) {
        grid.width = width;
        grid.height = height;
    }
}

// A grid read from data: its rows and cells must be what its bounds say, so
// that every cell inside the bounds exists.
template <class T>
void CheckReadGrid(TGrid<T>& grid)
{
    if (grid.rows.GetCount() == 0) {
        grid.width = 0;
        grid.height = 0;
        return;
    }
    CMyFile::CheckGridShape(grid);
    if (grid.width < 1 || static_cast<int64_t>(grid.right) - grid.left + 1 != grid.width ||
        static_cast<int64_t>(grid.bottom) - grid.top + 1 != grid.height)
        CMyFile::ThrowBadStream();
}

template <class A, class B>
bool SameBounds(const TGrid<A>& a, const TGrid<B>& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.width == b.width && a.height == b.height;
}

void ArchiveTransform(CMyFile& file, CTransform2D& transform)
{
    file.Serialize(transform.translateX);
    file.Serialize(transform.translateY);
    file.Serialize(transform.scaleCenterX);
    file.Serialize(transform.scaleCenterY);
    file.Serialize(transform.scaleFactor);
    file.Serialize(transform.rotateCenterX);
    file.Serialize(transform.rotateCenterY);
    file.Serialize(transform.rotateAngle);
    for (auto& row : transform.matrix)
        for (double& value : row)
            file.Serialize(value);
    // The mapping slot held a code address in the writing process: it is
    // written as 0 and means nothing to a reader, which takes the identity.
    uint32_t mappingSlot = 0;
    if (file.Serialize(mappingSlot) == 4 && file.mode == CMyFile::kModeRead)
        transform.mapping = CTransform2D::MappingIdentity;
    file.Serialize(transform.rotateSin);
    file.Serialize(transform.rotateCos);
}

// Whether the grid has the rows its bounds say (grids built by SetRect do).
template <class T>
bool HasCells(const TGrid<T>& grid)
{
    return grid.width > 0 && grid.height > 0 && grid.rows.GetCount() == grid.height;
}

// The rectangle common to the effect grid, the layer and the layer's buffer.
template <class T>
bool CommonRect(const TGrid<T>& grid, const CBlockLayer& layer, CRectangle& out)
{
    if (layer.buffer == nullptr || !HasCells(grid) || !HasCells(layer.cells) ||
        !HasCells(layer.buffer->cells))
        return false;
    const TGrid<CBufferCell>& buffer = layer.buffer->cells;
    out.left = std::max({grid.left, layer.cells.left, buffer.left});
    out.top = std::max({grid.top, layer.cells.top, buffer.top});
    out.right = std::min({grid.right, layer.cells.right, buffer.right});
    out.bottom = std::min({grid.bottom, layer.cells.bottom, buffer.bottom});
    return out.left <= out.right && out.top <= out.bottom;
}

// Runs f(cell, u, layerCell) for each cell of the grid where the layer's buffer
// contributes (present, weight u not 0), after the cell's owner has been
// updated for the contribution.
template <class Cell, class F>
void ForEachContribution(TGrid<Cell>& grid, const CBlockLayer& layer, F&& f)
{
    CRectangle common;
    if (!CommonRect(grid, layer, common))
        return;
    const TGrid<CBufferCell>& buffer = layer.buffer->cells;
    for (int y = common.top; y <= common.bottom; ++y) {
        for (int x = common.left; x <= common.right; ++x) {
            const CBufferCell& source = buffer.At(x, y);
            if (!source.present || source.weight == 0)
                continue;
            const double u = source.weight;
            const CAlphaCell& layerCell = layer.cells.At(x, y);
            Cell& cell = grid.At(x, y);
            TakeTopWeight(cell.owner, cell.topWeight, u, layerCell.weight, layer.block, layerCell.owner);
            f(cell, u, layerCell);
        }
    }
}

} // namespace

void CBufferCell::Archive(CMyFile& file)
{
    file.Serialize(present);
    file.Serialize(weight);
}

bool CBlockBuffer::SetRect(int left, int top, int right, int bottom)
{
    return cells.SetRect(CRectangle{left, top, right, bottom});
}

void CBlockBuffer::Archive(CMyFile& file)
{
    if (file.mode != CMyFile::kModeRead && file.mode != CMyFile::kModeWrite)
        return; // the record holds no pointers
    CNoIdsScope noIds(file);
    const bool reading = file.mode == CMyFile::kModeRead;
    // A read fills a copy that replaces the buffer only once it is consistent.
    CBlockBuffer staged;
    if (reading)
        staged = *this;
    CBlockBuffer& target = reading ? staged : *this;

    file.BeginChunk();
    file.ArchiveGrid(target.cells);
    ArchiveBounds(file, target.cells);
    file.Serialize(target.hasSecondChannel);
    file.ArchiveGrid(target.secondValues);
    ArchiveBounds(file, target.secondValues);
    file.Serialize(target.state);
    ArchiveTransform(file, target.transform);
    file.EndChunk();

    if (!reading)
        return;
    CheckReadGrid(staged.cells);
    CheckReadGrid(staged.secondValues);
    if (staged.hasSecondChannel && !SameBounds(staged.cells, staged.secondValues))
        CMyFile::ThrowBadStream();
    *this = std::move(staged);
}

void TakeTopWeight(CLayerOwner*& owner, double& topWeight, double u, double w, CLayerOwner* effector,
                   CLayerOwner* layerOwner)
{
    if (u <= topWeight && w <= topWeight)
        return;
    if (u >= topWeight && u >= w) {
        topWeight = u;
        owner = effector;
    } else {
        topWeight = w;
        owner = layerOwner;
    }
}

void CompositeFrom(TGrid<CBrightnessCell>& grid, const CBlockLayer& layer)
{
    const double brightness = layer.brighten ? layer.brightness : -layer.brightness;
    ForEachContribution(grid, layer, [&](CBrightnessCell& cell, double u, const CAlphaCell& layerCell) {
        cell.brightness =
            std::clamp(cell.brightness + (1 - layerCell.transparency) * u * brightness, -1.0, 1.0);
    });
}

void ResetToRect(TGrid<CHueCell>& grid, const CRectangle& rect)
{
    if (!grid.SetRect(rect)) {
        grid.RemoveAll();
        grid.width = 0;
        grid.height = 0;
        return;
    }
    grid.rows.ForEach(
        [](TGrid<CHueCell>::Row& row) { row.ForEach([](CHueCell& cell) { cell = CHueCell{}; }); });
}

void BlendFrom(TGrid<CHueCell>& grid, const CBlockLayer& layer)
{
    const double strength = layer.hueStrength;
    ForEachContribution(grid, layer, [&](CHueCell& cell, double u, const CAlphaCell& layerCell) {
        // Blend across the wrap of the hue circle when that is the nearer way.
        double hue = cell.hue;
        double target = layer.hue;
        if (std::fabs(hue - target) > 0.5) {
            if (hue > 0.5)
                hue = hue - 1;
            if (target > 0.5)
                target = target - 1;
        }
        const double added = (1 - layerCell.transparency) * u * strength;
        const double amount = cell.amount + added;
        // Nothing accumulated (0 / 0): the hue stays as it was.
        if (amount != 0) {
            double blended = hue * (1 - added / amount) + (added / amount) * target;
            if (blended < 0)
                blended = blended + 1;
            cell.hue = blended;
        }
        cell.amount = std::min(amount, 1.0);
    });
}
