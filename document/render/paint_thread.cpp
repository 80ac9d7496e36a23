#include "document/render/paint_thread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "blocks/block.h"
#include "blocks/render/hair_rendering.h"
#include "document/model/background.h"
#include "foundation/raster/transform.h"
#include "platform/allocator_settings.h"
#include "platform/critical_section.h"
#include "platform/clock.h"

namespace {

// A block is drawn only when its buffer is more than one cell.
bool IsDrawable(const CBlockBuffer& buffer)
{
    return buffer.cells.width > 1 || buffer.cells.height > 1;
}

// The targets of an effector, copied under its render lock.
void ListTargets(CBlock& block, std::vector<CBlock*>& out)
{
    out.clear();
    CCriticalSectionLock guard(block.renderLock);
    for (auto* node = block.targets.head; node != nullptr; node = node->next)
        out.push_back(node->item);
}

// Clears the cells of the buffer that the mask takes away: mode 1 keeps the
// inside of the mask, mode 2 its outside. Only the present flags change.
void CutByMask(CBlockBuffer& buffer, const CBlockBuffer& mask, int32_t mode)
{
    TGrid<CBufferCell>& cells = buffer.cells;
    const TGrid<CBufferCell>& m = mask.cells;
    const bool maskHasCells = m.width > 0 && m.height > 0 && m.rows.GetCount() > 0;
    for (int r = 0; r < cells.rows.GetCount(); ++r) {
        const int y = cells.top + r;
        TGrid<CBufferCell>::Row& row = cells.rows[r];
        const bool rowInMask = maskHasCells && y >= m.top && y <= m.bottom;
        row.ForEachRun(0, row.GetCount(), [&](CBufferCell* cell, CBufferCell* last, int c) {
            for (; cell != last; ++cell, ++c) {
                const int x = cells.left + c;
                const bool inside = rowInMask && x >= m.left && x <= m.right;
                const bool masked = inside && m.At(x, y).present;
                if (mode == 1 ? !masked : masked)
                    cell->present = false;
            }
        });
    }
}

// The rectangle of a grid (inclusive), empty for an empty grid.
template <class T>
CRectangle RectOf(const TGrid<T>& grid)
{
    if (grid.width <= 0 || grid.height <= 0)
        return CRectangle{0, 0, -1, -1};
    return CRectangle{grid.left, grid.top, grid.right, grid.bottom};
}

} // namespace

void DrawCheckerboard(CPaint& target, const CRectangle& rect, const CCanvasColours& colours)
{
    constexpr int kSquare = 20;
    for (int j = std::max(rect.top, 0) / kSquare; j * kSquare <= rect.bottom; ++j) {
        for (int i = std::max(rect.left, 0) / kSquare; i * kSquare <= rect.right; ++i) {
            const CRgb& k = (i + j) % 2 == 1 ? colours.margin1 : colours.margin2;
            target.SetColor(k.red, k.green, k.blue, 255);
            target.FillRect(CRectangle{std::max(i * kSquare, rect.left), std::max(j * kSquare, rect.top),
                                       std::min(i * kSquare + kSquare - 1, rect.right),
                                       std::min(j * kSquare + kSquare - 1, rect.bottom)});
        }
    }
    target.color.alpha = 255;
}

namespace {

// Nearest copy pixel of each target pixel along one axis: the same content
// position at both zooms. -1 marks a target pixel outside the copy.
std::vector<int> MapAxis(int targetCount, int targetScroll, double targetZoom, int copyCount, int copyScroll,
                         double copyZoom)
{
    std::vector<int> map(static_cast<size_t>(std::max(targetCount, 0)), -1);
    const double ratio = targetZoom > 0 ? copyZoom / targetZoom : 1.0;
    const bool same = ratio == 1.0;
    for (int t = 0; t < targetCount; ++t) {
        const int64_t content = static_cast<int64_t>(t) + targetScroll;
        const int64_t c = (same ? content : RoundToPixel(content * ratio)) - copyScroll;
        if (c >= 0 && c < copyCount)
            map[t] = static_cast<int>(c);
    }
    return map;
}

// The first and last index that maps inside the copy (the mapping grows with
// the index, so the covered ones are one run); false when none does.
bool CoveredRange(const std::vector<int>& map, int& first, int& last)
{
    first = 0;
    while (first < static_cast<int>(map.size()) && map[first] < 0)
        ++first;
    last = static_cast<int>(map.size()) - 1;
    while (last >= first && map[last] < 0)
        --last;
    return first <= last;
}

// One row of the display copy as GetPixelRGBA reads it: opaque black outside
// the copy and everywhere when the copy has no alpha map.
struct CCopyRow {
    const uint8_t* pixels = nullptr; // blue, green, red
    const uint8_t* alpha = nullptr;
    int index = 0; // of the row in the copy's bottom-up storage
    bool inside = false;

    CRgba At(int x, int width) const
    {
        if (alpha == nullptr || x < 0 || x >= width)
            return CRgba{0, 0, 0, 255};
        const uint8_t* p = pixels + static_cast<size_t>(x) * 3;
        return CRgba{p[2], p[1], p[0], alpha[x]};
    }
};

CCopyRow CopyRowAt(const CPaint& copy, int y)
{
    CCopyRow row;
    if (y < 0 || y >= copy.GetBufferHeight())
        return row;
    row.inside = true;
    row.index = copy.GetBufferHeight() - 1 - y;
    if (copy.GetAlphaMap() != nullptr) {
        row.pixels = copy.GetPixels() + static_cast<size_t>(row.index) * copy.GetStride() * 3;
        row.alpha = copy.GetAlphaMap() + static_cast<size_t>(row.index) * copy.GetBufferWidth();
    }
    return row;
}

// The record index of column x of a row of indices (that of the table's
// first record outside the row).
uint32_t ReadIndex(const uint32_t* indices, int x, int width)
{
    return x >= 0 && x < width ? indices[x] : 0;
}

} // namespace

