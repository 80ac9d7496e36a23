#include "document/render/effect_layers.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "blocks/block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

namespace {

// The grid takes the rectangle with every cell cleared; an empty rectangle
// leaves an empty grid.
template <class T>
void ClearToRect(TGrid<T>& grid, const CRectangle& rect)
{
    if (!grid.SetRect(rect)) {
        grid.RemoveAll();
        grid.width = grid.height = 0;
        return;
    }
    grid.rows.ForEach([](typename TGrid<T>::Row& row) {
        row.ForEachRun(0, row.GetCount(), [](T* cell, T* last, int) { std::fill(cell, last, T{}); });
    });
}

template <class T>
bool HasCells(const TGrid<T>& grid)
{
    return grid.width > 0 && grid.height > 0 && grid.rows.GetCount() > 0;
}

template <class A, class B>
bool Intersect(const TGrid<A>& a, const TGrid<B>& b, CRectangle& out)
{
    if (!HasCells(a) || !HasCells(b))
        return false;
    out = CRectangle{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return out.left <= out.right && out.top <= out.bottom;
}

// Runs f(x, y, bufferCell, layerCell) for each present buffer cell with a
// weight other than 0 inside the layer grid and the other grid.
template <class T, class F>
void ForEachLayerCell(const TGrid<T>& other, const CBlockLayer& layer, F&& f)
{
    CRectangle common;
    if (layer.buffer == nullptr || !Intersect(other, layer.cells, common))
        return;
    const TGrid<CBufferCell>& buffer = layer.buffer->cells;
    CRectangle area;
    if (!Intersect(buffer, layer.cells, area))
        return;
    common = CRectangle{std::max(common.left, area.left), std::max(common.top, area.top),
                        std::min(common.right, area.right), std::min(common.bottom, area.bottom)};
    for (int y = common.top; y <= common.bottom; ++y) {
        for (int x = common.left; x <= common.right; ++x) {
            const CBufferCell& source = buffer.At(x, y);
            if (source.present && source.weight != 0)
                f(x, y, source.weight, layer.cells.At(x, y));
        }
    }
}

double RampAt(double start, double end, double weight)
{
    return start + (end - start) * weight;
}

// The paint cell takes the layer cell's weight and owner when it is stronger.
void TakeWeight(CPaintCell& cell, double weight, CLayerOwner* owner)
{
    if (weight > cell.weight) {
        cell.weight = weight;
        cell.owner = static_cast<CBlock*>(owner);
    }
}

// ShiftBrightness with the last colour and amount remembered: neighbouring
// cells mostly share both (a block's one colour under a flat effector), and
// the shift goes through the colour's lightness.
class CBrightnessShift {
public:
    void operator()(CPaintCell& cell, const CBrightnessCell& layer)
    {
        const double k = layer.brightness;
        if (!(cell.red == m_in.red && cell.green == m_in.green && cell.blue == m_in.blue && k == m_k)) {
            m_in = CRgba{cell.red, cell.green, cell.blue, 0};
            m_k = k;
            m_out = m_in;
            ShiftBrightness(m_out.red, m_out.green, m_out.blue, k);
        }
        cell.red = m_out.red, cell.green = m_out.green, cell.blue = m_out.blue;
        TakeWeight(cell, layer.topWeight, layer.owner);
    }

private:
    CRgba m_in{0, 0, 0, 0};
    double m_k = 0; // black with amount 0 stays black
    CRgba m_out{0, 0, 0, 0};
};

void ShiftHue(uint8_t& red, uint8_t& green, uint8_t& blue, double hue, double amount)
{
    double h, s, l;
    RgbToHsl(red, green, blue, h, s, l);
    uint8_t r = red, g = green, b = blue;
    HslToRgb(hue, 1.0, l, r, g, b);
    red = TruncateToByte(red * (1 - amount) + r * amount);
    green = TruncateToByte(green * (1 - amount) + g * amount);
    blue = TruncateToByte(blue * (1 - amount) + b * amount);
}

// ShiftHue with the last colour, hue and amount remembered, as
// CBrightnessShift remembers its shift.
class CHueShift {
public:
    void operator()(CPaintCell& cell, const CHueCell& layer)
    {
        if (!m_valid || !(cell.red == m_in.red && cell.green == m_in.green && cell.blue == m_in.blue &&
                          layer.hue == m_hue && layer.amount == m_amount)) {
            m_valid = true;
            m_in = CRgba{cell.red, cell.green, cell.blue, 0};
            m_hue = layer.hue;
            m_amount = layer.amount;
            m_out = m_in;
            ShiftHue(m_out.red, m_out.green, m_out.blue, m_hue, m_amount);
        }
        cell.red = m_out.red, cell.green = m_out.green, cell.blue = m_out.blue;
        TakeWeight(cell, layer.topWeight, layer.owner);
    }

private:
    bool m_valid = false;
    CRgba m_in;
    double m_hue = 0;
    double m_amount = 0;
    CRgba m_out;
};

void ApplyColour(CPaintCell& cell, const CColorCell& layer)
{
    const int c = layer.alpha;
    cell.red = static_cast<uint8_t>((layer.red * c + cell.red * (255 - c)) / 255);
    cell.green = static_cast<uint8_t>((layer.green * c + cell.green * (255 - c)) / 255);
    cell.blue = static_cast<uint8_t>((layer.blue * c + cell.blue * (255 - c)) / 255);
    TakeWeight(cell, layer.topWeight, layer.owner);
}

void ApplyTransparency(CPaintCell& cell, const CAlphaCell& layer)
{
    cell.alpha = RoundToByte((1 - layer.transparency) * cell.alpha);
    TakeWeight(cell, layer.weight, layer.owner);
}

// Walks `count` elements of two rows side by side, from index aBegin of a and
// bBegin of b: f(elementsOfA, elementsOfB, n) for each stretch that lies in
// one segment of both.
template <class A, class B, class F>
void WalkRows(A& a, int aBegin, B& b, int bBegin, int count, F&& f)
{
    a.ForEachRun(aBegin, aBegin + count, [&](auto* first, auto* last, int index) {
        const int from = bBegin + (index - aBegin);
        b.ForEachRun(from, from + static_cast<int>(last - first),
                     [&](auto* other, auto* otherLast, int otherIndex) {
                         f(first + (otherIndex - from), other, static_cast<int>(otherLast - other));
                     });
    });
}

// Applies every present cell of the layer grid to the paint cells under it.
template <class T, class Apply>
void FlushGrid(const TGrid<T>& layer, CPaintCellGrid& target, bool allCells, Apply apply)
{
    CRectangle common;
    if (!Intersect(layer, target, common))
        return;
    const int count = common.right - common.left + 1;
    for (int y = common.top; y <= common.bottom; ++y) {
        const typename TGrid<T>::Row& from = layer.rows[y - layer.top];
        TGrid<CPaintCell>::Row& to = target.rows[y - target.top];
        WalkRows(to, common.left - target.left, from, common.left - layer.left, count,
                 [&](CPaintCell* painted, const T* cell, int n) {
                     for (int i = 0; i < n; ++i) {
                         if (cell[i].owner == nullptr)
                             continue;
                         if (allCells)
                             painted[i].state = 1;
                         else if (painted[i].state == 0)
                             continue;
                         apply(painted[i], cell[i]);
                     }
                 });
    }
}

} // namespace

EColorMode EffectClassOf(const CBlock& block)
{
    const int32_t mode = block.colorMode;
    // Modes outside the effector range (from a damaged file) paint plainly.
    return mode >= ColorModeBrightness && mode <= ColorModeTransparency ? static_cast<EColorMode>(mode)
                                                                        : ColorModeGradient;
}

CBlockSettings CBlockSettings::Read(const CBlock& block)
{
    CBlockSettings s;
    s.visible = block.visible;
    s.effectClass = EffectClassOf(block);
    s.mask = block.mask;
    s.maskMode = block.maskMode;
    s.maskDisabled = block.maskDisabled;
    s.brighten = block.brighten;
    s.brightness = block.brightness;
    s.hue = block.hue;
    s.hueStrength = block.hueStrength;
    s.dye1 = block.dyePair.first;
    s.dye2 = block.dyePair.second;
    s.ramp1 = block.transparency1;
    s.ramp2 = block.transparency2;
    return s;
}

CBlockSettings CBlockSettings::Of(CBlock& block)
{
    CCriticalSectionLock guard(block.renderLock);
    return Read(block);
}

void ResetToGrating(CBlockLayer& layer, const CBlockBuffer& buffer, const CBlockSettings& settings,
                    CLayerOwner* effector)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    ClearToRect(layer.cells, CRectangle{cells.left, cells.top, cells.right, cells.bottom});
    if (!HasCells(cells))
        ClearToRect(layer.cells, CRectangle{0, 0, -1, -1});
    layer.buffer = &buffer;
    layer.block = effector;
    layer.brighten = settings.brighten;
    layer.brightness = settings.brightness;
    layer.hue = settings.hue;
    layer.hueStrength = settings.hueStrength;
}

