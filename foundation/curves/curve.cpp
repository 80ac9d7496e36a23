/*
 * Keeps a curve as a doubly linked list of points and derives from it its bounds, widths, runs
 * between break points and its drawn image with hit records. Bounds, widths and runs don't read
 * the points directly: GetFollowRoots first replaces each point by the end of its `followed`
 * chain. Drawing works on an outline's samples, which are rebuilt when the outline's state and the
 * urgency demand it. Reading a curve from an archive marks its own outlines through that same
 * state. BuildSegmentRefs has to run before a drawing that registers hits, because Draw hands out
 * addresses of those references.
 */
#include "foundation/curves/curve.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "foundation/curves/curve_drawing.h"
#include "foundation/curves/curve_outline.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/raster/transform.h"
#include "foundation/raster/view_geometry.h"
#include "foundation/threads/background_thread.h"

// ---------------------------------------------------------------------------
// CCurvePoint

double* CCurvePoint::GetValue(int k)
{
    // Returns an address inside the point, so the caller can write through it, and it is valid
    // only as long as the point lives. `endWidth` has no index, and an index outside 0 to 4 gives
    // null.
    switch (k) {
    case 0:
        return &peakPosition;
    case 1:
        return &mainWeight;
    case 2:
        return &width;
    case 3:
        return &asymmetricWidth;
    case 4:
        return &extraValue;
    default:
        return nullptr;
    }
}

namespace {

// Walks `followed` from `start` to the end of its chain. A chain that runs into a
// cycle gives `start` itself. Brent's cycle detection: the walk ends after at most
// about twice the length of the chain plus its cycle, and needs no memory.
template <class Point>
Point* WalkToRoot(Point* start)
{
    // Example: A follows B, B follows C, C follows B. The first step reaches B and moves the mark
    // there, the second reaches C, the third comes back to B, which is the mark, so A is returned.
    Point* p = start;
    Point* mark = start;
    uint64_t power = 1;
    uint64_t steps = 0;
    while (p->followed != nullptr) {
        p = p->followed;
        if (p == mark)
            return start;
        // The mark jumps forward after 1, 2, 4, 8 steps and so on. Sooner or later it lies on the
        // cycle with a stride at least as long as the cycle, and the walk must then meet it again.
        if (++steps == power) {
            mark = p;
            power *= 2;
            steps = 0;
        }
    }
    return p;
}

} // namespace

// Never null: a point that follows nothing is its own root.
CCurvePoint* CCurvePoint::GetFollowRoot()
{
    return WalkToRoot(this);
}

const CCurvePoint* CCurvePoint::GetFollowRoot() const
{
    return WalkToRoot(this);
}

// `prev` and `next` are left out on purpose of the list: the target keeps its place in its own
// curve. `followed` is copied as a pointer, so the copy follows the very point that the source
// follows.
void CCurvePoint::CopyValuesFrom(const CCurvePoint& other)
{
    if (this == &other)
        return;
    moving = other.moving;
    selected = other.selected;
    breakPoint = other.breakPoint;
    x = other.x;
    y = other.y;
    reserved = other.reserved;
    for (int i = 0; i < 4; ++i)
        spare[i] = other.spare[i];
    width = other.width;
    endWidth = other.endWidth;
    peakPosition = other.peakPosition;
    mainWeight = other.mainWeight;
    asymmetricWidth = other.asymmetricWidth;
    extraValue = other.extraValue;
    followed = other.followed;
    flags = other.flags;
}

// The order of these calls is the stored layout, so reading and writing must keep it. The pointers
// `prev`, `next` and `followed` are not stored; the list links come from the curve adding points.
void CCurvePoint::Archive(CMyFile& file)
{
    file.BeginChunk();
    file.Serialize(moving);
    file.Serialize(selected);
    file.Serialize(breakPoint);
    file.Serialize(x);
    file.Serialize(y);
    file.Serialize(reserved);
    for (double& value : spare)
        file.Serialize(value);
    file.Serialize(width);
    file.Serialize(endWidth);
    file.Serialize(peakPosition);
    file.Serialize(mainWeight);
    file.Serialize(asymmetricWidth);
    file.Serialize(extraValue);
    file.Serialize(flags);
    file.EndChunk();
}

