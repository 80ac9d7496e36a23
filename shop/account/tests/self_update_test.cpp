/*
 * Tests the parsing of version texts and of the server's check answer, then the install of an
 * update archive on a real folder tree. The fixture builds an installed version 3.2 in a temporary
 * folder, MakeZip writes an archive byte by byte into its cache, and InstallUpdate works on that
 * archive. Refused updates run as a table of cases over the same tree, which is compared before
 * and after each one. The install tests need a shell and a working 7za in PATH.
 */
#include "shop/account/self_update.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(SelfUpdate, VersionTexts)
{
    const std::pair<const char*, bool> cases[] = {
        {"3.2", true},       {"10.0", true}, {"999.999", true},     {"1000.1", false}, {"3", false},
        {"3.", false},       {".2", false},  {"3.2.1", false},      {"3.2 ", false},   {"-3.2", false},
        {"3.2/../x", false}, {"", false},    {"\xd9\xa3.2", false},
    };
    for (const auto& [text, valid] : cases) {
        // Starts from 7.7, a value no case contains, so that a refused text can be seen to leave
        // the result untouched.
        ProgramVersion version{7, 7};
        EXPECT_EQ(ParseVersionText(text, version), valid) << text;
        if (!valid) {
            EXPECT_EQ(version, (ProgramVersion{7, 7})) << text;
        }
    }
    ProgramVersion version;
    ASSERT_TRUE(ParseVersionText("3.10", version));
    EXPECT_GT(version, kRunningVersion); // 3.10 is newer than 3.2, not 3.1
}

TEST(SelfUpdate, CheckServerAnswer)
{
    // The second argument has to come back exactly as the second field. The last field takes all
    // that is left, so the commas in its HTML do not split it.
    const CheckServerAnswer good =
        ParseCheckServerAnswer("OK,0x00c0ffee,3.3,3.2,Our site,data:text/html,<b>a, b</b>", "0x00c0ffee");
    EXPECT_TRUE(good.passed);
    EXPECT_EQ(good.latest, "3.3");
    EXPECT_EQ(good.minimum, "3.2");
    EXPECT_EQ(good.site, "Our site");
    EXPECT_EQ(good.advertisement, "data:text/html,<b>a, b</b>"); // the rest, commas and all

    EXPECT_FALSE(ParseCheckServerAnswer("OK,0x00C0FFEE,3.3,3.2,,", "0x00c0ffee").passed); // case differs
    EXPECT_FALSE(ParseCheckServerAnswer("OK,0X00c0ffee,3.3,3.2,,", "0x00c0ffee").passed);
    EXPECT_FALSE(ParseCheckServerAnswer("ok,0x00c0ffee,3.3,3.2,,", "0x00c0ffee").passed);
    EXPECT_FALSE(ParseCheckServerAnswer("OK", "0x00c0ffee").passed);
    EXPECT_FALSE(ParseCheckServerAnswer("", "").passed);
}

// A zip archive of stored entries, written by hand so that a test can make
// any entry name and Unix mode, links and ".." included.
struct ZipEntry {
    std::string name;
    std::string data;
    // File type and permissions as in st_mode: 0100755 is a regular file that may run, 0120777 a
    // symbolic link whose data is its target.
    uint32_t mode = 0100755;
};

// The CRC-32 that zip uses, one bit at a time. The subtraction turns the lowest bit into a mask of
// all ones or all zeros, so the polynomial is applied only when that bit is set. Empty data gives
// 0.
uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Zip numbers are stored low byte first: 0x0314 becomes 14 03. Bits above the lowest 16 are
// dropped, which Put32 relies on for its first half.
void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v);
    Put16(out, v >> 16);
}

// Each entry's local header and data go to out, while its directory record gathers in central,
// which can only follow the last entry. Names and modes are written as given, so unsafe ones reach
// the code under test.
std::string MakeZip(const std::vector<ZipEntry>& entries)
{
    std::string out;
    std::string central;
    for (const ZipEntry& e : entries) {
        // Taken before the header is written, because the directory record must point at the start
        // of the local header.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = Crc32(e.data);
        const uint32_t size = static_cast<uint32_t>(e.data.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, 0); // stored
        Put16(out, 0);
        Put16(out, 0x21); // 1980-01-01
        Put32(out, crc);
        // The packed and the unpacked size, equal because the data is stored as it is.
        Put32(out, size);
        Put32(out, size);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, 0);
        out += e.name + e.data;
        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20); // made on Unix: the mode is in the external attributes
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, size);
        Put32(central, size);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        // The Unix mode is the upper half of the external attributes; this is how an unpacker
        // learns that an entry is a link.
        Put32(central, e.mode << 16);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    // The end record, from which a reader finds the directory: the entry count twice (this disk
    // and all disks), then the directory's size and offset.
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

