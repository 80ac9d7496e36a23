#include "foundation/threads/background_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "foundation/threads/thread_registry.h"
#include "platform/clock.h"

// ---------------------------------------------------------------------------------------
// CUpdateUrgency

namespace {

// Keeps the request count far from overflow without changing count mod 3, so that the
// slot arithmetic goes on working after any number of requests.
constexpr int32_t kCountFold = 0x30000000; // a multiple of 3
constexpr int32_t kCountLimit = 0x70000000;

EUpdateUrgency RunUrgencyOf(EUpdateUrgency stored)
{
    switch (stored) {
    case UpdateUrgencyDraft:
    case UpdateUrgencyDragPreview:
    case UpdateUrgencyBurst:
        return UpdateUrgencyDraft;
    case UpdateUrgencyFull:
        return UpdateUrgencyFull;
    default:
        return UpdateUrgencyNone;
    }
}

} // namespace

CUpdateUrgency::CUpdateUrgency() = default;

uint32_t CUpdateUrgency::Now() const
{
    return m_tickSource ? m_tickSource() : GetTickCount();
}

void CUpdateUrgency::SetTickSource(TickSource source)
{
    std::lock_guard<std::mutex> guard(m_historyLock);
    m_tickSource = std::move(source);
}

void CUpdateUrgency::Record(EUpdateUrgency u, uint32_t now)
{
    const int32_t slot = m_count % 3;
    ++m_count;
    if (m_count >= kCountLimit)
        m_count -= kCountFold;
    m_history[slot] = {u, now};
}

EUpdateUrgency CUpdateUrgency::Push(EUpdateUrgency u)
{
    if (u == UpdateUrgencyPassThrough)
        return UpdateUrgencyPassThrough;

    std::lock_guard<std::mutex> guard(m_historyLock);
    const uint32_t now = Now();
    const bool endsADrag = u == UpdateUrgencyFull && m_lastRequest == UpdateUrgencyDragPreview;
    m_lastRequest = u;
    Record(u, now);
    CEntry& newest = m_history[(m_count + 2) % 3];
    if (m_count >= 3 && !endsADrag) {
        const uint32_t mid = m_history[(m_count + 1) % 3].tick;
        const uint32_t old = m_history[m_count % 3].tick;
        if (mid - old < kBurstGap && now - mid < kBurstGap)
            newest.urgency = UpdateUrgencyBurst;
    }
    return RunUrgencyOf(newest.urgency);
}

uint32_t CUpdateUrgency::QuietBeforeUpgrade() const
{
    if (m_count == 0)
        return 0;
    const CEntry& newest = m_history[(m_count + 2) % 3];
    switch (newest.urgency) {
    case UpdateUrgencyFull:
        return 0;
    case UpdateUrgencyDragPreview:
        return kIdleAfterDragPreview;
    default:
        return kIdleAfterDraft;
    }
}

EUpdateUrgency CUpdateUrgency::PollIdle()
{
    std::lock_guard<std::mutex> guard(m_historyLock);
    const uint32_t quiet = QuietBeforeUpgrade();
    if (quiet == 0)
        return UpdateUrgencyNone;
    const uint32_t now = Now();
    if (now - m_history[(m_count + 2) % 3].tick < quiet)
        return UpdateUrgencyNone;
    Record(UpdateUrgencyFull, now);
    return UpdateUrgencyFull;
}

uint32_t CUpdateUrgency::TimeUntilIdleUpgrade() const
{
    std::lock_guard<std::mutex> guard(m_historyLock);
    const uint32_t quiet = QuietBeforeUpgrade();
    if (quiet == 0)
        return kNoIdleUpgrade;
    const uint32_t since = Now() - m_history[(m_count + 2) % 3].tick;
    const uint32_t left = since < quiet ? quiet - since : 0;
    return m_tickSource ? std::min<uint32_t>(left, 1) : left;
}

int32_t CUpdateUrgency::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_historyLock);
    return m_count;
}

CUpdateUrgency::CEntry CUpdateUrgency::GetRecent(int k) const
{
    std::lock_guard<std::mutex> guard(m_historyLock);
    return m_history[((m_count - 1 - k) % 3 + 3) % 3];
}

// ---------------------------------------------------------------------------------------
// CBackgroundThreadBase

CBackgroundThreadBase::CBackgroundThreadBase() = default;

CBackgroundThreadBase::~CBackgroundThreadBase()
{
    Stop();
}

