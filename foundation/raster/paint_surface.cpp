/*
 * Implements a bottom-up 24-bit drawing surface with an optional alpha map and an optional hit
 * record per pixel, and loads and saves its picture through FreeImage and Qt. Pixels, alpha and
 * record indices are separate arrays that share one row order; pixel rows are padded to the
 * stride, the other two are not. Hit records live once in a table and pixels hold only indices
 * into it, so indices and table have to change together. Resizing treats a failed allocation as
 * fatal, whereas loading prepares new buffers first and keeps the old picture if that fails.
 */
#include "foundation/raster/paint_surface.h"

#include <FreeImage.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/threads/fatal_error.h"
#include "foundation/stream/object_stream.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/picture_headers.h"
#include "foundation/raster/text_raster.h"
#include "platform/wide_string.h"

// ---------------------------------------------------------------------------
// Hit records

bool CPixelHandlerObject::CurveHoverHandler(int, int, intptr_t)
{
    // All twelve default handlers answer false, the same answer CallPixelHandler gives for a pixel
    // that has no record or no handler in the slot.
    return false;
}
bool CPixelHandlerObject::CurveClickHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::CurveCursorHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::SampleHitHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::BlockHoverHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::BlockClickHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::BlockCursorHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::CanvasClickHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::CanvasCursorHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::PointHoverHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::PointClickHandler(int, int, intptr_t)
{
    return false;
}
bool CPixelHandlerObject::PointCursorHandler(int, int, intptr_t)
{
    return false;
}

CObjectInfo& CObjectInfo::operator=(const CObjectInfo& other)
{
    // The slots are copied as raw bytes, padding-free as operator== asserts, so a copy always
    // compares equal to its source. Each of the three methods that alter a record calls Changed(),
    // on which the surface's remembered record index depends.
    std::memcpy(handlers, other.handlers, sizeof handlers);
    Changed();
    return *this;
}

void CObjectInfo::Reset()
{
    std::memset(static_cast<void*>(handlers), 0, sizeof handlers);
    Changed();
}

void CObjectInfo::Set(int slot, CPixelHandlerObject* object, PixelHandler handler, intptr_t argument)
{
    // A slot outside the array is ignored, and the record then does not count as changed.
    if (slot < 0 || slot >= kSlotCount)
        return;
    handlers[slot] = CObjectSlot{object, handler, argument};
    Changed();
}

bool CObjectInfo::operator==(const CObjectInfo& other) const
{
    // The slots are three words each without padding.
    static_assert(sizeof(CObjectSlot) == 3 * sizeof(void*));
    return std::memcmp(handlers, other.handlers, sizeof handlers) == 0;
}

uint64_t CObjectInfoTable::Hash(const CObjectInfo& record)
{
    uint64_t h = 1469598103934665603ull;
    for (const CObjectSlot& s : record.handlers) {
        for (uint64_t word : {reinterpret_cast<uint64_t>(s.object), reinterpret_cast<uint64_t>(s.handler),
                              static_cast<uint64_t>(s.argument)}) {
            // Multiplication carries bits only upward, so the shift below brings high bits back
            // down. Without it, words that differ only in their upper bits would hardly affect the
            // low bits of the result.
            h = (h ^ word) * 1099511628211ull;
            h ^= h >> 29;
        }
    }
    return h;
}

uint32_t CObjectInfoTable::IndexOf(const CObjectInfo& record)
{
    const uint64_t h = Hash(record);
    // The hash only proposes a candidate and the comparison decides. It is needed because two
    // records can share a hash, and because a stored record can be altered through the surface's
    // non-const GetObjectInfoAt after it was hashed.
    auto found = m_byHash.find(h);
    if (found != m_byHash.end() && m_records[found->second] == record)
        return found->second;
    // New, changed since it was hashed, or a hash shared with another record:
    // a fresh entry (duplicates only cost room until the next compaction).
    const uint32_t index = static_cast<uint32_t>(m_records.size());
    m_records.push_back(record);
    // The newest entry takes over the hash. An older record under the same hash keeps its index,
    // so pixels that refer to it still work, but look-ups no longer find it.
    m_byHash[h] = index;
    return index;
}

void CObjectInfoTable::Clear()
{
    // Index 0 is always the empty record. Index arrays filled with zero bytes therefore mean "no
    // handlers" without any look-up, and the table is never without an entry.
    m_records.assign(1, CObjectInfo{});
    m_byHash.clear();
    m_byHash[Hash(m_records[0])] = 0;
}

void CObjectInfoTable::ClearObjects(std::initializer_list<PixelHandler> kept)
{
    for (CObjectInfo& record : m_records) {
        for (CObjectSlot& s : record.handlers) {
            // Only the object pointer goes; handler and argument stay in the slot. Pixels keep
            // their indices, since no record moves or disappears here.
            if (std::find(kept.begin(), kept.end(), s.handler) == kept.end())
                s.object = nullptr;
        }
    }
    m_byHash.clear();
    // The altered records hash differently, so the map is built again. Counting down lets the
    // lowest index win where several records have become equal.
    for (uint32_t i = static_cast<uint32_t>(m_records.size()); i-- > 0;)
        m_byHash[Hash(m_records[i])] = i;
}

void CObjectInfoTable::Compact(uint32_t* indices, int64_t count)
{
    constexpr uint32_t kUnused = UINT32_MAX;
    // The array serves twice: first it marks which records are in use, then it holds their new
    // numbers. With four records and pixels that use only number 3, it starts as 0, unused,
    // unused, 0; record 3 becomes number 1 and those pixels are rewritten to 1.
    std::vector<uint32_t> renumbered(m_records.size(), kUnused);
    // The empty record stays even when no pixel shows it. As it is visited first, it also keeps
    // number 0.
    renumbered[0] = 0;
    for (int64_t n = 0; n < count; ++n)
        renumbered[indices[n]] = 0;
    std::vector<CObjectInfo> kept;
    m_byHash.clear();
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        if (renumbered[i] == kUnused)
            continue;
        const uint64_t h = Hash(m_records[i]);
        auto found = m_byHash.find(h);
        // The map was emptied above and now refers to positions in kept, not in m_records, which
        // is why the comparison reads kept.
        if (found != m_byHash.end() && kept[found->second] == m_records[i]) {
            renumbered[i] = found->second; // a duplicate merges into the first
            continue;
        }
        renumbered[i] = static_cast<uint32_t>(kept.size());
        m_byHash[h] = renumbered[i];
        kept.push_back(m_records[i]);
    }
    // Every index found in the array was marked in the first loop, so none of them can map to the
    // unused value.
    for (int64_t n = 0; n < count; ++n)
        indices[n] = renumbered[indices[n]];
    m_records = std::move(kept);
}

size_t CObjectInfoTable::GetHeldBytes() const
{
    // The vector counts with its capacity, because reserved room is held as well. For the map this
    // is an estimate of key, value and two pointers per entry.
    return m_records.capacity() * sizeof(CObjectInfo) +
           m_byHash.size() * (sizeof(uint64_t) + sizeof(uint32_t) + 2 * sizeof(void*));
}

