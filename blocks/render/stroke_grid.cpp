/*
 * Binds a stroke grid to its mask and destination, manages its pool of tiles, and holds the
 * non-inlined entry points for stamping and flushing. Init must run first: it sizes the tile
 * directory that every accepted stamp looks up. A stamp takes a tile on first reaching its square;
 * a flush hands each touched cell to the merge callback, then returns the tiles to the pool for
 * the next strand.
 */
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
    // A strand cut short was not flushed: its tiles go back cleared.
    ReleaseTiles();
    // ReleaseTiles has to run before these clears, because it finds each flag and tile through the
    // old directory and the old m_tilesX.
    touched.clear();
    m_rows.clear();
    m_tileOf.clear();
    m_tilesX = 0;
    if (area != nullptr && area->width > 0 && area->height > 0) {
        // Rounds up so a partial tile at the edge gets an entry: a width of 17 gives (17 + 15) >>
        // 4 = 2. The 64-bit sum keeps a width near the int limit from overflowing.
        m_tilesX = static_cast<int>((static_cast<int64_t>(area->width) + kTileSide - 1) >> kTileShift);
        const int64_t tilesY = (static_cast<int64_t>(area->height) + kTileSide - 1) >> kTileShift;
        m_tileOf.assign(static_cast<std::size_t>(m_tilesX * tilesY), -1);
        FindRows();
    }
    merge = &MergeCoverageOf;
}

void CStrokeGrid::FindRows()
{
    // Where every row of the mask lies in one block, a mask cell is read
    // from its row's address (else each is looked up).
    m_rows.resize(static_cast<size_t>(area->height));
    for (int y = 0; y < area->height; ++y) {
        CMaskRow& row = m_rows[static_cast<size_t>(y)];
        // A missing or empty row keeps cells at 0, so stamps are refused there before the null
        // mask is read.
        if (y < area->rows.GetCount() && area->rows[y].GetCount() > 0) {
            row.cells = area->rows[y].GetCount();
            row.mask = area->rows[y].ContiguousData(row.cells);
            if (row.mask == nullptr) {
                m_rows.clear();
                return;
            }
        }
    }
}

int32_t CStrokeGrid::TakeTile(std::size_t slot)
{
    // Growing may move the pool, so no tile reference may be held across this call. Sizes run 16,
    // 32, 48, 72; new tiles start with zero flags.
    if (static_cast<std::size_t>(m_usedTiles) == m_tiles.size())
        m_tiles.resize(m_tiles.size() + std::max<std::size_t>(16, m_tiles.size() / 2));
    const int32_t t = m_usedTiles++;
    m_tiles[static_cast<std::size_t>(t)].slot = static_cast<int32_t>(slot);
    m_tileOf[slot] = t;
    return t;
}

void CStrokeGrid::ReleaseTiles()
{
    // Only the cells in the touched list carry a flag (the list is empty
    // after a flush, which cleared them).
    for (const CCellPosition& p : touched)
        m_tiles[static_cast<std::size_t>(m_tileOf[SlotOf(p.x, p.y)])].touched[CellIndex(p.x, p.y)] = 0;
    touched.clear();
    // The directory entries go last, since the loop above needs them to reach the flags.
    for (int32_t t = 0; t < m_usedTiles; ++t)
        m_tileOf[static_cast<std::size_t>(m_tiles[static_cast<std::size_t>(t)].slot)] = -1;
    m_usedTiles = 0;
}

bool CStrokeGrid::StampCell(int x, int y, double value, double coverage)
{
    return StampAt(x, y, value, coverage);
}

const CStrokeCell* CStrokeGrid::StampedCell(int x, int y) const
{
    if (!Stampable(x, y))
        return nullptr;
    const int32_t t = m_tileOf[SlotOf(x, y)];
    if (t < 0)
        return nullptr;
    const CTile& tile = m_tiles[static_cast<std::size_t>(t)];
    const int i = CellIndex(x, y);
    // The flag decides, as a reused tile still holds cell values from earlier strands.
    return tile.touched[i] != 0 ? &tile.cells[i] : nullptr;
}

void CStrokeGrid::StampSpan(double x, double y, double dx, double dy, double width, Profile profile,
                            void* profileData)
{
    StampSpanWith(x, y, dx, dy, width,
                  [&](double t) { return profile != nullptr ? profile(t, profileData) : 0.0; });
}

void CStrokeGrid::Flush()
{
    FlushWith([this](int x, int y, double coverage, double value) { merge(*this, x, y, coverage, value); },
              [](int, int) {});
}

void CStrokeGrid::MergeCoverage(int x, int y, double coverage, double value)
{
    const CGratingCellRef cell = cellAt(x, y, cellAtData);
    // With coverage 0.5 on a set cell of coverage 0.5, the result is 0.75 and the weight moves two
    // thirds of the way to the value.
    MergeCoverageInto(cell.weight, cell.secondValue, cell.weightState, coverage, value);
}

std::size_t CStrokeGrid::HeldBytes() const
{
    return m_tiles.capacity() * sizeof(CTile) + m_tileOf.capacity() * sizeof(int32_t) +
           touched.capacity() * sizeof(CCellPosition) + m_rows.capacity() * sizeof(CMaskRow);
}

void CStrokeGrid::Free()
{
    // Assigning empty vectors gives the memory back, where clear() would keep the capacity.
    m_rows = std::vector<CMaskRow>();
    m_tileOf = std::vector<int32_t>();
    m_tilesX = 0;
    m_tiles = std::vector<CTile>();
    m_usedTiles = 0;
    touched = std::vector<CCellPosition>();
    area = nullptr;
}
