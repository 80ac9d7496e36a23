// Curves of control points: the shape of every block. A CCurve is an ordered list
// of CCurvePoint plus a few flags; the smooth shape through the points (splines,
// pixel outlines) is computed in curve_outline.*; the dash pattern of a drawn
// curve is in curve_drawing.*. The class itself is defined in curve.cpp alone.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/stream/object_stream.h"
#include "foundation/containers/segment_array.h"
#include "platform/wide_string.h"

class CCurve;
class CCurveOutline;  // foundation/curve_outline.h
class CCurveSegments; // foundation/curve_outline.h
class CCurveSegment;  // foundation/curve_outline.h

// Point flags.
constexpr int32_t kPointFixed = 1;   // a fixed control point: the user may not delete it
constexpr int32_t kPointAutoTop = 2; // the automatic top point of a hilltop block

// One control point: position and five per-point values that the block types
// interpret in their own ways. A point may follow another point: readers of
// geometry and values then use its follow root (GetFollowRoot), never the
// follower's own fields, which stay untouched while it follows.
class CCurvePoint : public CStreamObject {
public:
    uint8_t moving = 0; // part of the selection being moved, rotated or zoomed
    uint8_t selected = 0;
    uint8_t breakPoint = 0; // the curve is split into segments here
    double x = 0.0;         // canvas units (1.0 = 800 pixels at zoom 1)
    double y = 0.0;
    uint8_t reserved = 0;                   // kept, copied and stored; nothing reads it
    double spare[4] = {0.0, 0.0, 0.0, 0.0}; // kept, copied and stored; nothing reads them
    double width = 0.5;
    double endWidth = 0.5; // width where a segment ends at this break point
    double peakPosition = 0.5;
    double mainWeight = 0.0;
    double asymmetricWidth = 0.5;
    double extraValue = 0.5;
    CCurvePoint* followed = nullptr; // not part of the point record
    int32_t flags = 0;               // kPointFixed, kPointAutoTop
    CCurvePoint* prev = nullptr;     // links of the curve's point list
    CCurvePoint* next = nullptr;

    // Value index k of the block panels: 0 peakPosition, 1 mainWeight, 2 width,
    // 3 asymmetricWidth, 4 extraValue. Null for any other k.
    double* GetValue(int k);

    // The last point of the follow chain (this point when it follows none). A chain
    // that runs into a cycle - which follow links never create, see CFollowList -
    // ends the walk with this point itself.
    CCurvePoint* GetFollowRoot();
    const CCurvePoint* GetFollowRoot() const;

    // Every field but the list links (followed included).
    void CopyValuesFrom(const CCurvePoint& other);

    // The point chunk (104 bytes of fields).
    void Archive(CMyFile& file);
};

// Follow roots of many points (as GetFollowRoot gives them), each chain walked
// once however many points lead into it: the points met on a walk remember
// the root it found. One finder serves a pass over many curves, since a chain
// may run through several; Clear it (or use a new one) once links or points
// may have changed.
class CFollowRootFinder {
public:
    CCurvePoint* Find(CCurvePoint* start);
    void Clear();

private:
    CCurvePoint* Walk(CCurvePoint* start);

    std::unordered_map<const CCurvePoint*, CCurvePoint*> m_known;
    std::vector<CCurvePoint*> m_path;
};

// What a segment panel or a hit record points to: one segment of one curve.
struct CSegmentRef {
    CCurve* curve = nullptr;
    int32_t segment = 0;
};

// The intrusive list of a curve's points.
struct CCurvePointList {
    CCurvePoint* head = nullptr;
    CCurvePoint* tail = nullptr;
    int32_t count = 0;
};

// A named curve of a block (an element of the block's TList<CCurve>).
class CCurve : public CStreamObject {
public:
    // Outline kinds of GetOutline.
    static constexpr int kOutlineBuffer = 0;
    static constexpr int kOutlineIcon = 1;
    static constexpr int kOutlineIcon2 = 2;
    static constexpr int kOutlineTemporary = 3;
    static constexpr int kOwnOutlines = 3;

