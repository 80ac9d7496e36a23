// The dash pattern that CCurve::Draw paints a curve's samples in, and the
// emphasis dots it records.
#pragma once

#include <cstdint>
#include <vector>

// A dot recorded while drawing (an emphasised sample), in surface pixels.
struct CCurvePixel {
    int32_t x;
    int32_t y;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Dash modes of CCurve::Draw.
enum ECurveDashMode : int {
    DashNone = 0,     // nothing visible (hit records only)
    DashEvery4th = 1, // samples whose index is a multiple of 4
    DashEvery8th = 2, // samples whose index is a multiple of 8
    DashEvenRuns = 3, // samples of even-numbered runs
    DashSolid = 4,    // every sample
};

// Outlines of fewer samples draw nothing visible.
constexpr int kMinDashedSamples = 10;

// The lengths of the consecutive runs that `sampleCount` samples are cut into
// for the dashes (empty below kMinDashedSamples): runs of about ten samples
// over which the remainder is spread, followed on some counts by ten runs of
// one sample. The lengths sum to `sampleCount`.
std::vector<int> GetDashRuns(int sampleCount, bool open);

// Whether the sample with this index, in the run with this number, is drawn
// visibly in the dash mode.
bool IsDashVisible(int dashMode, int index, int run);
