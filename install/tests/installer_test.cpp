#include "install/installer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/testing/wait_until.h"
#include "install/desktop_entries.h"
#include "install/tests/install_test_support.h"

namespace {

using namespace install_test;

// The program installed in a version folder "3.2" below a root folder, and the
// user's folders of the test's own. The update tools are only recorded.
class CTestInstallation {
public:
    CTestInstallation()
    {
        IsolateUserFolders(m_environment, m_scratch.Path());
        fs::create_directories(VersionFolder());
        WriteFakeProgram(Program());
        settings.ownFolder = VersionFolder();
        settings.dataHome = DataHome();
        settings.startTool = [this](const std::vector<CString>& argv) {
            started.push_back(argv);
            return 0;
        };
    }

    // A backslash and a letter outside ASCII, so that the doubling and the
    // character set both show in the scripts.
    fs::path Root() const { return m_scratch.Path() / "ro\\ot \u00E4"; }
    fs::path VersionFolder() const { return Root() / "3.2"; }
    fs::path Program() const { return VersionFolder() / kProgramFileName; }
    fs::path Launcher() const { return Root() / "Lumivor"; }
    fs::path DataHome() const { return m_scratch.Path() / "data"; }
    fs::path DesktopEntry() const { return DataHome() / "applications" / "lumivor.desktop"; }
    fs::path MimePackage() const { return DataHome() / "mime" / "packages" / "lumivor.xml"; }

    // What the install script's line 8 holds for Program(): the backslash
    // doubled.
    std::string DoubledProgramPath() const
    {
        return (m_scratch.Path() / "ro\\\\ot \u00E4" / "3.2" / kProgramFileName).string();
    }

