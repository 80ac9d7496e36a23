#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
        folder = std::filesystem::temp_directory_path() / ("lumivor_replacing_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    size_t FileCount() const
    {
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
        CReplacingFile file;
        ASSERT_TRUE(file.Create(CString(target.u16string())));
        file.Write("x", 1);
    }
    EXPECT_EQ(FileCount(), 0u);
}

} // namespace
