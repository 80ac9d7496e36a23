// The program crashes in the middle of a painter's work: a block is placed
// and not saved when the process gets a SIGSEGV. The crash prompt offers to
// save; the painter answers Yes and names a file in a folder that cannot be
// written. The program says so, puts the picture in the documents folder
// instead and ends with a status that is not 0. The rescued file opens to
// the same picture.
#include "app/tests/session/session_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/tests/start/window_close.h"
#include "blocks/block.h"
#include "foundation/testing/wait_until.h"
#include "foundation/threads/fatal_error.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCrashQuestionPattern = "^Do you want to emergently save\\?$";
constexpr const char* kSaveReportPattern = "^Emergency save$";

// The environment variable set for the program's start and put back after.
class CEnvironmentValue {
public:
    CEnvironmentValue(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentValue()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    CEnvironmentValue(const CEnvironmentValue&) = delete;
    CEnvironmentValue& operator=(const CEnvironmentValue&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Closes the folder to writing or opens it again: its mode, and for root,
// whom the mode does not stop, the immutable attribute.
void SetClosedToWriting(const fs::path& folder, bool closed)
{
    std::error_code ignored;
    fs::permissions(folder, closed ? fs::perms(0555) : fs::perms(0755), ignored);
    if (geteuid() != 0)
        return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = closed ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

bool CanCreateIn(const fs::path& folder)
{
    const fs::path probe = folder / "probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

class SessionCrashTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_home = m_folder / "home";
        m_documents = m_home / "Documents";
        m_closed = m_folder / "closed folder";
        fs::create_directories(m_documents);
        fs::create_directories(m_home / ".config");
        fs::create_directories(m_closed);
        SetClosedToWriting(m_closed, true);
        if (CanCreateIn(m_closed))
            GTEST_SKIP() << "no folder can be closed to writing here";
    }
    void TearDown() override
    {
        if (!m_closed.empty())
            SetClosedToWriting(m_closed, false);
        SessionTest::TearDown();
    }

    // Starts the program with its home (and so its documents folder) in the
    // test's folder.
    bool StartAtHome()
    {
        CEnvironmentValue home("HOME", m_home.string());
        CEnvironmentValue config("XDG_CONFIG_HOME", (m_home / ".config").string());
        return StartProgram({}, std::string());
    }

    // Waits for a shown window whose title matches; 0 when none came.
    static uint32_t WaitForWindow(const std::string& pattern, uint32_t ms = 20000)
    {
        uint32_t window = 0;
        WaitUntil([&] { return (window = FindShownWindow(pattern)) != 0; }, ms);
        return window;
    }

    // Presses keys on the box until `done` holds: a box that has just come
    // up may not take the first press.
    static bool PressOnBoxUntil(uint32_t box, const std::string& keys, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            Xdo({"windowfocus", std::to_string(box)});
            PressKeys(keys);
            if (WaitUntil(done, 250))
                return true;
        }
        return false;
    }

    fs::path m_home;
    fs::path m_documents;
    fs::path m_closed;
};

TEST_F(SessionCrashTest, ACrashOffersTheSaveUsesTheNextPlaceAndEndsNonZero)
{
    // 1. A block placed and not saved; its picture exported for the end.
    ASSERT_TRUE(StartAtHome()) << "no main window with the tool panel";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    const QImage before = Export((m_folder / "before.png").string());
    ASSERT_FALSE(before.isNull()) << "no exported picture";
    Shoot("01 placed");

    // 2. The crash: the question comes in a box of its own.
    const auto crashed = SessionClock::now();
    ASSERT_EQ(kill(m_program.GetPid(), SIGSEGV), 0);
    const uint32_t question = WaitForWindow(kCrashQuestionPattern);
    ASSERT_NE(question, 0u) << "no crash question";
    Record("crash to the question", crashed);
    Shoot("02 question");

    // 3. Yes, and a name in the folder that cannot be written.
    ASSERT_TRUE(PressOnBoxUntil(question, "alt+y", [] { return FindShownWindow(kSaveDialogPattern) != 0; }))
        << "Yes brought no Save As dialog";
    const uint32_t dialog = WaitForWindow(kSaveDialogPattern);
    ASSERT_NE(dialog, 0u);
    Shoot("03 save as");
    ASSERT_TRUE(TypeIntoDialog(dialog, (m_closed / "rescued").string()));

    // 4. The program says where the picture went instead, and ends.
    const uint32_t report = WaitForWindow(kSaveReportPattern, 60000);
    ASSERT_NE(report, 0u) << "the failed write was not reported";
    Shoot("04 report");
    const fs::path rescued = m_documents / "rescued.lumivor";
    EXPECT_TRUE(fs::exists(rescued)) << "the picture is not in the documents folder";
    EXPECT_FALSE(fs::exists(m_closed / "rescued.lumivor"));
    ASSERT_TRUE(PressOnBoxUntil(report, "Return", [&] { return !IsViewable(report); }))
        << "the report stayed";
    const int status = WaitForEnd(20000);
    EXPECT_NE(status, -1) << "the program still runs";
    EXPECT_EQ(status, kFatalErrorExitCode) << "a crash must not end with status 0";
    EXPECT_TRUE(NothingOfThisSectionRuns());

    // 5. The rescued file opens to the same picture.
    ASSERT_EQ(BlockTypesIn(rescued.string()), std::vector<int32_t>({BlockTypeHair}));
    ASSERT_TRUE(StartProgram({rescued.string()}, "Lumivor " + rescued.string())) << "the file did not open";
    Shoot("05 reopened");
    const QImage after = Export((m_folder / "after.png").string());
    EXPECT_LT(DifferingShare(before, after, 2), 0.001) << "the rescued file looks different";
    CloseAndExpectTheEnd();
}

} // namespace
