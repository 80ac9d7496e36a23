// The classic prototypes: their table, views, set-up and render, the load of
// their buffer files and the creation of new blocks from them. See the header
// for the rules on threads and on the files.
#include "blocks/classic/classic_blocks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "blocks/buffer_budget.h"
#include "blocks/types/star_block.h"
#include "foundation/maths/rectangle.h"
#include "foundation/maths/small_helpers.h"
#include "foundation/stream/object_stream.h"
#include "foundation/text/dictionary.h"
#include "platform/critical_section.h"
#include "platform/format.h"
#include "platform/program_folder.h"

namespace {

std::vector<CClassicPrototypeEntry> CollectPrototypes()
{
    std::vector<const CBlockTypeInfo*> types;
    for (const CBlockTypeInfo* type : BlockTypes()) {
        if (type->classic != nullptr)
            types.push_back(type);
    }
    std::stable_sort(types.begin(), types.end(), [](const CBlockTypeInfo* a, const CBlockTypeInfo* b) {
        return a->classic->loadRank < b->classic->loadRank;
    });
    std::vector<CClassicPrototypeEntry> entries;
    for (const CBlockTypeInfo* type : types)
        entries.insert(entries.end(), type->classic->prototypes.begin(), type->classic->prototypes.end());
    return entries;
}

// The classic part of an entry's type, or null.
const CClassicPart* ClassicPartOf(const CClassicPrototypeEntry& entry)
{
    const CBlockTypeInfo* type = FindBlockType(entry.typeCode);
    return type != nullptr ? type->classic : nullptr;
}

// A whole-picture view of size x size pixels.
CPaintNormal& ClassicView(CPaintNormal& view, int size)
{
    view.SetPictureSize(size, size);
    return view;
}

CPaintNormal& BufferView()
{
    static CPaintNormal view;
    return view;
}

CPaintNormal& IconView()
{
    static CPaintNormal view;
    return view;
}

} // namespace

std::span<const CClassicPrototypeEntry> ClassicPrototypes()
{
    static const std::vector<CClassicPrototypeEntry> entries = CollectPrototypes();
    return entries;
}

const CPaintNormal& GetClassicBufferView()
{
    static CPaintNormal& view = ClassicView(BufferView(), kClassicBufferSize);
    return view;
}

const CPaintNormal& GetClassicIconView()
{
    static CPaintNormal& view = ClassicView(IconView(), kClassicIconSize);
    return view;
}

CClassicArmCountScope::CClassicArmCountScope(const CClassicPrototypeEntry& entry)
{
    if (entry.typeCode != BlockTypeStar)
        return;
    m_saved = CBlockStar::GetArmCount();
    m_set = CBlockStar::SetArmCount(entry.armCount);
}

CClassicArmCountScope::~CClassicArmCountScope()
{
    if (m_set)
        CBlockStar::SetArmCount(m_saved);
}

std::unique_ptr<CBlockCreatedFromClassic> NewClassicBlock(const CClassicPrototypeEntry& entry)
{
    const CClassicPart* classic = ClassicPartOf(entry);
    return classic != nullptr ? classic->create() : nullptr;
}

CBlockCreatedFromClassic* GetEntryPrototype(const CClassicPrototypeEntry& entry)
{
    // The prototype is the type's own static; a block of the type asks for it.
    const std::unique_ptr<CBlockCreatedFromClassic> probe = NewClassicBlock(entry);
    if (probe == nullptr)
        return nullptr;
    return dynamic_cast<CBlockCreatedFromClassic*>(probe->GetClassicPrototype());
}

void SetUpClassicBlock(CBlockCreatedFromClassic& block)
{
    block.SetDefaultSettings(block.gradientSets);
    // Not every type's default shape replaces the curves it finds.
    block.RemoveAll();
    block.BuildDefaultShape();
}

bool RenderClassicBuffers(CBlockCreatedFromClassic& block)
{
    for (CCurve* curve = block.head; curve != nullptr; curve = block.GetNext(curve))
        curve->InvalidateOutlines();
    block.renderBuffer.state = BufferMustRender;
    block.iconBuffer.state = BufferMustRender;
    // The icon is rendered for the paint-cell target, whose outline (kind 2)
    // is the one loading prepares at the icon view.
    const bool rendered = block.UpdateBuffer(BufferObjectRender, GetClassicBufferView(), nullptr,
                                             UpdateUrgencyFull, nullptr, nullptr) &&
                          block.UpdateBuffer(BufferObjectIconCells, GetClassicIconView(), nullptr,
                                             UpdateUrgencyFull, nullptr, nullptr);
    // New blocks are copied from the prototype's buffers: the render budget
    // must never free them.
    CRenderBufferBudget::Get().Forget(block);
    return rendered;
}