void AddBlockGrating(CBlockLayer& layer, const CBlockBuffer& buffer, const CBlockSettings& settings,
                     CLayerOwner* member)
{
    CRectangle common;
    if (!Intersect(buffer.cells, layer.cells, common))
        return;
    for (int y = common.top; y <= common.bottom; ++y) {
        for (int x = common.left; x <= common.right; ++x) {
            const CBufferCell& source = buffer.cells.At(x, y);
            const double w = source.weight;
            if (!source.present || w == 0)
                continue;
            CAlphaCell& cell = layer.cells.At(x, y);
            const double a = RampAt(settings.ramp1, settings.ramp2, w);
            cell.transparency = 1 - (1 - a) * (1 - cell.transparency);
            if (w > cell.weight) {
                cell.weight = w;
                cell.owner = member;
            }
        }
    }
}

void MergeBlock(TGrid<CColorCell>& grid, const CBlockLayer& layer, const CBlockSettings& settings)
{
    ForEachLayerCell(grid, layer, [&](int x, int y, double t, const CAlphaCell& mask) {
        CColorCell& cell = grid.At(x, y);
        CRgba colour = InterpolateColor(settings.dye2, settings.dye1, t);
        colour.alpha = RoundToByte(colour.alpha * (1 - mask.transparency));
        TakeTopWeight(cell.owner, cell.topWeight, t, mask.weight, layer.block, mask.owner);
        const CRgba sum = AddByAlpha(CRgba{cell.red, cell.green, cell.blue, cell.alpha}, colour);
        cell.red = sum.red, cell.green = sum.green, cell.blue = sum.blue, cell.alpha = sum.alpha;
    });
}

