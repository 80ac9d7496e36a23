/*
 * Finds the folder of the running executable and builds the paths of the program's files below it.
 * The char16_t overloads convert their name to UTF-8 and forward to the string_view ones, so
 * separators are handled in one place. EnsureProgramFolder creates the folder that ProgramPath
 * names and then checks access to it. The one shared state is the folder cached in ProgramFolder,
 * which the first call fills, so callers need no set-up call.
 */
#include "platform/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/wide_string.h"

namespace {

std::filesystem::path FindProgramFolder()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            // Without /proc there is no reliable answer; the working folder is
            // the best guess and the message says why files may be missing.
            std::error_code ec;
            std::filesystem::path fallback = std::filesystem::current_path(ec);
            std::fprintf(stderr, "Cannot read /proc/self/exe (%s); using %s as the program folder.\n",
                         std::strerror(errno), fallback.c_str());
            return fallback;
        }
        // readlink does not report a cut-off target; it just fills the buffer. A length equal to
        // the buffer size (256 at first) may therefore be a truncated path and is read again with
        // 512 bytes, then 1024.
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // The link names the executable (with " (deleted)" appended when the file
    // was replaced while running); its folder is what is wanted either way.
    return std::filesystem::path(buffer).parent_path();
}

} // namespace

const std::filesystem::path& ProgramFolder()
{
    static const std::filesystem::path folder = FindProgramFolder();
    return folder;
}

std::filesystem::path ProgramPath(std::string_view relativeUtf8)
{
    std::string relative(relativeUtf8);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    // With a leading "/" the right side of operator/ would replace the program folder instead of
    // extending it: "\\www\\a" becomes "/www/a", then "www/a". Empty text or separators alone give
    // the folder itself.
    const size_t start = relative.find_first_not_of('/');
    if (start == std::string::npos)
        return ProgramFolder();
    return ProgramFolder() / relative.substr(start);
}

std::filesystem::path ProgramPath(const char16_t* relative)
{
    if (relative == nullptr)
        return ProgramFolder();
    return ProgramPath(ToUtf8Std(relative));
}

bool EnsureProgramFolder(std::string_view relativeUtf8)
{
    const std::filesystem::path folder = ProgramPath(relativeUtf8);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder's existence decides, not ec, which only supplies the message.
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "Cannot create the folder %s: %s\n", folder.c_str(),
                     ec ? ec.message().c_str() : "unknown reason");
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "The folder %s is not writable: %s\n", folder.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool EnsureProgramFolder(const char16_t* relative)
{
    if (relative == nullptr)
        return EnsureProgramFolder(std::string_view());
    return EnsureProgramFolder(ToUtf8Std(relative));
}
