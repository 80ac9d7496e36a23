/*
 * Checks both queues with real consumer threads: what the handlers receive and in which order, and
 * what happens when the ring is full, a handler leaves early or the consumer has stopped. The two
 * test queues record what they are handed under a mutex, and CHoldGate lets a test stop the
 * consumer inside a handler, fill the ring and then let it go on. Tests wait for conditions
 * through WaitUntil, and several calls that could block for ever run through FinishesWithin, so
 * that a hang shows as a failure.
 */
#include "foundation/queues/message_queue.h"

#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "foundation/testing/thread_wakeups.h"
#include "foundation/testing/wait_until.h"

namespace {

// Runs `action` on a detached thread and reports whether it finished in time. A thread
// that hangs (on a lock left held, say) is abandoned rather than joined.
template <class Action>
bool FinishesWithin(uint32_t timeoutMs, Action action)
{
    // The flag is shared and the action copied, because an abandoned thread may go on after this
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, action] {
        action();
        done->store(true);
    }).detach();
    return WaitUntil([&] { return done->load(); }, timeoutMs);
}

// ---------------------------------------------------------------------------------------
// CMessage

struct CReceived {
    int32_t code;
    CString text;
    int32_t number;
};

// A point where a test's handler stops: it marks itself held, runs the work given for
// the held state, then waits on the consumer thread until the gate opens.
struct CHoldGate {
    explicit CHoldGate(bool open) : gateOpen(open) {}

    std::atomic<bool> holding{false};
    std::atomic<bool> gateOpen;
    // Work done on the consumer thread while a request is held.
    std::function<void()> workWhileHeld;

    void HoldUntilOpen()
    {
        // Set before the work runs, so a test can wait for it and fill the ring while the work is
        // still going on.
        holding.store(true);
        if (workWhileHeld)
            workWhileHeld();
        // A test has to open the gate before its queue is destroyed, since Stop waits for the
        // consumer that is held here.
        while (!gateOpen.load())
            Sleep(1);
        holding.store(false);
    }
};

// A queue whose handler reads a string and an int, records them, and can be held after
// EndRead (its work then runs without the lock) on requests with a chosen code.
class CTestQueue : public CMessage, public CHoldGate {
public:
    CTestQueue() : CHoldGate(false) {}
    // Stops the consumer while HandleMessage and the members below still exist; the Stop in the
    // base destructor then finds nothing running.
    ~CTestQueue() override { Stop(); }

    std::mutex receivedLock;
    std::vector<CReceived> received;
    // No test sends the code -100, so each of these options is off until a test sets it.
    std::atomic<int32_t> holdCode{-100};
    std::atomic<int32_t> throwCode{-100};
    std::atomic<int32_t> skipEndReadCode{-100};
    // Not atomic: it has to be set before Start, as the consumer reads it without a lock.
    bool checkFreed = false;
    std::atomic<bool> bufferFreedAfterEndRead{false};
    std::atomic<int32_t> codeSeenWhileHandling{-100};
    std::atomic<pid_t> consumerThread{0};

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(receivedLock);
        return received.size();
    }

protected:
    void HandleMessage() override
    {
        const int32_t code = GetCurrentCode();
        codeSeenWhileHandling.store(code);
        consumerThread.store(gettid());
        // A braced list is evaluated from left to right, so the string is read before the int, in
        // the order in which Send writes them.
        CReceived r{code, ReadString(), ReadInt()};
        if (code == throwCode.load())
            throw std::runtime_error("handler failed");
        if (code == skipEndReadCode.load()) {
            Record(r);
            return;
        }
        // Fetched before EndRead, because afterwards GetArguments returns the scratch entry's
        // stream instead of this request's.
        CMyFile& arguments = GetArguments();
        EndRead();
        // Without the lock the entry is the producers' again: only look at it where no
        // producer can come round the ring to it.
        if (checkFreed)
            bufferFreedAfterEndRead.store(arguments.GetLength() == 0 && arguments.GetBuffer() == nullptr);
        // Recorded before the hold, so Count already includes a request that is being held.
        Record(r);
        if (code == holdCode.load())
            HoldUntilOpen();
    }

private:
    void Record(const CReceived& r)
    {
        std::lock_guard<std::mutex> guard(receivedLock);
        received.push_back(r);
    }
};

