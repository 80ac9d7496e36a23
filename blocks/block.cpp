/*
 * Gives blocks their base behaviour: the defaults that types override, the stored record,
 * selection and bounds, and above all the way from curves to pixels. UpdateBuffer renders the
 * curves into one of the block's buffers, and PaintBuffer later turns that buffer into surface
 * pixels or paint cells; it refuses a buffer still marked BufferMustRender, so the update has to
 * come first. GetBuffer and GetLock pair each target with its buffer and lock, and both steps take
 * that lock for themselves. Canvas renders also leave their cost in draftScale, from which the
 * next draft's reduction is chosen. The last functions adjust a pair of colours when its linking
 * options change.
 */
#include "blocks/block.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blocks/block_type.h"
#include "blocks/buffer_budget.h"
#include "blocks/document_services.h"
#include "blocks/render/block_rendering.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/bmp_data_uri.h"
#include "foundation/raster/view_geometry.h"
#include "platform/format.h"
#include "platform/allocator_settings.h"

namespace {

// GetGradientSet reads set 1 when topType is 1 and set 0 for any other value, so the two halves
// are the defaults of two different top types.
void SetDefaultGradientSets(CGradientSet (&sets)[2])
{
    sets[0].main = CEaseCurveRecord{0, 4.0};
    sets[0].branch = CEaseCurveRecord{1, 8.0};
    sets[1].main = CEaseCurveRecord{1, 8.0};
    sets[1].branch = CEaseCurveRecord{2, 16.0};
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CBlock::CBlock() : lightX(std::sqrt(0.5)), lightY(std::sqrt(0.5))
{
    // Calls the helper rather than the virtual SetDefaultSettings: a virtual call in a base
    // constructor would not reach a derived override. A type's own defaults therefore apply only
    // once SetDefaultSettings is called on the finished object.
    SetDefaultGradientSets(gradientSets);
}

CBlock::~CBlock()
{
    // UpdateBuffer registers the block with the budget through Note. Without this call the budget
    // could go on to free the buffer of a block that is gone.
    CRenderBufferBudget::Get().Forget(*this);
}

// ---------------------------------------------------------------------------
// Default virtual operations

bool CBlock::UsesPointPeakPosition(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointMainWeight(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointWidth(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointAsymmetricWidth(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointFifthValue(const CCurve*) const
{
    return false;
}
double CBlock::GetDefaultPointWidth() const
{
    return 0.5;
}
void CBlock::SetDefaultSettings(CGradientSet (&sets)[2])
{
    // Fills the array it is given; the block's own gradientSets change only when the caller passes
    // exactly that member.
    SetDefaultGradientSets(sets);
}
bool CBlock::HasMainGradient() const
{
    return true;
}
bool CBlock::HasBranchGradient() const
{
    return true;
}
void CBlock::OnEdited() {}

void CBlock::SettleDerivedPoints() {}
double CBlock::GetMargin(double) const
{
    // A margin of 0 makes GetBoundingBox return the bare extent of the points.
    return 0.0;
}
bool CBlock::KeepsSnapshot() const
{
    return false;
}
bool CBlock::IsShapeInvalid(CBlockDocument*)
{
    return false;
}
bool CBlock::AllowsBreakPoint(const CCurve*) const
{
    return false;
}
bool CBlock::BuildBlockPanel(CBlockDocument*)
{
    return false;
}
bool CBlock::BuildCurvePanel(CBlockDocument*, CCurve*)
{
    return false;
}
bool CBlock::BuildSegmentPanel(CBlockDocument*, CCurve*, int32_t)
{
    return false;
}
bool CBlock::BuildPointPanel(CBlockDocument*, CCurve*, CCurvePoint*)
{
    return false;
}
bool CBlock::BuildSparePanel(CBlockDocument*, CCurve*, CCurvePoint*)
{
    return false;
}
bool CBlock::BuildSegmentPointPanel(CBlockDocument*, CCurve*, CCurvePoint*, int32_t)
{
    return false;
}
bool CBlock::HasTwoColors() const
{
    return true;
}
bool CBlock::HasColorModes() const
{
    return true;
}
bool CBlock::RenderBufferDirect(CBlockBuffer&, const CPaintNormalBase&, CBackgroundThreadPaintBase*,
                                EBufferObject, EUpdateUrgency, const CUpdateUrgency*, const CRectangle*,
                                bool&)
{
    // False means that the type has no renderer of its own. UpdateBuffer then ignores the `direct`
    // argument and renders through the grating.
    return false;
}
double CBlock::GetDraftReduction() const
{
    // This is the least reduction of a canvas draft: CDraftScale::Choose may reduce further but
    // not less.
    return kDraftReduction;
}
bool CBlock::HasSecondChannel() const
{
    return false;
}
void CBlock::AdjustColorByWeight(uint8_t&, uint8_t&, uint8_t&, uint8_t&, double) const {}
void CBlock::BeforeMirrorHorizontal() {}
void CBlock::BeforeMirrorVertical() {}

// State 0 is a curve that can be rendered. A closed, finished, unbroken curve needs 3 points, and
// with 2 it gives 1. An open, unfinished or broken curve needs only 2 points and gives 2 below
// that; from 2 points on it gives 1 if broken and 0 otherwise. A null curve gives 1.
int32_t CBlock::GetCurveState(const CCurve* curve) const
{
    if (curve == nullptr)
        return 1;
    const int32_t points = curve->points.count;
    if (curve->open == 0 && curve->creating == 0 && curve->broken == 0)
        return points >= 3 ? 0 : 1;
    if (points < 2)
        return 2;
    return curve->broken != 0 ? 1 : 0;
}

// State 3 counts as usable although CBlock::GetCurveState does not return it.
bool IsCurveStateUsable(int32_t state)
{
    return state == 0 || state == 3;
}

void CBlock::GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const
{
    const CGradientSet& set = gradientSets[topType == 1 ? 1 : 0];
    main = set.main;
    branch = set.branch;
}

// Tests the same condition as GetGradientSet does for its second set; keep the two in step.
bool CBlock::ReadsNormalValues() const
{
    return topType == 1;
}

// ---------------------------------------------------------------------------
// Type names and creation

const char16_t* CBlock::TypeNameOf(int32_t code)
{
    const CBlockTypeInfo* type = FindBlockType(code);
    return type != nullptr ? type->storedName : nullptr;
}

int32_t CBlock::TypeCodeOf(const CString& typeName)
{
    const CBlockTypeInfo* type = FindBlockType(typeName);
    // Code 0 stands for "no such type", which CreateFromTypeName relies on, so no real type may
    // use it.
    return type != nullptr ? type->code : 0;
}

// An unknown type code leaves `out` as the caller passed it, so a caller that expects an empty
// string must clear it first.
void CBlock::GetTypeName(CString& out) const
{
    if (const char16_t* typeName = TypeNameOf(typeCode))
        out = typeName;
}

// The name is checked before the document: an unknown name throws even without a document, while a
// known name without one gives null. What is thrown is the value FormatText returns, so a handler
// has to catch that type.
CBlock* CBlock::CreateFromTypeName(const CString& typeName, CBlockDocument* document)
{
    const int32_t code = TypeCodeOf(typeName);
    if (code == 0)
        throw FormatText(u"\"%s\" not recognized block type!", typeName);
    if (document == nullptr)
        return nullptr;
    CBlock* block = document->AddNewBlock(code);
    if (block != nullptr)
        block->typeCode = code;
    return block;
}

CBlock* CBlock::CreateFromTypeName(const CString& typeName)
{
    return CreateFromTypeName(typeName, CBlockDocument::GetCurrent());
}

// ---------------------------------------------------------------------------
// Geometry and selection

void CBlock::GetBoundingBox(double& left, double& top, double& right, double& bottom) const
{
    // The box starts inside out, so that the first point sets all four sides. A block without
    // points keeps left above right, which is how a caller can recognise an empty box.
    left = top = 1e100;
    right = bottom = -1e100;
    // One finder for the whole block: a chain of followers is walked once,
    // not once for each of its points.
    CFollowRootFinder roots;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        // The box is measured over the follow roots of the curve's points, not over the
        // coordinates stored in the points themselves.
        for (const CCurvePoint* root : curve->GetFollowRoots(roots)) {
            left = std::min(left, root->x);
            right = std::max(right, root->x);
            top = std::min(top, root->y);
            bottom = std::max(bottom, root->y);
        }
    }
    // The margin depends on the longer side and is added on all four. A box 0.4 wide and 0.1 high
    // asks for GetMargin(0.4) and also grows by that amount above and below.
    const double m = GetMargin(std::max(right - left, bottom - top));
    if (m != 0.0) {
        left -= m;
        top -= m;
        right += m;
        bottom += m;
    }
}

namespace {

// This is the closed case of GetCurveState without its point count: a closed curve of one point is
// plain here but not usable for rendering.
bool IsPlain(const CCurve* curve)
{
    return curve->open == 0 && curve->creating == 0 && curve->broken == 0;
}

} // namespace

// Only the head is looked at. With an open first curve and a closed second one this gives null,
// while CountPlainCurves gives 1.
CCurve* CBlock::FirstPlainCurve() const
{
    return head != nullptr && IsPlain(head) ? head : nullptr;
}

int32_t CBlock::CountPlainCurves() const
{
    int32_t n = 0;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        if (IsPlain(curve))
            ++n;
    }
    return n;
}

// Returns how many selection flags changed, counting the block and its points but not the curves.
// Selecting an unselected block with one curve of three unselected points returns 4; doing it
// again returns 0.
int32_t CBlock::SetSelected(bool select)
{
    int32_t changed = selected != select ? 1 : 0;
    selected = select;
    const uint8_t flag = select ? 1 : 0;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        curve->selected = flag;
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            if (p->selected != flag)
                ++changed;
            p->selected = flag;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// The block record

void CColorPair::Archive(CMyFile& file)
{
    // The order of these calls is the stored layout, for reading as well as writing, so a field
    // moved here makes existing records read wrongly.
    file.Serialize(first.red);
    file.Serialize(first.green);
    file.Serialize(first.blue);
    file.Serialize(first.alpha);
    file.Serialize(second.red);
    file.Serialize(second.green);
    file.Serialize(second.blue);
    file.Serialize(second.alpha);
    for (uint8_t& option : options)
        file.Serialize(option);
}

void CBlock::ArchiveCurves(CMyFile& file)
{
    ArchiveOwnedRecords(
        file, count, head, [](CCurve* curve) { return GetNext(curve); }, [this] { RemoveAll(); },
        [this] { return AddNew(); });
}

// Runs once per mode. Reading fills the entries with what the record holds for each pointer, and
// the resolve pass turns them into blocks. Between those two passes no entry may be followed.
void CBlock::ArchiveTargets(CMyFile& file)
{
    file.BeginChunk();
    if (file.mode == CMyFile::kModeWrite) {
        int32_t n = targets.count;
        file.Serialize(n);
        for (auto* node = targets.head; node != nullptr; node = node->next)
            file.ArchivePointer(node->item);
    } else if (file.mode == CMyFile::kModeRead) {
        int32_t n = 0;
        // The old list is dropped only after the count has been accepted, so a failed count leaves
        // it as it was.
        if (file.SerializeCount(n, 4)) {
            targets.RemoveAll();
            for (int32_t i = 0; i < n; ++i)
                file.ArchivePointer(targets.AddTailNode()->item);
        }
    } else if (file.mode == CMyFile::kModeResolve) {
        bool lost = false;
        for (auto* node = targets.head; node != nullptr; node = node->next) {
            file.ArchivePointer(node->item);
            lost = lost || node->item == nullptr;
        }
        // An id that stands for no block leaves no entry behind: every user of
        // the list may rely on its entries pointing to blocks.
        if (lost) {
            // The survivors are gathered first and the list is then rebuilt in the same order: A,
            // null, B becomes A, B.
            TSegmentArray<CBlock*> kept;
            for (auto* node = targets.head; node != nullptr; node = node->next) {
                if (node->item != nullptr)
                    kept.Add(node->item);
            }
            targets.RemoveAll();
            kept.ForEach([this](CBlock* block) { targets.AddTailNode()->item = block; });
        }
    }
    file.EndChunk();
}

// One sequence serves reading, writing and resolving, so the order of the calls below is the
// record's format. Chunks nest: the targets open their own inside the block's.
void CBlock::Archive(CMyFile& file)
{
    file.BeginChunk();
    ArchiveCurves(file);
    file.Serialize(moving);
    // The selection flag is atomic and cannot be handed over as a plain bool, hence the local
    // copy. When writing, the store after it puts back the value just read.
    bool selectedFlag = selected.load();
    file.Serialize(selectedFlag);
    selected = selectedFlag;
    file.Serialize(visible);
    file.Serialize(spareFlag1);
    file.Serialize(spareFlag2);
    file.SerializeString(name);
    ArchiveTargets(file);
    file.Serialize(colorMode);
    colorPair.Archive(file);
    file.Serialize(hue);
    file.Serialize(hueStrength);
    file.Serialize(brighten);
    file.Serialize(brightness);
    dyePair.Archive(file);
    file.Serialize(transparency1);
    file.Serialize(transparency2);
    file.Serialize(topType);
    file.Serialize(lightX);
    file.Serialize(lightY);
    // The sets are stored interleaved, not one after the other: both main types, both main
    // parameters, then the same for the branches.
    file.Serialize(gradientSets[0].main.type);
    file.Serialize(gradientSets[1].main.type);
    file.Serialize(gradientSets[0].main.parameter);
    file.Serialize(gradientSets[1].main.parameter);
    file.Serialize(gradientSets[0].branch.type);
    file.Serialize(gradientSets[1].branch.type);
    file.Serialize(gradientSets[0].branch.parameter);
    file.Serialize(gradientSets[1].branch.parameter);
    // Like the targets, the mask may be followed only after the resolve pass.
    file.ArchivePointer(mask);
    file.Serialize(maskMode);
    file.Serialize(maskDisabled);
    file.EndChunk();
    if (file.mode == CMyFile::kModeRead) {
        // Nothing rendered before the read belongs to what was read.
        {
            CCriticalSectionLock lock(renderLock);
            renderBuffer.state = BufferMustRender;
        }
        // The inner scope has already released renderLock here, so the two locks are taken one
        // after the other and never held together.
        CCriticalSectionLock lock(iconLock);
        iconBuffer.state = BufferMustRender;
    }
}

namespace {

// The rebuild of a colour in the HSL model with some components replaced.
CRgba WithHsl(const CRgba& colour, double hue, double saturation, double lightness)
{
    // Starting from a copy keeps the alpha, as only red, green and blue are handed to the
    // conversion.
    CRgba result = colour;
    HslToRgb(hue, saturation, lightness, result.red, result.green, result.blue);
    return result;
}

void ToHsl(const CRgba& colour, double& hue, double& saturation, double& lightness)
{
    RgbToHsl(colour.red, colour.green, colour.blue, hue, saturation, lightness);
}

uint8_t Average(uint8_t a, uint8_t b)
{
    // The sum is worked out as an int, so it cannot overflow a byte, and the shift rounds down:
    // 255 and 254 give 509, then 254.
    return static_cast<uint8_t>((a + b) >> 1);
}

// Turns any non-zero byte into true, so that flags stored as 1 and as 2 compare as equal.
bool Flag(uint8_t value)
{
    return value != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers and rendering

CBlockBuffer* CBlock::GetBuffer(EBufferObject target)
{
    // The icon and its cells are two targets over one buffer, so rendering either replaces what
    // the other would paint. GetLock groups them in the same way.
    switch (target) {
    case BufferObjectRender:
        return &renderBuffer;
    case BufferObjectIcon:
    case BufferObjectIconCells:
        return &iconBuffer;
    case BufferObjectTemporary:
        return GetSharedTemporaryBuffer();
    }
    return nullptr;
}

CCriticalSection* CBlock::GetLock(EBufferObject target)
{
    switch (target) {
    case BufferObjectRender:
        return &renderLock;
    case BufferObjectIcon:
    case BufferObjectIconCells:
    case BufferObjectTemporary:
        return &iconLock;
    }
    return nullptr;
}

namespace {

// One switch for the whole process, read by Choose on whichever thread is rendering, hence atomic.
std::atomic<bool> g_adaptiveDrafts{true};

// Budgets below are aimed at with room to spare: a render's time varies.
constexpr double kDraftAim = 0.7;

} // namespace

// Picks the whole number by which a draft is scaled down, from the cost of the last canvas render.
// The answer lies between `least`, rounded up, and kMostReduction. With adaptive drafts off, or
// without a usable note, it is the lower bound.
int CDraftScale::Choose(double least, double zoom) const
{
    const double floor = std::clamp(std::ceil(least), 1.0, static_cast<double>(kMostReduction));
    // The negated comparisons also catch NaN, which would pass a plain `<= 0` test.
    if (!IsAdaptive() || !(m_scale > 0.0) || !(m_ms > 0.0) || !(zoom > 0.0) || !std::isfinite(zoom))
        return static_cast<int>(floor);
    // The scale whose render is estimated within the budget.
    double scale;
    // After a full render the cost is taken to grow with the area, hence the root: one at zoom 2
    // that took 2.8 budgets gives 2 * sqrt(0.7 / 2.8) = 1, a reduction of 2. A draft over budget
    // shrinks in proportion, a stronger cut than the root. A draft under the aim grows by a cube
    // root only, so a single quick one does not swing the scale: an eighth of the aim doubles it.
    // Between the aim and the budget the scale stays.
    if (!m_draft)
        scale = m_scale * std::sqrt(kDraftAim * kBudgetMs / m_ms);
    else if (m_ms > kBudgetMs)
        scale = m_scale * kBudgetMs / m_ms;
    else
        scale = m_scale * std::max(1.0, std::cbrt(kDraftAim * kBudgetMs / m_ms));
    // A reduction a hair above a whole number is that number.
    const double reduction = std::ceil(zoom / scale - 1e-9);
    // Also sends a NaN to the floor, as no comparison with NaN holds.
    if (!(reduction > floor))
        return static_cast<int>(floor);
    // The cap is applied before the conversion, so a huge or infinite quotient still fits an int.
    return static_cast<int>(std::min(reduction, static_cast<double>(kMostReduction)));
}

void CDraftScale::NoteDraft(double reduction, double zoom, double ms)
{
    // The note holds the absolute scale, not the reduction, so it still serves after the zoom
    // changes. A draft at zoom 3 reduced by 2 notes 1.5; if its time was just acceptable, zoom 6
    // then asks for a reduction of 4.
    m_scale = zoom / reduction;
    m_ms = ms;
    m_draft = true;
}

void CDraftScale::NoteFull(double zoom, double ms)
{
    m_scale = zoom;
    m_ms = ms;
    m_draft = false;
}

void CDraftScale::SetAdaptive(bool on)
{
    g_adaptiveDrafts.store(on);
}

bool CDraftScale::IsAdaptive()
{
    return g_adaptiveDrafts.load();
}

// Shrinks the view by k so that the same content is drawn on fewer pixels. Starts round down and
// sizes round up: a view from 101, 800 wide, with k = 2 becomes start 50, width 401. Scaled back
// it spans 100 to 902, which contains 101 to 901.
CPaintNormalBase ReducedDraftView(const CPaintNormalBase& view, double k)
{
    // Floor, not integer division, because a scroll can be negative: -3 by 2 must give -2, while
    // division would give -1 and leave the first column uncovered.
    const auto down = [k](int32_t v) { return static_cast<int32_t>(std::floor(v / k)); };
    const auto up = [k](int32_t v) { return static_cast<int32_t>(std::ceil(v / k)); };
    CPaintNormalBase reduced;
    reduced.CopyView(view);
    reduced.zoom = view.zoom / k;
    reduced.scrollX = down(view.scrollX);
    reduced.scrollY = down(view.scrollY);
    // One pixel more on each far side: the scaled raster must cover the
    // view's whole raster whatever the rounding of its start.
    reduced.width = up(view.width) + 1;
    reduced.height = up(view.height) + 1;
    reduced.contentWidth = up(view.contentWidth);
    reduced.contentHeight = up(view.contentHeight);
    return reduced;
}

// Rounds outwards and adds a pixel on each side, so that rounding cannot cut into the wanted area.
// With k = 2, a clip from 11 to 20 becomes 4 to 11.
CRectangle ReducedDraftClip(const CRectangle& clip, double k)
{
    return CRectangle{
        static_cast<int>(std::floor(clip.left / k)) - 1, static_cast<int>(std::floor(clip.top / k)) - 1,
        static_cast<int>(std::ceil(clip.right / k)) + 1, static_cast<int>(std::ceil(clip.bottom / k)) + 1};
}

// Returns true when the target's buffer can be painted, whether it was just rendered or already
// good enough. It returns false for an unusable curve, a target without a buffer, or a render that
// failed or was stopped.
bool CBlock::UpdateBuffer(EBufferObject target, const CPaintNormalBase& view,
                          CBackgroundThreadPaintBase* thread, EUpdateUrgency urgency,
                          const CUpdateUrgency* record, const CRectangle* clip)
{
    PrepareThreadHeapForRendering();
    // The render buffer's bytes are counted once its lock is left: the
    // budget may free other blocks' buffers, which takes their locks.
    size_t bytes = 0;
    const auto update = [&]() -> bool {
        // One unusable curve rejects the whole block and leaves the buffer and its state alone. A
        // block without curves passes.
        for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
            if (!IsCurveStateUsable(GetCurveState(curve)))
                return false;
        }
        CCriticalSection* lock = GetLock(target);
        if (lock == nullptr)
            return false;
        // Held for the whole render, so painting the same target from another thread waits until
        // the render ends.
        CCriticalSectionLock guard(*lock);
        CBlockBuffer* buffer = GetBuffer(target);
        if (buffer == nullptr)
            return false;
        const auto usableAsIs = [&] {
            if (target == BufferObjectRender)
                bytes = CRenderBufferBudget::BytesOf(*buffer);
            return true;
        };

        const int32_t state = buffer->state;
        // The view is not compared: a rendered buffer is accepted at whatever zoom or scroll it
        // was made. Whoever changes the view or the block must set BufferMustRender first.
        if (state == BufferRendered)
            return usableAsIs();
        // A draft is good enough for another draft, or for a full request while the record is
        // held. Otherwise a full request renders it again.
        if (state == BufferApproximate &&
            (urgency == UpdateUrgencyDraft || (record != nullptr && record->IsHeld())))
            return usableAsIs();

        if (thread != nullptr)
            thread->progress.Clear();
        // A draft of the canvas renders at a reduced scale through the
        // temporary target, whose outlines are not the curves' own: those stay
        // as the full render that follows wants them.
        const bool reduced = urgency == UpdateUrgencyDraft && target == BufferObjectRender;
        CPaintNormalBase reducedView;
        CRectangle reducedClip;
        // Only drafts of the canvas shrink; a draft of an icon renders at its full scale.
        const double reduction = reduced ? draftScale.Choose(GetDraftReduction(), view.zoom) : 1.0;
        // The assignment yields reducedView itself, so the reference names either that local or
        // the caller's view and nothing temporary. reducedView must therefore stay declared
        // outside this expression.
        const CPaintNormalBase& renderView =
            reduced ? (reducedView = ReducedDraftView(view, reduction)) : view;
        const CRectangle* renderClip = clip;
        if (reduced && clip != nullptr) {
            reducedClip = ReducedDraftClip(*clip, reduction);
            renderClip = &reducedClip;
        }
        const EBufferObject renderTarget = reduced ? BufferObjectTemporary : target;
        const auto started = std::chrono::steady_clock::now();
        // Notes what the render cost, then marks a draft approximate.
        const auto approximate = [&] {
            // Only canvas renders are noted, since the cost of a small icon would mislead the
            // choice of the next draft. Stopped renders do not get here, so a time cut short is
            // not noted either.
            if (target == BufferObjectRender) {
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                        .count();
                if (reduced)
                    draftScale.NoteDraft(reduction, view.zoom, ms);
                else
                    draftScale.NoteFull(view.zoom, ms);
            }
            // `reduced` is true for a canvas draft even when the reduction is 1. Such a buffer is
            // still marked approximate, and a later full request replaces it.
            if (!reduced)
                return;
            // Column 50 drawn with a reduction of 2 stands for column 100 of the canvas, and the
            // transform carries that factor to the painter. Starting from a new transform keeps
            // the factors of successive drafts from multiplying.
            buffer->transform = CTransform2D();
            buffer->transform.Scale(0, 0, reduction);
            buffer->state = BufferApproximate;
        };
        bool direct = false;
        // There are two answers here: the return value says that the type took the request over,
        // and `direct` says that the buffer is complete. True with `direct` false is a failure and
        // does not fall back to the grating. Nothing in this function marks a full render as
        // BufferRendered, so a direct renderer has to set the state itself.
        if (RenderBufferDirect(*buffer, renderView, thread, renderTarget, urgency, record, renderClip,
                               direct)) {
            if (!direct || CBackgroundThreadBase::ShouldStop(thread)) {
                buffer->state = BufferMustRender;
                return false;
            }
            approximate();
            return usableAsIs();
        }

        // The grating is the rendering thread's own (the canvas and the icon of
        // one block may render at the same time on two threads), kept between
        // renders so that its grids are not allocated and faulted in afresh.
        CGratingLease grating(this);
        const bool done =
            Go(*grating, nullptr, renderView, thread, renderTarget, urgency, record, renderClip);
        // Checked before the commit, so a render cut short does not reach the buffer. The old
        // cells stay, but with this state PaintBuffer refuses them.
        if (!done || CBackgroundThreadBase::ShouldStop(thread)) {
            buffer->state = BufferMustRender;
            return false;
        }
        Commit(*buffer, *grating, *this);
        // Has to follow the commit, because for a draft it replaces the buffer's transform and
        // state.
        approximate();
        return usableAsIs();
    };
    const bool usable = update();
    // Only canvas buffers count towards the budget. The lock was released when update() returned,
    // on whichever path it took.
    if (usable && target == BufferObjectRender)
        CRenderBufferBudget::Get().Note(*this, bytes);
    return usable;
}

namespace {

// The gradient between a colour pair at weight w: each channel
// first x (1 - w) + second x w, truncated into a byte as TruncateToByte does
// (NaN and anything not above 0 give 0, anything from 255 on gives 255).
// Worked out two channels at a time where the processor can: the same
// products and sums.
class CGradientMix {
public:
    // Works on copies of the two colours and does not look at the block again. For reds of 40 and
    // 200 and w = 0.25 the result is 40 * 0.75 + 200 * 0.25 = 80.
    explicit CGradientMix(const CColorPair& pair) : m_first(pair.first), m_second(pair.second)
    {
#if defined(__SSE2__)
        // _mm_set_pd takes the high lane first, so red sits in the low lane and green in the high
        // one; At unpacks them in that order.
        m_firstRG = _mm_set_pd(m_first.green, m_first.red);
        m_firstBA = _mm_set_pd(m_first.alpha, m_first.blue);
        m_secondRG = _mm_set_pd(m_second.green, m_second.red);
        m_secondBA = _mm_set_pd(m_second.alpha, m_second.blue);
#endif
    }

    CRgba At(double w) const
    {
#if defined(__SSE2__)
        const __m128d rest = _mm_set1_pd(1.0 - w);
        const __m128d share = _mm_set1_pd(w);
        const __m128d rg = _mm_add_pd(_mm_mul_pd(m_firstRG, rest), _mm_mul_pd(m_secondRG, share));
        const __m128d ba = _mm_add_pd(_mm_mul_pd(m_firstBA, rest), _mm_mul_pd(m_secondBA, share));
        // max(v, 0) gives 0 for NaN and for anything not above 0, min(., 255)
        // clamps the top; the conversion then truncates toward zero.
        const __m128d zero = _mm_setzero_pd();
        const __m128d top = _mm_set1_pd(255.0);
        // The operand order matters: given a NaN, _mm_max_pd returns its second operand, here
        // zero. With the operands swapped the NaN would pass through.
        const __m128i low = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(rg, zero), top));
        const __m128i high = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(ba, zero), top));
        CRgba c;
        c.red = static_cast<uint8_t>(_mm_cvtsi128_si32(low));
        // A shift by four bytes moves the second 32-bit result into the lowest place, where it can
        // be read out.
        c.green = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(low, 4)));
        c.blue = static_cast<uint8_t>(_mm_cvtsi128_si32(high));
        c.alpha = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(high, 4)));
        return c;
#else
        const auto mix = [w](uint8_t a, uint8_t b) { return TruncateToByte(a * (1.0 - w) + b * w); };
        return CRgba{mix(m_first.red, m_second.red), mix(m_first.green, m_second.green),
                     mix(m_first.blue, m_second.blue), mix(m_first.alpha, m_second.alpha)};
#endif
    }

