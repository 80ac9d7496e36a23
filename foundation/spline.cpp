#include "foundation/spline.h"

#include <cmath>
#include <limits>

namespace {

// Elements in segment 0 of a TSegmentArray (indices 0..1023, contiguous).
constexpr int kFirstSegmentElements = TSegmentArray<double>::SegmentElements(0);

// SetSize on an array of doubles, with the new elements set to 0 so that an
// unsolved spline evaluates deterministically.
void ResizeZeroed(TSegmentArray<double>& array, int count)
{
    const int old = array.GetCount();
    array.SetSize(count);
    for (int i = old; i < count; ++i)
        array[i] = 0.0;
}

} // namespace

// ---------------------------------------------------------------------------
// Open spline

void CSPLineOpen::SetSize(int count)
{
    if (count < 0)
        count = 0;
    ResizeZeroed(second, count);
    ResizeZeroed(knots, count);
    ResizeZeroed(values, count);
    n = count;
}

void CSPLineOpen::Solve(double d0, double dn)
{
    if (n < 3)
        return;
    equations.SetSize(n);
    for (int i = 1; i <= n - 2; ++i) {
        const double x0 = knots[i - 1], x1 = knots[i], x2 = knots[i + 1];
        const double y0 = values[i - 1], y1 = values[i], y2 = values[i + 1];
        const double h0 = x1 - x0;
        const double h1 = x2 - x1;
        const double mu = h0 / (h0 + h1);
        equations.At(i, i - 1) = mu;
        equations.At(i, i) = 2.0;
        equations.At(i, i + 1) = 1.0 - mu;
        equations.At(i, n) = 6.0 * (((y2 - y1) / h1 - (y1 - y0) / h0) / (x2 - x0));
    }
    equations.At(0, 0) = 2.0;
    equations.At(0, 1) = 0.0;
    equations.At(0, n) = 2.0 * d0;
    equations.At(n - 1, n - 1) = 2.0;
    equations.At(n - 1, n - 2) = 0.0;
    equations.At(n - 1, n) = 2.0 * dn;
    equations.Solve(second);
}

int CSPLineOpen::FindInterval(double x) const
{
    // The first segment of the array holds indices 0..1023 contiguously: scan it
    // as a plain array, then go on element by element.
    const int contiguous = n < kFirstSegmentElements ? n : kFirstSegmentElements;
    if (contiguous > 1) {
        const double* first = &knots[0];
        for (int i = 1; i < contiguous; ++i) {
            if (x <= first[i])
                return i;
        }
    }
    for (int i = contiguous > 1 ? contiguous : 1; i < n; ++i) {
        if (x <= knots[i])
            return i;
    }
    return n;
}

double CSPLineOpen::Value(double x) const
{
    if (n <= 0)
        return 0.0;
    if (n == 1)
        return values[0];
    if (n == 2) {
        const double x0 = knots[0], x1 = knots[1];
        if (x <= x0)
            return values[0];
        if (x >= x1)
            return values[1];
        return values[0] + (values[1] - values[0]) * (x - x0) / (x1 - x0);
    }
    int k = FindInterval(x);
    if (k > n - 1)
        k = n - 1;
    const int d = k - 1;
    const double xd = knots[d], xk = knots[k];
    const double md = second[d], mk = second[k];
    const double h = xk - xd;
    const double left = xk - x;
    const double right = x - xd;
    return md * left * left * left / (6.0 * h) + mk * right * right * right / (6.0 * h) +
           (values[d] - h * h * md / 6.0) * left / h + (values[k] - h * h * mk / 6.0) * right / h;
}

double CSPLineOpen::Derivative(double x) const
{
    if (n < 2)
        return 0.0;
    if (n == 2)
        return (values[0] - values[1]) / (knots[0] - knots[1]);
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;
    const int d = k - 1;
    const double xd = knots[d], xk = knots[k];
    const double md = second[d], mk = second[k];
    const double h = xk - xd;
    const double left = xk - x;
    const double right = x - xd;
    return (3.0 * right * right * mk - 3.0 * left * left * md + 6.0 * (values[k] - values[d]) +
            h * h * (md - mk)) /
           (6.0 * h);
}

double CSPLineOpen::SecondDerivative(double x) const
{
    if (n <= 2)
        return 0.0;
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;
    const int d = k - 1;
    const double xd = knots[d], xk = knots[k];
    const double h = xk - xd;
    return second[d] * (xk - x) / h + second[k] * (x - xd) / h;
}

