// What block rendering shares with the paint thread: the paint-cell grid into
// which canvas buffers are painted, the byte conversions of colour channels,
// the brightness shift of colour mode 1, the commit of a weight grid into a
// block buffer. Icons are encoded by foundation/raster/bmp_data_uri.h. The
// block's own render and paint steps are CBlock's (blocks/block.h). Everything here works on what it is given
// and may be called from any thread that holds the buffer's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/containers/segment_array.h"
#include "foundation/raster/block_buffer.h"
#include "foundation/raster/transform.h"
#include "platform/wide_string.h"

class CBlock;
class CBlockBuffer;
class CGrating_;
class CPaint;

// One pixel of the paint thread's composition grid.
struct CPaintCell {
    uint8_t state = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    double weight = 0;
    CBlock* owner = nullptr;
};

// A new cell is zero bytes: rows are cleared in bulk.
template <>
struct TZeroConstructible<CPaintCell> : std::true_type {
};

// The paint thread's grid of paint cells, with the transform of the buffer
// painted into it.
class CPaintCellGrid : public TGrid<CPaintCell> {
public:
    // The grid takes the bounds (rows and cells sized as needed) and the state
    // of every cell is cleared. An empty rectangle leaves an empty grid; so
    // does one that would exceed what memory allows (GridFitsMemory), which
    // gives false with a log line.
    bool ResetToRect(int left, int top, int right, int bottom);
    // ResetToRect without clearing: for a painter that writes every cell's
    // state itself.
    bool SizeToRect(int left, int top, int right, int bottom);
    // Clears the state of every cell of the rows from firstRow on.
    void ClearRows(int firstRow);
    // Frees every row, the kept ones included.
    void Release();
    // Bytes of the cells of every row, the kept ones included.
    size_t GetHeldBytes() const;

    // Stores state, colour, weight 0 and owner at content pixel (x, y); nothing
    // outside the grid.
    void SetCell(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, CBlock* owner,
                 uint8_t state);

    CTransform2D transform;

private:
    // Rows above the present height, kept with their memory: a grid that one
    // thread sizes for block after block allocates rows only for the largest.
    void KeepRowsFor(int64_t height);
    std::vector<Row> m_spareRows;
};

// A colour channel computed in doubles, truncated toward zero into a byte.
// Parameters and weights come from files and may be anything: NaN gives 0 and
// values outside the byte range are clamped before the conversion.
inline uint8_t TruncateToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint8_t>(value);
}

// Colour mode 1: for k > 0 the lightness l becomes l + (1 - l) x k; for k < 0
// each channel is scaled by 1 + k (truncated); k = 0 changes nothing. k is
// taken within [-1, 1].
void ShiftBrightness(uint8_t& red, uint8_t& green, uint8_t& blue, double k);

// Writes a buffer cell whole, padding included: one wide store instead of two.
inline void StoreBufferCell(CBufferCell* out, bool present, double weight)
{
    struct {
        uint64_t flag;
        double weight;
    } cell{present ? 1u : 0u, weight};
    static_assert(sizeof cell == sizeof(CBufferCell) && offsetof(CBufferCell, weight) == 8);
    std::memcpy(static_cast<void*>(out), &cell, sizeof cell);
}

// Stores a rendered grating in the buffer: the grating's rectangle, present
// cells, their weights (the block's own weights for top type 0, the light
// shading of the normals for top type 1), the second channel, an identity
// transform and state 0 (rendered).
void Commit(CBlockBuffer& buffer, const CGrating_& grating, const CBlock& block);
