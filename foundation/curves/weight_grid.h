// The weight grid a block's render step writes into: per pixel whether the
// block covers it, the weight that later picks its colour and the surface
// normal, each with a state that tells how the value was obtained.
//
// The grid is stored by planes, one value of every cell per plane, so that a
// pass touches only what it needs: the states and the weights always; the
// normals, the second values and the copy distances only when the render asks
// for them. Sizing clears the states and nothing else: a cell's values
// are undefined until the render writes them, and rows and cells stay
// allocated for the next render. A thread keeps its gratings between renders
// (CGratingLease), up to a bound, so a render does not allocate and fault in
// its grid afresh; a grid that would exceed what memory allows is refused.
//
// A grating is used by one thread at a time: the thread that renders the block.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The planes a render may ask for beyond the states and the weights.
enum EGratingPlane : uint32_t {
    GratingPlaneNormals = 1,
    GratingPlaneSecondValues = 2,
    GratingPlaneDistances = 4,
    GratingPlanesAll = 7,
};

// A plain record (no member initialisers): planes grow without writing it.
struct CGratingNormal {
    double x;
    double y;
    double z;
};

// The two states of a cell (EGratingState values, or a block type's own
// small codes), side by side: a pass that reads one mostly reads or writes
// the other too. A byte each keeps the plane that every pass reads small.
struct CGratingStates {
    uint8_t normal;
    uint8_t weight;
};

// The squared step distances of the copies that set the normal and the
// weight in state 2 (the band helpers): at most 3^2 + 3^2, so a byte each
// keeps the plane the splats read beside the states small.
struct CGratingDistances {
    uint8_t normal;
    uint8_t weight;
};

// Every plane's value of one cell (At): for tests and passes that visit a few
// cells. The values of a plane not in use live in one spare cell.
struct CGratingCellRef {
    CGratingNormal& normal;
    double& weight;
    double& secondValue;
    uint8_t& normalState;
    uint8_t& weightState;
    uint8_t& normalDistance;
    uint8_t& weightDistance;
};

// One value of every cell as rows of segmented arrays. A plane only grows:
// rows and cells, once allocated, stay for later renders and keep what they
// held.
template <class T>
class TGratingPlane {
public:
    static_assert(std::is_trivially_default_constructible_v<T>, "planes grow without writing their cells");

    // At least `height` rows of at least `width` cells, each row's cells in
    // one block (a row that grows wider moves once).
    void Reserve(int width, int height)
    {
        if (rows.GetCount() < height)
            rows.SetSize(height);
        for (int r = 0; r < height; ++r) {
            TSegmentArray<T>& row = rows[r];
            if (row.GetCount() < width) {
                cells += width - row.GetCount();
                row.ReserveContiguous(width);
                row.SetSize(width);
            }
        }
    }
    void Release()
    {
        rows.RemoveAll();
        cells = 0;
    }
    // Bytes of the cells held.
    std::size_t HeldBytes() const { return static_cast<std::size_t>(cells) * sizeof(T); }

    TSegmentArray<T>& Row(int r) { return rows[r]; }
    const TSegmentArray<T>& Row(int r) const { return rows[r]; }

    TSegmentArray<TSegmentArray<T>> rows;
    int64_t cells = 0;
};

// What a grating needs of the block being rendered: the gradient set that the
// block's top type selects, and whether its buffer is made from the normals'
// values (or only from the weights and from which cells have a normal). The
// block implements it.
class CGratingOwner {
public:
    virtual void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const = 0;
    virtual bool ReadsNormalValues() const { return true; }

protected:
    ~CGratingOwner() = default;
};

// Whether a grid of width x height cells of cellBytes each stays within what
// memory allows one grid of a render: an eighth of the physical memory, and
// never more than 1 GiB.
bool GridFitsMemory(int64_t width, int64_t height, std::size_t cellBytes);

class CGrating_ {
public:
    explicit CGrating_(const CGratingOwner* owner = nullptr);

    // Sizes the grid to the inclusive rectangle, cut to clip when one is given,
    // with the planes asked for (EGratingPlane bits) beside the states and the
    // weights, and clears both states of every cell. False, with nothing
    // changed, when the cut rectangle is empty; false with a log line when the
    // grid would exceed what memory allows (GridFitsMemory).
    bool SetRect(int left, int top, int right, int bottom, const CRectangle* clip = nullptr,
                 uint32_t planes = GratingPlanesAll);