double CSPLineOpen::Integral(double x) const
{
    if (n <= 0)
        return 0.0;
    if (n <= 2)
        return (Value(knots[0]) + Value(x)) / 2.0 * (x - knots[0]);
    const int k = FindInterval(x);
    if (k < 1 || k > n - 1)
        return 0.0;

    // Antiderivative of piece i (between x_(i-1) and x_i) from x_(i-1) to x, with
    // a = x - x_(i-1), b = x_i - x:
    //   M_d (h^4 - b^4) / 24h + M_k a^4 / 24h
    //   + (y_d - h^2 M_d / 6)(h^2 - b^2) / 2h + (y_k - h^2 M_k / 6) a^2 / 2h.
    auto piece = [this](int i, double to) {
        const int d = i - 1;
        const double xd = knots[d], xk = knots[i];
        const double md = second[d], mk = second[i];
        const double h = xk - xd;
        const double a = to - xd;
        const double b = xk - to;
        const double h2 = h * h;
        return md * (h2 * h2 - b * b * b * b) / (24.0 * h) + mk * a * a * a * a / (24.0 * h) +
               (values[d] - h2 * md / 6.0) * (h2 - b * b) / (2.0 * h) +
               (values[i] - h2 * mk / 6.0) * a * a / (2.0 * h);
    };
    double sum = 0.0;
    for (int i = 1; i < k; ++i)
        sum += piece(i, knots[i]);
    return sum + piece(k, x);
}

// ---------------------------------------------------------------------------
// Periodic spline

void CSPLineClose::Reset(int count)
{
    if (count < 0)
        count = 0;
    n = count;
    ResizeZeroed(values, count + 1);
    ResizeZeroed(second, count + 1);
    ResizeZeroed(knots, count + 1);
}

void CSPLineClose::Solve()
{
    if (n <= 0)
        return;  // nothing to interpolate
    values[n] = values[0];
    const int size = n + 1;

    // Cyclic second divided differences over unit spacing:
    // D_i = (v_i - 2 v_(i-1) + v_(i-2)) / 2, indices modulo n.
    auto wrap = [this](int i) { return ((i % n) + n) % n; };
    auto firstDifference = [this, &wrap](int i) { return values[wrap(i)] - values[wrap(i - 1)]; };
    auto secondDifference = [&](int i) { return (firstDifference(i) - firstDifference(i - 1)) / 2.0; };

    // Row r is the equation at knot r (row n at knot n, which is knot 0 again):
    // 0.5 M_(r-1) + 2 M_r + 0.5 M_(r+1) = 6 D_(r+1). With one or two values a
    // neighbour of a knot is met twice: its coefficients add up.
    CLinearEquations equations;
    equations.SetSize(size);
    for (int r = 0; r < size; ++r)
        equations.At(r, size) = 6.0 * secondDifference(wrap(r + 1));
    for (int r = 1; r <= size - 2; ++r) {
        equations.At(r, r - 1) += 0.5;
        equations.At(r, r) += 2.0;
        equations.At(r, r + 1) += 0.5;
    }
    equations.At(0, 0) += 2.0;
    equations.At(0, 1) += 0.5;
    equations.At(0, size - 2) += 0.5;
    equations.At(size - 1, 1) += 0.5;
    equations.At(size - 1, size - 2) += 0.5;
    equations.At(size - 1, size - 1) += 2.0;
    equations.Solve(second);
}

bool CSPLineClose::Locate(double t, int& k, double& a, double& b) const
{
    if (n <= 0 || !std::isfinite(t))
        return false;
    // The same result as adding n while t < 0 and subtracting it while t >= n
    // (fmod is exact), without looping on huge parameters.
    const double period = n;
    if (t < 0.0 || t >= period) {
        t = std::fmod(t, period);
        if (t < 0.0)
            t += period;
        if (t >= period)
            t -= period;
    }
    k = static_cast<int>(t);
    a = k + 1 - t;
    b = t - k;
    return true;
}

double CSPLineClose::Value(double t) const
{
    int k;
    double a, b;
    if (!Locate(t, k, a, b))
        return n <= 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    const double mk = second[k], mk1 = second[k + 1];
    return a * a * a / 6.0 * mk + b * b * b / 6.0 * mk1 + (values[k] - mk / 6.0) * a +
           (values[k + 1] - mk1 / 6.0) * b;
}

double CSPLineClose::Derivative(double t) const
{
    int k;
    double a, b;
    if (!Locate(t, k, a, b))
        return n <= 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    const double mk = second[k], mk1 = second[k + 1];
    return (-3.0 * a * a * mk + 3.0 * b * b * mk1 + 6.0 * values[k + 1] - 6.0 * values[k] + mk - mk1) / 6.0;
}

double CSPLineClose::SecondDerivative(double t) const
{
    int k;
    double a, b;
    if (!Locate(t, k, a, b))
        return n <= 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    return a * second[k] + b * second[k + 1];
}