CBackgroundThreadPaint::CBackgroundThreadPaint(CPaintSource& source) : m_source(source)
{
    for (CPaintNormal* surface : {&m_workSurface, &m_displayCopy, &m_below, &m_above}) {
        surface->SetObjectInfoEnabled(true);
        surface->SetAlphaEnabled(true); // the replacing blend
    }
    passProgress.active = 0;
    passProgress.total = 1;
    passProgress.done = 0;
}

CBackgroundThreadPaint::~CBackgroundThreadPaint()
{
    Stop();
}

void CBackgroundThreadPaint::Pause()
{
    {
        // An edit may free the blocks the copy's records name: they answer
        // nothing until the next pass records afresh. The empty canvas's
        // records stay, since their object is the source's handler object and
        // they name nothing: a click on the empty canvas while that pass still
        // renders (a second or more for a large picture) lets go of the
        // selection as it does once the pass is done.
        CCriticalSectionLock guard(m_lock);
        m_displayCopy.ClearObjectInfoObjects({kCanvasClickHandler, kCanvasCursorHandler});
    }
    CBackgroundThreadBase::Pause();
}

void CBackgroundThreadPaint::FreeDisplayCopy()
{
    CCriticalSectionLock guard(m_lock);
    m_displayCopy.FreeBuffers();
}

bool CBackgroundThreadPaint::QueueExport(CExportJob& job)
{
    job.finished = false;
    job.ok = false;
    CExportJob* none = nullptr;
    if (!m_exportJob.compare_exchange_strong(none, &job))
        return false;
    m_screenAfterExport = GetPending() != 0 || IsBusy();
    // Not recorded in the request history: the export does not count as an
    // edit, and its pass takes full quality on its own.
    Notify(UpdateUrgencyPassThrough);
    return true;
}

bool CBackgroundThreadPaint::StartExport(CExportJob& job, CStopExportWait& stop)
{
    job.finished = false;
    job.ok = false;
    for (;;) {
        // The hook runs on this thread before StartExport returns, so the
        // caller sees it as part of the start; it runs once, for the queued job.
        if (m_exportJob.load() == nullptr && QueueExport(job)) {
            stop.OnStart();
            return true;
        }
        if (stop.ShouldStop()) {
            job.finished = true;
            return false;
        }
        Sleep(1);
    }
}

void CBackgroundThreadPaint::EndExport(CExportJob& job)
{
    {
        std::lock_guard<std::mutex> guard(m_exportLock);
        if (m_exportJob.load() != &job)
            return;
        if (!m_exportTaken) {
            DropUntakenExport(job);
            return;
        }
    }
    SetInterrupt();
    while (m_exportJob.load() == &job)
        Sleep(1);
}

bool CBackgroundThreadPaint::CompleteIfOrphaned(CExportJob& job)
{
    std::lock_guard<std::mutex> guard(m_exportLock);
    if (m_exportJob.load() != &job || m_exportTaken)
        return false;
    // The pass that takes a request sets busy in the same step, and a pass
    // takes the job under this lock: no request and no pass seen now means
    // that no pass will take the job.
    const bool stopping = IsStopRequested() || IsStopped();
    if (!stopping && (GetPending() != 0 || IsBusy()))
        return false;
    DropUntakenExport(job);
    return true;
}

void CBackgroundThreadPaint::DropUntakenExport(CExportJob& job)
{
    job.ok = false;
    job.finished = true;
    m_exportJob = nullptr;
}

bool CBackgroundThreadPaint::TakeExport()
{
    std::lock_guard<std::mutex> guard(m_exportLock);
    if (m_exportJob.load() == nullptr)
        return false;
    m_exportTaken = true;
    return true;
}

void CBackgroundThreadPaint::BeginYield()
{
    ++m_yields;
    yield = true;
    SetInterrupt();
}

void CBackgroundThreadPaint::EndYield()
{
    // The interrupt was only for the yield unless a request came meanwhile.
    if (GetPending() == 0)
        ClearInterrupt();
    yield = false;
}

