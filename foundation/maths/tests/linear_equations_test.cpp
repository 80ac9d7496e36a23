/*
 * Checks a linear equation solver against a table of small systems and one generated system, and a
 * plane fit against samples with known coefficients. Solver tests size the system first, fill its
 * row-major matrix with the right side as last column, then call Solve with a solution array of n
 * elements. Outputs start from marker values, so a result that was not written shows up. The death
 * test covers sizes that SetSize must refuse.
 */
#include "foundation/maths/linear_equations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct SolveCase {
    const char* name;
    int n;
    std::vector<double> augmented; // row-major, n x (n + 1)
    bool solvable;
    // Left empty for unsolvable cases; the loop below reads it only when solvable is true.
    std::vector<double> x;
};

TEST(LinearEquations, SolveTable)
{
    // The first case has 0 as its leading coefficient and needs a row exchange to reach (1, 2).
    // Singular systems have pinned answers too: an unknown left without a coefficient becomes 0,
    // so x + y = 2 given twice yields (2, 0).
    const SolveCase cases[] = {
        {"pivot swap", 2, {0, 1, 2, 1, 1, 3}, true, {1, 2}},
        {"dependent rows", 2, {1, 1, 2, 1, 1, 2}, true, {2, 0}},
        {"last row not tested", 2, {1, 1, 2, 1, 1, 3}, true, {2, 0}},
        {"zero column with right side", 2, {0, 1, 2, 0, 1, 3}, false, {}},
        {"zero column, zero right side", 2, {0, 1, 0, 0, 2, 4}, true, {0, 2}},
        {"one unknown", 1, {4, 2}, true, {0.5}},
        {"one unknown, zero coefficient", 1, {0, 2}, true, {0}},
        {"first of equal pivots wins", 3, {1, 2, 0, 3, -1, 1, 1, 1, 1, 0, 1, 2}, true, {1, 1, 1}},
        {"3 x 3", 3, {2, 1, -1, 8, -3, -1, 2, -11, -2, 1, 2, -3}, true, {2, 3, -1}},
    };
    for (const SolveCase& c : cases) {
        CLinearEquations equations;
        equations.SetSize(c.n);
        for (int i = 0; i < c.n * (c.n + 1); ++i)
            equations.matrix[i] = c.augmented[i];
        TSegmentArray<double> solution;
        solution.SetSize(c.n);
        // No case expects -99, so an untouched element can be told from a computed one.
        for (int i = 0; i < c.n; ++i)
            solution[i] = -99.0;
        ASSERT_EQ(equations.Solve(solution), c.solvable) << c.name;
        for (int i = 0; i < c.n; ++i) {
            const double expected = c.solvable ? c.x[i] : -99.0; // failure leaves the solution alone
            EXPECT_NEAR(solution[i], expected, 1e-12) << c.name << " x" << i;
        }
    }
}

TEST(LinearEquations, LargerSystemHasSmallResidual)
{
    // There is no stored answer here: the solution is put back into the equations. The
    // coefficients stay in a separate array, so the check does not depend on what Solve does to
    // its own matrix.
    const int n = 12;
    CLinearEquations equations;
    equations.SetSize(n);
    std::vector<double> a(n * (n + 1));
    uint32_t state = 12345;
    // The seed is fixed, so each run solves the same system. Dropping the low 8 bits leaves 24,
    // and dividing by 2^24 gives [0, 1), shifted to [-0.5, 0.5).
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0 - 0.5;
    };
    // The added 3 puts the diagonal in [2.5, 3.5) against at most 0.5 in magnitude elsewhere,
    // which helps to keep the rounding error within the tolerance. The right side, j == n, never
    // gets it because i stays below n.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= n; ++j)
            a[i * (n + 1) + j] = next() + (i == j ? 3.0 : 0.0);
    }
    for (int i = 0; i < n * (n + 1); ++i)
        equations.matrix[i] = a[i];
    TSegmentArray<double> x;
    x.SetSize(n);
    ASSERT_TRUE(equations.Solve(x));
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += a[i * (n + 1) + j] * x[j];
        EXPECT_NEAR(sum, a[i * (n + 1) + n], 1e-12) << i;
    }
}

