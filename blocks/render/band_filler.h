// The band filler of the cross-line renderers (ridge, ring, snake, star): a
// band is shaded by a sequence of cross lines, each running from a line inside
// the band out to its edge and carrying a ring parameter t. TBandFiller turns
// every cross line into an open ring of points one pixel apart (consecutive
// points are 8-neighbours, found by bisection) and fills the sequence of rings
// into the weight grid with the weight, normal, splat and clamping rules of
// CBandFiller; a point's neighbours across are the neighbouring cross lines
// evaluated at the point's along parameter u. Three kinds of cross line:
//   CSplineLine                  straight segment (ring, snake), optional callback
//   CSplineXYDxDyDdEndx0DdEndy0  cubic leaving its start along a direction (ridge),
//                                optional byte mask
//   CSplineXYDxDyDdx0Ddy0Line2   quintic between two directions (star), callback
// Only three rings and their cross lines are held at a time.
//
// A filler lives inside one render step, on the thread that runs it.
#pragma once

#include <cstdint>

#include "blocks/render/fill_helpers.h"
#include "blocks/render/weight_length_callback.h"

// A straight cross line from (x0, y0) at u = 0 to (x1, y1) at u = 1. Its
// evaluation form is the line itself.
struct CSplineLine {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double t = 0.0;

    using Form = CSplineLine;
    // A line whose rounded chord misses the grid is dropped before sampling.
    static constexpr bool kChordTest = true;
    static constexpr bool kMasked = false;

    bool IsFinite() const;
    Form Prepare() const { return *this; }
    void Position(double u, double& x, double& y) const;
};

// The evaluation form of the curved cross lines: per coordinate the
// coefficients of a0 + a1 u + a2 u^2 + ... + a5 u^5 (unused ones 0).
struct CCrossLinePolynomial {
    double t = 0.0;
    double x[6] = {};
    double y[6] = {};
};

// A cubic that leaves (x0, y0) along the unit direction (nx, ny) with speed
// s x chord, ends at (x1, y1) and has no curvature there.
struct CSplineXYDxDyDdEndx0DdEndy0 {
    double x0 = 0.0;
    double y0 = 0.0;
    double nx = 0.0;
    double ny = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double t = 0.0;
    double s = 1.0;

    struct Form : CCrossLinePolynomial {
        void Position(double u, double& px, double& py) const;
    };
    static constexpr bool kChordTest = false;
    static constexpr bool kMasked = true;

    bool IsFinite() const;
    Form Prepare() const;
};

// A quintic that leaves (x0, y0) along the unit direction (dx0, dy0) with
// speed s0 x chord, reaches (x1, y1) moving along (dx1, dy1) with speed
// s1 x chord, and has no curvature at either end.
struct CSplineXYDxDyDdx0Ddy0Line2 {
    double x0 = 0.0;
    double y0 = 0.0;
    double dx0 = 0.0;
    double dy0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double dx1 = 0.0;
    double dy1 = 0.0;
    double t = 0.0;
    double s0 = 1.0;
    double s1 = 1.0;

    struct Form : CCrossLinePolynomial {
        void Position(double u, double& px, double& py) const;
    };
    static constexpr bool kChordTest = false;
    static constexpr bool kMasked = false;

    bool IsFinite() const;
    Form Prepare() const;
};

// The cross lines are evaluated at every bisection step: inline.
inline void CSplineLine::Position(double u, double& x, double& y) const
{
    x = x0 + (x1 - x0) * u;
    y = y0 + (y1 - y0) * u;
}

inline void CSplineXYDxDyDdEndx0DdEndy0::Form::Position(double u, double& px, double& py) const
{
    const double u2 = u * u;
    const double u3 = u2 * u;
    px = x[0] + x[1] * u + x[2] * u2 + x[3] * u3;
    py = y[0] + y[1] * u + y[2] * u2 + y[3] * u3;
}

inline void CSplineXYDxDyDdx0Ddy0Line2::Form::Position(double u, double& px, double& py) const
{
    const double u2 = u * u;
    const double u3 = u2 * u;
    const double u4 = u3 * u;
    const double u5 = u4 * u;
    px = x[0] + x[1] * u + x[2] * u2 + x[3] * u3 + x[4] * u4 + x[5] * u5;
    py = y[0] + y[1] * u + y[2] * u2 + y[3] * u3 + y[4] * u4 + y[5] * u5;
}

