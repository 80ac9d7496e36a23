#include "document/file/replacing_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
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

// The process id of a temporary file's name: `name` is `prefix` followed by
// "<pid>-<n>" in decimal digits and nothing else. 0 when it is not.
pid_t TemporaryOwner(const std::string& name, const std::string& prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    size_t at = prefix.size();
    long long pid = 0;
    const size_t pidStart = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - pidStart < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == pidStart || at >= name.size() || name[at] != '-')
        return 0;
    const size_t serialStart = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9')
        ++at;
    if (at == serialStart || at != name.size() || pid <= 0 || pid > 0x7fffffff)
        return 0;
    return static_cast<pid_t>(pid);
}

// A process that runs (or that this process may not signal, which is one that
// runs too).
bool IsLiveProcess(pid_t pid)
{
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

int CReplacingFile::RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const size_t slash = target.rfind('/');
    const std::string ownPrefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    const std::string shortPrefix = ".replacing.tmp-";
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        pid_t owner = TemporaryOwner(name, ownPrefix);
        if (owner == 0)
            owner = TemporaryOwner(name, shortPrefix);
        if (owner == 0 || IsLiveProcess(owner))
            continue;
        struct stat info;
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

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
    RemoveStaleTemporaries(m_target);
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
