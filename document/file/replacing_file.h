// CReplacingFile: a file that replaces its target only once it is complete.
// The bytes go to a new temporary file in the target's folder (so the final
// rename stays within one file system); Commit flushes it to the disk and
// renames it over the target in one step, so a crash, a kill or a full disk at
// any moment leaves either the old file or the whole new one. Discard, and the
// destructor of an uncommitted file, delete only the temporary file. A file
// that replaces another keeps its permissions.
//
// A process killed while it wrote (kill -9, a power loss) leaves its
// temporary file behind; Create removes those of its target's folder whose
// process is gone (RemoveStaleTemporaries).
//
// Threads: one object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/process.h"
#include "platform/wide_string.h"

class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Creates the temporary file beside `target`; false when the folder cannot
    // take a new file or the target is a folder. Discards what was open.
    bool Create(const CString& target);
    // Appends the bytes; false on any short write.
    bool Write(const void* data, size_t size);
    // Flushes, closes and renames the temporary file over the target. False,
    // with the temporary file deleted and the target untouched, when any step
    // fails or a write failed before.
    bool Commit();
    // Closes and deletes the temporary file; the target stays as it was.
    void Discard();

    bool IsOpen() const { return m_file.IsValid(); }
    // The temporary file's path (UTF-8), empty when none is open.
    const std::string& GetTemporaryPath() const { return m_temporary; }

    // Deletes the temporary files left beside `target` (UTF-8) by processes
    // that no longer run: the names "<target>.tmp-<pid>-<n>" and
    // ".replacing.tmp-<pid>-<n>" of that folder, whose <pid> is not a live
    // process. Files of a live process, this one included, and every other
    // name stay. Returns how many were deleted.
    static int RemoveStaleTemporaries(const std::string& target);

private:
    bool OpenTemporary();

    std::string m_target;
    std::string m_temporary;
    CFileDescriptor m_file;
    bool m_failed = false;
    unsigned m_permissions = 0; // of the replaced target; 0 for a new one
};
