#pragma once

#include <atomic>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "foundation/containers/segment_array.h"
#include "platform/wide_string.h"

// CMyFile: the one binary stream of the program, over a file or a growable memory
// buffer. Every stored format is built from its conventions:
//  - one Archive(CMyFile&) routine per class that writes (mode 2), reads (mode 1),
//    resolves stored pointers (mode 3) and finishes (mode 4), following `mode`;
//  - nested chunks: a 32-bit size (counting its own 4 bytes) before the contents,
//    so a reader skips fields it does not know and keeps defaults for fields an
//    older writer did not write; formats only ever grow at the end of a chunk;
//  - records that others point to are preceded by a 32-bit id, and pointer fields
//    are stored as the id of what they point to; a load relinks them in three
//    passes (ReadObject).
// Values are stored as their little-endian image, fixed width, no padding.
//
// Ids. A pointer does not fit in 32 bits, so the stream never stores one. Objects
// that stored pointers point to derive from CStreamObject, which gives each of them
// an id that is unique in the process for the object's lifetime (1..0x7FFFFFFF).
// Other records with an id in front (plain array elements, grid rows) get an id of
// the write, 0x80000001 upwards in order of first use, the same for one object
// throughout one stream (from Open to Close). On reading, ids are only numbers:
// the relink table maps them to the objects just read, and a pointer field whose
// id maps to nothing becomes null. A memory stream (a copy of part of the live
// picture) also resolves an id it did not contain against the live objects, so a
// copy keeps its pointers to objects outside it; a file never does.
//
// Data read is never trusted: a count or chunk size that cannot fit in what
// remains of its chunk or of the stream throws the CString kBadStreamMessage
// before anything is allocated for it.
//
// Threads: a stream is used by one thread at a time. Objects of any thread may
// take ids; the table of live objects is locked.

static_assert(std::endian::native == std::endian::little,
              "stored formats are the little-endian memory image");

// The error thrown (as a CString) when stored data contradicts its own sizes.
inline constexpr char16_t kBadStreamMessage[] = u"Bad file! A stored count or size does not fit in the data.";

class CMyFile;

// Base of every object that stored pointer fields point to.
class CStreamObject {
public:
    // The last id of an object's lifetime range; ids above it are ids of one write.
    static constexpr uint32_t kLastLifetimeId = 0x7FFFFFFF;

    CStreamObject() noexcept {}
    // A copy is another object: it gets an id of its own when it needs one.
    CStreamObject(const CStreamObject&) noexcept {}
    CStreamObject& operator=(const CStreamObject&) noexcept { return *this; }
    virtual ~CStreamObject();

    // The object's id, given on first use: non-zero, at most kLastLifetimeId,
    // unique among the live objects of the process, the same until destruction.
    uint32_t GetStreamId() const
    {
        const uint32_t id = m_streamId.load(std::memory_order_acquire);
        return id != 0 ? id : AssignStreamId();
    }

    // The live object that has this id, or null.
    static CStreamObject* FindLive(uint32_t id);

    // Tests only: the next id to try (wrap-around of the id range).
    static void SetNextIdForTesting(uint32_t id);

private:
    uint32_t AssignStreamId() const;

    mutable std::atomic<uint32_t> m_streamId{0};
};

namespace stream_detail {

template <class T>
concept StreamObjectType = std::is_base_of_v<CStreamObject, std::remove_cv_t<T>>;

template <class T>
struct STypeTag {
    static constexpr char tag = 0;
};
// One distinct address per plain type: relinking a plain record into a pointer of
// another type gives null rather than a reinterpreted object.
template <class T>
constexpr const void* TypeOf()
{
    return &STypeTag<std::remove_cv_t<T>>::tag;
}

// Element types the stream stores as their own bytes.
template <class T>
concept PlainValue = std::is_arithmetic_v<T> && !std::is_same_v<std::remove_cv_t<T>, bool>;

template <class T>
concept HasArchive = requires(T& value, CMyFile& file)
{
    value.Archive(file);
};

} // namespace stream_detail

// The relink table of a load: {old id, new object} pairs, unique by old id, plus the
// pointer fields read in the first pass with the ids they hold until the second.
class CReplacePointer {
public:
    struct CEntry {
        uint32_t oldPointer;
        void* newPointer;
        CStreamObject* object; // newPointer as a CStreamObject, when it is one
        const void* type;      // the plain type it was registered as, otherwise
    };

    CReplacePointer() = default;
    CReplacePointer(const CReplacePointer&) = delete;
    CReplacePointer& operator=(const CReplacePointer&) = delete;