std::filesystem::path ClassicFolder(const std::filesystem::path& programFolder)
{
    return programFolder / "ClassicBlock";
}

std::filesystem::path ClassicFilePath(const std::filesystem::path& classicFolder, const char16_t* name,
                                      const char16_t* kind)
{
    return classicFolder / ToUtf8Std(FormatText(u"%s_%s.bin", name, kind).GetString());
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// The bytes of an opened file, moved into a memory stream: the record is
// read cell by cell, which a memory stream does without a system call each.
bool CopyToMemory(CMyFile& file, CMyFile& memory)
{
    const uint32_t length = file.GetLength();
    if (!memory.Open(nullptr, CMyFile::kOpenMemory))
        return false;
    memory.Reserve(length);
    if (length > 0 && file.Read(memory.GetBuffer(), length) != length)
        return false;
    memory.SeekToBegin();
    return true;
}

// Reads the one buffer record of a classic file. False when the file cannot
// be opened; a damaged or short record leaves the buffer as it was.
bool ReadClassicFile(const std::filesystem::path& path, CBlockBuffer& buffer)
{
    CMyFile file;
    if (!file.Open(FromUtf8Std(path.string()).c_str(), CMyFile::kOpenRead))
        return false;
    CMyFile memory;
    try {
        if (!CopyToMemory(file, memory))
            throw CString(kBadStreamMessage);
        memory.ReadObject(buffer);
    } catch (const CString&) {
        std::fprintf(stderr, "%s holds no whole buffer record; the buffer keeps its defaults.\n",
                     path.c_str());
    }
    return true;
}

// Reads the canvas buffer and then the icon buffer of a prototype, each into
// a fresh buffer under its lock; reports the first file that cannot be opened.
bool LoadPrototypeFiles(const std::filesystem::path& classicFolder, const CClassicPrototypeEntry& entry,
                        CBlock& prototype, CClassicLoadProgress& progress)
{
    const struct {
        const char16_t* kind;
        EBufferObject target;
    } kFiles[] = {{u"buffer", BufferObjectRender}, {u"icon", BufferObjectIconCells}};
    for (const auto& file : kFiles) {
        const std::filesystem::path path = ClassicFilePath(classicFolder, entry.name, file.kind);
        CCriticalSectionLock guard(prototype.GetLock(file.target));
        CBlockBuffer& buffer = *prototype.GetBuffer(file.target);
        buffer = CBlockBuffer();
        if (!ReadClassicFile(path, buffer)) {
            progress.ShowLoadFailure(Translated(u"Can not read ") + FromUtf8(path.c_str()));
            return false;
        }
    }
    return true;
}

// Builds outline 0 of every curve at the buffer view and outline 2 at the
// icon view, with the inside masks of closed outlines. Outline 1 is left
// unbuilt.
void PreparePrototypeOutlines(CBlock& prototype)
{
    const struct {
        int kind;
        EBufferObject target;
        const CPaintNormal& view;
    } kOutlines[] = {{CCurve::kOutlineBuffer, BufferObjectRender, GetClassicBufferView()},
                     {CCurve::kOutlineIcon2, BufferObjectIconCells, GetClassicIconView()}};
    for (const auto& o : kOutlines) {
        CCriticalSectionLock guard(prototype.GetLock(o.target));
        for (CCurve* curve = prototype.head; curve != nullptr; curve = prototype.GetNext(curve)) {
            if (CCurveOutline* outline = curve->GetOutline(o.kind))
                outline->Prepare(o.view, curve, &prototype, true, UpdateUrgencyFull, nullptr, nullptr);
        }
    }
}

// The dictionary's text shown after a prototype is loaded (empty when the
// dictionary lacks it).
CString LoadingText(const CClassicPrototypeEntry& entry)
{
    const CClassicPart* classic = ClassicPartOf(entry);
    if (classic == nullptr)
        return CString();
    const char16_t* key = classic->loadingText;
    const char16_t* text = Translate(key);
    if (text == nullptr)
        return CString();
    return entry.typeCode == BlockTypeStar ? FormatText(text, entry.armCount) : CString(text);
}

} // namespace

bool LoadClassicBlocksFrom(const std::filesystem::path& classicFolder, CClassicLoadProgress& progress)
{
    ClassicView(BufferView(), kClassicBufferSize);
    ClassicView(IconView(), kClassicIconSize);
    for (const CClassicPrototypeEntry& entry : ClassicPrototypes()) {
        const CClassicArmCountScope arms(entry);
        CBlockCreatedFromClassic* prototype = GetEntryPrototype(entry);
        if (prototype == nullptr)
            continue;
        SetUpClassicBlock(*prototype);
        if (!LoadPrototypeFiles(classicFolder, entry, *prototype, progress))
            return false;
        PreparePrototypeOutlines(*prototype);
        progress.SetProgressText(LoadingText(entry));
        progress.StepProgress();
    }
    return true;
}

