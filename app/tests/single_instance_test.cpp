// The single-instance decision with a real shared word and a scripted world:
// who goes on, who gives way, and which recorded process may be ended.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/wait_until.h"

#include "app/single_instance.h"

namespace {

constexpr pid_t kSelf = 4000;
constexpr pid_t kRecorded = 3000;

// The recorded process as the probe sees it.
struct CScriptedWorld {
    bool thisProgram = true;
    int64_t ageMs = 60000;
    // Answers on its socket from this attempt on (-1: never).
    int answersFromAttempt = -1;
    int attempts = 0;
    uint32_t slept = 0;
    std::vector<pid_t> terminated;

    CInstanceProbe Probe()
    {
        CInstanceProbe probe;
        probe.isThisProgram = [this](pid_t) { return thisProgram; };
        probe.ageMs = [this](pid_t) { return ageMs + slept; };
        probe.bringForward = [this](pid_t) {
            ++attempts;
            return answersFromAttempt >= 0 && attempts >= answersFromAttempt;
        };
        probe.terminate = [this](pid_t pid) { terminated.push_back(pid); };
        probe.sleep = [this](uint32_t ms) { slept += ms; };
        return probe;
    }
};

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override { shm_unlink(m_name.c_str()); }
    void TearDown() override { shm_unlink(m_name.c_str()); }
    std::string m_name = "/LumivorInstanceTest" + std::to_string(getpid());
};

TEST_F(SingleInstanceTest, WhoGoesOnAndWhoIsEnded)
{
    struct Case {
        const char* name;
        pid_t recorded;
        CScriptedWorld world;
        bool goesOn;
        bool recordedEnded;
    };
    const auto world = [](bool thisProgram, int64_t age, int answers) {
        CScriptedWorld w;
        w.thisProgram = thisProgram;
        w.ageMs = age;
        w.answersFromAttempt = answers;
        return w;
    };
    const Case cases[] = {
        {"nobody recorded", 0, world(true, 60000, -1), true, false},
        {"a running copy answers", kRecorded, world(true, 60000, 1), false, false},
        {"an id of another program is left alone", kRecorded, world(false, 60000, -1), true, false},
        {"an old copy without a socket is ended", kRecorded, world(true, 60000, -1), true, true},
        {"a copy still starting gets its socket in time", kRecorded, world(true, 200, 5), false, false},
        {"a copy still starting past the grace is ended", kRecorded, world(true, 200, -1), true, true},
    };
    for (Case c : cases) {
        shm_unlink(m_name.c_str());
        CInstanceWord word(m_name);
        ASSERT_TRUE(word.IsUsable());
        word.Store(c.recorded);
        EXPECT_EQ(DecideSingleInstance(word, kSelf, c.world.Probe()), c.goesOn) << c.name;
        EXPECT_EQ(word.Load(), c.goesOn ? kSelf : c.recorded) << c.name;
        EXPECT_EQ(c.world.terminated, c.recordedEnded ? std::vector<pid_t>{kRecorded} : std::vector<pid_t>{})
            << c.name;
        if (c.recordedEnded && c.world.ageMs < kStartGraceMs) {
            EXPECT_GE(c.world.ageMs + c.world.slept, kStartGraceMs) << c.name;
        }
    }
}

// The claim made before the application object exists: it never asks,
// waits or ends anybody, and leaves a running copy's word to the decision.
TEST_F(SingleInstanceTest, TheEarlyClaimTakesOnlyAWordThatNamesNoRunningCopy)
{
    struct Case {
        const char* name;
        pid_t recorded;
        bool thisProgram;
        bool claimed;
    };
    const Case cases[] = {
        {"nobody recorded", 0, true, true},
        {"this process recorded", kSelf, true, true},
        {"an id of another program", kRecorded, false, true},
        {"a copy of this program", kRecorded, true, false},
    };
    for (const Case& c : cases) {
        shm_unlink(m_name.c_str());
        CInstanceWord word(m_name);
        ASSERT_TRUE(word.IsUsable());
        word.Store(c.recorded);
        CScriptedWorld world;
        world.thisProgram = c.thisProgram;
        pid_t holder = -1;
        EXPECT_EQ(ClaimFreeInstanceWord(word, kSelf, world.Probe(), &holder), c.claimed) << c.name;
        EXPECT_EQ(holder, c.recorded) << c.name;
        EXPECT_EQ(word.Load(), c.claimed ? kSelf : c.recorded) << c.name;
        EXPECT_EQ(world.attempts, 0) << c.name;
        EXPECT_EQ(world.slept, 0u) << c.name;
        EXPECT_TRUE(world.terminated.empty()) << c.name;
    }
}

TEST_F(SingleInstanceTest, OnlyTheRecordedCopyClearsTheWordAndRemovesIt)
{
    CInstanceWord word(m_name);
    word.Store(kRecorded);
    word.Lock();
    EXPECT_FALSE(word.ClearIfOwn(kSelf));
    word.Unlock();
    EXPECT_EQ(word.Load(), kRecorded);

    word.Lock();
    EXPECT_TRUE(word.ClearIfOwn(kRecorded));
    word.Unlock();
    EXPECT_EQ(shm_open(m_name.c_str(), O_RDONLY, 0), -1) << "the object is left behind";

    // A copy that held the removed object finds the word afresh.
    word.Lock();
    EXPECT_EQ(word.Load(), 0);
    word.Store(kSelf);
    word.Unlock();
    CInstanceWord other(m_name);
    EXPECT_EQ(other.Load(), kSelf);
}