void Merge(TGrid<CAlphaCell>& grid, const CBlockLayer& layer, const CBlockSettings& settings)
{
    ForEachLayerCell(grid, layer, [&](int x, int y, double u, const CAlphaCell& mask) {
        CAlphaCell& cell = grid.At(x, y);
        TakeTopWeight(cell.owner, cell.weight, u, mask.weight, layer.block, mask.owner);
        const double ramp = RampAt(settings.ramp1, settings.ramp2, u);
        cell.transparency = 1 - (1 - (1 - mask.transparency) * ramp) * (1 - cell.transparency);
    });
}

// ---------------------------------------------------------------------------
// CEffectLayers

void CEffectLayers::Select(EColorMode effectClass, const CRectangle& rect, CPaintCellGrid& target,
                           bool allCells)
{
    if (effectClass == m_class)
        return;
    Flush(target, allCells);
    switch (effectClass) {
    case ColorModeBrightness:
        ClearToRect(m_brightness, rect);
        break;
    case ColorModeHue:
        ResetToRect(m_hue, rect);
        break;
    case ColorModeDye:
        ClearToRect(m_colour, rect);
        break;
    case ColorModeTransparency:
        ClearToRect(m_transparency, rect);
        break;
    case ColorModeGradient:
        break;
    }
    m_class = effectClass;
}