// ---------------------------------------------------------------------------
// Buffers

namespace {

int64_t StrideFor(int w)
{
    // Rows hold a multiple of 4 pixels: widths 5 to 8 all give a stride of 8. The unit is pixels,
    // so a row takes three times as many bytes.
    return (static_cast<int64_t>(w) + 3) / 4 * 4;
}

} // namespace

// Buffers made ready for a size before the surface takes them.
struct CPaint::CBuffers {
    uint8_t* pixels = nullptr;
    uint8_t* alpha = nullptr;
    uint32_t* records = nullptr;

    // Nulling the pointers makes a second call harmless. There is no destructor doing this, so
    // whoever holds the buffers either frees them or hands them to Adopt.
    void Free()
    {
        std::free(pixels);
        std::free(alpha);
        std::free(records);
        pixels = alpha = nullptr;
        records = nullptr;
    }
};

CPaint::CPaint() = default;

CPaint::~CPaint()
{
    FreeBuffers();
}

void CPaint::Refresh()
{
    // The order is fixed: preparation first, then drawing, then showing the result.
    PrepareDraw();
    Draw();
    Present();
}

void CPaint::GetCursorPosition(int& x, int& y)
{
    x = cursorX;
    y = cursorY;
}

void CPaint::FreeBuffers()
{
    std::free(pixels);
    std::free(alphaMap);
    std::free(objectIndices);
    pixels = nullptr;
    alphaMap = nullptr;
    objectIndices = nullptr;
    // The counts drop to zero along with the pointers, because AllocAlpha and AllocObjectInfo
    // compare them with the new size to decide whether an array can stay.
    alphaCount = 0;
    objectInfoCount = 0;
    ForgetRecords();
    stride = 0;
    bufferWidth = 0;
    bufferHeight = 0;
}

void CPaint::SetSize(int newWidth, int newHeight)
{
    // Negative sizes count as 0. The surface then ends up without a pixel buffer, which the
    // drawing methods test for before they write.
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    const int64_t newStride = StrideFor(newWidth);
    const int64_t pixelCount = newStride * newHeight;
    // What is compared is the number of stored pixels, not the shape. Going from 8 x 2 to 4 x 4
    // keeps the same 16-pixel buffer with its old bytes, and a new buffer is not cleared either,
    // so the caller has to paint the whole surface after a change of size.
    if (pixelCount != static_cast<int64_t>(stride) * bufferHeight) {
        std::free(pixels);
        pixels = nullptr;
    }
    if (pixels == nullptr && pixelCount > 0) {
        // std::malloc rather than new: the allocation-failure policy is applied
        // here, and loading needs the same allocation without it.
        pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixelCount) * 3));
        if (pixels == nullptr)
            CEmergencySave::OnFatalError("paint surface: pixel buffer");
    }
    AllocObjectInfo(newWidth, newHeight);
    AllocAlpha(newWidth, newHeight);
    width = newWidth;
    height = newHeight;
    stride = static_cast<int>(newStride);
    bufferWidth = newWidth;
    bufferHeight = newHeight;
}

void CPaint::AllocObjectInfo(int newWidth, int newHeight)
{
    // With hit records switched off nothing is allocated; SetObjectInfoEnabled calls this again
    // with the buffer's size once they are switched on.
    if (!objectInfoEnabled)
        return;
    const int64_t count = static_cast<int64_t>(std::max(newWidth, 0)) * std::max(newHeight, 0);
    // One index per visible pixel, without the stride's padding. When the count is unchanged, the
    // old indices and their table both stay.
    if (count != objectInfoCount) {
        std::free(objectIndices);
        objectIndices = nullptr;
        objectInfoCount = 0;
        ForgetRecords();
    }
    if (objectIndices == nullptr && count > 0) {
        if (count >= kMaxObjectInfoCount)
            CEmergencySave::OnFatalError("paint surface: hit records");
        // The zeros from calloc refer to the empty record, so a new array is valid at once.
        objectIndices = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint32_t)));
        if (objectIndices == nullptr)
            CEmergencySave::OnFatalError("paint surface: hit records");
    }
    objectInfoCount = objectIndices != nullptr ? count : 0;
}

void CPaint::AllocAlpha(int newWidth, int newHeight)
{
    if (!alphaEnabled)
        return;
    const int64_t count = static_cast<int64_t>(std::max(newWidth, 0)) * std::max(newHeight, 0);
    if (count != alphaCount) {
        std::free(alphaMap);
        alphaMap = nullptr;
        alphaCount = 0;
    }
    if (alphaMap == nullptr && count > 0) {
        alphaMap = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
        if (alphaMap == nullptr)
            CEmergencySave::OnFatalError("paint surface: alpha map");
        // A new map starts fully opaque. A map kept from before, because the count matched, is not
        // reset.
        std::memset(alphaMap, 255, static_cast<size_t>(count));
    }
    alphaCount = alphaMap != nullptr ? count : 0;
}

void CPaint::SetAlphaEnabled(bool enabled)
{
    if (enabled == alphaEnabled)
        return;
    // The flag has to be set before AllocAlpha is called, since that method returns at once while
    // alpha is switched off.
    alphaEnabled = enabled;
    if (enabled) {
        // The map always matches the pixel buffer, whatever the view's raster
        // size says.
        AllocAlpha(bufferWidth, bufferHeight);
        blendMode = EBlendMode::Replace;
    } else {
        blendMode = EBlendMode::Mix;
        std::free(alphaMap);
        alphaMap = nullptr;
        alphaCount = 0;
    }
}

void CPaint::SetObjectInfoEnabled(bool enabled)
{
    if (enabled == objectInfoEnabled)
        return;
    objectInfoEnabled = enabled;
    if (enabled) {
        // As with the alpha map, the flag is already set by now, otherwise the call would do
        // nothing.
        AllocObjectInfo(bufferWidth, bufferHeight);
    } else {
        std::free(objectIndices);
        objectIndices = nullptr;
        objectInfoCount = 0;
        ForgetRecords();
    }
}

bool CPaint::AllocateFor(int newWidth, int newHeight, bool withAlpha, bool withRecords, CBuffers& out) const
{
    const int64_t pixelCount = StrideFor(newWidth) * newHeight;
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    // Checked before anything is allocated, so this return has nothing to release. The same limit
    // is a fatal error in AllocObjectInfo; here the caller only learns that the size does not fit.
    if (withRecords && count >= kMaxObjectInfoCount)
        return false;
    out.pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixelCount) * 3));
    if (withAlpha)
        out.alpha = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
    if (withRecords) {
        out.records = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint32_t)));
    }
    // All or nothing: if one of the requested arrays is missing, the others are released and the
    // surface has not been touched. Both dimensions must be positive, as SetFromBitmap ensures,
    // because malloc may return null for zero bytes.
    if (out.pixels == nullptr || (withAlpha && out.alpha == nullptr) ||
        (withRecords && out.records == nullptr)) {
        out.Free();
        return false;
    }
    if (out.alpha != nullptr)
        std::memset(out.alpha, 255, static_cast<size_t>(count));
    return true;
}

