// The program's polling workers: CBackgroundThreadBase, a thread below the
// user-interface thread's priority that re-runs its job whenever it is notified, the request history
// (CUpdateUrgency) that turns a stream of notifications into draft renders and
// one full-quality render, the control thread that regenerates the tool panel,
// and the fan-out to a document's three workers.
//
// Any thread may notify, pause, hold, cancel or stop a worker; a running job is
// interrupted and polls ShouldStop to give up early. Pause, Hold and Stop wait
// for the job to end, except on the worker's own thread. A derived worker
// starts its thread once it is fully built and stops it before its members go.
// An idle worker sleeps until a request, an unpause or a stop wakes it, or until
// the idle upgrade of its last draft is due: it takes no time from the threads
// that work meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>

#include "platform/critical_section.h"

// The owner of a set of workers (the picture document). The workers only hand
// it back to whoever asks; this layer knows nothing more of it.
class CWorkerOwner {
protected:
    ~CWorkerOwner() = default;
};

// The urgency of a re-render request.
enum EUpdateUrgency : int32_t {
    UpdateUrgencyNone = 0,        // nothing to do (PollIdle) or an unknown request
    UpdateUrgencyDraft = 1,       // render fast; approximate buffers may be kept
    UpdateUrgencyFull = 2,        // full quality
    UpdateUrgencyPassThrough = 3, // outside the timing rules (tool-panel rebuilds)
    UpdateUrgencyDragPreview = 4, // a setter while the user drags a slider
    UpdateUrgencyBurst = 5,       // recorded for the third request within 200 ms gaps
};

// The request history of one worker: turns a stream of notifications into draft renders
// while the user drags and one full-quality render once the user pauses.
//
// Push is called by notifying threads, PollIdle by the worker; a small lock keeps the
// history consistent between them. The tick source is injectable for tests.
class CUpdateUrgency {
public:
    using TickSource = std::function<uint32_t()>;

    struct CEntry {
        EUpdateUrgency urgency = UpdateUrgencyNone;
        uint32_t tick = 0;
    };

    // Gaps below this make the third request a burst.
    static constexpr uint32_t kBurstGap = 200;
    // Silence after a draft (or after a drag preview) before the idle upgrade.
    static constexpr uint32_t kIdleAfterDraft = 300;
    static constexpr uint32_t kIdleAfterDragPreview = 1000;

    CUpdateUrgency();

    // Records a request and returns the urgency the job is to run with: 1 for drafts,
    // drag previews and bursts, 2 for full quality, 3 (not recorded) for pass-through,
    // 0 for any other value (recorded all the same). A final value that ends a drag
    // (full quality right after a drag preview) is never a burst, however quick the
    // drag was: the released slider shows its full render at once.
    EUpdateUrgency Push(EUpdateUrgency u);

    // For the idle worker: 2 when a full-quality render is due (and records it), else 0.
    EUpdateUrgency PollIdle();
    // For the idle worker: milliseconds until PollIdle gives 2 (0 when it does now),
    // kNoIdleUpgrade when no request waits for the upgrade. With a tick source of a
    // test's, whose time does not pass with the clock's, at most 1.
    static constexpr uint32_t kNoIdleUpgrade = UINT32_MAX;
    uint32_t TimeUntilIdleUpgrade() const;

    // While held, renderers leave buffers that are only approximate as they are.
    bool IsHeld() const { return m_hold.load(); }
    void SetHold(bool hold) { m_hold.store(hold); }

    int32_t GetCount() const;
    // Entry recorded k requests ago (0 = newest); only valid for k < min(count, 3).
    CEntry GetRecent(int k) const;

    // Replaces the system tick counter (tests). An empty function restores it.
    void SetTickSource(TickSource source);

private:
    uint32_t Now() const;
    void Record(EUpdateUrgency u, uint32_t now);
    // The silence after the newest request before the idle upgrade; 0 when no
    // request waits for one. With m_historyLock held.
    uint32_t QuietBeforeUpgrade() const;

    mutable std::mutex m_historyLock;
    CEntry m_history[3];
    int32_t m_count = 0;
    // The urgency the last request asked for, before the burst rule.
    EUpdateUrgency m_lastRequest = UpdateUrgencyNone;
    std::atomic<bool> m_hold{false};
    TickSource m_tickSource;
};