private:
    CRgba m_first;
    CRgba m_second;
#if defined(__SSE2__)
    __m128d m_firstRG, m_firstBA, m_secondRG, m_secondBA;
#endif
};

// Neighbouring pixels mostly share their weight (a solid block has one weight
// only): the gradient colour of the last weight is kept.
class CGradientCache {
public:
    // Weight 0.0 and its colour are stored together from the start, so the cache holds a matching
    // pair before the first call.
    explicit CGradientCache(const CBlock& block) : m_mix(block.colorPair), m_color(m_mix.At(0.0)) {}
    double Weight() const { return m_weight; }
    // The reference points into the cache, and the next call with another weight changes the
    // colour behind it. Copy it to keep it.
    const CRgba& Of(double weight)
    {
        // Written as a negated equality so that a NaN weight is worked out afresh; it equals
        // nothing, not even itself.
        if (!(weight == m_weight)) {
            m_weight = weight;
            m_color = m_mix.At(weight);
        }
        return m_color;
    }

private:
    // Must stay declared before m_color: members are initialised in this order, and the
    // constructor works out m_color from m_mix.
    CGradientMix m_mix;
    double m_weight = 0.0;
    CRgba m_color;
};

// Row r of the buffer into row r of the grid (sized to the buffer's
// rectangle): every cell's state is written, so the grid needs no clearing
// first. The buffer's second values pick the colour where it has them.
void PaintCellRow(CBlock& block, const CBlockBuffer& buffer, int r, CPaintCellGrid& grid,
                  CGradientCache& colours)
{
    const TSegmentArray<CBufferCell>& from = buffer.cells.rows[r];
    TSegmentArray<CPaintCell>& to = grid.rows[r];
    const int n = std::min(from.GetCount(), to.GetCount());
    const bool second = buffer.hasSecondChannel;
    const TSegmentArray<double>* secondRow =
        second && r < buffer.secondValues.rows.GetCount() ? &buffer.secondValues.rows[r] : nullptr;
    auto painted = [&block](const CRgba& k) {
        return CPaintCell{1, k.red, k.green, k.blue, k.alpha, 0.0, &block};
    };
    to.ForEachRun(0, n, [&](CPaintCell* out, CPaintCell* last, int c) {
        // `in` is stepped beside `out` through the whole run, so the source row has to be
        // contiguous wherever the target's run is.
        const CBufferCell* in = &from[c];
        if (!second) {
            // The painted cell of the last weight, copied whole into each
            // present cell of that weight.
            double weight = colours.Weight();
            CPaintCell cell = painted(colours.Of(weight));
            for (; out != last; ++out, ++in) {
                if (!in->present) {
                    // Only the state is written for an absent cell. Its colour and block may be
                    // left from an earlier paint, so a reader must test the state first.
                    out->state = 0;
                    continue;
                }
                if (!(in->weight == weight)) {
                    weight = in->weight;
                    cell = painted(colours.Of(weight));
                }
                // The byte copy is valid only while CPaintCell stays trivially copyable.
                std::memcpy(static_cast<void*>(out), &cell, sizeof cell);
            }
            return;
        }
        for (; out != last; ++out, ++in, ++c) {
            if (!in->present) {
                out->state = 0;
                continue;
            }
            // The colour here depends on two values, so the cache keyed by weight alone cannot
            // serve. A missing second value counts as 0.
            const double v = secondRow != nullptr && c < secondRow->GetCount() ? (*secondRow)[c] : 0.0;
            *out = painted(block.GetGradientColor(true, in->weight, v));
        }
    });
    // Columns of the grid beyond the buffer's row are marked empty, or they would show the
    // previous paint.
    to.ForEachRun(n, to.GetCount(), [](CPaintCell* out, CPaintCell* last, int) {
        for (; out != last; ++out)
            out->state = 0;
    });
}

