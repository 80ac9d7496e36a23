#include "foundation/threads/background_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "foundation/testing/thread_wakeups.h"
#include "foundation/testing/wait_until.h"

namespace {

// A tick counter that only moves when the test says so.
struct CFakeClock {
    std::atomic<uint32_t> now{1000};
    CUpdateUrgency::TickSource Source()
    {
        return [this] { return now.load(); };
    }
};

// ---------------------------------------------------------------------------------------
// Urgency history

struct CUrgencyStep {
    enum EKind { Push, PollIdle } kind;
    uint32_t at;            // tick of the step
    int32_t urgency;        // Push: the request
    int32_t expected;       // what Push or PollIdle returns
    int32_t expectedStored; // the newest entry's urgency afterwards (0: not checked)
};

struct CUrgencyCase {
    const char* name;
    std::vector<CUrgencyStep> steps;
};

using S = CUrgencyStep;

const CUrgencyCase kUrgencyCases[] = {
    {"ThirdDraftWithin200msGapsIsABurstThenOneIdleUpgradeAfter300ms",
     {{S::Push, 0, 1, 1, 1},
      {S::Push, 50, 1, 1, 1},
      {S::Push, 100, 1, 1, 5},
      {S::PollIdle, 399, 0, 0, 5},
      {S::PollIdle, 400, 0, 2, 2},
      {S::PollIdle, 5000, 0, 0, 2}}},
    {"DragPreviewWaits1000msBeforeTheUpgrade",
     {{S::Push, 0, 4, 1, 4}, {S::PollIdle, 999, 0, 0, 4}, {S::PollIdle, 1000, 0, 2, 2}}},
    {"FullQualityRequestSuppressesTheUpgrade", {{S::Push, 0, 2, 2, 2}, {S::PollIdle, 3600000, 0, 0, 2}}},
    {"NoRequestNoUpgrade", {{S::PollIdle, 100000, 0, 0, 0}}},
    {"UnknownUrgencyIsRecordedAndRunsAsNothing", {{S::Push, 0, 9, 0, 9}, {S::PollIdle, 300, 0, 2, 2}}},
    {"BurstNeedsBothGapsBelow200ms",
     {{S::Push, 0, 1, 1, 1}, {S::Push, 200, 1, 1, 1}, {S::Push, 250, 1, 1, 1}, {S::Push, 449, 1, 1, 5}}},
    {"SecondGapOf200msIsNoBurst", {{S::Push, 0, 4, 1, 4}, {S::Push, 10, 4, 1, 4}, {S::Push, 210, 4, 1, 4}}},
    {"BurstOfDragPreviewsStillWaitsOnly300ms",
     {{S::Push, 0, 4, 1, 4},
      {S::Push, 10, 4, 1, 4},
      {S::Push, 20, 4, 1, 5},
      {S::PollIdle, 319, 0, 0, 5},
      {S::PollIdle, 320, 0, 2, 2}}},
    {"AFinalValueEndsAQuickDragAtFullQuality",
     {{S::Push, 0, 4, 1, 4},
      {S::Push, 50, 4, 1, 4},
      {S::Push, 100, 4, 1, 5},
      {S::Push, 150, 2, 2, 2},
      {S::PollIdle, 2000, 0, 0, 2}}},
    {"QuickFullRequestsStillBurst", {{S::Push, 0, 2, 2, 2}, {S::Push, 50, 2, 2, 2}, {S::Push, 100, 2, 1, 5}}},
    {"UpgradeAfterAFinalValueNeedsANewDraft",
     {{S::Push, 0, 1, 1, 1},
      {S::Push, 100, 2, 2, 2},
      {S::PollIdle, 1000, 0, 0, 2},
      {S::Push, 1100, 1, 1, 1},
      {S::PollIdle, 1400, 0, 2, 2}}},
    {"PassThroughNeitherTriggersNorSuppressesTheUpgrade",
     {{S::Push, 0, 1, 1, 1},
      {S::Push, 250, 3, 3, 1},
      {S::PollIdle, 299, 0, 0, 1},
      {S::PollIdle, 300, 0, 2, 2},
      {S::Push, 5000, 3, 3, 2},
      {S::PollIdle, 9000, 0, 0, 2}}},
};

void PrintTo(const CUrgencyCase& c, std::ostream* out)
{
    *out << c.name;
}

class UrgencySequence : public testing::TestWithParam<CUrgencyCase> {};

TEST_P(UrgencySequence, FollowsTheTimingRules)
{
    // Ticks start just below the 32-bit wrap, so every case also crosses it.
    const uint32_t origin = 0xFFFFFF80u;
    CFakeClock clock;
    CUpdateUrgency history;
    history.SetTickSource(clock.Source());
    int step = 0;
    for (const CUrgencyStep& s : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "step " << step++);
        clock.now.store(origin + s.at);
        const int32_t countBefore = history.GetCount();
        if (s.kind == S::Push) {
            EXPECT_EQ(s.expected, history.Push(static_cast<EUpdateUrgency>(s.urgency)));
            EXPECT_EQ(countBefore + (s.urgency == 3 ? 0 : 1), history.GetCount());
        } else {
            EXPECT_EQ(s.expected, history.PollIdle());
            EXPECT_EQ(countBefore + (s.expected == 2 ? 1 : 0), history.GetCount());
        }
        if (s.expectedStored != 0) {
            EXPECT_EQ(s.expectedStored, history.GetRecent(0).urgency);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, UrgencySequence, testing::ValuesIn(kUrgencyCases),
                         [](const testing::TestParamInfo<CUrgencyCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// Worker

// A worker whose job waits, interruptibly, until the test opens its gate (or at once when
// the gate is left open), and records what it saw. It runs at normal priority: on a busy
// machine an idle-priority thread may wait seconds for the CPU at every handshake.
class CTestWorker : public CBackgroundThreadBase {
public:
    explicit CTestWorker(bool gateOpen = true) : m_gateOpen(gateOpen) { SetLowestPriority(false); }
    ~CTestWorker() override { Stop(); }

    std::atomic<bool> m_gateOpen;
    // Cleared, the job ignores interrupts (but still waits for the gate), so that the
    // test can send several requests while it is certain that the job runs.
    std::atomic<bool> m_pollShouldStop{true};
    std::atomic<int> m_jobsStarted{0};
    std::atomic<int> m_jobsFinished{0};
    std::atomic<int> m_jobsGaveUp{0};
    std::atomic<bool> m_inJob{false};
    std::atomic<int32_t> m_lastUrgency{-1};
    std::atomic<int32_t> m_processingSeen{-1};
    std::atomic<int32_t> m_afterProcessValue{-1};
    std::atomic<int> m_schedulerPolicy{-1};
    std::atomic<int> m_niceValue{-100};
    std::atomic<bool> m_pauseSelfInJob{false};
    // The thread start: how often it ran, on which thread, and the jobs begun by then.
    std::atomic<int> m_threadStarts{0};
    std::atomic<pid_t> m_startThread{0};
    std::atomic<int> m_jobsBeforeStart{-1};
    std::atomic<pid_t> m_jobThread{0};

protected:
    void OnThreadStart() override
    {
        m_jobsBeforeStart.store(m_jobsStarted.load());
        m_startThread.store(gettid());
        m_threadStarts.fetch_add(1);
    }
    void Process(EUpdateUrgency urgency) override
    {
        m_jobThread.store(gettid());
        m_inJob.store(true);
        m_jobsStarted.fetch_add(1);
        m_lastUrgency.store(urgency);
        m_processingSeen.store(GetProcessing());
        m_schedulerPolicy.store(sched_getscheduler(0));
        m_niceValue.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
        if (m_pauseSelfInJob.load())
            Pause();
        bool gaveUp = false;
        while (!m_gateOpen.load()) {
            if (m_pollShouldStop.load() && ShouldStop(this)) {
                gaveUp = true;
                break;
            }
            std::this_thread::yield();
        }
        if (gaveUp)
            m_jobsGaveUp.fetch_add(1);
        m_inJob.store(false);
        m_jobsFinished.fetch_add(1);
    }
    void AfterProcess(int32_t processing) override { m_afterProcessValue.store(processing); }
};

bool IsSettled(const CBackgroundThreadBase& worker)
{
    return worker.GetPending() == 0 && !worker.IsBusy();
}

TEST(BackgroundThread, JobRunsNicedBelowItsStarterWithProcessingSetOnlyDuringIt)
{
    // The worker starts from this thread's nice value; it stays in the normal
    // scheduling class (the idle class would starve it on a loaded machine).
    const int starterNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    CTestWorker worker;
    worker.SetLowestPriority(true);
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 1; }));
    EXPECT_EQ(UpdateUrgencyFull, worker.m_lastUrgency.load());
    EXPECT_EQ(1, worker.m_processingSeen.load());
    EXPECT_EQ(1, worker.m_afterProcessValue.load());
    EXPECT_EQ(SCHED_OTHER, worker.m_schedulerPolicy.load());
    EXPECT_EQ(std::min(starterNice + CBackgroundThreadBase::kWorkerNiceStep, 19), worker.m_niceValue.load());
    EXPECT_TRUE(WaitUntil([&] { return IsSettled(worker); }));
    EXPECT_EQ(0, worker.GetProcessing());
    // The thread's start ran once, on the worker's thread, before its first job.
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 2; }));
    EXPECT_EQ(1, worker.m_threadStarts.load());
    EXPECT_EQ(0, worker.m_jobsBeforeStart.load());
    EXPECT_EQ(worker.m_jobThread.load(), worker.m_startThread.load());
    EXPECT_NE(gettid(), worker.m_startThread.load());
}