    CCurve();
    ~CCurve() override;
    CCurve(const CCurve&) = delete;
    // Copies name, open, selected and reserved, then (unless other is this curve)
    // replaces the points by copies of the other's.
    CCurve& operator=(const CCurve& other);

    CCurvePointList points;
    uint8_t moving = 0;
    uint8_t selected = 0;
    CString name;          // blocks find their curves by name ("Border", "Ridge", ...)
    uint8_t open = 0;      // 1: runs from first to last point; 0: closed
    uint8_t reserved = 0;  // kept, copied and stored; nothing reads it
    uint8_t creating = 0;  // being drawn point by point
    uint8_t broken = 0;    // below its minimum number of points
    uint8_t generated = 0; // built by its block itself; neither stored nor copied
    uint8_t segmented = 0; // break points split it into separately parameterised segments
    // The outline caches, one per render buffer of the owning block (kinds 0-2).
    // Owned; created by the constructor in state 1 (rebuild).
    CCurveOutline* outlines[kOwnOutlines] = {nullptr, nullptr, nullptr};
    TSegmentArray<CSegmentRef> segmentRefs;

    // Appends a new point with the default values and returns it.
    CCurvePoint* AddPoint();
    void RemoveAllPoints();
    // Appends copies of the other curve's points (every field but the links).
    void CopyPointsFrom(const CCurve& other);

    // Open when being created or broken, whatever `open` says.
    bool IsOpen() const { return creating != 0 || broken != 0 || open != 0; }

    // The follow root of every point, in order (GetFollowRoot of each). Each
    // chain is walked once however many points lead into it, so a long chain
    // costs linear time, not quadratic.
    std::vector<CCurvePoint*> GetFollowRoots() const;
    // The same through a finder shared with other curves.
    std::vector<CCurvePoint*> GetFollowRoots(CFollowRootFinder& finder) const;

    // Bounds of the follow roots; an empty curve leaves (1e100, 1e100, -1e100, -1e100).
    void GetBounds(double& minX, double& minY, double& maxX, double& maxY) const;
    // The largest width over the follow roots, from 0 (end widths of break points
    // count on segmented curves with several segments or closed curves).
    double GetMaxWidth() const;
    // The largest width of one segment's follow roots, from 0.
    double GetMaxWidthBySegments(int segment);
    // One reference per segment of outline 0 (segmented curves), else one.
    void BuildSegmentRefs();
    // Kinds 0-2: the curve's own caches; kind 3: the next shared temporary, marked
    // for rebuilding; any other kind: null.
    CCurveOutline* GetOutline(int kind);
    // Marks the three own outline caches for rebuilding (state 1).
    void InvalidateOutlines();

    // Splits the curve at its break points. wanted -1: every
    // segment into `segments`; k >= 0: only segment k into `single`; -2: count only.
    // Returns the number of segments.
    int SplitSegments(CCurveSegments* segments, CCurveSegment* single, int wanted);

    // Drawing.
    // Paints outline `kind` (0-3) into `paint` in dash mode 0-4 and, with
    // registerHits, writes the document's curve handlers into the hit records
    // of the samples and of a band across the curve. samplesCopy (or null)
    // receives a copy of the outline's samples; block (or null) gives the
    // outline's options; urgency is an EUpdateUrgency; selectedSegment -1: none.
    void Draw(class CPaintNormal& paint, TSegmentArray<struct CCurveSample>* samplesCopy, int kind,
              class CPointValueUser* block, int dashMode, bool registerHits, int urgency,
              const class CUpdateUrgency* updateUrgency, const struct CRectangle* maskClip,
              int selectedSegment, bool contrast);

    // The curve record (modes 1-4 of the stream).
    void Archive(CMyFile& file);
    // The points chunk of the record.
    void ArchivePoints(CMyFile& file);
};
