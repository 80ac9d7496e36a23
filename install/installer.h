// The installer's run. It associates ".lumivor" documents with the program
// that lies beside it (the program file "lumivor" in the installer's own
// folder) and leaves a launcher for that program in the folder above: the
// program is unpacked into a version folder below a root folder, and the
// launcher in the root folder always starts the newest version. In order:
//   1. the launcher: a symbolic link "Lumivor" in the folder above, pointing
//      at the program; an earlier launcher there is deleted first;
//   2. "Install.reg" and "Uninstall.reg" in the own folder
//      (install/registry_scripts.h), in the locale's character set;
//   3. the shared-mime-info package and the desktop entry in the user's data
//      folder (install/desktop_entries.h), then update-mime-database and
//      update-desktop-database started on their folders, without waiting.
// Each step that fails is reported and the others still run. When the
// program itself is missing nothing is changed: an association with a
// missing program would only offer a dead command.
//
// One thread runs the installation; it keeps no state between runs, so
// running it again rewrites every file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/registry_scripts.h"
#include "platform/wide_string.h"

inline constexpr const char* kProgramFileName = "lumivor";
inline constexpr const char* kLauncherName = "Lumivor";
inline constexpr const char* kInstallScriptName = "Install.reg";
inline constexpr const char* kUninstallScriptName = "Uninstall.reg";

// Starts a tool (argv[0] a name looked for in PATH) and returns 0, or the
// errno that kept it from starting.
using ToolStarter = std::function<int(const std::vector<CString>& argv)>;

struct CInstallSettings {
    // The installer's own folder (absolute).
    std::filesystem::path ownFolder;
    // The user's data folder (DataHomeFolder); empty when there is none.
    std::filesystem::path dataHome;
    // Chooses the handler pair of the install script.
    int systemMajorVersion = kDefaultSystemMajorVersion;
    ToolStarter startTool;
};

// Every path the installation writes, derived from the settings.
struct CInstallPaths {
    std::filesystem::path program;
    // Empty when the own folder has no folder above it.
    std::filesystem::path launcher;
    std::filesystem::path installScript;
    std::filesystem::path uninstallScript;
    // Empty, as the two files in them, without a data folder.
    std::filesystem::path mimeFolder;
    std::filesystem::path applicationsFolder;
    std::filesystem::path mimePackage;
    std::filesystem::path desktopEntry;
};

CInstallPaths GetInstallPaths(const CInstallSettings& settings);

// Runs the installation and returns its failures, one line of text each
// (UTF-8); none when everything was done. With `done`, a line (UTF-8) for
// each step done is added to it, saying what and where, in the order above:
// the launcher, the scripts, and the association with the program followed
// by the files of the document type and the desktop entry.
std::vector<std::string> RunInstall(const CInstallSettings& settings,
                                    std::vector<std::string>* done = nullptr);

// Creates or truncates the file and writes the bytes. Returns 0, or the errno
// of the step that failed.
int WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
// The text in the locale's character set, without byte-order mark.
int WriteAnsiTextFile(const std::filesystem::path& path, const CString& text);
