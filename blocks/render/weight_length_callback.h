// The per-ring callback of the cross-line band fillers (TBandFiller of
// band_filler.h): a block that feeds the filler sees every point of a ring
// after the ring has been rasterised and before it is filled. It decides
// whether the point takes part, may rewrite the point's cross parameter, may
// record the point for its own later use and, once it has seen every point,
// may move points. Block types derive their own callback inside their render
// step; one object serves every ring of a render (or of one arm).
//
// The filler calls Offer on the thread that runs the block's render step,
// inside TBandFiller::AddRing; nothing here is shared between threads.
#pragma once

#include <cmath>

#include "blocks/render/fill_helpers.h"

class CWeightLengthCallback {
public:
    // Called once per ring before its points are offered.
    virtual void BeginRing();

    // Whether the point takes part in the fill (its valid byte). v is the
    // point's cross parameter, which the callee may change; t the ring's
    // parameter; (fx, fy) the exact position and (x, y) its cell; index and
    // count place the point in its ring; u is its along parameter.
    virtual bool AcceptPoint(double& v, double t, double fx, double fy, int x, int y, int index, int count,
                             double u) = 0;

    // Called for every point, accepted or not, after all have been offered;
    // may move the point (fx, fy and its cell x, y).
    virtual void AdjustPoint(int index, CBandPoint& point);

    // Runs the calling protocol on a ring that the filler keeps: sets
    // totalLength, offers every point in order with runLength (storing the
    // answers in the points' valid bytes), then lets the callee adjust them.
    // A final callee may override it with OfferTo(*this, ring), which calls
    // its own AcceptPoint and AdjustPoint directly.
    virtual void Offer(CBandRing& ring);

    // Length in grid pixels of the polyline through the ring's exact points.
    double totalLength = 0.0;
    // Length of that polyline from the first point to the point offered.
    double runLength = 0.0;

protected:
    // Owned and destroyed by the derived class, never through this base.
    ~CWeightLengthCallback() = default;

    // The protocol of Offer with callee's own AcceptPoint and AdjustPoint.
    template <class TCallee>
    static void OfferTo(TCallee& callee, CBandRing& ring);

private:
    // The step lengths of the ring being offered (the distance from each
    // point to the one before, 0 for the first), kept by each thread: sized
    // for count points.
    static double* StepLengths(int count);
};

template <class TCallee>
void CWeightLengthCallback::OfferTo(TCallee& callee, CBandRing& ring)
{
    const int count = ring.points.GetCount();
    // Each step's length once, summed in the same order both times (the
    // callee moves no point before AdjustPoint). The points are walked
    // segment by segment.
    double* steps = StepLengths(count);
    steps[0] = 0.0;
    double total = 0.0;
    const CBandPoint* previous = nullptr;
    ring.points.ForEach([&](const CBandPoint& point, int i) {
        if (previous != nullptr) {
            const double dx = point.fx - previous->fx;
            const double dy = point.fy - previous->fy;
            steps[i] = std::sqrt(dx * dx + dy * dy);
            total += steps[i];
        }
        previous = &point;
    });
    callee.totalLength = total;
    callee.runLength = 0.0;
    callee.BeginRing();
    const double t = ring.t;
    ring.points.ForEach([&](CBandPoint& point, int i) {
        if (i > 0)
            callee.runLength += steps[i];
        point.valid =
            callee.AcceptPoint(point.v, t, point.fx, point.fy, point.x, point.y, i, count, point.u) ? 1 : 0;
    });
    ring.points.ForEach([&](CBandPoint& point, int i) { callee.AdjustPoint(i, point); });
}