bool PaintCells(CBlock& block, const CBlockBuffer& buffer, CPaintCellGrid& grid,
                CBackgroundThreadPaintBase* thread)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    const bool fits = grid.SizeToRect(cells.left, cells.top, cells.right, cells.bottom);
    grid.transform = buffer.transform;
    if (!fits)
        return false;
    CGradientCache colours(block);
    const int rowCount = std::min(cells.rows.GetCount(), grid.rows.GetCount());
    for (int r = 0; r < rowCount; ++r) {
        if (CBackgroundThreadBase::ShouldStop(thread)) {
            // The grid was not cleared beforehand, so the rows not yet reached would still show
            // what an earlier paint left there.
            grid.ClearRows(r);
            return false;
        }
        PaintCellRow(block, buffer, r, grid, colours);
    }
    grid.ClearRows(rowCount);
    return true;
}

// Gradient colours of one buffer row straight into the surface's scan line,
// for a surface whose blend gives the source colour itself (Replace, or Mix
// with an opaque colour); other pixels go through SetPixel. Columns outside
// the surface are skipped.
void PaintSurfaceRowDirect(const CBlockBuffer& buffer, int r, CPaintNormal& surface, CGradientCache& colours)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    const int surfaceWidth = surface.GetBufferWidth();
    const int surfaceHeight = surface.GetBufferHeight();
    // Worked out in 64 bits, because a buffer far from the view could overflow an int in this
    // difference.
    const int64_t sy = static_cast<int64_t>(cells.top) + r - surface.scrollY;
    if (sy < 0 || sy >= surfaceHeight)
        return;
    const TSegmentArray<CBufferCell>& row = cells.rows[r];
    // With cells starting at 10 and a scroll of 25 the shift is -15, so painting begins at column
    // 15, which lands on surface column 0. On a surface 100 wide it ends before column 115.
    const int64_t shift = static_cast<int64_t>(cells.left) - surface.scrollX; // sx of column 0
    const int begin = static_cast<int>(std::max<int64_t>(0, -shift));
    const int end = static_cast<int>(std::min<int64_t>(row.GetCount(), surfaceWidth - shift));
    if (begin >= end)
        return;
    const int line = surfaceHeight - 1 - static_cast<int>(sy);
    // The stride counts pixels, three bytes each, and the bytes of a pixel are blue, green, red.
    uint8_t* pixels = surface.GetPixels() + static_cast<size_t>(line) * surface.GetStride() * 3;
    uint8_t* alphaMap = surface.GetAlphaMap();
    const bool replace = surface.GetBlendMode() == EBlendMode::Replace;
    // The alpha map uses the same bottom-up line, but its rows are as long as the surface is wide,
    // not as long as the stride.
    const int alphaRow = line * surfaceWidth;
    row.ForEachRun(begin, end, [&](const CBufferCell* cell, const CBufferCell* last, int c) {
        double weight = colours.Weight();
        CRgba k = colours.Of(weight);
        for (; cell != last; ++cell, ++c) {
            if (!cell->present)
                continue;
            if (!(cell->weight == weight)) {
                weight = cell->weight;
                k = colours.Of(weight);
            }
            const int sx = static_cast<int>(shift + c);
            // Replace overwrites the pixel whatever the alpha, which goes into the map if there is
            // one. In Mix, a colour that is not opaque needs what lies beneath it and goes through
            // SetPixel.
            if (replace) {
                if (alphaMap != nullptr)
                    alphaMap[alphaRow + sx] = k.alpha;
            } else if (k.alpha != 255) {
                surface.SetPixel(sx, static_cast<int>(sy), k.red, k.green, k.blue, k.alpha);
                continue;
            }
            uint8_t* p = pixels + static_cast<size_t>(sx) * 3;
            p[0] = k.blue;
            p[1] = k.green;
            p[2] = k.red;
        }
    });
}