bool CBlockCreatedFromClassic::LoadClassicBlocks(CClassicLoadProgress& progress)
{
    return LoadClassicBlocksFrom(ClassicFolder(ProgramFolder()), progress);
}

// ---------------------------------------------------------------------------
// Creation

namespace {

// Maps a pixel coordinate of a source view to the target view through the
// placement: back to the unit square, into the square of side `size` centred
// on (cx, cy), and out at the target's zoom.
class CClassicMap {
public:
    CClassicMap(const CPaintNormalBase& source, const CPaintNormalBase& target, double cx, double cy,
                double size)
        : m_sourceScale(source.zoom * 800.0), m_targetScale(target.zoom * 800.0), m_cx(cx), m_cy(cy),
          m_size(size)
    {
    }

    double X(double p) const { return Map(p, m_cx); }
    double Y(double p) const { return Map(p, m_cy); }
    // A derivative by the curve parameter only scales: the placement's shift
    // moves positions, not directions.
    double Derivative(double d) const { return d / m_sourceScale * m_size * m_targetScale; }

private:
    double Map(double p, double c) const { return m_targetScale * ((p / m_sourceScale - 0.5) * m_size + c); }

    double m_sourceScale;
    double m_targetScale;
    double m_cx;
    double m_cy;
    double m_size;
};

// Only an outline that was built has samples to map; an unbuilt one stays
// marked for building, so a draft render never keeps an empty outline.
bool HasBuiltSamples(const CCurveOutline& outline)
{
    return outline.state != OutlineRebuild && outline.samples.GetCount() > 0;
}

void MapSample(CCurveSample& s, const CClassicMap& map)
{
    s.x = map.X(s.x);
    s.y = map.Y(s.y);
    s.dx = map.Derivative(s.dx);
    s.dy = map.Derivative(s.dy);
    s.ddx = map.Derivative(s.ddx);
    s.ddy = map.Derivative(s.ddy);
    s.px = Round(s.x);
    s.py = Round(s.y);
}

// The target becomes the source's samples mapped, approximate; its mask,
// flags and options stay for its next preparation to set.
void MapOutline(const CCurveOutline& source, CCurveOutline& target, const CClassicMap& map)
{
    if (!HasBuiltSamples(source))
        return;
    target.minX = Round(map.X(source.minX));
    target.minY = Round(map.Y(source.minY));
    target.maxX = Round(map.X(source.maxX));
    target.maxY = Round(map.Y(source.maxY));
    target.samples = source.samples;
    target.samples.ForEach([&map](CCurveSample& s) { MapSample(s, map); });
    target.segmentCount = source.segmentCount.load();
    target.state = OutlineApproximate;
}

void MapCurveOutline(CCurve& source, CCurve& target, int kind, const CClassicMap& map)
{
    const CCurveOutline* from = source.GetOutline(kind);
    CCurveOutline* to = target.GetOutline(kind);
    if (from != nullptr && to != nullptr)
        MapOutline(*from, *to, map);
}

void ClearCells(CBlockBuffer& buffer)
{
    buffer.cells.rows.ForEach([](TSegmentArray<CBufferCell>& row) {
        row.ForEach([](CBufferCell& cell) { cell = CBufferCell{}; });
    });
    buffer.secondValues.rows.ForEach(
        [](TSegmentArray<double>& row) { row.ForEach([](double& value) { value = 0.0; }); });
}

// Sizes the target's grids to the rectangle (an empty rectangle empties them)
// and clears every cell.
void ResetMappedBuffer(CBlockBuffer& target, const CRectangle& rect, bool secondChannel)
{
    if (!target.SetRect(rect.left, rect.top, rect.right, rect.bottom)) {
        target.cells.RemoveAll();
        target.cells.width = target.cells.height = 0;
        target.secondValues.RemoveAll();
        target.secondValues.width = target.secondValues.height = 0;
    } else {
        target.hasSecondChannel = secondChannel;
        if (secondChannel)
            target.secondValues.SetRect(rect);
        else
            target.secondValues.RemoveAll();
    }
    ClearCells(target);
}

// Every present source cell of a usable buffer lands, one to one, on its mapped target pixel
// when that lies inside the target; the gaps of an enlargement stay empty.
// The second value goes with its cell, so that a block whose colour depends
// on it shows as the prototype does.
void MapBuffer(const CBlockBuffer& source, CBlockBuffer& target, const CRectangle& rect, bool secondChannel,
               const CClassicMap& map)
{
    // A prototype buffer that was never loaded has nothing to show: the
    // target stays to be rendered rather than keep an empty copy.
    if (source.state == BufferMustRender)
        return;
    ResetMappedBuffer(target, rect, secondChannel);
    const bool copySecond = target.hasSecondChannel && source.hasSecondChannel &&
                            target.secondValues.rows.GetCount() > 0 &&
                            source.secondValues.rows.GetCount() == source.cells.rows.GetCount();
    const TGrid<CBufferCell>& cells = source.cells;
    cells.rows.ForEach([&](const TSegmentArray<CBufferCell>& row, int r) {
        const int y = Round(map.Y(cells.top + r));
        if (y < target.cells.top || y > target.cells.bottom || target.cells.rows.GetCount() == 0)
            return;
        row.ForEach([&](const CBufferCell& cell, int c) {
            if (!cell.present)
                return;
            const int x = Round(map.X(cells.left + c));
            if (x < target.cells.left || x > target.cells.right)
                return;
            target.cells.At(x, y) = cell;
            if (copySecond)
                target.secondValues.At(x, y) = source.secondValues.IsSet(cells.left + c, cells.top + r);
        });
    });
    target.state = BufferApproximate;
}

// The square of the placement in the document view's pixels.
CRectangle CanvasSquare(const CPaintNormalBase& view, double cx, double cy, double size)
{
    const double scale = view.zoom * 800.0;
    return CRectangle{Round((cx - size / 2) * scale), Round((cy - size / 2) * scale),
                      Round((cx + size / 2) * scale), Round((cy + size / 2) * scale)};
}

// The whole raster of a view, from its scroll position.
CRectangle WholeRaster(const CPaintNormal& view)
{
    return CRectangle{view.scrollX, view.scrollY, view.scrollX + view.width - 1,
                      view.scrollY + view.height - 1};
}

// The block becomes a copy of the prototype's record (its buffers are not
// part of it). Same curves and points as the default shape built first, so
// the points keep the follow links that shape gave them.
void CopyRecord(CBlock& prototype, CBlock& block)
{
    CMyFile file;
    file.Open(nullptr,
              CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenCreate | CMyFile::kOpenMemory);
    file.mode = CMyFile::kModeWrite;
    prototype.Archive(file);
    file.mode = CMyFile::kModeIdle;
    file.SeekToBegin();
    file.ReadObject(block);
}

// Every point selected and moved from the unit square into the placement.
void PlacePoints(CCurve& curve, double cx, double cy, double size)
{
    for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
        p->selected = 1;
        p->x = (p->x - 0.5) * size + cx;
        p->y = (p->y - 0.5) * size + cy;
    }
}

} // namespace

