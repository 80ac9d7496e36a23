// The undo history: recording, restoring, the saved entry, the title and the
// list. See history.h for the rules; user-interface thread only.
#include "document/model/history.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "blocks/block.h"
#include "document/model/block_tree.h"
#include "document/model/page_sink.h"
#include "foundation/curves/curve.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

// The text is the command name alone or the name followed by its arguments.
bool IsCommand(const CString& text, std::u16string_view name)
{
    const std::u16string_view view = text.View();
    return view == name || (view.starts_with(name) && view.size() > name.size() && view[name.size()] == u';');
}

} // namespace

CHistory::CHistory(CHistoryDocument& document) : m_document(document), m_memoryLimit(DefaultMemoryLimit()) {}

// ---------------------------------------------------------------------------
// Recording

void CHistory::Add(const CString& text)
{
    if (ReplacesDragEntry(text)) {
        m_dragEntry = false;
        ReplaceCurrentEntry(text);
        return;
    }
    m_dragEntry = false;
    const bool starts = IsCommand(text, u"file_new") || IsCommand(text, u"file_open");
    if (starts)
        Clear();
    if (IsCommand(text, u"file_save") || IsCommand(text, u"file_save_as")) {
        m_saved = m_current.load();
        UpdateTitle();
        return;
    }
    CMyFile stream;
    TakeSnapshot(stream);
    const CImageBytes picture = SharedPicture();
    if (MatchesCurrent(stream, picture))
        return;
    AppendEntry(text, stream, picture);
    if (starts)
        m_saved = m_current.load();
    KeepWithinMemory();
    UpdateTitle();
}

void CHistory::AddDragValue(const CString& text)
{
    if (ReplacesDragEntry(text)) {
        ReplaceCurrentEntry(text);
        return;
    }
    const int32_t count = m_count;
    Add(text);
    m_dragEntry = m_count != count;
}

// The control a drag value belongs to: its text without the value, which is
// its last field.
std::u16string_view CHistory::ControlOf(const CString& text)
{
    const std::u16string_view view = text.View();
    const size_t last = view.rfind(u';');
    return last == std::u16string_view::npos ? view : view.substr(0, last);
}

bool CHistory::ReplacesDragEntry(const CString& text) const
{
    return m_dragEntry && IsValid(m_current) && m_current == m_count - 1 &&
           ControlOf(Slot(m_current).text) == ControlOf(text);
}

// The newest entry takes the document's state and the text in place.
void CHistory::ReplaceCurrentEntry(const CString& text)
{
    CMyFile stream;
    TakeSnapshot(stream);
    if (m_saved == m_current)
        m_saved = -1;
    CEntry& entry = Slot(m_current);
    SetEntryText(entry, text);
    StoreSnapshot(entry, stream, SharedPicture());
    KeepWithinMemory();
    UpdateTitle();
}

// The document's state, written into a memory stream.
void CHistory::TakeSnapshot(CMyFile& stream) const
{
    stream.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    stream.mode = CMyFile::kModeWrite;
    m_document.WriteSnapshot(stream);
    stream.mode = CMyFile::kModeIdle;
}

// The document's picture as the entries hold it: bytes equal to those of a
// kept entry are that entry's, so that one copy serves every entry. The
// background keeps its buffer from edit to edit, so the bytes are compared
// only when it holds a new one.
CImageBytes CHistory::SharedPicture()
{
    CImageBytes picture = m_document.SnapshotPicture();
    if (picture == nullptr || picture->empty())
        return nullptr;
    if (picture == m_pictureSeen)
        return m_pictureKept;
    m_pictureSeen = picture;
    m_pictureKept = picture;
    // Each picture the entries hold is compared once, however many hold it.
    std::vector<const std::vector<uint8_t>*> compared;
    for (int32_t n = GetFirstValid(); n < m_count; ++n) {
        const CImageBytes& held = Slot(n).picture;
        if (held == nullptr || std::find(compared.begin(), compared.end(), held.get()) != compared.end())
            continue;
        if (held == picture || *held == *picture) {
            m_pictureKept = held;
            break;
        }
        compared.push_back(held.get());
    }
    return m_pictureKept;
}

bool CHistory::MatchesCurrent(const CMyFile& stream, const CImageBytes& picture) const
{
    if (!IsValid(m_current) || Slot(m_current).picture != picture)
        return false;
    const std::vector<uint8_t>& bytes = Slot(m_current).bytes;
    const uint32_t length = stream.GetLength();
    if (bytes.size() != length)
        return false;
    return length == 0 || std::memcmp(bytes.data(), stream.GetBuffer(), length) == 0;
}