void CPaint::Adopt(CBuffers& buffers, int newWidth, int newHeight)
{
    // Releases the old arrays and also empties the record table, which suits the new index array
    // of zeros.
    FreeBuffers();
    pixels = buffers.pixels;
    alphaMap = buffers.alpha;
    objectIndices = buffers.records;
    // Ownership passes to the surface. Emptying the source keeps a later Free on it from releasing
    // arrays that are now in use.
    buffers = CBuffers{};
    const int64_t count = static_cast<int64_t>(newWidth) * newHeight;
    alphaCount = alphaMap != nullptr ? count : 0;
    objectInfoCount = objectIndices != nullptr ? count : 0;
    width = bufferWidth = newWidth;
    height = bufferHeight = newHeight;
    stride = static_cast<int>(StrideFor(newWidth));
}

// ---------------------------------------------------------------------------
// Hit records of the surface

void CPaint::ResetCurrentObjectInfo()
{
    // Besides emptying the current record, this stops recording: FillRows and SetFromBitmap leave
    // the indices alone while the flag is set.
    recordingSuspended = true;
    currentObjectInfo.Reset();
}

void CPaint::SetObjectInfoAt(int x, int y)
{
    if (!IsInside(x, y))
        return;
    // Rows are stored bottom first while y counts from the top: on a surface 10 high, y = 0 is
    // stored row 9. Indices advance by the width, not by the stride as pixels do.
    StoreRecord((bufferHeight - 1 - y) * bufferWidth + x);
}

const CObjectInfo* CPaint::GetObjectInfoAt(int x, int y) const
{
    if (objectIndices == nullptr || !IsInside(x, y))
        return nullptr;
    // The result points into the table and is shared by all pixels with the same index. Do not
    // keep it across calls that can add, compact or clear records.
    return &recordTable.At(objectIndices[(bufferHeight - 1 - y) * bufferWidth + x]);
}

CObjectInfo* CPaint::GetObjectInfoAt(int x, int y)
{
    // The caller may change the shared record: the remembered index is
    // looked up again.
    cachedRecordValid = false;
    // as_const selects the const overload; without it the method would call itself. The cast back
    // is valid because this surface is not const here.
    return const_cast<CObjectInfo*>(std::as_const(*this).GetObjectInfoAt(x, y));
}

void CPaint::ClearObjectInfo()
{
    // Indices and table are reset together: zeroed indices need the empty record at 0, and
    // leftover indices would point past a table that has just shrunk to one entry.
    if (objectIndices != nullptr)
        std::memset(objectIndices, 0, static_cast<size_t>(objectInfoCount) * sizeof(uint32_t));
    ForgetRecords();
}

void CPaint::ClearObjectInfoObjects(std::initializer_list<PixelHandler> kept)
{
    recordTable.ClearObjects(kept);
    // The records have been altered in place, so the remembered index may no longer stand for the
    // current record.
    cachedRecordValid = false;
}

void CPaint::ForgetRecords()
{
    recordTable.Clear();
    // A cleared table starts again from the first threshold, whatever size an earlier one had
    // reached.
    compactAt = kFirstCompaction;
    cachedRecordValid = false;
}

uint32_t CPaint::LookUpCurrentRecord()
{
    // Compaction comes before the look-up, because it renumbers the records and an index obtained
    // earlier would be stale. Doubling the threshold spreads the cost of walking every pixel over
    // many new records: if 50000 records survive, the next walk waits for at least 100000.
    if (recordTable.GetCount() >= compactAt) {
        // Records that no pixel shows any more are dropped; a table that
        // stays full after that may grow to twice its size before the next.
        recordTable.Compact(objectIndices, objectInfoCount);
        compactAt = std::max(kFirstCompaction, recordTable.GetCount() * 2);
    }
    cachedRecord = currentObjectInfo;
    cachedRecordIndex = recordTable.IndexOf(currentObjectInfo);
    cachedRecordValid = true;
    cachedChangeCount = CObjectInfo::GetChangeCount(); // after the copy above

    return cachedRecordIndex;
}

bool CPaint::CallPixelHandler(int slot, int x, int y)
{
    if (slot < 0 || slot >= CObjectInfo::kSlotCount)
        return false;
    // The const overload is chosen on purpose, so that merely calling a handler does not
    // invalidate the remembered record index.
    const CObjectInfo* record = std::as_const(*this).GetObjectInfoAt(x, y);
    if (record == nullptr)
        return false;
    const CObjectSlot& s = record->handlers[slot];
    if (s.handler == nullptr)
        return false;
    // The object is passed on without a test. It can be null after ClearObjectInfoObjects, which
    // clears objects but leaves the handlers in place.
    return s.handler(s.object, x, y, s.argument);
}

// ---------------------------------------------------------------------------
// Pixels

void CPaint::GetPixel(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    if (!IsInside(x, y)) {
        red = green = blue = 0;
        return;
    }
    // The row offset uses the stride, and the bytes of a pixel are stored blue, green, red.
    const uint8_t* p = pixels + (static_cast<size_t>(bufferHeight - 1 - y) * stride + x) * 3;
    blue = p[0];
    green = p[1];
    red = p[2];
}