TEST(BackgroundThread, NotificationsDuringAJobInterruptItAndCollapseIntoOneFurtherJob)
{
    // Requests 1 s apart: no burst, no idle upgrade while the test looks.
    CFakeClock clock;
    CTestWorker worker(false);
    worker.m_urgency.SetTickSource(clock.Source());
    // The job ignores the interrupt until every notification is sent: none of them can
    // start a job of its own, however the threads are scheduled.
    worker.m_pollShouldStop.store(false);
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
    EXPECT_FALSE(CBackgroundThreadBase::ShouldStop(&worker));

    clock.now += 1000;
    worker.Notify(UpdateUrgencyFull);
    EXPECT_TRUE(worker.IsInterrupted());
    EXPECT_TRUE(CBackgroundThreadBase::ShouldStop(&worker));
    clock.now += 1000;
    EXPECT_EQ(UpdateUrgencyDraft, worker.Notify(UpdateUrgencyDraft));
    EXPECT_EQ(1, worker.GetPending());

    // The job gives up at its next poll; one further job runs, with the last urgency.
    worker.m_pollShouldStop.store(true);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsStarted.load() == 2; }));
    EXPECT_EQ(1, worker.m_jobsGaveUp.load());
    EXPECT_EQ(UpdateUrgencyDraft, worker.m_lastUrgency.load());
    EXPECT_FALSE(worker.IsInterrupted());
    worker.m_gateOpen.store(true);
    ASSERT_TRUE(WaitUntil([&] { return IsSettled(worker) && worker.m_jobsFinished.load() == 2; }));
    Sleep(10);
    EXPECT_EQ(2, worker.m_jobsStarted.load());
    EXPECT_EQ(1, worker.m_jobsGaveUp.load());
}