void WriteFile(const fs::path& path, const std::string& data, bool executable = false)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when a test runs it.
    std::ofstream(path, std::ios::binary) << data;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Every path below a folder but those below `except`, with its size.
std::map<std::string, uintmax_t> TreeOf(const fs::path& folder, const fs::path& except)
{
    std::map<std::string, uintmax_t> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == except) {
            // Without this the iterator would still go down into the folder; the continue leaves
            // out the folder itself too.
            it.disable_recursion_pending();
            continue;
        }
        // Anything but a regular file counts as size 0, so two trees are equal when they have the
        // same paths and file sizes.
        tree[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
    }
    return tree;
}

class SelfUpdateInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart; leftovers under the
        // same id are removed first.
        top = fs::temp_directory_path() / ("lumivor_update_" + std::to_string(getpid()));
        fs::remove_all(top);
        program = top / "apps" / "Lumivor" / "3.2";
        WriteFile(program / "lumivor", "#!/bin/sh\n", true);
        WriteFile(program / "install", "#!/bin/sh\n", true);
        cache = program / "CookieAndTempl";
        fs::create_directories(cache);
        // Comes last, when the program, the installer and the version folder are in place, and
        // fills the layout the tests pass to InstallUpdate.
        ASSERT_TRUE(FindInstalledLayout(program, kRunningVersion, layout));
    }
    void TearDown() override { fs::remove_all(top); }

    // Overwrites the same file on each call. It lies in the cache, so TreeOf does not count it as
    // a change.
    fs::path Archive(const std::vector<ZipEntry>& entries)
    {
        const fs::path path = cache / "Lumivor.zip";
        WriteFile(path, MakeZip(entries));
        return path;
    }

    fs::path top;
    fs::path program;
    fs::path cache;
    UpdateLayout layout;
};

// Leaves a file "installed" beside itself, which shows both that the installer ran and from which
// folder.
const std::string kNewInstaller = "#!/bin/sh\ntouch \"$(dirname \"$0\")/installed\"\n";

// The order matters: the cases below take the program as [0] and the installer as [1].
std::vector<ZipEntry> GoodEntries(const std::string& version = "3.3")
{
    return {{"Lumivor/" + version + "/lumivor", "#!/bin/sh\n"},
            {"Lumivor/" + version + "/install", kNewInstaller}};
}

TEST_F(SelfUpdateInstall, AGoodArchiveInstallsTheNewVersionBesideTheRunningOne)
{
    EXPECT_EQ(InstallUpdate(layout, Archive(GoodEntries()), "3.3", cache), EUpdateResult::Installed);
    EXPECT_TRUE(fs::exists(top / "apps" / "Lumivor" / "3.3" / "installed"));
    EXPECT_EQ(NewProgramPath(layout, {3, 3}), top / "apps" / "Lumivor" / "3.3" / "lumivor");
    // The working folder, named after the version and the process id, must be gone after the
    // install.
    EXPECT_FALSE(fs::exists(cache / ("update-3.3-" + std::to_string(getpid()))));
    // A second check finds the new program and downloads nothing.
    EXPECT_EQ(InstallUpdate(layout, Archive(GoodEntries()), "3.3", cache), EUpdateResult::AlreadyInstalled);
}