void CPaint::GetPixelRGBA(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const
{
    // Only surfaces with an alpha map have colours to read here: any other
    // surface reads opaque black.
    alpha = 255;
    // This test comes before the position is looked at, so without an alpha map even a pixel
    // inside gives black and not its stored colour. Callers that want the colour use GetPixel, as
    // CopyPixel does.
    if (alphaMap == nullptr) {
        red = green = blue = 0;
        return;
    }
    GetPixel(x, y, red, green, blue);
    if (IsInside(x, y))
        alpha = alphaMap[(bufferHeight - 1 - y) * bufferWidth + x];
}

void CPaint::DrawLine(int x0, int y0, int x1, int y1)
{
    if (pixels == nullptr)
        return;
    const uint8_t r = color.red, g = color.green, b = color.blue, a = color.alpha;
    const int64_t w = bufferWidth, h = bufferHeight;
    if (x0 == x1 && y0 == y1) {
        SetPixel(x0, y0, r, g, b, a);
        return;
    }
    if (x0 == x1) {
        const int64_t from = std::clamp<int64_t>(std::min(y0, y1), 0, h - 1);
        const int64_t to = std::clamp<int64_t>(std::max(y0, y1), 0, h - 1);
        for (int64_t y = from; y <= to; ++y)
            SetPixel(x0, static_cast<int>(y), r, g, b, a);
        return;
    }
    if (y0 == y1) {
        const int64_t from = std::clamp<int64_t>(std::min(x0, x1), 0, w - 1);
        const int64_t to = std::clamp<int64_t>(std::max(x0, x1), 0, w - 1);
        for (int64_t x = from; x <= to; ++x)
            SetPixel(static_cast<int>(x), y0, r, g, b, a);
        return;
    }

    // Move the end points along the line onto the surface's edges (64-bit
    // products, divisions truncating toward zero).
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    int64_t sx = x0, sy = y0, ex = x1, ey = y1;
    // Moves one end point to the left or right edge and slides y along the slope. For a line from
    // (-10, 0) to (10, 20) the first point gets y = 0 - 20 * (-10) / 20 = 10 and becomes (0, 10).
    auto clipX = [&](int64_t& px, int64_t& py) {
        if (px < 0) {
            py = py - dy * px / dx;
            px = 0;
        } else if (px >= w) {
            py = py + (w - 1 - px) * dy / dx;
            px = w - 1;
        }
    };
    auto clipY = [&](int64_t& px, int64_t& py) {
        if (py < 0) {
            px = px - dx * py / dy;
            py = 0;
        } else if (py >= h) {
            px = px + (h - 1 - py) * dx / dy;
            py = h - 1;
        }
    };
    // Both points are clipped in x before y. The slope comes from the original end points
    // throughout, so moving one end does not tilt the line for the other.
    clipX(sx, sy);
    clipX(ex, ey);
    clipY(sx, sy);
    clipY(ex, ey);

    // Only pixels of the segment itself: clipping against one edge extends the
    // line beyond a segment that misses the surface, and such a line must not
    // leave stray pixels on the edge.
    const int64_t minX = std::min(x0, x1), maxX = std::max(x0, x1);
    const int64_t minY = std::min(y0, y1), maxY = std::max(y0, y1);
    auto plot = [&](int64_t x, int64_t y) {
        if (x < minX || x > maxX || y < minY || y > maxY)
            return;
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        SetPixel(static_cast<int>(x), static_cast<int>(y), r, g, b, a);
    };
    // Steps along the longer axis so that the line has no gaps. From (0, 0) to (2, 4) it goes down
    // the rows, and x takes the values 0, 0, 1, 1, 2.
    if (std::abs(ex - sx) < std::abs(ey - sy)) {
        const int64_t from = std::max<int64_t>(std::min(sy, ey), 0);
        const int64_t to = std::min<int64_t>(std::max(sy, ey), h - 1);
        for (int64_t y = from; y <= to; ++y)
            plot(sx + (y - sy) * dx / dy, y);
    } else {
        const int64_t from = std::max<int64_t>(std::min(sx, ex), 0);
        const int64_t to = std::min<int64_t>(std::max(sx, ex), w - 1);
        for (int64_t x = from; x <= to; ++x)
            plot(x, sy + (x - sx) * dy / dx);
    }
}

void CPaint::FillRect(const CRectangle& rect)
{
    if (pixels == nullptr)
        return;
    // The corners may come in either order, and both edges belong to the rectangle: left equal to
    // right is one column.
    int left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    int top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    // Intersect with the surface: a rectangle wholly outside paints nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, bufferWidth - 1);
    bottom = std::min(bottom, bufferHeight - 1);
    if (left > right || top > bottom)
        return;
    // Where the blend gives the colour itself, rows are filled directly.
    if (blendMode == EBlendMode::Replace || (blendMode == EBlendMode::Mix && color.alpha == 255)) {
        FillRows(left, top, right, bottom);
        return;
    }
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x)
            SetPixel(x, y, color.red, color.green, color.blue, color.alpha);
    }
}

void CPaint::FillRows(int left, int top, int right, int bottom)
{
    const bool record = objectIndices != nullptr && !recordingSuspended;
    // The index is looked up once for the whole rectangle, since the current record does not
    // change during the fill.
    const uint32_t index = record ? CurrentRecordIndex() : 0;
    const size_t count = static_cast<size_t>(right - left + 1);
    const uint8_t* filled = nullptr; // the first row's pixels, once written
    for (int y = top; y <= bottom; ++y) {
        const size_t row = static_cast<size_t>(bufferHeight - 1 - y);
        uint8_t* p = pixels + (row * stride + left) * 3;
        if (filled != nullptr) {
            std::memcpy(p, filled, count * 3);
        } else {
            // One pixel, then the filled part doubled until the run is full.
            p[0] = color.blue;
            p[1] = color.green;
            p[2] = color.red;
            // For a run of 5 pixels, done goes 1, 2, 4, 5. No more than what is already filled is
            // copied at a time, so the two ranges never overlap, as memcpy demands.
            for (size_t done = 1; done < count;) {
                const size_t more = std::min(done, count - done);
                std::memcpy(p + done * 3, p, more * 3);
                done += more;
            }
            filled = p;
        }
        // Alpha and indices are addressed by width, unlike the pixels above, which are addressed
        // by stride.
        const size_t at = row * bufferWidth + left;
        // Only Replace writes the map. An opaque Mix also arrives here but leaves the alpha as it
        // is.
        if (blendMode == EBlendMode::Replace && alphaMap != nullptr)
            std::memset(alphaMap + at, color.alpha, count);
        if (record)
            std::fill(objectIndices + at, objectIndices + at + count, index);
    }
}

void CPaint::DrawIcon64(int x, int y, const uint8_t* rgb)
{
    if (pixels == nullptr || rgb == nullptr)
        return;
    for (int row = 0; row < 64; ++row) {
        for (int column = 0; column < 64; ++column) {
            // The icon is 64 x 64 with three bytes per pixel, red first and top row first, without
            // row padding, so rgb has to hold 12288 bytes.
            const uint8_t* p = rgb + (row * 64 + column) * 3;
            // Pure white counts as transparent. A white that should be visible has to differ in at
            // least one channel, 254 for instance.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                continue;
            SetPixel(x + column, y + row, p[0], p[1], p[2], color.alpha);
        }
    }
}

int CPaint::DrawTextRaster(int x, int y, int w, int h)
{
    if (pixels == nullptr)
        return w;
    // The raster is used by reference, not copied, so the lock is held until the last sample has
    // been read.
    CCriticalSectionLock hold(GetTextRasterLock());
    const CTextRaster& raster = GetTextRaster();
    const int columns = std::min(w, raster.width);
    const int rows = std::min(h, raster.height);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Samples below 250 take the text colour and the rest is background. There is no
            // partial coverage: a sample of 249 is painted exactly like one of 0.
            if (raster.At(i, j) < 250) {
                SetPixel(x + i, y + j, color.red, color.green, color.blue, color.alpha);
            } else if (!textTransparent) {
                SetPixel(x + i, y + j, textBackground.red, textBackground.green, textBackground.blue,
                         color.alpha);
            } else if (textRecordsObjects) {
                // Transparent background paints nothing but can still take the hit record, so that
                // the gaps between letters respond like the letters.
                SetObjectInfoAt(x + i, y + j);
            }
        }
    }
    // The result is the requested width, even when the raster was narrower or the surface has no
    // pixels, so a caller can advance by it in every case.
    return w;
}