void CBackgroundThreadPaint::GetExportSize(int32_t size, double aspect, int32_t& width, int32_t& height)
{
    if (aspect < 1) {
        width = size;
        height = static_cast<int32_t>(std::lround(size * aspect));
    } else {
        width = static_cast<int32_t>(std::lround(size / aspect));
        height = size;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
}

size_t CBackgroundThreadPaint::GetHeldBytes()
{
    size_t bytes = m_workSurface.GetHeldBytes() + m_below.GetHeldBytes() + m_above.GetHeldBytes() +
                   m_cells.GetHeldBytes() + m_rootCells.GetHeldBytes() + m_layers.GetHeldBytes() +
                   GridBytes(m_effectorLayer.cells);
    for (const CBlockBuffer& buffer : m_buffers)
        bytes += GridBytes(buffer.cells) + GridBytes(buffer.secondValues);
    CCriticalSectionLock guard(m_lock);
    return bytes + m_displayCopy.GetHeldBytes();
}

// ---------------------------------------------------------------------------
// The pass

void CBackgroundThreadPaint::OnThreadStart()
{
    PrepareThreadHeapForRendering();
    // The renders of this thread split their pieces onto the pool.
    SetRenderJobs(&m_pool);
}

void CBackgroundThreadPaint::Process(EUpdateUrgency urgency)
{
    if (TakeExport()) {
        // Exports are always full quality, whatever the last request was.
        m_runningLevel = kExportPass;
        m_completed = RunPass(kExportPass, UpdateUrgencyFull);
        return;
    }
    m_runningLevel = kScreenPass;
    m_requestUrgency = urgency;
    m_completed =
        RunPass(kScreenPass, urgency == UpdateUrgencyDraft ? UpdateUrgencyDraft : UpdateUrgencyFull);
}

void CBackgroundThreadPaint::AfterProcess(int32_t)
{
    if (m_runningLevel == kExportPass) {
        CompleteExport();
        if (m_screenAfterExport.exchange(false))
            Notify(UpdateUrgencyPassThrough);
        return;
    }
    if (m_completed && !IsInterrupted() && !IsStopRequested()) {
        newPicture = true;
        m_source.OnScreenPictureReady();
        PrepareLayerMemory();
    }
}

void CBackgroundThreadPaint::PrepareLayerMemory()
{
    const int width = m_workSurface.GetBufferWidth();
    const int height = m_workSurface.GetBufferHeight();
    for (CPaintNormal* layer : {&m_below, &m_above}) {
        if (layer->GetBufferWidth() == width && layer->GetBufferHeight() == height)
            continue;
        layer->CopyView(m_workSurface);
        layer->SetSize(width, height);
        if (!WritePages(*layer))
            return;
        ++preparedLayers;
    }
}

bool CBackgroundThreadPaint::WritePages(CPaintNormal& layer)
{
    // In bands of rows, so that a request that comes meanwhile waits for one
    // band only; the pages left are then written by the drag that needs them.
    constexpr int kBandRows = 64;
    const size_t pixelRow = static_cast<size_t>(layer.GetStride()) * 3;
    const size_t alphaRow = static_cast<size_t>(layer.GetBufferWidth());
    for (int y = 0; y < layer.GetBufferHeight(); y += kBandRows) {
        if (GetPending() != 0 || IsStopRequested())
            return false;
        const size_t rows = static_cast<size_t>(std::min(kBandRows, layer.GetBufferHeight() - y));
        if (layer.GetPixels() != nullptr)
            std::memset(layer.GetPixels() + static_cast<size_t>(y) * pixelRow, 0, rows * pixelRow);
        if (layer.GetAlphaMap() != nullptr)
            std::memset(layer.GetAlphaMap() + static_cast<size_t>(y) * alphaRow, 0, rows * alphaRow);
    }
    layer.ClearObjectInfo();
    return true;
}

void CBackgroundThreadPaint::CompleteExport()
{
    CExportJob* job = m_exportJob.load();
    if (job == nullptr)
        return;
    if (m_completed && job->result != nullptr)
        job->result->CopyRasterFrom(m_workSurface);
    // An export may be far larger than the canvas: its surface is not kept.
    m_workSurface.FreeBuffers();
    job->ok = m_completed;
    job->finished = true;
    // The slot is emptied last: a caller waiting on it finds its flags set.
    std::lock_guard<std::mutex> guard(m_exportLock);
    m_exportTaken = false;
    m_exportJob = nullptr;
}

bool CBackgroundThreadPaint::RunPass(int32_t level, EUpdateUrgency urgency)
{
    m_exporting = level == kExportPass;
    m_passUrgency = urgency;
    // An abandoned pass may have left effectors collected: they belong to a
    // picture that is gone (and may name deleted blocks).
    m_layers.Discard();
    SizeWorkSurface();
    const bool dragging =
        m_requestUrgency == UpdateUrgencyDraft || m_requestUrgency == UpdateUrgencyDragPreview;
    const bool workHeld = std::exchange(m_workHoldsLayers, false);
    const ELayered layered = !m_exporting && dragging ? PaintWithLayers(workHeld) : LayersUnusable;
    bool completed = layered == LayersDone;
    if (layered == LayersUnusable) {
        DropLayers();
        const bool done = !IsStopping() && (DrawBackground(), !IsStopping());
        if (done && ListOrder() && CountSteps(m_order)) {
            BeginPrerender(m_order);
            // The paint thread renders beside the pool until every block is
            // taken, then composes: composing in order while the pool renders
            // ahead would keep it waiting for the block the pool is
            // rendering, one block after another.
            m_pool.RunUntaken();
            completed = PaintBlocks(m_order);
            EndPrerender();
        }
    }
    currentBlock = nullptr;
    passProgress.active = 0;
    if (completed) {
        if (passProgress.total != -1)
            passProgress.done = passProgress.total.load();
    } else {
        passProgress.total = 0;
        passProgress.done = 0;
    }
    m_workSurface.ResetCurrentObjectInfo();
    completed = completed && !IsStopping();
    if (completed && !m_exporting)
        CopyToDisplay();
    TrimKeptMemory();
    return completed;
}

void CBackgroundThreadPaint::SizeWorkSurface()
{
    if (m_exporting) {
        const CExportJob* job = m_exportJob.load();
        const double aspect = m_source.GetAspectRatio();
        int32_t w = 1, h = 1;
        GetExportSize(std::max(job->size, 1), aspect, w, h);
        m_workSurface.SetPictureSize(w, h);
        m_workSurface.aspect = aspect;
        m_workSurface.SetSize(w, h);
    } else {
        const CPaintNormalBase view = m_source.GetCanvasView();
        m_workSurface.CopyView(view);
        m_workSurface.SetSize(view.width, view.height);
    }
    m_clip = CRectangle{m_workSurface.scrollX, m_workSurface.scrollY,
                        m_workSurface.scrollX + m_workSurface.GetBufferWidth() - 1,
                        m_workSurface.scrollY + m_workSurface.GetBufferHeight() - 1};
}

void CBackgroundThreadPaint::DrawBackground()
{
    CPaintNormal& surface = m_workSurface;
    surface.ResetCurrentObjectInfo();
    if (CPixelHandlerObject* handlers = m_source.GetHitHandlerObject()) {
        surface.currentObjectInfo.Set(1, handlers, kCanvasClickHandler, 0);
        surface.currentObjectInfo.Set(4, handlers, kCanvasCursorHandler, 0);
        surface.recordingSuspended = false;
    }
    surface.SetBlendMode(EBlendMode::Replace);
    // Transparent white where the canvas does not cover, then the canvas and
    // the background image.
    const CExportJob* job = m_exportJob.load();
    const bool canvas = !m_exporting || job->canvas;
    const CRectangle all{0, 0, surface.GetBufferWidth() - 1, surface.GetBufferHeight() - 1};
    CRectangle around[4] = {all};
    int aroundCount = 1;
    if (canvas) {
        int w = 0, h = 0;
        surface.GetPixelSize(w, h);
        all.Subtract(
            around, aroundCount,
            CRectangle{-surface.scrollX, -surface.scrollY, w - 1 - surface.scrollX, h - 1 - surface.scrollY});
    }
    surface.SetColor(255, 255, 255, 0);
    for (int i = 0; i < aroundCount; ++i)
        surface.FillRect(around[i]);
    surface.color.alpha = 255;
    if (canvas)
        m_source.DrawCanvasBackground(surface, false);
    if (!m_exporting || job->backgroundImage)
        m_source.GetBackground().PaintTo(surface, surface, nullptr);
    surface.ResetCurrentObjectInfo();
}

void CPaintSource::ListPaintOrder(std::vector<CBlock*>& roots, std::vector<std::vector<CBlock*>>& under)
{
    ListRootBlocks(roots);
    under.resize(roots.size());
    for (size_t i = 0; i < roots.size(); ++i)
        ListEffecteesUnder(under[i], roots[i]);
}

bool CBackgroundThreadPaint::ListOrder()
{
    m_source.ListPaintOrder(m_order, m_under);
    m_orderIndex.clear();
    for (size_t i = 0; i < m_order.size(); ++i)
        m_orderIndex.emplace(m_order[i], i);
    return !IsStopping();
}

const std::vector<CBlock*>& CBackgroundThreadPaint::EffecteesUnder(CBlock& block)
{
    const auto found = m_orderIndex.find(&block);
    if (found != m_orderIndex.end())
        return m_under[found->second];
    m_source.ListEffecteesUnder(m_effectees, &block);
    return m_effectees;
}

bool CBackgroundThreadPaint::CountSteps(const std::vector<CBlock*>& order)
{
    progress.Clear();
    blockProgress.active = 0;
    blockProgress.total = 0;
    blockProgress.done = 0;
    auto steps = [](CBlock& block) { return CBlockSettings::Of(block).HasMask() ? 2 : 1; };
    int32_t total = 0;
    for (CBlock* root : order) {
        if (IsStopping())
            return false;
        total += steps(*root);
        for (CBlock* effector : EffecteesUnder(*root)) {
            total += steps(*effector);
            ListTargets(*effector, m_members);
            for (CBlock* member : m_members)
                total += steps(*member);
        }
    }
    passProgress.active = 1;
    passProgress.total = total;
    passProgress.done = 1;
    return true;
}

namespace {

bool IsCurrent(CBlock& block)
{
    CCriticalSectionLock guard(block.renderLock);
    return block.renderBuffer.state == BufferRendered;
}

bool SameView(const CPaintNormalBase& a, const CPaintNormalBase& b)
{
    return a.width == b.width && a.height == b.height && a.scrollX == b.scrollX && a.scrollY == b.scrollY &&
           a.contentWidth == b.contentWidth && a.contentHeight == b.contentHeight && a.zoom == b.zoom &&
           a.aspect == b.aspect;
}

// The surface's whole raster.
CRectangle RasterOf(const CPaint& surface)
{
    return CRectangle{0, 0, surface.GetBufferWidth() - 1, surface.GetBufferHeight() - 1};
}

constexpr CRectangle kNoPixels{0, 0, -1, -1};

CRectangle Clipped(const CRectangle& a, const CRectangle& b)
{
    CRectangle out = kNoPixels;
    if (a.IsEmpty() || b.IsEmpty() || !CRectangle::Intersect(out, a, b))
        return kNoPixels;
    return out;
}

// The smallest rectangle holding both.
CRectangle Joined(const CRectangle& a, const CRectangle& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return CRectangle{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom)};
}

// The surface pixels a buffer paints into (through its transform), widened
// by a pixel for the rounding of the mapping; empty when it paints nothing.
CRectangle SurfaceRectOf(const CBlockBuffer& buffer, const CPaintNormal& surface)
{
    const TGrid<CBufferCell>& cells = buffer.cells;
    if (cells.width <= 0 || cells.height <= 0)
        return kNoPixels;
    CCanvasTransform mapping;
    mapping.Attach(&buffer.transform, &surface, &surface);
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const auto& [cx, cy] : {std::pair{cells.left, cells.top},
                                 {cells.right, cells.top},
                                 {cells.left, cells.bottom},
                                 {cells.right, cells.bottom}}) {
        int x = cx, y = cy, stepX = 1, stepY = 1;
        bool magnifies = false;
        mapping.MapPixel(x, y, magnifies, stepX, stepY);
        if (!magnifies)
            stepX = stepY = 1;
        left = std::min<int64_t>(left, x);
        top = std::min<int64_t>(top, y);
        right = std::max<int64_t>(right, static_cast<int64_t>(x) + stepX - 1);
        bottom = std::max<int64_t>(bottom, static_cast<int64_t>(y) + stepY - 1);
    }
    const auto clamp = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, -kPixelLimit, kPixelLimit));
    };
    CRectangle rect{clamp(left - 1 - surface.scrollX), clamp(top - 1 - surface.scrollY),
                    clamp(right + 1 - surface.scrollX), clamp(bottom + 1 - surface.scrollY)};
    return Clipped(rect, RasterOf(surface));
}