// Queues one request in the layout HandleMessage reads. The request ends with the function's
// scope, so on return the lock is free again; on a full ring with a running consumer the call
// blocks.
void Send(CMessage& queue, int32_t code, const CString& text, int32_t number)
{
    CMessage::CRequest request(queue, code);
    request.WriteString(text);
    request.WriteInt(number);
}

TEST(MessageQueue, ArgumentsReachTheHandlerInOrderAndAreFreedAfterReading)
{
    CTestQueue queue;
    queue.checkFreed = true;
    queue.Start();
    Send(queue, 14, u"zh-CN", 7);
    Send(queue, 26, u"", -1);
    // Count reaches 2 inside the handler, before the current code is reset. Waiting for idle as
    // well covers that step, and lets the test read the received requests without their lock.
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 2 && queue.IsIdle(); }));
    EXPECT_EQ(14, queue.received[0].code);
    EXPECT_EQ(CString(u"zh-CN"), queue.received[0].text);
    EXPECT_EQ(7, queue.received[0].number);
    EXPECT_EQ(26, queue.received[1].code);
    EXPECT_EQ(CString(u""), queue.received[1].text);
    EXPECT_EQ(-1, queue.received[1].number);
    EXPECT_TRUE(queue.bufferFreedAfterEndRead.load());
    EXPECT_EQ(26, queue.codeSeenWhileHandling.load());
    EXPECT_EQ(-1, queue.GetCurrentCode());
}

TEST(MessageQueue, BeginOnAFullRingWaitsForTheConsumerAndLosesNothing)
{
    CTestQueue queue;
    // Request 0 is held after EndRead, so the lock is free and producers can fill the ring behind
    // it.
    queue.holdCode.store(0);
    queue.Start();
    Send(queue, 0, u"held", 0);
    ASSERT_TRUE(WaitUntil([&] { return queue.holding.load(); }));
    // The held request no longer takes up a slot, so all of 1 to 256 fit without waiting and
    // number 257 is the first to find the ring full.
    for (int32_t i = 1; i <= CMessage::kRingSize; ++i)
        Send(queue, i, u"", i);
    EXPECT_EQ(CMessage::kRingSize, queue.GetPendingCount());

    std::atomic<bool> queued{false};
    std::thread producer([&] {
        Send(queue, 257, u"late", 257);
        queued.store(true);
    });
    // Gives the producer time to reach its wait; without a wait it would have set the flag by now.
    Sleep(30);
    EXPECT_FALSE(queued.load());
    queue.gateOpen.store(true);
    producer.join();
    // 258 requests in all: the held one, the 256 that filled the ring and the late one.
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 258 && queue.IsIdle(); }));
    for (int32_t i = 0; i < 258; ++i) {
        ASSERT_EQ(i, queue.received[i].code);
        ASSERT_EQ(i, queue.received[i].number);
    }
    EXPECT_EQ(CString(u"late"), queue.received[257].text);
}

TEST(MessageQueue, DiscardingKeepsTheChosenRequestsInOrderAndEmptiesTheOthers)
{
    // The request held is the ring's last entry but one, so the pending ones
    // wrap round the ring's end.
    constexpr int32_t kHeld = CMessage::kRingSize - 2;
    CTestQueue queue;
    queue.holdCode.store(kHeld);
    queue.Start();
    // Sends 255 requests, numbered 0 to 254, and only the last has the code that is held. They
    // take the slots 0 to 254.
    for (int32_t i = 0; i <= kHeld; ++i)
        Send(queue, i == kHeld ? kHeld : 1000, u"", i);
    ASSERT_TRUE(WaitUntil([&] { return queue.holding.load(); }));
    // The four go to the slots 255, 0, 1 and 2 with the codes 1, 2, 1 and 2, so one discarded and
    // one kept request lie on each side of every neighbour.
    for (int32_t i = 1; i <= 4; ++i)
        Send(queue, i % 2 == 0 ? 2 : 1, u"text", i);
    queue.DiscardPending([](int32_t code) { return code == 2; });
    // Discarded requests stay in the ring until the consumer takes them, so the count does not
    // drop.
    EXPECT_EQ(4, queue.GetPendingCount());
    queue.gateOpen.store(true);
    // 255 requests up to the held one plus the four after it make 259, which is kHeld + 5.
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == kHeld + 5 && queue.IsIdle(); }));
    const int32_t codes[] = {CMessage::kDiscardedCode, 2, CMessage::kDiscardedCode, 2};
    // The discarded requests were sent with 1 and 3 but read as 0, since their arguments are gone.
    const int32_t numbers[] = {0, 2, 0, 4};
    for (int i = 0; i < 4; ++i) {
        const CReceived& r = queue.received[kHeld + 1 + i];
        EXPECT_EQ(codes[i], r.code) << i;
        EXPECT_EQ(numbers[i], r.number) << i;
        EXPECT_EQ(CString(codes[i] == 2 ? u"text" : u""), r.text) << i;
    }
}

