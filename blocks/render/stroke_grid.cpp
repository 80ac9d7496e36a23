#include "blocks/render/stroke_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/maths/small_helpers.h"

namespace {

void MergeCoverageOf(CStrokeGrid& grid, int x, int y, double coverage, double value)
{
    grid.MergeCoverage(x, y, coverage, value);
}

} // namespace

void CStrokeGrid::Init(CellAt newCellAt, void* newCellAtData, const TGrid<uint8_t>* newArea)
{
    cellAt = newCellAt;
    cellAtData = newCellAtData;
    area = newArea;
    // Only the cells in the touched list can be touched (a strand cut short
    // was not flushed); the cells stay allocated for this use.
    for (const CCellPosition& p : touched)
        cells.rows[p.y][p.x].touched = 0;
    touched.clear();
    m_rows.clear();
    if (area != nullptr && area->width > 0 && area->height > 0) {
        GrowGridTo(cells, CRectangle{area->left, area->top, area->right, area->bottom});
        FindRows();
    }
    merge = &MergeCoverageOf;
}

void CStrokeGrid::FindRows()
{
    // Where every row of the cells and of the mask lies in one block, a cell
    // is reached from its row's address (else each is looked up).
    m_rows.resize(static_cast<size_t>(area->height));
    for (int y = 0; y < area->height; ++y) {
        CStampRow& row = m_rows[static_cast<size_t>(y)];
        row.cells = cells.rows[y].ContiguousData(area->width);
        if (y < area->rows.GetCount() && area->rows[y].GetCount() > 0) {
            row.maskCells = area->rows[y].GetCount();
            row.mask = area->rows[y].ContiguousData(row.maskCells);
            if (row.mask == nullptr)
                row.cells = nullptr;
        }
        if (row.cells == nullptr) {
            m_rows.clear();
            return;
        }
    }
}

bool CStrokeGrid::StampCell(int x, int y, double value, double coverage)
{
    return StampAt(x, y, value, coverage);
}

inline bool CStrokeGrid::StampAt(int x, int y, double value, double coverage)
{
    if (area == nullptr || x < 0 || y < 0 || x >= area->width || y >= area->height)
        return false;
    CStrokeCell* at = nullptr;
    if (!m_rows.empty()) {
        const CStampRow& row = m_rows[static_cast<size_t>(y)];
        if (x >= row.maskCells || row.mask[x] == 0)
            return false;
        at = &row.cells[x];
    } else {
        if (y >= area->rows.GetCount())
            return false;
        const TSegmentArray<uint8_t>& maskRow = area->rows[y];
        if (x >= maskRow.GetCount() || maskRow[x] == 0 || y >= cells.rows.GetCount())
            return false;
        at = &cells.rows[y][x];
    }
    CStrokeCell& cell = *at;
    if (cell.touched == 0) {
        touched.push_back(CCellPosition{x, y});
        cell.touched = 1;
        cell.coverage = coverage;
        cell.value = value;
    } else if (coverage > cell.coverage) {
        cell.coverage = coverage;
        cell.value = value;
    }
    return true;
}

inline void CStrokeGrid::StampPair(double x, double y, double dx, double dy, double d, double value,
                                   double coverage)
{
    StampAt(RoundPixel(x - d * dy + dx / 2), RoundPixel(y + dy / 2), value, coverage);
    StampAt(RoundPixel(x - d * dy - dx / 2), RoundPixel(y - dy / 2), value, coverage);
}

void CStrokeGrid::StampSpan(double x, double y, double dx, double dy, double width, Profile profile,
                            void* profileData)
{
    if (std::isnan(width))
        return;
    auto valueAt = [&](double t) { return profile != nullptr ? profile(t, profileData) : 0.0; };
    if (width <= 1) {
        StampCell(RoundPixel(x), RoundPixel(y), valueAt(0), width);
        return;
    }
    const double w = std::min(width, kMaxWidth);
    const int n = static_cast<int>(w / 2);
    const double f = w / 2 - n;
    if (f != 0) {
        const double value = valueAt(1.0);
        const double d = n + 1;
        StampPair(x, y, dx, dy, d, value, f);
        StampPair(x, y, dx, dy, -d, value, f);
    }
    for (int i = 0; i <= n; ++i) {
        // Between 1 and 2 pixels wide the only pair has t = 0 / 0.
        const double t = n != 0 ? static_cast<double>(i) / n : std::numeric_limits<double>::quiet_NaN();
        const double value = valueAt(t);
        StampPair(x, y, dx, dy, i, value, 1.0);
        if (i > 0)
            StampPair(x, y, dx, dy, -static_cast<double>(i), value, 1.0);
    }
}

void CStrokeGrid::Flush()
{
    for (const CCellPosition& p : touched) {
        CStrokeCell& cell =
            m_rows.empty() ? cells.rows[p.y][p.x] : m_rows[static_cast<size_t>(p.y)].cells[p.x];
        merge(*this, p.x, p.y, cell.coverage, cell.value);
        cell.touched = 0;
    }
    touched.clear();
}

void CStrokeGrid::MergeCoverage(int x, int y, double coverage, double value)
{
    const CGratingCellRef cell = cellAt(x, y, cellAtData);
    MergeCoverageInto(cell.weight, cell.secondValue, cell.weightState, coverage, value);
}

void CStrokeGrid::MergeCoverageInto(double& weight, double& secondValue, uint8_t& weightState,
                                    double coverage, double value)
{
    if (weightState == 0) {
        weight = value;
        secondValue = coverage;
        weightState = 1;
        return;
    }
    const double a = secondValue;
    const double merged = coverage - a * coverage + a;
    secondValue = merged;
    if (merged == 0)
        weight = 0.5;
    else
        weight = weight + (value - weight) * coverage / merged;
}

void CStrokeGrid::Free()
{
    m_rows.clear();
    cells.RemoveAll();
    touched.clear();
    touched.shrink_to_fit();
}
