// Dense linear systems, the least-squares plane fit. Values without shared
// state: any thread may use them, an object one thread at a time.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/containers/segment_array.h"

// A dense system of n equations in n unknowns, held as an augmented n x (n + 1)
// matrix in row-major order: row i holds a[i][0..n-1] and, in column n, the
// right-hand side. The owner fills the matrix after SetSize; Solve overwrites it.
class CLinearEquations {
public:
    CLinearEquations() = default;
    CLinearEquations(const CLinearEquations& other);
    CLinearEquations& operator=(const CLinearEquations& other);
    virtual ~CLinearEquations();

    // Frees the old matrix, stores n and allocates n x (n + 1) zeros. A size
    // whose element count reaches 2^29 (or a negative size) ends in the fatal path.
    void SetSize(int n);

    // Gaussian elimination with partial pivoting. Writes x[0..n-1] into the first
    // n elements of the solution, which must already hold at least n elements.
    // False when a column 0..n-2 has no non-zero pivot while that row's right side
    // is not zero; the solution is then left unchanged.
    bool Solve(TSegmentArray<double>& solution);

    // Element of row `row`, column `column` (column n is the right-hand side).
    double& At(int row, int column) { return matrix[static_cast<int64_t>(row) * (n + 1) + column]; }

    double* matrix = nullptr;
    int32_t n = 0;
};

// Sums over the samples (u, v, z) of a least-squares plane fit, in this order,
// then the number of samples.
struct CQuadraticSums {
    double sumU = 0.0;
    double sumV = 0.0;
    double sumZ = 0.0;
    double sumUU = 0.0;
    double sumUV = 0.0;
    double sumUZ = 0.0;
    double sumVV = 0.0;
    double sumVZ = 0.0;
    int32_t n = 0;
};

// The least-squares plane z = p + q u + r v through the samples described by
// the sums. Fewer than three samples, or samples on one line, give the flat
// plane through the mean z (q = r = 0).
void FitQuadratic(const CQuadraticSums& sums, double& p, double& q, double& r);

// The slopes of that plane as q = qn / h and r = rn / h: the numerators and
// the determinant of the normal equations with its sign reversed, computed as
// FitQuadratic computes them. False, with nothing set, where the plane is
// flat (fewer than three samples or samples on one line). Inline: a renderer
// that needs only the slopes fits a plane for every pixel it fills.
inline bool QuadraticSlopeTerms(const CQuadraticSums& s, double& qn, double& rn, double& h)
{
    if (s.n <= 2)
        return false;
    const double n = s.n;
    const double u = s.sumU, v = s.sumV, z = s.sumZ;
    const double uu = s.sumUU, uv = s.sumUV, uz = s.sumUZ, vv = s.sumVV, vz = s.sumVZ;
    h = v * v * uu - 2.0 * u * v * uv + u * u * vv + (uv * uv - vv * uu) * n;
    if (std::fabs(h) < 1e-9)
        return false;
    qn = v * v * uz - uv * z * v + z * u * vv - uz * n * vv + uv * n * vz - v * u * vz;
    rn = uz * n * uv - z * u * uv + uu * z * v - uz * u * v + u * u * vz - uu * n * vz;
    return true;
}