void CEffectLayers::Add(const CBlockLayer& layer, const CBlockSettings& settings)
{
    switch (m_class) {
    case ColorModeBrightness:
        CompositeFrom(m_brightness, layer);
        break;
    case ColorModeHue:
        BlendFrom(m_hue, layer);
        break;
    case ColorModeDye:
        MergeBlock(m_colour, layer, settings);
        break;
    case ColorModeTransparency:
        Merge(m_transparency, layer, settings);
        break;
    case ColorModeGradient:
        break;
    }
}

void CEffectLayers::Flush(CPaintCellGrid& target, bool allCells)
{
    switch (m_class) {
    case ColorModeBrightness:
        FlushGrid(m_brightness, target, allCells, CBrightnessShift());
        break;
    case ColorModeHue:
        FlushGrid(m_hue, target, allCells, CHueShift());
        break;
    case ColorModeDye:
        FlushGrid(m_colour, target, allCells, ApplyColour);
        break;
    case ColorModeTransparency:
        FlushGrid(m_transparency, target, allCells, ApplyTransparency);
        break;
    case ColorModeGradient:
        break;
    }
    m_class = ColorModeGradient;
}

void CEffectLayers::Release()
{
    const CRectangle none{0, 0, -1, -1};
    ClearToRect(m_brightness, none);
    ClearToRect(m_hue, none);
    ClearToRect(m_colour, none);
    ClearToRect(m_transparency, none);
    m_class = ColorModeGradient;
}

size_t CEffectLayers::GetHeldBytes() const
{
    return GridBytes(m_brightness) + GridBytes(m_hue) + GridBytes(m_colour) + GridBytes(m_transparency);
}

// ---------------------------------------------------------------------------
// Drawing a grid

