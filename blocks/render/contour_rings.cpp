#include "blocks/render/contour_rings.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "blocks/document_services.h"
#include "foundation/maths/small_helpers.h"

namespace {

// How far the positions whose cells fall inside the grating lie from the
// centre: the rectangle is widened by a pixel, which covers the rounding of
// positions to cells and any error in a type's bounds.
CContourReach ReachOfGrating(const CGrating_& grating, double cx, double cy)
{
    const double left = grating.left - 1.0, right = grating.right + 1.0;
    const double top = grating.top - 1.0, bottom = grating.bottom + 1.0;
    const double nearX = cx < left ? left - cx : cx > right ? cx - right : 0.0;
    const double nearY = cy < top ? top - cy : cy > bottom ? cy - bottom : 0.0;
    const double farX = std::max(std::fabs(cx - left), std::fabs(cx - right));
    const double farY = std::max(std::fabs(cy - top), std::fabs(cy - bottom));
    return CContourReach{std::hypot(nearX, nearY), std::hypot(farX, farY)};
}

bool Misses(const CContourReach& contour, const CContourReach& grating)
{
    return contour.farthest < grating.nearest || contour.nearest > grating.farthest;
}

} // namespace

bool MeanOfPoints(const CCurve& curve, double& x, double& y)
{
    const std::vector<CCurvePoint*> roots = curve.GetFollowRoots();
    if (roots.empty())
        return false;
    double sumX = 0, sumY = 0;
    for (const CCurvePoint* root : roots) {
        sumX += root->x;
        sumY += root->y;
    }
    const double n = static_cast<double>(roots.size());
    const double meanX = sumX / n, meanY = sumY / n;
    if (!std::isfinite(meanX) || !std::isfinite(meanY))
        return false;
    x = meanX;
    y = meanY;
    return true;
}

bool IsCentreWithinReach(double x, double y)
{
    constexpr double kReach = 1e7;
    return std::fabs(x) <= kReach && std::fabs(y) <= kReach;
}

CCurveOutline* OutlineForTarget(CCurve& curve, EBufferObject target, CCurveOutline& local)
{
    switch (target) {
    case BufferObjectRender:
    case BufferObjectIcon:
    case BufferObjectIconCells:
        return curve.GetOutline(target);
    case BufferObjectTemporary:
        return &local;
    default:
        return nullptr;
    }
}

EOutlineFill PrepareOutlineFill(CCurveOutline& outline, CBandFiller& filler, double scale,
                                const CRectangle* clip, CWorldBounds* outBounds)
{
    if (outline.samples.GetCount() == 0 || outline.minX > outline.maxX || outline.minY > outline.maxY)
        return OutlineFillFailed;
    // An outline that stayed open (all its points on at most two pixels) has
    // no inside; its mask is not rebuilt and must not be read.
    const bool closed = outline.open == 0;
    if (outBounds != nullptr) {
        if (closed && !outline.BuildMask(clip))
            return OutlineFillFailed;
        outBounds->left = outline.minX / scale;
        outBounds->top = outline.minY / scale;
        outBounds->right = outline.maxX / scale;
        outBounds->bottom = outline.maxY / scale;
        return OutlineFillBoundsOnly;
    }
    if (!filler.SetRect(outline.minX, outline.minY, outline.maxX, outline.maxY, clip))
        return OutlineFillFailed;
    if (!closed)
        return OutlineFillNoInside;
    return outline.BuildMask(clip) ? OutlineFillReady : OutlineFillFailed;
}

void ContourPositions(int32_t m, std::vector<double>& u)
{
    u.resize(static_cast<size_t>(std::max(m, 0)));
    for (int32_t i = 0; i < m; ++i)
        u[static_cast<size_t>(i)] = static_cast<double>(i) / m;
}

int32_t ContourCount(double largestDistance, int32_t samples)
{
    if (!(largestDistance > 0.0))
        return 0;
    const int64_t most = std::max<int64_t>(0, kMaxContourPoints / (std::max(samples, 0) + int64_t{1}) - 1);
    return static_cast<int32_t>(std::min<int64_t>(RoundOutward(largestDistance), most));
}

double ContourFraction(int32_t k, int32_t n)
{
    return n > 0 ? static_cast<double>(k) / n : 0.0;
}

bool AddContours(CBandFiller& filler, const CContourSource& source, int32_t n, double centreX, double centreY,
                 const TGrid<uint8_t>* mask, CBackgroundThreadPaintBase* thread)
{
    // The contours are added twice, marked and then filled: the fill then
    // copies only into the cells between them that no contour sets, which
    // saves far more than building the contours again costs.
    filler.BeginMarking();
    const bool twice = filler.Marking();
    if (thread != nullptr)
        thread->progress.Reset(twice ? 2 * n + 1 : n, 0); // n is at most 2^27
    const CContourReach grating = ReachOfGrating(filler.grating, centreX, centreY);
    for (int pass = twice ? 0 : 1; pass < 2; ++pass) {
        for (int32_t k = 0; k <= n; ++k) {
            if (thread != nullptr)
                thread->progress.Next();
            if (CBackgroundThreadBase::ShouldStop(thread))
                return false;
            const double b = ContourFraction(k, n);
            const double a = 1 - b;
            if (Misses(source.Reach(a, b), grating))
                continue;
            // Built straight into the filler's slot: no copy of the points.
            CBandRing& ring = filler.RingToBuild();
            source.Build(k, a, b, ring);
            ring.t = a;
            ring.valid = 1;
            filler.AddBuiltRing(mask);
        }
        if (pass == 0)
            filler.EndMarking(mask);
    }
    return true;
}