    // Maps id `oldPointer` to `newPointer`; a second Add with the same id replaces
    // the object. Id 0 stands for null and is never entered.
    template <class T>
    void Add(uint32_t oldPointer, T* newPointer)
    {
        CStreamObject* object = nullptr;
        if constexpr (stream_detail::StreamObjectType<T>)
            object = const_cast<CStreamObject*>(static_cast<const CStreamObject*>(newPointer));
        AddEntry(oldPointer, const_cast<void*>(static_cast<const void*>(newPointer)), object,
                 stream_detail::TypeOf<T>());
    }

    // The resolve step of a pointer field that the first pass read: sets *field to
    // the object its id stands for - the table's, else (memory streams) the live
    // object with that id - or to null when the id stands for nothing of type T.
    // Returns true when *field now points to an object. A field that the first
    // pass did not read is left unchanged (false).
    template <class T>
    bool Replace(T** field)
    {
        uint32_t id;
        if (!FindPending(field, id))
            return false;
        if (const CEntry* entry = Find(id)) {
            *field = Resolve<T>(*entry);
        } else {
            *field = nullptr;
            if constexpr (stream_detail::StreamObjectType<T>) {
                if (m_resolveLive)
                    *field = dynamic_cast<T*>(CStreamObject::FindLive(id));
            }
        }
        return *field != nullptr;
    }

    // Empties the table and forgets the pointer fields read.
    void RemoveAll();

    int GetCount() const { return m_table.GetCount(); }
    const CEntry* Find(uint32_t oldPointer) const;

    // Whether unknown ids fall back to the live objects (set by CMyFile::Open:
    // memory streams yes, files no).
    void SetResolveLiveIds(bool on) { m_resolveLive = on; }
    bool GetResolveLiveIds() const { return m_resolveLive; }

protected:
    // First pass: the field at `field` holds id `id` (0: forget the field).
    void NotePointerField(const void* field, uint32_t id);

private:
    template <class T>
    static T* Resolve(const CEntry& entry)
    {
        if constexpr (stream_detail::StreamObjectType<T>)
            return entry.object != nullptr ? dynamic_cast<T*>(entry.object) : nullptr;
        else
            return entry.type == stream_detail::TypeOf<T>() ? static_cast<T*>(entry.newPointer) : nullptr;
    }

    void AddEntry(uint32_t oldPointer, void* newPointer, CStreamObject* object, const void* type);
    bool FindPending(const void* field, uint32_t& id) const;

    TSegmentArray<CEntry> m_table;
    std::unordered_map<uint32_t, int32_t> m_index;       // old id -> table index
    std::unordered_map<const void*, uint32_t> m_pending; // pointer field -> id read

protected:
    bool m_resolveLive = false;
};

class CMyFile : public CReplacePointer {
public:
    // Modes.
    static constexpr int kModeIdle = 0;
    static constexpr int kModeRead = 1;
    static constexpr int kModeWrite = 2;
    static constexpr int kModeResolve = 3;
    static constexpr int kModeFinish = 4;

    // Open flags.
    static constexpr uint32_t kOpenRead = 1;
    static constexpr uint32_t kOpenWrite = 2;
    static constexpr uint32_t kOpenCreate = 4; // alone: create, truncating; with kOpenKeep: open or create
    static constexpr uint32_t kOpenKeep = 8;
    static constexpr uint32_t kOpenMemory = 0x10;

    static constexpr int kMaxDepth = 7;
    // Path buffer of Open, in UTF-16 units, terminator included.
    static constexpr int kPathUnits = 262;
    // The largest position and length of a stream.
    static constexpr uint32_t kMaxLength = 0xFFFFFFFF;
    // The first id a write gives to an object that is not a CStreamObject.
    static constexpr uint32_t kFirstWriteId = 0x80000001;

    int mode = kModeIdle;
    // Set while archives leave the ids of array elements and rows out.
    bool noIds = false;
    // Set for a write that holds everything its pointers reach (a whole
    // document): every object, CStreamObjects included, then gets an id of this
    // write in order of first use, so the bytes depend only on what is written,
    // not on which objects of the process wrote them (a state restored by undo
    // writes the same bytes as the state it restored).
    bool selfContained = false;

    CMyFile() = default;
    ~CMyFile();

    // Closes what was open, then opens `path` (UTF-16) with `flags`, or an empty
    // memory stream with kOpenMemory (the path is then ignored). A handle that
    // writes has its file alone: opening a file that another stream has open
    // fails when either of the two writes; read-only handles share the file.
    bool Open(const char16_t* path, uint32_t flags);
    void Close();