void CBackgroundThreadBase::Start()
{
    if (m_started.exchange(true))
        return;
    StartRegisteredThread(&CBackgroundThreadBase::BackgroundThreadProc, this);
}

int32_t CBackgroundThreadBase::BackgroundThreadProc(void* worker)
{
    auto* self = static_cast<CBackgroundThreadBase*>(worker);
    // Workers yield to the user-interface thread through a higher nice value of
    // their own thread; they keep the normal scheduling class, so that on a
    // loaded machine they still get their share of time.
    if (self->m_lowestPriority.load())
        LowerThreadPriority(kWorkerNiceStep);
    self->OnThreadStart();
    self->Run();
    return 1;
}

void CBackgroundThreadBase::LowerThreadPriority(int step)
{
    // On Linux the nice value belongs to the thread (its tid), not the process.
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, tid, std::min(current + step, 19));
}

bool CBackgroundThreadBase::IsWorkerThread() const
{
    return m_hasThread.load() && pthread_equal(m_thread, pthread_self());
}

void CBackgroundThreadBase::Run()
{
    m_thread = pthread_self();
    m_hasThread.store(true);
    for (;;) {
        EUpdateUrgency urgency = UpdateUrgencyNone;
        int32_t remembered = 0;
        {
            std::lock_guard<std::mutex> guard(m_requestLock);
            remembered = TakeRequest(urgency);
        }
        if (remembered != 0) {
            Process(urgency);
            EndJob();
            AfterProcess(remembered);
        }
        OnIdle();
        std::unique_lock<std::mutex> lock(m_requestLock);
        if (m_stop.load()) {
            // Announced under the lock: Stop's waiter returns (and the owner may
            // destroy the worker) only once this thread has let go of it.
            m_stopped.store(true);
            m_changed.notify_all();
            return;
        }
        WaitForWork(lock);
    }
}

int32_t CBackgroundThreadBase::TakeRequest(EUpdateUrgency& urgency)
{
    // Taking a request, clearing interrupt and setting busy happen together under
    // the request lock: a Notify lands either before (and is taken now) or after
    // (and interrupts the job, leaving its request pending); a Pause either sees
    // busy and waits, or is seen here and no job starts.
    if (m_pause.load())
        return 0;
    int32_t remembered = 0;
    if (m_pending != 0) {
        urgency = m_pendingUrgency;
        remembered = m_pending;
        m_pending = 0;
    } else {
        urgency = m_urgency.PollIdle();
        if (urgency != UpdateUrgencyNone)
            remembered = 1;
    }
    if (remembered != 0) {
        m_busy.store(true);
        m_interrupt.store(false);
        m_processing.store(remembered);
        m_jobsTaken.fetch_add(1);
        m_changed.notify_all();
    }
    return remembered;
}

void CBackgroundThreadBase::EndJob()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_processing.store(0);
    m_busy.store(false);
    m_changed.notify_all();
}

void CBackgroundThreadBase::WaitForWork(std::unique_lock<std::mutex>& lock)
{
    const auto woken = [this] { return m_stop.load() || (!m_pause.load() && m_pending != 0); };
    if (woken())
        return;
    const uint32_t upgrade =
        m_pause.load() ? CUpdateUrgency::kNoIdleUpgrade : m_urgency.TimeUntilIdleUpgrade();
    if (upgrade == CUpdateUrgency::kNoIdleUpgrade)
        m_changed.wait(lock, woken);
    else if (upgrade > 0)
        m_changed.wait_for(lock, std::chrono::milliseconds(upgrade), woken);
}

EUpdateUrgency CBackgroundThreadBase::Notify(EUpdateUrgency u)
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    if (m_busy.load())
        m_interrupt.store(true);
    m_pendingUrgency = m_urgency.Push(u);
    m_pending = 1;
    m_changed.notify_all();
    return m_pendingUrgency;
}

void CBackgroundThreadBase::Pause()
{
    m_pause.store(true);
    InterruptAndWaitUntilIdle();
}

void CBackgroundThreadBase::Resume()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_pause.store(false);
    m_pendingUrgency = UpdateUrgencyFull;
    m_pending = 1;
    m_changed.notify_all();
}

void CBackgroundThreadBase::Unpause()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_pause.store(false);
    m_changed.notify_all();
}

void CBackgroundThreadBase::Cancel()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_pending = 0;
    if (m_busy.load()) {
        m_interrupt.store(true);
        m_changed.notify_all();
    }
}

