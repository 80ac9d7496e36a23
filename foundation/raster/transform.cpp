/*
 * Composes affine maps of the plane and applies them between the pixels of two views. Scale,
 * Rotate and Translate store a first operation in plain fields, merge a following one of the same
 * kind where that is exact, and otherwise fold both into the matrix, after which the object stays
 * in matrix form. CCanvasTransform keeps the pointers given to Attach, so the transform and both
 * views must outlive its use. The zooms are read anew at each mapping, but the block steps are
 * worked out only in Attach, which has to run again after a zoom or the transform changes.
 */
#include "foundation/raster/transform.h"

#include <cmath>

#include "foundation/maths/small_helpers.h"
#include "foundation/raster/view_geometry.h"

int RoundToPixel(double value)
{
    // NaN must be tested first: it fails both comparisons below and would otherwise reach Round.
    if (std::isnan(value))
        return 0;
    // Infinity ends here too. For example 3e9, too large for an int, becomes 1073741824.
    if (value >= kPixelLimit)
        return kPixelLimit;
    if (value <= -kPixelLimit)
        return -kPixelLimit;
    return Round(value);
}

// ---------------------------------------------------------------------------
// CTransform2D

CTransform2D::CTransform2D()
    : translateX(0), translateY(0), scaleCenterX(0), scaleCenterY(0), scaleFactor(1), rotateCenterX(0),
      rotateCenterY(0), rotateAngle(0), matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, mapping(MappingIdentity),
      rotateSin(0), rotateCos(1)
{
}

void CTransform2D::Map(double& x, double& y) const
{
    switch (mapping) {
    case MappingIdentity:
        return;
    case MappingTranslation:
        x = x + translateX;
        y = y + translateY;
        return;
    case MappingScale:
        x = (x - scaleCenterX) * scaleFactor + scaleCenterX;
        y = (y - scaleCenterY) * scaleFactor + scaleCenterY;
        return;
    case MappingRotation: {
        // Both offsets are taken before x is overwritten, because the new y needs the old x. A
        // quarter turn about (1, 0) takes (2, 0) to offsets (1, 0) and on to (1, 1).
        const double rx = x - rotateCenterX;
        const double ry = y - rotateCenterY;
        x = rotateCos * rx - rotateSin * ry + rotateCenterX;
        y = rotateCos * ry + rotateSin * rx + rotateCenterY;
        return;
    }
    case MappingMatrix: {
        // The bottom row is not applied: every fold leaves it at (0, 0, 1), so there is no
        // division by a third coordinate.
        const double mx = matrix[0][0] * x + matrix[0][1] * y + matrix[0][2];
        const double my = matrix[1][0] * x + matrix[1][1] * y + matrix[1][2];
        x = mx;
        y = my;
        return;
    }
    }
}