    // Raw access at the position, not bounded by chunks.
    uint32_t Read(void* destination, uint32_t n);
    uint32_t Write(const void* source, uint32_t n)
    {
        // Fast path: 1 <= n <= room left in the buffer (an empty write takes the slow one).
        if (m_isMemory && n - 1u < m_capacity - m_position) {
            std::memcpy(m_buffer + m_position, source, n);
            m_position += n;
            if (m_position > m_size)
                m_size = m_position;
            return n;
        }
        return WriteSlow(source, n);
    }

    void SeekToBegin() { m_position = 0; }
    // Moves to `position` (a memory stream: at most its length).
    void Seek(uint32_t position);
    uint32_t GetPosition() const { return m_position; }
    uint32_t GetLength() const;

    // Memory streams: the length becomes exactly n (new bytes are zero); the
    // position stays, within the new length. Files: nothing.
    void Reserve(uint32_t n);
    // The same, but false with the stream unchanged when the memory cannot be
    // had: for lengths that come from input, where running out of memory
    // refuses the input instead of ending the program.
    bool TryReserve(uint32_t n);

    bool IsMemory() const { return m_isMemory; }
    bool IsOpen() const { return m_isMemory || m_file >= 0; }
    // The memory buffer (null while empty); GetLength bytes are valid.
    const uint8_t* GetBuffer() const { return m_buffer; }
    uint8_t* GetBuffer() { return m_buffer; }
    int GetDepth() const { return m_depth; }

    // Bytes left in the innermost chunk (0 at or past its end), 0x7FFFFFFF when no
    // chunk is open.
    int32_t GetChunkRemaining() const;

    // One field. Mode 1: reads n bytes when the innermost chunk (and the stream)
    // still holds them and returns n; otherwise reads nothing, leaves the
    // destination as it was, moves to the chunk's end and returns 0. Mode 2: writes
    // the n bytes and returns n. Other modes: nothing, 0.
    int32_t Serialize(void* address, int32_t n)
    {
        if (n >= 0) {
            const uint32_t u = static_cast<uint32_t>(n);
            // Fast paths for memory streams: 1 <= n <= the room left.
            if (mode == kModeWrite && m_isMemory && u - 1u < m_capacity - m_position) {
                std::memcpy(m_buffer + m_position, address, u);
                m_position += u;
                if (m_position > m_size)
                    m_size = m_position;
                return n;
            }
            if (mode == kModeRead && m_isMemory && u - 1u < m_size - m_position &&
                (m_depth == 0 || (m_chunks[m_depth - 1].end >= m_position &&
                                  u - 1u < m_chunks[m_depth - 1].end - m_position))) {
                std::memcpy(address, m_buffer + m_position, u);
                m_position += u;
                return n;
            }
        }
        return SerializeSlow(address, n);
    }
    template <stream_detail::PlainValue T>
    int32_t Serialize(T& value)
    {
        return Serialize(&value, static_cast<int32_t>(sizeof(T)));
    }
    // A bool is one byte; any non-zero byte reads as true.
    int32_t Serialize(bool& value);

    // Strings: a 32-bit count of UTF-16 units, then the units; no terminator.
    // Mode 1 reads within the chunk: a count that does not fit leaves the string
    // empty and moves to the chunk's end; the text is cut at its first zero unit.
    void SerializeString(CString& text);
    void WriteString(const CString& text);
    // Reads a count and the units regardless of chunks (settings, message
    // arguments). A negative count throws std::invalid_argument; a count beyond the
    // stream's end leaves the string empty and moves to the end.
    void ReadString(CString& text);

    // Chunks. Mode 2: BeginChunk writes a zero size and EndChunk fills it in.
    // Mode 1: BeginChunk reads the size (a chunk absent from a short parent is
    // empty); EndChunk moves to the chunk's end. A size below 4 or an end beyond
    // the enclosing chunk or the stream throws kBadStreamMessage. Other modes:
    // nothing. More than kMaxDepth open chunks throws std::logic_error; EndChunk
    // without an open chunk does nothing.
    void BeginChunk();
    void EndChunk();

    // Checksum of the first n bytes (-1: all); the position is kept.
    uint32_t GetChecksum(int32_t n = -1);
    // Two memory streams hold the same bytes.
    bool IsSameContent(const CMyFile& other) const;

    // A count of records that follow. Mode 2 writes it. Mode 1 reads it (false,
    // count unchanged, when the chunk does not hold it) and throws kBadStreamMessage
    // when it is negative, above the largest array or larger than what remains
    // could hold at minBytesEach bytes per record. Other modes: false.
    bool SerializeCount(int32_t& count, int32_t minBytesEach);

