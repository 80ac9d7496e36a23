/*
 * Stores a picture snapshot with its document path in a recovery file and reads it back, and saves
 * a published snapshot as a document file on the fatal path. CRecoveryFile fixes both its paths as
 * character arrays when it is built, so that Write needs no memory later; an empty m_path marks an
 * object that names no file, and the file operations test for it first. CSnapshotEmergencyDocument
 * takes its state from the history through a CPublishedSnapshotReader opened anew for each query.
 */
#include "app/crash/recovery_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "document/file/document_file.h"
#include "document/model/history.h"
#include "foundation/stream/settings.h"

namespace {

// Leaves out the string's terminating zero, so 17 bytes go into the file.
constexpr size_t kHeaderLength = sizeof(kRecoveryHeader) - 1;
// A recovery file is never larger than an object stream can hold.
constexpr uintmax_t kMaxRecoveryBytes = CMyFile::kMaxLength;

// write may take fewer bytes than asked, so the loop goes on from where it stopped. A result of 0
// counts as failure, or the loop might never end.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies `text` into `out` with its end; false (and `out` empty) when it does
// not fit.
bool CopyPath(char* out, size_t capacity, const std::string& text, const char* suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    // The extra 1 is the terminating zero: a path of 4095 bytes just fits m_path, and one of 4096
    // does not.
    if (text.size() + suffixLength + 1 > capacity) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text.data(), text.size());
    std::memcpy(out + text.size(), suffix, suffixLength + 1);
    return true;
}

} // namespace

CRecoveryFile::CRecoveryFile(const std::filesystem::path& path)
{
    const std::string text = path.string();
    if (!CopyPath(m_path, sizeof(m_path), text, "") ||
        !CopyPath(m_partPath, sizeof(m_partPath), text, ".part"))
        m_path[0] = '\0';
}

std::filesystem::path CRecoveryFile::DefaultPath()
{
    return GetConfigureDirectory() / "Recovery.bin";
}

bool CRecoveryFile::Write(std::string_view documentPath, const uint8_t* snapshot, size_t size) const
{
    if (m_path[0] == '\0')
        return false;
    int fd;
    do {
        // Mode 0600 keeps a newly created file readable by its owner alone. O_TRUNC clears what an
        // interrupted earlier write left behind.
        fd = ::open(m_partPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const uint32_t length = static_cast<uint32_t>(documentPath.size());
    // Written byte by byte so that the layout does not depend on the machine: a length of 300
    // becomes 2C 01 00 00 in hexadecimal.
    const uint8_t lengthBytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                    static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    // Stops at the first failure. fsync comes before the rename, so that after a power cut the
    // final name does not stand for data that never reached the disk.
    const bool written = WriteAll(fd, kRecoveryHeader, kHeaderLength) && WriteAll(fd, lengthBytes, 4) &&
                         WriteAll(fd, documentPath.data(), documentPath.size()) &&
                         (size == 0 || WriteAll(fd, snapshot, size)) && ::fsync(fd) == 0;
    // Evaluated even when writing failed, so the descriptor is not leaked; an error reported by
    // close also fails the write.
    const bool closed = ::close(fd) == 0;
    // On failure the part file goes, while an older recovery file under the final name stays as it
    // was.
    if (!written || !closed || ::rename(m_partPath, m_path) != 0) {
        ::unlink(m_partPath);
        return false;
    }
    return true;
}

bool CRecoveryFile::Read(std::string* documentPath, std::vector<uint8_t>* snapshot) const
{
    CMyFile memory;
    if (m_path[0] == '\0' || !CDocumentFile::LoadFile(FromUtf8(m_path), memory, kMaxRecoveryBytes))
        return false;
    const uint8_t* data = memory.GetBuffer();
    const size_t total = memory.GetLength();
    if (data == nullptr || total < kHeaderLength + 4 ||
        std::memcmp(data, kRecoveryHeader, kHeaderLength) != 0)
        return false;
    const uint8_t* at = data + kHeaderLength;
    const uint32_t length = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                            static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    at += 4;
    const size_t remaining = total - kHeaderLength - 4;
    // Comparing first keeps the subtraction from wrapping below zero. With 19 bytes remaining, a
    // length of 10 leaves a snapshot of 9; a length of 19 leaves none and is refused, as is 20.
    if (length > remaining || remaining - length == 0)
        return false;
    // The outputs are set after the last check, so a failed read leaves them untouched.
    documentPath->assign(reinterpret_cast<const char*>(at), length);
    snapshot->assign(at + length, data + total);
    return true;
}

// Looks at the file's type, not its contents, so Read can still fail after this returns true.
bool CRecoveryFile::Exists() const
{
    struct stat info;
    return m_path[0] != '\0' && ::stat(m_path, &info) == 0 && S_ISREG(info.st_mode);
}

void CRecoveryFile::Remove() const
{
    if (m_path[0] != '\0')
        ::unlink(m_path);
}

// ---------------------------------------------------------------------------
// The snapshot document

bool CSnapshotEmergencyDocument::IsModified() const
{
    const CPublishedSnapshotReader reader(m_history);
    const CPublishedSnapshot* published = reader.Get();
    return published != nullptr && published->modified && !published->bytes.empty();
}

CString CSnapshotEmergencyDocument::GetPath() const
{
    // A separate flag, so that a path set on purpose wins over the published one even if it is
    // empty.
    if (m_pathSet)
        return m_path;
    const CPublishedSnapshotReader reader(m_history);
    const CPublishedSnapshot* published = reader.Get();
    return published != nullptr ? FromUtf8(published->path.c_str()) : CString();
}

void CSnapshotEmergencyDocument::SetPath(const CString& path)
{
    m_path = path;
    m_pathSet = true;
}

bool CSnapshotEmergencyDocument::Save(bool /*skipPreview*/, bool /*recordSave*/)
{
    std::vector<uint8_t> snapshot;
    {
        // Copied under the reader: the user interface thread may not be
        // parked and go on publishing.
        const CPublishedSnapshotReader reader(m_history);
        if (reader.Get() == nullptr || reader.Get()->bytes.empty())
            return false;
        // The copy lets the reader close before the slow file write and before GetPath, which may
        // open a reader of its own.
        snapshot = reader.Get()->bytes;
    }
    // The emergency save never waits for a rendered preview.
    return CDocumentFile::SaveSnapshotAsFile(snapshot, GetPath());
}