void CBackgroundThreadBase::SetInterrupt()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_interrupt.store(true);
    m_changed.notify_all();
}

void CBackgroundThreadBase::Hold()
{
    m_urgency.SetHold(true);
    InterruptAndWaitUntilIdle();
}

void CBackgroundThreadBase::InterruptAndWaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_requestLock);
    if (!m_busy.load())
        return;
    m_interrupt.store(true);
    m_changed.notify_all();
    const uint64_t job = m_jobsTaken.load();
    if (IsWorkerThread())
        return;
    // The job interrupted here has ended once the worker is idle or has taken
    // another request (a held worker goes on taking them). Waiting for the
    // worker to be idle could wait for a later job that nothing interrupts:
    // one that waits for the caller (the control worker waits for the pages)
    // then never ends.
    m_changed.wait(lock, [&] { return !m_busy.load() || m_jobsTaken.load() != job; });
}

void CBackgroundThreadBase::RequestStop()
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    m_stop.store(true);
    m_changed.notify_all();
}

void CBackgroundThreadBase::Stop()
{
    RequestStop();
    if (!m_started.load() || IsWorkerThread())
        return;
    std::unique_lock<std::mutex> lock(m_requestLock);
    m_changed.wait(lock, [this] { return m_stopped.load(); });
}

bool CBackgroundThreadBase::ShouldStop(const CBackgroundThreadBase* worker)
{
    return worker && (worker->m_interrupt.load() || worker->m_stop.load());
}

int32_t CBackgroundThreadBase::GetPending() const
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    return m_pending;
}

EUpdateUrgency CBackgroundThreadBase::GetPendingUrgency() const
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    return m_pendingUrgency;
}

bool CBackgroundThreadBase::WaitUnlessStopped(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_requestLock);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return ShouldStop(this); });
}

void CBackgroundThreadBase::Process(EUpdateUrgency) {}

void CBackgroundThreadBase::AfterProcess(int32_t) {}

void CBackgroundThreadBase::OnIdle() {}

void CBackgroundThreadBase::OnThreadStart() {}

// ---------------------------------------------------------------------------------------
// CBackgroundThreadControl

CBackgroundThreadControl::CBackgroundThreadControl(CControlThreadShell* shell) : m_shell(shell) {}

CBackgroundThreadControl::~CBackgroundThreadControl()
{
    Stop();
}

bool CBackgroundThreadControl::WaitFor(bool (CControlThreadShell::*ready)() const)
{
    for (;;) {
        CControlThreadShell* shell = m_shell.load();
        if (shell && (shell->*ready)())
            return true;
        // The wait gives way to a stop (the document is being destroyed before the pages
        // appeared) and to an interrupt (a pause or a newer request).
        if (!WaitUnlessStopped(kReadyPollInterval))
            return false;
    }
}

void CBackgroundThreadControl::Process(EUpdateUrgency)
{
    if (!WaitFor(&CControlThreadShell::IsChannelReady))
        return;
    if (!WaitFor(&CControlThreadShell::HasContainerWindow))
        return;
    if (CControlThreadShell* shell = m_shell.load())
        shell->UpdateToolPanel();
}

// ---------------------------------------------------------------------------------------
// CBackgroundThreadNotifyAll

CBackgroundThreadNotifyAll::CBackgroundThreadNotifyAll(CWorkerOwner* owner, CBackgroundThreadBase* paint,
                                                       CBackgroundThreadBase* control,
                                                       CBackgroundThreadBase* tree)
    : m_owner(owner), m_workers{paint, control, tree}
{
}

void CBackgroundThreadNotifyAll::NotifyAll(EUpdateUrgency u)
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.Notify(u); });
}

void CBackgroundThreadNotifyAll::PauseAll()
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.Hold(); });
}

void CBackgroundThreadNotifyAll::ReleaseHoldAll()
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.ReleaseHold(); });
}

void CBackgroundThreadNotifyAll::PauseThreads()
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.Pause(); });
}

void CBackgroundThreadNotifyAll::ResumeThreads()
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.Resume(); });
}

void CBackgroundThreadNotifyAll::CancelAll()
{
    ForEachWorker([&](CBackgroundThreadBase& worker) { worker.Cancel(); });
}

void CBackgroundThreadNotifyAll::StopAll()
{
    // Ask all three first so they wind down together, then wait for each.
    ForEachWorker([](CBackgroundThreadBase& worker) { worker.RequestStop(); });
    ForEachWorker([](CBackgroundThreadBase& worker) { worker.Stop(); });
}
