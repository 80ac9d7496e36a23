/*
 * Sets up the program for one user by writing files around it and collecting a text line for each
 * result. RunInstall works out the paths with GetInstallPaths, stops if the program cannot be run,
 * and otherwise goes through launcher, scripts and document association in turn. Those three steps
 * don't depend on one another: a failure adds a line to the shared failure list and the next step
 * still runs. Lines about finished work go to a second list, which the caller may omit. File and
 * tool helpers return 0 or an errno value, which their callers turn into a message.
 */
#include "install/installer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "install/desktop_entries.h"
#include "platform/ansi_text.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

using CFailures = std::vector<std::string>;

// What a run did, a line each; the caller's list or a discarded one.
class CDone {
public:
    // With a null list, m_lines points at this object's own m_discarded, so Add needs no null
    // test. A copy would still point into the original, so pass it by reference.
    explicit CDone(std::vector<std::string>* lines) : m_lines(lines != nullptr ? lines : &m_discarded) {}
    void Add(const std::string& line) { m_lines->push_back(line); }

private:
    std::vector<std::string> m_discarded;
    std::vector<std::string>* m_lines;
};

CString PathText(const fs::path& path)
{
    return FromUtf8(path.c_str());
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// The folder above folder; empty for the root.
fs::path FolderAbove(const fs::path& folder)
{
    // A trailing slash leaves an empty file name, so it is dropped first: "/opt/app/" becomes
    // "/opt/app", whose parent is "/opt". Without this step the parent would be the folder itself.
    // "/" has no relative part and gives an empty path.
    const fs::path plain = folder.has_filename() ? folder : folder.parent_path();
    return plain.has_relative_path() ? plain.parent_path() : fs::path();
}

bool IsUtf8(const fs::path& path)
{
    // Only the sign of the result matters here: bad bytes are rejected with a negative value, and
    // no output is asked for.
    return ReadUtf8(path.native(), EBadUtf8::Reject, nullptr) >= 0;
}

// The program must be an executable file for anything to point at it.
bool CheckProgram(const fs::path& program, CFailures& failures)
{
    std::error_code ec;
    // The error_code overload doesn't throw; a path that cannot be examined counts as not found.
    // Symbolic links are followed.
    if (!fs::is_regular_file(program, ec)) {
        failures.push_back("cannot find the program " + Quoted(program));
        return false;
    }
    if (access(program.c_str(), X_OK) != 0) {
        failures.push_back("the program " + Quoted(program) + " cannot be run: " + Reason(errno));
        return false;
    }
    return true;
}

void ReplaceLauncher(const CInstallPaths& paths, CFailures& failures, CDone& done)
{
    if (paths.launcher.empty()) {
        failures.push_back("no launcher: the folder " + Quoted(paths.program.parent_path()) +
                           " has no folder above it");
        return;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so an old launcher that links to a folder can still
    // be replaced; only a real folder is refused.
    if (fs::is_directory(fs::symlink_status(paths.launcher, ec))) {
        failures.push_back("cannot create the launcher " + Quoted(paths.launcher) +
                           ": a folder is in its place");
        return;
    }
    // create_symlink fails when the name exists, so the old launcher must go first. If it could
    // not be removed, that call reports it.
    RunShellDelete(PathText(paths.launcher)); // an earlier launcher; none is fine
    fs::create_symlink(paths.program, paths.launcher, ec);
    if (ec)
        failures.push_back("cannot create the launcher " + Quoted(paths.launcher) + ": " + ec.message());
    else
        done.Add("the launcher " + Quoted(paths.launcher) + " starts " + Quoted(paths.program));
}

bool WriteScript(const fs::path& path, const CString& text, CFailures& failures)
{
    if (const int error = WriteAnsiTextFile(path, text)) {
        failures.push_back("cannot write " + Quoted(path) + ": " + Reason(error));
        return false;
    }
    return true;
}

void WriteScripts(const CInstallSettings& settings, const CInstallPaths& paths, CFailures& failures,
                  CDone& done)
{
    // Both results are stored before they are tested, so a failed first script doesn't keep the
    // second from being written.
    const bool install =
        WriteScript(paths.installScript,
                    BuildInstallScript(PathText(paths.program), settings.systemMajorVersion), failures);
    const bool uninstall = WriteScript(paths.uninstallScript, BuildUninstallScript(), failures);
    if (install && uninstall)
        done.Add("the association scripts " + Quoted(paths.installScript) + " and " +
                 Quoted(paths.uninstallScript));
}

// Writes a freedesktop file, making its folder when needed.
bool WriteUtf8File(const fs::path& path, const CString& text, CFailures& failures)
{
    std::error_code ec;
    // A folder that already exists is no error here.
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        failures.push_back("cannot create the folder " + Quoted(path.parent_path()) + ": " + ec.message());
        return false;
    }
    if (const int error = WriteFileBytes(path, ToUtf8Std(text.View()))) {
        failures.push_back("cannot write " + Quoted(path) + ": " + Reason(error));
        return false;
    }
    return true;
}

bool StartTool(const ToolStarter& startTool, const char16_t* tool, const fs::path& folder,
               CFailures& failures)
{
    // Zero means that the tool was started, not that it has finished its work.
    if (const int error = startTool({tool, PathText(folder)})) {
        failures.push_back("cannot start " + ToUtf8Std(tool) + ": " + Reason(error));
        return false;
    }
    return true;
}

void AssociateDocuments(const CInstallSettings& settings, const CInstallPaths& paths, CFailures& failures,
                        CDone& done)
{
    if (settings.dataHome.empty()) {
        failures.push_back("cannot associate documents: neither XDG_DATA_HOME nor HOME names a folder");
        return;
    }
    // The desktop entry is written as UTF-8, so a path with other bytes could not be named in it
    // exactly.
    if (!IsUtf8(paths.program)) {
        failures.push_back("cannot associate documents: the path " + Quoted(paths.program) + " is not UTF-8");
        return;
    }
    // Said done once both files are written and both updates started.
    const bool type = WriteUtf8File(paths.mimePackage, BuildMimePackage(), failures) &&
                      StartTool(settings.startTool, u"update-mime-database", paths.mimeFolder, failures);
    // Within each pair, && starts the tool only after its file is written, since the tool reads
    // that folder. The entry is tried even when the type failed.
    const bool entry =
        WriteUtf8File(paths.desktopEntry, BuildDesktopEntry(PathText(paths.program)), failures) &&
        StartTool(settings.startTool, u"update-desktop-database", paths.applicationsFolder, failures);
    if (!type || !entry)
        return;
    done.Add("associated .lumivor documents (" + ToUtf8Std(kDocumentMimeType) + ") with " +
             Quoted(paths.program) + " for this user");
    done.Add("the document type " + Quoted(paths.mimePackage));
    done.Add("the desktop entry " + Quoted(paths.desktopEntry));
}

} // namespace

