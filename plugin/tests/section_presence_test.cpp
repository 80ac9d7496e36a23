// The presence of processes in a section object: the last one to leave removes
// it, a process that ended in any way no longer counts, a forked copy never
// removes its parent's section, and a process that enters while another
// leaves keeps a section that later processes find under the name.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plugin/shell_section.h"

namespace {

bool NameExists(const std::string& name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// A child process that runs `body` and ends with its status; the parent
// talks to it through two pipes (Tell, WaitForWord).
class CChild {
public:
    explicit CChild(const std::function<int(CChild&)>& body)
    {
        if (pipe(m_toChild) != 0 || pipe(m_toParent) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            m_inChild = true;
            _exit(body(*this));
        }
    }
    ~CChild()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_toChild[0], m_toChild[1], m_toParent[0], m_toParent[1]})
            close(fd);
    }
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // One byte to the other side, and waiting for it.
    void Tell(char word) { (void)!write(m_inChild ? m_toParent[1] : m_toChild[1], &word, 1); }
    char WaitForWord()
    {
        char word = 0;
        return read(m_inChild ? m_toChild[0] : m_toParent[0], &word, 1) == 1 ? word : 0;
    }

    // The exit status, or -1 when the child did not end normally.
    int Wait()
    {
        int status = 0;
        m_reaped = waitpid(m_pid, &status, 0) == m_pid;
        return m_reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill()
    {
        kill(m_pid, SIGKILL);
        Wait();
    }

private:
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_inChild = false;
    bool m_reaped = false;
};

class SectionPresenceTest : public ::testing::Test {
protected:
    void SetUp() override { shm_unlink(m_name.c_str()); }
    void TearDown() override { shm_unlink(m_name.c_str()); }

    // A child that enters, says 'e', waits for 'l', leaves and ends with 1
    // when it removed the object, else 0.
    std::unique_ptr<CChild> PresentChild()
    {
        auto child = std::make_unique<CChild>([this](CChild& self) {
            CShellSectionPresence presence;
            if (presence.Enter(m_name.c_str()) < 0)
                return 2;
            self.Tell('e');
            self.WaitForWord();
            return presence.Leave() ? 1 : 0;
        });
        if (!child->Started() || child->WaitForWord() != 'e')
            ADD_FAILURE() << "the child did not enter";
        return child;
    }

    std::string m_name = "/LumivorPresenceTest" + std::to_string(getpid());
};

TEST_F(SectionPresenceTest, TheLastProcessToLeaveRemovesTheSection)
{
    // Alone.
    {
        CShellSectionPresence presence;
        ASSERT_GE(presence.Enter(m_name.c_str()), 0);
        EXPECT_TRUE(NameExists(m_name));
        EXPECT_TRUE(presence.Leave());
        EXPECT_FALSE(NameExists(m_name));
        EXPECT_FALSE(presence.Leave()) << "left twice";
    }
    // Another process stays present: this one leaves first, the other last.
    {
        std::unique_ptr<CChild> other = PresentChild();
        CShellSectionPresence presence;
        ASSERT_GE(presence.Enter(m_name.c_str()), 0);
        EXPECT_FALSE(presence.Leave());
        EXPECT_TRUE(NameExists(m_name));
        other->Tell('l');
        EXPECT_EQ(other->Wait(), 1) << "the last one did not remove it";
        EXPECT_FALSE(NameExists(m_name));
    }
    // The other leaves first.
    {
        CShellSectionPresence presence;
        ASSERT_GE(presence.Enter(m_name.c_str()), 0);
        std::unique_ptr<CChild> other = PresentChild();
        other->Tell('l');
        EXPECT_EQ(other->Wait(), 0);
        EXPECT_TRUE(NameExists(m_name));
        EXPECT_TRUE(presence.Leave());
        EXPECT_FALSE(NameExists(m_name));
    }
    // The presence ends with the process, however it ends.
    {
        std::unique_ptr<CChild> killed = PresentChild();
        CShellSectionPresence presence;
        ASSERT_GE(presence.Enter(m_name.c_str()), 0);
        killed->Kill();
        EXPECT_TRUE(presence.Leave());
        EXPECT_FALSE(NameExists(m_name));
    }
}

// A forked copy shares its parent's lock; its leaving (its exit) must not
// take the parent's section away.
TEST_F(SectionPresenceTest, AForkedCopyLeavingKeepsTheParentsSection)
{
    CShellSectionPresence presence;
    ASSERT_GE(presence.Enter(m_name.c_str()), 0);
    CChild copy([&presence](CChild&) { return presence.Leave() ? 1 : 0; });
    ASSERT_TRUE(copy.Started());
    EXPECT_EQ(copy.Wait(), 0);
    EXPECT_TRUE(NameExists(m_name));
    EXPECT_TRUE(presence.Leave());
}