// One buffer row pixel by pixel: gradient colours through SetPixel, every
// other colour mode through PaintPixel.
void PaintSurfaceRow(const CBlock& block, const CBlockBuffer& buffer, int r, CPaintNormal& surface,
                     bool gradientOnly, CGradientCache& colours)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    const int y = cells.top + r;
    const bool second = buffer.hasSecondChannel;
    const TSegmentArray<double>* secondRow =
        second && r < buffer.secondValues.rows.GetCount() ? &buffer.secondValues.rows[r] : nullptr;
    const TSegmentArray<CBufferCell>& row = cells.rows[r];
    row.ForEachRun(0, row.GetCount(), [&](const CBufferCell* cell, const CBufferCell* last, int c) {
        for (; cell != last; ++cell, ++c) {
            if (!cell->present)
                continue;
            const int x = cells.left + c;
            // The other colour modes, and buffers with a second channel, need more than the
            // weight, so PaintPixel works out each pixel and does its own bounds check.
            if (!gradientOnly) {
                const double v = secondRow != nullptr && c < secondRow->GetCount() ? (*secondRow)[c] : 0.0;
                block.PaintPixel(surface, x, y, second, cell->weight, v);
                continue;
            }
            const CRgba& k = colours.Of(cell->weight);
            const int64_t sx = static_cast<int64_t>(x) - surface.scrollX;
            const int64_t sy = static_cast<int64_t>(y) - surface.scrollY;
            if (sx >= 0 && sy >= 0 && sx < surface.GetBufferWidth() && sy < surface.GetBufferHeight())
                surface.SetPixel(static_cast<int>(sx), static_cast<int>(sy), k.red, k.green, k.blue, k.alpha);
        }
    });
}