// The rectangle's pixels, alpha and records from a surface of the same size.
void CopyRect(CPaintNormal& target, const CPaintNormal& source, const CRectangle& rect)
{
    if (rect.IsEmpty() || !target.HasPixels() || !source.HasPixels() ||
        target.GetBufferWidth() != source.GetBufferWidth() ||
        target.GetBufferHeight() != source.GetBufferHeight())
        return;
    const int width = source.GetBufferWidth();
    const size_t count = static_cast<size_t>(rect.right - rect.left + 1);
    const uint32_t* records = source.GetObjectInfos();
    const bool recording = records != nullptr && target.GetObjectInfos() != nullptr;
    const bool suspended = target.recordingSuspended;
    target.recordingSuspended = false;
    for (int y = rect.top; y <= rect.bottom; ++y) {
        const size_t line = static_cast<size_t>(source.GetBufferHeight() - 1 - y);
        std::memcpy(target.GetPixels() + line * target.GetStride() * 3 + static_cast<size_t>(rect.left) * 3,
                    source.GetPixels() + line * source.GetStride() * 3 + static_cast<size_t>(rect.left) * 3,
                    count * 3);
        if (target.GetAlphaMap() != nullptr && source.GetAlphaMap() != nullptr)
            std::memcpy(target.GetAlphaMap() + line * width + rect.left,
                        source.GetAlphaMap() + line * width + rect.left, count);
        if (!recording)
            continue;
        // Records go by their content: the two surfaces number them apart.
        const uint32_t* row = records + line * width;
        for (int x = rect.left; x <= rect.right;) {
            int end = x + 1;
            while (end <= rect.right && row[end] == row[x])
                ++end;
            target.currentObjectInfo = *source.GetObjectInfoAt(x, y);
            for (int i = x; i < end; ++i)
                target.SetObjectInfoAt(i, y);
            x = end;
        }
    }
    target.ResetCurrentObjectInfo();
    target.recordingSuspended = suspended;
}

