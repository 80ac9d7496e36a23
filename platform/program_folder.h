// The program folder is the folder of the running executable (read once from
// /proc/self/exe). The program's own files are laid out beside it: www/,
// ClassicBlock/, Configure/, small_control/, CookieAndTempl/, 7z/.
//
// Paths to those files are written the way the rest of the code names them,
// relative and with backslashes ("ClassicBlock\\%s_%s.bin"); ProgramPath
// turns such a name into a path under the program folder with "/" separators.
// Folder and file names are kept as written. Any thread may call these: the
// folder is found once, on first use, and never changes.
#pragma once

#include <filesystem>
#include <string_view>

// The program folder (absolute, without a trailing separator).
const std::filesystem::path& ProgramFolder();

// `relative` under the program folder. Backslashes become "/", leading
// separators are dropped. UTF-16 names are stored on disk as UTF-8.
std::filesystem::path ProgramPath(const char16_t* relative);
std::filesystem::path ProgramPath(std::string_view relativeUtf8);

// Makes sure the folder `relative` (e.g. u"Configure\\") exists under the
// program folder and can be written to, creating it (and missing parents)
// when needed. Returns false, after reporting the reason on stderr, when the
// folder cannot be created or is not writable.
bool EnsureProgramFolder(const char16_t* relative);
bool EnsureProgramFolder(std::string_view relativeUtf8);