bool PaintSurface(const CBlock& block, const CBlockBuffer& buffer, CPaintNormal& surface,
                  CBackgroundThreadPaintBase* thread)
{
    // A second channel rules out the shortcut even in gradient mode, because the colour then no
    // longer follows from the weight alone.
    const bool gradientOnly = !buffer.hasSecondChannel && block.colorMode == ColorModeGradient;
    // Direct writes bypass SetPixel and whatever it records, so they are allowed only while the
    // surface keeps no object infos or has recording suspended.
    const bool direct =
        gradientOnly && surface.HasPixels() &&
        (surface.GetObjectInfos() == nullptr || surface.recordingSuspended) &&
        (surface.GetBlendMode() == EBlendMode::Replace || surface.GetBlendMode() == EBlendMode::Mix);
    CGradientCache colours(block);
    const int rowCount = buffer.cells.rows.GetCount();
    for (int r = 0; r < rowCount; ++r) {
        // Rows painted before a stop stay on the surface; the false result tells the caller that
        // the picture is incomplete.
        if (CBackgroundThreadBase::ShouldStop(thread))
            return false;
        if (direct)
            PaintSurfaceRowDirect(buffer, r, surface, colours);
        else
            PaintSurfaceRow(block, buffer, r, surface, gradientOnly, colours);
    }
    return true;
}

} // namespace

