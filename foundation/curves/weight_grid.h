// The weight grid a block's render step writes into: per pixel whether the
// block covers it, the weight that later picks its colour and the surface
// normal, each with a state that tells how the value was obtained.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/containers/segment_array.h"
#include "foundation/maths/small_helpers.h"

struct CCurveSample;
struct CRectangle;

// Cell states of the weight grid.
enum EGratingState : int32_t {
    GratingNotSet = 0,
    GratingDirect = 1, // set directly by a render step
    GratingCopied = 2, // copied from a neighbouring directly set cell
    GratingFilled = 3, // filled in along an outline by MarkPoints
};

struct CGratingNormal {
    double x = 0;
    double y = 0;
    double z = 0;
};

// Every field starts at zero, so new cells are deterministic whatever the
// neighbour search copies from them.
struct CGratingCell {
    CGratingNormal normal;
    double weight = 0;
    double secondValue = 0;
    int32_t normalState = 0;
    int32_t weightState = 0;
    int32_t normalDistance = 0;
    int32_t weightDistance = 0;
};

// All of a new cell is zero bytes: rows of cells are cleared in bulk.
template <>
struct TZeroConstructible<CGratingCell> : std::true_type {
};

// What a grating needs of the block being rendered: the gradient set that the
// block's top type selects. The block implements it.
class CGratingOwner {
public:
    virtual void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const = 0;

protected:
    ~CGratingOwner() = default;
};

class CGrating_ : public TGrid<CGratingCell> {
public:
    explicit CGrating_(const CGratingOwner* owner = nullptr);

    // Sizes the grid to the inclusive rectangle, cut to clip when one is given,
    // and clears both states of every cell. False, with nothing changed, when
    // the cut rectangle is empty.
    bool SetRect(int left, int top, int right, int bottom, const CRectangle* clip = nullptr);

    // Takes the other grating's values over the common rectangle where they
    // rank higher: a directly set cell wins over a copied one, a copied one
    // over an unset one; filled cells are never replaced.
    void MergeFrom(const CGrating_& other);

    // Fills unset cells on and beside each outline sample from a neighbour
    // whose normal is set.
    void MarkPoints(const TSegmentArray<CCurveSample>& samples);

    // EaseCurve(branch, a) x EaseCurve(main, b) with the owner's gradient set;
    // without an owner the default set of a block with top type 0.
    double EaseProduct(double a, double b) const;

    // Whether (x, y) lies inside the sized grid.
    bool Contains(int x, int y) const;

    int32_t extent = 0;
    const CGratingOwner* owner;

private:
    void MarkPoint(double x, double y);
    const CGratingCell* FindNormalNeighbour(int x, int y) const;
};
