/*
 * Tests the settings save and load functions against real files, checking both the exact bytes on
 * disk and the values read back. The fixture points the settings code at a scratch folder before
 * each test and restores the default afterwards, because that directory override outlives a single
 * test. Tests either save through the API and inspect the raw file, or plant raw bytes and observe
 * what a load does with them. Output variables are seeded with known values, so an untouched
 * output can be told from a written one.
 */
#include "foundation/stream/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The setting files of each test live in a scratch folder whose "Configure"
// does not exist yet.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders. Ids get reused, so leftovers of an earlier run are removed before the folder is
        // made.
        m_root = fs::temp_directory_path() / ("settings_test_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        SetConfigureDirectoryForTesting(Folder());
    }
    void TearDown() override
    {
        // The empty path drops the override, so later code in this process does not keep pointing
        // at the folder deleted next.
        SetConfigureDirectoryForTesting({});
        fs::remove_all(m_root);
    }

    fs::path Folder() const { return m_root / "Configure"; }

    Bytes FileBytes(const char* name) const
    {
        // A file that cannot be opened yields an empty vector, so a save that wrote nothing shows
        // up as a byte mismatch.
        std::ifstream in(Folder() / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteFile(const char* name, const Bytes& bytes) const
    {
        // Needed because planted files do not go through a save, which would otherwise create the
        // folder.
        fs::create_directories(Folder());
        // The temporary stream closes at the end of this statement, so the bytes are flushed
        // before a following load opens the file.
        std::ofstream(Folder() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path m_root;
};

TEST_F(SettingsTest, FolderIsConfigureInTheProgramFolder)
{
    SetConfigureDirectoryForTesting({});
    EXPECT_EQ(GetConfigureDirectory(), ProgramFolder() / "Configure");
}

// Every setting file, byte for byte, and what its load gives back. The first
// save also creates the missing settings folder.
TEST_F(SettingsTest, SavesWriteTheLayoutAndLoadsReadItBack)
{
    // Each row pairs a save with its expected file and a load check. The checks start their
    // outputs at values other than the stored ones, so a load that returns true without writing
    // anything still fails.
    const struct {
        const char* file;
        std::function<void()> save;
        Bytes bytes;
        std::function<bool()> loadsBack;
    } cases[] = {
        {"BackgroundMarginColor.bin",
         [] { SaveBackgroundMarginColor(1, 2, 3, 4, 5, 6); },
         {1, 2, 3, 4, 5, 6},
         [] {
             uint8_t v[6] = {};
             return LoadBackgroundMarginColor(v[0], v[1], v[2], v[3], v[4], v[5]) && v[0] == 1 && v[1] == 2 &&
                    v[2] == 3 && v[3] == 4 && v[4] == 5 && v[5] == 6;
         }},
        {"CanvasColor.bin",
         [] { SaveCanvasColor(255, 255, 255, 200); },
         {0xFF, 0xFF, 0xFF, 0xC8},
         [] {
             uint8_t r = 0, g = 0, b = 0, a = 0;
             return LoadCanvasColor(r, g, b, a) && r == 255 && g == 255 && b == 255 && a == 200;
         }},
        {"BaseColor.bin",
         [] { SaveBaseColor(10, 20, 30); },
         {10, 20, 30},
         [] {
             uint8_t r = 0, g = 0, b = 0;
             return LoadBaseColor(r, g, b) && r == 10 && g == 20 && b == 30;
         }},
        {"Transparent.bin",
         [] { SaveTransparent(true); },
         {1},
         [] {
             bool on = false;
             return LoadTransparent(on) && on;
         }},
        {"PickColorHideWindow.bin",
         [] { SavePickColorHideWindow(false); },
         {0},
         [] {
             bool on = true;
             return LoadPickColorHideWindow(on) && !on;
         }},
        {"HairFast.bin",
         [] { SaveHairFast(true); },
         {1},
         [] {
             bool on = false;
             return LoadHairFast(on) && on;
         }},
        {"ExportWithBackground.bin",
         [] { SaveExportWithBackground(true); },
         {1},
         [] {
             bool on = false;
             return LoadExportWithBackground(on) && on;
         }},
        {"ExportWithTablecloth.bin",
         [] { SaveExportWithTablecloth(false); },
         {0},
         [] {
             bool on = true;
             return LoadExportWithTablecloth(on) && !on;
         }},
        {"ExportWithCanvas.bin",
         [] { SaveExportWithCanvas(true); },
         {1},
         [] {
             bool on = false;
             return LoadExportWithCanvas(on) && on;
         }},
        {"LastFilePath.bin",
         [] { SaveLastFilePath(u"/a/b.lumivor"); },
         {12,  0, 0,   0, '/', 0, 'a', 0, '/', 0, 'b', 0, '.', 0,
          'l', 0, 'u', 0, 'm', 0, 'i', 0, 'v', 0, 'o', 0, 'r', 0},
         [] {
             // Strings are stored as a four-byte little-endian count followed by UTF-16LE units,
             // with no terminator. The count is in units, not bytes: 12 here, followed by 24 bytes
             // of text.
             CString path;
             return LoadLastFilePath(path) && path == u"/a/b.lumivor";
         }},
        {"User.bin",
         [] { SaveUser(u"\u4E2Dx"); },
         {2, 0, 0, 0, 0x2D, 0x4E, 'x', 0},
         [] {
             // U+4E2D is stored low byte first, as 2D 4E, and counts as one unit, so the count is
             // 2.
             CString text;
             return LoadUser(text) && text == u"\u4E2Dx";
         }},
        {"Language.bin",
         [] { SaveLanguage(u"zh-cn"); },
         {5, 0, 0, 0, 'z', 0, 'h', 0, '-', 0, 'c', 0, 'n', 0},
         [] {
             CString code;
             return LoadLanguage(code) && code == u"zh-cn";
         }},
    };
    // The order matters: the raw bytes are compared before the load, so a layout change made
    // equally in save and load is still caught.
    for (const auto& c : cases) {
        c.save();
        EXPECT_EQ(FileBytes(c.file), c.bytes) << c.file;
        EXPECT_TRUE(c.loadsBack()) << c.file;
    }
    // A second save replaces the file rather than appending to it.
    SaveLanguage(u"en");
    // The earlier "zh-cn" file had 14 bytes and this one has 8, so overwriting without truncating
    // would leave 6 stale bytes and fail too.
    EXPECT_EQ(FileBytes("Language.bin"), (Bytes{2, 0, 0, 0, 'e', 0, 'n', 0}));
}

// Without the files (or without the folder) every load fails and keeps the
// caller's values.
TEST_F(SettingsTest, MissingFilesLoadNothing)
{
    uint8_t v[6] = {7, 7, 7, 7, 7, 7};
    bool on = true;
    CString text = u"keep";
    EXPECT_FALSE(LoadBackgroundMarginColor(v[0], v[1], v[2], v[3], v[4], v[5]));
    EXPECT_FALSE(LoadCanvasColor(v[0], v[1], v[2], v[3]));
    EXPECT_FALSE(LoadBaseColor(v[0], v[1], v[2]));
    EXPECT_FALSE(LoadTransparent(on));
    EXPECT_FALSE(LoadPickColorHideWindow(on));
    EXPECT_FALSE(LoadHairFast(on));
    EXPECT_FALSE(LoadExportWithBackground(on));
    EXPECT_FALSE(LoadExportWithTablecloth(on));
    EXPECT_FALSE(LoadExportWithCanvas(on));
    EXPECT_FALSE(LoadUser(text));
    EXPECT_FALSE(LoadLanguage(text));
    EXPECT_FALSE(LoadLastFilePath(text));
    EXPECT_EQ(Bytes(v, v + 6), Bytes(6, 7));
    EXPECT_TRUE(on);
    EXPECT_EQ(text, u"keep");
    EXPECT_FALSE(fs::exists(Folder())); // loads never create the folder
}

// A program folder that cannot be written: the settings folder cannot be
// made, saves are lost quietly and loads fail.
TEST_F(SettingsTest, UnwritableFolderLosesSavesQuietly)
{
    // A regular file stands where a parent directory is needed. Unlike removed write permission,
    // this also stops folder creation when the tests run as root.
    std::ofstream(m_root / "file").put('x');
    SetConfigureDirectoryForTesting(m_root / "file" / "Configure");
    SaveCanvasColor(1, 2, 3, 4);
    SaveLanguage(u"zh-cn");
    SaveHairFast(true);
    uint8_t r = 9, g = 9, b = 9, a = 9;
    CString code = u"en-us";
    bool on = false;
    EXPECT_FALSE(LoadCanvasColor(r, g, b, a));
    EXPECT_FALSE(LoadLanguage(code));
    EXPECT_FALSE(LoadHairFast(on));
    // Four untouched nines give 36, while the saved colour would give 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(r + g + b + a, 36);
    EXPECT_EQ(code, u"en-us");
    EXPECT_FALSE(on);
}

// Outputs for which a short file holds no byte keep their values.
TEST_F(SettingsTest, ShortFilesFillWhatTheyHold)
{
    WriteFile("BackgroundMarginColor.bin", {1, 2, 3, 4});
    uint8_t v[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(LoadBackgroundMarginColor(v[0], v[1], v[2], v[3], v[4], v[5]));
    EXPECT_EQ(Bytes(v, v + 6), (Bytes{1, 2, 3, 4, 9, 9}));

    // An existing but empty file differs from a missing one: the load succeeds, yet the flag keeps
    // its value.
    WriteFile("HairFast.bin", {});
    bool on = true;
    EXPECT_TRUE(LoadHairFast(on));
    EXPECT_TRUE(on);

    // Any nonzero byte is meant to read as true, not just the 1 that a save writes; 2 stands for
    // such a value.
    WriteFile("Transparent.bin", {2});
    on = false;
    EXPECT_TRUE(LoadTransparent(on));
    EXPECT_TRUE(on);

    // A count beyond the file's end reads as the empty text.
    WriteFile("User.bin", {9, 0, 0, 0, 'a', 0});
    // Nine units would need 18 bytes but only 2 follow the count. The load still succeeds and
    // replaces "keep" with empty text, not with the partial "a".
    CString text = u"keep";
    EXPECT_TRUE(LoadUser(text));
    EXPECT_EQ(text, u"");
}

// A damaged string count must not throw into the account thread.
TEST_F(SettingsTest, NegativeStringCountFailsTheLoad)
{
    // Four FF bytes are -1 as a signed 32-bit count. In contrast to a count that is too large,
    // this makes the load return false and leave the caller's text alone.
    for (const char* name : {"User.bin", "Language.bin"})
        WriteFile(name, {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0});
    CString user = u"stored user";
    CString code = u"en-us";
    EXPECT_FALSE(LoadUser(user));
    EXPECT_FALSE(LoadLanguage(code));
    EXPECT_EQ(user, u"stored user");
    EXPECT_EQ(code, u"en-us");
}

} // namespace