// The icon target paints into the surface and the other targets into the grid; the pointer not
// needed may be null. The lock is released between UpdateBuffer and this call unless the caller
// holds it across both, so the state is tested again here.
bool CBlock::PaintBuffer(CPaintNormal* surface, CPaintCellGrid* grid, EBufferObject target,
                         CBackgroundThreadPaintBase* thread)
{
    CCriticalSection* lock = GetLock(target);
    if (lock == nullptr)
        return false;
    CCriticalSectionLock guard(*lock);
    CBlockBuffer* buffer = GetBuffer(target);
    // An approximate buffer is accepted, so drafts can be shown.
    if (buffer == nullptr || buffer->state == BufferMustRender)
        return false;
    if (target == BufferObjectIcon)
        return surface != nullptr && PaintSurface(*this, *buffer, *surface, thread);
    return grid != nullptr && PaintCells(*this, *buffer, *grid, thread);
}

CRgba CBlock::GetGradientColor(bool hasSecondValue, double w, double v) const
{
    // Builds the mix anew on each call, which suits single pixels; the loops over rows without a
    // second channel use CGradientCache instead.
    CRgba c = CGradientMix(colorPair).At(w);
    if (hasSecondValue)
        AdjustColorByWeight(c.red, c.green, c.blue, c.alpha, v);
    return c;
}

