#include "foundation/queues/message_queue.h"

#include <cstdio>

#include "foundation/text/text_utilities.h"
#include "foundation/threads/thread_registry.h"
#include "platform/clock.h"

namespace {

// Stores the ended state when a consumer loop is left, returning or by an exception.
// It is the loop's last touch of the queue: once Stop sees it, the owner may destroy it.
class CConsumerEnd {
public:
    explicit CConsumerEnd(std::atomic<int32_t>& state) : m_state(state) {}
    ~CConsumerEnd() { m_state.store(kConsumerEnded); }

private:
    std::atomic<int32_t>& m_state;
};

void StopConsumer(std::atomic<int32_t>& state, bool onConsumerThread)
{
    int32_t expected = kConsumerRunning;
    if (!state.compare_exchange_strong(expected, kConsumerStopping))
        return;
    if (onConsumerThread)
        return;
    while (state.load() != kConsumerEnded)
        Sleep(1);
}

} // namespace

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

void CMessage::Reset()
{
    m_writeCount.store(0);
    m_readCount.store(0);
    m_busy.store(false);
    m_state.store(kConsumerRunning);
}

void CMessage::Start()
{
    Reset();
    StartRegisteredThread(&CMessage::ThreadProc, this);
}

int32_t CMessage::ThreadProc(void* queue)
{
    static_cast<CMessage*>(queue)->Run();
    return 0;
}

void CMessage::Stop()
{
    StopConsumer(m_state, IsConsumerThread());
}

bool CMessage::IsConsumerThread() const
{
    return m_hasConsumer.load() && pthread_equal(m_consumer, pthread_self());
}

bool CMessage::IsIdle() const
{
    return m_writeCount.load() == m_readCount.load() && !m_busy.load();
}

int32_t CMessage::GetPendingCount() const
{
    return static_cast<int32_t>(m_writeCount.load() - m_readCount.load());
}

bool CMessage::Begin(int32_t code, int32_t)
{
    m_lock.Enter();
    while (m_writeCount.load() - m_readCount.load() >= static_cast<uint32_t>(kRingSize)) {
        if (IsConsumerThread() || m_state.load() == kConsumerEnded) {
            std::fprintf(stderr, "Request queue full: request %d dropped.\n", code);
            m_discard.code = code;
            m_discard.arguments.Open(u"", CMyFile::kOpenMemory);
            m_writing = &m_discard;
            return false;
        }
        m_lock.Leave();
        Sleep(1);
        m_lock.Enter();
    }
    CEntry& entry = m_entries[m_writeCount.load() % kRingSize];
    entry.code = code;
    const bool opened = entry.arguments.Open(u"", CMyFile::kOpenMemory);
    m_writing = &entry;
    m_writeCount.fetch_add(1);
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
    if (m_writing == &m_discard)
        m_discard.arguments.Close();
    m_writing = nullptr;
    m_lock.Leave();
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
    m_reading->arguments.Close();
    m_reading = nullptr;
    m_lock.Leave();
}

void CMessage::OnIdle() {}

void CMessage::Run()
{
    m_consumer = pthread_self();
    m_hasConsumer.store(true);
    CConsumerEnd end(m_state);
    if (m_state.load() != kConsumerRunning)
        return;

    // Ends the handling of one request however the handler leaves: the lock is released
    // unless the handler has done so through EndRead.
    struct CHandling {
        CMessage& queue;
        ~CHandling()
        {
            queue.EndRead();
            queue.m_currentCode.store(-1);
            queue.m_busy.store(false);
        }
    };

    for (;;) {
        m_lock.Enter();
        while (m_writeCount.load() != m_readCount.load()) {
            CEntry& entry = m_entries[m_readCount.load() % kRingSize];
            m_busy.store(true);
            m_readCount.fetch_add(1);
            entry.arguments.SeekToBegin();
            m_reading = &entry;
            m_currentCode.store(entry.code);
            {
                CHandling handling{*this};
                HandleMessage();
            }
            m_lock.Enter();
        }
        m_lock.Leave();
        OnIdle();
        Sleep(1);
        if (m_state.load() != kConsumerRunning)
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

void CMessageString::Reset()
{
    m_writeCount.store(0);
    m_readCount.store(0);
    m_pairPending.store(false);
    m_state.store(kConsumerRunning);
}

void CMessageString::Start()
{
    Reset();
    StartRegisteredThread(&CMessageString::ThreadProc, this);
}

int32_t CMessageString::ThreadProc(void* queue)
{
    static_cast<CMessageString*>(queue)->Run();
    return 0;
}

void CMessageString::Stop()
{
    StopConsumer(m_state, IsConsumerThread());
}

bool CMessageString::IsConsumerThread() const
{
    return m_hasConsumer.load() && pthread_equal(m_consumer, pthread_self());
}

int32_t CMessageString::GetPendingCount() const
{
    return static_cast<int32_t>(m_writeCount.load() - m_readCount.load());
}

bool CMessageString::PostText(const CString& command)
{
    CCriticalSectionLock guard(m_lock);
    while (m_writeCount.load() - m_readCount.load() >= static_cast<uint32_t>(kRingSize)) {
        if (IsConsumerThread() || m_state.load() == kConsumerEnded) {
            const CStringA text = ToUtf8(command);
            std::fprintf(stderr, "Command queue full: \"%s\" dropped.\n", text.GetString());
            return false;
        }
        m_lock.Leave();
        Sleep(1);
        m_lock.Enter();
    }
    m_ring[m_writeCount.load() % kRingSize] = command;
    m_writeCount.fetch_add(1);
    return true;
}

void CMessageString::SetPendingPair(int32_t x, int32_t y)
{
    const uint64_t pair = static_cast<uint64_t>(static_cast<uint32_t>(x)) |
                          (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
    m_pendingPair.store(pair);
    m_pairPending.store(true);
}

void CMessageString::MouseMoved(int32_t, int32_t) {}

bool CMessageString::HandleCommand(const CString&, const CString&, const CString&, const CString&,
                                   const CString&, const CString&, const CString&, const CString&,
                                   const CString&)
{
    return true;
}

void CMessageString::OnIdle() {}

void CMessageString::Run()
{
    m_consumer = pthread_self();
    m_hasConsumer.store(true);
    CConsumerEnd end(m_state);
    while (m_state.load() == kConsumerRunning) {
        // Cleared before the pair is read: a pair stored meanwhile is delivered next.
        if (m_pairPending.exchange(false)) {
            const uint64_t pair = m_pendingPair.load();
            MouseMoved(static_cast<int32_t>(static_cast<uint32_t>(pair)),
                       static_cast<int32_t>(static_cast<uint32_t>(pair >> 32)));
        }
        for (;;) {
            CString fields[10];
            {
                CCriticalSectionLock guard(m_lock);
                if (m_writeCount.load() == m_readCount.load())
                    break;
                CString& slot = m_ring[m_readCount.load() % kRingSize];
                SplitFields(slot, u';', fields);
                slot.Empty();
                m_readCount.fetch_add(1);
            }
            HandleCommand(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
                          fields[7], fields[8]);
        }
        OnIdle();
        Sleep(1);
    }
}