void CPaint::CopyPixel(int dstX, int dstY, const CPaint& source, int srcX, int srcY, bool colorKey)
{
    uint8_t r, g, b, a;
    // The alpha used depends on the case. With the colour key, and for a source without an alpha
    // map, it is this surface's current colour alpha; otherwise each pixel brings its own. The
    // colour key therefore ignores a source's alpha map.
    if (colorKey) {
        source.GetPixel(srcX, srcY, r, g, b);
        if (r == 255 && g == 255 && b == 255)
            return;
        SetPixel(dstX, dstY, r, g, b, color.alpha);
    } else if (source.alphaMap != nullptr) {
        source.GetPixelRGBA(srcX, srcY, r, g, b, a);
        SetPixel(dstX, dstY, r, g, b, a);
    } else {
        source.GetPixel(srcX, srcY, r, g, b);
        SetPixel(dstX, dstY, r, g, b, color.alpha);
    }
}

void CPaint::Blit(int dstX, int dstY, const CPaint& source, int copyWidth, int copyHeight, bool colorKey)
{
    if (pixels == nullptr)
        return;
    // A negative size stands for the whole source, while 0 copies nothing.
    int64_t w = copyWidth < 0 ? source.width : copyWidth;
    int64_t h = copyHeight < 0 ? source.height : copyHeight;
    int64_t dx = dstX, dy = dstY, sx = 0, sy = 0;
    // What hangs over the left edge is cut from both sides of the copy: dstX = -3 with a width of
    // 10 becomes source column 3, width 7, destination column 0. The top edge works the same way.
    if (dx < 0)
        sx = -dx, w += dx, dx = 0;
    if (dy < 0)
        sy = -dy, h += dy, dy = 0;
    w = std::min<int64_t>(w, bufferWidth - dx);
    h = std::min<int64_t>(h, bufferHeight - dy);
    if (w <= 0 || h <= 0)
        return;

    // The usual case, an alpha source wholly inside and a plain blend, reads the
    // source rows directly; the result is the same as the pixel-by-pixel copy.
    const bool sourceInside =
        sx + w <= source.bufferWidth && sy + h <= source.bufferHeight && source.pixels != nullptr;
    // Whole rows are blended at once.
    const bool rows = sourceInside && !colorKey && &source != this;
    for (int64_t j = 0; j < h; ++j) {
        const int ty = static_cast<int>(dy + j), syj = static_cast<int>(sy + j);
        if (rows) {
            const int srow = source.bufferHeight - 1 - syj;
            const uint8_t* sp = source.pixels + (static_cast<size_t>(srow) * source.stride + sx) * 3;
            const uint8_t* sa = source.alphaMap != nullptr
                                    ? source.alphaMap + static_cast<size_t>(srow) * source.bufferWidth + sx
                                    : nullptr;
            const uint8_t constantAlpha = color.alpha;
            // The function turns an offset in the run into a colour, reordering the stored blue,
            // green, red. A source without an alpha map gets the constant alpha, matching
            // CopyPixel.
            BlendRun(static_cast<int>(dx), ty, static_cast<int>(w), [sp, sa, constantAlpha](int i) {
                const uint8_t* q = sp + i * 3;
                return CRgba{q[2], q[1], q[0], sa != nullptr ? sa[i] : constantAlpha};
            });
            continue;
        }
        for (int64_t i = 0; i < w; ++i) {
            CopyPixel(static_cast<int>(dx + i), ty, source, static_cast<int>(sx + i), syj, colorKey);
        }
    }
}

void CPaint::StretchBlit(int dstX, int dstY, int dstWidth, int dstHeight, const CPaint& source, int srcWidth,
                         int srcHeight, bool colorKey)
{
    if (pixels == nullptr)
        return;
    if (srcWidth < 0)
        srcWidth = source.width;
    if (srcHeight < 0)
        srcHeight = source.height;
    // Equal sizes go to Blit, which clips by itself and can blend whole rows. The test comes after
    // negative source sizes have been replaced by the real ones.
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        Blit(dstX, dstY, source, srcWidth, srcHeight, colorKey);
        return;
    }
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;

    // Index maps: destination to source and source to destination on one axis.
    auto toSource = [](int64_t i, int64_t src, int64_t dst) {
        // First maps to first and last to last, with the rest in proportion and truncated: 3
        // source pixels over 5 give 0, 0, 1, 1, 2, and 5 over 3 give 0, 2, 4. A single destination
        // pixel takes the middle of the source, which also avoids a division by zero.
        return dst == 1 ? src / 2 : i * (src - 1) / (dst - 1);
    };
    auto toDest = [](int64_t j, int64_t src, int64_t dst) {
        return src == 1 ? dst / 2 : j * (dst - 1) / (src - 1);
    };
    // The loop bounds are already cut to the surface, so a large enlargement costs only its
    // visible part: with dstX = -4 the first column computed is 4.
    const int64_t firstI = std::max<int64_t>(toDest(0, srcWidth, dstWidth), -int64_t{dstX});
    const int64_t lastI =
        std::min<int64_t>(toDest(srcWidth - 1, srcWidth, dstWidth), int64_t{bufferWidth} - 1 - dstX);
    const int64_t firstJ = std::max<int64_t>(toDest(0, srcHeight, dstHeight), -int64_t{dstY});
    const int64_t lastJ =
        std::min<int64_t>(toDest(srcHeight - 1, srcHeight, dstHeight), int64_t{bufferHeight} - 1 - dstY);
    for (int64_t j = firstJ; j <= lastJ; ++j) {
        const int sy = static_cast<int>(toSource(j, srcHeight, dstHeight));
        for (int64_t i = firstI; i <= lastI; ++i) {
            CopyPixel(static_cast<int>(dstX + i), static_cast<int>(dstY + j), source,
                      static_cast<int>(toSource(i, srcWidth, dstWidth)), sy, colorKey);
        }
    }
}

void CPaint::FlipVertical()
{
    if (pixels == nullptr)
        return;
    const size_t rowBytes = static_cast<size_t>(stride) * 3;
    // One scratch row serves all three arrays, so it needs the longest of their rows. That is not
    // always the pixel row: at width 4 it has 12 bytes while the indices take 16.
    std::vector<uint8_t> temp(std::max(rowBytes, static_cast<size_t>(bufferWidth) * sizeof(uint32_t)));
    auto swapRows = [&temp](uint8_t* base, size_t bytes, int i, int k) {
        uint8_t* a = base + bytes * i;
        uint8_t* b = base + bytes * k;
        std::memcpy(temp.data(), a, bytes);
        std::memcpy(a, b, bytes);
        std::memcpy(b, temp.data(), bytes);
    };
    // Stops at half the height, since going further would swap the rows back. The middle row of an
    // odd height stays where it is.
    for (int i = 0; i < bufferHeight / 2; ++i) {
        const int k = bufferHeight - 1 - i;
        swapRows(pixels, rowBytes, i, k);
        if (alphaMap != nullptr)
            swapRows(alphaMap, static_cast<size_t>(bufferWidth), i, k);
        if (objectIndices != nullptr) {
            swapRows(reinterpret_cast<uint8_t*>(objectIndices),
                     static_cast<size_t>(bufferWidth) * sizeof(uint32_t), i, k);
        }
    }
}

