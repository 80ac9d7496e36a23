// The version check's answer and the self-update that follows it, made safe
// for texts that come from the network:
//  - a version text is "<1-3 digits>.<1-3 digits>" and nothing else;
//  - only a newer version is installed, and only when the program runs from an
//    installed layout "<root>/<major>.<minor>/", never from a build tree;
//  - the archive must be a zip whose entries all lie under
//    "<root's name>/<new version>/": no "..", no absolute path, no link; it is
//    unpacked into a fresh folder of the download cache (7za's exit status
//    checked), and the version folder alone is moved beside the running one;
//  - the new version's installer runs, then its program may be started.
//
// Threads: the account thread; the functions keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    friend bool operator==(const ProgramVersion&, const ProgramVersion&) = default;
    friend auto operator<=>(const ProgramVersion&, const ProgramVersion&) = default;
};

// The version of this program.
inline constexpr ProgramVersion kRunningVersion{3, 2};

// "3.2" into {3, 2}: one to three digits, a dot, one to three digits; false
// (and nothing read) for anything else.
bool ParseVersionText(std::string_view text, ProgramVersion& version);
std::string VersionText(const ProgramVersion& version);

// The check_server answer "OK,<key>,<latest>,<minimum>,<site>,<advert>": the
// advertisement is the rest of the text, commas and all. passed is true only
// when the first field is "OK" and the second is the key exactly.
struct CheckServerAnswer {
    bool passed = false;
    std::string latest;
    std::string minimum;
    std::string site;
    std::string advertisement;
};
CheckServerAnswer ParseCheckServerAnswer(std::string_view reply, std::string_view key);

// Where an update goes: the program folder "<root>/<N.N>/" of the running
// version, its root and the root's name.
struct UpdateLayout {
    std::filesystem::path programFolder;
    std::filesystem::path root;
    std::string rootName;
};
// True when the program folder is named for the running version and holds
// the program and its installer: an installed layout. A build tree (its
// programs in "bin/") is not.
bool FindInstalledLayout(const std::filesystem::path& programFolder, const ProgramVersion& running,
                         UpdateLayout& layout);

// True when bytes begin as a zip archive does ("PK\3\4").
bool LooksLikeZip(std::string_view bytes);

// Reads the listing "7za l -slt <archive>" prints and says whether every
// entry lies under "<rootName>/<version>/" (the two folders themselves
// allowed), with no "." or ".." part, no absolute path or backslash, and no
// symbolic link. False for a listing without entries.
bool IsSafeUpdateListing(std::string_view listing, std::string_view rootName, std::string_view versionText);

enum class EUpdateResult {
    Installed,        // the new version's folder is in place and its installer ran
    AlreadyInstalled, // the new version's program was there already
    NotNewer,         // the version is not newer than the running one, or not a version
    NotInstalledLayout,
    NotAnArchive,    // not a zip, or 7za could not list it
    UnsafeArchive,   // an entry outside the new version's folder, or a link
    NoUnpacker,      // 7za is not there to start (not installed)
    UnpackFailed,    // 7za failed, or the version folder was not in the archive
    InstallerFailed, // the installer is missing or did not end with 0
};

// Installs the archive (already saved at archivePath) of the version given by
// versionText beside the running one. The cache folder receives the fresh
// unpack folder, removed afterwards whatever happens; nothing is written
// outside it unless every check passed. sevenZip is the unpacker's path or
// command name ("7za").
EUpdateResult InstallUpdate(const UpdateLayout& layout, const std::filesystem::path& archivePath,
                            std::string_view versionText, const std::filesystem::path& cacheFolder,
                            const std::string& sevenZip = "7za");

// Whether a command can be started: a path to an executable file, or a name
// found as one in a folder of PATH.
bool IsStartableCommand(const std::string& command);

// The new version's program in the layout.
std::filesystem::path NewProgramPath(const UpdateLayout& layout, const ProgramVersion& version);