TEST(BackgroundThread, ShouldStopWithoutAWorkerIsFalse)
{
    EXPECT_FALSE(CBackgroundThreadBase::ShouldStop(nullptr));
}

TEST(BackgroundThread, PauseOnAnIdleWorkerReturnsAtOnceAndKeepsPendingWork)
{
    CFakeClock clock;
    CTestWorker worker;
    worker.m_urgency.SetTickSource(clock.Source());
    worker.Start();
    const uint32_t start = GetTickCount();
    worker.Pause();
    EXPECT_LT(GetTickCount() - start, 1000u);
    worker.Notify(UpdateUrgencyDraft);
    Sleep(20);
    EXPECT_EQ(0, worker.m_jobsStarted.load());
    EXPECT_EQ(1, worker.GetPending());
    worker.Resume();
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 1; }));
    EXPECT_EQ(UpdateUrgencyFull, worker.m_lastUrgency.load());
}

TEST(BackgroundThread, PauseInterruptsARunningJobAndWaitsForIt)
{
    CTestWorker worker(false);
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
    worker.Pause();
    EXPECT_FALSE(worker.m_inJob.load());
    EXPECT_FALSE(worker.IsBusy());
    EXPECT_EQ(1, worker.m_jobsGaveUp.load());
}

// The pause must not return while a job can still start: a job that slipped through
// would run during the document edit that the pause protects.
TEST(BackgroundThread, NoJobStartsOrRunsAfterPauseReturns)
{
    CTestWorker worker;
    worker.Start();
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        while (producing.load()) {
            worker.Notify(UpdateUrgencyDraft);
            std::this_thread::yield();
        }
    });
    // At most 300 rounds, and at most 2 s of them: on a busy machine every yield may
    // give the processor away for a whole time slice.
    const uint32_t begin = GetTickCount();
    for (int round = 0; round < 300 && GetTickCount() - begin < 2000; ++round) {
        worker.Pause();
        const int started = worker.m_jobsStarted.load();
        EXPECT_FALSE(worker.m_inJob.load()) << "round " << round;
        for (int spin = 0; spin < 200; ++spin)
            std::this_thread::yield();
        EXPECT_EQ(started, worker.m_jobsStarted.load()) << "round " << round;
        EXPECT_FALSE(worker.m_inJob.load()) << "round " << round;
        worker.Resume();
        if (round % 16 == 0)
            Sleep(1);
    }
    producing.store(false);
    producer.join();
}

