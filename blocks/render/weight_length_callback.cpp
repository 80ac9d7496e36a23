#include "blocks/render/weight_length_callback.h"

#include <cmath>

namespace {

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
    totalLength = 0.0;
    for (int i = 1; i < count; ++i)
        totalLength += Distance(ring.points[i - 1], ring.points[i]);
    runLength = 0.0;
    BeginRing();
    for (int i = 0; i < count; ++i) {
        CBandPoint& point = ring.points[i];
        if (i > 0)
            runLength += Distance(ring.points[i - 1], point);
        point.valid =
            AcceptPoint(point.v, ring.t, point.fx, point.fy, point.x, point.y, i, count, point.u) ? 1 : 0;
    }
    for (int i = 0; i < count; ++i)
        AdjustPoint(i, ring.points[i]);
}