// Lays the layer over the target within the rectangle, pixel by pixel as
// painting the layer's blocks there would: where the layer was painted (it
// holds a record) its colour is blended over with its alpha and its record is
// taken.
void LayOver(CPaintNormal& target, const CPaintNormal& layer, const CRectangle& rect)
{
    const uint32_t* records = layer.GetObjectInfos();
    const uint8_t* alphas = layer.GetAlphaMap();
    const int width = std::min({target.GetBufferWidth(), layer.GetBufferWidth(), rect.right + 1});
    const int height = std::min({target.GetBufferHeight(), layer.GetBufferHeight(), rect.bottom + 1});
    if (records == nullptr || alphas == nullptr || !target.HasPixels())
        return;
    const EBlendMode savedBlend = target.GetBlendMode();
    target.SetBlendMode(EBlendMode::Composite);
    target.recordingSuspended = false;
    for (int y = std::max(rect.top, 0); y < height; ++y) {
        const size_t line = static_cast<size_t>(layer.GetBufferHeight() - 1 - y);
        const uint32_t* rowRecords = records + line * layer.GetBufferWidth();
        const uint8_t* rowAlphas = alphas + line * layer.GetBufferWidth();
        const uint8_t* rowPixels = layer.GetPixels() + line * layer.GetStride() * 3;
        for (int x = std::max(rect.left, 0); x < width;) {
            const uint32_t record = rowRecords[x];
            if (record == 0) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < width && rowRecords[end] == record)
                ++end;
            target.currentObjectInfo = *layer.GetObjectInfoAt(x, y);
            target.BlendRun(x, y, end - x, [&](int i) {
                const uint8_t* p = rowPixels + static_cast<size_t>(x + i) * 3;
                return CRgba{p[2], p[1], p[0], rowAlphas[x + i]};
            });
            x = end;
        }
    }
    target.ResetCurrentObjectInfo();
    target.SetBlendMode(savedBlend);
}

} // namespace

CBlock* CBackgroundThreadPaint::FindDraggedBlock(const std::vector<CBlock*>& order)
{
    CBlock* dragged = nullptr;
    std::vector<CBlock*> reached; // masks and effect-list blocks
    for (CBlock* root : order) {
        if (IsStopping())
            return nullptr;
        const CBlockSettings settings = CBlockSettings::Of(*root);
        if (!settings.visible)
            continue;
        if (settings.effectClass != ColorModeGradient)
            return nullptr;
        if (settings.HasMask())
            reached.push_back(settings.mask);
        for (CBlock* effector : EffecteesUnder(*root)) {
            reached.push_back(effector);
            if (CBlock* mask = CBlockSettings::Of(*effector).mask)
                reached.push_back(mask);
            ListTargets(*effector, m_members);
            reached.insert(reached.end(), m_members.begin(), m_members.end());
        }
        if (IsCurrent(*root))
            continue;
        if (dragged != nullptr || settings.HasMask())
            return nullptr;
        dragged = root;
    }
    for (CBlock* block : reached) {
        if (block == dragged || !IsCurrent(*block))
            return nullptr;
    }
    return dragged;
}

CBackgroundThreadPaint::ELayered CBackgroundThreadPaint::PaintWithLayers(bool workHeld)
{
    if (!ListOrder())
        return LayersStopped;
    CBlock* dragged = FindDraggedBlock(m_order);
    if (IsStopping())
        return LayersStopped;
    if (dragged == nullptr)
        return LayersUnusable;
    if (!CountSteps(m_order))
        return LayersStopped;
    const bool kept =
        dragged == m_layersBlock && m_order == m_layersOrder && SameView(m_workSurface, m_layersView);
    const CBlockSettings settings = CBlockSettings::Of(*dragged);
    if (!kept) {
        DropLayers();
        // The block renders on the pool while the layers are composed
        // around it (none of them reaches it).
        m_prerender.assign(1, CPrerender{dragged, UrgencyFor(MayDraft(*dragged, settings))});
        m_pool.Begin(1, [this](int i) { Prerender(m_prerender[i]); });
        const bool built = BuildLayers(*dragged);
        if (built)
            m_pool.RunUntaken();
        EndPrerender();
        if (!built)
            return LayersStopped;
    }
    // The block renders first: its new extent is known before anything is
    // composed. Where the work surface still holds the last drag's picture,
    // only the old and the new extent of the block change.
    const CBlockBuffer* buffer = RenderWithMask(*dragged, settings, RoleBlock, &m_clip);
    if (IsStopping())
        return LayersStopped;
    const CRectangle drawn =
        buffer != nullptr && IsDrawable(*buffer) ? SurfaceRectOf(*buffer, m_workSurface) : kNoPixels;
    CRectangle changed = RasterOf(m_workSurface);
    if (kept && workHeld) {
        changed = Clipped(Joined(drawn, m_layersDrawn), RasterOf(m_workSurface));
        CopyRect(m_workSurface, m_below, changed);
    } else if (kept) {
        m_workSurface.CopyRasterFrom(m_below);
    }
    // Layers built just now leave the lower one in the work surface.
    if (!PaintPlainBlock(*dragged, settings))
        return LayersStopped;
    LayOver(m_workSurface, m_above, changed);
    if (kept)
        ++keptLayerPasses;
    if (IsStopping())
        return LayersStopped;
    m_workHoldsLayers = true;
    m_layersDrawn = drawn;
    return LayersDone;
}