    CInstallSettings settings;
    std::vector<std::vector<CString>> started;

private:
    CScratchFolder m_scratch;
    CScopedEnvironment m_environment;
};

class InstallerTest : public ::testing::Test, protected CTestInstallation {};

TEST_F(InstallerTest, WritesBothScriptsByteForByte)
{
    const std::string thumbnailProvider = "[HKEY_CLASSES_ROOT\\.lumivor\\ShellEx\\{e357fccd-a995-4576-b01f-"
                                          "234630154e96}]\r\n"
                                          "@=\"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}\"\r\n";
    const std::string imageExtraction = "[HKEY_CLASSES_ROOT\\.lumivor\\ShellEx\\{BB2E617C-0920-11d1-9A0B-"
                                        "00C04FC2D6C1}]\r\n"
                                        "@=\"{3F30C968-480A-4C6C-862D-EFC0897BB84B}\"\r\n";
    const struct {
        int systemMajorVersion;
        const std::string& handlerLines;
    } cases[] = {
        {kDefaultSystemMajorVersion, thumbnailProvider},
        {6, thumbnailProvider},
        {10, thumbnailProvider},
        {5, imageExtraction},
        {4, imageExtraction},
    };
    for (const auto& c : cases) {
        settings.systemMajorVersion = c.systemMajorVersion;
        ASSERT_EQ(RunInstall(settings), std::vector<std::string>{});
        const std::string expected = "Windows Registry Editor Version 5.00\r\n"
                                     "\r\n"
                                     "[HKEY_CLASSES_ROOT\\.lumivor]\r\n"
                                     "@=\".lumivor\"\r\n"
                                     "\"PerceivedType\"=\"image\"\r\n"
                                     "\r\n"
                                     "[HKEY_CLASSES_ROOT\\.lumivor\\Shell\\open\\command]\r\n"
                                     "@=\"\\\"" +
                                     DoubledProgramPath() +
                                     "\\\"\"\r\n"
                                     "\r\n" +
                                     c.handlerLines;
        EXPECT_EQ(ReadBytes(VersionFolder() / "Install.reg"), expected) << "version " << c.systemMajorVersion;
    }
    EXPECT_EQ(ReadBytes(VersionFolder() / "Uninstall.reg"), "Windows Registry Editor Version 5.00\r\n"
                                                            "\r\n"
                                                            "[-HKEY_CLASSES_ROOT\\.lumivor]\r\n");
}

// The launcher in the root folder starts the program in the version folder;
// whatever an earlier installation left there is replaced.
TEST_F(InstallerTest, LauncherInTheRootFolderPointsAtTheProgram)
{
    const fs::path launcher = Launcher();
    const std::function<void()> earlier[] = {
        [] {},
        [&] { fs::create_symlink(Root() / "3.1" / kProgramFileName, launcher); },
        [&] { WriteBytes(launcher, "an old launcher"); },
    };
    for (const auto& leaveEarlier : earlier) {
        fs::remove(launcher);
        leaveEarlier();
        ASSERT_EQ(RunInstall(settings), std::vector<std::string>{});
        ASSERT_TRUE(fs::is_symlink(launcher));
        EXPECT_EQ(fs::read_symlink(launcher), Program());
        EXPECT_EQ(RunTool({Text(launcher), u"picture.lumivor"}), "");
        EXPECT_EQ(ReadBytes(VersionFolder() / "args"), "picture.lumivor\n");
    }
}

// What was done, said in the order of the steps, with every path.
std::vector<std::string> DoneLines(const CTestInstallation& t)
{
    return {
        "the launcher '" + t.Launcher().string() + "' starts '" + t.Program().string() + "'",
        "the association scripts '" + (t.VersionFolder() / "Install.reg").string() + "' and '" +
            (t.VersionFolder() / "Uninstall.reg").string() + "'",
        "associated .lumivor documents (application/x-lumivor) with '" + t.Program().string() +
            "' for this user",
        "the document type '" + t.MimePackage().string() + "'",
        "the desktop entry '" + t.DesktopEntry().string() + "'",
    };
}

TEST_F(InstallerTest, WritesTheFreedesktopFilesAndStartsTheirUpdates)
{
    std::vector<std::string> done;
    ASSERT_EQ(RunInstall(settings, &done), std::vector<std::string>{});
    EXPECT_EQ(done, DoneLines(*this));
    EXPECT_EQ(ReadBytes(MimePackage()), ToUtf8Std(BuildMimePackage().View()));
    EXPECT_EQ(ReadBytes(DesktopEntry()), ToUtf8Std(BuildDesktopEntry(Text(Program())).View()));
    const std::vector<std::vector<CString>> expected = {
        {u"update-mime-database", Text(DataHome() / "mime")},
        {u"update-desktop-database", Text(DataHome() / "applications")},
    };
    EXPECT_EQ(started, expected);
}

// Each failure is reported; the steps that can still be done are done. A
// program that is missing or cannot run changes nothing.
TEST(InstallerFailureTest, ReportsEveryFailure)
{
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        std::function<void(CTestInstallation&)> obstruct;
        std::function<Lines(const CTestInstallation&)> failures; // the start of each line
        bool changesNothing;
        std::vector<size_t> done; // the lines of DoneLines said
    } cases[] = {
        {"program missing",
         [](auto& t) { fs::remove(t.Program()); },
         [](const auto& t) { return Lines{"cannot find the program '" + t.Program().string() + "'"}; },
         true,
         {}},
        {"program not executable",
         [](auto& t) { fs::permissions(t.Program(), fs::perms::owner_read | fs::perms::owner_write); },
         [](const auto& t) { return Lines{"the program '" + t.Program().string() + "' cannot be run: "}; },
         true,
         {}},
        {"folder in place of the launcher",
         [](auto& t) { fs::create_directories(t.Launcher()); },
         [](const auto& t) {
             return Lines{"cannot create the launcher '" + t.Launcher().string() +
                          "': a folder is in its place"};
         },
         false,
         {1, 2, 3, 4}},
        {"install script cannot be written",
         [](auto& t) { fs::create_directories(t.VersionFolder() / "Install.reg"); },
         [](const auto& t) {
             return Lines{"cannot write '" + (t.VersionFolder() / "Install.reg").string() +
                          "': Is a directory"};
         },
         false,
         {0, 2, 3, 4}},
        {"data folder blocked by a file",
         [](auto& t) {
             fs::remove_all(t.DataHome());
             WriteBytes(t.DataHome(), "not a folder");
         },
         [](const auto& t) {
             return Lines{"cannot create the folder '" + t.MimePackage().parent_path().string() + "': ",
                          "cannot create the folder '" + t.DesktopEntry().parent_path().string() + "': "};
         },
         false,
         {0, 1}},
        {"no data folder",
         [](auto& t) { t.settings.dataHome.clear(); },
         [](const auto&) {
             return Lines{"cannot associate documents: neither XDG_DATA_HOME nor HOME names a folder"};
         },
         false,
         {0, 1}},
        {"update tools missing",
         [](auto& t) { t.settings.startTool = [](const std::vector<CString>&) { return ENOENT; }; },
         [](const auto&) {
             return Lines{"cannot start update-mime-database: No such file or directory",
                          "cannot start update-desktop-database: No such file or directory"};
         },
         false,
         {0, 1}},
    };
    for (const auto& c : cases) {
        CTestInstallation installation;
        c.obstruct(installation);
        Lines done;
        const Lines failures = RunInstall(installation.settings, &done);
        const Lines expected = c.failures(installation);
        ASSERT_EQ(failures.size(), expected.size()) << c.what << ": " << ::testing::PrintToString(failures);
        for (size_t i = 0; i < failures.size(); ++i)
            EXPECT_EQ(failures[i].substr(0, expected[i].size()), expected[i]) << c.what;
        const bool changed = fs::exists(installation.VersionFolder() / "Uninstall.reg") ||
                             fs::exists(fs::symlink_status(installation.Launcher())) ||
                             fs::exists(installation.DesktopEntry()) || !installation.started.empty();
        EXPECT_EQ(changed, !c.changesNothing) << c.what;
        // Only what was done is said.
        Lines expectedDone;
        for (const size_t line : c.done)
            expectedDone.push_back(DoneLines(installation)[line]);
        EXPECT_EQ(done, expectedDone) << c.what;
    }
}

