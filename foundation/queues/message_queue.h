#pragma once

#include <atomic>
#include <cstdint>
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

// A consumer thread with a ring of 256 binary requests: an integer code plus a memory
// stream of arguments.
//
// A producer holds the queue lock from Begin to End, so a request's code and arguments
// reach the consumer all at once. The consumer holds the lock from taking a request
// until the handler calls EndRead, so no producer begins a request while the handler
// reads its arguments; the handler's work then runs without the lock.
class CMessage {
public:
    static constexpr int32_t kRingSize = 256;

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
    virtual ~CMessage();

    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Counts to zero, running set, busy clear; starts the consumer thread through the
    // thread registry.
    void Start();
    // Start without the thread: for a consumer loop that the caller runs itself.
    void Reset();
    // Asks the consumer to stop and waits until it has finished its pass and ended.
    // Does nothing when no consumer runs; does not wait on the consumer's own thread.
    void Stop();
    bool IsRunning() const { return m_state.load() == kConsumerRunning; }
    // No request pending and none being handled.
    bool IsIdle() const;
    int32_t GetPendingCount() const;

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

    // The consumer loop; the thread started by Start runs it.
    void Run();

protected:
    // After every pass of the consumer loop.
    virtual void OnIdle();
    // Handles the current request: reads its arguments, calls EndRead, does the work.
    // A handler that returns or throws without calling EndRead has it called for it, so
    // the lock is never left held.
    virtual void HandleMessage() = 0;

private:
    static int32_t ThreadProc(void* queue);
    bool IsConsumerThread() const;

    CEntry m_entries[kRingSize];
    CEntry m_discard;
    CEntry* m_writing = nullptr;
    CEntry* m_reading = nullptr;
    std::atomic<uint32_t> m_writeCount{0};
    std::atomic<uint32_t> m_readCount{0};
    CCriticalSection m_lock;
    // The running handshake: Start sets running, Stop asks for stopping and waits for
    // ended, which the consumer loop stores as its very last action however it leaves
    // (an exception included). Ended also tells producers that nobody will make room.
    std::atomic<int32_t> m_state{kConsumerEnded};
    std::atomic<bool> m_busy{false};
    std::atomic<int32_t> m_currentCode{-1};
    std::atomic<bool> m_hasConsumer{false};
    pthread_t m_consumer{};
};

// A consumer thread with a ring of 256 text commands in the ";"-separated form of the UI
// command texts, plus a pending pointer position of which only the newest is delivered.
class CMessageString {
public:
    static constexpr int32_t kRingSize = 256;

    CMessageString();
    virtual ~CMessageString();

    CMessageString(const CMessageString&) = delete;
    CMessageString& operator=(const CMessageString&) = delete;

    // Counts to zero, pending pair cleared, running set; starts the consumer thread.
    void Start();
    // Start without the thread: for a consumer loop that the caller runs itself.
    void Reset();
    // Asks the consumer to stop and waits until it has ended. Does nothing when no
    // consumer runs; does not wait on the consumer's own thread.
    void Stop();
    bool IsRunning() const { return m_state.load() == kConsumerRunning; }
    int32_t GetPendingCount() const;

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
    void Run();

protected:
    // The newest pending pointer position.
    virtual void MouseMoved(int32_t x, int32_t y);
    // One command: f0 the command word, f1 the whole argument part, f2 .. f8 the first
    // seven arguments. Runs without the queue lock. The result is not used.
    virtual bool HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                               const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                               const CString& f8);
    // After every pass of the loop.
    virtual void OnIdle();

private:
    static int32_t ThreadProc(void* queue);
    bool IsConsumerThread() const;

    CString m_ring[kRingSize];
    std::atomic<uint32_t> m_writeCount{0};
    std::atomic<uint32_t> m_readCount{0};
    // x in the low and y in the high 32 bits, so that a pair is never seen half-written.
    std::atomic<uint64_t> m_pendingPair{0};
    std::atomic<bool> m_pairPending{false};
    CCriticalSection m_lock;
    // The running handshake, as for CMessage.
    std::atomic<int32_t> m_state{kConsumerEnded};
    std::atomic<bool> m_hasConsumer{false};
    pthread_t m_consumer{};
};