TEST(LinearEquations, SetSizeClearsAndResizes)
{
    CLinearEquations equations;
    equations.SetSize(3);
    equations.At(2, 3) = 5.0;
    equations.SetSize(2);
    EXPECT_EQ(equations.n, 2);
    // Two rows of two coefficients and a right side make 6 elements.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(equations.matrix[i], 0.0);
    CLinearEquations copy(equations);
    copy.At(0, 0) = 1.0;
    EXPECT_EQ(equations.At(0, 0), 0.0); // a copy owns its own matrix
}

// n x (n + 1) reaching 2^29 elements is an allocation failure; the product is
// taken in 64 bits, so sizes whose product wraps in 32 bits are caught too.
TEST(LinearEquationsDeathTest, OversizedSystemIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 23170 is the smallest n over the limit: 23170 x 23171 = 536872070, against 2^29 = 536870912.
    // For 46341 the product passes 2^31, and for 100000 it passes 2^32. For -1 it is 0, so a limit
    // on the product alone would let it through.
    for (int n : {23170, 46341, 100000, -1}) {
        EXPECT_DEATH(
            {
                CLinearEquations equations;
                equations.SetSize(n);
            },
            "")
            << n;
    }
}

TEST(FitQuadratic, Table)
{
    struct Sample {
        double u, v, z;
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        // The expected plane is z = p + q u + r v. The three-sample case reads off directly: 1 at
        // the origin, 3 one step along u, 4 one step along v, hence 1, 2, 3. Samples that fix no
        // plane give their mean and no slope: 7 and 3 give 5, and none at all gives 0.
        double p, q, r;
    };
    const Case cases[] = {
        {"no samples", {}, 0, 0, 0},
        {"one sample", {{3, 4, 7}}, 7, 0, 0},
        {"two samples", {{3, 4, 7}, {1, 1, 3}}, 5, 0, 0},
        {"three samples", {{0, 0, 1}, {1, 0, 3}, {0, 1, 4}}, 1, 2, 3},
        {"collinear samples give the mean", {{0, 0, 1}, {1, 0, 2}, {2, 0, 6}}, 3, 0, 0},
        {"exact plane through many samples",
         {{-1, 2, 0.5 - 0.25 * -1 + 2 * 2},
          {3, 1, 0.5 - 0.25 * 3 + 2 * 1},
          {0.5, -2, 0.5 - 0.25 * 0.5 + 2 * -2},
          {2, 2, 0.5 - 0.25 * 2 + 2 * 2},
          {-3, -1, 0.5 - 0.25 * -3 + 2 * -1}},
         0.5,
         -0.25,
         2},
    };
    for (const Case& c : cases) {
        // A fresh object per case; the additions below count on its sums and n starting at zero.
        CQuadraticSums sums;
        for (const Sample& s : c.samples) {
            sums.sumU += s.u;
            sums.sumV += s.v;
            sums.sumZ += s.z;
            sums.sumUU += s.u * s.u;
            sums.sumUV += s.u * s.v;
            sums.sumUZ += s.u * s.z;
            sums.sumVV += s.v * s.v;
            sums.sumVZ += s.v * s.z;
            ++sums.n;
        }
        // No expected coefficient is -1, so an output that FitQuadratic leaves unwritten fails the
        // comparison.
        double p = -1, q = -1, r = -1;
        FitQuadratic(sums, p, q, r);
        EXPECT_NEAR(p, c.p, 1e-12) << c.name;
        EXPECT_NEAR(q, c.q, 1e-12) << c.name;
        EXPECT_NEAR(r, c.r, 1e-12) << c.name;
    }
}

} // namespace
