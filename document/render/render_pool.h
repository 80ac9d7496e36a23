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
// The pool is also the runner of the render jobs (CRenderJobs) of the
// renders on its threads and on its owner's: a render that splits into
// independent pieces (a star's sectors) hands them over with Run, and every
// thread of the pool that is free helps with them before it takes another
// job of the batch; the render's own thread takes what no helper has.
//
// Threads: Begin, RunUntaken, End and SetThreadCount on the owning thread only
// (the paint thread); the jobs run on the pool's threads, and on the owner's
// in RunUntaken. Run and Width on the owner's thread and the pool's threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

#include "blocks/render_jobs.h"

class CRenderPool final : public CRenderJobs {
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

    // The threads the pool may use, and the calling thread.
    int Width() override;
    // Runs the pieces of one render on the calling thread and the free
    // threads of the pool (started here when none is yet); returns once all
    // have ended.
    void Run(int count, const std::function<void(int)>& job) override;

private:
    // The pieces of one render handed over with Run.
    struct CPieces {
        const std::function<void(int)>* job;
        int count;
        int next = 0;
        int ended = 0;
    };

    static int ThreadProc(void* pool);
    void Serve(int index);
    // Starts the threads wanted and not yet started (lock held).
    void StartThreads();
    // The pieces that a thread of the pool may take one of, or null (lock held).
    CPieces* PiecesToTake();
    // Runs piece `piece` of the pieces, the lock released meanwhile (lock held).
    void RunPiece(std::unique_lock<std::mutex>& guard, CPieces& pieces, int piece);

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
    std::list<CPieces> m_pieces;           // renders' pieces being run (guarded)
    std::condition_variable m_piecesEnded; // a piece ended
};