// The same, made certain: the worker is held inside its decision to start an idle
// upgrade (in its tick source) while another thread pauses it. The pause must not
// return before that job, started or not, is over.
TEST(BackgroundThread, PauseDuringTheWorkersDecisionWaitsForTheJobItStarts)
{
    std::atomic<uint32_t> now{1000};
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    CTestWorker worker;
    worker.m_urgency.SetTickSource([&]() -> uint32_t {
        if (armed.load()) {
            inside.store(true);
            while (!release.load())
                std::this_thread::yield();
        }
        return now.load();
    });
    worker.Start();
    worker.Notify(UpdateUrgencyDraft);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 1 && IsSettled(worker); }));

    // Armed first: the worker must not decide on the upgrade before it is caught.
    armed.store(true);
    now += 1000; // the idle upgrade is due
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    armed.store(false);
    std::atomic<bool> pauseReturned{false};
    int startedWhenPauseReturned = -1;
    bool inJobWhenPauseReturned = true;
    std::thread pauser([&] {
        worker.Pause();
        startedWhenPauseReturned = worker.m_jobsStarted.load();
        inJobWhenPauseReturned = worker.m_inJob.load();
        pauseReturned.store(true);
    });
    // The pauser has set the pause flag and now waits for the worker's decision.
    ASSERT_TRUE(WaitUntil([&] { return worker.IsPaused(); }));
    Sleep(20);
    release.store(true);
    pauser.join();
    Sleep(20);
    EXPECT_FALSE(inJobWhenPauseReturned);
    EXPECT_EQ(startedWhenPauseReturned, worker.m_jobsStarted.load());
    EXPECT_FALSE(worker.m_inJob.load());
}

// A notification that lands while the worker takes the previous one is never erased: the
// final value of a drag is always rendered.
TEST(BackgroundThread, NoNotificationIsLostWhileTheWorkerTakesAnother)
{
    CFakeClock clock;
    CTestWorker worker;
    worker.m_urgency.SetTickSource(clock.Source());
    worker.Start();
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < 3; ++i)
            worker.Notify(UpdateUrgencyDragPreview);
        // Late enough not to be a burst, too early for the idle upgrade of the previews.
        clock.now += 500;
        worker.Notify(UpdateUrgencyFull);
        ASSERT_TRUE(WaitUntil([&] { return IsSettled(worker); }));
        ASSERT_EQ(UpdateUrgencyFull, worker.m_lastUrgency.load()) << "round " << round;
    }
}

