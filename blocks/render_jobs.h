// What a render needs to spread independent jobs over the cores: the
// interface of a runner, which the document implements with its render pool
// (tests and benchmarks with threads of their own), and the runner that
// renders on the calling thread may use. A render whose work falls into
// pieces that write nothing in common (the star's sectors, each into a grid
// of its own) hands them to the runner and merges what they made in a fixed
// order, so the result does not depend on which thread ran which piece.
//
// Threads: the runner of a thread is set and read on that thread; Run may be
// called from any thread that has the runner, and returns on it.
#pragma once

#include <functional>

class CRenderJobs {
public:
    // How many jobs may run at once, the calling thread included (at least 1).
    virtual int Width() = 0;
    // Runs job(0) .. job(count - 1), each once, on the calling thread and on
    // any helper that is free, and returns once every job has ended. job(0)
    // runs on the calling thread, which then takes whatever no helper has
    // taken, so Run finishes even when no helper ever comes, and a job may
    // wait for what job(0) does.
    virtual void Run(int count, const std::function<void(int)>& job) = 0;

protected:
    ~CRenderJobs() = default;
};

// The runner of the calling thread's renders, or null: they then run alone.
CRenderJobs* GetRenderJobs();
void SetRenderJobs(CRenderJobs* jobs);

// Sets the calling thread's runner for its lifetime, then puts back the one
// before.
class CRenderJobsScope {
public:
    explicit CRenderJobsScope(CRenderJobs* jobs) : m_before(GetRenderJobs()) { SetRenderJobs(jobs); }
    ~CRenderJobsScope() { SetRenderJobs(m_before); }
    CRenderJobsScope(const CRenderJobsScope&) = delete;
    CRenderJobsScope& operator=(const CRenderJobsScope&) = delete;

private:
    CRenderJobs* m_before;
};
