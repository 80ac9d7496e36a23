#include "document/file/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path ("." when it has none), for the folder's flush.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes a folder's entries, so that a rename in it survives a power loss.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

std::atomic<uint32_t> s_serial{0};

} // namespace

CReplacingFile::~CReplacingFile()
{
    Discard();
}

bool CReplacingFile::Create(const CString& target)
{
    Discard();
    m_target = ToUtf8(target).GetString();
    struct stat info;
    const bool exists = !m_target.empty() && ::stat(m_target.c_str(), &info) == 0;
    if (m_target.empty() || (exists && S_ISDIR(info.st_mode)))
        return false;
    // The new file keeps the permissions of the one it replaces.
    m_permissions = exists ? (info.st_mode & 07777) : 0;
    return OpenTemporary();
}

bool CReplacingFile::OpenTemporary()
{
    // A fresh name each try: O_EXCL never opens a file that exists, so no
    // other file of the folder is ever written.
    // A target name near the length limit gets a short hidden name instead.
    bool shortName = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix =
            ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial.fetch_add(1));
        const std::string name = shortName ? FolderOf(m_target) + "/.replacing" + suffix : m_target + suffix;
        int fd;
        do {
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            if (m_permissions != 0)
                ::fchmod(fd, m_permissions);
            m_file.Reset(fd);
            m_temporary = name;
            m_failed = false;
            return true;
        }
        if (errno == ENAMETOOLONG && !shortName)
            shortName = true;
        else if (errno != EEXIST)
            return false;
    }
    return false;
}

bool CReplacingFile::Write(const void* data, size_t size)
{
    if (!m_file.IsValid() || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_file.Get(), bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_failed = true;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CReplacingFile::Commit()
{
    if (!m_file.IsValid())
        return false;
    const bool flushed = !m_failed && ::fsync(m_file.Get()) == 0;
    const bool closed = ::close(m_file.Release()) == 0;
    if (!flushed || !closed || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        Discard();
        return false;
    }
    m_temporary.clear();
    SyncFolder(FolderOf(m_target));
    return true;
}

void CReplacingFile::Discard()
{
    m_file.Reset();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_failed = false;
}
