// The render pool: a bounded set of threads that render block buffers for the
// paint thread while it composes. The paint thread hands out one batch of jobs
// at a time (Begin), numbered from 0, which the pool's threads take in order;
// End closes the batch (jobs not yet taken are dropped) and waits until no
// thread is inside a job. A job must therefore be harmless to skip: whatever a
// job leaves undone, the paint thread does itself.
//
// The threads start at the first batch, from the thread that calls Begin, so
// that they inherit its priority; each keeps its own per-thread work memory
// (the grids the renderers keep between renders) for as long as the pool lives.
// A batch of n jobs is taken by the pool's first n threads only, so small
// batches land on the same threads, whose memory is already warm.
//
// Threads: Begin, RunUntaken, End and SetThreadCount on the owning thread only
// (the paint thread); the jobs run on the pool's threads, and on the owner's
// in RunUntaken.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class CRenderPool {
public:
    CRenderPool() = default;
    // Stops the threads and waits until each has left.
    ~CRenderPool();
    CRenderPool(const CRenderPool&) = delete;
    CRenderPool& operator=(const CRenderPool&) = delete;

    // The cores this process may run on, less one (at least 0).
    static int DefaultThreadCount();

    // The number of threads the next batch may use: more are started when
    // needed; fewer leaves the extra ones idle. 0 makes Begin do nothing.
    void SetThreadCount(int count);
    int GetThreadCount();

    // Hands out job(0) .. job(count - 1) to the pool's threads. The job
    // function lives until End.
    void Begin(int count, std::function<void(int)> job);
    // Runs the jobs of the batch that no thread has taken yet on the calling
    // thread (the owner), until every job has been taken.
    void RunUntaken();
    // Drops the jobs not yet taken and waits for the running ones.
    void End();

private:
    static int ThreadProc(void* pool);
    void Serve(int index);

    std::mutex m_lock;
    std::condition_variable m_wake; // a batch began, or stop
    std::condition_variable m_idle; // a job ended, or a thread left
    std::function<void(int)> m_job;
    int m_wanted = DefaultThreadCount();
    int m_started = 0; // threads started (guarded)
    int m_live = 0;    // threads not yet left (guarded)
    int m_count = 0;   // jobs of the batch (guarded)
    int m_next = 0;    // next job to take (guarded)
    int m_running = 0; // threads inside a job (guarded)
    bool m_stop = false;
};
