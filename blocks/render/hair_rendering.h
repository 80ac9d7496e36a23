// The render step of the hair block. From the block's curves it spreads a
// direction field over the hair area (the "Border" outline's inside) from the
// guide curves, marks part-line zones where strands thin out and stop, seeds
// strands along rows across the flow, several layers deep, traces each strand
// along the field in both directions with a periodically varying direction,
// width and weight, and stamps it through the stroke grid; optionally the area
// under the strands is filled. Each cell of the weight grid gets the strand
// weight (between the two block colours) and the strand coverage (the second
// value, which becomes the pixel's opacity).
//
// The direction field, the part-line grid and the stroke grid are kept by the
// rendering thread between renders (up to a bound), so that a render does not
// allocate them afresh; everything else a render uses lives in the call (on
// the stack of RenderHair) and is freed on every way out, cancellation
// included. Nothing is kept in the block. Pseudo-random numbers come from the fixed random table with fixed
// starting points, so a render is deterministic. Any thread may render; two
// renders of one block (canvas and icon) may run at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "blocks/block.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/random_table.h"
#include "foundation/maths/small_helpers.h"

struct CRectangle;

// What a hair render takes from outside the block: the document's fast-hair
// setting and the paint thread's processing value (1 while it runs a job).
struct CHairRenderMode {
    bool fastHairSetting = false;
    int32_t processing = 0;

    // Fast mode: both the setting and a running paint job.
    bool IsFast() const { return fastHairSetting && processing == 1; }
};

// The eleven hair parameters as one render uses them, copied from the block
// once and clamped into the ranges the render can take.
struct CHairParameters {
    double directionChangeTerm;
    double directionChangeAmplitude;
    double weightChangeTerm;
    double weightChangeAmplitude;
    double widthChangeTerm;
    double widthChangeAmplitude;
    double strandWidth;
    int32_t layerCount;
    bool fillBackground;
    double rowStep;
    int32_t densityEx;
};

// One cell of the direction field. state: 0 none, 1 direction known, 2 taken
// in the current propagation pass (while guides walk: one bit per guide).
struct CHairDirectionCell {
    int32_t state;
    double weightSum;
    double dx;
    double dy;
};

template <>
struct TZeroConstructible<CHairDirectionCell> : std::true_type {
};

// A period in pixels of a term t: round(scale / ((1 - t) / 30 + t / 300)),
// kept within 1 .. kMaxHairPeriod (a term beyond 1.11 would make it 0 or
// negative).
constexpr int kMaxHairPeriod = 1 << 20;
int HairPeriod(double scale, double term);

// The position on a 7-point closed spline of step i of a strand whose variation
// has the given period: forward for sign +1, the same variation backwards for
// sign -1.
double HairSplinePosition(int step, int period, int sign);

// The weight base of layer l of count layers: 0.5 for the first, 1.0 for the
// last; a single layer takes 1.0.
double HairLayerWeightBase(int layer, int count);

// The strand profile: the weight at relative distance t from the centre line
// (0 centre, 1 edge) along a quarter-sine shoulder from the centre value to the
// edge value. A t that is not a number gives the edge value.
struct CHairProfile {
    double edge = 0.0;
    double centre = 0.0;
    double ramp[10];

    CHairProfile();
    // A strand's stamps ask for it at every pair of cells: inline.
    double Value(double t) const
    {
        int a = 0;
        const double scaled = (1 - std::fabs(t)) * 9;
        if (!std::isnan(scaled))
            a = std::clamp(Round(scaled), 0, 9);
        const double v = ramp[a];
        return (1 - v) * edge + v * centre;
    }
    static double Callback(double t, void* profile);
};

// The mask and the direction field as the seed and walk code sees them:
// positions relative to the mask's top-left cell.
struct CHairField {
    const TGrid<uint8_t>* mask = nullptr;
    const TGrid<CHairDirectionCell>* direction = nullptr;

    int Width() const { return mask->width; }
    int Height() const { return mask->height; }
    // The address of cell 0 of each row of the mask and of the direction
    // field, when every row of it lies in one block; empty otherwise, and the
    // cells are then looked up in the rows. A strand's every step reads both.
    std::vector<const uint8_t*> maskRows;
    std::vector<const CHairDirectionCell*> directionRows;

    bool InRect(int x, int y) const { return x >= 0 && y >= 0 && x < mask->width && y < mask->height; }
    // Inside the rectangle and set in the mask.
    bool Inside(int x, int y) const
    {
        return InRect(x, y) &&
               (maskRows.empty() ? mask->rows[y][x] : maskRows[static_cast<size_t>(y)][x]) != 0;
    }
    // The direction cell (x, y), which must lie inside the rectangle.
    const CHairDirectionCell& Direction(int x, int y) const
    {
        return directionRows.empty() ? direction->rows[y][x] : directionRows[static_cast<size_t>(y)][x];
    }
    // Inside the rectangle with a known direction.
    bool Flows(int x, int y) const { return InRect(x, y) && Direction(x, y).state != 0; }
};

// The seeds of the strand rows: the centre of the area, then points along the
// flow line through it, size / (2 densityEx + 2) pixels apart, behind and ahead
// in turn.
class CHairSeeds {
public:
    CHairSeeds(const CHairField& field, int densityEx, int size);

    // Finds the centre: the inside point nearest the mask's middle on rings of
    // growing radius, moved to the middle of the flow's cross-section there.
    // False (no seeds) when there is none.
    bool FindCentre();
    // The next seed, false when they are exhausted.
    bool Next(double& x, double& y);
    // Starts the seeds over at the first.
    void Restart() { count = 0; }
    // The positions probed and walked since the last call.
    int64_t TakeWork()
    {
        const int64_t done = work;
        work = 0;
        return done;
    }

    const CHairField& field;
    int densityEx;
    int count = 0;
    int size;
    int centreX = 0;
    int centreY = 0;
    bool found = false;
    // FindCentre gives up (no seeds) after this many probes.
    int64_t probeLimit = INT64_MAX;
    int64_t work = 0;
};

// Propagation of the direction field: every cell of state 0 that is
// 8-connected to a cell of state 1 takes the direction of a neighbour, one
// ring per pass (a cell set in a pass is no source in that pass). The
// neighbours are tried in the order (column, row) (-1, +1), (0, +1), (+1, +1),
// (-1, 0), (+1, 0), (-1, -1), (0, -1), (+1, -1). rowCheckpoint (when given)
// is called once per row of every pass and spend with the work of each pass;
// either returning false stops the propagation with false.
bool PropagateHairDirections(TGrid<CHairDirectionCell>& direction, const std::function<bool()>& rowCheckpoint,
                             const std::function<bool(int64_t)>& spend);

// Bytes all threads keep in hair work grids between renders.
std::size_t KeptHairGridBytes();
// Frees the work grids the calling thread keeps (after renders far larger
// than the next ones will be); nothing during one of its renders.
void FreeKeptHairGrids();

// The render step of a hair block (the hair block's Go) with its parameters,
// its mode (fast, icon prototype) and the arguments of CBlock::Go.
bool RenderHair(CBlock& block, const CHairParameters& parameters, bool fast, bool icon, CGrating_& grating,
                CWorldBounds* outBounds, const CPaintNormalBase& view, CBackgroundThreadPaintBase* thread,
                EBufferObject target, EUpdateUrgency urgency, const CUpdateUrgency* record,
                const CRectangle* clip);
