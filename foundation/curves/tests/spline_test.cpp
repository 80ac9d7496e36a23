#include "foundation/curves/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/maths/linear_equations.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Independent reference: the spline as cubic polynomials in power form,
// c0 + c1 s + c2 s^2 + c3 s^3 with s measured from the piece's left knot, built
// from second derivatives found by a tridiagonal (Thomas) solve. Integrals use
// Simpson's rule, which is exact for cubics.

struct Piece {
    double x0, c0, c1, c2, c3;
    double Value(double x) const
    {
        const double s = x - x0;
        return c0 + s * (c1 + s * (c2 + s * c3));
    }
    double Slope(double x) const
    {
        const double s = x - x0;
        return c1 + s * (2 * c2 + 3 * s * c3);
    }
    double Curvature(double x) const { return 2 * c2 + 6 * c3 * (x - x0); }
    double Integral(double a, double b) const
    {
        return (b - a) / 6.0 * (Value(a) + 4.0 * Value((a + b) / 2.0) + Value(b));
    }
};

std::vector<Piece> MakePieces(const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& m)
{
    std::vector<Piece> pieces;
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        const double h = x[i + 1] - x[i];
        pieces.push_back({x[i], y[i], (y[i + 1] - y[i]) / h - h * (2 * m[i] + m[i + 1]) / 6.0, m[i] / 2.0,
                          (m[i + 1] - m[i]) / (6.0 * h)});
    }
    return pieces;
}