void CPaint::CopyRasterFrom(const CPaint& source)
{
    if (&source == this)
        return;
    // Takes the source's size but keeps this surface's own alpha and record settings, so the
    // arrays below exist according to this surface. Equal sizes give equal strides, which allows
    // the pixels to be copied in one piece.
    SetSize(source.bufferWidth, source.bufferHeight);
    if (pixels != nullptr && source.pixels != nullptr)
        std::memcpy(pixels, source.pixels, static_cast<size_t>(stride) * bufferHeight * 3);
    if (alphaMap != nullptr) {
        if (source.alphaMap != nullptr)
            std::memcpy(alphaMap, source.alphaMap, static_cast<size_t>(alphaCount));
        else
            std::memset(alphaMap, 255, static_cast<size_t>(alphaCount));
    }
    if (objectIndices != nullptr) {
        if (source.objectIndices != nullptr) {
            std::memcpy(objectIndices, source.objectIndices,
                        static_cast<size_t>(objectInfoCount) * sizeof(uint32_t));
            // The indices mean something only together with the table they were made for, so the
            // table and its compaction threshold come along.
            recordTable = source.recordTable;
            compactAt = source.compactAt;
            cachedRecordValid = false;
        } else {
            ClearObjectInfo();
        }
    }
}

size_t CPaint::GetHeldBytes() const
{
    size_t bytes = static_cast<size_t>(stride) * bufferHeight * 3 + static_cast<size_t>(alphaCount) +
                   static_cast<size_t>(objectInfoCount) * sizeof(uint32_t);
    // The table is counted only while indices exist, although its single empty record is held even
    // without them.
    if (objectIndices != nullptr)
        bytes += recordTable.GetHeldBytes();
    return bytes;
}

// ---------------------------------------------------------------------------
// Pictures through FreeImage

namespace {

// Owns a FreeImage bitmap.
struct CBitmapHolder {
    FIBITMAP* bitmap = nullptr;
    explicit CBitmapHolder(FIBITMAP* b = nullptr) : bitmap(b) {}
    ~CBitmapHolder()
    {
        if (bitmap != nullptr)
            FreeImage_Unload(bitmap);
    }
    CBitmapHolder(const CBitmapHolder&) = delete;
    CBitmapHolder& operator=(const CBitmapHolder&) = delete;
};

// Owns a FreeImage memory stream.
struct CMemoryHolder {
    FIMEMORY* memory = nullptr;
    explicit CMemoryHolder(FIMEMORY* m) : memory(m) {}
    ~CMemoryHolder()
    {
        if (memory != nullptr)
            FreeImage_CloseMemory(memory);
    }
    CMemoryHolder(const CMemoryHolder&) = delete;
    CMemoryHolder& operator=(const CMemoryHolder&) = delete;
};

bool WithinLoadLimit(int64_t w, int64_t h, int64_t maxPixels = CPaint::kMaxLoadPixels)
{
    // Zero and negative sizes fail as well, so a true result also assures callers that both
    // dimensions are positive.
    return w > 0 && h > 0 && w * h <= maxPixels;
}

// 16-bit grey as 8-bit grey, each sample's high byte, as FreeImage converts
// 16-bit colour: the brightness stays, whatever the picture's darkest and
// brightest samples are.
FIBITMAP* GreyFromSixteenBits(FIBITMAP* deep)
{
    const unsigned w = FreeImage_GetWidth(deep), h = FreeImage_GetHeight(deep);
    FIBITMAP* grey = FreeImage_Allocate(static_cast<int>(w), static_cast<int>(h), 8);
    if (grey == nullptr)
        return nullptr;
    // The 8-bit bitmap stores palette positions. This ramp makes position i the grey i, so that
    // the later conversion to 32 bits gives the same brightness.
    RGBQUAD* ramp = FreeImage_GetPalette(grey);
    for (int i = 0; i < 256; ++i)
        ramp[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    for (unsigned i = 0; i < h; ++i) {
        const uint16_t* in =
            reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(deep, static_cast<int>(i)));
        BYTE* out = FreeImage_GetScanLine(grey, static_cast<int>(i));
        for (unsigned j = 0; j < w; ++j)
            out[j] = static_cast<BYTE>(in[j] >> 8);
    }
    return grey;
}

// An 8-bit-per-sample bitmap of a picture stored otherwise (16-bit grey or
// colour, 32-bit or floating-point samples); null when it cannot be converted.
FIBITMAP* ToStandardType(FIBITMAP* bitmap)
{
    // 16-bit grey has to be caught first: the TRUE below asks for linear scaling, which would
    // stretch such a picture from its own darkest to its own brightest sample.
    if (FreeImage_GetImageType(bitmap) == FIT_UINT16)
        return GreyFromSixteenBits(bitmap);
    return FreeImage_ConvertToType(bitmap, FIT_BITMAP, TRUE);
}

} // namespace

bool CPaint::SetFromBitmap(FIBITMAP* bitmap)
{
    // The size is tested against the default limit here even if the loader was given another one,
    // so a larger maxPixels does not get a bigger picture onto the surface.
    if (bitmap == nullptr || !FreeImage_HasPixels(bitmap) ||
        !WithinLoadLimit(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap)))
        return false;

    // Bring every picture to 32-bit BGRA first: palette, grey, 16-bit and
    // high-precision pictures are not readable pixel by pixel as they come.
    CBitmapHolder converted;
    // Owns only the intermediate bitmaps made here. The bitmap passed in stays with the caller,
    // whatever the result.
    FIBITMAP* work = bitmap;
    if (FreeImage_GetImageType(work) != FIT_BITMAP) {
        converted.bitmap = ToStandardType(work);
        if (converted.bitmap == nullptr)
            return false;
        work = converted.bitmap;
    }
    if (FreeImage_GetBPP(work) != 32) {
        FIBITMAP* wide = FreeImage_ConvertTo32Bits(work);
        if (wide == nullptr)
            return false;
        // The first conversion is released only now, because the 32-bit bitmap was made from it.
        if (converted.bitmap != nullptr)
            FreeImage_Unload(converted.bitmap);
        converted.bitmap = wide;
        work = wide;
    }
    const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(work);
    const bool cmyk = colorType == FIC_CMYK;
    const bool withAlpha = colorType == FIC_RGBALPHA;

    const int newWidth = static_cast<int>(FreeImage_GetWidth(work));
    const int newHeight = static_cast<int>(FreeImage_GetHeight(work));

    // Buffers first: a picture that does not fit leaves the surface as it was.
    CBuffers fresh;
    if (!AllocateFor(newWidth, newHeight, withAlpha, objectInfoEnabled, fresh))
        return false;
    Adopt(fresh, newWidth, newHeight);
    // Switching the alpha map sets its blend mode; an unchanged setting keeps
    // the owner's.
    if (withAlpha != alphaEnabled)
        blendMode = withAlpha ? EBlendMode::Replace : EBlendMode::Mix;
    alphaEnabled = withAlpha;
    // Without a map the current colour returns to full opacity, so that an alpha left from earlier
    // drawing does not carry over to the new picture.
    if (!withAlpha)
        color.alpha = 255;

    // Scan line i (0 is the bottom row) is surface row height - 1 - i, which is
    // stored row i of the bottom-up buffer. The picture is written as it is,
    // whatever the blend mode.
    for (int i = 0; i < newHeight; ++i) {
        const uint8_t* line = FreeImage_GetScanLine(work, i);
        uint8_t* out = pixels + static_cast<size_t>(i) * stride * 3;
        uint8_t* outAlpha = alphaMap != nullptr ? alphaMap + static_cast<size_t>(i) * newWidth : nullptr;
        for (int j = 0; j < newWidth; ++j, line += 4, out += 3) {
            if (cmyk) {
                // Cyan, magenta, yellow and black in the red, green, blue and alpha bytes.
                const int k = 255 - line[FI_RGBA_ALPHA];
                out[0] = static_cast<uint8_t>((255 - line[FI_RGBA_BLUE]) * k / 255);
                out[1] = static_cast<uint8_t>((255 - line[FI_RGBA_GREEN]) * k / 255);
                out[2] = static_cast<uint8_t>((255 - line[FI_RGBA_RED]) * k / 255);
            } else {
                out[0] = line[FI_RGBA_BLUE];
                out[1] = line[FI_RGBA_GREEN];
                out[2] = line[FI_RGBA_RED];
            }
            if (outAlpha != nullptr)
                outAlpha[j] = line[FI_RGBA_ALPHA];
        }
    }
    if (objectIndices != nullptr) {
        ForgetRecords();
        // The whole picture takes the current record, as if it had been painted. While recording
        // is suspended the zeros from allocation stay, meaning no handlers.
        if (!recordingSuspended)
            std::fill(objectIndices, objectIndices + objectInfoCount, CurrentRecordIndex());
    }
    return true;
}