TEST_F(SelfUpdateInstall, RefusedUpdatesWriteNothingOutsideTheCache)
{
    // Hands the listing command "l" to the real 7za and fails on everything else, so the archive
    // passes its checks and only the unpacking goes wrong.
    const fs::path failing7za = top / "bin" / "7za";
    WriteFile(failing7za, "#!/bin/sh\nif [ \"$1\" = l ]; then exec 7za \"$@\"; fi\nexit 2\n", true);
    // This script would work if it could be started; only the missing execute permission makes the
    // case fail.
    const fs::path plain7za = top / "bin" / "plain" / "7za";
    WriteFile(plain7za, "#!/bin/sh\nexec 7za \"$@\"\n", false);
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string version;
        std::string sevenZip;
        bool buildTree;
        std::string raw; // written as the archive when not empty
        EUpdateResult expected;
    };
    // Each case spoils one thing and leaves the rest usable, so the expected result points at one
    // check. The downgrade, for example, has a well-formed archive of 3.1 and is refused for its
    // version alone.
    const Case cases[] = {
        {"traversal",
         {{"Lumivor/3.3/../../evil", "x"}, GoodEntries()[0], GoodEntries()[1]},
         "3.3",
         "7za",
         false,
         "",
         EUpdateResult::UnsafeArchive},
        {"an absolute path",
         {{"/tmp/lumivor_evil", "x"}, GoodEntries()[1]},
         "3.3",
         "7za",
         false,
         "",
         EUpdateResult::UnsafeArchive},
        {"another version's folder", GoodEntries("3.4"), "3.3", "7za", false, "",
         EUpdateResult::UnsafeArchive},
        {"outside the root",
         {{"Other/3.3/lumivor", "x"}},
         "3.3",
         "7za",
         false,
         "",
         EUpdateResult::UnsafeArchive},
        {"a link",
         {{"Lumivor/3.3/lumivor", "/bin/sh", 0120777}, GoodEntries()[1]},
         "3.3",
         "7za",
         false,
         "",
         EUpdateResult::UnsafeArchive},
        {"a non-version text", GoodEntries(), "3.3/../..", "7za", false, "", EUpdateResult::NotNewer},
        {"a downgrade", GoodEntries("3.1"), "3.1", "7za", false, "", EUpdateResult::NotNewer},
        {"the running version", GoodEntries("3.2"), "3.2", "7za", false, "", EUpdateResult::NotNewer},
        {"not a zip", {}, "3.3", "7za", false, "<html>500</html>", EUpdateResult::NotAnArchive},
        {"a broken zip",
         {},
         "3.3",
         "7za",
         false,
         std::string("PK\3\4broken", 10),
         EUpdateResult::NotAnArchive},
        {"a failing 7za", GoodEntries(), "3.3", failing7za.string(), false, "", EUpdateResult::UnpackFailed},
        {"no 7za at its path", GoodEntries(), "3.3", (top / "none" / "7za").string(), false, "",
         EUpdateResult::NoUnpacker},
        {"no 7za in PATH", GoodEntries(), "3.3", "lumivor-no-such-7za", false, "", EUpdateResult::NoUnpacker},
        {"a 7za that may not run", GoodEntries(), "3.3", plain7za.string(), false, "",
         EUpdateResult::NoUnpacker},
        {"no installer in the archive",
         {GoodEntries()[0]},
         "3.3",
         "7za",
         false,
         "",
         EUpdateResult::UnpackFailed},
        {"a build tree", GoodEntries(), "3.3", "7za", true, "", EUpdateResult::NotInstalledLayout},
    };
    for (const Case& c : cases) {
        const fs::path archive = c.raw.empty() ? Archive(c.entries) : cache / "Lumivor.zip";
        if (!c.raw.empty())
            WriteFile(archive, c.raw);
        UpdateLayout used = layout;
        // The same two files exist here, but in build/bin instead of a version folder, so a
        // missing program cannot be the reason for the refusal.
        if (c.buildTree) {
            used.programFolder = top / "build" / "bin";
            WriteFile(used.programFolder / "lumivor", "#!/bin/sh\n", true);
            WriteFile(used.programFolder / "install", "#!/bin/sh\n", true);
            used.root = top / "build";
            used.rootName = "build";
        }
        // Taken after the case has written its own files, or those would count as changes made by
        // InstallUpdate.
        const auto before = TreeOf(top, cache);
        EXPECT_EQ(InstallUpdate(used, archive, c.version, cache, c.sevenZip), c.expected) << c.name;
        EXPECT_EQ(TreeOf(top, cache), before) << c.name;
        // An absolute entry would land outside top, where TreeOf does not look, so it has its own
        // check.
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "lumivor_evil")) << c.name;
        // Where the traversal entry would end: "Lumivor/3.3/../../evil" unpacked in top/apps
        // climbs out of both folders and becomes top/apps/evil.
        EXPECT_FALSE(fs::exists(top / "apps" / "evil")) << c.name;
    }
}

} // namespace