void CBlockCreatedFromClassic::CreateFromClassic(CBlockCreatedFromClassic& block, double cx, double cy,
                                                 double size, const CPaintNormalBase& view)
{
    block.BuildDefaultShape();
    CBlock* prototype = block.GetClassicPrototype();
    if (prototype == nullptr)
        return;
    CPaintNormal iconView;
    iconView.FitRect(cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2);
    CopyRecord(*prototype, block);
    // The record brought the prototype's English names: the painter reads
    // the block's and its curves' in the chosen language.
    block.name = Translated(prototype->name);

    const CClassicMap canvasMap(GetClassicBufferView(), view, cx, cy, size);
    const CClassicMap iconMap(GetClassicIconView(), iconView, cx, cy, size);
    const bool secondChannel = block.HasSecondChannel();
    {
        CCriticalSectionLock blockGuard(block.renderLock);
        CCriticalSectionLock prototypeGuard(prototype->renderLock);
        CCurve* from = prototype->head;
        for (CCurve* to = block.head; from != nullptr && to != nullptr; to = block.GetNext(to)) {
            to->name = Translated(from->name);
            PlacePoints(*to, cx, cy, size);
            MapCurveOutline(*from, *to, CCurve::kOutlineBuffer, canvasMap);
            to->BuildSegmentRefs();
            from = prototype->GetNext(from);
        }
        MapBuffer(prototype->renderBuffer, block.renderBuffer, CanvasSquare(view, cx, cy, size),
                  secondChannel, canvasMap);
    }
    CCriticalSectionLock blockGuard(block.iconLock);
    CCriticalSectionLock prototypeGuard(prototype->iconLock);
    CCurve* from = prototype->head;
    for (CCurve* to = block.head; from != nullptr && to != nullptr; to = block.GetNext(to)) {
        MapCurveOutline(*from, *to, CCurve::kOutlineIcon, iconMap);
        MapCurveOutline(*from, *to, CCurve::kOutlineIcon2, iconMap);
        from = prototype->GetNext(from);
    }
    MapBuffer(prototype->iconBuffer, block.iconBuffer, WholeRaster(iconView), secondChannel, iconMap);
}
