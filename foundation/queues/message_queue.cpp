/*
 * Passes requests from producer threads to one consumer through a ring addressed by two counters,
 * whose difference is the number pending. Both queues write and take entries under m_lock, and a
 * full ring makes producers wait in WaitForRoom until the consumer counts an entry as read. Once a
 * request is in the ring, WakeConsumer sets a flag that lasts until the next sleep, and the
 * consumer empties the ring before it sleeps again. Reset has to come before the loop runs, and
 * the state then goes from running to ended, by way of stopping when Stop asks for it.
 */
#include "foundation/queues/message_queue.h"

#include <chrono>
#include <cstdio>

#include "foundation/text/text_utilities.h"
#include "foundation/threads/thread_registry.h"
#include "platform/clock.h"

// ---------------------------------------------------------------------------------------
// CConsumerRing

void CConsumerRing::Reset()
{
    m_writeCount.store(0);
    m_readCount.store(0);
    OnReset();
    m_state.store(kConsumerRunning);
}

void CConsumerRing::Start()
{
    // Running is set before the thread exists, so a Stop right after Start waits for the new
    // thread to pass through Run and store ended.
    Reset();
    StartRegisteredThread(&CConsumerRing::ThreadProc, this);
}

int32_t CConsumerRing::ThreadProc(void* ring)
{
    static_cast<CConsumerRing*>(ring)->Run();
    return 0;
}

void CConsumerRing::Stop()
{
    // Only the call that turns running into stopping goes on; later ones return at once, so a
    // derived and a base destructor can both call Stop.
    int32_t expected = kConsumerRunning;
    if (!m_state.compare_exchange_strong(expected, kConsumerStopping))
        return;
    WakeConsumer();
    if (IsConsumerThread())
        return;
    while (m_state.load() != kConsumerEnded)
        Sleep(1);
}

bool CConsumerRing::IsConsumerThread() const
{
    return m_hasConsumer.load() && pthread_equal(m_consumer, pthread_self());
}

int32_t CConsumerRing::GetPendingCount() const
{
    // Unsigned subtraction stays right when the counters overflow: 2 written and 4294967294 read
    // give 4 pending.
    return static_cast<int32_t>(m_writeCount.load() - m_readCount.load());
}

bool CConsumerRing::WaitForRoom()
{
    while (m_writeCount.load() - m_readCount.load() >= static_cast<uint32_t>(kRingSize)) {
        if (IsConsumerThread() || m_state.load() == kConsumerEnded)
            return false;
        // The consumer needs the lock to take an entry, so sleeping with it held would keep the
        // ring full. Another producer may use the room first, hence the loop.
        m_lock.Leave();
        Sleep(1);
        m_lock.Enter();
    }
    return true;
}

void CConsumerRing::WakeConsumer()
{
    std::lock_guard<std::mutex> guard(m_wakeLock);
    // Remembers a wake that comes between the consumer's last look at the ring and its sleep,
    // where a notification alone would be lost.
    m_woken = true;
    m_wake.notify_one();
}

void CConsumerRing::SleepUntilWoken(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    const auto woken = [this] { return m_woken; };
    if (milliseconds == kSleepUntilWoken)
        m_wake.wait(lock, woken);
    else
        m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), woken);
    m_woken = false;
}

CConsumerRing::CConsumerScope::CConsumerScope(CConsumerRing& ring) : m_ring(ring)
{
    m_ring.m_consumer = pthread_self();
    m_ring.m_hasConsumer.store(true);
}

CConsumerRing::CConsumerScope::~CConsumerScope()
{
    m_ring.m_state.store(kConsumerEnded);
}

// ---------------------------------------------------------------------------------------
// CMessage

CMessage::CMessage() = default;

CMessage::~CMessage()
{
    // Owners stop the queue before their handler goes; this only catches a forgotten stop.
    Stop();
    for (CEntry& entry : m_entries)
        entry.arguments.Close();
    m_discard.arguments.Close();
}

void CMessage::OnReset()
{
    m_busy.store(false);
}

bool CMessage::IsIdle() const
{
    // Pending is read before busy, and HandleNext sets busy before it counts the entry as read, so
    // a request on its way to the handler is not mistaken for idle.
    return !HasPending() && !m_busy.load();
}

bool CMessage::Begin(int32_t code, int32_t)
{
    // Left only in End, so a Begin needs its End on the same thread even when it returns false.
    m_lock.Enter();
    if (!WaitForRoom()) {
        std::fprintf(stderr, "Request queue full: request %d dropped.\n", code);
        m_discard.code = code;
        m_discard.arguments.Open(u"", CMyFile::kOpenMemory);
        m_writing = &m_discard;
        return false;
    }
    CEntry& entry = m_entries[WriteIndex()];
    entry.code = code;
    const bool opened = entry.arguments.Open(u"", CMyFile::kOpenMemory);
    m_writing = &entry;
    // Counted before its arguments are written; the consumer cannot take it until End leaves the
    // lock.
    CountWritten();
    return opened;
}

void CMessage::WriteString(const CString& text)
{
    if (m_writing)
        m_writing->arguments.WriteString(text);
}

void CMessage::Write(const void* data, int32_t size)
{
    if (m_writing && size > 0)
        m_writing->arguments.Write(data, static_cast<uint32_t>(size));
}

void CMessage::End()
{
    const bool queued = m_writing != nullptr && m_writing != &m_discard;
    if (m_writing == &m_discard)
        m_discard.arguments.Close();
    m_writing = nullptr;
    m_lock.Leave();
    if (queued)
        WakeConsumer();
}