bool CBackgroundThreadPaint::BuildLayers(CBlock& dragged)
{
    if (IsStopping() || (DrawBackground(), IsStopping()))
        return false;
    const auto at = std::find(m_order.begin(), m_order.end(), &dragged);
    const std::vector<CBlock*> below(m_order.begin(), at);
    const std::vector<CBlock*> above(at + 1, m_order.end());
    if (!PaintBlocks(below))
        return false;
    m_below.CopyView(m_workSurface);
    m_below.CopyRasterFrom(m_workSurface);

    // The upper layer starts transparent, without records.
    m_above.CopyView(m_workSurface);
    m_above.SetSize(m_workSurface.GetBufferWidth(), m_workSurface.GetBufferHeight());
    m_above.ResetCurrentObjectInfo();
    m_above.SetBlendMode(EBlendMode::Replace);
    m_above.SetColor(255, 255, 255, 0);
    m_above.recordingSuspended = true;
    m_above.FillRect(CRectangle{0, 0, m_above.GetBufferWidth() - 1, m_above.GetBufferHeight() - 1});
    m_above.recordingSuspended = false;
    m_above.ClearObjectInfo();
    m_target = &m_above;
    const bool painted = PaintBlocks(above);
    m_target = &m_workSurface;
    if (!painted)
        return false;
    m_layersBlock = &dragged;
    m_layersOrder = m_order;
    m_layersView.CopyView(m_workSurface);
    return true;
}

void CBackgroundThreadPaint::DropLayers()
{
    m_layersBlock = nullptr;
    m_layersOrder.clear();
}

void CBackgroundThreadPaint::BeginPrerender(const std::vector<CBlock*>& order)
{
    m_prerender.clear();
    if (m_exporting)
        return;
    // Walks the blocks in the order the composition first renders them; only
    // a first render with the pass's clip is taken ahead (effect-list blocks
    // render with clips the composition finds on its way).
    std::unordered_set<const CBlock*> seen;
    auto firstUse = [&](CBlock* block) { return seen.insert(block).second; };
    auto take = [&](CBlock* block, const CBlockSettings& settings) {
        if (firstUse(block))
            m_prerender.push_back({block, UrgencyFor(MayDraft(*block, settings))});
        if (settings.HasMask() && firstUse(settings.mask))
            m_prerender.push_back({settings.mask, UrgencyFor(false)});
    };
    for (CBlock* root : order) {
        // A pass that stops renders nothing more: the pool gets no jobs.
        if (IsStopping()) {
            m_prerender.clear();
            break;
        }
        const CBlockSettings settings = CBlockSettings::Of(*root);
        if (!settings.visible)
            continue;
        take(root, settings);
        if (settings.effectClass != ColorModeGradient) {
            ListTargets(*root, m_members);
            for (CBlock* member : m_members)
                firstUse(member);
            continue;
        }
        for (CBlock* effector : EffecteesUnder(*root)) {
            firstUse(effector);
            ListTargets(*effector, m_members);
            for (CBlock* member : m_members)
                firstUse(member);
        }
    }
    m_pool.Begin(static_cast<int>(m_prerender.size()), [this](int i) { Prerender(m_prerender[i]); });
}

void CBackgroundThreadPaint::EndPrerender()
{
    m_pool.End();
}

// On a pool thread, or on the paint thread while jobs are left: the same render
// the composition would make, given up when the pass stops (the composition
// then renders what is missing, or ends too).
void CBackgroundThreadPaint::Prerender(const CPrerender& job)
{
    if (ShouldStop(this))
        return;
    // The status line names the block the paint thread works on.
    if (IsWorkerThread())
        currentBlock = job.block;
    RetryAfterYield([&] {
        return job.block->UpdateBuffer(Target(), m_workSurface, this, job.urgency, &m_urgency, &m_clip);
    });
}

bool CBackgroundThreadPaint::MayDraft(CBlock& block, const CBlockSettings& settings)
{
    if (settings.effectClass != ColorModeGradient || settings.HasMask())
        return false;
    return EffecteesUnder(block).empty();
}

EUpdateUrgency CBackgroundThreadPaint::UrgencyFor(bool plain) const
{
    return plain || m_passUrgency != UpdateUrgencyDraft ? m_passUrgency : UpdateUrgencyFull;
}

bool CBackgroundThreadPaint::PaintBlocks(const std::vector<CBlock*>& order)
{
    m_pendingRoot.clear();
    for (CBlock* block : order) {
        if (IsStopping())
            return false;
        const CBlockSettings settings = CBlockSettings::Of(*block);
        if (!settings.visible)
            continue;
        if (settings.effectClass != ColorModeGradient) {
            m_pendingRoot.push_back(block);
            continue;
        }
        if (!m_pendingRoot.empty() && !ApplyRootEffectors())
            return false;
        if (!PaintPlainBlock(*block, settings))
            return false;
    }
    return m_pendingRoot.empty() || ApplyRootEffectors();
}

// False only when the pass must be abandoned; a block that does not render is
// left out.
bool CBackgroundThreadPaint::PaintPlainBlock(CBlock& block, const CBlockSettings& settings)
{
    currentBlock = &block;
    const CBlockBuffer* buffer = RenderWithMask(block, settings, RoleBlock, &m_clip);
    if (IsStopping()) {
        passProgress.total = 0;
        passProgress.done = 0;
        return false;
    }
    if (buffer == nullptr || !IsDrawable(*buffer))
        return true;
    if (!PaintCells(block, *buffer))
        return !IsStopping();
    // The list is copied: for a block outside the order it is a scratch
    // list that composing may fill again.
    const std::vector<CBlock*> effectees = EffecteesUnder(block);
    if (!ComposeEffectors(m_cells, effectees, false))
        return false;
    PaintInto(m_cells, PaintTarget(), EBlendMode::Composite, m_source.GetHitHandlerObject());
    return !IsStopping();
}