    // Whether the last SetRect asked for the plane.
    bool HasPlane(EGratingPlane plane) const { return (planes & plane) != 0; }

    // Takes the other grating's values over the common rectangle where they
    // rank higher: a directly set cell wins over a copied one, a copied one
    // over an unset one; filled cells are never replaced. Normals are merged
    // when both gratings hold them.
    void MergeFrom(const CGrating_& other);

    // Fills unset cells on and beside each outline sample from a neighbour
    // whose normal is set. Needs the normals plane.
    void MarkPoints(const TSegmentArray<CCurveSample>& samples);

    // EaseCurve(branch, a) x EaseCurve(main, b) with the owner's gradient set;
    // without an owner the default set of a block with top type 0.
    double EaseProduct(double a, double b) const;
    // The gradient set EaseProduct uses, for a pass that eases many values
    // with it and forms their products with EaseProductOf.
    void GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const;
    // The product of a value of the branch curve and one of the main curve,
    // as EaseProduct forms it: of two NaN factors, the main curve's NaN.
    static double EaseProductOf(double branchEase, double mainEase)
    {
        return std::isnan(mainEase) ? mainEase : branchEase * mainEase;
    }

    // Whether (x, y) lies inside the sized grid.
    bool Contains(int x, int y) const
    {
        return height > 0 && x >= left && x <= right && y >= top && y <= bottom;
    }

    // Cells at canvas column x, line y. Not checked: (x, y) must lie inside
    // and the plane must be in use.
    CGratingStates& StatesAt(int x, int y) { return states.rows[y - top][x - left]; }
    const CGratingStates& StatesAt(int x, int y) const { return states.rows[y - top][x - left]; }
    double& WeightAt(int x, int y) { return weights.rows[y - top][x - left]; }
    const double& WeightAt(int x, int y) const { return weights.rows[y - top][x - left]; }
    CGratingNormal& NormalAt(int x, int y) { return normals.rows[y - top][x - left]; }
    const CGratingNormal& NormalAt(int x, int y) const { return normals.rows[y - top][x - left]; }
    double& SecondValueAt(int x, int y) { return secondValues.rows[y - top][x - left]; }
    CGratingDistances& DistancesAt(int x, int y) { return distances.rows[y - top][x - left]; }
    CGratingCellRef At(int x, int y);

    // Bytes held by all planes.
    std::size_t HeldBytes() const;
    // The grid becomes empty (no rectangle, no planes in use); the planes stay
    // allocated for the next SetRect.
    void Clear();
    // Clear, and every plane is freed.
    void Release();

    // The rectangle of the last successful SetRect (inclusive bounds).
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t extent = 0;
    const CGratingOwner* owner;
    uint32_t planes = 0;

    // Row r of a plane is line top + r; its cells 0 .. width - 1 are the grid's.
    TGratingPlane<CGratingStates> states;
    TGratingPlane<double> weights;
    TGratingPlane<CGratingNormal> normals;
    TGratingPlane<double> secondValues;
    TGratingPlane<CGratingDistances> distances;

private:
    void MarkPoint(double x, double y);
    bool FindNormalNeighbour(int x, int y, int& foundX, int& foundY) const;
    std::size_t BytesPerCell(uint32_t withPlanes) const;

    CGratingNormal m_spareNormal{};
    double m_spareSecondValue = 0;
    CGratingDistances m_spareDistances{};
};

// A grating kept by the calling thread between renders: the lease takes one
// of the thread's kept gratings (or a new one), bound to the owner, and gives
// it back when it ends. The thread keeps what it was given back as long as
// all it keeps stays within kKeptBytes; a grating beyond that is freed. Leases
// nest: a render inside a render gets a grating of its own.
class CGratingLease {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

    explicit CGratingLease(const CGratingOwner* owner);
    ~CGratingLease();
    CGratingLease(const CGratingLease&) = delete;
    CGratingLease& operator=(const CGratingLease&) = delete;

    CGrating_& operator*() const { return *m_grating; }
    CGrating_* operator->() const { return m_grating.get(); }

    // Bytes the calling thread keeps in gratings not leased at the moment.
    static std::size_t KeptBytes();
    // Frees the gratings the calling thread keeps (after renders far larger
    // than the next ones will be).
    static void FreeKept();

private:
    std::unique_ptr<CGrating_> m_grating;
};