// A process that enters in the moment another leaves: its open comes before
// the leaver removes the name, its lock after. The leaver here is a child
// that holds the lock a leaving process holds (byte 1, exclusive) until it
// has removed the name. The one entering must end up in an object under the
// name, not in the removed one.
TEST_F(SectionPresenceTest, AProcessEnteringAsTheLastOneLeavesGetsTheObjectUnderTheName)
{
    CChild leaver([this](CChild& self) {
        const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 1;
        lock.l_len = 1;
        if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0)
            return 1;
        self.Tell('l');
        self.WaitForWord();
        shm_unlink(m_name.c_str());
        return 0;
    });
    ASSERT_TRUE(leaver.Started());
    ASSERT_EQ(leaver.WaitForWord(), 'l');

    CShellSectionPresence presence;
    int fd = -1;
    std::thread entering([&] { fd = presence.Enter(m_name.c_str()); });
    // Time for the open; then the leaver removes the name and ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    leaver.Tell('u');
    EXPECT_EQ(leaver.Wait(), 0);
    entering.join();
    ASSERT_GE(fd, 0);
    struct stat own {
    }, named{};
    ASSERT_EQ(fstat(fd, &own), 0);
    ASSERT_EQ(stat(("/dev/shm" + m_name).c_str(), &named), 0) << "no object under the name";
    EXPECT_EQ(own.st_ino, named.st_ino) << "entered the removed object";
    EXPECT_TRUE(presence.Leave());
}

// A section whose every user ended without leaving (killed, or ended by
// _exit) is removed by the next process that enters, which then works in a
// fresh one; a section that another process still uses is kept as it is.
TEST_F(SectionPresenceTest, AnEnteringProcessRemovesASectionThatNoProcessUsesAnyMore)
{
    const struct {
        const char* what;
        bool userAlive;
        bool kept;
    } cases[] = {
        {"its user was killed", false, false},
        {"its user still runs", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(m_name.c_str());
        CChild user([this](CChild& self) {
            CShellSectionPresence presence;
            CShellSectionLayout* section = MapShellSection(m_name.c_str(), &presence);
            if (section == nullptr)
                return 2;
            section->shellToCore[0][1] = u'u';
            self.Tell('m');
            self.WaitForWord();
            return 0;
        });
        ASSERT_TRUE(user.Started());
        ASSERT_EQ(user.WaitForWord(), 'm');
        struct stat before {};
        ASSERT_EQ(stat(("/dev/shm" + m_name).c_str(), &before), 0);
        if (!c.userAlive)
            user.Kill();

        CShellSectionPresence presence;
        CShellSectionLayout* section = MapShellSection(m_name.c_str(), &presence);
        ASSERT_NE(section, nullptr);
        struct stat after {};
        ASSERT_EQ(stat(("/dev/shm" + m_name).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
        EXPECT_EQ(section->shellToCore[0][1], c.kept ? u'u' : u'\0');
        UnmapShellSection(section);
        if (c.userAlive) {
            EXPECT_FALSE(presence.Leave());
            user.Tell('l');
            EXPECT_EQ(user.Wait(), 0);
        } else {
            EXPECT_TRUE(presence.Leave()) << "the section of the dead user was still in use";
        }
    }
}

// Processes enter, map, check and leave over and over at the same time. A
// present process must always find its own object under the name: an
// object removed under a process that still uses it would leave the
// processes that start after it on another section.
TEST_F(SectionPresenceTest, AProcessThatEntersWhileAnotherLeavesKeepsAFindableSection)
{
    constexpr int kProcesses = 4;
    constexpr int kRounds = 150;
    std::vector<std::unique_ptr<CChild>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<CChild>([this, i](CChild&) {
            for (int round = 0; round < kRounds; ++round) {
                CShellSectionPresence presence;
                CShellSectionLayout* section = MapShellSection(m_name.c_str(), &presence);
                if (section == nullptr)
                    return 2;
                // Only this process writes its row: what it wrote through its
                // own mapping reads back through a fresh one of the name when
                // both are the same object.
                const char16_t mark = static_cast<char16_t>(round + 1);
                section->shellToCore[i][1] = mark;
                CShellSectionLayout* named = MapShellSection(m_name.c_str());
                const bool same = named != nullptr && named->shellToCore[i][1] == mark;
                UnmapShellSection(named);
                UnmapShellSection(section);
                if (!same)
                    return 1;
                presence.Leave();
            }
            return 0;
        }));
        ASSERT_TRUE(children.back()->Started());
    }
    for (auto& child : children)
        EXPECT_EQ(child->Wait(), 0) << "a process lost its section";
    EXPECT_FALSE(NameExists(m_name)) << "left behind by the last process";
}

} // namespace