void CBackgroundThreadPaint::AdvancePassProgress()
{
    const int32_t total = passProgress.total;
    const int32_t done = passProgress.done;
    if (total == -1 || done < total)
        passProgress.done = done + 1;
}

bool CBackgroundThreadPaint::IsStopping()
{
    while (yield.load() && !IsStopRequested())
        Sleep(1);
    return ShouldStop(this);
}

template <class F>
bool CBackgroundThreadPaint::RetryAfterYield(F&& attempt)
{
    for (;;) {
        const uint32_t yields = m_yields.load();
        if (attempt())
            return true;
        // The user-interface thread interrupted only to take the block's lock
        // (it may already be done): wait until it is and try again.
        const bool yielded = yield.load() || m_yields.load() != yields;
        if (!yielded || IsStopping())
            return false;
    }
}

bool CBackgroundThreadPaint::RenderBlock(CBlock& block, ERole role, const CRectangle* clip,
                                         EUpdateUrgency urgency)
{
    return RetryAfterYield([&] {
        bool rendered = false;
        if (m_exporting) {
            // The temporary buffer goes with the icon lock; the block's
            // settings are guarded by its render lock (taken first).
            CCriticalSectionLock guard(block.renderLock);
            m_buffers[role].state = BufferMustRender;
            SetSharedTemporaryBuffer(&m_buffers[role]);
            rendered = block.UpdateBuffer(Target(), m_workSurface, this, urgency, &m_urgency, clip);
            SetSharedTemporaryBuffer(nullptr);
        } else {
            rendered = block.UpdateBuffer(Target(), m_workSurface, this, urgency, &m_urgency, clip);
        }
        blockProgress.active = progress.active.load();
        blockProgress.total = progress.limit.load();
        blockProgress.done = progress.current.load();
        AdvancePassProgress();
        return rendered;
    });
}

const CBlockBuffer* CBackgroundThreadPaint::RenderWithMask(CBlock& block, const CBlockSettings& settings,
                                                           ERole role, const CRectangle* clip)
{
    if (!RenderBlock(block, role, clip, UrgencyFor(role == RoleBlock && MayDraft(block, settings))))
        return nullptr;
    CBlockBuffer* own = m_exporting ? &m_buffers[role] : &block.renderBuffer;
    if (!settings.HasMask())
        return own;
    CBlock& mask = *settings.mask;
    if (!RenderBlock(mask, RoleMask, clip, UrgencyFor(false)))
        return nullptr;
    // A screen pass keeps the block's own buffer whole (the mask may move
    // without the block being rendered again) and cuts a copy of it.
    CBlockBuffer& cut = m_buffers[role];
    if (!m_exporting) {
        CCriticalSectionLock guard(block.renderLock);
        cut.cells = own->cells;
        cut.hasSecondChannel = own->hasSecondChannel;
        cut.secondValues = own->secondValues;
        cut.transform = own->transform;
        cut.state = own->state;
    }
    if (m_exporting) {
        CutByMask(cut, m_buffers[RoleMask], settings.maskMode);
    } else {
        CCriticalSectionLock guard(mask.renderLock);
        CutByMask(cut, mask.renderBuffer, settings.maskMode);
    }
    return &cut;
}

bool CBackgroundThreadPaint::PaintCells(CBlock& block, const CBlockBuffer& buffer)
{
    return RetryAfterYield([&] {
        if (&buffer == &block.renderBuffer)
            return block.PaintBuffer(nullptr, &m_cells, BufferObjectRender, this);
        // A temporary or cut buffer is painted as the shared temporary buffer,
        // under the icon lock; the block's colours are guarded by its render
        // lock (taken first).
        CCriticalSectionLock guard(block.renderLock);
        SetSharedTemporaryBuffer(const_cast<CBlockBuffer*>(&buffer));
        const bool painted = block.PaintBuffer(nullptr, &m_cells, BufferObjectTemporary, this);
        SetSharedTemporaryBuffer(nullptr);
        return painted;
    });
}

CRectangle CBackgroundThreadPaint::ClipFor(CBlock& block, const CRectangle& own)
{
    m_source.ListEffectors(m_effectors, &block);
    return m_effectors.size() > 1 ? m_clip : own;
}

bool CBackgroundThreadPaint::ComposeEffectors(CPaintCellGrid& grid, const std::vector<CBlock*>& effectors,
                                              bool allCells)
{
    m_layers.Flush(grid, allCells); // nothing is collected yet
    for (CBlock* effector : effectors) {
        if (IsStopping())
            return false;
        const CBlockSettings settings = CBlockSettings::Of(*effector);
        if (settings.visible && !ComposeEffector(grid, *effector, settings, allCells))
            return false;
    }
    m_layers.Flush(grid, allCells);
    return !IsStopping();
}

// False only when the pass must be abandoned; an effector that does not render
// is left out.
bool CBackgroundThreadPaint::ComposeEffector(CPaintCellGrid& grid, CBlock& effector,
                                             const CBlockSettings& settings, bool allCells)
{
    currentBlock = &effector;
    const CRectangle clip = ClipFor(effector, RectOf(grid));
    const CBlockBuffer* buffer = RenderWithMask(effector, settings, RoleEffector, &clip);
    if (buffer == nullptr)
        return !IsStopping();
    ResetToGrating(m_effectorLayer, *buffer, settings, &effector);
    ListTargets(effector, m_members);
    const std::vector<CBlock*> members = m_members;
    const CRectangle memberRect = RectOf(buffer->cells);
    for (CBlock* member : members) {
        const CBlockSettings memberSettings = CBlockSettings::Of(*member);
        if (memberSettings.visible) {
            currentBlock = member;
            const CRectangle memberClip = ClipFor(*member, memberRect);
            if (const CBlockBuffer* memberBuffer =
                    RenderWithMask(*member, memberSettings, RoleMember, &memberClip))
                AddBlockGrating(m_effectorLayer, *memberBuffer, memberSettings, member);
        }
        if (IsStopping()) {
            passProgress.total = 0;
            passProgress.done = 0;
            return false;
        }
    }
    m_layers.Select(settings.effectClass, RectOf(grid), grid, allCells);
    m_layers.Add(m_effectorLayer, settings);
    return !IsStopping();
}