TEST(BackgroundThread, IdleWorkerUpgradesToFullQualityOnceTheUserPauses)
{
    CFakeClock clock;
    CTestWorker worker;
    worker.m_urgency.SetTickSource(clock.Source());
    worker.Start();
    worker.Notify(UpdateUrgencyDraft);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 1; }));
    EXPECT_EQ(UpdateUrgencyDraft, worker.m_lastUrgency.load());
    Sleep(10);
    EXPECT_EQ(1, worker.m_jobsStarted.load());
    clock.now += 300;
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 2; }));
    EXPECT_EQ(UpdateUrgencyFull, worker.m_lastUrgency.load());
    EXPECT_EQ(1, worker.m_processingSeen.load());
    EXPECT_EQ(1, worker.m_afterProcessValue.load());
    clock.now += 5000;
    Sleep(10);
    EXPECT_EQ(2, worker.m_jobsStarted.load());
}

// An idle worker sleeps until something wakes it: a loop of short sleeps would
// take time from the threads that work meanwhile (the start-up of the program).
// The idle upgrade of a draft still comes on time, woken by the clock alone.
TEST(BackgroundThread, IdleWorkerSleepsUntilWokenAndUpgradesOnTime)
{
    CTestWorker worker;
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return worker.m_threadStarts.load() == 1; }));
    const pid_t tid = worker.m_startThread.load();
    const int64_t idle = VoluntarySwitchesDuring(tid, 200);
    ASSERT_GE(idle, 0);
    EXPECT_LE(idle, 5);

    const int64_t beforeDraft = VoluntarySwitchesOf(tid);
    const uint32_t start = GetTickCount();
    worker.Notify(UpdateUrgencyDraft);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 2; }));
    EXPECT_GE(GetTickCount() - start, CUpdateUrgency::kIdleAfterDraft);
    EXPECT_EQ(UpdateUrgencyFull, worker.m_lastUrgency.load());
    EXPECT_LE(VoluntarySwitchesOf(tid) - beforeDraft, 25);
}

TEST(BackgroundThread, CancelDropsThePendingRequestAndInterruptsTheJob)
{
    CTestWorker worker(false);
    worker.m_pollShouldStop.store(false);
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
    worker.Cancel();
    EXPECT_TRUE(worker.IsInterrupted());
    worker.Notify(UpdateUrgencyFull);
    worker.Cancel();
    EXPECT_EQ(0, worker.GetPending());
    worker.m_pollShouldStop.store(true);
    ASSERT_TRUE(WaitUntil([&] { return IsSettled(worker) && worker.m_jobsFinished.load() == 1; }));
    Sleep(10);
    EXPECT_EQ(1, worker.m_jobsStarted.load());
    EXPECT_EQ(1, worker.m_jobsGaveUp.load());
}

TEST(BackgroundThread, HoldInterruptsTheJobButRequestsAreStillTaken)
{
    CFakeClock clock;
    CTestWorker worker(false);
    worker.m_urgency.SetTickSource(clock.Source());
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
    worker.Hold();
    EXPECT_TRUE(worker.m_urgency.IsHeld());
    EXPECT_FALSE(worker.m_inJob.load());
    worker.m_gateOpen.store(true);
    worker.Notify(UpdateUrgencyDraft);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 2; }));
    worker.ReleaseHold();
    EXPECT_FALSE(worker.m_urgency.IsHeld());
}

