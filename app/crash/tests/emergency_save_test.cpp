/*
 * Drives CEmergencySaveGuard::SaveAs, HasContent and GetActive with a scripted prompt in place of
 * dialogs and a document that writes real files. A test registers a document, queues the prompt's
 * reply where it needs one, calls the guard, then compares the return value, the files on disk and
 * what the prompt recorded. Two parameterized suites cover the naming of the chosen file and the
 * fallback folders; single tests cover cancelling, the proposed name and the guard's own state.
 * The document's path must come out of each SaveAs call unchanged.
 */
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash/emergency_save.h"
#include "app/crash/tests/emergency_doubles.h"

namespace {

namespace fs = std::filesystem;

// `name` becomes part of the GoogleTest test name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct CNameCase {
    const char* name;
    const char* chosen; // under the test folder
    const char* written;
};

// Failures name the case.
void PrintTo(const CNameCase& value, std::ostream* out)
{
    *out << value.name;
}

class EmergencySaveAsTest : public ::testing::TestWithParam<CNameCase> {
protected:
    EmergencySaveAsTest() : m_folder(fs::path(::testing::TempDir()) / "emergency_save_as") {}
    void SetUp() override
    {
        // Cases share this folder and some write the same file: "plain" and "with_extension" both
        // end in face.lumivor. A leftover would also break the count of one directory entry.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }

    fs::path m_folder;
    CScriptedPrompt m_prompt;
    // Holds the address of m_prompt, so it is declared after it: members are destroyed in reverse
    // order, and the guard goes first.
    CEmergencySaveGuard m_guard{{&m_prompt, nullptr, nullptr, nullptr, {}}};
};

// The extension test is exact and case-sensitive on the last 8 characters.
TEST_P(EmergencySaveAsTest, WritesToTheChosenNameWithTheExtensionAndKeepsTheDocumentsPath)
{
    CFileDocument document("picture of a face");
    document.SetPath(u"/home/user/face.lumivor");
    m_guard.RegisterDocument(&document);
    m_prompt.Choose(FromUtf8((m_folder / GetParam().chosen).string().c_str()));

    EXPECT_TRUE(m_guard.SaveAs());

    EXPECT_EQ(CFileDocument::ReadBack((m_folder / GetParam().written).string()), "picture of a face");
    // Exactly one entry: no second copy under the name without the extension, and no temporary
    // file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
    EXPECT_EQ(document.GetPath(), u"/home/user/face.lumivor");
    EXPECT_TRUE(document.lastSkipPreview);
    EXPECT_TRUE(document.IsModified()) << "the emergency save must not mark the document saved";
    ASSERT_EQ(m_prompt.proposed.size(), 1u);
    EXPECT_EQ(m_prompt.proposed[0], u"/home/user/face.lumivor");
    EXPECT_TRUE(m_prompt.asked.empty()) << "a file written where it was asked for needs no word";
}

// ".lumivor" is 8 characters. "face.lumivor.bak" ends in "ivor.bak", so the extension is added;
// "lumivor" has only 7 characters and cannot match; ".lumivor" matches as a whole and stays as it
// is.
INSTANTIATE_TEST_SUITE_P(
    Names, EmergencySaveAsTest,
    ::testing::Values(CNameCase{"plain", "face", "face.lumivor"},
                      CNameCase{"with_extension", "face.lumivor", "face.lumivor"},
                      CNameCase{"capital_extension", "face.LUMIVOR", "face.LUMIVOR.lumivor"},
                      CNameCase{"other_extension", "face.png", "face.png.lumivor"},
                      CNameCase{"extension_not_last", "face.lumivor.bak", "face.lumivor.bak.lumivor"},
                      CNameCase{"only_the_extension", ".lumivor", ".lumivor"},
                      CNameCase{"shorter_than_it", "lumivor", "lumivor.lumivor"}),
    [](const ::testing::TestParamInfo<CNameCase>& info) { return std::string(info.param.name); });

// The chosen file cannot be written (its folder is gone, as good as a full
// disk): the same name goes to the fallback folders in turn. A folder that
// does not exist is passed over; a name taken there is numbered, never
// written over.
struct CFallbackCase {
    const char* name;
    // "missing..." folders are not made; "taken" holds face.lumivor already.
    std::vector<const char*> folders;
    const char* written; // under the test folder; empty: nowhere
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// CFallbackCase.
void PrintTo(const CFallbackCase& value, std::ostream* out)
{
    *out << value.name;
}

class EmergencySaveFallbackTest : public ::testing::TestWithParam<CFallbackCase> {
protected:
    // Differs from the picture's text, so that an overwritten file shows up in the comparison.
    static constexpr const char* kUsersOwn = "the user's own file";

