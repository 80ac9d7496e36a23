// What block rendering shares with the paint thread: the paint-cell grid into
// which canvas buffers are painted, the brightness shift of colour mode 1, the
// commit of a weight grid into a block buffer and the icon encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "foundation/containers/segment_array.h"
#include "foundation/raster/transform.h"
#include "platform/wide_string.h"

class CBlock;
class CBlockBuffer;
class CGrating_;
class CPaint;

// Calls f(a[i], b[i], i) for every i in [0, n) (n within both arrays), taking
// one address per segment: equal indices of two segmented arrays lie in
// segments of the same layout, so both are walked as plain runs.
template <class ArrayA, class ArrayB, class F>
void ForEachPair(ArrayA& a, ArrayB& b, int n, F&& f)
{
    int i = 0;
    while (i < n) {
        int segment, first;
        std::remove_cvref_t<ArrayA>::Locate(i, segment, first);
        const int stop = std::min(n, segment_array_detail::kSegmentFirst[segment + 1]);
        auto* pa = &a[i];
        auto* pb = &b[i];
        for (; i < stop; ++i, ++pa, ++pb)
            f(*pa, *pb, i);
    }
}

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

// The paint thread's grid of paint cells, with the transform of the buffer
// painted into it.
class CPaintCellGrid : public TGrid<CPaintCell> {
public:
    // The grid takes the bounds (rows and cells sized as needed) and the state
    // of every cell is cleared. An empty rectangle leaves an empty grid.
    void ResetToRect(int left, int top, int right, int bottom);

    // Stores state, colour, weight 0 and owner at content pixel (x, y); nothing
    // outside the grid.
    void SetCell(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, CBlock* owner,
                 uint8_t state);

    CTransform2D transform;
};

// Colour mode 1: for k > 0 the lightness l becomes l + (1 - l) x k; for k < 0
// each channel is scaled by 1 + k (truncated); k = 0 changes nothing. k is
// taken within [-1, 1].
void ShiftBrightness(uint8_t& red, uint8_t& green, uint8_t& blue, double k);

// Stores a rendered grating in the buffer: the grating's rectangle, present
// cells, their weights (the block's own weights for top type 0, the light
// shading of the normals for top type 1), the second channel, an identity
// transform and state 0 (rendered).
void Commit(CBlockBuffer& buffer, const CGrating_& grating, const CBlock& block);

// The surface's raster as a 24-bit BMP in a "data:image/bmp;base64," URI;
// false (out unchanged) when the surface has no pixels or encoding fails.
bool EncodeBmpDataUri(const CPaint& surface, CString& out);
