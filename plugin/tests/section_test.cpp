/*
 * Checks the shared section through which the program and its page host exchange messages: the
 * name and size of the mapped object, the reading of command texts, the set-up of a section left
 * behind, and the lock while its holder is busy, stopped or dead. The text tests only compare
 * function results with tables. The lock and page host tests work on the one g_shell_section of
 * this process, which forked children share, so rows or a lock left in it can reach a later test.
 * Tests that look for a log line use LogCapture or a fixture built on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/wide_string.h"
#include "plugin/shell_section.h"
#include "plugin/tests/channel_log.h"
#include "plugin/tests/fake_page_host.h"
#include "plugin/tests/stopped_lock_holder.h"
#include "plugin/tests/test_section.h"

namespace {

// The capture runs from before the test body until after it, so CChannelLog::Mentions can find a
// line logged by any step of the body.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override { CChannelLog::Start(); }
    void TearDown() override { CChannelLog::Stop(); }
};

TEST(ShellSection, LibraryMapsTheSectionNamedByTheEnvironment)
{
    // Name() is read from the environment, ShellSectionName() comes from the library, so equality
    // shows that the library took the variable into account.
    EXPECT_EQ(ShellSectionName(), test_section::Name());
    // The process id in the name still matches after the restart in EnsureOwnSection, because
    // execve keeps the id.
    EXPECT_EQ(test_section::Name(), "/LumivorTest" + std::to_string(getpid()));
    struct stat status {};
    // On Linux a POSIX shared memory object shows up as a file in /dev/shm. The name already
    // begins with "/", so it can be appended directly.
    ASSERT_EQ(stat((std::string("/dev/shm") + ShellSectionName()).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(sizeof(CShellSectionLayout)));
}

TEST(ShellSection, PageCommandControlKeys)
{
    struct Case {
        std::u16string text;
        std::u16string key;
        bool preview;
    };
    // The trailing number fields are the value and are cut from the key, so a whole drag shares
    // one key. For "#curve_segment_width;0x00AB;2;0.5;0" the fields 2, 0.5 and 0 go and
    // "#curve_segment_width;0x00AB;" stays. A last field of 0 marks a preview and 1 a final value.
    // Fields such as "0x00AB" or a name are not values and end the cut, while "-1" and "1e-05" are
    // values.
    const Case cases[] = {
        {u"#curve_width;0x00AB;0.5;0", u"#curve_width;0x00AB;", true},
        {u"#curve_width;0x00AB;0.5;1", u"#curve_width;0x00AB;", false},
        {u"#curve_segment_width;0x00AB;2;0.5;0", u"#curve_segment_width;0x00AB;", true},
        {u"#this_call_double;0x0A;0x0B;Eyebrow::SetStartThicknessRate;0.25;0",
         u"#this_call_double;0x0A;0x0B;Eyebrow::SetStartThicknessRate;", true},
        // No value fields: the whole command.
        {u"#this_call;0x0A;0x0B;Eyebrow::LoadDefault;", u"#this_call;0x0A;0x0B;Eyebrow::LoadDefault;", false},
        {u"#background_to_top_rate;0.5;0", u"#background_to_top_rate;", true},
        {u"#zoom;0", u"#zoom;", true},
        {u"#plain", u"#plain", false},
        {u"#curve_width_zoom;0x00AB;0.5;save_original_data",
         u"#curve_width_zoom;0x00AB;0.5;save_original_data", false},
        // Completed by the page with each field followed by ";".
        {u"#curve_width;0x00AB;0.5;0;", u"#curve_width;0x00AB;", true},
        {u"#curve_width;0x00AB;0.5;1;", u"#curve_width;0x00AB;", false},
        // Several values: all of them are left out.
        {u"#block_set_color_1;0x00AB;255;0;-1;1e-05;0;", u"#block_set_color_1;0x00AB;", true},
        {u"#display_canvas_color;255;255;255;128;0", u"#display_canvas_color;", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PageCommandControlKey(c.text), c.key) << ToUtf8Std(c.text);
        EXPECT_EQ(PageCommandIsPreview(c.text), c.preview) << ToUtf8Std(c.text);
    }
}

TEST(ShellSection, WhichPendingPageCommandANewOneReplaces)
{
    struct Case {
        std::u16string pending;
        std::u16string text;
        bool replaces;
    };
    // A new command replaces the pending one when the pending one is a preview and both have the
    // same control key. The new one may itself be final, as in the second row, but a pending final
    // value must never be lost to a later preview.
    const Case cases[] = {
        {u"#curve_width;0x00AB;0.5;0", u"#curve_width;0x00AB;0.6;0", true},
        {u"#curve_width;0x00AB;0.5;0", u"#curve_width;0x00AB;0.6;1", true},
        // Another control of the same command.
        {u"#this_call_double;0x0A;0x0B;L;0.5;0", u"#this_call_double;0x0C;0x0B;L;0.6;0", false},
        {u"#this_call_double;0x0A;0x0B;L;0.5;0", u"#this_call_double;0x0A;0x0D;L;0.6;0", false},
        {u"#this_call_double;0x0A;0x0B;L;0.5;0", u"#this_call_double;0x0A;0x0B;M;0.6;0", false},
        // Dragged values with several fields, completed with trailing ";".
        {u"#block_set_color_1;0x00AB;255;0;0;255;0;", u"#block_set_color_1;0x00AB;250;3;0;255;0;", true},
        {u"#block_set_color_1;0x00AB;255;0;0;255;1;", u"#block_set_color_1;0x00AB;250;3;0;255;0;", false},
        {u"#block_set_color_1;0x00AB;255;0;0;255;0;", u"#block_set_color_1;0x00AC;250;3;0;255;0;", false},
        // A command whose word only begins like the pending one.
        {u"#curve_width;0x00AB;0.5;0", u"#curve_width_zoom;0x00AB;0.6;0", false},
        // A final value, or a command of another form, stays.
        {u"#curve_width;0x00AB;0.5;1", u"#curve_width;0x00AB;0.6;0", false},
        {u"#curve_width_zoom;0x00AB;0.5;save_original_data", u"#curve_width_zoom;0x00AB;0.6;0", false},
        // Without "#" on either side nothing is replaced.
        {u"curve_width;0x00AB;0.5;0", u"#curve_width;0x00AB;0.6;0", false},
        {u"#curve_width;0x00AB;0.5;0", u"curve_width;0x00AB;0.6;0", false},
    };
    for (const Case& c : cases) {
        // The new command is the first argument and the pending one the second, the reverse of the
        // order in the table.
        EXPECT_EQ(PageCommandReplaces(c.text, c.pending), c.replaces)
            << ToUtf8Std(c.pending) << " <- " << ToUtf8Std(c.text);
    }
}

TEST(ShellSection, SplitsCoreToShellTexts)
{
    std::u16string_view window, message;
    // The fields are window, row number and message. Only the first two commas separate, so the
    // commas within "content,a,b" stay part of the message, and its word ends at the first of
    // them.
    ASSERT_TRUE(SplitCoreToShellText(u"tool,12,content,a,b", &window, &message));
    EXPECT_EQ(window, u"tool");
    EXPECT_EQ(message, u"content,a,b");
    EXPECT_EQ(PageMessageWord(message), u"content");
    // The text is refused when the row number is not a number, when it is empty, and when the
    // fields after the window are absent.
    EXPECT_FALSE(SplitCoreToShellText(u"tool,x,close", &window, &message));
    EXPECT_FALSE(SplitCoreToShellText(u"tool,,close", &window, &message));
    EXPECT_FALSE(SplitCoreToShellText(u"tool", &window, &message));
}

// A section object left behind in some state by an earlier process.
class StaleSection : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        // A name apart from the program's own section, so that damaging this object never touches
        // g_shell_section, which stays mapped throughout.
        m_name = "/LumivorTestStale" + std::to_string(getpid());
        shm_unlink(m_name.c_str());
    }
    void TearDown() override
    {
        shm_unlink(m_name.c_str());
        LogCapture::TearDown();
    }
    // Creates the object with `size` bytes and lets `prepare` write into it.
    template <class Prepare>
    void Leave(off_t size, Prepare prepare)
    {
        // The callers unlink the name first, so this creates a new object, and ftruncate fills it
        // with zero bytes. Whatever `prepare` does not write is therefore zero.
        const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        // mmap refuses a length of 0, so an empty object is left without calling `prepare`.
        if (size > 0) {
            void* memory =
                mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(memory, MAP_FAILED);
            prepare(static_cast<unsigned char*>(memory));
            munmap(memory, static_cast<size_t>(size));
        }
        close(fd);
    }
    std::string m_name;
};

TEST_F(StaleSection, ASectionThatIsNotFinishedOrOfAnotherLayoutIsSetUpAfresh)
{
    // Take a valid section as a template for the damaged ones.
    CShellSectionLayout* model = MapShellSection(m_name.c_str());
    ASSERT_NE(model, nullptr);
    // Copies the bytes ahead of the mutex, which is enough for a section to be recognised as
    // finished and of this layout. The mutex itself is not copied.
    std::vector<unsigned char> header(reinterpret_cast<unsigned char*>(model),
                                      reinterpret_cast<unsigned char*>(model) +
                                          offsetof(CShellSectionLayout, mutex));
    UnmapShellSection(model);
    shm_unlink(m_name.c_str());

    const off_t size = sizeof(CShellSectionLayout);
    // The mark by which the test tells the outcomes apart: an "x" in row 3 survives if the section
    // is kept and is zero after a fresh set-up.
    const auto pendingRow = [](unsigned char* memory) {
        reinterpret_cast<CShellSectionLayout*>(memory)->shellToCore[3][0] = u'x';
    };
    struct Case {
        const char* what;
        off_t size;
        std::function<void(unsigned char*)> prepare;
        bool kept;
    };
    const Case cases[] = {
        {"an empty object (its creator died at once)", 0, [](unsigned char*) {}, false},
        {"a header never finished", size, pendingRow, false},
        {"another layout version", size,
         [&](unsigned char* memory) {
             memcpy(memory, header.data(), header.size());
             // One version higher than the template, with the rest of the header valid, so the
             // version alone must cause the fresh set-up.
             reinterpret_cast<CShellSectionLayout*>(memory)->layoutVersion += 1;
             pendingRow(memory);
         },
         false},
        {"another size", 4096, [](unsigned char* memory) { memset(memory, 0x55, 4096); }, false},
        {"a valid section", size,
         [&](unsigned char* memory) {
             memcpy(memory, header.data(), header.size());
             pendingRow(memory);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new object; otherwise it would inherit the size and bytes that the
        // case before it left.
        shm_unlink(m_name.c_str());
        Leave(c.size, c.prepare);
        CShellSectionLayout* section = MapShellSection(m_name.c_str());
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->shellToCore[3][0], c.kept ? u'x' : u'\0');
        // The kept case carries only the header and one row, so its mutex is still zero bytes that
        // nobody initialised. The lock is therefore tried only on sections that were set up
        // afresh.
        if (!c.kept) {
            // A fresh mutex that works across processes.
            CShellSectionLock lock(*section, 1000);
            EXPECT_TRUE(lock.Locked());
        }
        UnmapShellSection(section);
    }
}

TEST_F(LogCapture, ALockHeldByAProcessThatDiedIsTakenOver)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Take the lock and end without releasing it.
        new CShellSectionLock(g_shell_section);
        // _exit runs no exit handlers. With exit() the child would call RemoveSection and unlink
        // the section that the parent is still using.
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure that the owner is dead before the parent asks for the lock, so the
    // take-over does not depend on timing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    {
        CShellSectionLock lock(g_shell_section, 2000);
        EXPECT_TRUE(lock.Locked());
    }
    EXPECT_TRUE(CChannelLog::Mentions("held by a process that ended"));
    // And it is an ordinary lock again.
    {
        CShellSectionLock lock;
    }
    // A mutex that was taken over but not made consistent would become unusable after its next
    // release. The lock and release just above, followed by this attempt, would show that.
    CShellSectionLock again(g_shell_section, 100);
    EXPECT_TRUE(again.Locked());
}

TEST(ShellSection, ATimedLockGivesUpWhileAnotherThreadHoldsIt)
{
    // Semaphores, not mutexes: a signal given by one thread is taken by another.
    std::binary_semaphore ready(0);
    std::binary_semaphore release(0);
    std::thread holder([&] {
        CShellSectionLock lock;
        ready.release();
        release.acquire();
    });
    // From here on the other thread is inside its lock scope, so the attempt below cannot come too
    // early.
    ready.acquire();
    {
        CShellSectionLock attempt(g_shell_section, 50);
        EXPECT_FALSE(attempt.Locked());
    }
    // Only now may the holder leave its scope; the join must come after this, or it would wait for
    // ever.
    release.release();
    holder.join();
}

TEST(CanvashellInstance, EndsWhileTheSectionLockIsHeldElsewhere)
{
    // The polling thread waits for the lock in bounded steps, so an instance
    // ends even while another process (here: this thread) holds the lock.
    CFakePageHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.CreatePage(1));
    const auto start = std::chrono::steady_clock::now();
    {
        CShellSectionLock lock;
        host.DestroyPage(1);
    }
    // The lock was held during the whole of DestroyPage, so a polling thread that waited without
    // limit would never have let it return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST_F(LogCapture, AStoppedLockHolderCostsAPageAtMostTheLockTimeLimit)
{
    // Rows left by earlier tests would otherwise keep row 0 occupied, and the check at the end
    // expects the first stored message there.
    ClearShellSection(g_shell_section);
    CFakePageHost host;
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.CreatePage(1));
    CStoppedLockHolder holder;
    ASSERT_TRUE(holder.Holding());
    // Each page message waits for the lock at most its time limit, then is
    // reported and dropped; the host's thread that delivers it goes on.
    struct Case {
        std::string text;
        const char* logged;
    };
    const Case cases[] = {
        {"intialize;tool", "a page message was dropped"},
        {"kernel_command_finished;4", "the acknowledgement of row 4 was dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto start = std::chrono::steady_clock::now();
        host.PageSends(1, c.text);
        const auto spent = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the message really waited for the lock and did not fail at
        // once; 10 ms are allowed for clock rounding. The upper bound leaves 400 ms for a busy
        // machine.
        EXPECT_GE(spent, std::chrono::milliseconds(kShellLockWaitMs - 10));
        EXPECT_LT(spent, std::chrono::milliseconds(kShellLockWaitMs + 400));
        EXPECT_TRUE(CChannelLog::Mentions(c.logged));
    }
    // Once the holder is gone the lock is taken over and messages are stored.
    holder.End();
    host.PageSends(1, "zoom_all");
    CShellSectionLock lock;
    ASSERT_TRUE(lock.Locked());
    // The two dropped messages wrote nothing, so the first message after the take-over lands in
    // row 0 of the section cleared at the start.
    EXPECT_EQ(RowText(g_shell_section.shellToCore[0], kShellRowUnits), u"zoom_all");
    EXPECT_TRUE(CChannelLog::Mentions("held by a process that ended"));
}

} // namespace
