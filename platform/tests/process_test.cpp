#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kGenerousMs = 10000;

std::vector<CString> Shell(const char* script)
{
    return {u"/bin/sh", u"-c", CString(script)};
}

int64_t ElapsedMs(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A scratch folder of the test, removed afterwards.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(ProcessTest, CapturesStandardOutputAndErrorAsText)
{
    const struct {
        const char* script;
        std::u16string expected;
    } cases[] = {
        {"printf 'one\\n'; printf 'two\\n' >&2", u"one\ntwo\n"},
        {"true", u""},                                                // nothing written: empty, still true
        {"printf '\\344\\270\\255\\346\\226\\207'", u"\u4E2D\u6587"}, // UTF-8 text
        {"printf 'ab\\000cd'", u"ab"},                                // up to a zero byte
    };
    for (const auto& c : cases) {
        CString output = u"untouched";
        EXPECT_TRUE(RunHiddenCaptured(&output, Shell(c.script), kGenerousMs)) << c.script;
        EXPECT_EQ(output.Std(), c.expected) << c.script;
    }
    EXPECT_TRUE(RunHiddenCaptured(nullptr, Shell("echo dropped"), kGenerousMs));
}

// The child is read while it runs: a megabyte does not block it, and only the
// first bytes are returned.
TEST_F(ProcessTest, LargeOutputDoesNotBlockAndIsCut)
{
    CString output;
    ASSERT_TRUE(RunHiddenCaptured(&output, Shell("head -c 1048576 /dev/zero | tr '\\000' a"), kGenerousMs));
    EXPECT_EQ(output.GetLength(), kMaxCapturedBytes);
    EXPECT_EQ(output.Std().find_first_not_of(u'a'), std::u16string::npos);
}

TEST_F(ProcessTest, ChildPastItsTimeLimitIsKilledAndReaped)
{
    const fs::path pidFile = m_folder / "pid";
    const std::string script = "echo $$ > '" + pidFile.string() + "'; exec sleep 30";
    CString output = u"untouched";
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(RunHiddenCaptured(&output, Shell(script.c_str()), 300));
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_EQ(output, u"untouched");

    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // Reaped, not a zombie: the id names no process any more.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    const Clock::time_point again = Clock::now();
    EXPECT_EQ(RunProcessAndWait({u"/bin/sleep", u"30"}, 200), -1);
    EXPECT_LT(ElapsedMs(again), 5000);
}

// A program that the child leaves running in the background keeps the pipe
// open; the runner returns when the child itself ends.
TEST_F(ProcessTest, ReturnsWhenTheChildEndsEvenIfTheOutputStaysOpen)
{
    CString output;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(RunHiddenCaptured(&output, Shell("sleep 3 & echo started"), kGenerousMs));
    EXPECT_EQ(output, u"started\n");
    EXPECT_LT(ElapsedMs(start), 2000);
}

TEST_F(ProcessTest, MissingProgramIsAFailure)
{
    CString output = u"untouched";
    EXPECT_FALSE(RunHiddenCaptured(&output, {u"/nonexistent/program"}, kGenerousMs));
    EXPECT_FALSE(RunCommand(&output, {u"no-such-command-anywhere"}, kGenerousMs));
    EXPECT_FALSE(RunHiddenCaptured(&output, {}, kGenerousMs));
    EXPECT_EQ(output, u"untouched");
    EXPECT_EQ(RunProcessAndWait({u"/nonexistent/program"}, kGenerousMs), -1);
    EXPECT_EQ(RunProcessAndWait({}, kGenerousMs), -1);
}

TEST_F(ProcessTest, RunCommandFindsProgramsInPath)
{
    CString output;
    EXPECT_TRUE(RunCommand(&output, {u"echo", u"a \"quoted\" & b"}, kGenerousMs));
    EXPECT_EQ(output, u"a \"quoted\" & b\n");
    // Without the search a bare name is a path relative to the working folder.
    EXPECT_FALSE(RunHiddenCaptured(&output, {u"no-such-command-anywhere"}, kGenerousMs));
}

TEST_F(ProcessTest, RunProcessAndWaitGivesTheExitCode)
{
    EXPECT_EQ(RunProcessAndWait(Shell("exit 0"), kGenerousMs), 0);
    EXPECT_EQ(RunProcessAndWait(Shell("exit 7"), kGenerousMs), 7);
    EXPECT_EQ(RunProcessAndWait(Shell("kill -TERM $$"), kGenerousMs), 128 + SIGTERM);
}

// Arguments reach the child as they are: quotes, "&" and blanks in a path
// cannot break a command line.
TEST_F(ProcessTest, ArgumentsArePassedUnchanged)
{
    const fs::path file = m_folder / "a \"b\" & c; d.txt";
    std::ofstream(file) << "x";
    const CString path = FromUtf8(file.string().c_str());
    EXPECT_EQ(RunProcessAndWait({u"/bin/sh", u"-c", u"test -f \"$1\"", u"sh", path}, kGenerousMs), 0);

    EXPECT_TRUE(RunShellDelete(path));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(RunShellDelete(path));                                // already gone
    EXPECT_FALSE(RunShellDelete(FromUtf8(m_folder.string().c_str()))); // a folder
    EXPECT_FALSE(RunShellDelete(u""));
}

TEST(FolderPath, NormalizeAndParent)
{
    const struct {
        const char16_t* path;
        const char16_t* normalized;
        const char16_t* parent;
    } cases[] = {
        {u"", u"", u""},
        {u"a//b", u"a/b/", u"a/"},
        {u"a\\\\\\b", u"a//b/", u"a/"}, // three separators: one pass leaves two
        {u"/a/b/", u"/a/b/", u"/a/"},
        {u"/a/b", u"/a/b/", u"/a/"},
        {u"C:\\a\\b\\", u"C:/a/b/", u"C:/a/"},
        {u"/", u"/", u""},
        {u"name", u"name/", u""},
    };
    for (const auto& c : cases) {
        CString path = c.path;
        NormalizeFolderPath(path);
        EXPECT_EQ(path, c.normalized) << CString(c.path);
        path = c.path;
        GetParentFolder(path);
        EXPECT_EQ(path, c.parent) << CString(c.path);
    }
}

// A descriptor this process opened without close-on-exec does not reach the
// child.
// Polls until the condition holds or ten seconds pass.
template <class Condition>
bool Eventually(Condition condition)
{
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        if (ElapsedMs(start) > kGenerousMs)
            return false;
        usleep(2000);
    }
    return true;
}

