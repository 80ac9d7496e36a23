/*
 * Reads the version check's answer and installs a downloaded update beside the running version.
 * InstallUpdate is the main path: it compares the versions, derives the installed layout, looks at
 * the archive's first bytes, has 7za list the entries and tests each of them, and then unpacks
 * into a temporary folder. The version folder reaches its final place by a rename, after which its
 * installer runs. The order matters: the listing is judged before anything is unpacked, and the
 * unpacked programs are looked for before the rename.
 */
#include "shop/account/self_update.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fstream>
#include <system_error>
#include <vector>

#include "platform/process.h"
#include "platform/wide_string.h"

namespace fs = std::filesystem;

namespace {

constexpr char kProgramName[] = "lumivor";
constexpr char kInstallerName[] = "install";
constexpr uint32_t kListMs = 30000;
constexpr uint32_t kUnpackMs = 300000;
constexpr uint32_t kInstallMs = 120000;

// An empty text passes, so ParseVersionText tests for empty parts itself.
bool AllDigits(std::string_view text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

CString Wide(const std::string& text)
{
    return FromUtf8(text.c_str());
}

// The lines "Path = ..." and "Attributes = ..." of each entry, after the
// listing's "----------" line.
struct ListedEntry {
    std::string path;
    std::string attributes;
    bool folder = false;
};

// Skips everything up to the dashed line, because 7za's header has a "Path = " line of its own
// that names the archive. After it, each path line opens an entry and the lines that follow fill
// in the newest one.
std::vector<ListedEntry> ReadListing(std::string_view listing)
{
    std::vector<ListedEntry> entries;
    const size_t dashes = listing.find("\n----------");
    if (dashes == std::string_view::npos)
        return entries;
    // From here on, at stands on the line break before the next line to read. The search starts at
    // dashes + 1 to pass the break already matched and find the one that ends the dashed line.
    size_t at = listing.find('\n', dashes + 1);
    while (at != std::string_view::npos && at < listing.size()) {
        const size_t end = listing.find('\n', at + 1);
        std::string_view line =
            listing.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, 7) == "Path = ") {
            entries.push_back({std::string(line.substr(7)), {}, false});
        } else if (!entries.empty() && line.substr(0, 13) == "Attributes = ") {
            entries.back().attributes = std::string(line.substr(13));
        } else if (!entries.empty() && line == "Folder = +") {
            entries.back().folder = true;
        }
        at = end;
    }
    return entries;
}

// Looks for a ten-character mode at each place where a word starts: an "l" and nine characters of
// the permission set. "A_ lrwxrwxrwx" matches at index 3, while "A_ -rw-r--r--" has no word
// starting with "l".
bool IsLinkAttributes(std::string_view attributes)
{
    // 7za writes the Unix mode after the Windows flags: "A_ lrwxrwxrwx".
    for (size_t i = 0; i + 10 <= attributes.size(); ++i) {
        if (attributes[i] == 'l' && (i == 0 || attributes[i - 1] == ' ') &&
            attributes.substr(i + 1, 9).find_first_not_of("rwxsStT-") == std::string_view::npos)
            return true;
    }
    return false;
}

// Compares whole parts between slashes, not prefixes. With the root "app" and the version "3.5",
// the paths "app" and "app/3.5/install" pass, while "app/3.50/install" and "app/../x" are refused.
bool IsSafeEntryPath(std::string_view path, std::string_view rootName, std::string_view versionText)
{
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find(':') != std::string_view::npos)
        return false;
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty part comes from a doubled or a trailing slash, so "app/" is refused as well.
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts[0] == rootName && (parts.size() == 1 || parts[1] == versionText);
}

// Runs a command (a name looked for in PATH, or a path) with its output
// dropped and waits at most timeoutMs: its exit status, or -1 when it could
// not start or did not end in time (it is then killed).
int RunQuietly(const std::vector<CString>& argv, uint32_t timeoutMs)
{
    CFileDescriptor null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    CChildProcess child;
    if (child.Start(argv, true, null.Get()) != 0)
        return -1;
    // One deadline covers the whole run, and the steady clock keeps it unaffected by changes of
    // the system time. The exit is polled for, because a plain wait could not be given up at the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!child.TryReap()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1; // the holder kills and reaps it
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child.GetExitCode();
}

