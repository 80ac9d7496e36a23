/*
 * Checks how names written with backslashes become paths below the folder of the running
 * executable, and how missing folders are created there. ProgramFolder() is compared with
 * /proc/self/exe first, and the later tests then use it as the base of their expected paths. The
 * folder test writes beside the test binary itself, so that place must be writable.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable)
{
    const fs::path& folder = ProgramFolder();
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_TRUE(fs::equivalent(folder, fs::canonical("/proc/self/exe").parent_path()));
}

TEST(ProgramFolder, MapsBackslashNamesUnderTheFolder)
{
    const struct {
        const char16_t* name;
        const char* expected; // relative to the program folder, UTF-8
    } cases[] = {
        {u"ClassicBlock\\Eyebrow_buffer.bin", "ClassicBlock/Eyebrow_buffer.bin"},
        {u"www\\cursor\\pen.cur", "www/cursor/pen.cur"},
        {u"Configure\\", "Configure/"},
        {u"\\small_control\\check.bmp", "small_control/check.bmp"},
        {u"7z/7za", "7z/7za"},
        {u"CookieAndTempl\\\u4E2D\u6587.lumivor", "CookieAndTempl/\xE4\xB8\xAD\xE6\x96\x87.lumivor"},
    };
    for (const auto& c : cases) {
        // Joining with an absolute right side would discard the folder, so the leading backslash
        // of "\\small_control\\check.bmp" has to go before the join.
        EXPECT_EQ(ProgramPath(c.name), ProgramFolder() / c.expected) << c.expected;
        // Feeds the mapped result back in as narrow text, which shows that a name already using
        // forward slashes maps to the same path.
        EXPECT_EQ(ProgramPath(std::string(ProgramPath(c.name).lexically_relative(ProgramFolder()))),
                  ProgramFolder() / c.expected);
    }
    EXPECT_EQ(ProgramPath(u""), ProgramFolder());
    EXPECT_EQ(ProgramPath(static_cast<const char16_t*>(nullptr)), ProgramFolder());
    EXPECT_EQ(ProgramPath("ClassicBlock\\a_icon.bin"), ProgramFolder() / "ClassicBlock/a_icon.bin");
}

TEST(ProgramFolder, EnsureCreatesMissingWritableFolders)
{
    const std::string top = "folder_test_" + std::to_string(getpid());
    const std::u16string name(top.begin(), top.end());
    const fs::path root = ProgramFolder() / top;
    // Process ids are reused, so a folder left by an interrupted run could otherwise already hold
    // "Configure".
    fs::remove_all(root);

    EXPECT_TRUE(EnsureProgramFolder((name + u"\\Configure\\").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "Configure"));
    EXPECT_TRUE(EnsureProgramFolder((name + u"\\Configure\\").c_str())); // already there

    // A file where the folder should be cannot become a folder.
    std::ofstream(root / "blocked").put('x');
    EXPECT_FALSE(EnsureProgramFolder((top + "\\blocked\\").c_str()));
    EXPECT_FALSE(EnsureProgramFolder((top + "\\blocked\\inner").c_str()));
    EXPECT_TRUE(fs::is_regular_file(root / "blocked"));

    fs::remove_all(root);
}

} // namespace
