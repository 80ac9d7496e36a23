// The program's side of the document's interfaces: the file dialogs'
// filters, and the emergency save writing the real document through the
// document file.
#include <unistd.h>

#include <filesystem>

#include <QFileDialog>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/crash/tests/emergency_doubles.h"
#include "app/qt_document_shell.h"
#include "document/file/image_export.h"
#include "document/file/document_file.h"
#include "document/model/lumivor.h"

namespace {

namespace fs = std::filesystem;

TEST(FileDialogs, FiltersBecomeQtNameFilters)
{
    EXPECT_EQ(NameFiltersOf(u"Png files|*.png|All files|*.*||"),
              QStringList({QStringLiteral("Png files (*.png)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(NameFiltersOf(u"Pictures|*.png;*.jpg||"),
              QStringList({QStringLiteral("Pictures (*.png *.jpg)")}));
    EXPECT_TRUE(NameFiltersOf(u"").isEmpty());
}

// A name typed without an extension gets the extension of the type the
// user chose last; the type of any file keeps it.
TEST(FileDialogs, TheChosenTypeGivesANameItsExtension)
{
    QFileDialog dialog;
    PrepareSaveDialog(dialog, u"LumivorExport", u"png", kExportFilter);
    const QStringList types = dialog.nameFilters();
    ASSERT_EQ(types.size(), 3);
    const auto typedName = [&] {
        dialog.selectFile(QStringLiteral("picture"));
        return QFileInfo(dialog.selectedFiles().value(0)).fileName();
    };
    EXPECT_EQ(typedName(), QStringLiteral("picture.png"));
    struct {
        int type;
        const char* name;
    } choices[] = {{1, "picture.jpg"}, {2, "picture.jpg"}, {0, "picture.png"}};
    for (const auto& choice : choices) {
        dialog.selectNameFilter(types[choice.type]);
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
    document.path = FromUtf8((folder / "own.lumivor").string().c_str());
    CEmergencyDocumentOfLumivor emergency(document);

    CScriptedPrompt prompt;
    CFakeClock clock;
    CFakeKeys keys(clock);
    CEmergencySaveServices services;
    services.prompt = &prompt;
    services.keys = &keys;
    services.clock = &clock;
    CEmergencySaveGuard guard(services);
    guard.RegisterDocument(&emergency);
    EXPECT_FALSE(guard.HasContent());

    prompt.Choose(FromUtf8((folder / "rescued").string().c_str()));
    EXPECT_TRUE(guard.SaveAs());
    guard.RegisterDocument(nullptr);

    const fs::path rescued = folder / "rescued.lumivor";
    ASSERT_TRUE(fs::exists(rescued));
    CMyFile bytes;
    ASSERT_TRUE(CDocumentFile::LoadFile(FromUtf8(rescued.string().c_str()), bytes));
    CLumivor reread(shell);
    EXPECT_NO_THROW(CDocumentFile::ReadFileInto(reread, bytes));
    EXPECT_EQ(document.path, FromUtf8((folder / "own.lumivor").string().c_str()));
    EXPECT_FALSE(fs::exists(folder / "own.lumivor"));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
