// The program's side of the document's interfaces: the file dialogs'
// filters, and the emergency save writing the real document through the
// document file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QDir>

#include <QFileDialog>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/crash/tests/emergency_doubles.h"
#include "app/qt_document_shell.h"
#include "blocks/block.h"
#include "document/file/image_export.h"
#include "document/file/document_file.h"
#include "document/lumivor.h"
#include "foundation/text/dictionary.h"

namespace {

namespace fs = std::filesystem;

// The filter text is a row of name and pattern pairs parted by "|" and ended by "||". Each pair
// becomes one Qt filter, "name (patterns)", and the semicolons between patterns become spaces. An
// empty text gives an empty list.
TEST(FileDialogs, FiltersBecomeQtNameFilters)
{
    EXPECT_EQ(NameFiltersOf(u"Png files|*.png|All files|*.*||"),
              QStringList({QStringLiteral("Png files (*.png)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(NameFiltersOf(u"Pictures|*.png;*.jpg||"),
              QStringList({QStringLiteral("Pictures (*.png *.jpg)")}));
    EXPECT_TRUE(NameFiltersOf(u"").isEmpty());

    // The kinds are named in the painter's language; a name that is no key
    // stays as it is.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    EXPECT_EQ(NameFiltersOf(u"Png files|*.png|All files|*.*||"),
              QStringList(
                  {QString::fromUtf8("PNG \xE6\x96\x87\xE4\xBB\xB6 (*.png)"), // PNG 文件
                   QString::fromUtf8("\xE6\x89\x80\xE6\x9C\x89\xE6\x96\x87\xE4\xBB\xB6 (*.*)")})); // 所有文件
    EXPECT_EQ(NameFiltersOf(u"Pictures|*.png;*.jpg||"),
              QStringList({QStringLiteral("Pictures (*.png *.jpg)")}));
    // The dictionary is shared by the whole process, so tests that run later need English back.
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
}

// A variable of the environment set for the test's time.
class CScopedEnvironment {
public:
    // The name is kept as a pointer, so it must outlive the object; the literals used here do.
    CScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may make the pointer from getenv invalid. A
        // variable that was not set leaves `m_old` empty, which differs from one set to an empty
        // text.
        if (const char* old = getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CScopedEnvironment()
    {
        // A variable that did not exist before is removed again, not left behind as an empty one.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(FileDialogs, StartInTheLastFolderElseThePicturesFolderElseHome)
{
    // The process id keeps runs at the same time apart, and the folder is emptied first in case an
    // earlier run left one with the same id.
    const fs::path home = fs::temp_directory_path() / ("lumivor-dialog-home-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / ".config");
    // Qt takes the home folder from HOME and looks for user-dirs.dirs under XDG_CONFIG_HOME, so
    // the painter's real folders play no part in the result.
    const CScopedEnvironment homeVariable("HOME", home.string());
    const CScopedEnvironment configVariable("XDG_CONFIG_HOME", (home / ".config").string());
    const auto q = [](const fs::path& path) { return QString::fromStdString(path.string()); };

    struct SCase {
        const char* name;
        std::vector<fs::path> folders; // made under home
        const char* userDirs;          // the XDG folder list, or null
        fs::path last;                 // the folder last used, relative to home
        fs::path expected;             // relative to home ("" : home itself)
    } const cases[] = {
        {"the last folder", {"work", "Pictures"}, nullptr, "work", "work"},
        {"the last folder gone, the XDG pictures folder",
         {"Bilder"},
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "gone",
         "Bilder"},
        {"no XDG folder, ~/Pictures", {"Pictures"}, nullptr, "", "Pictures"},
        {"the XDG folder missing, ~/Pictures",
         {"Pictures"},
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "",
         "Pictures"},
        {"no pictures folder, home", {}, nullptr, "", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a bare home. A "Pictures" left by an earlier case would be found
        // in the last one, which expects home itself.
        for (const char* made : {"work", "Pictures", "Bilder"})
            fs::remove_all(home / made);
        fs::remove(home / ".config" / "user-dirs.dirs");
        for (const fs::path& folder : c.folders)
            fs::create_directories(home / folder);
        // The stream is a temporary and closes at the end of the statement, so the list is wholly
        // on disk before the folder is looked up.
        if (c.userDirs != nullptr)
            std::ofstream(home / ".config" / "user-dirs.dirs") << c.userDirs;
        // An empty entry becomes an empty QString, for no last folder, and not home joined with
        // nothing.
        const QString last = c.last.empty() ? QString() : q(home / c.last);
        const QString expected = c.expected.empty() ? q(home) : q(home / c.expected);
        // Both sides are cleaned, so a trailing or doubled slash makes no difference.
        EXPECT_EQ(QDir::cleanPath(FileDialogStartFolder(last)), QDir::cleanPath(expected));
    }
    fs::remove_all(home);
}

// A name typed without an extension gets the extension of the type the
// user chose last; the type of any file keeps it.
TEST(FileDialogs, TheChosenTypeGivesANameItsExtension)
{
    QFileDialog dialog;
    PrepareSaveDialog(dialog, u"LumivorExport", u"png", kExportFilter);
    const QStringList types = dialog.nameFilters();
    // Fatal when it fails, because the choices below index the types up to 2.
    ASSERT_EQ(types.size(), 3);
    // Selects a bare name and reads back what the dialog makes of it, extension included.
    // `value(0)` gives an empty text if nothing is selected, so the check fails without a crash.
    const auto typedName = [&] {
        dialog.selectFile(QStringLiteral("picture"));
        return QFileInfo(dialog.selectedFiles().value(0)).fileName();
    };
    EXPECT_EQ(typedName(), QStringLiteral("picture.png"));
    // The order matters: type 2, any file, comes after the jpg type and must keep "jpg"; going
    // back to type 0 then brings "png" again.
    struct {
        int type;
        const char* name;
    } choices[] = {{1, "picture.jpg"}, {2, "picture.jpg"}, {0, "picture.png"}};
    for (const auto& choice : choices) {
        dialog.selectNameFilter(types[choice.type]);
        // Selecting a filter from code does not send this signal, which stands for the user's own
        // choice, so the test sends it.
        emit dialog.filterSelected(types[choice.type]);
        EXPECT_EQ(typedName(), QString::fromLatin1(choice.name)) << choice.type;
    }
}

TEST(EmergencyDocument, TheEmergencySaveWritesTheDocumentAndKeepsItsPath)
{
    const fs::path folder = fs::temp_directory_path() / ("lumivor-emergency-" + std::to_string(getpid()));
    fs::create_directories(folder);
    CSilentDocumentShell shell;
    CLumivor document(shell);
    // This path names a file that is never made. The checks at the end show that the rescue
    // neither changed the path nor wrote there.
    document.Path() = FromUtf8((folder / "own.lumivor").string().c_str());
    CEmergencyDocumentOfLumivor emergency(document);

    CScriptedPrompt prompt;
    CFakeClock clock;
    CFakeKeys keys(clock);
    // The services hold plain pointers, so the prompt, keys and clock are declared before the
    // guard and outlive it.
    CEmergencySaveServices services;
    services.prompt = &prompt;
    services.keys = &keys;
    services.clock = &clock;
    CEmergencySaveGuard guard(services);
    guard.RegisterDocument(&emergency);
    EXPECT_FALSE(guard.HasContent());

    // The name is given without an extension; the file is expected as "rescued.lumivor".
    prompt.Choose(FromUtf8((folder / "rescued").string().c_str()));
    EXPECT_TRUE(guard.SaveAs());
    guard.RegisterDocument(nullptr);

    const fs::path rescued = folder / "rescued.lumivor";
    ASSERT_TRUE(fs::exists(rescued));
    CMyFile bytes;
    ASSERT_TRUE(CDocumentFile::LoadFile(FromUtf8(rescued.string().c_str()), bytes));
    // Reading the file into a second document shows that it is a whole document and not just a
    // file that exists.
    CLumivor reread(shell);
    EXPECT_NO_THROW(CDocumentFile::ReadFileInto(reread, bytes));
    EXPECT_EQ(document.Path(), FromUtf8((folder / "own.lumivor").string().c_str()));
    EXPECT_FALSE(fs::exists(folder / "own.lumivor"));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The document's own save is only recorded, and only reported written, when
// the file is there: a folder that cannot be written (gone here, full or
// closed to the user elsewhere) leaves the picture modified.
TEST(EmergencyDocument, SaveSaysWhetherTheFileWasWritten)
{
    const fs::path folder =
        fs::temp_directory_path() / ("lumivor-emergency-save-" + std::to_string(getpid()));
    fs::create_directories(folder);
    struct CCase {
        fs::path path;
        bool written;
    };
    // The folder "gone" is never created, so the first write must fail; the second goes into the
    // folder made above. Each case has a fresh document, so no history carries over.
    for (const CCase& target :
         {CCase{folder / "gone" / "rescued.lumivor", false}, CCase{folder / "rescued.lumivor", true}}) {
        CSilentDocumentShell shell;
        CLumivor document(shell);
        document.History().Add(u"file_new");
        document.AddNewBlock(BlockTypeSolid);
        document.RecordHistory(u"block_new");
        // The document must be modified before the save, or the later check of a written file
        // would pass without the save having done anything.
        ASSERT_TRUE(document.History().IsModified());
        const int32_t entries = document.History().GetCount();
        document.Path() = FromUtf8(target.path.string().c_str());
        CEmergencyDocumentOfLumivor emergency(document);

        EXPECT_EQ(emergency.Save(/*skipPreview=*/true, /*recordSave=*/true), target.written) << target.path;

        EXPECT_EQ(fs::exists(target.path), target.written) << target.path;
        // A written file leaves the history unmodified, a failed write leaves it modified, and the
        // number of entries stays the same in both cases.
        EXPECT_EQ(document.History().IsModified(), !target.written) << target.path;
        EXPECT_EQ(document.History().GetCount(), entries) << "a save is no entry of its own";
    }
    // With an error code given, a cleanup that fails does not throw.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