// A worker thread, niced below the threads that start it, that re-runs its job whenever it is
// notified. Derived classes override Process (the job) and optionally AfterProcess,
// OnIdle and OnThreadStart, and call Start once they are fully constructed: the thread calls virtual
// functions, so it must not run while the object is still being built. A derived class
// whose job uses its own members calls Stop in its destructor, before those members go.
class CBackgroundThreadBase {
public:
    CBackgroundThreadBase();
    virtual ~CBackgroundThreadBase();

    CBackgroundThreadBase(const CBackgroundThreadBase&) = delete;
    CBackgroundThreadBase& operator=(const CBackgroundThreadBase&) = delete;

    // Starts the thread through the thread registry (once; later calls do nothing).
    void Start();

    // Workers run kWorkerNiceStep nice levels below the process (in the normal
    // scheduling class, never the idle one). False, given before Start, keeps this
    // worker at the process's own priority: tests whose handshakes must not wait use it.
    void SetLowestPriority(bool lowest) { m_lowestPriority.store(lowest); }
    static constexpr int kWorkerNiceStep = 5;
    // Raises the calling thread's nice value by `step` (at most to 19).
    static void LowerThreadPriority(int step);

    // Records the request in the history and queues it: the running job, if any, is
    // interrupted and the next round runs with the urgency returned by Push. Several
    // notifications during one job collapse into one request with the last urgency.
    // Returns the urgency recorded as pending. Any thread.
    EUpdateUrgency Notify(EUpdateUrgency u);

    // Stops taking jobs; interrupts a running job and waits until it has ended. On return
    // no job runs and none starts until the pause flag is cleared. Pending requests are
    // kept. Called on the worker's own thread it does not wait.
    virtual void Pause();

    // Clears the pause flag and queues a full-quality request.
    void Resume();
    // Clears the pause flag only: the requests made while paused stand as they
    // were made (a drag's preview stays a preview).
    void Unpause();

    // Drops the pending request and interrupts a running job.
    void Cancel();

    // Sets the hold flag; interrupts a running job and waits until it has ended. Unlike
    // Pause the worker goes on taking requests.
    void Hold();
    void ReleaseHold() { m_urgency.SetHold(false); }

    // Sets the stop flag and waits until the thread has ended. Returns at once when the
    // thread was never started or when called on the worker's own thread.
    void Stop();
    // Only sets the stop flag (to stop several workers at once, then Stop each).
    void RequestStop();

    // True when the worker is given and its interrupt or stop flag is set. Long jobs poll
    // this and give up.
    static bool ShouldStop(const CBackgroundThreadBase* worker);

    bool IsPaused() const { return m_pause.load(); }
    bool IsBusy() const { return m_busy.load(); }
    bool IsStopRequested() const { return m_stop.load(); }
    bool IsStopped() const { return m_stopped.load(); }
    bool IsInterrupted() const { return m_interrupt.load(); }
    // Sets the interrupt flag; a job waiting in WaitUnlessStopped wakes.
    void SetInterrupt();
    // For an owner that interrupted a job only to let it yield and start over.
    void ClearInterrupt() { m_interrupt.store(false); }
    // 1 while Process runs, else 0.
    int32_t GetProcessing() const { return m_processing.load(); }
    int32_t GetPending() const;
    EUpdateUrgency GetPendingUrgency() const;
    bool IsWorkerThread() const;

    CUpdateUrgency m_urgency;
    // For the derived class's own data; the base never takes it.
    CCriticalSection m_lock;

protected:
    // The job; empty in the base.
    virtual void Process(EUpdateUrgency urgency);
    // After each job, with the value processing had during it (always 1).
    virtual void AfterProcess(int32_t processing);
    // Once per round of the loop: after each job, and after each wake of the idle
    // worker (a request, an unpause, a stop or the idle upgrade's time).
    virtual void OnIdle();
    // Once, on the worker's own thread, before its loop takes the first job.
    virtual void OnThreadStart();