// Entries from `first` to before `end` lose their snapshots and texts.
void CHistory::FreeEntries(int32_t first, int32_t end)
{
    for (int32_t n = std::max(first, GetFirstValid()); n < end; ++n) {
        CEntry& entry = Slot(n);
        entry.text.Empty();
        entry.line = CHistoryLine();
        std::vector<uint8_t>().swap(entry.bytes);
        entry.picture.reset();
    }
}

// The new entry follows the current one; what could have been redone is
// dropped, and with it a saved entry among it, which no state can match
// any more.
void CHistory::AppendEntry(const CString& text, const CMyFile& stream, const CImageBytes& picture)
{
    FreeEntries(m_current + 1, m_count);
    if (m_saved > m_current)
        m_saved = -1;
    const int32_t number = m_current + 1;
    m_count = number + 1;
    m_current = number;
    CEntry& entry = Slot(number);
    SetEntryText(entry, text);
    StoreSnapshot(entry, stream, picture);
}

// The entry takes a copy of the section, sized to fit, and shares the picture.
void CHistory::StoreSnapshot(CEntry& entry, const CMyFile& stream, const CImageBytes& picture)
{
    const uint8_t* buffer = stream.GetBuffer();
    std::vector<uint8_t> bytes;
    if (stream.GetLength() > 0)
        bytes.assign(buffer, buffer + stream.GetLength());
    entry.bytes = std::move(bytes);
    entry.picture = picture;
}

// Drops the oldest entries until the rest fit the memory limit, then, while
// they still do not, the entries that could be redone, newest first. The
// current entry stays.
void CHistory::KeepWithinMemory()
{
    while (GetHeldBytes() > m_memoryLimit && GetFirstValid() < m_current) {
        const int32_t oldest = GetFirstValid();
        FreeEntries(oldest, oldest + 1);
        m_first = oldest + 1;
    }
    while (GetHeldBytes() > m_memoryLimit && m_count - 1 > m_current) {
        FreeEntries(m_count - 1, m_count);
        --m_count;
    }
}

void CHistory::SetMemoryLimit(size_t bytes)
{
    m_memoryLimit = bytes;
    KeepWithinMemory();
}

size_t CHistory::DefaultMemoryLimit()
{
    static const size_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // Without an answer: as if the machine had 4 GB.
        if (pages <= 0 || pageSize <= 0)
            return size_t{1} << 30;
        return static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize);
    }();
    return limit;
}

size_t CHistory::GetHeldBytes() const
{
    size_t held = 0;
    std::vector<const std::vector<uint8_t>*> pictures;
    for (int32_t n = GetFirstValid(); n < m_count; ++n) {
        const CEntry& entry = Slot(n);
        held +=
            sizeof(CEntry) + entry.bytes.capacity() +
            sizeof(char16_t) * static_cast<size_t>(entry.text.GetLength() + entry.line.subject.GetLength());
        const std::vector<uint8_t>* picture = entry.picture.get();
        if (picture != nullptr && std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) {
            pictures.push_back(picture);
            held += picture->size();
        }
    }
    return held;
}

// The line is described now, while the objects the command names exist.
void CHistory::SetEntryText(CEntry& entry, const CString& text) const
{
    entry.text = text;
    entry.line = DescribeHistoryText(text, [this](uint32_t id) { return m_document.BlockNameOf(id); });
}

void CHistory::Clear()
{
    FreeEntries(GetFirstValid(), m_count);
    m_count = 0;
    m_first = 0;
    m_pictureSeen.reset();
    m_pictureKept.reset();
    m_current = -1;
    m_saved = -1;
    m_dragEntry = false;
    UpdateTitle();
}

// ---------------------------------------------------------------------------
// Restoring

void CHistory::GoTo(int32_t n)
{
    if (!IsValid(n))
        return;
    m_dragEntry = false;
    m_current = n;
    {
        // The snapshot is copied first: a restore that fails records a new
        // document, which empties the history.
        const std::vector<uint8_t>& bytes = Slot(n).bytes;
        const CImageBytes picture = Slot(n).picture;
        CMyFile stream;
        stream.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        if (!bytes.empty())
            stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stream.SeekToBegin();
        m_document.RestoreSnapshot(stream, picture);
    }
    UpdateTitle();
    RefreshDialog();
}

CString CHistory::GetText(int32_t n) const
{
    return IsValid(n) ? Slot(n).text : CString();
}

// ---------------------------------------------------------------------------
// Title and list

void CHistory::UpdateTitle()
{
    Publish();
    CString title(u"Lumivor ");
    title += m_document.GetDocumentPath();
    if (IsModified())
        title += u" *";
    m_document.GetShell().SetFrameTitle(title);
}