namespace {

// Pictures that FreeImage refuses, or whose size is not found before decoding,
// are read with Qt's reader: it tells the size from the header, and Qt's
// allocation limit bounds the decode of a format whose header does not tell it.
bool ReadBounded(QImageReader& reader, QImage& image, int64_t maxPixels)
{
    const QSize size = reader.size();
    // An unknown size is no reason to refuse, so the test is repeated on the decoded image below.
    if (size.isValid() && !WithinLoadLimit(size.width(), size.height(), maxPixels))
        return false;
    return reader.read(&image) && WithinLoadLimit(image.width(), image.height(), maxPixels);
}

// A 32-bit bitmap (scan line 0 at the bottom) of a Qt image, whose first row
// is the top one.
FIBITMAP* BitmapFromImage(const QImage& image)
{
    // ARGB32 holds colours that are not multiplied by alpha, the form in which SetFromBitmap takes
    // them.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 32);
    if (bitmap == nullptr)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        // FreeImage numbers scan lines from the bottom, so Qt's row 0 goes to scan line h - 1.
        BYTE* out = FreeImage_GetScanLine(bitmap, h - 1 - y);
        for (int x = 0; x < w; ++x, out += 4) {
            out[FI_RGBA_RED] = static_cast<BYTE>(qRed(in[x]));
            out[FI_RGBA_GREEN] = static_cast<BYTE>(qGreen(in[x]));
            out[FI_RGBA_BLUE] = static_cast<BYTE>(qBlue(in[x]));
            out[FI_RGBA_ALPHA] = static_cast<BYTE>(qAlpha(in[x]));
        }
    }
    return bitmap;
}

// Where a picture's bytes are: a file by its UTF-8 path, or bytes in memory.
// Every read starts again from the first byte.
class CPictureSource {
public:
    // Path and bytes are only referred to, not copied. The caller keeps them alive for as long as
    // the source is used.
    explicit CPictureSource(const char* path) : path(path) {}
    CPictureSource(const uint8_t* data, size_t size) : data(data), size(size) {}

    // FreeImage's format from the content; a file's also from its name.
    FREE_IMAGE_FORMAT Format() const
    {
        if (path == nullptr) {
            CMemoryHolder memory(Open());
            return memory.memory != nullptr ? FreeImage_GetFileTypeFromMemory(memory.memory, 0) : FIF_UNKNOWN;
        }
        const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
        // The name is consulted only when the content tells nothing, so a wrong extension does not
        // override a recognised signature.
        return format != FIF_UNKNOWN ? format : FreeImage_GetFIFFromFilename(path);
    }

    FIBITMAP* Load(FREE_IMAGE_FORMAT format, int flags) const
    {
        if (path != nullptr)
            return FreeImage_Load(format, path, flags);
        // A new memory stream for every load starts at the first byte, so detection, the
        // header-only load and the full load do not disturb each other's position.
        CMemoryHolder memory(Open());
        return memory.memory != nullptr ? FreeImage_LoadFromMemory(format, memory.memory, flags) : nullptr;
    }

    // The size the header declares, for formats FreeImage cannot size
    // without decoding.
    std::optional<CPictureSize> HeaderSize(FREE_IMAGE_FORMAT format) const
    {
        if (path == nullptr)
            return ReadDeclaredSize(format, CMemoryBytes(data, size));
        return ReadDeclaredSize(format, CFileBytes(path));
    }

    bool ReadWithQt(QImage& image, int64_t maxPixels) const
    {
        if (path != nullptr) {
            QImageReader reader(QString::fromUtf8(path));
            return ReadBounded(reader, image, maxPixels);
        }
        QBuffer buffer;
        buffer.setData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        if (!buffer.open(QIODevice::ReadOnly))
            return false;
        QImageReader reader(&buffer);
        return ReadBounded(reader, image, maxPixels);
    }

private:
    FIMEMORY* Open() const { return FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)); }

    const char* path = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The size a picture's header declares, read without decoding a pixel.
enum class EDeclaredSize { Unknown, WithinLimit, OverLimit };

EDeclaredSize Judge(int64_t width, int64_t height, int64_t maxPixels)
{
    // A declared width or height of 0 also counts as over the limit, which makes LoadPicture
    // refuse the picture without trying Qt.
    return WithinLoadLimit(width, height, maxPixels) ? EDeclaredSize::WithinLimit : EDeclaredSize::OverLimit;
}

// From FreeImage's header-only load, or for the formats it cannot load so
// (DDS, SGI, JPEG 2000, PICT, IFF, MNG, WBMP, KOALA) from our header readers.
EDeclaredSize DeclaredSize(const CPictureSource& source, FREE_IMAGE_FORMAT format, int64_t maxPixels)
{
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return EDeclaredSize::Unknown;
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        const std::optional<CPictureSize> size = source.HeaderSize(format);
        return size ? Judge(size->width, size->height, maxPixels) : EDeclaredSize::Unknown;
    }
    // Loads the header without pixels, so a huge declared size is known before memory for it is
    // needed. A null result means only that the size is unknown.
    CBitmapHolder header(source.Load(format, FIF_LOAD_NOPIXELS));
    if (header.bitmap == nullptr)
        return EDeclaredSize::Unknown;
    return Judge(FreeImage_GetWidth(header.bitmap), FreeImage_GetHeight(header.bitmap), maxPixels);
}

