// The two request queues of the program's worker threads: CMessage, a ring of
// binary requests (a code and a stream of arguments), and CMessageString, a ring
// of ";"-separated command texts. Each is consumed by one thread, the one Start
// begins (or a caller that runs Run itself); CConsumerRing holds what the two
// share: the ring's counters and lock, and the consumer's start and stop.
//
// Any thread may produce. A producer that finds the ring full waits for the
// consumer to take a request, except where that wait could never end (on the
// consumer's own thread, or once no consumer runs): the request is then dropped
// and reported on stderr. Stop waits for the consumer to end (never on the
// consumer's own thread); owners stop their queue before they go. Between
// passes the consumer sleeps until a request (or a stop) wakes it; only the
// command queue also wakes every millisecond, for its idle work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>

#include "foundation/stream/object_stream.h"
#include "platform/critical_section.h"
#include "platform/format.h"
#include "platform/wide_string.h"

// States of a queue's consumer loop.
enum EConsumerState : int32_t {
    kConsumerEnded = 0,
    kConsumerRunning = 1,
    kConsumerStopping = 2,
};

// A ring of kRingSize entries and the one thread that consumes it: the start, the
// stop handshake and the producers' wait for room. The entries themselves belong to
// the derived queue, which also runs the consumer loop (Run) and stops itself in its
// destructor, while its loop can still reach its members.
class CConsumerRing {
public:
    static constexpr int32_t kRingSize = 256;

    CConsumerRing(const CConsumerRing&) = delete;
    CConsumerRing& operator=(const CConsumerRing&) = delete;

    // Counts to zero, the queue's own state cleared (OnReset), running set; then starts
    // the consumer thread through the thread registry.
    void Start();
    // Start without the thread: for a consumer loop that the caller runs itself.
    void Reset();
    // Asks the consumer to stop and waits until it has finished its pass and ended.
    // Does nothing when no consumer runs; does not wait on the consumer's own thread.
    void Stop();
    bool IsRunning() const { return m_state.load() == kConsumerRunning; }
    int32_t GetPendingCount() const;

    // The consumer loop; the thread started by Start runs it. It holds a CConsumerScope
    // for as long as it runs and leaves once IsRunning is false.
    virtual void Run() = 0;

protected:
    CConsumerRing() = default;
    virtual ~CConsumerRing() = default;

    // Clears the derived queue's own state; Reset calls it before it sets running.
    virtual void OnReset() {}

    // Held by Run: records the calling thread as the consumer and, when the loop is
    // left (returning or by an exception), stores the ended state. That store is the
    // loop's last touch of the queue: once Stop sees it, the owner may destroy it.
    class CConsumerScope {
    public:
        explicit CConsumerScope(CConsumerRing& ring);
        ~CConsumerScope();
        CConsumerScope(const CConsumerScope&) = delete;
        CConsumerScope& operator=(const CConsumerScope&) = delete;

    private:
        CConsumerRing& m_ring;
    };

    // With m_lock held: waits, leaving the lock meanwhile, until the ring has room.
    // False, at once, when the wait could never end: the ring is full and the caller is
    // the consumer, or no consumer runs. The lock is held again on return.
    bool WaitForRoom();
    // Wakes the consumer's sleep between passes (a request was queued). Any thread.
    void WakeConsumer();
    // The consumer's sleep between passes: until WakeConsumer or Stop, or at most
    // `milliseconds` (kSleepUntilWoken: no limit). A wake that came since the last
    // sleep ends it at once.
    static constexpr uint32_t kSleepUntilWoken = UINT32_MAX;
    void SleepUntilWoken(uint32_t milliseconds);
    bool HasPending() const { return m_writeCount.load() != m_readCount.load(); }
    // The ring indices of the next entry to write and to read.
    int32_t WriteIndex() const { return static_cast<int32_t>(m_writeCount.load() % kRingSize); }
    int32_t ReadIndex() const { return static_cast<int32_t>(m_readCount.load() % kRingSize); }
    void CountWritten() { m_writeCount.fetch_add(1); }
    void CountRead() { m_readCount.fetch_add(1); }
    bool IsConsumerThread() const;

    // Producers hold it while they write an entry, the consumer while it takes one.
    CCriticalSection m_lock;

private:
    static int32_t ThreadProc(void* ring);

    std::atomic<uint32_t> m_writeCount{0};
    std::atomic<uint32_t> m_readCount{0};
    // The running handshake: Start sets running, Stop asks for stopping and waits for
    // ended, which the consumer loop stores as its very last action however it leaves
    // (an exception included). Ended also tells producers that nobody will make room.
    std::atomic<int32_t> m_state{kConsumerEnded};
    std::atomic<bool> m_hasConsumer{false};
    pthread_t m_consumer{};
    // The consumer's wake-up: set by WakeConsumer and Stop, cleared by the sleep
    // it ends.
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

// A consumer thread with a ring of 256 binary requests: an integer code plus a memory
// stream of arguments.
//
// A producer holds the queue lock from Begin to End, so a request's code and arguments
// reach the consumer all at once. The consumer holds the lock from taking a request
// until the handler calls EndRead, so no producer begins a request while the handler
// reads its arguments; the handler's work then runs without the lock.
class CMessage : public CConsumerRing {
public:
    struct CEntry {
        int32_t code = 0;
        CMyFile arguments;
    };