// The start returns while the child still waits for the test's signal, the
// child then runs to its end, and it is reaped without anyone waiting for it.
TEST_F(ProcessTest, StartDetachedReturnsAtOnceAndTheChildIsReaped)
{
    const fs::path pidFile = m_folder / "pid";
    const fs::path go = m_folder / "go";
    const fs::path done = m_folder / "done";
    const std::string script = "echo $$ > '" + pidFile.string() + "'; while [ ! -e '" + go.string() +
                               "' ]; do sleep 0.01; done; touch '" + done.string() + "'";
    ASSERT_EQ(StartDetached(Shell(script.c_str()), false), 0);
    EXPECT_FALSE(fs::exists(done));

    pid_t pid = 0;
    ASSERT_TRUE(Eventually([&] { return (std::ifstream(pidFile) >> pid) && pid > 0; }));
    std::ofstream(go) << "";
    EXPECT_TRUE(Eventually([&] { return fs::exists(done); }));
    // A zombie would still answer to its id.
    EXPECT_TRUE(Eventually([&] { return kill(pid, 0) == -1 && errno == ESRCH; }));

    EXPECT_EQ(StartDetached({u"touch", FromUtf8(go.string().c_str()) + u"2"}, true), 0);
    EXPECT_TRUE(Eventually([&] { return fs::exists(m_folder / "go2"); }));
    EXPECT_EQ(StartDetached({u"/nonexistent/program"}, false), ENOENT);
    EXPECT_EQ(StartDetached({u"no-such-command-anywhere"}, true), ENOENT);
    EXPECT_EQ(StartDetached({}, true), EINVAL);
}

TEST_F(ProcessTest, ChildGetsNoOtherDescriptors)
{
    const int fd = open((m_folder / "held").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 3);
    const std::string script = "test -e /proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(RunProcessAndWait(Shell(script.c_str()), kGenerousMs), 1);
    close(fd);
}

TEST(ChildProcess, HolderKillsAndReapsARunningChild)
{
    pid_t pid = 0;
    {
        CChildProcess child;
        ASSERT_EQ(child.Start({u"/bin/sleep", u"30"}, false, -1), 0);
        pid = child.GetPid();
        EXPECT_TRUE(child.IsRunning());
        EXPECT_FALSE(child.TryReap());
    }
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    CChildProcess missing;
    EXPECT_EQ(missing.Start({u"/nonexistent/program"}, false, -1), ENOENT);
    EXPECT_FALSE(missing.IsRunning());
}

} // namespace