// A picture over the size limit is refused from its header, before a pixel is
// decoded. FreeImage decodes what is sized from the header, by FreeImage or by
// picture_headers.h (JPEGs with the accurate transform: the fast one is many
// levels off on sharp edges); what it refuses or what is not sized goes to Qt's
// reader.
bool LoadPicture(CPaint& paint, const CPictureSource& source, int64_t maxPixels = CPaint::kMaxLoadPixels)
{
    const FREE_IMAGE_FORMAT format = source.Format();
    switch (DeclaredSize(source, format, maxPixels)) {
    case EDeclaredSize::OverLimit:
        return false;
    case EDeclaredSize::WithinLimit: {
        CBitmapHolder bitmap(source.Load(format, format == FIF_JPEG ? JPEG_ACCURATE : 0));
        // Once FreeImage has delivered a bitmap, its result is final. Only a failed decode leaves
        // the switch and goes on to Qt's reader.
        if (bitmap.bitmap != nullptr)
            return paint.SetFromBitmap(bitmap.bitmap);
        break;
    }
    case EDeclaredSize::Unknown:
        break;
    }
    CBitmapHolder bitmap;
    {
        // The inner block ends the Qt image's life before SetFromBitmap allocates the surface's
        // buffers, so at that point only the FreeImage copy is held as well.
        QImage image;
        if (!source.ReadWithQt(image, maxPixels))
            return false;
        bitmap.bitmap = BitmapFromImage(image);
    }
    return bitmap.bitmap != nullptr && paint.SetFromBitmap(bitmap.bitmap);
}

} // namespace

bool CPaint::LoadImageFile(const char16_t* path)
{
    if (path == nullptr)
        return false;
    // The wide-path functions of FreeImage do nothing here: UTF-8 paths.
    const CStringA utf8 = ToUtf8(path);
    // The picture source keeps a bare pointer to this string, so utf8 has to stay alive until
    // LoadPicture returns.
    return LoadPicture(*this, CPictureSource(utf8.GetString()));
}

namespace {

bool DecodeInto(CPaint& paint, const uint8_t* data, size_t size, int64_t maxPixels)
{
    // FreeImage takes the length as a 32-bit value, and a longer block would be cut silently by
    // the cast in Open.
    if (data == nullptr || size == 0 || size > 0xFFFFFFFFu)
        return false;
    return LoadPicture(paint, CPictureSource(data, size), maxPixels);
}

} // namespace

bool CPaint::LoadImage(CMyFile& file, int64_t maxPixels)
{
    // A memory file is decoded in place from its first byte, whatever its position, which is
    // neither used nor moved.
    if (file.IsMemory())
        return DecodeInto(*this, file.GetBuffer(), file.GetLength(), maxPixels);
    // A disk file is read whole from its first byte; its position is restored.
    const uint32_t position = file.GetPosition();
    const uint32_t length = file.GetLength();
    if (length == 0)
        return false;
    std::vector<uint8_t> bytes(length);
    file.SeekToBegin();
    const uint32_t got = file.Read(bytes.data(), length);
    // Restored before the result is tested, so that a short read leaves the position unchanged as
    // well.
    file.Seek(position);
    if (got != length)
        return false;
    return DecodeInto(*this, bytes.data(), bytes.size(), maxPixels);
}

namespace {

// Encodes w x h pixels of a surface at 24 or 32 bits into a FreeImage memory
// stream; surface row i becomes scan line i. Null when it fails.
FIMEMORY* EncodeSurface(FREE_IMAGE_FORMAT fif, int bpp, int w, int h, int stride, const uint8_t* pixels,
                        const uint8_t* alphaMap)
{
    // Asked before anything is built. SaveImage relies on the null for 32 bits to fall back to 24.
    if (!FreeImage_FIFSupportsExportBPP(fif, bpp))
        return nullptr;
    CBitmapHolder bitmap(FreeImage_Allocate(w, h, bpp));
    if (bitmap.bitmap == nullptr)
        return nullptr;
    const int step = bpp / 8;
    for (int i = 0; i < h; ++i) {
        const int row = h - 1 - i;
        const uint8_t* in = pixels + static_cast<size_t>(row) * stride * 3;
        // At 32 bits the alpha map must exist; at 24 bits the caller may pass null.
        const uint8_t* inAlpha = bpp == 32 ? alphaMap + static_cast<size_t>(row) * w : nullptr;
        uint8_t* line = FreeImage_GetScanLine(bitmap.bitmap, i);
        for (int j = 0; j < w; ++j, in += 3, line += step) {
            line[FI_RGBA_BLUE] = in[0];
            line[FI_RGBA_GREEN] = in[1];
            line[FI_RGBA_RED] = in[2];
            if (inAlpha != nullptr)
                line[FI_RGBA_ALPHA] = inAlpha[j];
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory(nullptr, 0);
    if (memory == nullptr)
        return nullptr;
    // On success the stream passes to the caller, who has to close it, while the bitmap is
    // released here in every case.
    if (!FreeImage_SaveToMemory(fif, bitmap.bitmap, memory, 0)) {
        FreeImage_CloseMemory(memory);
        return nullptr;
    }
    return memory;
}

} // namespace

bool CPaint::SaveImage(CMyFile& file, int format)
{
    if (pixels == nullptr || bufferWidth <= 0 || bufferHeight <= 0)
        return false;
    // A number outside FreeImage's list is no format (nor a valid enum value).
    if (format < 0 || format >= FreeImage_GetFIFCount())
        return false;
    const FREE_IMAGE_FORMAT fif = static_cast<FREE_IMAGE_FORMAT>(format);
    if (!FreeImage_FIFSupportsWriting(fif))
        return false;
    // With an alpha map the picture is saved with its alpha where the encoder
    // takes 32 bits; JPEG does not, and gets the colours alone.
    FIMEMORY* encoded = nullptr;
    if (alphaMap != nullptr) {
        encoded = EncodeSurface(fif, 32, bufferWidth, bufferHeight, stride, pixels, alphaMap);
    }
    if (encoded == nullptr) {
        encoded = EncodeSurface(fif, 24, bufferWidth, bufferHeight, stride, pixels, nullptr);
    }
    if (encoded == nullptr)
        return false;
    // From here on the holder closes the stream on every return.
    CMemoryHolder memory(encoded);

    FreeImage_SeekMemory(memory.memory, 0, SEEK_END);
    const long length = FreeImage_TellMemory(memory.memory);
    BYTE* data = nullptr;
    DWORD size = 0;
    // The acquired bytes belong to the stream and vanish with it, so both ways of storing them
    // below copy before the holder goes out of scope.
    if (length <= 0 || !FreeImage_AcquireMemory(memory.memory, &data, &size) || data == nullptr) {
        return false;
    }
    if (file.IsMemory()) {
        // The encoded bytes replace the whole buffer; the position stays.
        file.Reserve(static_cast<uint32_t>(length));
        std::memcpy(file.GetBuffer(), data, static_cast<size_t>(length));
        return true;
    }
    // Written at the file's current position; a partial write is reported as failure.
    return file.Write(data, static_cast<uint32_t>(length)) == static_cast<uint32_t>(length);
}