TEST(MessageQueue, ConsumerPostingIntoItsOwnFullRingDropsInsteadOfHanging)
{
    CTestQueue queue;
    queue.holdCode.store(0);
    std::atomic<bool> filled{false};
    std::atomic<int> beginResult{-1};
    // Runs on the consumer thread after EndRead, and waits for the test to fill the ring before it
    // posts.
    queue.workWhileHeld = [&] {
        while (!filled.load())
            Sleep(1);
        const bool queued = queue.Begin(999);
        queue.WriteString(u"dropped");
        queue.WriteInt(999);
        // Needed although Begin returned false: the lock is still held, and without End the
        // producers would stay blocked.
        queue.End();
        beginResult.store(queued ? 1 : 0);
    };
    queue.Start();
    Send(queue, 0, u"held", 0);
    ASSERT_TRUE(WaitUntil([&] { return queue.holding.load(); }));
    for (int32_t i = 1; i <= CMessage::kRingSize; ++i)
        Send(queue, i, u"", i);
    filled.store(true);
    ASSERT_TRUE(WaitUntil([&] { return beginResult.load() != -1; }));
    EXPECT_EQ(0, beginResult.load());
    queue.gateOpen.store(true);
    // Requests 0 to 256 arrive, 257 in all; the dropped 999 is not among them.
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 257 && queue.IsIdle(); }));
    for (int32_t i = 0; i <= CMessage::kRingSize; ++i)
        ASSERT_EQ(i, queue.received[i].code);
}

// A handler that throws, or that forgets EndRead, must not leave the queue lock held:
// every producer would block for ever.
TEST(MessageQueue, HandlerLeavingWithoutEndReadReleasesTheLock)
{
    struct CCase {
        const char* name;
        bool throws;
    };
    const CCase cases[] = {{"handler throws", true}, {"handler returns without EndRead", false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestQueue queue;
        // Reset sets the queue running without a thread, so the test can call Run on a thread of
        // its own and catch what the handler throws.
        queue.Reset();
        if (c.throws)
            queue.throwCode.store(1);
        else
            queue.skipEndReadCode.store(1);
        Send(queue, 1, u"first", 1);
        std::atomic<bool> threw{false};
        std::thread consumer([&] {
            try {
                queue.Run();
            } catch (const std::runtime_error&) {
                threw.store(true);
            }
        });
        // An exception leaves Run and ends the consumer, so the thread can be joined at once. In
        // the other case the loop goes on and has to be stopped first.
        if (c.throws) {
            consumer.join();
            EXPECT_TRUE(threw.load());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 1; }));
        }
        // The ring has plenty of room in both cases, so only a lock left held could block this
        // request.
        EXPECT_TRUE(FinishesWithin(10000, [&] { Send(queue, 2, u"second", 2); }));
        if (!c.throws) {
            ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 2 && queue.IsIdle(); }));
            queue.Stop();
            consumer.join();
        }
        EXPECT_EQ(-1, queue.GetCurrentCode());
    }
}

TEST(MessageQueue, StopEndsTheConsumerAndLaterPostsIntoAFullRingAreDropped)
{
    CTestQueue queue;
    queue.Start();
    Send(queue, 1, u"", 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 1 && queue.IsIdle(); }));
    queue.Stop();
    // A stopped queue still accepts requests while it has room; they stay pending because nobody
    // takes them.
    for (int32_t i = 0; i < CMessage::kRingSize; ++i)
        Send(queue, i, u"", i);
    // The ring is full and the consumer has ended, so the request is dropped instead of waiting
    // for room that would never come.
    EXPECT_TRUE(FinishesWithin(10000, [&] { Send(queue, 300, u"", 300); }));
    EXPECT_EQ(CMessage::kRingSize, queue.GetPendingCount());
}