// ---------------------------------------------------------------------------
// CCurve

CCurve::CCurve()
{
    // The curve owns these outlines: one is allocated per slot here, and the destructor deletes
    // them.
    for (CCurveOutline*& outline : outlines)
        outline = new CCurveOutline();
}

CCurve::~CCurve()
{
    segmentRefs.RemoveAll();
    for (CCurveOutline*& outline : outlines) {
        delete outline;
        outline = nullptr;
    }
    name.Empty();
    RemoveAllPoints();
}

// The old points are deleted and new ones made, so pointers to this curve's former points are dead
// after an assignment. The outlines and segment references are not copied.
CCurve& CCurve::operator=(const CCurve& other)
{
    name = other.name;
    open = other.open;
    selected = other.selected;
    reserved = other.reserved;
    // On self-assignment, RemoveAllPoints would delete the very points that are about to be
    // copied.
    if (&other != this) {
        RemoveAllPoints();
        CopyPointsFrom(other);
    }
    return *this;
}

// Appends an empty point at the tail and returns it. The list owns it, so the caller must not
// delete it. In an empty list the new point becomes both head and tail.
CCurvePoint* CCurve::AddPoint()
{
    CCurvePoint* point = new CCurvePoint();
    point->prev = points.tail;
    if (points.tail != nullptr)
        points.tail->next = point;
    else
        points.head = point;
    points.tail = point;
    ++points.count;
    return point;
}

void CCurve::RemoveAllPoints()
{
    CCurvePoint* point = points.head;
    while (point != nullptr) {
        // The link must be read before the delete, since it lives in the point being freed.
        CCurvePoint* next = point->next;
        delete point;
        point = next;
    }
    points = CCurvePointList{};
}

void CCurve::CopyPointsFrom(const CCurve& other)
{
    // Count first: copying a curve's points onto itself appends each once.
    const int32_t count = other.points.count;
    const CCurvePoint* source = other.points.head;
    for (int32_t i = 0; i < count && source != nullptr; ++i, source = source->next)
        AddPoint()->CopyValuesFrom(*source);
}

// ---------------------------------------------------------------------------
// CFollowRootFinder

CCurvePoint* CFollowRootFinder::Find(CCurvePoint* start)
{
    // A point that follows nothing is answered at once and takes no entry in the memory.
    if (start->followed == nullptr)
        return start;
    // Remembered roots are returned without walking the links again, so Clear has to be called
    // once links have changed or points have been deleted. A null entry counts as unknown; it only
    // marks points of a walk in progress.
    const auto known = m_known.find(start);
    if (known != m_known.end() && known->second != nullptr)
        return known->second;
    m_path.clear();
    // `start` follows something here, so it can't be the end of a chain. If Walk returns it, the
    // chain ran into a cycle.
    CCurvePoint* root = Walk(start);
    // A chain that runs into a cycle gives each point asked about itself
    // (as GetFollowRoot does): its followers remember themselves.
    const bool cycle = root == start;
    // Replaces the null marks left by Walk. With A to B to C, where C follows nothing, A and B
    // both remember C, and a later Find(B) needs no walk. With A to B to A, each remembers itself.
    for (CCurvePoint* visited : m_path)
        m_known[visited] = cycle ? visited : root;
    return root;
}

void CFollowRootFinder::Clear()
{
    m_known.clear();
    m_path.clear();
}

CCurvePoint* CFollowRootFinder::Walk(CCurvePoint* start)
{
    for (CCurvePoint* q = start;; q = q->followed) {
        // The root itself is not put on the path, so no entry is made for it.
        if (q->followed == nullptr)
            return q;
        const auto found = m_known.find(q);
        if (found != m_known.end()) {
            // Null: q is on this walk's own path. Itself: q leads into a cycle.
            const bool cycle = found->second == nullptr || found->second == q;
            return cycle ? start : found->second;
        }
        // The null mark goes in before the step to the next point; without it a cycle would never
        // be noticed and the loop would not end.
        m_known.emplace(q, nullptr);
        m_path.push_back(q);
    }
}