// x and y are positions in the scrolled content. Subtracting the scroll gives the surface pixel,
// and anything outside the surface is dropped.
void CBlock::PaintPixel(CPaintNormal& surface, int x, int y, bool hasSecondValue, double w, double v) const
{
    const int64_t sx = static_cast<int64_t>(x) - surface.scrollX;
    const int64_t sy = static_cast<int64_t>(y) - surface.scrollY;
    if (sx < 0 || sy < 0 || sx >= surface.GetBufferWidth() || sy >= surface.GetBufferHeight())
        return;
    const int px = static_cast<int>(sx);
    const int py = static_cast<int>(sy);

    switch (colorMode) {
    case ColorModeGradient: {
        const CRgba c = GetGradientColor(hasSecondValue, w, v);
        surface.SetPixel(px, py, c.red, c.green, c.blue, c.alpha);
        break;
    }
    case ColorModeBrightness: {
        uint8_t r, g, b;
        surface.GetPixel(px, py, r, g, b);
        // The weight scales the shift and `brighten` gives its sign: a brightness of 0.5 at weight
        // 0.4 while darkening shifts by -0.2. The result is set with the surface colour's alpha,
        // not one of the block's.
        ShiftBrightness(r, g, b, (brighten ? 1.0 : -1.0) * brightness * w);
        surface.SetPixel(px, py, r, g, b, surface.color.alpha);
        break;
    }
    case ColorModeHue: {
        uint8_t r, g, b;
        surface.GetPixel(px, py, r, g, b);
        double h, s, l;
        RgbToHsl(r, g, b, h, s, l);
        uint8_t nr = r, ng = g, nb = b;
        // The target colour takes the block's hue at full saturation with the pixel's own
        // lightness. It is then blended in by strength times weight: 0.5 and 0.5 keep three
        // quarters of the original pixel.
        HslToRgb(hue, 1.0, l, nr, ng, nb);
        const double k = hueStrength * w;
        surface.SetPixel(px, py, TruncateToByte(r * (1.0 - k) + nr * k),
                         TruncateToByte(g * (1.0 - k) + ng * k), TruncateToByte(b * (1.0 - k) + nb * k),
                         surface.color.alpha);
        break;
    }
    case ColorModeDye: {
        const CRgba c = InterpolateColor(dyePair.first, dyePair.second, 1.0 - w);
        surface.SetPixel(px, py, c.red, c.green, c.blue, c.alpha);
        break;
    }
    case ColorModeTransparency: {
        // The grey is fixed and only the alpha varies. Between transparencies 0 and 0.8, a weight
        // of 0.5 gives t = 0.4 and an alpha of 0.6 * 255 = 153.
        const double t = transparency1 + (transparency2 - transparency1) * w;
        surface.SetPixel(px, py, 128, 128, 128, RoundToByte((1.0 - t) * 255.0));
        break;
    }
    default:
        break; // a mode this program does not know paints nothing
    }
}

