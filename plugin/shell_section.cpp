#include "plugin/shell_section.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr uint32_t kSectionMagic = 0x4C4D5643; // "LMVC"
constexpr uint32_t kSectionLayoutVersion = 1;

std::atomic<ShellLogSink> s_log_sink{nullptr};

// The name of the library's own section, "/" + name; filled once at load.
char s_section_name[256];

void InitialiseMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// Fresh contents: the object was just sized from zero, so every row is free
// and every counter 0; only the header and the mutex need writing.
void InitialiseSection(CShellSectionLayout& section)
{
    InitialiseMutex(&section.mutex);
    section.layoutVersion = kSectionLayoutVersion;
    section.layoutSize = sizeof(CShellSectionLayout);
    std::atomic_ref<uint32_t>(section.magic).store(kSectionMagic, std::memory_order_release);
}

// The result of a lock attempt: true when the mutex is now held.
bool TakeLockResult(pthread_mutex_t* mutex, int result)
{
    if (result == 0)
        return true;
    if (result == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        ShellLog("the section lock was held by a process that ended; taken over");
        return true;
    }
    if (result == ETIMEDOUT)
        return false;
    // ENOTRECOVERABLE: a holder took the lock over and died before marking it
    // consistent, so it can never be locked again (or it was damaged in some
    // other way). Nothing else can use it either, so it is set up afresh.
    ShellLog("the section lock was unusable (%s); initialised again", strerror(result));
    InitialiseMutex(mutex);
    return false;
}

// The bytes of the object's file that the record locks cover: the setup lock
// (exclusive while one process checks or initialises the contents) and the
// presence lock (shared by every present process).
constexpr off_t kSetupLockByte = 0;
constexpr off_t kPresenceLockByte = 1;

// Takes (F_OFD_SETLKW) or tries (F_OFD_SETLK) a record lock of one byte on
// the open file description; F_UNLCK releases it. 0, or the errno.
int LockByte(int fd, off_t byte, short type, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Whether the open object still has a name (a leaver may have removed it).
bool IsLinked(int fd)
{
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_nlink > 0;
}

// Removes the name of an object that this process, present in it, finds
// with contents but no other process present: every process that used it
// ended without leaving (killed, or ended by _exit). True when it was
// removed; the caller then opens the name afresh. A process that opened the
// object meanwhile finds it unnamed once it gets its lock, and opens afresh
// too. An empty object is one just made, and is kept.
bool RemoveIfAbandoned(int fd, const char* name)
{
    // Only granted while no other process holds the presence lock.
    if (LockByte(fd, kPresenceLockByte, F_WRLCK, false) != 0)
        return false;
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
        shm_unlink(name);
        return true;
    }
    LockByte(fd, kPresenceLockByte, F_RDLCK, false);
    return false;
}

// The library's own presence in its section; constructed before the section
// is mapped below and destroyed at exit.
CShellSectionPresence s_presence;

CShellSectionLayout& MapSectionAtLoad()
{
    const char* name = getenv(kShellSectionVariable);
    if (name == nullptr || *name == 0)
        name = kShellSectionDefaultName;
    const size_t length = strlen(name);
    if (length + 2 > sizeof s_section_name || strchr(name, '/') != nullptr) {
        fprintf(stderr, "Canvashell: %s=\"%s\" is not a usable shared-memory name\n", kShellSectionVariable,
                name);
        _exit(1);
    }
    s_section_name[0] = '/';
    memcpy(s_section_name + 1, name, length + 1);
    CShellSectionLayout* section = MapShellSection(s_section_name, &s_presence);
    if (section == nullptr)
        _exit(1);
    return *section;
}

} // namespace

CShellSectionLayout& g_shell_section = MapSectionAtLoad();
ShellMessageRow (&g_shell_to_core)[kShellToCoreRowCount] = g_shell_section.shellToCore;
ShellMessageRow (&g_core_to_shell_small)[kCoreToShellSmallRowCount] = g_shell_section.coreToShellSmall;
ShellBigMessageRow (&g_core_to_shell_big)[kCoreToShellBigRowCount] = g_shell_section.coreToShellBig;
std::atomic<uint32_t>& g_parent_window = g_shell_section.parentWindow;
std::atomic<uint32_t> (&g_child_window)[kShellWindowCount] = g_shell_section.childWindow;

const char* ShellSectionName()
{
    return s_section_name;
}

