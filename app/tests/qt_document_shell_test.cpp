// The program's side of the document's interfaces: the file dialogs'
// filters, and the emergency save writing the real document through the
// document file.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/crash/tests/emergency_doubles.h"
#include "app/qt_document_shell.h"
#include "blocks/block.h"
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
    for (const CCase& target :
         {CCase{folder / "gone" / "rescued.lumivor", false}, CCase{folder / "rescued.lumivor", true}}) {
        CSilentDocumentShell shell;
        CLumivor document(shell);
        document.history.Add(u"file_new");
        document.AddNewBlock(BlockTypeSolid);
        document.RecordHistory(u"block_new");
        ASSERT_TRUE(document.history.IsModified());
        const int32_t entries = document.history.GetCount();
        document.path = FromUtf8(target.path.string().c_str());
        CEmergencyDocumentOfLumivor emergency(document);

        EXPECT_EQ(emergency.Save(/*skipPreview=*/true, /*recordSave=*/true), target.written) << target.path;

        EXPECT_EQ(fs::exists(target.path), target.written) << target.path;
        EXPECT_EQ(document.history.IsModified(), !target.written) << target.path;
        EXPECT_EQ(document.history.GetCount(), entries) << "a save is no entry of its own";
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