    // A record id: mode 2 writes `id`, mode 1 reads it within the chunk (false when
    // the chunk does not hold it). Other modes: false.
    bool SerializeId(uint32_t& id);

    // The id that this stream writes for `object` (0 for null).
    template <class T>
    uint32_t IdOf(const T* object)
    {
        if (object == nullptr)
            return 0;
        if constexpr (stream_detail::StreamObjectType<T>) {
            if (!selfContained)
                return static_cast<const CStreamObject*>(object)->GetStreamId();
            return WriteIdOf(static_cast<const void*>(static_cast<const CStreamObject*>(object)));
        } else {
            return WriteIdOf(static_cast<const void*>(object));
        }
    }

    // The id in front of a record that others may point to. Mode 2 writes the
    // object's id; mode 1 reads an id within the chunk and enters (id, object) in
    // the relink table. Other modes: nothing.
    template <class T>
    void ArchiveId(T* object)
    {
        if (mode == kModeWrite) {
            uint32_t id = IdOf(object);
            Serialize(&id, 4);
        } else if (mode == kModeRead) {
            uint32_t id = 0;
            if (Serialize(&id, 4) == 4)
                Add(id, object);
        }
    }

    // A pointer field. Mode 2 writes the id of the object pointed to (0 for null).
    // Mode 1 reads an id within the chunk, sets the field to null and remembers the
    // id for the field (which must stay where it is until mode 3); when the chunk
    // does not hold it the field keeps its value. Mode 3 resolves it (Replace).
    template <class T>
    void ArchivePointer(T*& field)
    {
        static_assert(!std::is_void_v<T>, "pointer fields point to a type");
        if (mode == kModeWrite) {
            uint32_t id = IdOf(field);
            Serialize(&id, 4);
        } else if (mode == kModeRead) {
            uint32_t id = 0;
            if (Serialize(&id, 4) == 4) {
                field = nullptr;
                NotePointerField(&field, id);
            } else {
                NotePointerField(&field, 0);
            }
        } else if (mode == kModeResolve) {
            Replace(&field);
        }
    }

    // One element of an array: its Archive routine, or its bytes.
    template <class T>
    void ArchiveElement(T& element)
    {
        if constexpr (stream_detail::HasArchive<T>)
            element.Archive(*this);
        else if constexpr (std::is_same_v<std::remove_cv_t<T>, bool> || stream_detail::PlainValue<T>)
            Serialize(element);
        else
            static_assert(stream_detail::HasArchive<T>, "array elements need Archive(CMyFile&)");
    }

    // An array: the count, then per element its id (unless noIds) and one chunk
    // with its fields. Reading sizes the array to the stored count first and enters
    // each element's id. Modes 3 and 4 pass every element's Archive in that mode.
    template <class T>
    void ArchiveArray(TSegmentArray<T>& array)
    {
        if (mode == kModeWrite) {
            int32_t count = array.GetCount();
            Serialize(count);
            array.ForEach([this](T& element) {
                if (!noIds)
                    ArchiveId(&element);
                BeginChunk();
                ArchiveElement(element);
                EndChunk();
            });
        } else if (mode == kModeRead) {
            int32_t count = 0;
            if (!SerializeCount(count, noIds ? 4 : 8))
                return;
            array.SetSize(count);
            array.ForEach([this](T& element) {
                if (!noIds)
                    ArchiveId(&element);
                BeginChunk();
                ArchiveElement(element);
                EndChunk();
            });
        } else if (mode == kModeResolve || mode == kModeFinish) {
            array.ForEach([this](T& element) { ArchiveElement(element); });
        }
    }

    // The rows of a grid: the row count, then per row its id (unless noIds) and the
    // row in array layout. The rectangle is the owner's to store, and to check
    // against the rows read (CheckGridShape).
    template <class T>
    void ArchiveGrid(TGrid<T>& grid)
    {
        using Row = typename TGrid<T>::Row;
        if (mode == kModeWrite) {
            int32_t count = grid.rows.GetCount();
            Serialize(count);
        } else if (mode == kModeRead) {
            int32_t count = 0;
            if (!SerializeCount(count, noIds ? 4 : 8))
                return;
            grid.rows.SetSize(count);
        } else if (mode != kModeResolve && mode != kModeFinish) {
            return;
        }
        grid.rows.ForEach([this](Row& row) {
            if (!noIds)
                ArchiveId(&row);
            ArchiveArray(row);
        });
    }