// A held worker goes on taking requests: the job after the interrupted one may
// wait for something that only the holder would bring (the control worker
// waits for the pages). Hold returns once the job it interrupted has ended.
TEST(BackgroundThread, HoldWaitsForTheJobItInterruptedNotForTheNextOne)
{
    CTestWorker worker(false);
    worker.Start();
    // The first job ignores interrupts until told, so that a second request is
    // pending when it ends; the second waits for the gate or an interrupt.
    worker.m_pollShouldStop.store(false);
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
    worker.Notify(UpdateUrgencyFull);
    std::atomic<bool> held{false};
    std::thread holder([&] {
        worker.Hold();
        held.store(true);
    });
    Sleep(20);
    worker.m_pollShouldStop.store(true);
    EXPECT_TRUE(WaitUntil([&] { return held.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return worker.m_jobsStarted.load() == 2; }));
    worker.m_gateOpen.store(true);
    holder.join();
    ASSERT_TRUE(WaitUntil([&] { return IsSettled(worker); }));
    EXPECT_EQ(1, worker.m_jobsGaveUp.load());
}

TEST(BackgroundThread, PauseFromTheWorkersOwnJobDoesNotWaitForItself)
{
    CTestWorker worker;
    worker.m_pauseSelfInJob.store(true);
    worker.Start();
    worker.Notify(UpdateUrgencyFull);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_jobsFinished.load() == 1; }));
    EXPECT_TRUE(worker.IsPaused());
}

TEST(BackgroundThread, StopHandshakes)
{
    {
        SCOPED_TRACE("never started: nothing to wait for");
        CTestWorker worker;
        worker.Stop();
        EXPECT_TRUE(worker.IsStopRequested());
    }
    {
        SCOPED_TRACE("paused worker still sees stop");
        CTestWorker worker;
        worker.Start();
        worker.Pause();
        worker.Stop();
        EXPECT_TRUE(worker.IsStopped());
    }
    {
        SCOPED_TRACE("a running job that polls ShouldStop gives up");
        CTestWorker worker(false);
        worker.Start();
        worker.Notify(UpdateUrgencyFull);
        ASSERT_TRUE(WaitUntil([&] { return worker.m_inJob.load(); }));
        worker.Stop();
        EXPECT_TRUE(worker.IsStopped());
        EXPECT_EQ(1, worker.m_jobsGaveUp.load());
    }
}

// ---------------------------------------------------------------------------------------
// Control thread

class CFakeShell : public CControlThreadShell {
public:
    std::atomic<bool> ready{false};
    std::atomic<bool> container{false};
    std::atomic<int> updates{0};
    // Called on the worker's thread each time it looks for the pages.
    std::function<void()> onReadyAsked;

    bool IsChannelReady() const override
    {
        if (onReadyAsked)
            onReadyAsked();
        return ready.load();
    }
    bool HasContainerWindow() const override { return container.load(); }
    void UpdateToolPanel() override { updates.fetch_add(1); }
};

TEST(BackgroundThreadControl, UpdatesThePanelOnceThePagesAndTheContainerAreThere)
{
    CFakeShell shell;
    CBackgroundThreadControl control(&shell);
    control.SetLowestPriority(false);
    control.Start();
    control.Notify(UpdateUrgencyPassThrough);
    Sleep(30);
    EXPECT_EQ(0, shell.updates.load());
    shell.ready.store(true);
    Sleep(30);
    EXPECT_EQ(0, shell.updates.load());
    shell.container.store(true);
    ASSERT_TRUE(WaitUntil([&] { return shell.updates.load() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return IsSettled(control); }));
    EXPECT_EQ(1, shell.updates.load());
}

// The wait for the pages looks again every kReadyPollInterval, asleep in
// between.
TEST(BackgroundThreadControl, WaitsForThePagesAsleep)
{
    CFakeShell shell;
    std::atomic<pid_t> tid{0};
    shell.onReadyAsked = [&] { tid.store(gettid()); };
    CBackgroundThreadControl control(&shell);
    control.SetLowestPriority(false);
    control.Start();
    control.Notify(UpdateUrgencyPassThrough);
    ASSERT_TRUE(WaitUntil([&] { return tid.load() != 0; }));
    const int64_t looks = 300 / CBackgroundThreadControl::kReadyPollInterval;
    EXPECT_LE(VoluntarySwitchesDuring(tid.load(), 300), looks + 5);
    EXPECT_EQ(0, shell.updates.load());
}