// Uses a finder that lives for this call only, so its memory can't go stale between calls.
std::vector<CCurvePoint*> CCurve::GetFollowRoots() const
{
    CFollowRootFinder finder;
    return GetFollowRoots(finder);
}

// Gives one root per point in list order, so index i belongs to the curve's point i. Two points
// that follow the same root give it twice. Passing one finder for several curves lets them share
// the chains already walked.
std::vector<CCurvePoint*> CCurve::GetFollowRoots(CFollowRootFinder& finder) const
{
    std::vector<CCurvePoint*> roots;
    // A negative count cast to size_t would turn into a huge reservation.
    roots.reserve(static_cast<size_t>(std::max(points.count, 0)));
    for (CCurvePoint* p = points.head; p != nullptr; p = p->next)
        roots.push_back(finder.Find(p));
    return roots;
}

void CCurve::GetBounds(double& minX, double& minY, double& maxX, double& maxY) const
{
    // A curve without points leaves these values as they are, so a minimum above its maximum means
    // empty. Line widths are not included: points at (2, 5) and (7, 1) give 2, 1, 7, 5.
    minX = minY = 1e100;
    maxX = maxY = -1e100;
    for (const CCurvePoint* root : GetFollowRoots()) {
        minX = std::min(minX, root->x);
        minY = std::min(minY, root->y);
        maxX = std::max(maxX, root->x);
        maxY = std::max(maxY, root->y);
    }
}

double CCurve::GetMaxWidth() const
{
    // `endWidth` matters only at break points of a segmented curve that has several references or
    // is closed. The number of references is the one left by the last BuildSegmentRefs.
    const bool endWidthsCount = segmented != 0 && (segmentRefs.GetCount() > 1 || open == 0);
    double result = 0.0;
    for (const CCurvePoint* root : GetFollowRoots()) {
        result = std::max(result, root->width);
        if (endWidthsCount && root->breakPoint != 0)
            result = std::max(result, root->endWidth);
    }
    return result;
}

double CCurve::GetMaxWidthBySegments(int segment)
{
    CCurveSegment single;
    // The negative test must come first, because SplitSegments takes -1 to mean all segments. It
    // returns the total number of runs, so a total not above `segment` means there is no such run.
    if (segment < 0 || SplitSegments(nullptr, &single, segment) <= segment)
        return 0.0;
    const int count = single.points.GetCount();
    double result = 0.0;
    for (int index = 0; index < count; ++index) {
        const CCurvePoint* root = single.points[index];
        if (root == nullptr)
            continue;
        const bool first = index == 0;
        const bool last = index == count - 1;
        // A run leaves its first point with `width` and reaches its last with `endWidth`; points
        // between count with both. For three points that is `width` of 0 and 1 and `endWidth` of 1
        // and 2. A lone point is first and last, so both its widths count.
        if (first || !last)
            result = std::max(result, root->width);
        if (last || !first)
            result = std::max(result, root->endWidth);
    }
    return result;
}

void CCurve::BuildSegmentRefs()
{
    // The outlines of one curve are built on several threads at once (a
    // block's canvas and thumbnail render concurrently, each under its own
    // buffer lock): the references are rewritten under one lock, and only
    // when they change, so that builds of an unchanged curve write nothing.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // There is at least one reference, even before the first outline has been built or when the
    // curve is not segmented.
    int count = 1;
    if (segmented != 0 && outlines[0] != nullptr && outlines[0]->segmentCount > 0)
        count = outlines[0]->segmentCount;
    // The references are right when their number fits and entry i holds this curve and the number
    // i.
    bool same = segmentRefs.GetCount() == count;
    if (same) {
        segmentRefs.ForEach([&](const CSegmentRef& ref, int index) {
            same = same && ref.curve == this && ref.segment == index;
        });
    }
    if (same)
        return;
    // Mostly one reference: not a whole first segment (16 KiB) per curve.
    segmentRefs.ReserveCompact(count);
    segmentRefs.SetSize(count);
    segmentRefs.ForEach([this](CSegmentRef& ref, int index) {
        ref.curve = this;
        ref.segment = index;
    });
}

