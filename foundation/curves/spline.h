// Interpolating cubic splines of one variable: open (natural or with given end
// second derivatives) and periodic over unit-spaced parameters.
#pragma once

#include <cstdint>

#include "foundation/maths/linear_equations.h"
#include "foundation/containers/segment_array.h"

// Cubic spline through knots (x_i, y_i), x strictly increasing (the caller's
// duty). Use: SetSize, write knots and values, Solve (or SolveNatural), evaluate.
// Evaluation finds its piece at once when Solve found the knots at 0, 1, 2, ...
// (a spline over point indices), by a binary search when it found them
// increasing, and by a scan from the first knot otherwise (knots written after
// Solve are not seen by that check).
class CSPLineOpen {
public:
    CSPLineOpen() = default;
    virtual ~CSPLineOpen() = default;

    // Value of the spline. Outside the knots the first or last cubic piece is
    // extended; with two knots it is linear between them and holds the end values.
    virtual double Value(double x) const;
    // First derivative; 0 beyond the last knot.
    virtual double Derivative(double x) const;
    // Second derivative; 0 beyond the last knot and for fewer than three knots.
    virtual double SecondDerivative(double x) const;

    // Resizes knots, values and second derivatives to `count` entries (new
    // entries are 0) and stores the count.
    void SetSize(int count);
    // Computes the second derivatives for end second derivatives d0 and dn.
    // Fewer than three knots: nothing to solve. The tridiagonal system is solved
    // in time and memory linear in n, with the very arithmetic of
    // CLinearEquations::Solve on the full matrix: the same results to the bit
    // (a NaN where it gives a NaN), the second derivatives left as they were
    // where it fails.
    void Solve(double d0, double dn);
    void SolveNatural() { Solve(0.0, 0.0); }

    // Integral of the spline from x_0 to x; 0 beyond the last knot.
    double Integral(double x) const;
    // The first i in 1..n-1 with x <= x_i; n when there is none.
    int FindInterval(double x) const;
    // Whether the last Solve found every knot above the one before it.
    bool KnotsIncrease() const { return m_knotsIncrease; }
    // Whether the last Solve found knot i at i for every i.
    bool KnotsAreIndices() const { return m_knotsAreIndices; }

    CLinearEquations equations;   // stays empty: Solve works on the band only
    TSegmentArray<double> second; // M_0..M_(n-1)
    int32_t n = 0;
    TSegmentArray<double> knots;  // x_0..x_(n-1)
    TSegmentArray<double> values; // y_0..y_(n-1)

private:
    int FindIntervalByScan(double x) const;
    int FindIntervalBySearch(double x) const;
    int FindIntervalOfIndex(double x) const;

    bool m_knotsIncrease = false;
    bool m_knotsAreIndices = false;
};

// Periodic cubic spline through n values at the parameters 0, 1, ..., n-1, the
// value at n being the value at 0. Use: Reset, write values[0..n-1] (and
// knots[i] = i), Solve, evaluate at any t (wrapped into [0, n)).
class CSPLineClose {
public:
    CSPLineClose() = default;
    virtual ~CSPLineClose() = default;

    // Stores n and resizes values, second derivatives and knots to n + 1 entries
    // (new entries are 0). A negative n counts as 0.
    void Reset(int count);
    // Computes the second derivatives M_0..M_n (M_n equal to M_0). With no values
    // there is nothing to solve; one value gives a constant. Like the open
    // spline's, linear in n and equal to the bit to CLinearEquations::Solve on
    // the full cyclic system.
    void Solve();

    // 0 for a spline without values, NaN for a parameter that is not finite.
    double Value(double t) const;
    double Derivative(double t) const;
    double SecondDerivative(double t) const;

    TSegmentArray<double> values; // v_0..v_n
    TSegmentArray<double> second; // M_0..M_n
    TSegmentArray<double> knots;  // i at index i; evaluation does not read them
    int32_t n = 0;

private:
    // Wraps t into [0, n) and gives the piece k and its weights A = k + 1 - t,
    // B = t - k. False when n is 0 or t is not finite.
    bool Locate(double t, int& k, double& a, double& b) const;
    // piece(k, a, b) on the piece that Locate finds for t; 0 for a spline without
    // values, NaN for a parameter that is not finite.
    template <class Piece>
    double AtPiece(double t, Piece piece) const;
};
