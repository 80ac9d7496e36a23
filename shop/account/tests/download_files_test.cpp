// The files downloads are opened from: their names, the mark of an untouched
// download, and the sweep at start that removes what ended copies left and
// keeps what a running copy or the user still has.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "shop/account/download_files.h"

namespace {

namespace fs = std::filesystem;

TEST(DownloadFiles, NamesAndTheirOwners)
{
    EXPECT_EQ(DownloadFileName(4321, 2, 987654), "download_4321_2_987654.lumivor");
    struct Case {
        const char* name;
        pid_t owner; // 0: not a download's name
    };
    const Case cases[] = {
        {"download_4321_2_987654.lumivor", 4321},
        {"download_1_0_0.lumivor", 1},
        {"download_4321_2.lumivor", 0},
        {"download_4321_2_987654_1.lumivor", 0},
        {"download_0_2_3.lumivor", 0},
        {"download_99999999999_2_3.lumivor", 0},
        {"download_12a_2_3.lumivor", 0},
        {"download__2_3.lumivor", 0},
        {"download_1_2_3.lumivor.part", 0},
        {"download_1_2_3.png", 0},
        {"tmp0123456789abcdef.bin", 0},
        {"picture.lumivor", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t owner = 0;
        EXPECT_EQ(DownloadFileOwner(c.name, owner), c.owner != 0);
        if (c.owner != 0) {
            EXPECT_EQ(owner, c.owner);
        }
    }
}

class DownloadSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = fs::path(m_dir.path().toStdString());
    }
    // A file written ageS seconds ago, with the mark when marked.
    fs::path Write(const std::string& name, int ageS, bool marked)
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << "document";
        if (marked) {
            EXPECT_TRUE(MarkUntouchedDownload(path)) << "the file system keeps no extended attributes";
        }
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageS));
        return path;
    }

    fs::path folder;

private:
    QTemporaryDir m_dir;
};

TEST_F(DownloadSweepTest, OnlyUntouchedDownloadsOfEndedCopiesAreRemoved)
{
    // Process 100 has ended; 200 runs this program since an hour ago; 300
    // runs it since a minute ago (an earlier 300 wrote its older files); 400
    // runs it since a time not known.
    const std::set<pid_t> running{200, 300, 400};
    const std::map<pid_t, int64_t> ages{{200, 3600000}, {300, 60000}};
    const CDownloadOwnerProbe probe{[&](pid_t pid) { return running.count(pid) > 0; },
                                    [&](pid_t pid) { return ages.count(pid) > 0 ? ages.at(pid) : 0; }};
    struct Case {
        const char* name;
        int ageS;
        bool marked;
        bool removed;
    };
    const Case cases[] = {
        {"download_100_1_5.lumivor", 10, true, true},       // its copy has ended
        {"download_100_2_6.lumivor", 90000, true, true},    // ended, and old
        {"download_100_3_7.lumivor", 10, false, false},     // the user saved work into it
        {"download_200_1_5.lumivor", 600, true, false},     // a running copy's
        {"download_200_2_5.lumivor", 90000, true, true},    // older than its process
        {"download_300_1_5.lumivor", 10, true, false},      // a running copy's
        {"download_300_2_5.lumivor", 7200, true, true},     // an earlier 300's
        {"download_400_1_5.lumivor", 90000, true, false},   // a running copy's, maybe
        {"download_100_4_5.lumivor.part", 10, true, false}, // not a download's name
        {"picture_100.lumivor", 10, true, false},
    };
    for (const Case& c : cases)
        Write(c.name, c.ageS, c.marked);
    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    EXPECT_EQ(RemoveLeftDownloads(folder, probe), expected);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
}

TEST_F(DownloadSweepTest, ASaveOverADownloadDropsItsMark)
{
    const fs::path path = Write("download_100_1_5.lumivor", 10, true);
    EXPECT_TRUE(IsUntouchedDownload(path));
    // A save writes a new file and renames it over the old one.
    const fs::path saved = folder / "saved.tmp";
    std::ofstream(saved, std::ios::binary) << "edited document";
    fs::rename(saved, path);
    EXPECT_FALSE(IsUntouchedDownload(path));
    EXPECT_FALSE(RemoveUntouchedDownload(path));
    EXPECT_TRUE(fs::exists(path));
    // A file of another name is never removed, marked or not.
    const fs::path other = Write("picture.lumivor", 10, true);
    EXPECT_FALSE(RemoveUntouchedDownload(other));
    EXPECT_TRUE(fs::exists(other));
}

TEST(DownloadOwnerProbe, TellsThisProgramFromOthers)
{
    // The test's parent (the test runner or a shell) runs another program.
    const CDownloadOwnerProbe probe = SystemDownloadOwnerProbe();
    EXPECT_TRUE(probe.isThisProgram(getpid()));
    EXPECT_FALSE(probe.isThisProgram(getppid()));
}

} // namespace
