/*
 * Checks CReplacingFile against real files in a folder made fresh for each test and deleted after
 * it. A save runs through Create, Write and then Commit or Discard, and the tests read the target
 * and count the folder's entries between these steps. They cover the target staying as it was
 * until Commit, targets that Create refuses, the clean-up by the destructor, and the removal of
 * temporary files whose writing process is dead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "document/file/replacing_file.h"

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder; remove_all clears what an earlier process with the same id may have
        // left.
        folder = std::filesystem::temp_directory_path() / ("lumivor_replacing_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    size_t FileCount() const
    {
        // Entries of any kind are counted, so a leftover temporary file shows up whatever its name
        // is.
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++count;
        return count;
    }
    std::filesystem::path folder;
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyOnCommit)
{
    // The longest name a folder takes leaves no room for a temporary suffix.
    for (const std::string& name : {std::string("picture.png"), std::string(255, 'n')}) {
        const std::filesystem::path target = folder / name;
        std::ofstream(target) << "old";
        // The discarded round goes first, so the target still holds "old" when the round that
        // commits begins.
        for (bool commit : {false, true}) {
            CReplacingFile file;
            ASSERT_TRUE(file.Create(CString(target.u16string()))) << name.size();
            ASSERT_TRUE(file.Write("new", 3));
            EXPECT_EQ(ReadAll(target), "old") << "untouched while written";
            if (commit)
                ASSERT_TRUE(file.Commit());
            else
                file.Discard();
            EXPECT_EQ(ReadAll(target), commit ? "new" : "old");
            EXPECT_EQ(FileCount(), 1u) << "no temporary file is left";
        }
        std::filesystem::remove(target);
    }
}

TEST_F(ReplacingFileTest, TargetsThatCannotBeWrittenAreRefused)
{
    // A parent folder that does not exist, a path that is itself a folder, and an empty path.
    // Commit has to fail as well once Create has failed.
    for (const std::filesystem::path& target :
         {folder / "missing" / "x.png", folder, std::filesystem::path()}) {
        CReplacingFile file;
        EXPECT_FALSE(file.Create(CString(target.u16string()))) << target;
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(ReplacingFileTest, AnUncommittedFileIsDeletedWithItsHolder)
{
    const std::filesystem::path target = folder / "a.png";
    {
        // The inner scope ends the holder's life with neither Commit nor Discard called, which
        // leaves the clean-up to its destructor.
        CReplacingFile file;
        ASSERT_TRUE(file.Create(CString(target.u16string())));
        file.Write("x", 1);
    }
    EXPECT_EQ(FileCount(), 0u);
}

// A process that was killed while it saved left its temporary file; the
// next save beside it removes exactly those of dead processes.
TEST_F(ReplacingFileTest, TemporaryFilesOfDeadProcessesGoAtTheNextSave)
{
    // A child that has exited and been waited for supplies a process id that was real and has been
    // given up. Using _exit keeps the child from running exit handlers and flushing buffers it
    // copied from the test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string self = std::to_string(getpid());
    const std::string parent = std::to_string(getppid());

    const std::set<std::string> stale = {"big.lumivor.tmp-" + dead + "-0", ".replacing.tmp-" + dead + "-3"};
    const std::set<std::string> kept = {
        "big.lumivor.tmp-" + parent + "-0",   // a live process is still writing
        "big.lumivor.tmp-" + self + "-7",     // this process's own
        "other.lumivor.tmp-" + dead + "-0",   // another target's
        "big.lumivor.tmp-" + dead + "-0x",    // not the exact pattern
        "big.lumivor.tmp-" + dead,            //
        "big.lumivor.tmp-" + dead + "-0.bak", //
        "big.lumivor.tmp--0",                 //
        "big.lumivor",                        // the target itself
    };
    for (const std::string& name : stale)
        std::ofstream(folder / name) << "half a picture";
    for (const std::string& name : kept)
        std::ofstream(folder / name) << "keep";
    std::filesystem::create_directory(folder / ("big.lumivor.tmp-" + dead + "-9"));

    CReplacingFile file;
    ASSERT_TRUE(file.Create(CString((folder / "big.lumivor").u16string())));
    file.Discard();

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    std::set<std::string> expected = kept;
    expected.insert("big.lumivor.tmp-" + dead + "-9"); // a folder is never removed
    EXPECT_EQ(left, expected);
    // Create has already removed both stale files, so a second sweep finds none to count.
    EXPECT_EQ(CReplacingFile::RemoveStaleTemporaries((folder / "big.lumivor").string()), 0);
}

} // namespace
