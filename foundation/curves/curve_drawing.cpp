#include "foundation/curves/curve_drawing.h"

#include <cstdlib>

#include "foundation/threads/background_thread.h"
#include "foundation/curves/curve.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"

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
    const int m = std::abs(r) % q;
    const int b = 10 + r / q;
    runs.reserve(q + 10);
    runs.insert(runs.end(), m, b + sign);
    runs.insert(runs.end(), q - m, b);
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

namespace {

// Whether the outline must be rebuilt before drawing, by its state and the
// urgency of the request.
bool NeedsRebuild(int32_t state, EUpdateUrgency urgency, const CUpdateUrgency* updateUrgency)
{
    if (urgency == UpdateUrgencyDraft && (state == OutlineBuilt || state == OutlineApproximate))
        return false;
    if (urgency != UpdateUrgencyDraft && state == OutlineBuilt)
        return false;
    if (updateUrgency != nullptr && updateUrgency->IsHeld() && state == OutlineApproximate)
        return false;
    return true;
}

// Colours of a drawn sample.
constexpr uint8_t kSelectedSegmentColour[3] = {10, 50, 100};
constexpr uint8_t kOtherSegmentColour[3] = {230, 230, 230};

// Half-width of the invisible hit band across the curve, in half pixels.
constexpr int kHitBandSteps = 4;
constexpr int kHitBandStepsWithSamples = 6;

} // namespace

void CCurve::Draw(CPaintNormal& paint, TSegmentArray<CCurveSample>* samplesCopy, int kind,
                  CPointValueUser* block, int dashMode, bool registerHits, int urgency,
                  const CUpdateUrgency* updateUrgency, const CRectangle* maskClip, int selectedSegment,
                  bool contrast)
{
    // 1. Hit set-up: the document's curve handlers, on the surface (the document).
    CPixelHandlerObject* handlers = &paint;
    if (registerHits) {
        paint.currentObjectInfo.Set(4, handlers, kCurveCursorHandler, 0);
        paint.currentObjectInfo.Set(0, handlers, kCurveHoverHandler, 0);
        paint.currentObjectInfo.Set(1, handlers, kCurveClickHandler, 0);
        paint.recordingSuspended = false;
    } else {
        paint.ResetCurrentObjectInfo();
    }

    // 2. The outline, rebuilt when its state and the urgency ask for it.
    CCurveOutline* outline = GetOutline(kind);
    if (outline == nullptr) {
        paint.ResetCurrentObjectInfo();
        return;
    }
    const EUpdateUrgency request = static_cast<EUpdateUrgency>(urgency);
    if (NeedsRebuild(outline->state, request, updateUrgency)) {
        if (block != nullptr) {
            outline->Prepare(paint, this, block, false, request, updateUrgency, maskClip);
        } else {
            outline->open = IsOpen() ? 1 : 0;
            outline->Bind(this, nullptr);
            outline->Build(paint, request, updateUrgency);
        }
    }

    // 3. The caller's copy of the samples (hit records of the insert-point tool
    // point into it).
    if (samplesCopy != nullptr)
        *samplesCopy = outline->samples;
    const TSegmentArray<CCurveSample>& samples = samplesCopy != nullptr ? *samplesCopy : outline->samples;

    // 4. Dash runs.
    const int count = samples.GetCount();
    const std::vector<int> runs = GetDashRuns(count, open != 0);
    const bool dashed = count >= kMinDashedSamples;

    const int scrollX = paint.scrollX;
    const int scrollY = paint.scrollY;
    const int band = samplesCopy != nullptr ? kHitBandStepsWithSamples : kHitBandSteps;
    const bool contrastColours = selectedSegment == -1 || contrast;
    const uint8_t alpha = paint.color.alpha;
    TSegmentArray<CCurvePixel> dots;

    size_t run = 0;
    int leftInRun = runs.empty() ? 0 : runs[0];
    for (int i = 0; i < count; ++i) {
        // Runs of length 0 own no sample.
        while (dashed && leftInRun == 0 && run + 1 < runs.size())
            leftInRun = runs[++run];
        const bool visible = dashed && IsDashVisible(dashMode, i, static_cast<int>(run));
        if (dashed)
            --leftInRun;

        // 5. One sample.
        const CCurveSample& sample = samples[i];
        const int x = sample.px - scrollX;
        const int y = sample.py - scrollY;
        const int segment = sample.segment;

        uint8_t red, green, blue;
        bool emphasised = false;
        if (contrastColours) {
            paint.GetPixel(x, y, red, green, blue);
            GetContrastColor(red, green, blue);
            emphasised = segment == selectedSegment;
        } else {
            const uint8_t* colour = segment == selectedSegment ? kSelectedSegmentColour : kOtherSegmentColour;
            red = colour[0];
            green = colour[1];
            blue = colour[2];
        }

        if (registerHits) {
            CSegmentRef* reference = nullptr;
            if (kind == kOutlineBuffer && segment >= 0 && segment < segmentRefs.GetCount())
                reference = &segmentRefs[segment];
            const intptr_t argument = reinterpret_cast<intptr_t>(reference);
            paint.currentObjectInfo.Set(4, handlers, kCurveCursorHandler, argument);
            paint.currentObjectInfo.Set(1, handlers, kCurveClickHandler, argument);
            if (samplesCopy == nullptr)
                paint.currentObjectInfo.Set(0, handlers, kCurveHoverHandler, argument);
            else
                paint.currentObjectInfo.Set(0, handlers, kSampleHitHandler,
                                            reinterpret_cast<intptr_t>(&(*samplesCopy)[i]));
        }

        if (visible) {
            if (emphasised)
                dots.Add(CCurvePixel{x, y, red, green, blue});
            paint.SetPixel(x, y, red, green, blue, alpha);
        } else {
            paint.SetObjectInfoAt(x, y);
        }

        // The invisible hit band across the curve.
        for (int step = -band; step <= band; ++step) {
            const int bx = RoundToPixel(sample.px + step * sample.uy / 2) - scrollX;
            const int by = RoundToPixel(sample.py - step * sample.ux / 2) - scrollY;
            paint.SetObjectInfoAt(bx, by);
        }
    }

    // 6. Emphasis dots: 3 x 3 squares, opaque, without hit records. Squares off
    // the surface are cut (FillRect intersects), never pushed onto its edge.
    paint.ResetCurrentObjectInfo();
    if (dots.GetCount() == 0)
        return;
    const CRgba saved = paint.color;
    dots.ForEach([&paint](const CCurvePixel& dot) {
        paint.SetColor(dot.red, dot.green, dot.blue, 255);
        paint.FillRect(CRectangle{dot.x - 1, dot.y - 1, dot.x + 1, dot.y + 1});
    });
    paint.color = saved;
}