// The freedesktop tools that the association needs, and the one that reads it
// back on a desktop of no particular kind (the "mimetype" tool).
std::string MissingDesktopTool()
{
    const std::string missing =
        MissingTool({"update-mime-database", "update-desktop-database", "xdg-mime", "mimetype"});
    return missing.empty() ? missing
                           : missing + " is not installed (packages shared-mime-info, desktop-file-utils, "
                                       "xdg-utils, libfile-mimeinfo-perl)";
}

// A document: it begins with a PNG, which must not make it a plain PNG.
fs::path WriteDocument(const fs::path& folder)
{
    const fs::path document = folder / "x.lumivor";
    WriteBytes(document, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "Lumivor");
    return document;
}

std::string QueryFileType(const fs::path& document)
{
    return RunTool({u"xdg-mime", u"query", u"filetype", Text(document)});
}

std::string QueryDefault()
{
    return RunTool({u"xdg-mime", u"query", u"default", kDocumentMimeType});
}

// With the database updates run to their end, the desktop's own query tools
// know the document type and name our desktop entry as its opener.
TEST_F(InstallerTest, DesktopToolsKnowTheDocumentTypeAndItsOpener)
{
    if (const std::string missing = MissingDesktopTool(); !missing.empty())
        GTEST_SKIP() << missing;
    settings.startTool = [](const std::vector<CString>& argv) {
        return RunCommand(nullptr, argv, kToolTimeoutMs) ? 0 : ENOENT;
    };
    const fs::path document = WriteDocument(Root());
    ASSERT_EQ(RunInstall(settings), std::vector<std::string>{});
    EXPECT_EQ(QueryFileType(document), "application/x-lumivor\n");
    EXPECT_EQ(QueryDefault(), "lumivor.desktop\n");
    EXPECT_EQ(RunTool({u"desktop-file-validate", Text(DesktopEntry())}), "");
}