void CHistory::Publish()
{
    auto published = std::make_unique<CPublishedSnapshot>();
    published->path = ToUtf8Std(m_document.GetDocumentPath().View());
    if (IsValid(m_current))
        published->bytes = Slot(m_current).bytes;
    published->modified = IsModified();
    // Sequentially consistent with the readers' count: a reader that counted
    // itself after the check below loads the new publication, so only the
    // retired ones a counted reader may hold are kept.
    m_published.store(published.get());
    if (m_publishedOwned)
        m_publishedRetired.push_back(std::move(m_publishedOwned));
    m_publishedOwned = std::move(published);
    if (m_publishedReaders.load() == 0)
        m_publishedRetired.clear();
}

const CPublishedSnapshot* CHistory::AcquirePublished() const
{
    m_publishedReaders.fetch_add(1);
    return m_published.load();
}

void CHistory::ReleasePublished() const
{
    m_publishedReaders.fetch_sub(1);
}

CHistoryListLine CHistory::ListLine(int32_t n) const
{
    const CEntry& entry = Slot(n);
    EHistoryLineShade shade = EHistoryLineShade::kCurrent;
    if (n != m_current)
        shade = n < m_current ? EHistoryLineShade::kPast : EHistoryLineShade::kFuture;
    return {n, HistoryLineText(entry.line, entry.text), shade};
}

CHistoryList CHistory::UndoAndRedo() const
{
    CHistoryList list;
    const int32_t current = m_current;
    if (IsValid(current - 1)) {
        list.canUndo = true;
        list.undoCommand = FormatText(u"history;%d", current - 1);
    }
    if (IsValid(current + 1)) {
        list.canRedo = true;
        list.redoCommand = FormatText(u"history;%d", current + 1);
    }
    return list;
}

CHistoryList CHistory::BuildList() const
{
    CHistoryList list = UndoAndRedo();
    for (int32_t n = GetFirstValid(); n < m_count; ++n)
        list.lines.push_back(ListLine(n));
    return list;
}

void CHistory::RefreshDialog()
{
    m_document.GetShell().Pages().ShowHistory(BuildList().lines);
}

// ---------------------------------------------------------------------------
// Record helpers

void CHistory::AddCurveCommand(const CString& prefix, const CBlock* block, const CCurve* curve)
{
    const uint32_t blockId = block != nullptr ? block->GetStreamId() : 0;
    const uint32_t curveId = curve != nullptr ? curve->GetStreamId() : 0;
    CString text = FormatText(u"%s;0x%p;0x%p", prefix, StreamIdField(blockId), StreamIdField(curveId));
    if (curve != nullptr) {
        const std::vector<CCurvePoint*> roots = curve->GetFollowRoots();
        for (size_t i = static_cast<size_t>(std::max(firstNewPoint, 0)); i < roots.size(); ++i)
            text += FormatText(u";%0.12f,%0.12f,", roots[i]->x, roots[i]->y);
    }
    firstNewPoint = 0;
    Add(text);
}

void CHistory::AddPendingTransform(const CString& prefix)
{
    const CTransform2D t = pendingTransform;
    pendingTransform = CTransform2D();
    switch (t.mapping) {
    case CTransform2D::MappingIdentity:
        return;
    case CTransform2D::MappingTranslation:
        Add(FormatText(u"%smove;%0.12f,%0.12f", prefix, t.translateX, t.translateY));
        return;
    case CTransform2D::MappingScale:
        Add(FormatText(u"%smove;%0.12f,%0.12f;%0.12f", prefix, t.scaleCenterX, t.scaleCenterY,
                       t.scaleFactor));
        return;
    case CTransform2D::MappingRotation:
        Add(FormatText(u"%srotate;%0.12f,%0.12f;%0.12f", prefix, t.rotateCenterX, t.rotateCenterY,
                       t.rotateAngle));
        return;
    case CTransform2D::MappingMatrix:
        Add(FormatText(u"%smatrix;%0.12f;%0.12f;%0.12f;%0.12f;%0.12f;%0.12f;%0.12f;%0.12f;%0.12f;", prefix,
                       t.matrix[0][0], t.matrix[0][1], t.matrix[0][2], t.matrix[1][0], t.matrix[1][1],
                       t.matrix[1][2], t.matrix[2][0], t.matrix[2][1], t.matrix[2][2]));
        return;
    }
}

void CHistory::AddTransformCommand2(const char16_t* format, const CString& prefix, double a, double b)
{
    Add(FormatText(format, prefix, a, b));
}

void CHistory::AddBackgroundZoom(double factor)
{
    Add(FormatText(u"background_zoom;%0.12f", factor));
}

void CHistory::AddDeletePoint(uint32_t streamId)
{
    Add(FormatText(u"delete_point;0x%p", StreamIdField(streamId)));
}

void CHistory::AddDeleteCurve(uint32_t streamId)
{
    Add(FormatText(u"delete_curve;0x%p", StreamIdField(streamId)));
}

void CHistory::AddDeleteBlock(uint32_t streamId)
{
    Add(FormatText(u"delete_block;0x%p", StreamIdField(streamId)));
}