bool LeaveShellSection()
{
    static std::atomic<bool> left{false};
    if (left.exchange(true))
        return false;
    return s_presence.Leave();
}

int CShellSectionPresence::Enter(const char* name)
{
    Leave();
    if (strlen(name) >= sizeof m_name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (;;) {
        const int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        if (const int error = LockByte(fd, kPresenceLockByte, F_RDLCK, true)) {
            close(fd);
            errno = error;
            return -1;
        }
        if (!IsLinked(fd)) {
            // The last process present left between the open and the lock and
            // removed the name: the next open makes the object afresh.
            close(fd);
            continue;
        }
        if (RemoveIfAbandoned(fd, name)) {
            close(fd);
            continue;
        }
        m_file = fd;
        m_owner = getpid();
        memcpy(m_name, name, strlen(name) + 1);
        return fd;
    }
}

bool CShellSectionPresence::Leave()
{
    if (m_file < 0)
        return false;
    const int fd = m_file;
    m_file = -1;
    bool removed = false;
    // A forked copy shares the parent's lock: asking for it exclusively would
    // only convert the parent's own lock.
    if (m_owner == getpid() && LockByte(fd, kPresenceLockByte, F_WRLCK, false) == 0) {
        removed = shm_unlink(m_name) == 0;
    }
    close(fd);
    return removed;
}

CShellSectionLayout* MapShellSection(const char* name, CShellSectionPresence* presence)
{
    const int fd =
        presence != nullptr ? presence->Enter(name) : shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        fprintf(stderr, "Canvashell: cannot open the shared section %s: %s\n", name, strerror(errno));
        return nullptr;
    }
    // Whoever sets the section up holds this lock; a process that dies while
    // doing so drops it, and the next one sees an unfinished header.
    LockByte(fd, kSetupLockByte, F_WRLCK, true);
    CShellSectionLayout* section = nullptr;
    struct stat status {};
    bool usable = fstat(fd, &status) == 0;
    const bool sized = usable && status.st_size == static_cast<off_t>(sizeof(CShellSectionLayout));
    void* memory = MAP_FAILED;
    if (usable && sized) {
        memory = mmap(nullptr, sizeof(CShellSectionLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            auto* existing = static_cast<CShellSectionLayout*>(memory);
            if (std::atomic_ref<uint32_t>(existing->magic).load(std::memory_order_acquire) == kSectionMagic &&
                existing->layoutVersion == kSectionLayoutVersion &&
                existing->layoutSize == sizeof(CShellSectionLayout)) {
                section = existing;
            } else {
                munmap(memory, sizeof(CShellSectionLayout));
                memory = MAP_FAILED;
            }
        }
    }
    if (section == nullptr && usable) {
        // Missing, unfinished or of another layout: size it from zero, which
        // clears every byte, and set it up.
        usable = ftruncate(fd, 0) == 0 && ftruncate(fd, sizeof(CShellSectionLayout)) == 0;
        if (usable)
            memory = mmap(nullptr, sizeof(CShellSectionLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            section = static_cast<CShellSectionLayout*>(memory);
            InitialiseSection(*section);
        }
    }
    if (section == nullptr) {
        fprintf(stderr, "Canvashell: cannot map the shared section %s: %s\n", name, strerror(errno));
    }
    LockByte(fd, kSetupLockByte, F_UNLCK, true);
    if (presence == nullptr)
        close(fd);
    else if (section == nullptr)
        presence->Leave();
    return section;
}

void UnmapShellSection(CShellSectionLayout* section)
{
    if (section != nullptr)
        munmap(section, sizeof(CShellSectionLayout));
}

void ClearShellSection(CShellSectionLayout& section)
{
    for (auto& row : section.shellToCore)
        StoreRowState(row, kRowFree);
    for (auto& row : section.coreToShellSmall)
        StoreRowState(row, kRowFree);
    for (auto& row : section.coreToShellBig)
        StoreRowState(row, kRowFree);
    for (auto& sequence : section.shellToCoreSequence)
        sequence.store(0);
    for (auto& sequence : section.coreToShellSequence)
        sequence.store(0);
    section.nextShellToCoreSequence = 1;
    section.nextCoreToShellSequence = 1;
    section.parentWindow.store(0);
    for (auto& window : section.childWindow)
        window.store(0);
}

CShellSectionLock::CShellSectionLock(CShellSectionLayout& section, uint32_t timeoutMs)
    : m_mutex(&section.mutex)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer does not see pthread_mutex_clocklock; without these
        // marks it takes every unlock of a timed lock for a fault and misses the
        // order the lock gives to the rows.
        __tsan_mutex_pre_lock(m_mutex, __tsan_mutex_try_lock);
#endif
        const int result = pthread_mutex_clocklock(m_mutex, CLOCK_MONOTONIC, &deadline);
#if defined(__SANITIZE_THREAD__)
        __tsan_mutex_post_lock(m_mutex,
                               __tsan_mutex_try_lock |
                                   (result == 0 || result == EOWNERDEAD ? 0u : __tsan_mutex_try_lock_failed),
                               0);
#endif
        m_locked = TakeLockResult(m_mutex, result);
        if (m_locked || result == ETIMEDOUT)
            break;
    }
}

