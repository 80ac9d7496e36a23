/*
 * Names, marks and removes the files that downloads are written to. The name carries the writer's
 * process id and an extended attribute says that nobody has saved over the file; a removal needs
 * both. RemoveLeftDownloads walks the folder, reads the owner from each name, asks the probe about
 * that process and passes files left behind to RemoveUntouchedDownload. Wherever something cannot
 * be found out, such as a file's age or a process's start, the file stays.
 */
#include "shop/account/download_files.h"

#include <sys/xattr.h>

#include <cerrno>
#include <csignal>

#include <chrono>
#include <system_error>

#include "platform/process_identity.h"

namespace {

constexpr char kMarkName[] = "user.lumivor.download";
constexpr char kMarkValue[] = "untouched";
constexpr std::string_view kPrefix = "download_";
constexpr std::string_view kSuffix = ".lumivor";
// A file's time and a process's start are taken from different clocks.
constexpr int64_t kClockSlackMs = 2000;

// Reads a decimal number of up to ten digits at `at`, moving past it.
bool ReadNumber(std::string_view text, size_t& at, uint64_t& value)
{
    const size_t start = at;
    value = 0;
    while (at < text.size() && at - start < 10 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
    // An eleventh digit makes the read fail instead of cutting the number in two. Ten digits are
    // enough for the largest uint32_t, 4294967295, and cannot overflow value.
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// How long ago the file was last written, in milliseconds; -1 when unknown.
int64_t FileAgeMs(const std::filesystem::path& path)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return -1;
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    return std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
}

bool IsLeftBehind(const std::filesystem::path& path, pid_t owner, const CDownloadOwnerProbe& probe)
{
    if (!probe.isThisProgram(owner))
        return true;
    // A running copy whose start is not known keeps its files.
    const int64_t processAge = probe.ageMs(owner);
    const int64_t fileAge = FileAgeMs(path);
    // The id may have been used again, so a running owner must also be older than the file. With a
    // process age of 10000 ms, a file aged 15000 ms is past 12000 and was left by an earlier
    // process, while one aged 11000 ms stays. An unknown file age of -1 never passes the test.
    return processAge > 0 && fileAge > processAge + kClockSlackMs;
}

} // namespace

std::string DownloadFileName(pid_t pid, uint32_t count, uint32_t tick)
{
    return std::string(kPrefix) + std::to_string(pid) + "_" + std::to_string(count) + "_" +
           std::to_string(tick) + std::string(kSuffix);
}

bool DownloadFileOwner(std::string_view name, pid_t& pid)
{
    // The length test keeps prefix and suffix from overlapping and leaves at least one character
    // between them.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view middle =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // For "download_4711_3_90210.lumivor" the middle is "4711_3_90210": three numbers with one
    // underscore between them and nothing after the last, which gives process 4711.
    size_t at = 0;
    uint64_t numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (at >= middle.size() || middle[at++] != '_'))
            return false;
        if (!ReadNumber(middle, at, numbers[i]))
            return false;
    }
    if (at != middle.size() || numbers[0] == 0 || numbers[0] > 0x7fffffff)
        return false;
    pid = static_cast<pid_t>(numbers[0]);
    return true;
}

bool MarkUntouchedDownload(const std::filesystem::path& path)
{
    return setxattr(path.c_str(), kMarkName, kMarkValue, sizeof kMarkValue - 1, 0) == 0;
}

bool IsUntouchedDownload(const std::filesystem::path& path)
{
    char value[sizeof kMarkValue] = {};
    // The mark is stored without a terminating zero, so its length must be one less than the
    // buffer. A longer value either fails to fit or gives another length. A symbolic link is not
    // followed, so it does not pass for the marked file it points to.
    const ssize_t length = lgetxattr(path.c_str(), kMarkName, value, sizeof value);
    return length == static_cast<ssize_t>(sizeof kMarkValue - 1) &&
           std::string_view(value, static_cast<size_t>(length)) == kMarkValue;
}

bool RemoveUntouchedDownload(const std::filesystem::path& path)
{
    pid_t owner = 0;
    if (!DownloadFileOwner(path.filename().string(), owner) || !IsUntouchedDownload(path))
        return false;
    std::error_code error;
    return std::filesystem::remove(path, error);
}

CDownloadOwnerProbe SystemDownloadOwnerProbe()
{
    // A process this user may not look into might be a copy of the program
    // that another user runs: its files stay.
    const auto mayBeThisProgram = [](pid_t pid) {
        // Signal 0 sends nothing and only tests the process; EPERM means that it exists but
        // belongs to someone else.
        return IsProcessOfThisProgram(pid) || (kill(pid, 0) != 0 && errno == EPERM);
    };
    return {mayBeThisProgram, ProcessAgeMs};
}

int RemoveLeftDownloads(const std::filesystem::path& folder, const CDownloadOwnerProbe& probe)
{
    int removed = 0;
    std::error_code error;
    // A folder that cannot be opened gives an empty iteration, so the result is 0 and nothing is
    // thrown for it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        pid_t owner = 0;
        std::error_code ignored;
        if (!entry.is_regular_file(ignored) || !DownloadFileOwner(entry.path().filename().string(), owner))
            continue;
        if (IsLeftBehind(entry.path(), owner, probe) && RemoveUntouchedDownload(entry.path()))
            ++removed;
    }
    return removed;
}