CMyFile& CMessage::GetArguments()
{
    return m_reading ? m_reading->arguments : m_discard.arguments;
}

CString CMessage::ReadString()
{
    CString text;
    if (m_reading)
        m_reading->arguments.ReadString(text);
    return text;
}

int32_t CMessage::Read(void* data, int32_t size)
{
    if (!m_reading || size <= 0)
        return 0;
    return static_cast<int32_t>(m_reading->arguments.Read(data, static_cast<uint32_t>(size)));
}

int32_t CMessage::ReadInt()
{
    int32_t value = 0;
    Read(&value, sizeof value);
    return value;
}

void CMessage::EndRead()
{
    if (!m_reading)
        return;
    // Closed before the lock is left: the entry already counts as read, so a producer may reuse it
    // from then on.
    m_reading->arguments.Close();
    m_reading = nullptr;
    m_lock.Leave();
}

void CMessage::DiscardPending(const std::function<bool(int32_t code)>& keep)
{
    m_lock.Enter();
    const int32_t pending = GetPendingCount();
    for (int32_t i = 0; i < pending; ++i) {
        // The index wraps: with ReadIndex at 255, the second pending entry is at (255 + 1) % 256 =
        // 0.
        CEntry& entry = m_entries[(ReadIndex() + i) % kRingSize];
        if (entry.code == kDiscardedCode || keep(entry.code))
            continue;
        // The entry keeps its place and still counts as pending; reopened empty, it gives the
        // handler an empty string and 0.
        entry.code = kDiscardedCode;
        entry.arguments.Open(u"", CMyFile::kOpenMemory);
    }
    m_lock.Leave();
}

void CMessage::OnIdle() {}

void CMessage::HandleNext()
{
    // Ends the handling of one request however the handler leaves: the lock is released
    // unless the handler has done so through EndRead.
    struct CHandling {
        CMessage& queue;
        ~CHandling()
        {
            // Busy is cleared last, so whoever sees the queue idle also finds the current code
            // back at -1.
            queue.EndRead();
            queue.m_currentCode.store(-1);
            queue.m_busy.store(false);
        }
    };

    CEntry& entry = m_entries[ReadIndex()];
    m_busy.store(true);
    // Gives the slot back before it is read, so 256 more requests fit while one is handled; the
    // lock keeps producers off it until EndRead.
    CountRead();
    entry.arguments.SeekToBegin();
    m_reading = &entry;
    m_currentCode.store(entry.code);
    CHandling handling{*this};
    HandleMessage();
}

void CMessage::Run()
{
    CConsumerScope scope(*this);
    if (!IsRunning())
        return;
    for (;;) {
        m_lock.Enter();
        while (HasPending()) {
            HandleNext();
            m_lock.Enter();
        }
        m_lock.Leave();
        OnIdle();
        if (!IsRunning())
            return;
        SleepUntilWoken(kSleepUntilWoken);
        if (!IsRunning())
            return;
    }
}

// ---------------------------------------------------------------------------------------
// CMessageString

CMessageString::CMessageString() = default;

CMessageString::~CMessageString()
{
    Stop();
}

void CMessageString::OnReset()
{
    m_pairPending.store(false);
}

bool CMessageString::PostText(const CString& command)
{
    CCriticalSectionLock guard(m_lock);
    if (!WaitForRoom()) {
        const CStringA text = ToUtf8(command);
        std::fprintf(stderr, "Command queue full: \"%s\" dropped.\n", text.GetString());
        return false;
    }
    m_ring[WriteIndex()] = command;
    CountWritten();
    guard.Leave();
    WakeConsumer();
    return true;
}

void CMessageString::SetPendingPair(int32_t x, int32_t y)
{
    // x goes through uint32_t so that a negative one does not fill y's half with sign bits: (-30,
    // 40) becomes 0x00000028FFFFFFE2.
    const uint64_t pair = static_cast<uint64_t>(static_cast<uint32_t>(x)) |
                          (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
    m_pendingPair.store(pair);
    m_pairPending.store(true);
    WakeConsumer();
}

void CMessageString::MouseMoved(int32_t, int32_t) {}

bool CMessageString::HandleCommand(const CString&, const CString&, const CString&, const CString&,
                                   const CString&, const CString&, const CString&, const CString&,
                                   const CString&)
{
    return true;
}

void CMessageString::OnIdle() {}

void CMessageString::DeliverPendingPair()
{
    // Cleared before the pair is read: a pair stored meanwhile is delivered next.
    if (!m_pairPending.exchange(false))
        return;
    const uint64_t pair = m_pendingPair.load();
    MouseMoved(static_cast<int32_t>(static_cast<uint32_t>(pair)),
               static_cast<int32_t>(static_cast<uint32_t>(pair >> 32)));
}

bool CMessageString::TakeCommand(CString (&fields)[10])
{
    CCriticalSectionLock guard(m_lock);
    if (!HasPending())
        return false;
    CString& slot = m_ring[ReadIndex()];
    // Split under the lock, because CountRead hands the slot back to the producers.
    SplitFields(slot, u';', fields);
    slot.Empty();
    CountRead();
    return true;
}

void CMessageString::Run()
{
    CConsumerScope scope(*this);
    while (IsRunning()) {
        DeliverPendingPair();
        for (;;) {
            CString fields[10];
            if (!TakeCommand(fields))
                break;
            // The tenth field is not passed on, so arguments after the seventh are reached only
            // through f1.
            HandleCommand(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                          fields[7], fields[8]);
        }
        OnIdle();
        SleepUntilWoken(1);
    }
}
