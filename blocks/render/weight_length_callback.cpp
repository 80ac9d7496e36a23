#include "blocks/render/weight_length_callback.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The step lengths of the ring being offered, kept by each thread.
thread_local std::vector<double> t_steps;

double Distance(const CBandPoint& a, const CBandPoint& b)
{
    const double dx = b.fx - a.fx;
    const double dy = b.fy - a.fy;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

void CWeightLengthCallback::BeginRing() {}

void CWeightLengthCallback::AdjustPoint(int, CBandPoint&) {}

void CWeightLengthCallback::Offer(CBandRing& ring)
{
    const int count = ring.points.GetCount();
    // Each step's length once, summed in the same order both times (the
    // callee moves no point before AdjustPoint). The points are walked
    // segment by segment.
    std::vector<double>& steps = t_steps;
    steps.resize(static_cast<size_t>(std::max(count, 1)));
    steps[0] = 0.0;
    totalLength = 0.0;
    const CBandPoint* previous = nullptr;
    ring.points.ForEach([&](const CBandPoint& point, int i) {
        if (previous != nullptr) {
            steps[static_cast<size_t>(i)] = Distance(*previous, point);
            totalLength += steps[static_cast<size_t>(i)];
        }
        previous = &point;
    });
    runLength = 0.0;
    BeginRing();
    ring.points.ForEach([&](CBandPoint& point, int i) {
        if (i > 0)
            runLength += steps[static_cast<size_t>(i)];
        point.valid =
            AcceptPoint(point.v, ring.t, point.fx, point.fy, point.x, point.y, i, count, point.u) ? 1 : 0;
    });
    ring.points.ForEach([&](CBandPoint& point, int i) { AdjustPoint(i, point); });
}