// Between requests the consumer sleeps until one comes (a loop of short sleeps
// would take time from the threads that work meanwhile), and a request wakes it.
TEST(MessageQueue, IdleConsumerSleepsUntilARequestComes)
{
    CTestQueue queue;
    queue.Start();
    Send(queue, 1, u"", 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 1 && queue.IsIdle(); }));
    const int64_t switches = VoluntarySwitchesDuring(queue.consumerThread.load(), 200);
    // Checked on its own, because a negative result would pass the upper limit below.
    ASSERT_GE(switches, 0);
    EXPECT_LE(switches, 5);
    Send(queue, 2, u"", 2);
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 2 && queue.IsIdle(); }));
    EXPECT_EQ(2, queue.received[1].code);
    // The consumer sleeps without a time limit here, so Stop returns only if it wakes it.
    EXPECT_TRUE(FinishesWithin(10000, [&] { queue.Stop(); }));
    EXPECT_FALSE(queue.IsRunning());
}

// ---------------------------------------------------------------------------------------
// CMessageString

class CTestCommandQueue : public CMessageString, public CHoldGate {
public:
    // The gate starts open, so a Hold command stops the consumer only in tests that close it
    // first.
    CTestCommandQueue() : CHoldGate(true) {}
    ~CTestCommandQueue() override { Stop(); }

    std::mutex lock;
    std::vector<std::vector<CString>> commands;
    std::vector<std::pair<int32_t, int32_t>> moves;

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return commands.size();
    }

protected:
    void MouseMoved(int32_t x, int32_t y) override
    {
        std::lock_guard<std::mutex> guard(lock);
        moves.emplace_back(x, y);
    }

    bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                       const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                       const CString& f8) override
    {
        {
            // The lock covers only the recording; kept during the hold, it would block Count for
            // as long as the gate is closed.
            std::lock_guard<std::mutex> guard(lock);
            commands.push_back({f0, f1, f2, f3, f4, f5, f6, f7, f8});
        }
        if (f0 == u"Hold")
            HoldUntilOpen();
        return true;
    }
};

TEST(MessageStringQueue, CommandsAreSplitIntoWordArgumentsAndTheFirstSevenFields)
{
    CTestCommandQueue queue;
    queue.Start();
    queue.Post(u"OnClick;%d;%d", 12, -3);
    // Repeated on purpose: equal commands are delivered separately, whereas only the newest
    // pointer position is kept.
    queue.Post(u"OnClick;%d;%d", 12, -3);
    // The text is split after formatting, so semicolons inside an inserted string separate fields
    // too.
    queue.Post(u"%s", CString(u"cmd;1;2;3;4;5;6;7;8;9"));
    queue.Post(u"Go");
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 4; }));
    const std::vector<CString> click{u"OnClick", u"12;-3", u"12", u"-3", u"", u"", u"", u"", u""};
    EXPECT_EQ(click, queue.commands[0]);
    EXPECT_EQ(click, queue.commands[1]);
    // Arguments 8 and 9 appear only in the whole argument part, as the separate fields end with
    // the seventh.
    const std::vector<CString> many{u"cmd", u"1;2;3;4;5;6;7;8;9", u"1", u"2", u"3", u"4", u"5", u"6", u"7"};
    EXPECT_EQ(many, queue.commands[2]);
    EXPECT_EQ(CString(u"Go"), queue.commands[3][0]);
    EXPECT_EQ(CString(u""), queue.commands[3][1]);
}

TEST(MessageStringQueue, OnlyTheNewestPendingPairIsDelivered)
{
    CTestCommandQueue queue;
    queue.gateOpen.store(false);
    queue.Start();
    // Keeps the consumer inside a handler, so both pairs are stored before it can deliver either.
    queue.Post(u"Hold");
    ASSERT_TRUE(WaitUntil([&] { return queue.holding.load(); }));
    queue.SetPendingPair(1, 2);
    queue.SetPendingPair(-30, 40);
    queue.gateOpen.store(true);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(queue.lock);
        return !queue.moves.empty();
    }));
    // Leaves time for further passes of the loop, in which a second delivery would show up.
    Sleep(10);
    std::lock_guard<std::mutex> guard(queue.lock);
    ASSERT_EQ(1u, queue.moves.size());
    // The negative x also shows that its sign does not spill into y when the two share one 64-bit
    // value.
    EXPECT_EQ(std::make_pair(-30, 40), queue.moves[0]);
}