// The points of a cross line at one-pixel steps into `points` (u = v = the
// parameter, valid 1): the start always, then each point an 8-neighbour of the
// one before, found by bisection, until the line's end is reached, no step of
// 1, 0.5 or 0.25 leaves the current cell, or the bisection runs out of
// precision. At most maxPoints points (a line from a damaged file may be
// billions of pixels long).
template <class Form>
void SampleCrossLine(const Form& form, TSegmentArray<CBandPoint>& points, int maxPoints);

// Takes into the grating what a later sequence of fills made in `later` (a
// grating of the same planes, its rectangle within the grating's, filled
// apart from it, each sequence finished), as if that sequence had been
// filled into the grating after what it holds: per plane a cell set directly
// there replaces the cell; a copy replaces a cell not set or a copy from
// farther away, never a cell set directly or a copy from as near. Two
// sequences whose rings do not read the cells meet only through these rules,
// so sequences filled apart and merged in their order give the cells of
// filling them one after another. False, with nothing changed, when the
// later rectangle reaches outside the grating's or the planes differ.
bool MergeLaterFill(CGrating_& grating, const CGrating_& later);
// MergeLaterFill for the grating's rows first .. end - 1 (canvas rows) alone:
// bands of rows apart may be merged at once on threads apart.
bool MergeLaterFillRows(CGrating_& grating, const CGrating_& later, int first, int end);

template <class TCrossLine>
class TBandFiller : public CBandFiller {
public:
    using Form = typename TCrossLine::Form;

    // A ring holds at most this many points.
    static constexpr int kMaxRingPoints = 1 << 16;

    explicit TBandFiller(CGrating_& grating) : CBandFiller(grating) {}

    // Adds the ring of one cross line and fills every ring whose neighbours
    // are known by now. A straight line whose rounded chord misses the grid is
    // ignored before it is sampled, a curved one after it when none of its
    // cells lies inside; so is a line with a value that is not finite. The
    // callback (may be null) sees the ring before it is filled.
    void AddRing(const TCrossLine& line,
                 CWeightLengthCallback* callback = nullptr) requires(!TCrossLine::kMasked)
    {
        Add(line, nullptr, callback, nullptr);
    }
    // AddRing for a line whose points another thread may have sampled ahead:
    // `points` holds what SampleCrossLine gives for the line's form (at most
    // kMaxRingPoints), which the ring takes over; `points` is left with an
    // array to sample the next line into.
    void AddSampledRing(const TCrossLine& line, TSegmentArray<CBandPoint>& points,
                        CWeightLengthCallback* callback) requires(!TCrossLine::kMasked)
    {
        Add(line, nullptr, callback, &points);
    }
    // The same for the masked kind: the mask (may be null) restricts the
    // cells that may be written.
    void AddRing(const TCrossLine& line, const TGrid<uint8_t>* mask) requires TCrossLine::kMasked
    {
        Add(line, mask, nullptr, nullptr);
    }

    // Fills the last ring and clamps every recorded weight into [0, 1].
    void Finish(const TGrid<uint8_t>* mask = nullptr);
    // Finish, then an empty sequence.
    void Reset(const TGrid<uint8_t>* mask = nullptr);

    // Clears both states of every cell of the grid and empties the clamp list.
    void ClearCells();
    // Clears both states of every cell outside the mask's rectangle or whose
    // mask byte is 0.
    void ClearOutsideMask(const TGrid<uint8_t>& mask);

    // The evaluation forms of the cross lines in the three ring slots (ring k
    // in slot k mod 3), and two spares.
    Form forms[3];
    Form spareForms[2];

private:
    void Add(const TCrossLine& line, const TGrid<uint8_t>* mask, CWeightLengthCallback* callback,
             TSegmentArray<CBandPoint>* sampled);
    bool ChordMisses(const TCrossLine& line) const;
    void FillOpenRing(int32_t previous, int32_t k, int32_t next, const TGrid<uint8_t>* mask);
};

extern template class TBandFiller<CSplineLine>;
extern template class TBandFiller<CSplineXYDxDyDdEndx0DdEndy0>;
extern template class TBandFiller<CSplineXYDxDyDdx0Ddy0Line2>;