// The colour mode is not consulted: a cell gets the gradient colour in any mode, as it does when a
// whole buffer is painted into a grid.
void CBlock::PaintCell(CPaintCellGrid& grid, int x, int y, bool hasSecondValue, double w, double v)
{
    const CRgba c = GetGradientColor(hasSecondValue, w, v);
    grid.SetCell(x, y, c.red, c.green, c.blue, c.alpha, this, 1);
}

// Leaves `out` empty when the block cannot be rendered or painted.
void CBlock::GetIconDataUri(CString& out)
{
    out.Empty();
    // The view is the call's own: icons of one block may be made on several
    // threads, one after the other under the icon lock.
    CPaintNormal view;
    view.SetSize(kIconSize, kIconSize);
    view.FitRect(0.0, 0.0, 1.0, 1.0);
    view.SetColor(255, 255, 255, 255);
    view.FillRect(CRectangle{0, 0, kIconSize - 1, kIconSize - 1});
    bool painted = false;
    {
        // Held from the reset to the end of the paint, so no other thread can render the icon at
        // another view in between. UpdateBuffer and PaintBuffer enter the same lock again on this
        // thread, which requires a recursive lock.
        CCriticalSectionLock guard(iconLock);
        // Without this, UpdateBuffer would accept an icon already rendered for some other view.
        iconBuffer.state = BufferMustRender;
        // The icon outlines may have been built at another view (a tree icon
        // fitted to the block): the render at this view rebuilds them.
        for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
            if (CCurveOutline* outline = curve->GetOutline(CCurve::kOutlineIcon))
                outline->state = OutlineRebuild;
        }
        // Only the icon's pixels are rendered: a point far outside the picture
        // (a damaged or hostile file) must not size the grids to its reach.
        const CRectangle iconRect{0, 0, kIconSize - 1, kIconSize - 1};
        painted = UpdateBuffer(BufferObjectIcon, view, nullptr, UpdateUrgencyFull, nullptr, &iconRect) &&
                  PaintBuffer(&view, nullptr, BufferObjectIcon, nullptr);
    }
    // The view is a local, so it can be encoded after the lock has been released.
    if (painted)
        EncodeBmpAsDataUri(view, out);
}

// ---------------------------------------------------------------------------
// Colour-pair operations

void CBlock::SetDyeSettings(CColorPair& pair, const uint8_t (&flags)[5])
{
    // An option acts only when it goes from off to on. Sending one that is already set, or
    // clearing one, leaves the colours as they are.
    auto newlySet = [&](int k) { return Flag(flags[k]) && Flag(flags[k]) != Flag(pair.options[k]); };
    CRgba& a = pair.first;
    CRgba& b = pair.second;
    if (newlySet(ColorOptionCommonHue)) {
        double ha, sa, la, hb, sb, lb;
        ToHsl(a, ha, sa, la);
        ToHsl(b, hb, sb, lb);
        double sum = 0;
        int n = 0;
        // A colour without saturation, or black, has no meaningful hue and is left out of the
        // mean. A grey beside a hue of 0.6 gives 0.6, not 0.3; if neither colour counts, both stay
        // unchanged.
        if (sa != 0 && la != 0)
            sum += ha, ++n;
        if (sb != 0 && lb != 0)
            sum += hb, ++n;
        if (n > 0) {
            const double common = sum / n;
            a = WithHsl(a, common, sa, la);
            b = WithHsl(b, common, sb, lb);
        }
    }
    if (newlySet(ColorOptionCommonHueSaturation)) {
        double ha, sa, la, hb, sb, lb;
        ToHsl(a, ha, sa, la);
        ToHsl(b, hb, sb, lb);
        // Hue and saturation are averaged whether or not a colour is grey, and each colour keeps
        // its own lightness.
        const double h = (ha + hb) / 2;
        const double s = (sa + sb) / 2;
        a = WithHsl(a, h, s, la);
        b = WithHsl(b, h, s, lb);
    }
    if (newlySet(ColorOptionCommonColor)) {
        a.red = b.red = Average(a.red, b.red);
        a.green = b.green = Average(a.green, b.green);
        a.blue = b.blue = Average(a.blue, b.blue);
    }
    if (newlySet(ColorOptionCommonAlpha))
        a.alpha = b.alpha = Average(a.alpha, b.alpha);
    if (newlySet(ColorOptionCommonColorAlpha)) {
        a.red = b.red = Average(a.red, b.red);
        a.green = b.green = Average(a.green, b.green);
        a.blue = b.blue = Average(a.blue, b.blue);
        a.alpha = b.alpha = Average(a.alpha, b.alpha);
    }
    // Stored last, because newlySet compares the new flags with the old ones. Options switched on
    // together act in the order above, each on the result of the one before.
    for (int k = 0; k < 5; ++k)
        pair.options[k] = flags[k];
}

// Carries a newly picked colour over to the other one as far as the options link them. Unlike
// SetDyeSettings it acts on options that are set, not on those that have just changed.
void ApplyDyeColour(CRgba& colour, const CRgba& picked, const uint8_t (&flags)[5])
{
    double hp, sp, lp, h, s, l;
    if (Flag(flags[ColorOptionCommonHue])) {
        ToHsl(picked, hp, sp, lp);
        // A grey or black pick has no hue to pass on, so the linked colour keeps its own.
        if (sp != 0 && lp != 0) {
            ToHsl(colour, h, s, l);
            colour = WithHsl(colour, hp, s, l);
        }
    }
    if (Flag(flags[ColorOptionCommonHueSaturation])) {
        // There is no such test here: picking a grey takes the saturation out of the linked
        // colour, which keeps its lightness.
        ToHsl(picked, hp, sp, lp);
        ToHsl(colour, h, s, l);
        colour = WithHsl(colour, hp, sp, l);
    }
    if (Flag(flags[ColorOptionCommonColor])) {
        colour.red = picked.red;
        colour.green = picked.green;
        colour.blue = picked.blue;
    }
    if (Flag(flags[ColorOptionCommonAlpha]))
        colour.alpha = picked.alpha;
    // Comes last and replaces the whole colour, whatever the options before it did.
    if (Flag(flags[ColorOptionCommonColorAlpha]))
        colour = picked;
}