// Open spline with M_0 = d0 and M_last = dn, interior from the usual
// h_(i-1) M_(i-1) + 2 (h_(i-1) + h_i) M_i + h_i M_(i+1) = 6 (slope differences).
std::vector<Piece> ReferenceOpen(const std::vector<double>& x, const std::vector<double>& y, double d0,
                                 double dn)
{
    const size_t n = x.size();
    std::vector<double> lower(n, 0), diag(n, 1), upper(n, 0), rhs(n, 0);
    rhs[0] = d0;
    rhs[n - 1] = dn;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        lower[i] = h0;
        diag[i] = 2 * (h0 + h1);
        upper[i] = h1;
        rhs[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (size_t i = 1; i < n; ++i) {
        const double w = lower[i] / diag[i - 1];
        diag[i] -= w * upper[i - 1];
        rhs[i] -= w * rhs[i - 1];
    }
    std::vector<double> m(n);
    m[n - 1] = rhs[n - 1] / diag[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        m[i] = (rhs[i] - upper[i] * m[i + 1]) / diag[i];
    return MakePieces(x, y, m);
}

// Periodic spline over unit spacing: M_(i-1) + 4 M_i + M_(i+1) = 6 (v_(i+1) - 2 v_i + v_(i-1))
// with indices modulo n, solved densely (neighbours that coincide for n < 3 add up).
std::vector<Piece> ReferencePeriodic(const std::vector<double>& v)
{
    const int n = static_cast<int>(v.size());
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    for (int i = 0; i < n; ++i) {
        a[i][(i + n - 1) % n] += 1;
        a[i][i] += 4;
        a[i][(i + 1) % n] += 1;
        a[i][n] = 6 * (v[(i + 1) % n] - 2 * v[i] + v[(i + n - 1) % n]);
    }
    for (int j = 0; j < n; ++j) {
        for (int k = j + 1; k < n; ++k) {
            const double w = a[k][j] / a[j][j];
            for (int c = j; c <= n; ++c)
                a[k][c] -= w * a[j][c];
        }
    }
    std::vector<double> m(n + 1);
    for (int i = n - 1; i >= 0; --i) {
        double s = a[i][n];
        for (int k = i + 1; k < n; ++k)
            s -= a[i][k] * m[k];
        m[i] = s / a[i][i];
    }
    m[n] = m[0];
    std::vector<double> x(n + 1), y(n + 1);
    for (int i = 0; i <= n; ++i) {
        x[i] = i;
        y[i] = v[i % n];
    }
    return MakePieces(x, y, m);
}

void Fill(CSPLineOpen& spline, const std::vector<double>& x, const std::vector<double>& y)
{
    spline.SetSize(static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        spline.knots[static_cast<int>(i)] = x[i];
        spline.values[static_cast<int>(i)] = y[i];
    }
}

void Fill(CSPLineClose& spline, const std::vector<double>& v)
{
    spline.Reset(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        spline.values[static_cast<int>(i)] = v[i];
        spline.knots[static_cast<int>(i)] = static_cast<double>(i);
    }
}

TEST(SplineOpen, ThreeKnotExample)
{
    CSPLineOpen spline;
    Fill(spline, {0, 1, 2}, {0, 1, 0});
    spline.SolveNatural();
    EXPECT_DOUBLE_EQ(spline.second[0], 0.0);
    EXPECT_DOUBLE_EQ(spline.second[1], -3.0);
    EXPECT_DOUBLE_EQ(spline.second[2], 0.0);
    EXPECT_DOUBLE_EQ(spline.Value(0.5), 0.6875);
}

TEST(SplineOpen, AgreesWithReferenceOnKnotTables)
{
    struct Case {
        const char* name;
        std::vector<double> x, y;
        double d0, dn;
    };
    const Case cases[] = {
        {"natural, uneven knots", {-2, -0.5, 0, 1.25, 3, 7}, {1, -1, 2, 0.5, 4, -3}, 0, 0},
        {"given end curvature", {-2, -0.5, 0, 1.25, 3, 7}, {1, -1, 2, 0.5, 4, -3}, 1.5, -2},
        {"point index knots", {0, 1, 2, 3, 4, 5, 6, 7}, {0.1, 0.4, 0.35, 0.2, 0.6, 0.65, 0.3, 0.1}, 0, 0},
        {"three knots", {0, 2, 3}, {5, -1, 4}, 0, 0},
    };
    for (const Case& c : cases) {
        CSPLineOpen spline;
        Fill(spline, c.x, c.y);
        spline.Solve(c.d0, c.dn);
        const std::vector<Piece> ref = ReferenceOpen(c.x, c.y, c.d0, c.dn);
        const int n = static_cast<int>(c.x.size());

        // Parameters before the first knot, on every knot, inside every piece.
        std::vector<double> params = {c.x[0] - 1.5, c.x[0] - 0.25};
        for (int i = 0; i < n; ++i) {
            params.push_back(c.x[i]);
            if (i + 1 < n) {
                params.push_back(c.x[i] + 0.3 * (c.x[i + 1] - c.x[i]));
                params.push_back(c.x[i] + 0.77 * (c.x[i + 1] - c.x[i]));
            }
        }
        for (double t : params) {
            int k = 1;
            while (k < n - 1 && t > c.x[k])
                ++k;
            const Piece& p = ref[k - 1];
            double integral = 0.0;
            for (int i = 1; i < k; ++i)
                integral += ref[i - 1].Integral(c.x[i - 1], c.x[i]);
            integral += p.Integral(c.x[k - 1], t);
            EXPECT_NEAR(spline.Value(t), p.Value(t), 1e-10) << c.name << " t=" << t;
            EXPECT_NEAR(spline.Derivative(t), p.Slope(t), 1e-10) << c.name << " t=" << t;
            EXPECT_NEAR(spline.SecondDerivative(t), p.Curvature(t), 1e-10) << c.name << " t=" << t;
            EXPECT_NEAR(spline.Integral(t), integral, 1e-10) << c.name << " t=" << t;
        }
        EXPECT_NEAR(spline.SecondDerivative(c.x[0]), c.d0, 1e-12) << c.name;
        EXPECT_NEAR(spline.SecondDerivative(c.x[n - 1]), c.dn, 1e-12) << c.name;

        // Past the last knot the value extends the last piece; the rest is 0.
        for (double t : {c.x[n - 1] + 1e-9, c.x[n - 1] + 0.5, c.x[n - 1] + 40.0}) {
            EXPECT_NEAR(spline.Value(t), ref.back().Value(t), 1e-9 * (1 + std::fabs(ref.back().Value(t))))
                << c.name << " t=" << t;
            EXPECT_EQ(spline.Derivative(t), 0.0) << c.name;
            EXPECT_EQ(spline.SecondDerivative(t), 0.0) << c.name;
            EXPECT_EQ(spline.Integral(t), 0.0) << c.name;
        }
    }
}

TEST(SplineOpen, FewKnots)
{
    CSPLineOpen none;
    none.SolveNatural();
    EXPECT_EQ(none.Value(1.0), 0.0);
    EXPECT_EQ(none.Derivative(1.0), 0.0);
    EXPECT_EQ(none.Integral(1.0), 0.0);
    EXPECT_EQ(none.FindInterval(1.0), 0);

    CSPLineOpen one;
    Fill(one, {2}, {3});
    one.SolveNatural();
    EXPECT_EQ(one.Value(-5), 3.0);
    EXPECT_EQ(one.Derivative(2), 0.0);
    EXPECT_EQ(one.Integral(4), 6.0);

    // Two knots: linear between, holding the end values outside, curvature 0.
    CSPLineOpen two;
    Fill(two, {1, 3}, {2, 6});
    two.SolveNatural();
    struct Row {
        double t, value;
    };
    for (const Row& r : {Row{0, 2}, Row{1, 2}, Row{2, 4}, Row{2.5, 5}, Row{3, 6}, Row{9, 6}}) {
        EXPECT_DOUBLE_EQ(two.Value(r.t), r.value) << r.t;
        EXPECT_DOUBLE_EQ(two.Derivative(r.t), 2.0) << r.t;
        EXPECT_EQ(two.SecondDerivative(r.t), 0.0) << r.t;
    }
    EXPECT_DOUBLE_EQ(two.Integral(3), 8.0); // trapezoid (2 + 6) / 2 x 2
}

// The interval is the same whether it is found by the scan (before Solve, or
// for knots that do not increase) or by the binary search (after Solve found
// the knots increasing).
TEST(SplineOpen, FindIntervalIsTheFirstKnotNotBelow)
{
    struct Row {
        double x;
        int k;
    };
    const std::vector<Row> rows = {Row{-3, 1}, Row{0, 1}, Row{1, 1},   Row{1.5, 2},
                                   Row{2, 2},  Row{4, 3}, Row{4.1, 4}, Row{kNaN, 4}};
    for (bool solved : {false, true}) {
        CSPLineOpen spline;
        Fill(spline, {0, 1, 2, 4}, {0, 0, 0, 0});
        if (solved)
            spline.SolveNatural();
        EXPECT_EQ(spline.KnotsIncrease(), solved);
        for (const Row& r : rows)
            EXPECT_EQ(spline.FindInterval(r.x), r.k) << r.x << (solved ? " solved" : "");
    }

    // Knots that fall back or repeat keep the scan after Solve: the first knot
    // not below x, not what halving would find.
    const struct {
        std::vector<double> knots;
        int atTwo, atHalf;
    } unordered[] = {
        {{0, 3, 1, 4}, 1, 1},
        {{0, 1, 1, 4}, 3, 1},
        {{0, kNaN, 2, 4}, 2, 2},
    };
    for (const auto& c : unordered) {
        CSPLineOpen spline;
        Fill(spline, c.knots, {0, 0, 0, 0});
        spline.SolveNatural();
        EXPECT_FALSE(spline.KnotsIncrease());
        EXPECT_EQ(spline.FindInterval(2.0), c.atTwo) << c.knots[1];
        EXPECT_EQ(spline.FindInterval(0.5), c.atHalf) << c.knots[1];
    }

    // Over long arrays (beyond the first segment of 1024 elements), with knots
    // at the indices and knots merely increasing, the search after Solve
    // finds what the scan before it finds.
    const struct {
        const char* name;
        double (*knot)(int);
        bool indices;
    } kinds[] = {
        {"indices", [](int i) { return static_cast<double>(i); }, true},
        {"increasing", [](int i) { return 0.5 * i * i - 3.0; }, false},
    };
    for (const auto& kind : kinds) {
        CSPLineOpen scanned, searched;
        for (CSPLineOpen* spline : {&scanned, &searched}) {
            spline->SetSize(1500);
            for (int i = 0; i < 1500; ++i)
                spline->knots[i] = kind.knot(i);
        }
        searched.SolveNatural();
        EXPECT_EQ(searched.KnotsAreIndices(), kind.indices) << kind.name;
        std::vector<double> xs = {kNaN, -kInf, kInf, -1e300, 1e300, 2e9, -0.0};
        for (int i : {0, 1, 2, 1022, 1023, 1024, 1025, 1498, 1499}) {
            const double knot = kind.knot(i);
            for (double x : {knot, std::nextafter(knot, -kInf), std::nextafter(knot, kInf), knot - 0.25})
                xs.push_back(x);
        }
        for (double x : xs)
            EXPECT_EQ(searched.FindInterval(x), scanned.FindInterval(x)) << kind.name << " " << x;
    }

    // Resizing forgets the check until the next Solve.
    CSPLineOpen spline;
    Fill(spline, {0, 1, 2}, {0, 0, 0});
    spline.SolveNatural();
    spline.SetSize(3);
    spline.knots[1] = 5;
    EXPECT_FALSE(spline.KnotsIncrease());
    EXPECT_EQ(spline.FindInterval(3), 1);
}

TEST(SplineClose, AgreesWithReferenceOnValueTables)
{
    const std::vector<std::vector<double>> tables = {
        {1, 3},
        {0, 1, 0},
        {0.2, 0.9, -0.4, 1.6},
        {0.1, 0.4, 0.35, 0.2, 0.6, 0.65, 0.3},
        {5, -2, 7, 1, 0, 3, -4, 2, 6, -1, 1.5},
    };
    for (const std::vector<double>& v : tables) {
        CSPLineClose spline;
        Fill(spline, v);
        spline.Solve();
        const int n = static_cast<int>(v.size());
        const std::vector<Piece> ref = ReferencePeriodic(v);
        EXPECT_NEAR(spline.second[n], spline.second[0], 1e-12) << n;
        for (double t = 0.0; t < n; t += 0.125) {
            const Piece& p = ref[static_cast<int>(t)];
            EXPECT_NEAR(spline.Value(t), p.Value(t), 1e-10) << "n=" << n << " t=" << t;
            EXPECT_NEAR(spline.Derivative(t), p.Slope(t), 1e-10) << "n=" << n << " t=" << t;
            EXPECT_NEAR(spline.SecondDerivative(t), p.Curvature(t), 1e-10) << "n=" << n << " t=" << t;
            // Periodic: the same at t + n, t - n and t + 7n.
            for (double shift : {double(n), -double(n), 7.0 * n, -3.0 * n}) {
                EXPECT_NEAR(spline.Value(t + shift), spline.Value(t), 1e-9) << "n=" << n << " t=" << t;
            }
        }
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(spline.Value(k), v[k], 1e-12) << "n=" << n << " k=" << k;
        EXPECT_NEAR(spline.Value(n), v[0], 1e-12);
    }
}

TEST(SplineClose, ConstantValuesGiveAConstant)
{
    for (int n : {1, 2, 3, 6}) {
        CSPLineClose spline;
        Fill(spline, std::vector<double>(n, 2.5));
        spline.Solve();
        for (double t : {-0.3, 0.0, 0.4, n - 0.01, n + 0.5}) {
            EXPECT_NEAR(spline.Value(t), 2.5, 1e-12) << n << " " << t;
            EXPECT_NEAR(spline.Derivative(t), 0.0, 1e-12) << n << " " << t;
            EXPECT_NEAR(spline.SecondDerivative(t), 0.0, 1e-12) << n << " " << t;
        }
    }
}

// No values, huge and non-finite parameters: no division by zero, no endless
// wrap loop, no conversion of NaN or infinity to an integer.
TEST(SplineClose, DegenerateInputsNeitherCrashNorLoop)
{
    CSPLineClose empty;
    empty.Reset(0);
    empty.Solve();
    for (double t : {0.0, -1.0, 5.0, 1e300, kNaN, kInf}) {
        EXPECT_EQ(empty.Value(t), 0.0);
        EXPECT_EQ(empty.Derivative(t), 0.0);
        EXPECT_EQ(empty.SecondDerivative(t), 0.0);
    }

    CSPLineClose spline;
    Fill(spline, {0.2, 0.9, -0.4, 1.6, 0.3});
    spline.Solve();
    for (double t : {kNaN, kInf, -kInf}) {
        EXPECT_TRUE(std::isnan(spline.Value(t)));
        EXPECT_TRUE(std::isnan(spline.Derivative(t)));
        EXPECT_TRUE(std::isnan(spline.SecondDerivative(t)));
    }
    for (double t : {1e300, -1e300, 4.5e15, -7e20, 1e-300, -1e-20}) {
        const double wrapped = std::fmod(t, 5.0) + (std::fmod(t, 5.0) < 0 ? 5.0 : 0.0);
        const double expected = spline.Value(wrapped >= 5.0 ? 0.0 : wrapped);
        EXPECT_NEAR(spline.Value(t), expected, 1e-12) << t;
        EXPECT_TRUE(std::isfinite(spline.Derivative(t))) << t;
    }

    CSPLineClose negative;
    negative.Reset(-4);
    EXPECT_EQ(negative.n, 0);
    EXPECT_EQ(negative.Value(1.0), 0.0);
}

// ---------------------------------------------------------------------------
// The second derivatives are solved on the band of each system only. They must
// come out exactly as the full Gaussian elimination of CLinearEquations gives
// them on the whole matrix: same bits (-0 included), NaN where it gives NaN,
// and the array left alone where it fails.

// The open spline's full system, entry by entry, solved densely.
bool DenseOpenSolve(const std::vector<double>& x, const std::vector<double>& y, double d0, double dn,
                    TSegmentArray<double>& m)
{
    const int n = static_cast<int>(x.size());
    CLinearEquations equations;
    equations.SetSize(n);
    for (int i = 1; i <= n - 2; ++i) {
        const double h0 = x[i] - x[i - 1];
        const double h1 = x[i + 1] - x[i];
        const double mu = h0 / (h0 + h1);
        equations.At(i, i - 1) = mu;
        equations.At(i, i) = 2.0;
        equations.At(i, i + 1) = 1.0 - mu;
        equations.At(i, n) =
            6.0 * (((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0) / (x[i + 1] - x[i - 1]));
    }
    equations.At(0, 0) = 2.0;
    equations.At(0, n) = 2.0 * d0;
    equations.At(n - 1, n - 1) = 2.0;
    equations.At(n - 1, n) = 2.0 * dn;
    return equations.Solve(m);
}

// The periodic spline's full system for n values (n + 1 unknowns).
bool DenseClosedSolve(const std::vector<double>& v, TSegmentArray<double>& m)
{
    const int n = static_cast<int>(v.size());
    const int size = n + 1;
    auto wrap = [n](int i) { return ((i % n) + n) % n; };
    auto d1 = [&](int i) { return v[wrap(i)] - v[wrap(i - 1)]; };
    auto d2 = [&](int i) { return (d1(i) - d1(i - 1)) / 2.0; };
    CLinearEquations equations;
    equations.SetSize(size);
    for (int r = 0; r < size; ++r)
        equations.At(r, size) = 6.0 * d2(wrap(r + 1));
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
    return equations.Solve(m);
}

bool SameResult(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    uint64_t ba, bb;
    std::memcpy(&ba, &a, sizeof a);
    std::memcpy(&bb, &b, sizeof b);
    return ba == bb;
}

// Values that are not in the array before solving, to see a failed solve leave it alone.
double Marker(int i)
{
    return -777.25 - i;
}

// Input tables: ordinary and degenerate knots and values.
class CInputs {
public:
    explicit CInputs(uint64_t seed) : random_(seed) {}

    double Uniform(double low, double high)
    {
        return low + (high - low) * static_cast<double>(random_() >> 11) * 0x1.0p-53;
    }
    int Below(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }

    // Mostly small integers (so that knots repeat and values cancel), sometimes a
    // signed zero, a huge, tiny, infinite or NaN value.
    double Special()
    {
        static const double pool[] = {0.0,       -0.0,  1.0,    -1.0,    2.0,      0.5,  -3.0,  4.0e-310,
                                      -4.0e-310, 1e300, -1e300, 1.7e308, -1.7e308, kInf, -kInf, kNaN};
        if (Below(3) != 0)
            return Below(7) - 3;
        return pool[Below(static_cast<int>(std::size(pool)))];
    }

    // Knots by kind: 0 point index, 1 uneven increasing, 2 increasing with repeats,
    // 3 unordered, 4 special values, 5 increasing with tiny spacing, 6 signed zeros.
    std::vector<double> Knots(int kind, int n)
    {
        std::vector<double> x(n);
        double at = Uniform(-10, 10);
        for (int i = 0; i < n; ++i) {
            switch (kind) {
            case 0:
                x[i] = i;
                break;
            case 1:
                x[i] = at;
                at += Uniform(0.01, 3.0);
                break;
            case 2:
                x[i] = at;
                at += Below(3) == 0 ? 0.0 : Uniform(0.5, 2.0);
                break;
            case 3:
                x[i] = Uniform(-5, 5);
                break;
            case 4:
                x[i] = Special();
                break;
            case 5:
                x[i] = at * 1e-300;
                at += Uniform(0.5, 1.0);
                break;
            default:
                x[i] = Below(2) ? 0.0 : -0.0;
                break;
            }
        }
        return x;
    }

    // Values by kind: 0 ordinary, 1 huge, 2 signed zeros, 3 special, 4 ordinary
    // with one infinity or NaN, 5 constant.
    std::vector<double> Values(int kind, int n)
    {
        std::vector<double> y(n);
        for (int i = 0; i < n; ++i) {
            switch (kind) {
            case 0:
                y[i] = Uniform(-10, 10);
                break;
            case 1:
                y[i] = Uniform(-1.0, 1.0) * 1.7e308;
                break;
            case 2:
                y[i] = Below(2) ? 0.0 : -0.0;
                break;
            case 3:
                y[i] = Special();
                break;
            case 4:
                y[i] = Uniform(-10, 10);
                break;
            default:
                y[i] = 2.5;
                break;
            }
        }
        if (kind == 4 && n > 0)
            y[Below(n)] = Below(2) ? kNaN : (Below(2) ? kInf : -kInf);
        return y;
    }

private:
    std::mt19937_64 random_;
};

// Solves the open spline both ways, from second derivative arrays filled with
// markers; `solved` tells whether the full elimination succeeded, `finite`
// whether all it gave is finite.
testing::AssertionResult OpenMatchesDense(const std::vector<double>& x, const std::vector<double>& y,
                                          double d0, double dn, bool& solved, bool& finite)
{
    const int n = static_cast<int>(x.size());
    TSegmentArray<double> dense;
    dense.SetSize(n);
    for (int i = 0; i < n; ++i)
        dense[i] = Marker(i);
    solved = DenseOpenSolve(x, y, d0, dn, dense);

    CSPLineOpen spline;
    Fill(spline, x, y);
    for (int i = 0; i < n; ++i)
        spline.second[i] = Marker(i);
    spline.Solve(d0, dn);

    finite = true;
    for (int i = 0; i < n; ++i) {
        finite = finite && std::isfinite(dense[i]);
        if (!SameResult(spline.second[i], dense[i])) {
            return testing::AssertionFailure()
                   << "n=" << n << " M" << i << ": " << spline.second[i] << " instead of " << dense[i]
                   << (solved ? "" : " (full solve failed)");
        }
    }
    return testing::AssertionSuccess();
}

TEST(SplineSolve, OpenMatchesFullEliminationOnHandMadeSystems)
{
    struct Case {
        const char* name;
        std::vector<double> x, y;
        double d0, dn;
        bool solvable;
    };
    // Knots 0, 1e-300, -1e-300, 0, ... make mu = -1, then mu = 2: the third
    // pivot is exactly 0 with the next row's entry 0 as well (mu = 1e-600 = 0).
    const std::vector<double> zeroPivot = {0, 1e-300, -1e-300, 0, 1e300, 2e300, 3e300};
    const Case cases[] = {
        {"increasing knots", {0, 0.5, 2, 2.25, 4, 7}, {1, -2, 0.5, 3, 3, -1}, 0, 0, true},
        {"unordered knots: rows swap", {0, 3, 2.5, -1, 4, 0.25, 6}, {1, 2, -1, 0.5, 3, 2, 0}, 1, -1, true},
        {"zero pivot, zero right side: column skipped", zeroPivot, {0, 0, 0, 0, 0, 0, 0}, 0, 0, true},
        {"zero pivot, zero right side, later rows solved", zeroPivot, {0, 0, 0, 0, 1, -1, 2}, 0, 0, true},
        {"zero pivot, right side not zero: fails", zeroPivot, {0, 1, 0, 0, 0, 0, 0}, 0, 0, false},
        {"repeated knot", {0, 1, 1, 2, 3}, {0, 1, 2, 1, 0}, 0, 0, true},
        {"mu infinite: knot returns to its predecessor",
         {1, 1e300, 0, 2, 3, 4},
         {0, 1, 0, 1, 0, 1},
         0,
         0,
         true},
        {"NaN knot", {0, 1, kNaN, 3, 4, 5}, {0, 1, 0, 1, 0, 1}, 0, 0, true},
        {"infinite value", {0, 1, 2, 3, 4, 5}, {0, 1, kInf, 1, 0, 1}, 0, 0, true},
        {"huge values overflow",
         {0, 1, 2, 3, 4, 5},
         {1.7e308, -1.7e308, 1.7e308, -1.7e308, 1e308, 0},
         0,
         0,
         true},
        {"signed zeros", {0, 1, 2, 3, 4, 5}, {0, -0.0, 0, -0.0, -0.0, 0}, -0.0, -0.0, true},
        {"NaN end curvature", {0, 1, 2, 3, 4, 5}, {0, 1, 0, 1, 0, 1}, kNaN, 0, true},
    };
    for (const Case& c : cases) {
        bool solved = false, finite = false;
        EXPECT_TRUE(OpenMatchesDense(c.x, c.y, c.d0, c.dn, solved, finite)) << c.name;
        EXPECT_EQ(solved, c.solvable) << c.name;
    }
}

TEST(SplineSolve, OpenMatchesFullEliminationOnRandomTables)
{
    CInputs inputs(20240611);
    int cases = 0, failures = 0, nonFinite = 0;
    std::vector<int> sizes;
    for (int n = 3; n <= 50; ++n)
        sizes.push_back(n);
    for (int n : {64, 130, 257})
        sizes.push_back(n);
    for (int n : sizes) {
        for (int knotKind = 0; knotKind < 7; ++knotKind) {
            for (int valueKind = 0; valueKind < 6; ++valueKind) {
                for (int repeat = 0; repeat < (n <= 50 ? 3 : 1); ++repeat) {
                    const std::vector<double> x = inputs.Knots(knotKind, n);
                    const std::vector<double> y = inputs.Values(valueKind, n);
                    const double d0 = repeat == 0 ? 0.0 : inputs.Special();
                    const double dn = repeat == 0 ? 0.0 : inputs.Special();
                    bool solved = false, finite = false;
                    ASSERT_TRUE(OpenMatchesDense(x, y, d0, dn, solved, finite))
                        << "knots " << knotKind << " values " << valueKind << " repeat " << repeat;
                    ++cases;
                    failures += solved ? 0 : 1;
                    nonFinite += finite ? 0 : 1;
                }
            }
        }
    }
    // The table reaches the failing and the non-finite paths of the elimination.
    EXPECT_GT(failures, 0);
    EXPECT_GT(nonFinite, 100);
    EXPECT_GT(cases, 6000);
}

TEST(SplineSolve, ClosedMatchesFullEliminationBitForBit)
{
    CInputs inputs(977);
    int nonFinite = 0;
    std::vector<int> sizes;
    for (int n = 0; n <= 50; ++n)
        sizes.push_back(n);
    for (int n : {64, 130, 257})
        sizes.push_back(n);
    for (int n : sizes) {
        for (int valueKind = 0; valueKind < 6; ++valueKind) {
            for (int repeat = 0; repeat < (n <= 50 ? 4 : 1); ++repeat) {
                const std::vector<double> v = inputs.Values(valueKind, n);

                TSegmentArray<double> dense;
                dense.SetSize(n + 1);
                for (int i = 0; i <= n; ++i)
                    dense[i] = Marker(i);
                if (n > 0) {
                    ASSERT_TRUE(DenseClosedSolve(v, dense));
                }

                CSPLineClose spline;
                Fill(spline, v);
                for (int i = 0; i <= n; ++i)
                    spline.second[i] = Marker(i);
                spline.Solve();

                bool allFinite = true;
                for (int i = 0; i <= n; ++i) {
                    allFinite = allFinite && std::isfinite(dense[i]);
                    ASSERT_TRUE(SameResult(spline.second[i], dense[i]))
                        << "n=" << n << " values " << valueKind << " repeat " << repeat << " M" << i << ": "
                        << spline.second[i] << " vs " << dense[i];
                }
                nonFinite += allFinite ? 0 : 1;
            }
        }
    }
    EXPECT_GT(nonFinite, 50);
}

// A curve of 100,000 points: far beyond what a full n x (n + 1) matrix allows
// (its element count would reach 2^29 at about 23,170 points and end the program).
TEST(SplineSolve, HundredThousandPointsSolve)
{
    constexpr int n = 100000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i;
        y[i] = std::sin(i * 0.01) * 50.0 + 0.001 * i;
    }

    CSPLineOpen open;
    Fill(open, x, y);
    open.SolveNatural();
    EXPECT_EQ(open.second[0], 0.0);
    EXPECT_EQ(open.second[n - 1], 0.0);
    for (int i : {1, 517, 1023, 1024, 50000, 99998})
        EXPECT_NEAR(open.Value(i + 0.0), y[i], 1e-9) << i;
    // Away from the natural ends, the second derivatives are those of the sine.
    for (int i : {517, 1023, 1024, 50000, 99000})
        EXPECT_NEAR(open.second[i], -std::sin(i * 0.01) * 50.0 * 1e-4, 1e-6) << i;

    std::vector<double> v(y.begin(), y.end());
    CSPLineClose closed;
    Fill(closed, v);
    closed.Solve();
    EXPECT_NEAR(closed.second[n], closed.second[0], 1e-9);
    for (int i : {0, 1, 1023, 1024, 50000, 99999})
        EXPECT_NEAR(closed.Value(i + 0.0), v[i], 1e-9) << i;

    // A NaN early in a long curve spreads through the whole solution, and does so
    // without visiting every row below it at every step.
    v[10] = kNaN;
    Fill(closed, v);
    closed.Solve();
    for (int i : {0, 9, 10, 11, 99999, 100000})
        EXPECT_TRUE(std::isnan(closed.second[i])) << i;
    y[10] = kNaN;
    Fill(open, x, y);
    open.SolveNatural();
    for (int i : {0, 9, 10, 11, 99999})
        EXPECT_TRUE(std::isnan(open.second[i])) << i;
}

} // namespace