    // Interruptible wait used by jobs: sleeps up to `milliseconds` and returns false
    // as soon as ShouldStop(this) holds (an interrupt or a stop wakes it).
    bool WaitUnlessStopped(uint32_t milliseconds);

private:
    static int32_t BackgroundThreadProc(void* worker);
    void Run();
    // Interrupts a running job and, unless called on the worker's own thread, waits
    // until it has ended, not for any job taken after it (the common part of Pause
    // and Hold).
    void InterruptAndWaitUntilIdle();
    // Takes the pending request or a due idle upgrade, unless paused; marks the job
    // busy. Returns the processing value (0: no job). With m_requestLock held.
    int32_t TakeRequest(EUpdateUrgency& urgency);
    // Clears processing and busy after a job and wakes whoever waits for its end.
    void EndJob();
    // The idle worker's sleep: until there is a request to take (and no pause), a
    // stop, or the idle upgrade's time. With m_requestLock held by `lock`.
    void WaitForWork(std::unique_lock<std::mutex>& lock);

    // Guards pending, pending urgency and the decision to start a job, so that no
    // notification or pause can slip between them. Every change that a wait on
    // m_changed looks for is made under it and announced on m_changed.
    mutable std::mutex m_requestLock;
    // Wakes the idle worker, a job in WaitUnlessStopped, and the callers of Pause,
    // Hold and Stop that wait for a job or the thread to end.
    std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stopped{false};
    int32_t m_pending = 0;
    EUpdateUrgency m_pendingUrgency = UpdateUrgencyNone;
    std::atomic<bool> m_interrupt{false};
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_busy{false};
    std::atomic<int32_t> m_processing{0};
    // Jobs taken so far: a waiter tells the job it interrupted from a later one.
    std::atomic<uint64_t> m_jobsTaken{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_lowestPriority{true};
    std::atomic<bool> m_hasThread{false};
    pthread_t m_thread{};
};

// What the control thread needs of the shell: the pages-ready flag, the container
// window of the main frame and the tool-panel update. The shell implements it.
class CControlThreadShell {
public:
    virtual ~CControlThreadShell() = default;
    // The "tool" page has announced itself (the pages are ready).
    virtual bool IsChannelReady() const = 0;
    // The main frame has published its container window.
    virtual bool HasContainerWindow() const = 0;
    // Generates the current document's tool panel and sends it to the "tool" page,
    // unless the control thread has been asked to stop or interrupted meanwhile.
    virtual void UpdateToolPanel() = 0;
};

// The control thread of a document: regenerates the tool panel whenever notified.
class CBackgroundThreadControl : public CBackgroundThreadBase {
public:
    // The readiness poll of the shell.
    static constexpr uint32_t kReadyPollInterval = 100;

    explicit CBackgroundThreadControl(CControlThreadShell* shell);
    ~CBackgroundThreadControl() override;

    void SetShell(CControlThreadShell* shell) { m_shell.store(shell); }

protected:
    void Process(EUpdateUrgency urgency) override;

private:
    bool WaitFor(bool (CControlThreadShell::*ready)() const);

    std::atomic<CControlThreadShell*> m_shell;
};

// Fans requests out to a document's three workers: paint, control and tree, in order.
class CBackgroundThreadNotifyAll {
public:
    CBackgroundThreadNotifyAll(CWorkerOwner* owner, CBackgroundThreadBase* paint,
                               CBackgroundThreadBase* control, CBackgroundThreadBase* tree);
    virtual ~CBackgroundThreadNotifyAll() = default;

    // Notify on each worker.
    void NotifyAll(EUpdateUrgency u);
    // Hold on each worker in turn: hold set, running jobs interrupted and waited for.
    void PauseAll();
    // Clears the three hold flags.
    void ReleaseHoldAll();
    // The virtual Pause of the paint, control and tree thread, in that order.
    virtual void PauseThreads();
    // Resume on each worker (pause cleared, a full-quality request queued).
    void ResumeThreads();
    // Cancel on each worker.
    void CancelAll();
    // Stop on each worker.
    void StopAll();

    CWorkerOwner* GetOwner() const { return m_owner; }

private:
    // Calls op on the paint, control and tree thread in that order, skipping absent ones.
    template <class Op>
    void ForEachWorker(Op op)
    {
        for (CBackgroundThreadBase* worker : m_workers)
            if (worker)
                op(*worker);
    }

    CWorkerOwner* m_owner;
    CBackgroundThreadBase* m_workers[3];
};