CInstallPaths GetInstallPaths(const CInstallSettings& settings)
{
    CInstallPaths paths;
    const fs::path& own = settings.ownFolder;
    paths.program = own / kProgramFileName;
    if (const fs::path above = FolderAbove(own); !above.empty())
        paths.launcher = above / kLauncherName;
    paths.installScript = own / kInstallScriptName;
    paths.uninstallScript = own / kUninstallScriptName;
    // Without a data folder these four paths stay empty, and AssociateDocuments stops before using
    // them.
    if (!settings.dataHome.empty()) {
        paths.mimeFolder = settings.dataHome / "mime";
        paths.applicationsFolder = settings.dataHome / "applications";
        // The package lies one level below the folder given to the update tool: with
        // "/home/u/.local/share", the file goes to mime/packages while the tool gets mime.
        paths.mimePackage = paths.mimeFolder / "packages" / kMimePackageName;
        paths.desktopEntry = paths.applicationsFolder / kDesktopEntryName;
    }
    return paths;
}

std::vector<std::string> RunInstall(const CInstallSettings& settings, std::vector<std::string>* doneLines)
{
    const CInstallPaths paths = GetInstallPaths(settings);
    CFailures failures;
    CDone done(doneLines);
    if (!CheckProgram(paths.program, failures))
        return failures;
    ReplaceLauncher(paths, failures, done);
    WriteScripts(settings, paths, failures, done);
    AssociateDocuments(settings, paths, failures, done);
    return failures;
}

// Returns 0 or an errno value. An existing file is emptied on opening, so a later failure leaves
// it incomplete.
int WriteFileBytes(const fs::path& path, std::string_view bytes)
{
    CFileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.IsValid())
        return errno;
    while (!bytes.empty()) {
        const ssize_t written = write(file.Get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno and could repeat forever, so it ends as EIO.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        // A write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    // A full disk may only show when the file is closed.
    return close(file.Release()) == 0 ? 0 : errno;
}

int WriteAnsiTextFile(const fs::path& path, const CString& text)
{
    // The conversion depends on the locale, which the installer's main sets before RunInstall.
    return WriteFileBytes(path, WideToAnsiText(text.View()));
}