// Deletes its folder tree on whichever return InstallUpdate takes. The error code keeps a file
// system failure from throwing out of the destructor.
struct RemovedWhenDone {
    fs::path path;
    ~RemovedWhenDone()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// symlink_status does not follow links, so a link to a regular file is refused, as is a missing
// file.
bool IsRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

} // namespace

// A second dot ends up in the minor part, where the digit test refuses it, so "3.2.1" fails. The
// limit of three digits keeps std::stoi in range, and version is written only after every test has
// passed.
bool ParseVersionText(std::string_view text, ProgramVersion& version)
{
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view major = text.substr(0, dot);
    const std::string_view minor = text.substr(dot + 1);
    if (major.empty() || major.size() > 3 || minor.empty() || minor.size() > 3 || !AllDigits(major) ||
        !AllDigits(minor))
        return false;
    version.major = std::stoi(std::string(major));
    version.minor = std::stoi(std::string(minor));
    return true;
}

std::string VersionText(const ProgramVersion& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

CheckServerAnswer ParseCheckServerAnswer(std::string_view reply, std::string_view key)
{
    CheckServerAnswer answer;
    std::string_view fields[6];
    std::string_view rest = reply;
    for (int i = 0; i < 6; ++i) {
        // The sixth field is not searched for a comma and so takes the whole remainder:
        // "OK,k,3.5,3.1,s,a,b" gives the advertisement "a,b". A reply with fewer fields leaves the
        // later ones empty.
        const size_t comma = i < 5 ? rest.find(',') : std::string_view::npos;
        fields[i] = rest.substr(0, comma);
        if (comma == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    answer.passed = fields[0] == "OK" && fields[1] == key;
    answer.latest = fields[2];
    answer.minimum = fields[3];
    answer.site = fields[4];
    answer.advertisement = fields[5];
    return answer;
}

bool FindInstalledLayout(const fs::path& programFolder, const ProgramVersion& running, UpdateLayout& layout)
{
    // A path that ends in a slash has no file name, and its parent is the folder itself:
    // "/opt/app/3.2/" becomes "/opt/app/3.2", with the root "/opt/app" and the root's name "app".
    const fs::path folder = programFolder.has_filename() ? programFolder : programFolder.parent_path();
    if (folder.filename() != VersionText(running) || !IsRegularFile(folder / kProgramName) ||
        !IsRegularFile(folder / kInstallerName))
        return false;
    layout.programFolder = folder;
    layout.root = folder.parent_path();
    layout.rootName = layout.root.filename().string();
    // The root needs a name because archive entries are matched against it. The layout is already
    // filled in when this test fails, so a caller must go by the return value.
    return !layout.rootName.empty() && layout.root != layout.root.root_path();
}

bool LooksLikeZip(std::string_view bytes)
{
    return bytes.substr(0, 4) == std::string_view("PK\3\4", 4);
}

bool IsSafeUpdateListing(std::string_view listing, std::string_view rootName, std::string_view versionText)
{
    const std::vector<ListedEntry> entries = ReadListing(listing);
    if (entries.empty())
        return false;
    for (const ListedEntry& entry : entries) {
        if (!IsSafeEntryPath(entry.path, rootName, versionText) || IsLinkAttributes(entry.attributes))
            return false;
    }
    return true;
}

// A command with a slash is tried as a path only; a bare name is looked for in PATH's folders in
// turn, with empty elements skipped. The test for a regular file is needed because folders can
// carry the execute permission too.
bool IsStartableCommand(const std::string& command)
{
    if (command.empty())
        return false;
    const auto executable = [](const fs::path& path) {
        std::error_code error;
        return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
    };
    if (command.find('/') != std::string::npos)
        return executable(command);
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        const size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && executable(fs::path(folder) / command))
            return true;
        if (colon == std::string_view::npos)
            break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

fs::path NewProgramPath(const UpdateLayout& layout, const ProgramVersion& version)
{
    return layout.root / VersionText(version) / kProgramName;
}

EUpdateResult InstallUpdate(const UpdateLayout& layout, const fs::path& archivePath,
                            std::string_view versionText, const fs::path& cacheFolder,
                            const std::string& sevenZip)
{
    ProgramVersion version;
    // Numbers are compared, not texts, so "3.10" is newer than 3.2.
    if (!ParseVersionText(versionText, version) || version <= kRunningVersion)
        return EUpdateResult::NotNewer;
    // Of the caller's layout only the program folder is used; the root and its name are derived
    // again here.
    UpdateLayout checked;
    if (!FindInstalledLayout(layout.programFolder, kRunningVersion, checked))
        return EUpdateResult::NotInstalledLayout;
    // Written anew from the numbers, so leading zeros vanish: "3.05" means the folder "3.5", both
    // on disk and in the archive.
    const std::string text = VersionText(version);
    const fs::path target = checked.root / text;
    if (IsRegularFile(target / kProgramName))
        return EUpdateResult::AlreadyInstalled;

    // The zeros stay in place when the file is missing or shorter than four bytes, and the zip
    // test then fails.
    char head[4] = {};
    std::ifstream(archivePath, std::ios::binary).read(head, sizeof(head));
    if (!LooksLikeZip(std::string_view(head, sizeof(head))))
        return EUpdateResult::NotAnArchive;
    if (!IsStartableCommand(sevenZip))
        return EUpdateResult::NoUnpacker;
    CString listing;
    if (!RunCommand(&listing, {Wide(sevenZip), u"l", u"-slt", u"-tzip", Wide(archivePath.string())}, kListMs))
        return EUpdateResult::NotAnArchive;
    const std::string listed = ToUtf8(listing).GetString();
    // Tested apart because IsSafeUpdateListing is also false without entries, which would be
    // reported as UnsafeArchive.
    if (ReadListing(listed).empty())
        return EUpdateResult::NotAnArchive; // 7za found no entries: broken, or not a zip
    if (!IsSafeUpdateListing(listed, checked.rootName, text))
        return EUpdateResult::UnsafeArchive;

    std::error_code error;
    fs::create_directories(cacheFolder, error);
    // The process id keeps two running copies of the program apart. A leftover folder of the same
    // name is removed first, since create_directory returns false for one that exists.
    const RemovedWhenDone unpack{cacheFolder / ("update-" + text + "-" + std::to_string(getpid()))};
    fs::remove_all(unpack.path, error);
    if (!fs::create_directory(unpack.path, error))
        return EUpdateResult::UnpackFailed;
    const CString outFlag = CString(u"-o") + Wide(unpack.path.string());
    // The -y switch answers 7za's questions with yes, so that it does not wait for input.
    if (RunQuietly({Wide(sevenZip), u"x", u"-y", u"-tzip", outFlag, Wide(archivePath.string())}, kUnpackMs) !=
        0)
        return EUpdateResult::UnpackFailed;
    const fs::path unpacked = unpack.path / checked.rootName / text;
    if (!IsRegularFile(unpacked / kProgramName) || !IsRegularFile(unpacked / kInstallerName))
        return EUpdateResult::UnpackFailed;
    // A rename does not copy, so the cache folder and the root must be on one file system;
    // otherwise it fails and the result is UnpackFailed.
    fs::rename(unpacked, target, error);
    if (error)
        return EUpdateResult::UnpackFailed;
    // A zip need not carry Unix permissions, so the execute permission is added to both programs
    // before the installer is started.
    fs::permissions(target / kProgramName, fs::perms::owner_exec, fs::perm_options::add, error);
    fs::permissions(target / kInstallerName, fs::perms::owner_exec, fs::perm_options::add, error);
    if (RunProcessAndWait({Wide((target / kInstallerName).string())}, kInstallMs) != 0)
        return EUpdateResult::InstallerFailed;
    return EUpdateResult::Installed;
}
