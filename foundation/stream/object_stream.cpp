/*
 * Stores objects as little-endian binary data in a file or a growable memory buffer, and relinks
 * the pointers between them after a load. Fields pass through the Serialize and chunk methods,
 * which share one position and a stack of open chunks, down to a buffer copy or to pread and
 * pwrite. While reading, ids in front of records fill the relink table and ids of pointer fields
 * are noted by field address; the resolve pass joins the two. A process-wide registry under one
 * lock hands out object ids and finds live objects by them. Open must come before any transfer,
 * and BeginChunk and EndChunk must pair up.
 */
#include "foundation/stream/object_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "foundation/threads/fatal_error.h"

// ---------------------------------------------------------------------------
// Lifetime ids of CStreamObject

namespace {

// The live objects that have been given an id. Never destroyed: objects with
// static storage may release their ids after other statics are gone.
struct SIdRegistry {
    // Guards both members below; each method that touches the registry holds it for the whole
    // operation.
    std::mutex lock;
    std::unordered_map<uint32_t, CStreamObject*> live;
    // The next candidate, which may still belong to a live object after the counter has wrapped.
    uint32_t next = 1;
};

SIdRegistry& Registry()
{
    static SIdRegistry* registry = new SIdRegistry;
    return *registry;
}

} // namespace

CStreamObject::~CStreamObject()
{
    // An object that never needed an id was never registered, so it is destroyed without taking
    // the lock.
    const uint32_t id = m_streamId.load(std::memory_order_acquire);
    if (id == 0)
        return;
    SIdRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.live.erase(id);
}

uint32_t CStreamObject::AssignStreamId() const
{
    SIdRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Relaxed is enough here because ids are stored under this same lock. The repeated check
    // matters: two threads can both see 0 in GetStreamId, and the second must return the first
    // one's id.
    uint32_t id = m_streamId.load(std::memory_order_relaxed);
    if (id != 0)
        return id; // another thread was first
    // With fewer live entries than ids at least one id is free, which is what lets the search loop
    // below end.
    if (registry.live.size() >= kLastLifetimeId)
        CEmergencySave::OnFatalError("no stream id left");
    // The counter wraps within 1..kLastLifetimeId, skipping ids still in use.
    do {
        id = registry.next;
        // After 0x7FFFFFFF comes 1, so 0 stays reserved for "no id" and the range above stays free
        // for ids of one write.
        registry.next = id >= kLastLifetimeId ? 1 : id + 1;
    } while (registry.live.count(id) != 0);
    registry.live.emplace(id, const_cast<CStreamObject*>(this));
    // Published after the registry entry exists. The release pairs with the acquire loads in
    // GetStreamId and the destructor, which read the id without the lock.
    m_streamId.store(id, std::memory_order_release);
    return id;
}

CStreamObject* CStreamObject::FindLive(uint32_t id)
{
    if (id == 0 || id > kLastLifetimeId)
        return nullptr;
    SIdRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.live.find(id);
    return it == registry.live.end() ? nullptr : it->second;
}

void CStreamObject::SetNextIdForTesting(uint32_t id)
{
    SIdRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.next = id == 0 || id > kLastLifetimeId ? 1 : id;
}

// ---------------------------------------------------------------------------
// Relink table

void CReplacePointer::AddEntry(uint32_t oldPointer, void* newPointer, CStreamObject* object, const void* type)
{
    if (oldPointer == 0)
        return;
    const auto it = m_index.find(oldPointer);
    if (it != m_index.end()) {
        // A repeated id overwrites its entry in place, so the index stays valid and the count does
        // not change.
        CEntry& entry = m_table[it->second];
        entry.newPointer = newPointer;
        entry.object = object;
        entry.type = type;
        return;
    }
    const int32_t index = m_table.GetCount();
    m_table.Add(CEntry{oldPointer, newPointer, object, type});
    m_index.emplace(oldPointer, index);
}

const CReplacePointer::CEntry* CReplacePointer::Find(uint32_t oldPointer) const
{
    const auto it = m_index.find(oldPointer);
    return it == m_index.end() ? nullptr : &m_table[it->second];
}

void CReplacePointer::RemoveAll()
{
    m_table.RemoveAll();
    m_index.clear();
    m_pending.clear();
}

void CReplacePointer::NotePointerField(const void* field, uint32_t id)
{
    // Id 0 arrives in two cases: a stored null, where ArchivePointer has already cleared the
    // field, and a field the chunk did not hold, which keeps its value. With no pending entry,
    // Replace leaves the field alone in both.
    if (id == 0)
        m_pending.erase(field);
    else
        m_pending.insert_or_assign(field, id);
}