// What a second start sends: any path, whatever it holds, comes through one
// line as it was; lines of no known form are refused.
TEST(SingleInstanceRequestTest, CarriesTheDocumentPathWhole)
{
    const char* const documents[] = {
        "",
        "/home/u/picture.lumivor",
        "/a b/100% %f/line\nfeed\r/tab\t end  ",
        "/\u00E4\u4E2D\u6587/\U0001F600.lumivor",
        "/open /raise",
    };
    for (const char* document : documents) {
        const QByteArray line = InstanceRequest(QString::fromUtf8(document));
        EXPECT_FALSE(line.contains('\n')) << document;
        QString parsed = QStringLiteral("(unset)");
        EXPECT_TRUE(ParseInstanceRequest(line, &parsed)) << document;
        EXPECT_EQ(parsed.toStdString(), document);
    }
    EXPECT_EQ(InstanceRequest(QString()), "raise");
    for (const char* line : {"", "open ", "open", "raise now", "close /x"}) {
        QString parsed;
        EXPECT_FALSE(ParseInstanceRequest(line, &parsed)) << line;
    }
}

// A second start reaches the running copy through its socket: the copy
// brings its window forward and receives the document, and the second
// start hears the answer.
TEST(SingleInstanceServerTest, TheRunningCopyReceivesTheSecondStartsDocument)
{
    const struct {
        const char* document;
        bool hasWindow;
    } cases[] = {
        {"", true},
        {"/tmp/my picture 100%.lumivor", true},
        {"/tmp/still starting.lumivor", false}, // no window yet: kept all the same
    };
    for (const auto& c : cases) {
        int raised = 0;
        std::vector<QString> opened;
        CInstanceServer server(
            [&] {
                ++raised;
                return c.hasWindow;
            },
            [&](const QString& path) { opened.push_back(path); });
        ASSERT_TRUE(server.Listen());

        std::atomic<bool> done{false};
        std::atomic<bool> reached{false};
        std::thread secondStart([&] {
            reached = SystemInstanceProbe(QString::fromUtf8(c.document)).bringForward(getpid());
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] {
            QCoreApplication::processEvents();
            return done.load();
        }));
        secondStart.join();
        QCoreApplication::processEvents();

        EXPECT_TRUE(reached) << c.document;
        EXPECT_EQ(raised, 1) << c.document;
        const std::vector<QString> expected =
            *c.document ? std::vector<QString>{QString::fromUtf8(c.document)} : std::vector<QString>{};
        EXPECT_EQ(opened, expected) << c.document;
    }
}

// Two starts at the same moment, each with a document, while the running
// copy is still starting: both documents reach it, and they open one after
// the other, each only once the copy may open one (the one before it has
// had its save question answered).
TEST(SingleInstanceServerTest, TwoStartsAtOnceHandOverBothDocumentsThatOpenInTurn)
{
    bool mayOpen = false;
    std::vector<QString> opened;
    CHandedDocuments handed([&] { return mayOpen; },
                            [&](const QString& path) {
                                opened.push_back(path);
                                // The document's own save question is open now.
                                mayOpen = false;
                            },
                            5);
    CInstanceServer server([] { return true; }, [&](const QString& path) { handed.Add(path); });
    ASSERT_TRUE(server.Listen());

    const QString documents[] = {QStringLiteral("/tmp/first start.lumivor"),
                                 QStringLiteral("/tmp/second start.lumivor")};
    std::atomic<int> reached{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> starts;
    for (const QString& document : documents) {
        starts.emplace_back([&, document] {
            ++ready;
            while (ready.load() < 2) {
            }
            if (SystemInstanceProbe(document).bringForward(getpid()))
                ++reached;
        });
    }
    const auto pump = [&](const std::function<bool()>& until) {
        return WaitUntil([&] {
            QCoreApplication::processEvents();
            return until();
        });
    };
    EXPECT_TRUE(pump([&] { return handed.WaitingCount() == 2 && reached.load() == 2; }));
    for (std::thread& start : starts)
        start.join();
    EXPECT_TRUE(opened.empty()) << "opened while the copy was starting";

    mayOpen = true;
    EXPECT_TRUE(pump([&] { return opened.size() == 1; }));
    // Many turns of the queue's timer pass while the question is open.
    const auto questionOpen = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - questionOpen < std::chrono::milliseconds(100))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(opened.size(), 1u) << "the second opened before the first's question was answered";
    mayOpen = true;
    EXPECT_TRUE(pump([&] { return opened.size() == 2; }));
    std::vector<QString> sorted = opened;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<QString>{documents[0], documents[1]}));
    EXPECT_EQ(handed.WaitingCount(), 0u);
}

} // namespace
