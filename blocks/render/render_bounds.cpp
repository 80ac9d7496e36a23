#include "blocks/render/render_bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "foundation/curves/weight_grid.h"

namespace {

// The binomial coefficients of degree 5.
constexpr double kChoose5[6] = {1, 5, 10, 10, 5, 1};

double Choose(int n, int k)
{
    double c = 1;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

// The Bernstein control values of a0 + a1 u + ... + a5 u^5 on [0, 1]:
// b_j = sum over i <= j of C(j, i) / C(5, i) a_i. The curve lies in their hull.
void ControlValues(const double (&a)[6], double (&b)[6])
{
    for (int j = 0; j <= 5; ++j) {
        b[j] = 0;
        for (int i = 0; i <= j; ++i)
            b[j] += Choose(j, i) / kChoose5[i] * a[i];
    }
}

void ControlRange(const double (&a)[6], double& low, double& high)
{
    double b[6];
    ControlValues(a, b);
    low = *std::min_element(b, b + 6);
    high = *std::max_element(b, b + 6);
}

} // namespace

void CrossLineRange(const CCrossLinePolynomial& form, double& left, double& top, double& right,
                    double& bottom)
{
    ControlRange(form.x, left, right);
    ControlRange(form.y, top, bottom);
}

bool CrossLineMayReach(const CCrossLinePolynomial& form, const CGrating_& grating)
{
    if (grating.height <= 0)
        return false;
    double left, right, top, bottom;
    CrossLineRange(form, left, top, right, bottom);
    // A NaN bound compares false everywhere: such a line is left to the filler.
    return !(right + 1 < grating.left || left - 1 > grating.right || bottom + 1 < grating.top ||
             top - 1 > grating.bottom);
}

bool CSamplingBudget::Take(const CCrossLinePolynomial& form)
{
    double x[6], y[6];
    ControlValues(form.x, x);
    ControlValues(form.y, y);
    double length = 1.0;
    for (int j = 1; j <= 5; ++j)
        length += std::hypot(x[j] - x[j - 1], y[j] - y[j - 1]);
    // A length that is not a number is left to the sampling's own cap.
    double spent = m_spent.load(std::memory_order_relaxed);
    if (std::isfinite(length)) {
        while (!m_spent.compare_exchange_weak(spent, spent + length, std::memory_order_relaxed)) {
        }
        spent += length;
    }
    return !m_limited || spent <= kPoints;
}

CRectangle GridNeighbourhood(const CGrating_& grating)
{
    auto grow = [](int32_t v, int d) {
        return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) + d, INT32_MIN, INT32_MAX));
    };
    return CRectangle{grow(grating.left, -1), grow(grating.top, -1), grow(grating.right, 1),
                      grow(grating.bottom, 1)};
}

void KeepInside(const CRectangle& box, int& x, int& y)
{
    x = std::clamp(x, box.left, box.right);
    y = std::clamp(y, box.top, box.bottom);
}