bool CReplacePointer::FindPending(const void* field, uint32_t& id) const
{
    const auto it = m_pending.find(field);
    if (it == m_pending.end())
        return false;
    id = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// Opening, closing, raw access

CMyFile::~CMyFile()
{
    Close();
}

bool CMyFile::Open(const char16_t* path, uint32_t flags)
{
    // Also resets selfContained and the write ids, so a caller has to set selfContained after
    // Open, not before.
    Close();
    m_isMemory = (flags & kOpenMemory) != 0;
    SetResolveLiveIds(m_isMemory);
    if (m_isMemory)
        return true;
    if (path == nullptr)
        return false;

    // The path must fit the path buffer, terminator included.
    int units = 0;
    // A path of 261 units passes, as the terminator makes it 262; one of 262 units is refused.
    while (path[units] != 0) {
        if (++units >= kPathUnits)
            return false;
    }

    int oflags = O_CLOEXEC | O_NOCTTY;
    switch (flags & (kOpenRead | kOpenWrite)) {
    case kOpenWrite:
        oflags |= O_WRONLY;
        break;
    case kOpenRead | kOpenWrite:
        oflags |= O_RDWR;
        break;
    default:
        oflags |= O_RDONLY;
        break;
    }
    const bool create = (flags & kOpenCreate) != 0;
    const bool truncate = create && (flags & kOpenKeep) == 0;
    const bool canWrite = (flags & kOpenWrite) != 0;
    if (create)
        oflags |= O_CREAT;
    // Truncation waits until the file is ours (below), unless the handle cannot write.
    if (truncate && !canWrite)
        oflags |= O_TRUNC;

    const CStringA name = ToUtf8(path, units);
    int fd;
    do {
        fd = ::open(name.GetString(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;

    // A handle that writes excludes every other stream on the file; handles
    // that only read share it with each other (two programs reading the same
    // file at once both succeed).
    struct stat info;
    // The order matters: the lock comes before ftruncate, so a failed open does not empty a file
    // that another stream is writing. LOCK_NB makes a conflict fail at once instead of waiting.
    if (::flock(fd, (canWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 ||
        S_ISDIR(info.st_mode) || (truncate && canWrite && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    m_file = fd;
    m_position = 0;
    // info was taken before the truncation, so its size is out of date when the file has just been
    // emptied.
    m_fileLength = truncate ? 0 : static_cast<uint64_t>(info.st_size);
    return true;
}

void CMyFile::Close()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_capacity = 0;
    if (m_file >= 0) {
        ::close(m_file); // also releases the lock
        m_file = -1;
    }
    m_fileLength = 0;
    m_position = 0;
    selfContained = false;
    // Write ids hold for one stream, so the next one starts again at kFirstWriteId.
    m_writeIds.clear();
    m_lastWriteId = kFirstWriteId - 1;
}

uint32_t CMyFile::FileRead(void* destination, uint32_t n, uint64_t offset)
{
    // pread takes an explicit offset, so m_position is the one position that counts and
    // GetChecksum can read without moving it. Short reads are continued and interrupted ones
    // repeated; a result below n means end of file or an error.
    uint32_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_file, static_cast<uint8_t*>(destination) + done, n - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t CMyFile::FileWrite(const void* source, uint32_t n, uint64_t offset)
{
    // Writes at an explicit offset like FileRead, which lets EndChunk fill in an earlier size
    // without moving the position.
    uint32_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(m_file, static_cast<const uint8_t*>(source) + done, n - done,
                                     static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<uint32_t>(put);
    }
    return done;
}

uint32_t CMyFile::Read(void* destination, uint32_t n)
{
    if (m_isMemory) {
        const uint32_t available = m_position < m_size ? m_size - m_position : 0;
        const uint32_t k = std::min(n, available);
        if (k != 0)
            std::memcpy(destination, m_buffer + m_position, k);
        m_position += k;
        return k;
    }
    if (m_file < 0)
        return 0;
    // Keeps position plus n within 32 bits, so the position cannot wrap.
    n = std::min(n, kMaxLength - m_position);
    const uint32_t got = FileRead(destination, n, m_position);
    m_position += got;
    return got;
}

void CMyFile::GrowTo(uint64_t capacity)
{
    if (capacity > kMaxLength)
        CEmergencySave::OnFatalError("memory stream beyond 4 GB");
    if (!TryGrowTo(capacity))
        CEmergencySave::OnFatalError("memory stream allocation failed");
}

bool CMyFile::TryGrowTo(uint64_t capacity)
{
    if (capacity > kMaxLength)
        return false;
    // realloc may move the block, so pointers taken from GetBuffer earlier become invalid. When it
    // fails the old block is still allocated, and the stream stays as it was.
    void* grown = std::realloc(m_buffer, static_cast<size_t>(capacity));
    if (grown == nullptr)
        return false;
    m_buffer = static_cast<uint8_t*>(grown);
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

uint32_t CMyFile::WriteSlow(const void* source, uint32_t n)
{
    // Reached for files, for empty writes and when the buffer lacks room. The sum is 64-bit so
    // that a write near 4 GB shows up as too long instead of wrapping to a small end.
    const uint64_t end = static_cast<uint64_t>(m_position) + n;
    if (m_isMemory) {
        if (end > m_capacity) {
            // Capacity doubles, so writing field by field stays linear; the length
            // (GetLength) is still exactly what was written.
            const uint64_t doubled = std::min<uint64_t>(2ull * m_capacity, kMaxLength);
            // A first write of 10 bytes allocates 256. At position 250 of those 256, 10 more bytes
            // need 260 and the capacity becomes 512.
            GrowTo(std::max<uint64_t>({end, doubled, 256}));
        }
        if (n != 0)
            std::memcpy(m_buffer + m_position, source, n);
        m_position = static_cast<uint32_t>(end);
        if (m_position > m_size)
            m_size = m_position;
        return n;
    }
    if (m_file < 0 || end > kMaxLength)
        return 0;
    const uint32_t put = FileWrite(source, n, m_position);
    m_position += put;
    m_fileLength = std::max<uint64_t>(m_fileLength, m_position);
    return put;
}

void CMyFile::Seek(uint32_t position)
{
    // The inline fast paths subtract the position from the size or capacity without a sign, so in
    // memory it must not pass the end. A file position may.
    m_position = m_isMemory ? std::min(position, m_size) : position;
}

uint32_t CMyFile::GetLength() const
{
    if (m_isMemory)
        return m_size;
    if (m_file < 0)
        return 0;
    struct stat info;
    if (::fstat(m_file, &info) != 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kMaxLength));
}

void CMyFile::Reserve(uint32_t n)
{
    // Growing here first turns a failed allocation into a fatal error; TryReserve then finds
    // enough capacity and just sets the length.
    if (m_isMemory && n > m_capacity)
        GrowTo(n);
    TryReserve(n);
}

bool CMyFile::TryReserve(uint32_t n)
{
    if (!m_isMemory)
        return true;
    if (n > m_capacity && !TryGrowTo(n))
        return false;
    // Shrinking keeps the capacity and the old bytes, so they must be cleared on regrowth: after
    // lengths 10, 4 and 10 again, bytes 4 to 9 are zero.
    if (n > m_size)
        std::memset(m_buffer + m_size, 0, n - m_size);
    m_size = n;
    // The position never lies beyond the end of a memory stream.
    if (m_position > m_size)
        m_position = m_size;
    return true;
}

int64_t CMyFile::StreamLength() const
{
    if (m_isMemory)
        return m_size;
    return static_cast<int64_t>(std::min<uint64_t>(m_fileLength, kMaxLength));
}

int64_t CMyFile::Remaining() const
{
    // The smaller of what the stream and the innermost chunk have left, not below 0. With length
    // 100, position 90 and a chunk ending at 95, the result is 5.
    int64_t remaining = std::max<int64_t>(0, StreamLength() - m_position);
    if (m_depth > 0)
        remaining = std::min<int64_t>(remaining,
                                      std::max<int64_t>(0, int64_t{m_chunks[m_depth - 1].end} - m_position));
    return remaining;
}

int32_t CMyFile::GetChunkRemaining() const
{
    if (m_depth == 0)
        return 0x7FFFFFFF;
    // A chunk being written has end 0 until it is closed, so this method returns 0 inside it.
    const uint32_t end = m_chunks[m_depth - 1].end;
    if (m_position >= end)
        return 0;
    return static_cast<int32_t>(std::min<uint32_t>(end - m_position, 0x7FFFFFFF));
}

// ---------------------------------------------------------------------------
// Fields, strings, chunks

int32_t CMyFile::SerializeSlow(void* address, int32_t n)
{
    if (n < 0)
        return 0;
    if (mode == kModeWrite)
        return static_cast<int32_t>(Write(address, static_cast<uint32_t>(n)));
    if (mode != kModeRead)
        return 0;
    // A field is read whole or not at all: with 2 bytes left, a 4-byte field takes nothing.
    // Outside any chunk the position then stays put, so a smaller field may still be read.
    if (Remaining() >= n)
        return static_cast<int32_t>(Read(address, static_cast<uint32_t>(n)));
    // The field is not in the chunk: it keeps its value, and so does every later
    // field of the chunk.
    if (m_depth > 0)
        Seek(m_chunks[m_depth - 1].end);
    return 0;
}

void CMyFile::WriteString(const CString& text)
{
    int32_t count = text.GetLength();
    Write(&count, 4);
    // The count is in units and the write in bytes: a text of two units takes 4 + 4 = 8 bytes.
    Write(text.GetString(), static_cast<uint32_t>(count) * 2u);
}

namespace {

// Reads `count` units (known to be in the stream) into text, cut at the first zero.
void ReadUnits(CMyFile& file, CString& text, uint32_t count)
{
    char16_t* units = text.GetBufferSetLength(static_cast<int>(count));
    const uint32_t got = count != 0 ? file.Read(units, count * 2u) : 0;
    // Terminates the text where the data stopped, so that ReleaseBuffer(-1), which measures up to
    // the first zero, also gives the right length after a short read or for count 0.
    units[got / 2] = 0;
    text.ReleaseBuffer(-1);
}

} // namespace

void CMyFile::SerializeString(CString& text)
{
    if (mode == kModeWrite) {
        WriteString(text);
        return;
    }
    if (mode != kModeRead)
        return;
    const int64_t remaining = Remaining();
    // With 10 bytes remaining, 6 are left after the count: a count of 3 fits and a count of 4 does
    // not.
    if (remaining > 3) {
        uint32_t count = 0;
        Read(&count, 4);
        // In 64 bits: a huge or negative count cannot wrap into a small one.
        if (static_cast<uint64_t>(remaining - 4) >= 2ull * count) {
            ReadUnits(*this, text, count);
            return;
        }
    }
    // Unlike a plain field, a string that does not fit loses its previous value.
    text.Empty();
    if (m_depth > 0)
        Seek(m_chunks[m_depth - 1].end);
}

void CMyFile::ReadString(CString& text)
{
    // Measures against the whole stream instead of Remaining, so an open chunk does not limit the
    // text.
    const int64_t length = StreamLength();
    const int64_t remaining = std::max<int64_t>(0, length - m_position);
    int32_t count = 0;
    if (remaining >= 4) {
        Read(&count, 4);
        if (count < 0)
            throw std::invalid_argument("CMyFile::ReadString: negative string length");
        if (2 * static_cast<int64_t>(count) <= remaining - 4) {
            ReadUnits(*this, text, static_cast<uint32_t>(count));
            return;
        }
    }
    text.Empty();
    Seek(static_cast<uint32_t>(length));
}

void CMyFile::BeginChunk()
{
    if (mode != kModeWrite && mode != kModeRead)
        return;
    // Checked before anything is written or read, so the stream is unchanged when this throws.
    if (m_depth >= kMaxDepth)
        throw std::logic_error("CMyFile: more than 7 nested chunks");
    const uint32_t start = m_position;
    if (mode == kModeWrite) {
        const uint32_t zero = 0;
        Write(&zero, 4);
        m_chunks[m_depth++] = CChunk{start, 0, 0};
        return;
    }
    // Measured before the size is read, so it includes the size's own 4 bytes and compares
    // directly with the stored size.
    const int64_t room = Remaining();
    if (room < 4) {
        // A chunk that a shorter parent does not hold at all reads as empty.
        m_chunks[m_depth++] = CChunk{start, start, 0};
        return;
    }
    uint32_t size = 0;
    if (Read(&size, 4) != 4)
        ThrowBadStream();
    // The size counts its own 4 bytes, and the chunk must end within its parent.
    if (size < 4 || size > room)
        ThrowBadStream();
    // For a chunk at 100 with stored size 12, the end is 112 and 8 bytes of fields follow the
    // size. Since size is at most room, the end cannot wrap.
    m_chunks[m_depth++] = CChunk{start, start + size, size};
}

void CMyFile::EndChunk()
{
    if (mode != kModeWrite && mode != kModeRead)
        return;
    if (m_depth == 0)
        return;
    const CChunk chunk = m_chunks[--m_depth];
    if (mode == kModeRead) {
        // Skips trailing fields this reader did not ask for, so the parent continues at the right
        // place whatever was read inside.
        Seek(chunk.end);
        return;
    }
    // Runs from the size field itself: start 100 and position 112 give 12. The value is patched in
    // at start while the position stays at the chunk's end.
    const uint32_t size = m_position - chunk.start;
    if (m_isMemory) {
        if (uint64_t{chunk.start} + 4 <= m_size)
            std::memcpy(m_buffer + chunk.start, &size, 4);
    } else if (m_file >= 0) {
        FileWrite(&size, 4, chunk.start);
    }
}

// ---------------------------------------------------------------------------
// Checksum, comparison, counts and ids

uint32_t CMyFile::GetChecksum(int32_t n)
{
    // Any negative n other than -1 counts as no bytes, giving a sum of 0.
    const uint64_t count = n == -1 ? GetLength() : (n < 0 ? 0 : static_cast<uint64_t>(n));
    const uint64_t available = std::min<uint64_t>(count, static_cast<uint64_t>(StreamLength()));
    uint32_t sum = 0;
    // Runs on across blocks: a full block holds 4096 words, which is not a multiple of 3, so
    // restarting per block would change the operation applied to later words.
    uint64_t word = 0; // index of the next word
    // Bytes beyond the stream's end count as zero, like the padding of the last word.
    constexpr uint32_t kBlock = 1u << 14; // a multiple of 4: words never straddle blocks
    uint8_t block[kBlock];
    for (uint64_t offset = 0; offset < count; offset += kBlock) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kBlock, count - offset));
        uint32_t got = 0;
        if (offset < available) {
            const uint32_t have = static_cast<uint32_t>(std::min<uint64_t>(want, available - offset));
            if (m_isMemory)
                std::memcpy(block, m_buffer + offset, have), got = have;
            else if (m_file >= 0)
                got = FileRead(block, have, offset);
        }
        // Clears everything from the bytes obtained to the end of the last word: 5 wanted and 5
        // got leaves 3 bytes of padding.
        std::memset(block + got, 0, ((want + 3) & ~3u) - got);
        for (uint32_t i = 0; i < want; i += 4, ++word) {
            uint32_t value;
            std::memcpy(&value, block + i, 4);
            // Words are subtracted, added and XORed in turn: 5, 7, 3 give -5, then 2, then 2 XOR 3
            // = 1, in wrapping 32-bit arithmetic.
            switch (word % 3) {
            case 0:
                sum -= value;
                break;
            case 1:
                sum += value;
                break;
            default:
                sum ^= value;
                break;
            }
        }
    }
    return sum;
}

bool CMyFile::IsSameContent(const CMyFile& other) const
{
    if (!m_isMemory || !other.m_isMemory || m_size != other.m_size)
        return false;
    // Empty streams may have null buffers, so they compare equal without reaching memcmp.
    return m_size == 0 || std::memcmp(m_buffer, other.m_buffer, m_size) == 0;
}

bool CMyFile::SerializeCount(int32_t& count, int32_t minBytesEach)
{
    if (mode == kModeWrite)
        return Serialize(count) == 4;
    if (mode != kModeRead)
        return false;
    // Read into a local so that the caller's count survives a missing or rejected value.
    int32_t stored = 0;
    if (Serialize(stored) != 4)
        return false;
    const int64_t each = std::max<int32_t>(minBytesEach, 1);
    // The product is 64-bit and cannot overflow. With 20 bytes remaining and 8 per record, 2
    // records pass and 3 throw, before the caller sizes anything.
    if (stored < 0 || stored > TSegmentArray<uint8_t>::kMaxCount || stored * each > Remaining())
        ThrowBadStream();
    count = stored;
    return true;
}

bool CMyFile::SerializeId(uint32_t& id)
{
    if (mode != kModeWrite && mode != kModeRead)
        return false;
    return Serialize(&id, 4) == 4;
}

uint32_t CMyFile::WriteIdOf(const void* object)
{
    // Keyed by address, so an object must not move or be replaced at its address while the stream
    // is open. The first new object gets 0x80000001, and later uses find the same entry.
    const auto [it, added] = m_writeIds.try_emplace(object, 0);
    if (added)
        it->second = ++m_lastWriteId;
    return it->second;
}

void CMyFile::ThrowBadStream()
{
    throw CString(kBadStreamMessage);
}