bool CBackgroundThreadPaint::ApplyRootEffectors()
{
    CPaintCellGrid& grid = m_rootCells;
    if (!grid.SizeToRect(m_clip.left, m_clip.top, m_clip.right, m_clip.bottom))
        return !IsStopping();
    // The transform stays the identity: the grid holds the surface's own
    // pixels and goes back where it came from.
    grid.transform = CTransform2D();
    const CPaintNormal& surface = m_workSurface;
    for (int r = 0; r < grid.rows.GetCount(); ++r) {
        TGrid<CPaintCell>::Row& row = grid.rows[r];
        const int y = r;
        row.ForEachRun(0, row.GetCount(), [&](CPaintCell* cell, CPaintCell* last, int x) {
            for (; cell != last; ++cell, ++x) {
                CPaintCell k;
                surface.GetPixelRGBA(x, y, k.red, k.green, k.blue, k.alpha);
                *cell = k;
            }
        });
    }
    const std::vector<CBlock*> pending = m_pendingRoot;
    if (!ComposeEffectors(grid, pending, true))
        return false;
    m_pendingRoot.clear();
    PaintInto(grid, m_workSurface, EBlendMode::Replace, m_source.GetHitHandlerObject());
    return !IsStopping();
}

void CBackgroundThreadPaint::CopyToDisplay()
{
    CCriticalSectionLock guard(m_lock);
    m_displayCopy.CopyView(m_workSurface);
    m_displayCopy.CopyRasterFrom(m_workSurface);
}

void CBackgroundThreadPaint::TrimKeptMemory()
{
    const int64_t area =
        static_cast<int64_t>(m_workSurface.GetBufferWidth()) * m_workSurface.GetBufferHeight();
    if (!m_exporting && area * 2 >= m_keptArea) {
        m_keptArea = std::max(m_keptArea, area);
        return;
    }
    m_keptArea = m_exporting ? 0 : area;
    DropLayers();
    m_below.FreeBuffers();
    m_above.FreeBuffers();
    m_cells.Release();
    m_rootCells.Release();
    m_layers.Release();
    m_effectorLayer.cells.RemoveAll();
    m_effectorLayer.cells.width = m_effectorLayer.cells.height = 0;
    for (CBlockBuffer& buffer : m_buffers)
        buffer = CBlockBuffer();
    // The grids this thread kept from the export's renders are sized for the
    // export's scale.
    if (m_exporting) {
        CGratingLease::FreeKept();
        FreeKeptHairGrids();
    }
}

// ---------------------------------------------------------------------------
// Drawing the display copy

bool CBackgroundThreadPaint::DrawTo(CPaintNormal& target, int32_t pictureOpacity, bool copyHitRecords)
{
    CCriticalSectionLock guard(m_lock);
    const CPaintNormal& copy = m_displayCopy;
    if (!copy.HasPixels() || copy.GetObjectInfos() == nullptr || !target.HasPixels())
        return false;
    target.ResetCurrentObjectInfo();
    target.recordingSuspended = !copyHitRecords;

    const std::vector<int> columns = MapAxis(target.GetBufferWidth(), target.scrollX, target.zoom,
                                             copy.GetBufferWidth(), copy.scrollX, copy.zoom);
    const std::vector<int> rows = MapAxis(target.GetBufferHeight(), target.scrollY, target.zoom,
                                          copy.GetBufferHeight(), copy.scrollY, copy.zoom);
    CRectangle covered{0, 0, -1, -1};
    const bool any =
        CoveredRange(columns, covered.left, covered.right) && CoveredRange(rows, covered.top, covered.bottom);
    if (!any)
        covered = CRectangle{0, 0, -1, -1};

    // Outside the picture: margins, canvas and background image; under it the
    // margins only, which the picture's transparent pixels show.
    const CBackground& background = m_source.GetBackground();
    m_source.DrawCanvasBackground(target, true);
    background.PaintTo(target, target, any ? &covered : nullptr);
    if (!any) {
        target.ResetCurrentObjectInfo();
        return true;
    }
    DrawCheckerboard(target, covered, background.GetColours());

    CBackgroundSampler sampler;
    const bool sampling = sampler.Begin(target, background, nullptr);
    const CRectangle& sampled = sampler.GetTargetRect();
    const uint8_t opacity = static_cast<uint8_t>(std::clamp(pictureOpacity, 0, 255));
    // Row by row, in runs of pixels that share the copy's hit record: each
    // run is blended as SetPixel would blend its pixels one by one, with the
    // run's record stored once.
    const CObjectInfoTable& records = copy.GetObjectInfoTable();
    const uint32_t* recordIndices = copy.GetObjectInfos();
    const int copyWidth = copy.GetBufferWidth();
    uint32_t lastIndex = 0;
    bool anyRecord = false;
    for (int y = covered.top; y <= covered.bottom; ++y) {
        const CCopyRow row = CopyRowAt(copy, rows[y]);
        const uint32_t* indices =
            row.inside ? recordIndices + static_cast<size_t>(row.index) * copyWidth : nullptr;
        int x = covered.left;
        while (x <= covered.right) {
            int end = covered.right + 1;
            if (copyHitRecords && indices != nullptr) {
                const uint32_t index = ReadIndex(indices, columns[x], copyWidth);
                if (!anyRecord || index != lastIndex) {
                    target.currentObjectInfo = records.At(index);
                    lastIndex = index;
                    anyRecord = true;
                }
                end = x + 1;
                while (end <= covered.right && ReadIndex(indices, columns[end], copyWidth) == index)
                    ++end;
            }
            const int first = x;
            target.BlendRun(first, y, end - first, [&](int i) {
                CRgba k = row.At(columns[first + i], copyWidth);
                if (sampling && sampled.ContainsPoint(first + i, y))
                    k = MixByAlpha(k, opacity, sampler.MoveTo(first + i, y),
                                   static_cast<uint8_t>(255 - opacity));
                return k;
            });
            x = end;
        }
    }
    target.ResetCurrentObjectInfo();
    return true;
}
