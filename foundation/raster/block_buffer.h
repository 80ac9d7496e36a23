// A block's render result at one scale (which pixels it covers and their
// weights, optionally a second value per pixel, a state and the transform that
// maps the stored pixels onto the current view), its stored record (also the
// content of the classic block files), and the paint thread's grids that
// compose the brightness and hue effects of effector blocks.
//
// Nothing here is locked: a block's buffers are rendered and read under the
// document's rules for its blocks, and the effect grids belong to the paint
// thread that builds them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/containers/segment_array.h"
#include "foundation/raster/transform.h"

class CMyFile;
struct CRectangle;

// Render buffer states (the same scale as the outline states).
enum EBufferState : int32_t {
    BufferRendered = 0,    // rendered for the view the buffer records
    BufferMustRender = 1,  // not usable
    BufferApproximate = 2, // mapped from another scale; usable until rendered
};

struct CBufferCell {
    bool present = false; // the block covers the pixel
    double weight = 0;    // picks the pixel's colour, usually in [0, 1]

    void Archive(CMyFile& file);
};

// A new cell is zero bytes (not present, weight 0): rows are cleared in bulk.
template <>
struct TZeroConstructible<CBufferCell> : std::true_type {
};

class CBlockBuffer {
public:
    // Both grids empty, no second channel, state 1, identity transform.
    CBlockBuffer() = default;

    // The cell grid takes the inclusive bounds; cell contents are not cleared.
    // False, with nothing changed, for an empty rectangle.
    bool SetRect(int left, int top, int right, int bottom);

    // Reads or writes the record following the stream's mode. Reading is
    // all-or-nothing: a record whose grids disagree with their stored bounds
    // (or with each other, where a second channel is used) throws the stream's
    // bad-file message and leaves the buffer as it was; fields a short record
    // does not hold keep their values.
    void Archive(CMyFile& file);

    TGrid<CBufferCell> cells;
    bool hasSecondChannel = false;
    TGrid<double> secondValues; // same rectangle as the cells, when used
    int32_t state = BufferMustRender;
    CTransform2D transform;
};

// ---------------------------------------------------------------------------
// Effect composition of the paint thread

// The block a layer or an effect pixel comes from. The composition only
// stores, compares and hands these back; the block family derives from it.
class CLayerOwner {
protected:
    ~CLayerOwner() = default;
};

// One pixel of an effector block's layer.
struct CAlphaCell {
    CLayerOwner* owner = nullptr;
    double weight = 0;
    double transparency = 0;
};

// What the paint thread builds from one effector block: its pixels, its render
// buffer and the block, with the block's effect settings that the passes read.
struct CBlockLayer {
    TGrid<CAlphaCell> cells;
    const CBlockBuffer* buffer = nullptr;
    CLayerOwner* block = nullptr;
    bool brighten = true; // false negates the brightness
    double brightness = 0;
    double hue = 0; // in [0, 1)
    double hueStrength = 0;
};

struct CBrightnessCell {
    CLayerOwner* owner = nullptr;
    double brightness = 0; // kept in [-1, 1]
    double topWeight = 0;
};

struct CHueCell {
    CLayerOwner* owner = nullptr;
    double hue = 0;    // [0, 1)
    double amount = 0; // at most 1
    double topWeight = 0;
};

// Keeps the owner of the strongest contribution to a cell with `topWeight`:
// the effector when its own weight u leads, else the layer cell's owner when
// that cell's weight w does.
void TakeTopWeight(CLayerOwner*& owner, double& topWeight, double u, double w, CLayerOwner* effector,
                   CLayerOwner* layerOwner);

// Adds the layer's brightness (weighted by the buffer's weight and the layer's
// opacity) to every pixel where the layer's buffer is present with a non-zero
// weight; the owner of the strongest contribution is kept per pixel.
void CompositeFrom(TGrid<CBrightnessCell>& grid, const CBlockLayer& layer);

// The grid takes the rectangle and every cell is cleared; an empty rectangle
// leaves an empty grid.
void ResetToRect(TGrid<CHueCell>& grid, const CRectangle& rect);

// Blends the layer's hue into every pixel where its buffer is present with a
// non-zero weight, across the wrap of the hue circle where that is nearer.
void BlendFrom(TGrid<CHueCell>& grid, const CBlockLayer& layer);