namespace {

// Installs the block handlers of the cell's owner as the current record.
class CCellRecords {
public:
    CCellRecords(CPaint& surface, CPixelHandlerObject* handlers)
        : m_surface(surface), m_handlers(handlers), m_saved(surface.currentObjectInfo),
          m_savedSuspended(surface.recordingSuspended)
    {
        m_surface.currentObjectInfo.Reset();
        m_surface.recordingSuspended = handlers == nullptr;
    }
    ~CCellRecords()
    {
        m_surface.currentObjectInfo = m_saved;
        m_surface.recordingSuspended = m_savedSuspended;
    }
    void Use(CBlock* owner)
    {
        if (m_handlers == nullptr || (m_set && owner == m_owner))
            return;
        m_owner = owner;
        m_set = true;
        // A cell without owner leaves the pixel's record as it is.
        m_surface.recordingSuspended = owner == nullptr;
        if (owner == nullptr)
            return;
        const intptr_t argument = reinterpret_cast<intptr_t>(owner);
        CObjectInfo& record = m_surface.currentObjectInfo;
        record.Set(0, m_handlers, kBlockHoverHandler, argument);
        record.Set(1, m_handlers, kBlockClickHandler, argument);
        record.Set(4, m_handlers, kBlockCursorHandler, argument);
    }

private:
    CPaint& m_surface;
    CPixelHandlerObject* m_handlers;
    CObjectInfo m_saved;
    bool m_savedSuspended;
    CBlock* m_owner = nullptr;
    bool m_set = false;
};

// Cells map one to one onto pixels (shifted by the scroll).
void PaintIdentity(const CPaintCellGrid& grid, CPaintNormal& surface, CCellRecords& records)
{
    const int64_t width = surface.GetBufferWidth();
    const int64_t height = surface.GetBufferHeight();
    const int64_t shift = static_cast<int64_t>(grid.left) - surface.scrollX;
    const int begin = static_cast<int>(std::clamp<int64_t>(-shift, 0, grid.width));
    const int end = static_cast<int>(std::clamp<int64_t>(width - shift, 0, grid.width));
    for (int r = 0; r < grid.rows.GetCount(); ++r) {
        const int64_t sy = static_cast<int64_t>(grid.top) + r - surface.scrollY;
        const TGrid<CPaintCell>::Row& row = grid.rows[r];
        if (sy < 0 || sy >= height || begin >= std::min(end, row.GetCount()))
            continue;
        // Painted cells of one owner go into the scan line as one run.
        row.ForEachRun(begin, std::min(end, row.GetCount()),
                       [&](const CPaintCell* cell, const CPaintCell* last, int c) {
                           while (cell != last) {
                               if (cell->state == 0) {
                                   ++cell, ++c;
                                   continue;
                               }
                               const CPaintCell* first = cell;
                               CBlock* owner = cell->owner;
                               while (cell != last && cell->state != 0 && cell->owner == owner)
                                   ++cell;
                               const int count = static_cast<int>(cell - first);
                               records.Use(owner);
                               surface.BlendRun(static_cast<int>(shift + c), static_cast<int>(sy), count,
                                                [first](int i) {
                                                    const CPaintCell& k = first[i];
                                                    return CRgba{k.red, k.green, k.blue, k.alpha};
                                                });
                               c += count;
                           }
                       });
    }
}

// Cells through the grid's transform; a magnified cell fills its block.
void PaintTransformed(const CPaintCellGrid& grid, CPaintNormal& surface, CCellRecords& records)
{
    CCanvasTransform mapping;
    mapping.Attach(&grid.transform, &surface, &surface);
    for (int r = 0; r < grid.rows.GetCount(); ++r) {
        const TGrid<CPaintCell>::Row& row = grid.rows[r];
        for (int c = 0; c < row.GetCount(); ++c) {
            const CPaintCell& cell = row[c];
            if (cell.state == 0)
                continue;
            int x = grid.left + c, y = grid.top + r, stepX = 1, stepY = 1;
            bool magnifies = false;
            mapping.MapPixel(x, y, magnifies, stepX, stepY);
            if (!magnifies)
                stepX = stepY = 1;
            records.Use(cell.owner);
            const int64_t sx = static_cast<int64_t>(x) - surface.scrollX;
            const int64_t sy = static_cast<int64_t>(y) - surface.scrollY;
            for (int64_t j = sy; j < sy + stepY; ++j) {
                for (int64_t i = sx; i < sx + stepX; ++i) {
                    if (i >= 0 && j >= 0 && i < surface.GetBufferWidth() && j < surface.GetBufferHeight())
                        surface.SetPixel(static_cast<int>(i), static_cast<int>(j), cell.red, cell.green,
                                         cell.blue, cell.alpha);
                }
            }
        }
    }
}

// Whether the transform maps columns and rows apart: a mapped x depends on x
// alone and a mapped y on y alone (no rotation or shear).
bool MapsAxesApart(const CTransform2D& transform)
{
    switch (transform.mapping) {
    case CTransform2D::MappingIdentity:
    case CTransform2D::MappingTranslation:
    case CTransform2D::MappingScale:
        return true;
    case CTransform2D::MappingMatrix:
        return transform.matrix[0][1] == 0 && transform.matrix[1][0] == 0;
    case CTransform2D::MappingRotation:
        return false;
    }
    return false;
}

// Consecutive painted cells of one owner whose pixel spans follow each other
// without a gap or an overlap, cut to the surface's columns: `count` pixels
// from surface column `x`, their colours from `first` in the line.
struct CLineRun {
    int x;
    int count;
    int first;
    CBlock* owner;
};

// PaintTransformed for a transform that maps the axes apart, a row of cells
// at a time: the row's cells become runs of pixel colours once, and each of
// the surface rows the cell row covers takes the runs in the order of the
// cells. Every pixel ends as blending it cell by cell leaves it: where the
// next cell's block overlaps a cell's and that cell's colour replaces what is
// under it (an opaque colour, or the Replace blend), the cell gives the
// overlap up to it; any other overlapping cell is a run of its own, blended
// in its turn.
void PaintSeparable(const CPaintCellGrid& grid, CPaintNormal& surface, CCellRecords& records)
{
    CCanvasTransform mapping;
    mapping.Attach(&grid.transform, &surface, &surface);
    const int64_t stepX = mapping.magnifies ? mapping.stepX : 1;
    const int64_t stepY = mapping.magnifies ? mapping.stepY : 1;
    const bool replaces = surface.GetBlendMode() == EBlendMode::Replace;
    const int64_t width = surface.GetBufferWidth();
    const int64_t height = surface.GetBufferHeight();
    // The surface column of each cell column's first pixel.
    const int columnCount = std::max(grid.width, 0);
    std::vector<int64_t> columns(static_cast<size_t>(columnCount));
    for (int c = 0; c < columnCount; ++c) {
        int x = grid.left + c, y = grid.top;
        mapping.MapPixel(x, y);
        columns[static_cast<size_t>(c)] = static_cast<int64_t>(x) - surface.scrollX;
    }
    std::vector<CRgba> line;
    std::vector<CLineRun> runs;
    for (int r = 0; r < grid.rows.GetCount(); ++r) {
        int x = grid.left, y = grid.top + r;
        mapping.MapPixel(x, y);
        const int64_t top = std::max<int64_t>(static_cast<int64_t>(y) - surface.scrollY, 0);
        const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) - surface.scrollY + stepY, height);
        if (top >= bottom)
            continue;
        const TGrid<CPaintCell>::Row& row = grid.rows[r];
        const int count = std::min(row.GetCount(), columnCount);
        // The columns cell c paints, [start, end).
        const auto span = [&](int c, int64_t& start, int64_t& end) {
            start = columns[static_cast<size_t>(c)];
            end = start + stepX;
            if (c + 1 < count) {
                const CPaintCell& next = row[c + 1];
                const int64_t nextStart = columns[static_cast<size_t>(c) + 1];
                if (next.state != 0 && (replaces || next.alpha == 255) && nextStart >= start &&
                    nextStart < end)
                    end = nextStart;
            }
        };
        line.clear();
        runs.clear();
        CLineRun* open = nullptr; // the run the next cell may continue
        int64_t openEnd = 0;
        for (int c = 0; c < count; ++c) {
            const CPaintCell& cell = row[c];
            if (cell.state == 0) {
                open = nullptr;
                continue;
            }
            int64_t start = 0, end = 0;
            span(c, start, end);
            const int64_t from = std::max<int64_t>(start, 0);
            const int64_t to = std::min<int64_t>(end, width);
            if (from >= to) {
                // Nothing of the cell shows; a run does not continue past it
                // unless the cell gave all its pixels to the next one.
                if (start != end)
                    open = nullptr;
                continue;
            }
            if (open == nullptr || open->owner != cell.owner || openEnd != start ||
                open->x + open->count != from) {
                runs.push_back(
                    CLineRun{static_cast<int>(from), 0, static_cast<int>(line.size()), cell.owner});
                open = &runs.back();
            }
            line.insert(line.end(), static_cast<size_t>(to - from),
                        CRgba{cell.red, cell.green, cell.blue, cell.alpha});
            open->count += static_cast<int>(to - from);
            openEnd = end;
        }
        for (int64_t j = top; j < bottom; ++j) {
            for (const CLineRun& run : runs) {
                records.Use(run.owner);
                const CRgba* colours = line.data() + run.first;
                surface.BlendRun(run.x, static_cast<int>(j), run.count,
                                 [colours](int i) { return colours[i]; });
            }
        }
    }
}

std::atomic<bool> g_plainTransformedPaint{false};

} // namespace

void PaintInto(const CPaintCellGrid& grid, CPaintNormal& surface, EBlendMode blend,
               CPixelHandlerObject* handlers)
{
    if (!HasCells(grid) || !surface.HasPixels())
        return;
    const EBlendMode savedBlend = surface.GetBlendMode();
    surface.SetBlendMode(blend);
    {
        CCellRecords records(surface, handlers);
        if (grid.transform.IsIdentity())
            PaintIdentity(grid, surface, records);
        else if (MapsAxesApart(grid.transform) && !g_plainTransformedPaint.load(std::memory_order_relaxed))
            PaintSeparable(grid, surface, records);
        else
            PaintTransformed(grid, surface, records);
    }
    surface.SetBlendMode(savedBlend);
}

void SetPlainTransformedPaint(bool plain)
{
    g_plainTransformedPaint = plain;
}