CShellSectionLock::~CShellSectionLock()
{
    if (m_locked)
        pthread_mutex_unlock(m_mutex);
}

void SetShellLogSink(ShellLogSink sink)
{
    s_log_sink.store(sink);
}

void ShellLog(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (ShellLogSink sink = s_log_sink.load()) {
        sink(line);
    } else {
        fprintf(stderr, "Canvashell channel: %s\n", line);
    }
}

namespace {

// A page completes a command with its value fields, each followed by ";", so
// a completed command may end in ";": that empty last field is not a field.
std::u16string_view WithoutTrailingSeparator(std::u16string_view text)
{
    if (!text.empty() && text.back() == u';')
        text.remove_suffix(1);
    return text;
}

// A value field: a decimal number as the page writes it ("3", "-0.4",
// "0.500000", "1e-05"). Object addresses ("0x...") and labels are not.
bool IsValueField(std::u16string_view field)
{
    size_t i = 0;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        ++i;
    size_t digits = 0;
    while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
        ++i, ++digits;
    if (i < field.size() && field[i] == u'.') {
        ++i;
        while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < field.size() && (field[i] == u'e' || field[i] == u'E')) {
        ++i;
        if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
            ++i;
        const size_t first = i;
        while (i < field.size() && field[i] >= u'0' && field[i] <= u'9')
            ++i;
        if (i == first)
            return false;
    }
    return i == field.size();
}

} // namespace

std::u16string_view PageCommandControlKey(std::u16string_view text)
{
    const std::u16string_view body = WithoutTrailingSeparator(text);
    size_t end = body.find(u';');
    if (end == std::u16string_view::npos)
        return text;
    // The fields after the word that name the control (object addresses, a
    // label) stay; the numbers at the end (the value or values and the
    // final-value flag) go. An index that follows an address goes with them, so
    // two controls of one object can share a key; that is harmless because only
    // a preview is ever replaced, and a drag always ends with a final value.
    size_t keyEnd = end; // the ";" that ends the key
    while (end != std::u16string_view::npos) {
        const size_t next = body.find(u';', end + 1);
        const std::u16string_view field =
            body.substr(end + 1, (next == std::u16string_view::npos ? body.size() : next) - end - 1);
        if (!IsValueField(field))
            keyEnd = next == std::u16string_view::npos ? body.size() : next;
        end = next;
    }
    return text.substr(0, std::min(keyEnd + 1, text.size()));
}

bool PageCommandIsPreview(std::u16string_view text)
{
    const std::u16string_view body = WithoutTrailingSeparator(text);
    const size_t last = body.rfind(u';');
    return last != std::u16string_view::npos && body.substr(last + 1) == u"0";
}

bool PageCommandReplaces(std::u16string_view text, std::u16string_view pending)
{
    if (text.empty() || pending.empty() || text[0] != u'#' || pending[0] != u'#')
        return false;
    return PageCommandControlKey(text) == PageCommandControlKey(pending) && PageCommandIsPreview(pending);
}

bool SplitCoreToShellText(std::u16string_view rowText, std::u16string_view* windowId,
                          std::u16string_view* message)
{
    const size_t first = rowText.find(u',');
    if (first == std::u16string_view::npos)
        return false;
    const size_t second = rowText.find(u',', first + 1);
    if (second == std::u16string_view::npos || second == first + 1)
        return false;
    for (size_t i = first + 1; i < second; ++i) {
        if (rowText[i] < u'0' || rowText[i] > u'9')
            return false;
    }
    if (windowId)
        *windowId = rowText.substr(0, first);
    if (message)
        *message = rowText.substr(second + 1);
    return true;
}

std::u16string_view PageMessageWord(std::u16string_view message)
{
    return message.substr(0, message.find(u','));
}
