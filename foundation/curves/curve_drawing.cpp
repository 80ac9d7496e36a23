/*
 * Splits a curve's samples into dash runs and decides from a sample's index or run number whether
 * it shows.
 */
#include "foundation/curves/curve_drawing.h"

#include <cstdlib>

std::vector<int> GetDashRuns(int sampleCount, bool open)
{
    std::vector<int> runs;
    if (sampleCount < kMinDashedSamples)
        return runs;
    const int q = sampleCount / 10;
    int r = sampleCount % 10;
    if ((!open && q % 2 == 1) || (open && q % 2 == 0))
        r -= 10;
    if (r == 0) {
        runs.assign(q, 10);
        return runs;
    }
    const int sign = r < 0 ? -1 : 1;
    // The first m runs take the division's remainder: 37 open samples give 13, 12, 12.
    const int m = std::abs(r) % q;
    const int b = 10 + r / q;
    runs.reserve(q + 10);
    runs.insert(runs.end(), m, b + sign);
    runs.insert(runs.end(), q - m, b);
    // The runs above fall ten samples short here: 37 closed samples give 9, 9, 9, then ten ones.
    if (r < 0)
        runs.insert(runs.end(), 10, 1);
    return runs;
}

bool IsDashVisible(int dashMode, int index, int run)
{
    switch (dashMode) {
    case DashEvery4th:
        return index % 4 == 0;
    case DashEvery8th:
        return index % 8 == 0;
    case DashEvenRuns:
        return run % 2 == 0;
    case DashSolid:
        return true;
    default:
        return false;
    }
}
