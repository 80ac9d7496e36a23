// The effect layers of a render pass and the drawing of a paint-cell grid.
//
// Effector blocks (colour modes 1 to 4) paint nothing themselves: each one
// changes the cells of what is painted under it. An effector first becomes a
// layer (CBlockLayer): its render buffer and a grid of alpha cells that the
// blocks of its effect list fill in (they hold the effect back where they
// cover it). Consecutive effectors of one class are merged into the layer grid
// of that class, and the grid is applied to the cells (flushed) when the class
// changes, so effectors of one kind combine before they act.
//
// Brightness and hue layers merge through CompositeFrom and BlendFrom
// (block_buffer.h); the colour and transparency layers are merged here. A
// layer cell counts as present when it has an owner. In every class a present
// layer cell whose weight exceeds the paint cell's gives the paint cell its
// weight and owner.
//
// Everything here belongs to the paint thread; nothing is locked. The grids are
// kept between passes so that their memory is not allocated again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/block.h"
#include "blocks/render/block_rendering.h"
#include "foundation/raster/block_buffer.h"
#include "foundation/raster/colour.h"
#include "foundation/raster/paint_surface.h"

class CBlock;
class CPaintNormal;
struct CRectangle;

// The effect class of a block: its colour mode for an effector (1 to 4),
// ColorModeGradient for a block that paints itself.
EColorMode EffectClassOf(const CBlock& block);

// What a pass reads of a block besides its buffers. The user-interface thread
// changes these under the block's render lock, so the pass copies them under
// that lock before it uses them.
struct CBlockSettings {
    bool visible = true;
    EColorMode effectClass = ColorModeGradient;
    CBlock* mask = nullptr;
    int32_t maskMode = 1; // 1 the inside of the mask is kept, 2 the outside
    bool maskDisabled = false;
    bool brighten = true;
    double brightness = 0;
    double hue = 0;
    double hueStrength = 0;
    CRgba dye1;
    CRgba dye2;
    // The alpha ramp, from weight 0 to weight 1.
    double ramp1 = 0;
    double ramp2 = 0;

    // A copy of the block's settings; takes its render lock.
    static CBlockSettings Of(CBlock& block);
    // A copy without the lock (the caller holds it, or no other thread runs).
    static CBlockSettings Read(const CBlock& block);
    bool HasMask() const { return mask != nullptr && !maskDisabled; }
};

// One cell of the colour layer; a cleared cell is white of alpha 0.
struct CColorCell {
    CLayerOwner* owner = nullptr;
    uint8_t red = 255;
    uint8_t green = 255;
    uint8_t blue = 255;
    uint8_t alpha = 0;
    double topWeight = 0;
};

// The layer of an effector: its alpha grid takes the rectangle of the buffer,
// every cell cleared, and the effector's settings.
void ResetToGrating(CBlockLayer& layer, const CBlockBuffer& buffer, const CBlockSettings& settings,
                    CLayerOwner* effector);

// A block of the effector's effect list holds the effect back where it covers
// the layer: for every present cell with weight w other than 0, with the
// member's alpha ramp a to b, alpha becomes 1 - (1 - (a + (b - a) w)) (1 - alpha)
// and a weight above the cell's makes the member its owner.
void AddBlockGrating(CBlockLayer& layer, const CBlockBuffer& buffer, const CBlockSettings& settings,
                     CLayerOwner* member);

// Merges a dye effector into the colour layer: its dye colours mixed by the
// buffer weight t (colour 2 x t + colour 1 x (1 - t)), the alpha held back by
// the layer's alpha cell, added by alpha into the layer cell. The layer's
// block is the effector.
void MergeBlock(TGrid<CColorCell>& grid, const CBlockLayer& layer, const CBlockSettings& settings);

// Merges a transparency effector: with the layer's alpha cell m and the
// effector's alpha ramp f to g, the layer alpha becomes
// 1 - (1 - (1 - m) (f + (g - f) u)) (1 - alpha) for a buffer weight u.
void Merge(TGrid<CAlphaCell>& grid, const CBlockLayer& layer, const CBlockSettings& settings);

// The four layer grids and the class being collected.
class CEffectLayers {
public:
    // Begins collecting effectors of `effectClass` over `rect`: a different
    // class first flushes the current layer into `target`.
    void Select(EColorMode effectClass, const CRectangle& rect, CPaintCellGrid& target, bool allCells);
    // Merges the effector's layer into the layer of the current class.
    void Add(const CBlockLayer& layer, const CBlockSettings& settings);
    // Applies the current layer to the target and empties it; the class
    // becomes ColorModeGradient. With allCells clear, empty target cells are left
    // alone; with it set they become painted.
    void Flush(CPaintCellGrid& target, bool allCells);
    EColorMode GetClass() const { return m_class; }
    // Forgets what was collected without applying it (the start of a pass).
    void Discard() { m_class = ColorModeGradient; }

    // Frees the grids' memory.
    void Release();
    size_t GetHeldBytes() const;

private:
    EColorMode m_class = ColorModeGradient;
    TGrid<CBrightnessCell> m_brightness;
    TGrid<CHueCell> m_hue;
    TGrid<CColorCell> m_colour;
    TGrid<CAlphaCell> m_transparency;
};

// Draws the painted cells of the grid into the surface with the blend mode,
// each through the grid's transform (a cell that covers several pixels fills
// them all). Each pixel records the block handlers of the handler object with
// the cell's owner as argument; a cell without owner (a pixel of the picture
// that a root effector did not reach) keeps the record the pixel had. The
// surface's blend mode and current record are restored afterwards.
void PaintInto(const CPaintCellGrid& grid, CPaintNormal& surface, EBlendMode blend,
               CPixelHandlerObject* handlers);

// With plain set, PaintInto draws a grid with a transform one cell at a time,
// each cell's block of pixels pixel by pixel: the reference that tests and
// benchmarks hold the row-wise paint of such grids to (same pixels and
// records). Process-wide; false restores the row-wise paint.
void SetPlainTransformedPaint(bool plain);

// Bytes a grid's cells take (its present size).
template <class T>
size_t GridBytes(const TGrid<T>& grid)
{
    return static_cast<size_t>(grid.rows.GetCount()) * static_cast<size_t>(grid.width) * sizeof(T);
}
