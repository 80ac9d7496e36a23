// Concentric contours: the sequence of closed rings that the concenter and
// hilltop blocks shrink from an outline towards a centre point, contour k of
// n with b = k / n and a = 1 - b as its ring parameter, fed one by one to the
// band filler. Each block type says where the points of a contour lie; what
// is shared here is how many contours there are, the loop with its progress
// and stop checks, and skipping the contours that cannot reach the grating.
//
// Rules: every contour point lies at a distance from the centre that the
// type bounds from below and above (CContourReach); a contour whose bounds
// miss the grating's rectangle is not built, which changes nothing, as the
// band filler would not count it. The number of contours is capped so that a
// damaged shape (points far out of any picture) cannot make a render build
// billions of points; pictures stay far below the cap.
//
// Threads: everything lives in the call; any render thread may use it.
// FillContours spreads one render over the calling thread's render jobs
// runner, whose threads only read the contour source and the mask and write
// grids of their own (the first run the render's).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "blocks/block.h"
#include "blocks/render/fill_helpers.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"

class CBackgroundThreadPaintBase;

// The mean position of the curve's control points (their follow roots), in
// canvas units: the centre the contours shrink towards. False for a curve
// without points or a mean that is not finite.
bool MeanOfPoints(const CCurve& curve, double& x, double& y);

// Whether a centre (grid pixels) lies within reach of any outline: outlines
// end a million pixels out, so a centre ten times as far (only a damaged
// file brings one) would only make contours of rounding noise.
bool IsCentreWithinReach(double x, double y);

// The outline a render of the target reads: the curve's own cache for the
// block's buffers (targets 0 to 2); for the paint thread's temporary buffer
// the call's own `local`, as the ring of shared temporaries is not safe for
// two render threads. Null for any other target.
CCurveOutline* OutlineForTarget(CCurve& curve, EBufferObject target, CCurveOutline& local);

// Where the points of one contour lie: between `nearest` and `farthest`
// (in grid pixels) from the centre.
struct CContourReach {
    double nearest = 0;
    double farthest = 0;
};

// A sequence of contours of one render. The type builds contour k's points
// into the ring (t and valid are set by the caller) and bounds their
// distance from the centre.
class CContourSource {
public:
    virtual void Build(int32_t k, double a, double b, CBandRing& ring) const = 0;
    virtual CContourReach Reach(double a, double b) const = 0;

protected:
    ~CContourSource() = default;
};

// Where the first steps of a render that fills an outline leave it.
enum EOutlineFill {
    OutlineFillFailed,     // no samples, or the grating or the mask cannot be had
    OutlineFillBoundsOnly, // the extent was reported: the render is done
    OutlineFillNoInside,   // an outline that stayed open: nothing to fill
    OutlineFillReady,      // the grating is sized and the fill mask built
};

// The outline (prepared without its mask) must have samples. With outBounds
// its extent in world units (pixel bounds / scale) is reported; otherwise the
// filler sizes the grating to the outline's bounds cut by the clip. The fill
// mask is built (cut by the clip) once the grating is known to fit, so a
// block far larger than memory allows is refused before its mask is made.
EOutlineFill PrepareOutlineFill(CCurveOutline& outline, CBandFiller& filler, double scale,
                                const CRectangle* clip, CWorldBounds* outBounds);

// A contour point at (fx, fy) with the position u along the outline: its
// cell (rounded half away from zero), no cross parameter, valid.
inline void PlaceContourPointAt(CBandPoint& point, double fx, double fy, double u)
{
    point.fx = fx;
    point.fy = fy;
    point.x = Round(fx);
    point.y = Round(fy);
    point.u = u;
    point.v = 0;
    point.valid = 1;
}

// Point i of a contour of m points at (fx, fy): u = i / m.
inline void PlaceContourPoint(CBandPoint& point, double fx, double fy, int32_t i, int32_t m)
{
    PlaceContourPointAt(point, fx, fy, static_cast<double>(i) / m);
}

// The positions u = i / m of the m points of every contour, which each
// contour of a render shares.
void ContourPositions(int32_t m, std::vector<double>& u);

// The total number of contour points one render may build.
inline constexpr int64_t kMaxContourPoints = int64_t{1} << 27;

// The number of contours for the largest distance from the centre to an
// outline sample: that distance rounded outward (one contour per pixel), at
// most kMaxContourPoints / (samples + 1) - 1 and never below 0. A distance
// that is not a number gives 0.
int32_t ContourCount(double largestDistance, int32_t samples);

// b = k / n of contour k, and 0 for n = 0 (a single contour: the outline).
double ContourFraction(int32_t k, int32_t n);

// The step a type takes just before the last contour is filled (the
// hilltop's top cell), and the cells it may write.
struct CBeforeLastContour {
    std::function<void(CGrating_&)> step;
    CRectangle cells;
};

// The whole fill of a contour render: AddContours, the step before the last
// contour (when given) and the filler's Finish. With a runner of render jobs
// of more than one thread (blocks/render_jobs.h) the contours that the fill
// counts are found first, spread over the runner's threads; they are then
// split into as many runs of about equal work, each filled apart into a grid
// of its own (the first run into the filler's) with the contours just
// before and after it as neighbours only, and merged in their order
// (MergeLaterFill). A contour's fill reads no cell but its own, so the cells
// end as the fill in one run leaves them.
bool FillContours(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX,
                  double centreY, const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread,
                  const CBeforeLastContour* beforeLast = nullptr);

// Adds contours k = 0 .. n in order to the filler with the mask, advancing
// the paint thread's progress counter once per contour (reset to the limit n
// first) and giving up with false when the thread asks to stop. Contours
// that cannot reach the filler's grating are skipped.
bool AddContours(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX, double centreY,
                 const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread);
