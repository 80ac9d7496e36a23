#include "blocks/render/weight_length_callback.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The step lengths of the ring being offered, kept by each thread.
thread_local std::vector<double> t_steps;

} // namespace

double* CWeightLengthCallback::StepLengths(int count)
{
    t_steps.resize(static_cast<size_t>(std::max(count, 1)));
    return t_steps.data();
}

void CWeightLengthCallback::BeginRing() {}

void CWeightLengthCallback::AdjustPoint(int, CBandPoint&) {}

void CWeightLengthCallback::Offer(CBandRing& ring)
{
    OfferTo(*this, ring);
}