TEST(BackgroundThreadControl, StopAndPauseEndTheWaitForPagesThatNeverCome)
{
    CFakeShell shell;
    auto control = std::make_unique<CBackgroundThreadControl>(&shell);
    control->SetLowestPriority(false);
    control->Start();
    control->Notify(UpdateUrgencyPassThrough);
    ASSERT_TRUE(WaitUntil([&] { return control->IsBusy(); }));
    // Each call runs on a thread of its own. One that waits for the pages makes the test
    // fail; the pages then appear so that nothing hangs.
    auto endsWithoutThePages = [&](const std::function<void()>& action) {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            action();
            done.store(true);
        });
        const bool ended = WaitUntil([&] { return done.load(); }, 10000);
        if (!ended) {
            shell.ready.store(true);
            shell.container.store(true);
        }
        caller.join();
        return ended;
    };
    EXPECT_TRUE(endsWithoutThePages([&] { control->Pause(); }));
    control->Resume();
    ASSERT_TRUE(WaitUntil([&] { return control->IsBusy(); }));
    EXPECT_TRUE(endsWithoutThePages([&] { control.reset(); }));
    EXPECT_EQ(0, shell.updates.load());
}

// ---------------------------------------------------------------------------------------
// Fan-out to the document's three workers

class COrderedWorker : public CTestWorker {
public:
    COrderedWorker(int id, std::vector<int>* pauses, std::mutex* lock)
        : m_id(id), m_pauses(pauses), m_pauseLock(lock)
    {
    }
    void Pause() override
    {
        {
            std::lock_guard<std::mutex> guard(*m_pauseLock);
            m_pauses->push_back(m_id);
        }
        CTestWorker::Pause();
    }

private:
    int m_id;
    std::vector<int>* m_pauses;
    std::mutex* m_pauseLock;
};

TEST(BackgroundThreadNotifyAll, ReachesPaintControlAndTreeInOrder)
{
    std::vector<int> pauses;
    std::mutex lock;
    COrderedWorker paint(0, &pauses, &lock), control(1, &pauses, &lock), tree(2, &pauses, &lock);
    CBackgroundThreadNotifyAll all(nullptr, &paint, &control, &tree);
    CTestWorker* workers[] = {&paint, &control, &tree};
    // Requests 1 s apart and no idle upgrade, however slowly the test runs.
    CFakeClock clock;
    for (CTestWorker* w : workers) {
        w->m_urgency.SetTickSource(clock.Source());
        w->Start();
    }

    all.NotifyAll(UpdateUrgencyFull);
    for (CTestWorker* w : workers)
        ASSERT_TRUE(WaitUntil([&] { return w->m_jobsFinished.load() == 1; }));

    all.PauseThreads();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), pauses);
    clock.now += 1000;
    all.NotifyAll(UpdateUrgencyDraft);
    Sleep(10);
    for (CTestWorker* w : workers)
        EXPECT_EQ(1, w->m_jobsStarted.load());
    all.ResumeThreads();
    for (CTestWorker* w : workers) {
        ASSERT_TRUE(WaitUntil([&] { return w->m_jobsFinished.load() == 2; }));
        EXPECT_EQ(UpdateUrgencyFull, w->m_lastUrgency.load());
    }

    all.PauseAll();
    for (CTestWorker* w : workers)
        EXPECT_TRUE(w->m_urgency.IsHeld());
    all.ReleaseHoldAll();
    for (CTestWorker* w : workers)
        EXPECT_FALSE(w->m_urgency.IsHeld());

    // The clock stays where the draft request left it: a step past the idle
    // upgrade would let a job start (and give up) before this request.
    for (CTestWorker* w : workers)
        w->m_gateOpen.store(false);
    all.NotifyAll(UpdateUrgencyFull);
    for (CTestWorker* w : workers)
        ASSERT_TRUE(WaitUntil([&] { return w->m_inJob.load(); }));
    all.CancelAll();
    all.StopAll();
    for (CTestWorker* w : workers) {
        EXPECT_TRUE(w->IsStopped());
        EXPECT_EQ(1, w->m_jobsGaveUp.load());
    }
}

} // namespace