TEST(MessageStringQueue, FullRingMakesOtherThreadsWaitAndTheConsumerDrop)
{
    CTestCommandQueue queue;
    queue.gateOpen.store(false);
    std::atomic<bool> filled{false};
    std::atomic<int> ownPost{-1};
    queue.workWhileHeld = [&] {
        while (!filled.load())
            Sleep(1);
        // Posted from the handler, so on the consumer's own thread: the full ring makes it fail at
        // once.
        ownPost.store(queue.Post(u"Own") ? 1 : 0);
    };
    queue.Start();
    queue.Post(u"Hold");
    ASSERT_TRUE(WaitUntil([&] { return queue.holding.load(); }));
    // Hold has already left the ring, so 256 commands fit and each Post returns true.
    for (int i = 0; i < CMessageString::kRingSize; ++i)
        ASSERT_TRUE(queue.Post(u"N;%d", i));
    std::atomic<bool> latePosted{false};
    // Waits for room with the lock released, so the consumer can still enter its own Post
    // meanwhile.
    std::thread producer([&] {
        queue.Post(u"Late");
        latePosted.store(true);
    });
    filled.store(true);
    ASSERT_TRUE(WaitUntil([&] { return ownPost.load() != -1; }));
    EXPECT_EQ(0, ownPost.load());
    Sleep(20);
    EXPECT_FALSE(latePosted.load());
    queue.gateOpen.store(true);
    producer.join();
    // Hold, the 256 numbered commands and Late make 258; the dropped Own would be one more.
    ASSERT_TRUE(WaitUntil([&] { return queue.Count() == 258; }));
    std::lock_guard<std::mutex> guard(queue.lock);
    for (int i = 0; i < CMessageString::kRingSize; ++i) {
        ASSERT_EQ(CString(u"N"), queue.commands[1 + i][0]);
        ASSERT_EQ(FormatText(u"%d", i), queue.commands[1 + i][1]);
    }
    EXPECT_EQ(CString(u"Late"), queue.commands[257][0]);
}

// ---------------------------------------------------------------------------------------
// Several producers at once

constexpr int kProducers = 4;
// Four producers send 8000 requests to each queue, about 31 times round a ring of 256, so the
// slots are reused many times.
constexpr int kPerProducer = 2000;

TEST(QueueStress, ConcurrentProducersKeepTheirOrderAndLoseNothing)
{
    CTestQueue binary;
    CTestCommandQueue text;
    binary.Start();
    text.Start();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // p is copied because the loop changes it; the queues are captured by reference and
        // outlive the threads, which are joined below.
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                Send(binary, p, FormatText(u"p%d-%d", p, i), i);
                text.Post(u"P%d;%d", p, i);
                if (i % 64 == 0)
                    text.SetPendingPair(p, i);
            }
        });
    }
    for (std::thread& t : producers)
        t.join();
    ASSERT_TRUE(WaitUntil([&] {
        return binary.Count() == kProducers * kPerProducer && binary.IsIdle() &&
               text.Count() == kProducers * kPerProducer;
    }));

    // The next number expected from each producer. Order holds within one producer, not between
    // them: a gap, a repeat or a swap fails, such as 3 arriving where 2 is due.
    int nextBinary[kProducers] = {};
    for (const CReceived& r : binary.received) {
        ASSERT_GE(r.code, 0);
        ASSERT_LT(r.code, kProducers);
        ASSERT_EQ(nextBinary[r.code], r.number);
        ASSERT_EQ(FormatText(u"p%d-%d", r.code, r.number), r.text);
        ++nextBinary[r.code];
    }
    int nextText[kProducers] = {};
    // Only the binary queue was waited for until idle; the text consumer may still deliver a pair,
    // so its records are read under the lock.
    std::lock_guard<std::mutex> guard(text.lock);
    for (const std::vector<CString>& c : text.commands) {
        int p = -1;
        ASSERT_EQ(1, ScanText(c[0].GetString(), u"P%d", &p));
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(FormatText(u"%d", nextText[p]), c[1]);
        ++nextText[p];
    }
    // Pairs are written whole: x names a producer and y one of its multiples of 64.
    for (const auto& [x, y] : text.moves) {
        // The number of pairs is not checked, as a newer pair may replace one that was not yet
        // delivered.
        EXPECT_TRUE(x >= 0 && x < kProducers && y % 64 == 0) << x << "," << y;
    }
}

} // namespace