    EmergencySaveFallbackTest() : m_folder(fs::path(::testing::TempDir()) / "emergency_fallback") {}
    void SetUp() override
    {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        for (const char* folder : GetParam().folders) {
            // rfind with position 0 can match only at the start, which makes this a prefix test:
            // "missing_documents" is skipped too.
            if (std::string(folder).rfind("missing", 0) != 0)
                fs::create_directories(m_folder / folder);
            // Missing folders are listed as well, in the case's order, so that the guard meets a
            // path that does not exist.
            m_services.fallbackFolders.push_back(Utf16(m_folder / folder));
        }
        if (fs::exists(m_folder / "taken"))
            std::ofstream(m_folder / "taken" / "face.lumivor") << kUsersOwn;
    }

    static CString Utf16(const fs::path& path) { return FromUtf8(path.string().c_str()); }

    fs::path m_folder;
    CScriptedPrompt m_prompt;
    CEmergencySaveServices m_services{&m_prompt, nullptr, nullptr, nullptr, {}};
};

TEST_P(EmergencySaveFallbackTest, AnUnwritableChoiceGoesToTheNextFolderAndTheUserIsTold)
{
    const CFallbackCase& fallback = GetParam();
    // Built here and not as a fixture member, because SetUp must first fill the fallback folders
    // in m_services.
    CEmergencySaveGuard guard(m_services);
    CFileDocument document("picture of a face");
    document.SetPath(u"/home/user/face.lumivor");
    guard.RegisterDocument(&document);
    // "gone" is never created, and SetUp has emptied the parent folder, so the write to the chosen
    // name fails in every case.
    const fs::path chosen = m_folder / "gone" / "face";
    m_prompt.Choose(Utf16(chosen));

    const bool written = guard.SaveAs();

    const std::string where = fallback.written;
    EXPECT_EQ(written, !where.empty()) << "true only when the picture is somewhere";
    // The failed attempt at the chosen name must not count: one entry for the fallback copy, none
    // when no folder took it.
    EXPECT_EQ(document.savedPaths.size(), where.empty() ? 0u : 1u);
    if (!where.empty()) {
        EXPECT_EQ(CFileDocument::ReadBack((m_folder / where).string()), "picture of a face");
    }
    if (fs::exists(m_folder / "taken")) {
        EXPECT_EQ(CFileDocument::ReadBack((m_folder / "taken" / "face.lumivor").string()), kUsersOwn);
    }
    EXPECT_EQ(document.GetPath(), u"/home/user/face.lumivor");
    EXPECT_TRUE(document.IsModified());

    // One box names the file that failed and where the picture went.
    ASSERT_EQ(m_prompt.asked.size(), 1u);
    // The ASSERT above leaves the test unless there is exactly one box, so index 0 exists.
    const CScriptedPrompt::CAsked& told = m_prompt.asked[0];
    EXPECT_EQ(told.kind, CEmergencyPrompt::EKind::Information);
    EXPECT_EQ(told.caption, u"Emergency save");
    // The box must give the name with the extension added, not the bare name the user chose.
    EXPECT_GE(told.text.Find(Utf16(chosen) + u".lumivor"), 0) << ToUtf8(told.text).GetString();
    if (where.empty())
        EXPECT_GE(told.text.Find(u"Nor could the picture be saved"), 0) << ToUtf8(told.text).GetString();
    else
        EXPECT_GE(told.text.Find(u"saved to:\r\n" + Utf16(m_folder / where)), 0)
            << ToUtf8(told.text).GetString();
}

// With "taken", face.lumivor already exists, so the number goes before the extension and starts at
// 2: "face (2).lumivor". An empty `written` switches the test to the checks for a picture saved
// nowhere.
INSTANTIATE_TEST_SUITE_P(
    Folders, EmergencySaveFallbackTest,
    ::testing::Values(
        CFallbackCase{"first_folder_takes_it", {"documents", "temporary"}, "documents/face.lumivor"},
        CFallbackCase{"missing_folder_passed_over", {"missing", "temporary"}, "temporary/face.lumivor"},
        CFallbackCase{"taken_name_numbered", {"taken"}, "taken/face (2).lumivor"},
        CFallbackCase{"written_nowhere", {"missing_documents", "missing_temporary"}, ""}),
    [](const ::testing::TestParamInfo<CFallbackCase>& info) { return std::string(info.param.name); });

// Cancelling is reported through the false return value; the document is never saved and keeps its
// path.
TEST(EmergencySaveTest, CancelledDialogWritesNothingAndSaysSo)
{
    CScriptedPrompt prompt;
    CEmergencySaveGuard guard({&prompt, nullptr, nullptr, nullptr, {}});
    CFileDocument document("picture");
    document.SetPath(u"/home/user/face.lumivor");
    guard.RegisterDocument(&document);
    prompt.Cancel();

    EXPECT_FALSE(guard.SaveAs());
    EXPECT_TRUE(document.savedPaths.empty());
    EXPECT_EQ(document.GetPath(), u"/home/user/face.lumivor");
}

// The dialog's name buffer holds 260 characters: a longer path is cut.
TEST(EmergencySaveTest, ProposedNameIsCutToTheDialogsBuffer)
{
    CScriptedPrompt prompt;
    CEmergencySaveGuard guard({&prompt, nullptr, nullptr, nullptr, {}});
    CFileDocument document("picture");
    // 1 + 300 + 8 = 309 characters, so the cut falls among the d's and the proposal loses its
    // extension.
    const CString longPath = u"/" + CString(u'd', 300) + u".lumivor";
    document.SetPath(longPath);
    guard.RegisterDocument(&document);

    // No reply is queued and the result is ignored: only the name handed to the dialog matters
    // here.
    guard.SaveAs();

    ASSERT_EQ(prompt.proposed.size(), 1u);
    EXPECT_EQ(prompt.proposed[0], longPath.Left(kSaveAsNameLimit));
    // The cut applies to the proposal alone; the document keeps the full path.
    EXPECT_EQ(document.GetPath(), longPath);
}

TEST(EmergencySaveTest, HasContentOnlyWithARegisteredModifiedDocument)
{
    CScriptedPrompt prompt;
    CEmergencySaveGuard guard({&prompt, nullptr, nullptr, nullptr, {}});
    EXPECT_FALSE(guard.HasContent());
    CFileDocument clean("picture", false);
    guard.RegisterDocument(&clean);
    EXPECT_FALSE(guard.HasContent());
    CFileDocument modified("picture", true);
    guard.RegisterDocument(&modified);
    EXPECT_TRUE(guard.HasContent());
    // Registering replaces the previous document, and null clears it: neither earlier document may
    // still count.
    guard.RegisterDocument(nullptr);
    EXPECT_FALSE(guard.HasContent());
}

// The fatal path asks the guard that lives; a destroyed guard leaves the
// path to end the process on its own.
TEST(EmergencySaveTest, ActiveGuardIsTheLivingOne)
{
    // Declared outside the inner block so that it outlives the guard that points to it.
    CScriptedPrompt prompt;
    {
        CEmergencySaveGuard guard({&prompt, nullptr, nullptr, nullptr, {}});
        EXPECT_EQ(CEmergencySaveGuard::GetActive(), &guard);
    }
    EXPECT_EQ(CEmergencySaveGuard::GetActive(), nullptr);
}

} // namespace
