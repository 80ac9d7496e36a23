#include "foundation/maths/linear_equations.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/threads/fatal_error.h"

namespace {

// Element counts from 2^29 up would need 4 GiB of doubles or more: treated as an
// allocation failure, like every other allocation the program cannot make.
constexpr int64_t kMaxElements = int64_t(1) << 29;

double* AllocateMatrix(int n)
{
    if (n <= 0)
        return nullptr;
    const int64_t count = static_cast<int64_t>(n) * (static_cast<int64_t>(n) + 1);
    if (count >= kMaxElements)
        CEmergencySave::OnFatalError("linear system too large");
    double* matrix = new (std::nothrow) double[static_cast<size_t>(count)];
    if (matrix == nullptr)
        CEmergencySave::OnFatalError("linear system too large");
    std::memset(matrix, 0, static_cast<size_t>(count) * sizeof(double));
    return matrix;
}

} // namespace

CLinearEquations::CLinearEquations(const CLinearEquations& other)
{
    *this = other;
}

CLinearEquations& CLinearEquations::operator=(const CLinearEquations& other)
{
    if (this != &other) {
        SetSize(other.n);
        if (matrix != nullptr && other.matrix != nullptr) {
            const int64_t count = static_cast<int64_t>(n) * (n + 1);
            std::memcpy(matrix, other.matrix, static_cast<size_t>(count) * sizeof(double));
        }
    }
    return *this;
}

CLinearEquations::~CLinearEquations()
{
    delete[] matrix;
}

void CLinearEquations::SetSize(int size)
{
    if (size < 0)
        CEmergencySave::OnFatalError("linear system too large");
    delete[] matrix;
    matrix = nullptr;
    n = size;
    matrix = AllocateMatrix(size);
}

bool CLinearEquations::Solve(TSegmentArray<double>& solution)
{
    if (n <= 0 || matrix == nullptr)
        return true;
    const int columns = n + 1;
    auto a = [this, columns](int row, int column) -> double& {
        return matrix[static_cast<int64_t>(row) * columns + column];
    };

    // Forward elimination over the columns 0..n-2.
    for (int j = 0; j < n - 1; ++j) {
        int p = j;
        double best = std::fabs(a(j, j));
        for (int k = j + 1; k < n; ++k) {
            const double value = std::fabs(a(k, j));
            if (value > best) { // strictly larger: the first of equal maxima wins
                best = value;
                p = k;
            }
        }
        if (a(p, j) == 0.0) {
            if (a(p, n) == 0.0)
                continue;
            return false;
        }
        if (p != j) {
            for (int m = 0; m < columns; ++m) {
                const double swap = a(j, m);
                a(j, m) = a(p, m);
                a(p, m) = swap;
            }
        }
        // A row with 0 below the pivot would only have 0 x (pivot row) subtracted:
        // it is left as it is, unless the pivot row holds an infinity or a NaN
        // (0 x inf is NaN and must spread as it would). The splines' systems are
        // banded, so this keeps their elimination quadratic instead of cubic in
        // the number of points.
        bool pivotRowFinite = true;
        for (int m = j; m <= n && pivotRowFinite; ++m)
            pivotRowFinite = std::isfinite(a(j, m));
        for (int k = j + 1; k < n; ++k) {
            if (a(k, j) == 0.0 && pivotRowFinite)
                continue;
            a(k, j) = a(k, j) / a(j, j);
            const double factor = a(k, j);
            for (int m = j + 1; m <= n; ++m)
                a(k, m) = a(k, m) - factor * a(j, m);
        }
    }

    // Back substitution; the solutions replace the right-hand side column. A zero
    // diagonal met here gives 0 for that unknown.
    a(n - 1, n) = a(n - 1, n - 1) == 0.0 ? 0.0 : a(n - 1, n) / a(n - 1, n - 1);
    for (int h = n - 2; h >= 0; --h) {
        double s = 0.0;
        for (int k = h + 1; k < n; ++k)
            s += a(h, k) * a(k, n);
        a(h, n) = a(h, h) == 0.0 ? 0.0 : (a(h, n) - s) / a(h, h);
    }

    for (int i = 0; i < n; ++i)
        solution[i] = a(i, n);
    return true;
}

void FitQuadratic(const CQuadraticSums& s, double& p, double& q, double& r)
{
    if (s.n <= 0) {
        p = q = r = 0.0;
        return;
    }
    if (s.n == 1) {
        p = s.sumZ;
        q = r = 0.0;
        return;
    }
    if (s.n == 2) {
        p = s.sumZ * 0.5;
        q = r = 0.0;
        return;
    }

    double qn, rn, h;
    if (!QuadraticSlopeTerms(s, qn, rn, h)) {
        p = s.sumZ / s.n;
        q = r = 0.0;
        return;
    }
    const double u = s.sumU, v = s.sumV, z = s.sumZ;
    const double uu = s.sumUU, uv = s.sumUV, uz = s.sumUZ, vv = s.sumVV, vz = s.sumVZ;
    p = (uv * uv * z - uz * uv * v - uu * z * vv + uz * u * vv - uv * u * vz + uu * v * vz) / h;
    q = qn / h;
    r = rn / h;
}