// Runs a copy of the install program from the version folder and returns
// what it printed, followed by its status.
std::string RunInstallProgram(const CTestInstallation& installation)
{
    const fs::path installer = installation.VersionFolder() / "install";
    fs::copy_file(INSTALL_PROGRAM, installer, fs::copy_options::overwrite_existing);
    return RunTool({u"/bin/sh", u"-c", u"\"$0\" 2>&1; echo \"status $?\"", Text(installer)});
}

// The program says what it did and where, and ends with status 0 when it
// succeeds; the database updates that it leaves running finish on their own.
TEST_F(InstallerTest, TheInstallProgramSaysWhatItAssociatedAndWhere)
{
    if (const std::string missing = MissingDesktopTool(); !missing.empty())
        GTEST_SKIP() << missing;
    const fs::path document = WriteDocument(Root());
    std::string said;
    for (const std::string& line : DoneLines(*this))
        said += "install: " + line + "\n";
    EXPECT_EQ(RunInstallProgram(*this), said + "status 0\n");
    EXPECT_EQ(fs::read_symlink(Launcher()), Program());
    EXPECT_TRUE(fs::is_regular_file(VersionFolder() / "Install.reg"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return QueryFileType(document) == "application/x-lumivor\n" &&
                   QueryDefault() == "lumivor.desktop\n";
        },
        kToolTimeoutMs));
}

// A failure is a line on standard error and status 1.
TEST_F(InstallerTest, TheInstallProgramReportsAFailureThroughItsStatus)
{
    fs::remove(Program());
    EXPECT_EQ(RunInstallProgram(*this),
              "install: cannot find the program '" + Program().string() + "'\nstatus 1\n");
}

// The installer as built, run where it lies: beside the program it was built
// with. The document type and its opener land in the test's own user folders,
// and GLib, which drops an entry whose program file does not exist, offers
// the entry for the type.
TEST(InstallerProgramFolderTest, AssociatesDocumentsWithTheProgramBesideIt)
{
    if (const std::string missing = MissingDesktopTool(); !missing.empty())
        GTEST_SKIP() << missing;
    if (const std::string missing = MissingTool({"gio"}); !missing.empty())
        GTEST_SKIP() << missing << " is not installed (package libglib2.0-bin)";
    CScratchFolder scratch;
    CScopedEnvironment environment;
    IsolateUserFolders(environment, scratch.Path());
    const fs::path installer = INSTALL_PROGRAM;
    const fs::path program = installer.parent_path() / kProgramFileName;
    ASSERT_TRUE(fs::is_regular_file(program)) << program;

    const std::string said =
        RunTool({u"/bin/sh", u"-c", u"\"$0\" 2>&1; echo \"status $?\"", Text(installer)});
    EXPECT_TRUE(said.ends_with("status 0\n")) << said;
    EXPECT_NE(said.find("install: associated .lumivor documents (application/x-lumivor) with '" +
                        program.string() + "' for this user\n"),
              std::string::npos)
        << said;
    const fs::path document = WriteDocument(scratch.Path());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return QueryFileType(document) == "application/x-lumivor\n" &&
                   QueryDefault() == "lumivor.desktop\n" &&
                   RunTool({u"gio", u"mime", kDocumentMimeType}).find("lumivor.desktop") != std::string::npos;
        },
        kToolTimeoutMs))
        << QueryFileType(document) << QueryDefault() << RunTool({u"gio", u"mime", kDocumentMimeType});
    const fs::path entry = scratch.Path() / "data" / "applications" / kDesktopEntryName;
    EXPECT_EQ(RunTool({u"desktop-file-validate", Text(entry)}), "");
    EXPECT_NE(ReadBytes(entry).find("\nExec=\"" + program.string() + "\" %f\n"), std::string::npos)
        << ReadBytes(entry);
}

} // namespace