    // Throws kBadStreamMessage unless the grid has `height` rows of `width` cells
    // (a grid read from data before its cells are addressed by position).
    template <class T>
    static void CheckGridShape(const TGrid<T>& grid)
    {
        if (grid.width < 0 || grid.height < 0 || grid.rows.GetCount() != grid.height)
            ThrowBadStream();
        bool ok = true;
        grid.rows.ForEach(
            [&](const typename TGrid<T>::Row& row) { ok = ok && row.GetCount() == grid.width; });
        if (!ok)
            ThrowBadStream();
    }

    // The three-pass load of `object` from the position: read (mode 1), resolve
    // stored pointers (mode 3), finish (mode 4); then mode 0 at the end of what
    // the first pass read. The relink table is emptied before and after. When a
    // pass throws, the stream is left in mode 0 with no chunk open and the
    // exception goes on to the caller.
    template <class T>
    void ReadObject(T& object)
    {
        m_depth = 0;
        const uint32_t start = m_position;
        RemoveAll();
        try {
            mode = kModeRead;
            object.Archive(*this);
            const uint32_t end = m_position;
            Seek(start);
            m_depth = 0;
            mode = kModeResolve;
            object.Archive(*this);
            RemoveAll();
            Seek(start);
            mode = kModeFinish;
            object.Archive(*this);
            mode = kModeIdle;
            Seek(end);
        } catch (...) {
            mode = kModeIdle;
            m_depth = 0;
            RemoveAll();
            throw;
        }
    }

    [[noreturn]] static void ThrowBadStream();

private:
    struct CChunk {
        uint32_t start;
        uint32_t end;
        uint32_t size;
    };

    uint32_t WriteSlow(const void* source, uint32_t n);
    int32_t SerializeSlow(void* address, int32_t n);
    uint32_t WriteIdOf(const void* object);
    // Bytes that a field may still take: the innermost chunk's, else the stream's.
    int64_t Remaining() const;
    int64_t StreamLength() const;
    void GrowTo(uint64_t capacity);
    bool TryGrowTo(uint64_t capacity);
    uint32_t FileRead(void* destination, uint32_t n, uint64_t offset);
    uint32_t FileWrite(const void* source, uint32_t n, uint64_t offset);

    int m_file = -1;
    bool m_isMemory = false;
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;     // memory: bytes in the stream
    uint32_t m_capacity = 0; // memory: bytes allocated
    uint32_t m_position = 0; // memory and file
    uint64_t m_fileLength = 0;
    CChunk m_chunks[kMaxDepth] = {};
    int m_depth = 0;
    // Ids of this write for objects that are not CStreamObjects.
    std::unordered_map<const void*, uint32_t> m_writeIds;
    uint32_t m_lastWriteId = kFirstWriteId - 1;
};

// Archives, in one chunk, a counted list of records that the list owns, each
// preceded by its id. Reading the count the list already has reads into the
// existing objects, so their addresses stay; another count empties the list and
// creates the records anew (clear, then add for each). Each stored record takes
// at least its id and its chunk's size, so a count the chunk cannot hold is a
// bad file, never an allocation.
template <class T, class Next, class Clear, class AddNew>
void ArchiveOwnedRecords(CMyFile& file, int32_t count, T* first, Next next, Clear clear, AddNew add)
{
    file.BeginChunk();
    if (file.mode == CMyFile::kModeWrite) {
        file.SerializeCount(count, 8);
        for (T* item = first; item != nullptr; item = next(item)) {
            file.ArchiveId(item);
            item->Archive(file);
        }
    } else if (file.mode == CMyFile::kModeRead) {
        int32_t stored = 0;
        if (file.SerializeCount(stored, 8)) {
            if (stored == count) {
                for (T* item = first; item != nullptr; item = next(item)) {
                    file.ArchiveId(item);
                    item->Archive(file);
                }
            } else {
                clear();
                for (int32_t i = 0; i < stored; ++i) {
                    uint32_t id = 0;
                    const bool hasId = file.SerializeId(id);
                    T* item = add();
                    if (hasId && id != 0)
                        file.Add(id, item);
                    item->Archive(file);
                }
            }
        }
    } else {
        for (T* item = first; item != nullptr; item = next(item))
            item->Archive(file);
    }
    file.EndChunk();
}

// Stored bool fields: one byte.
inline int32_t CMyFile::Serialize(bool& value)
{
    uint8_t byte = value ? 1 : 0;
    const int32_t n = Serialize(&byte, 1);
    if (n == 1 && mode == kModeRead)
        value = byte != 0;
    return n;
}
