// Affine transforms of canvas coordinates.
//
// CTransform2D keeps a cheap special form (identity, translation, scaling about
// a centre, rotation about a centre) as long as it can and folds into a general
// 3 x 3 matrix once different operations are combined. CCanvasTransform binds a
// transform to two views: it maps pixels of a source view into pixels of a
// destination view through canvas units.
//
// Plain values: any thread may use them, an object one thread at a time.
#pragma once

#include <cstdint>

class CPaintNormalBase;

// Rounds half away from zero like Round(), but never converts a value that
// does not fit an int: NaN becomes 0 and the result is limited to
// [-kPixelLimit, kPixelLimit], far outside any surface.
constexpr int kPixelLimit = 1 << 30;
int RoundToPixel(double value);

class CTransform2D {
public:
    // Which mapping function applies; the fields of the other forms are neutral.
    enum EMapping : int32_t {
        MappingIdentity = 0,
        MappingTranslation = 1,
        MappingScale = 2,
        MappingRotation = 3,
        MappingMatrix = 4,
    };

    CTransform2D();

    // Maps a point in place with the current mapping.
    void Map(double& x, double& y) const;

    // Each operation is applied after everything composed so far.
    void Scale(double centerX, double centerY, double factor);
    void Rotate(double centerX, double centerY, double angle);
    void Translate(double dx, double dy);

    bool IsIdentity() const { return mapping == MappingIdentity; }

    double translateX;
    double translateY;
    double scaleCenterX;
    double scaleCenterY;
    double scaleFactor;
    double rotateCenterX;
    double rotateCenterY;
    double rotateAngle;
    double matrix[3][3]; // row-major
    EMapping mapping;
    double rotateSin;
    double rotateCos;

private:
    // matrix = n x matrix
    void Premultiply(const double n[3][3]);
    void FoldTranslation(double tx, double ty);
    void FoldScaling(double cx, double cy, double factor);
    void FoldRotation(double cx, double cy, double sine, double cosine);
    // Folds the current special form into the matrix and neutralises its fields.
    void FoldSpecialForm();
};

// Maps source-view pixels to destination-view pixels through canvas units.
class CCanvasTransform {
public:
    enum EPointMapping { PointIdentity, PointCanvas };
    enum EPixelMapping { PixelSingle, PixelStepped };

    // Upper bound of the pixel block one source pixel may cover.
    static constexpr int kMaxStep = 4096;

    CCanvasTransform() = default;

    void Attach(const CTransform2D* transform, const CPaintNormalBase* destination,
                const CPaintNormalBase* source);

    // Doubles in source pixels to doubles in destination pixels.
    void MapPoint(double& x, double& y) const;
    // Integer pixels, rounded half away from zero.
    void MapPixel(int& x, int& y) const;
    // The pixel mapping: the stepped form reports magnifies and the steps, the
    // single form reports no magnification and leaves the steps alone.
    void MapPixel(int& x, int& y, bool& outMagnifies, int& outStepX, int& outStepY) const;

    bool magnifies = false;
    int32_t stepX = 1;
    int32_t stepY = 1;
    EPointMapping pointMapping = PointIdentity;
    EPixelMapping pixelMapping = PixelSingle;
    const CTransform2D* transform = nullptr;
    const CPaintNormalBase* source = nullptr;
    const CPaintNormalBase* destination = nullptr;

private:
    void MapCanvas(double& x, double& y) const;
};

// Maps the direction of the vector (vx, vy) through the canvas transform and
// keeps the vector's length.
void TransformLength(const CCanvasTransform& transform, double& outX, double& outY, double vx, double vy);
