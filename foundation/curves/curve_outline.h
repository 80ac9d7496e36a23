// Curve segments and pixel outlines. A curve is split into segments at its
// break points; each segment's splines over the point index are walked pixel
// by pixel into an 8-connected chain of samples, each carrying the position,
// tangent and interpolated point values there. A closed outline can fill its
// inside into a byte mask. Each curve keeps three cached outlines (one per
// render buffer of its block); ten more are shared temporaries.
//
// An outline holds only what its view can show: the canvas at the view's zoom
// and the view's raster, widened by a margin (GetSeenRect). A curve that leaves
// that rectangle is walked along its edge, so a point far outside costs nothing,
// the inside of a closed outline stays the same within it and the bounds are
// those of the held samples; a build is
// refused (no samples) rather than keep more samples than the rectangle has
// pixels, or push the samples and masks of all outlines together past
// kHeldBytesLimit. Outlines are built by one thread at a time each (the owner's
// lock); the held total is shared by all threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/background_thread.h"
#include "foundation/containers/segment_array.h"
#include "foundation/curves/spline.h"
#include "foundation/maths/rectangle.h"

class CCurve;
class CCurvePoint;
class CPaintNormalBase;

// One run of points: the follow roots of the run's points in order. A break
// point ends one run and starts the next, so it belongs to both.
class CCurveSegment {
public:
    TSegmentArray<CCurvePoint*> points;
    uint8_t openRun = 1;    // 1: open run (natural splines); 0: closed loop (periodic)
    int32_t firstIndex = 0; // index in the curve's point list of the run's first point
    CCurveSegment* prev = nullptr;
    CCurveSegment* next = nullptr;

    void Clear()
    {
        points.RemoveAll();
        openRun = 1;
        firstIndex = 0;
    }
};

// Owning list of segments.
class CCurveSegments {
public:
    CCurveSegments() = default;
    ~CCurveSegments() { RemoveAll(); }
    CCurveSegments(const CCurveSegments&) = delete;
    CCurveSegments& operator=(const CCurveSegments&) = delete;

    CCurveSegment* AddNew();
    void RemoveLast();
    void RemoveAll();

    CCurveSegment* head = nullptr;
    CCurveSegment* tail = nullptr;
    int32_t count = 0;
};

// One pixel of an outline. Pixel quantities are in zoomed canvas pixels
// (value x zoom x 800). A plain record: copied as a whole.
struct CCurveSample {
    int32_t px, py;       // the pixel
    double x, y;          // the unrounded position
    double parameter;     // segment's first point index + local t: whole numbers are points
    double width;         // interpolated width / end width (0 when not used)
    double dx, dy;        // first derivative of the position by t
    uint8_t tangentValid; // 1 when the derivative is not zero
    double ux, uy;        // unit tangent ((0, 0) when not valid)
    double ddx, ddy;      // second derivative of the position by t
    double peakPosition;  // interpolated values (0 when not used) ...
    double mainWeight;
    double asymmetricWidth; // ... 1.0 when not used
    double extraValue;
    int32_t segment; // segment number on segmented curves, else 0
};

// What a block tells the outline builder: which per-point values of a curve
// it uses (each false by default). The block base implements it.
class CPointValueUser {
public:
    virtual bool UsesPointPeakPosition(const CCurve* curve) const;
    virtual bool UsesPointMainWeight(const CCurve* curve) const;
    virtual bool UsesPointWidth(const CCurve* curve) const;
    virtual bool UsesPointAsymmetricWidth(const CCurve* curve) const;
    virtual bool UsesPointFifthValue(const CCurve* curve) const;
    // How far beyond what a view shows, in world units and besides the point
    // widths, the block's render still depends on where the curve runs (0 by
    // default). A block that fills its outline scaled up about a point needs
    // the part that the scaling brings into view.
    virtual double GetOutlineReach(const CCurve* curve) const;

protected:
    ~CPointValueUser() = default;
};

// Cell states of outlines (the same scale as the block buffers).
enum EOutlineState : int32_t {
    OutlineBuilt = 0,
    OutlineRebuild = 1,
    OutlineApproximate = 2,
};

// With plain set, the outlines this thread builds walk their curves without
// the shortcuts that spare evaluations: the plain walk that tests compare
// with. The samples are the same either way.
void SetPlainOutlineWalk(bool plain);

// One cached outline of a curve.
class CCurveOutline {
public:
    // Indices of the option flags.
    enum EOption {
        OptionPeakPosition = 0,
        OptionMainWeight,
        OptionWidth,
        OptionAsymmetricWidth,
        OptionExtraValue
    };
    // The bytes that the samples and masks of all outlines together may keep
    // (one picture a process).
    static constexpr int64_t kHeldBytesLimit = int64_t{1} << 30;
    // A build may always keep this many samples, however small its view.
    static constexpr int32_t kMinSampleCap = 1 << 16;

    CCurveOutline() { Init(); }
    ~CCurveOutline() { Release(); }
    CCurveOutline(const CCurveOutline&) = delete;
    CCurveOutline& operator=(const CCurveOutline&) = delete;

    // Empty, unbound, state 1 (rebuild).
    void Init();
    // Frees the samples and the mask.
    void Release();