// Kinds below kOwnOutlines give outlines owned by this curve. A temporary one comes from
// CCurveOutline and is not the curve's to delete. Other kinds give null, which callers must check.
CCurveOutline* CCurve::GetOutline(int kind)
{
    if (kind >= 0 && kind < kOwnOutlines)
        return outlines[kind];
    if (kind == kOutlineTemporary)
        return CCurveOutline::NextTemporary();
    return nullptr;
}

void CCurve::InvalidateOutlines()
{
    // Only the state changes; the outline objects stay, so pointers from GetOutline remain valid.
    // Temporary outlines are not reached.
    for (CCurveOutline* outline : outlines) {
        if (outline != nullptr)
            outline->state = 1;
    }
}

void CCurve::ArchivePoints(CMyFile& file)
{
    // Same number of points: the point objects (and their addresses) stay.
    ArchiveOwnedRecords(
        file, points.count, points.head, [](CCurvePoint* p) { return p->next; },
        [this] { RemoveAllPoints(); }, [this] { return AddPoint(); });
}

void CCurve::Archive(CMyFile& file)
{
    // The points are stored ahead of the curve's own fields, and this order is the layout.
    // Outlines and segment references are not stored, as they can be derived again.
    file.BeginChunk();
    ArchivePoints(file);
    file.Serialize(moving);
    file.Serialize(selected);
    file.SerializeString(name);
    file.Serialize(open);
    file.Serialize(reserved);
    file.Serialize(creating);
    file.Serialize(broken);
    file.Serialize(segmented);
    file.EndChunk();
    if (file.mode == CMyFile::kModeRead)
        InvalidateOutlines();
}

// ---------------------------------------------------------------------------
// Segments of a curve

namespace {

// Collects runs while a curve is split.
class CRunCollector {
public:
    // With `wanted` -1 each run goes into `segments`; with 0 or more only the run of that number
    // goes into `single`. If the matching pointer is null, runs are merely counted.
    CRunCollector(CCurveSegments* segments, CCurveSegment* single, int wanted)
        : segments_(segments), single_(single), wanted_(wanted)
    {
    }

    void Start(int firstIndex, bool openRun)
    {
        // Counted even when the run is not collected, so Count gives the total whichever output
        // was asked for.
        ++count_;
        current_ = nullptr;
        const int number = count_ - 1;
        if (wanted_ == -1 && segments_ != nullptr) {
            current_ = segments_->AddNew();
        } else if (wanted_ >= 0 && number == wanted_ && single_ != nullptr) {
            current_ = single_;
        }
        if (current_ != nullptr) {
            current_->openRun = openRun ? 1 : 0;
            current_->firstIndex = firstIndex;
            // A curve can bring a run per point: a run's list takes what it holds.
            current_->points.ReserveCompact(1);
        }
    }
    void Append(CCurvePoint* point)
    {
        if (current_ != nullptr)
            current_->points.Add(point);
    }
    // Drops the run just started (the closing visit of the first break point).
    void DropLast()
    {
        // Undoes Start for both outputs: the list loses its last entry, or `single` is emptied if
        // it had received this run. Appending then does nothing until the next Start.
        const int number = count_ - 1;
        if (wanted_ == -1 && segments_ != nullptr && current_ != nullptr)
            segments_->RemoveLast();
        else if (current_ != nullptr && number == wanted_)
            current_->Clear();
        current_ = nullptr;
        --count_;
    }
    int Count() const { return count_; }

private:
    CCurveSegments* segments_;
    CCurveSegment* single_;
    int wanted_;
    CCurveSegment* current_ = nullptr;
    int count_ = 0;
};

} // namespace

