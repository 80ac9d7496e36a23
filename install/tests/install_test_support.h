#pragma once
// Helpers of the installer's tests: a scratch folder, an environment of the
// test's own (so no tool reads or writes the real user's files), and the
// freedesktop tools looked for in PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "platform/wide_string.h"

namespace install_test {

namespace fs = std::filesystem;

inline constexpr uint32_t kToolTimeoutMs = 30000;

// A fresh folder below the temporary folder, removed when the test ends.
class CScratchFolder {
public:
    CScratchFolder()
    {
        m_path = fs::temp_directory_path() /
                 ("install_test_" + std::to_string(getpid()) + "_" + std::to_string(s_count++));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~CScratchFolder()
    {
        std::error_code ignored; // a tool left running may still be writing there
        fs::remove_all(m_path, ignored);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    static inline int s_count = 0;
    fs::path m_path;
};

// Sets environment variables for the test's lifetime (null unsets one) and
// restores their earlier values afterwards.
class CScopedEnvironment {
public:
    void Set(const char* name, const char* value)
    {
        if (m_saved.find(name) == m_saved.end()) {
            const char* old = std::getenv(name);
            m_saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Points every folder that the freedesktop tools read or write for the user
// into root, and makes xdg-utils take the generic path of no particular
// desktop.
inline void IsolateUserFolders(CScopedEnvironment& environment, const fs::path& root)
{
    for (const char* folder : {"home", "data", "config", "config-dirs"})
        fs::create_directories(root / folder);
    environment.Set("HOME", (root / "home").c_str());
    environment.Set("XDG_DATA_HOME", (root / "data").c_str());
    environment.Set("XDG_CONFIG_HOME", (root / "config").c_str());
    environment.Set("XDG_CONFIG_DIRS", (root / "config-dirs").c_str());
    environment.Set("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* session : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS"})
        environment.Set(session, nullptr);
}

inline bool IsInPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((fs::path(folder) / tool).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// The first of the tools that is missing, or empty when all are there.
inline std::string MissingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) {
        if (!IsInPath(tool))
            return tool;
    }
    return {};
}

// Runs a command (argv[0] looked for in PATH) and returns what it printed;
// "(did not run)" when it could not be started or did not end in time.
inline std::string RunTool(const std::vector<CString>& argv)
{
    CString output;
    if (!RunCommand(&output, argv, kToolTimeoutMs))
        return "(did not run)";
    return ToUtf8Std(output.View());
}

inline CString Text(const fs::path& path)
{
    return FromUtf8(path.c_str());
}

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A stand-in for the program: a script that writes its arguments, one a
// line, into "args" beside itself (beside the file, when started through a
// link).
inline void WriteFakeProgram(const fs::path& path)
{
    WriteBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$(readlink -f \"$0\")\")/args\"\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

} // namespace install_test