    // Binds block and curve, takes `open` from the curve and the options from the
    // block (none without a block), builds, then builds the mask when the outline
    // is closed and a mask is wanted. False only when the mask's clipped
    // rectangle is empty (or too large to keep). The zoom overloads here and of
    // Build stand for a view whose raster is the whole canvas at that zoom.
    bool Prepare(const CPaintNormalBase& view, CCurve* curve, CPointValueUser* block, bool wantMask,
                 EUpdateUrgency urgency, const CUpdateUrgency* record, const CRectangle* clip);
    bool Prepare(double zoom, CCurve* curve, CPointValueUser* block, bool wantMask, EUpdateUrgency urgency,
                 const CUpdateUrgency* record, const CRectangle* clip);

    // Rebuilds the samples of the bound curve with the options held (unless the
    // state, urgency or hold flag keeps the outline); returns the state found.
    // A build that would keep more samples than its seen rectangle has pixels
    // (at least kMinSampleCap), or pass the held limit, keeps none and says so
    // on stderr.
    int32_t Build(const CPaintNormalBase& view, EUpdateUrgency urgency, const CUpdateUrgency* record);
    int32_t Build(double zoom, EUpdateUrgency urgency, const CUpdateUrgency* record);

    // Fills the inside of a closed outline into the mask, sized to the bounds
    // clipped by `clip` (none: no clipping). An open outline clears the mask.
    // False when the clipped rectangle is empty, or its cells would pass the
    // held limit.
    bool BuildMask(const CRectangle* clip);

    // The pixels a build at this view keeps: the canvas at the view's zoom and
    // the view's raster, widened on every side by half the canvas's longer side,
    // by `widestWidth` (world units: the widest point width the block uses; at
    // most two longer sides) and by `reach` (world units: the block's
    // GetOutlineReach; at most kMaxReachSides longer sides). Samples beyond it
    // are held at its edge.
    static CRectangle GetSeenRect(const CPaintNormalBase& view, double widestWidth, double reach = 0.0);
    static constexpr double kMaxReachSides = 3.0;
    // Bytes of samples and masks that all outlines keep now.
    static int64_t GetHeldBytes();
    // Sets the limit on that total (tests); returns the one it replaces.
    static int64_t SetHeldBytesLimit(int64_t limit);

    // Binds the curve (drawing without a block keeps the options held).
    void Bind(CCurve* newCurve, CPointValueUser* newBlock);

    // The calling thread's ring of ten temporaries: the next one, marked for
    // rebuilding. No user keeps more than ten at once.
    static CCurveOutline* NextTemporary();

    int32_t minX, minY, maxX, maxY; // pixel bounds of the samples
    std::atomic<int32_t> state{OutlineRebuild};
    CCurve* curve = nullptr;
    CPointValueUser* block = nullptr; // whose options were read (null without a block)
    uint8_t open = 0;                 // forced to 1 after a build of at most 2 samples
    uint8_t options[5] = {0, 0, 0, 0, 0};
    TSegmentArray<CCurveSample> samples;
    TGrid<uint8_t> mask;                  // inside cells of a closed outline (1)
    std::atomic<int32_t> segmentCount{0}; // read by other kinds' builds of the same curve

private:
    struct CSampler;

    // Counts one more sample against the held total, in growing steps; false
    // when the outline already holds `cap` samples or the total is spent.
    bool HoldOneMoreSample(int32_t cap);
    // Gives back what the samples no longer need, or all they held.
    void TrimHeldSamples();
    void ReleaseSamples();
    void ReleaseMask();
    // Empties the samples of a build that could not keep them.
    void Refuse(const char* reason);

    int64_t m_heldSamples = 0;   // samples counted in the held total
    int64_t m_heldMaskBytes = 0; // mask bytes counted in the held total
};

// The smooth x(t), y(t) of every segment of a curve, for direct evaluation at a
// global parameter t in point index units.
class CCurveSplines {
public:
    void Build(CCurve* newCurve);
    // Leaves the outputs unchanged when no segment takes t.
    void Evaluate(double& x, double& y, double* dx, double* dy, double t) const;
    void Clear();

    CCurveSegments segments;
    CCurve* curve = nullptr;
    TSegmentArray<CSPLineOpen> openSplines;    // x and y of open run k at 2k and 2k + 1
    TSegmentArray<CSPLineClose> closedSplines; // x and y of a closed loop at 0 and 1

private:
    bool EvaluateAt(double& x, double& y, double* dx, double* dy, double t) const;
};

// Progress of a render, advanced by the block renderers and read by the view.
class CCounter {
public:
    void Reset(int32_t newLimit, int32_t start)
    {
        limit = newLimit;
        current = start;
        active = 1;
    }
    void Clear()
    {
        active = 0;
        limit = 0;
        current = 0;
    }
    void Next()
    {
        const int32_t l = limit.load();
        const int32_t c = current.load();
        if (l == -1 || c < l)
            current = c + 1;
    }

    std::atomic<int32_t> active{0};
    std::atomic<int32_t> limit{0}; // -1: unlimited
    std::atomic<int32_t> current{0};
};