int CCurve::SplitSegments(CCurveSegments* segments, CCurveSegment* single, int wanted)
{
    // The outputs are emptied before the early return for a curve without points, so no runs of an
    // earlier call remain.
    if (wanted == -1 && segments != nullptr)
        segments->RemoveAll();
    if (wanted >= 0 && single != nullptr)
        single->Clear();

    // Runs hold the roots, not the curve's own points, while `firstIndex` counts in the curve's
    // point list.
    const std::vector<CCurvePoint*> roots = GetFollowRoots();
    const int n = static_cast<int>(roots.size());

    CRunCollector runs(segments, single, wanted);
    // No points: no segments (and therefore no samples).
    if (n == 0)
        return 0;
    if (n == 1) {
        runs.Start(0, IsOpen());
        runs.Append(roots[0]);
        return runs.Count();
    }
    // A break point ends one run and begins the next, so it belongs to both: five points with a
    // break at 2 give 0 1 2 and 2 3 4. Breaks at either end are ignored, since they would split
    // off a run of a single point.
    if (IsOpen()) {
        runs.Start(0, true);
        for (int i = 0; i < n; ++i) {
            runs.Append(roots[i]);
            if (roots[i]->breakPoint != 0 && i != 0 && i != n - 1) {
                runs.Start(i, true);
                runs.Append(roots[i]);
            }
        }
        return runs.Count();
    }

    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (roots[i]->breakPoint != 0) {
            first = i;
            break;
        }
    }
    // A closed curve without break points is a single closed run, and its first point is not
    // repeated at the end.
    if (first < 0) {
        runs.Start(0, false);
        for (int i = 0; i < n; ++i)
            runs.Append(roots[i]);
        return runs.Count();
    }
    // Goes once round from the first break point and ends on it again. Four points with breaks at
    // 1 and 3 give 1 2 3 and 3 0 1. With a single break, one open run begins and ends at the same
    // point.
    runs.Start(first, true);
    runs.Append(roots[first]);
    for (int step = 1; step <= n; ++step) {
        const int i = (first + step) % n;
        runs.Append(roots[i]);
        if (roots[i]->breakPoint != 0) {
            runs.Start(i, true);
            // Step n always lands on the first break point, whose run has already been collected,
            // so the run just started there is taken back.
            if (step == n) {
                runs.DropLast();
            } else {
                runs.Append(roots[i]);
            }
        }
    }
    return runs.Count();
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Whether the outline must be rebuilt before drawing, by its state and the
// urgency of the request.
bool NeedsRebuild(int32_t state, EUpdateUrgency urgency, const CUpdateUrgency* updateUrgency)
{
    // A draft is content with an approximate outline; other requests need a built one. The
    // exception is a held update, for which an approximate outline will do for now.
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
    // These handlers carry argument 0 until the sample loop replaces it with the reference of each
    // sample's segment.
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
            // Without a block the outline is set up here: it must know whether the curve is open
            // and which curve it belongs to before Build runs.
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
    // Example: runs of 3, 0 and 2 samples. Samples 0 to 2 use up run 0, then the loop below passes
    // over the empty run 1, and samples 3 and 4 belong to run 2.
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
            // The colour is derived from the pixel already on the surface, so it has to be read
            // before this sample is painted.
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
            // Only the buffer outline gets references, and only for segment numbers within the
            // list; other samples register with argument 0. The address points into `segmentRefs`,
            // not to a copy.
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
            // The squares wait until the loop is done: painted here, they would cover neighbouring
            // pixels from which later samples still take their contrast colour.
            if (emphasised)
                dots.Add(CCurvePixel{x, y, red, green, blue});
            paint.SetPixel(x, y, red, green, blue, alpha);
        } else {
            // Gaps between dashes paint nothing but still answer to the mouse.
            paint.SetObjectInfoAt(x, y);
        }

        // The invisible hit band across the curve.
        for (int step = -band; step <= band; ++step) {
            // Steps sideways along (uy, -ux), half a unit at a time. For a direction of (1, 0), py
            // 10 and a band of 4, the rows run from 8 to 12 before scrolling.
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
    // SetColor below changes the surface's current colour, which the caller expects to find
    // unchanged.
    const CRgba saved = paint.color;
    dots.ForEach([&paint](const CCurvePixel& dot) {
        paint.SetColor(dot.red, dot.green, dot.blue, 255);
        paint.FillRect(CRectangle{dot.x - 1, dot.y - 1, dot.x + 1, dot.y + 1});
    });
    paint.color = saved;
}