    // Begin, the writes and End in one scope: End runs however the scope is left.
    class CRequest {
    public:
        CRequest(CMessage& queue, int32_t code) : m_queue(queue) { m_queue.Begin(code); }
        ~CRequest() { m_queue.End(); }
        CRequest(const CRequest&) = delete;
        CRequest& operator=(const CRequest&) = delete;
        void WriteString(const CString& text) { m_queue.WriteString(text); }
        void Write(const void* data, int32_t size) { m_queue.Write(data, size); }
        void WriteInt(int32_t value) { m_queue.WriteInt(value); }

    private:
        CMessage& m_queue;
    };

    CMessage();
    ~CMessage() override;

    // No request pending and none being handled.
    bool IsIdle() const;

    // Producer side. Begin enters the lock (kept until End) and starts a request; while
    // 256 requests are pending it waits, with the lock released, for the consumer to take
    // one. On the consumer's own thread, or when no consumer runs, such a wait could never
    // end: the request is then written to a scratch entry and dropped (reported on
    // stderr), and Begin returns false. `unused` is accepted for callers that pass it.
    bool Begin(int32_t code, int32_t unused = 0);
    void WriteString(const CString& text);
    void Write(const void* data, int32_t size);
    void WriteInt(int32_t value) { Write(&value, sizeof value); }
    void End();

    // Consumer side, for HandleMessage: the request's arguments, rewound to the start.
    CMyFile& GetArguments();
    CString ReadString();
    int32_t Read(void* data, int32_t size);
    int32_t ReadInt();
    // Frees the request's arguments and leaves the lock. Called once by the handler,
    // after reading and before the work; a second call does nothing.
    void EndRead();
    // The code of the request being handled, -1 otherwise.
    int32_t GetCurrentCode() const { return m_currentCode.load(); }
    // The code a discarded request carries: its handler takes it without effect.
    static constexpr int32_t kDiscardedCode = -1;
    // Discards every pending request whose code keep refuses (its arguments
    // freed, its code kDiscardedCode); the kept ones stay in their order. Any
    // thread but a handler that still holds the lock (call it after EndRead).
    void DiscardPending(const std::function<bool(int32_t code)>& keep);

    // The consumer loop; the thread started by Start runs it.
    void Run() override;

protected:
    // Clears busy.
    void OnReset() override;
    // After every pass of the consumer loop; a pass follows each wake (requests
    // queued, or a stop), not the clock.
    virtual void OnIdle();
    // Handles the current request: reads its arguments, calls EndRead, does the work.
    // A handler that returns or throws without calling EndRead has it called for it, so
    // the lock is never left held.
    virtual void HandleMessage() = 0;

private:
    // Takes the next request and hands it to HandleMessage; entered with m_lock held,
    // which the handler leaves through EndRead.
    void HandleNext();

    CEntry m_entries[kRingSize];
    CEntry m_discard;
    CEntry* m_writing = nullptr;
    CEntry* m_reading = nullptr;
    std::atomic<bool> m_busy{false};
    std::atomic<int32_t> m_currentCode{-1};
};

// A consumer thread with a ring of 256 text commands in the ";"-separated form of the UI
// command texts, plus a pending pointer position of which only the newest is delivered.
class CMessageString : public CConsumerRing {
public:
    CMessageString();
    ~CMessageString() override;

    // Formats a command and appends it to the ring. With 256 commands pending the poster
    // waits until the consumer has taken one; on the consumer's own thread, or when no
    // consumer runs, it reports the command on stderr and drops it. True when queued.
    template <class... Args>
    bool Post(const char16_t* format, const Args&... args)
    {
        return PostText(FormatText(format, args...));
    }
    bool PostText(const CString& command);

    // Stores a pointer position; the consumer passes the newest one to MouseMoved.
    void SetPendingPair(int32_t x, int32_t y);

    // The consumer loop; the thread started by Start runs it.
    void Run() override;

protected:
    // Clears the pending pair.
    void OnReset() override;
    // The newest pending pointer position.
    virtual void MouseMoved(int32_t x, int32_t y);
    // One command: f0 the command word, f1 the whole argument part, f2 .. f8 the first
    // seven arguments. Runs without the queue lock. The result is not used.
    virtual bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                               const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                               const CString& f8);
    // After every pass of the loop: at least every millisecond, and at once when a
    // command or a pointer position comes.
    virtual void OnIdle();

private:
    // Delivers the pending pair, if any, to MouseMoved.
    void DeliverPendingPair();
    // Takes the next command and splits it into fields; false when none is pending.
    bool TakeCommand(CString (&fields)[10]);

    CString m_ring[kRingSize];
    // x in the low and y in the high 32 bits, so that a pair is never seen half-written.
    std::atomic<uint64_t> m_pendingPair{0};
    std::atomic<bool> m_pairPending{false};
};
