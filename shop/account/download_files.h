// The files the shop's downloads are opened from: each download is written
// to a new file of its own in the cache folder, named
// "download_<pid>_<n>_<tick>.lumivor" after the process that wrote it, and
// marked as untouched with an extended attribute of the file. A save of the
// opened document writes a new file in its place, which carries no mark, so a
// download the user saved work into is never removed here.
//
// A download is removed once it is of no more use: when the document it holds
// was not opened (refused, or the save question cancelled), when a later
// download replaced it, and at the start for the downloads that copies of the
// program which have ended left behind. A running copy's downloads stay.
//
// Threads: any; the functions keep no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// "download_<pid>_<count>_<tick>.lumivor".
std::string DownloadFileName(pid_t pid, uint32_t count, uint32_t tick);
// The process id in a name of that form; false for any other name.
bool DownloadFileOwner(std::string_view name, pid_t& pid);

// Sets the mark on a download just written; false when the file system keeps
// no extended attributes (the download is then never removed at a start).
bool MarkUntouchedDownload(const std::filesystem::path& path);
bool IsUntouchedDownload(const std::filesystem::path& path);
// Removes the file when it is a download that still carries its mark; true
// when it did.
bool RemoveUntouchedDownload(const std::filesystem::path& path);

// What the sweep at start needs to know of the process a name gives.
struct CDownloadOwnerProbe {
    // Whether the process runs this program (or may: one this user may not
    // look into).
    std::function<bool(pid_t)> isThisProgram;
    // Milliseconds since the process started; 0 when not known.
    std::function<int64_t(pid_t)> ageMs;
};
CDownloadOwnerProbe SystemDownloadOwnerProbe();

// Removes the untouched downloads of the folder that no running copy owns:
// the process of the name has ended (or runs another program now), or it
// started after the file was written, so an earlier process with the same id
// wrote it. A running copy whose start is not known keeps its files. The
// number of files removed.
int RemoveLeftDownloads(const std::filesystem::path& folder, const CDownloadOwnerProbe& probe);