void CTransform2D::Premultiply(const double n[3][3])
{
    // The product is built aside because each of its elements reads a whole column of the old
    // matrix. With n on the left, the new operation acts after those already in the matrix.
    double product[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            product[i][j] = n[i][0] * matrix[0][j] + n[i][1] * matrix[1][j] + n[i][2] * matrix[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix[i][j] = product[i][j];
}

void CTransform2D::FoldTranslation(double tx, double ty)
{
    const double t[3][3] = {{1, 0, tx}, {0, 1, ty}, {0, 0, 1}};
    Premultiply(t);
}

void CTransform2D::FoldScaling(double cx, double cy, double factor)
{
    // Moves the centre to the origin, scales there and moves back. With centre 10 and factor 2, x
    // = 15 goes to 5, 10 and then 20.
    FoldTranslation(-cx, -cy);
    const double s[3][3] = {{factor, 0, 0}, {0, factor, 0}, {0, 0, 1}};
    Premultiply(s);
    FoldTranslation(cx, cy);
}

void CTransform2D::FoldRotation(double cx, double cy, double sine, double cosine)
{
    // Same three steps as FoldScaling. Sine and cosine are passed in so that a stored rotation
    // folds with exactly the values Map used.
    FoldTranslation(-cx, -cy);
    const double r[3][3] = {{cosine, -sine, 0}, {sine, cosine, 0}, {0, 0, 1}};
    Premultiply(r);
    FoldTranslation(cx, cy);
}

void CTransform2D::FoldSpecialForm()
{
    // A special form keeps the matrix at the identity; start from it, so that
    // a matrix left over in a special form (stored doubles read back with the
    // identity mapping) cannot leak into the result.
    if (mapping != MappingMatrix) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                matrix[i][j] = i == j ? 1 : 0;
    }
    // The mapping itself is not changed here. The caller must set MappingMatrix once it has folded
    // its own operation, or the next fold would start from the identity again and lose the result.
    switch (mapping) {
    case MappingTranslation:
        FoldTranslation(translateX, translateY);
        translateX = 0;
        translateY = 0;
        break;
    case MappingScale:
        FoldScaling(scaleCenterX, scaleCenterY, scaleFactor);
        scaleFactor = 1;
        break;
    case MappingRotation:
        FoldRotation(rotateCenterX, rotateCenterY, rotateSin, rotateCos);
        rotateAngle = 0;
        break;
    case MappingIdentity:
    case MappingMatrix:
        break;
    }
}

void CTransform2D::Scale(double centerX, double centerY, double factor)
{
    if (factor == 1)
        return;
    if (mapping == MappingIdentity) {
        scaleCenterX = centerX;
        scaleCenterY = centerY;
        scaleFactor = factor;
        mapping = MappingScale;
        return;
    }
    // Factors multiply only about one common centre, so 2 and then 3 give 6. The centres are
    // compared exactly; the slightest difference leads to the matrix.
    if (mapping == MappingScale && scaleCenterX == centerX && scaleCenterY == centerY) {
        scaleFactor = scaleFactor * factor;
        return;
    }
    FoldSpecialForm();
    FoldScaling(centerX, centerY, factor);
    mapping = MappingMatrix;
}

void CTransform2D::Rotate(double centerX, double centerY, double angle)
{
    if (angle == 0)
        return;
    if (mapping == MappingIdentity) {
        rotateCenterX = centerX;
        rotateCenterY = centerY;
        rotateAngle = angle;
        rotateSin = std::sin(angle);
        rotateCos = std::cos(angle);
        mapping = MappingRotation;
        return;
    }
    if (mapping == MappingRotation && rotateCenterX == centerX && rotateCenterY == centerY) {
        // The sine and cosine are computed afresh from the summed angle, which keeps all three
        // fields in agreement.
        rotateAngle = rotateAngle + angle;
        rotateSin = std::sin(rotateAngle);
        rotateCos = std::cos(rotateAngle);
        return;
    }
    FoldSpecialForm();
    FoldRotation(centerX, centerY, std::sin(angle), std::cos(angle));
    mapping = MappingMatrix;
}

void CTransform2D::Translate(double dx, double dy)
{
    if (dx == 0 && dy == 0)
        return;
    if (mapping == MappingIdentity) {
        translateX = dx;
        translateY = dy;
        mapping = MappingTranslation;
        return;
    }
    if (mapping == MappingTranslation) {
        translateX = translateX + dx;
        translateY = translateY + dy;
        return;
    }
    // The earlier form goes into the matrix before the new operation, as the order matters:
    // scaling by 2 about 0 and then moving by 5 takes 3 to 11, not 16.
    FoldSpecialForm();
    FoldTranslation(dx, dy);
    mapping = MappingMatrix;
}

// ---------------------------------------------------------------------------
// CCanvasTransform

void CCanvasTransform::Attach(const CTransform2D* newTransform, const CPaintNormalBase* newDestination,
                              const CPaintNormalBase* newSource)
{
    transform = newTransform;
    destination = newDestination;
    source = newSource;
    // In this case points pass through unchanged, even if the two views have different zooms.
    if (transform == nullptr || transform->IsIdentity() || destination == nullptr || source == nullptr) {
        pointMapping = PointIdentity;
        magnifies = false;
        pixelMapping = PixelSingle;
        return;
    }
    pointMapping = PointCanvas;
    // Measures how long one horizontal source pixel becomes; subtracting the mapped origin removes
    // any translation. One direction is enough because the composed operations scale both axes
    // alike.
    double x1 = 1, y1 = 0, x0 = 0, y0 = 0;
    MapCanvas(x1, y1);
    MapCanvas(x0, y0);
    const double d = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    // "!(d >= ...)" also catches NaN from a degenerate view.
    if (!(d >= 1.000001)) {
        magnifies = false;
        pixelMapping = PixelSingle;
        return;
    }
    magnifies = true;
    // Rounded up so that a block covers the whole distance to the next pixel: a length of 2.5
    // gives steps of 3. The limit is checked before the cast, so a huge length is never converted
    // to an integer.
    const double step = std::ceil(d);
    stepX = stepY = step < kMaxStep ? static_cast<int32_t>(step) : kMaxStep;
    pixelMapping = PixelStepped;
}

void CCanvasTransform::MapCanvas(double& x, double& y) const
{
    // With source zoom 1, pixel 400 is canvas position 0.5; a transform doubling it gives 1.0,
    // which is pixel 400 again in a destination of zoom 0.5.
    const double sourceScale = source->zoom * 800;
    const double destinationScale = destination->zoom * 800;
    double u = x / sourceScale;
    double v = y / sourceScale;
    transform->Map(u, v);
    x = u * destinationScale;
    y = v * destinationScale;
}

void CCanvasTransform::MapPoint(double& x, double& y) const
{
    if (pointMapping == PointCanvas)
        MapCanvas(x, y);
}

void CCanvasTransform::MapPixel(int& x, int& y) const
{
    if (pointMapping != PointCanvas)
        return;
    // Works in doubles throughout and rounds only the final result, so no error builds up between
    // the steps.
    double dx = x, dy = y;
    MapCanvas(dx, dy);
    x = RoundToPixel(dx);
    y = RoundToPixel(dy);
}

void CCanvasTransform::MapPixel(int& x, int& y, bool& outMagnifies, int& outStepX, int& outStepY) const
{
    MapPixel(x, y);
    if (pixelMapping == PixelStepped) {
        outMagnifies = true;
        outStepX = stepX;
        outStepY = stepY;
    } else {
        outMagnifies = false;
    }
}

void TransformLength(const CCanvasTransform& transform, double& outX, double& outY, double vx, double vy)
{
    double x1 = vx, y1 = vy, x0 = 0, y0 = 0;
    transform.MapPoint(x1, y1);
    transform.MapPoint(x0, y0);
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A vector mapped to almost nothing is returned unscaled, avoiding a division by zero.
    // Otherwise (3, 4) mapped to (6, 8) is scaled by 5 / 10 back to (3, 4).
    if (length > 1e-12) {
        const double scale = std::sqrt(vx * vx + vy * vy) / length;
        outX = dx * scale;
        outY = dy * scale;
    } else {
        outX = dx;
        outY = dy;
    }
}
