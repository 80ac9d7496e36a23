// A runner of render jobs for tests: Run spreads the jobs over threads of its
// own (width - 1 of them, started for each call) and the calling thread,
// which runs job 0 and then takes the jobs in order from a shared counter as
// they do.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "blocks/render_jobs.h"

class CThreadRenderJobs final : public CRenderJobs {
public:
    explicit CThreadRenderJobs(int width) : m_width(width) {}

    int Width() override { return m_width; }

    void Run(int count, const std::function<void(int)>& job) override
    {
        // Job 0 is the calling thread's.
        std::atomic<int> next{1};
        auto take = [&] {
            for (int i = next++; i < count; i = next++)
                job(i);
        };
        std::vector<std::thread> helpers;
        for (int k = 1; k < m_width; ++k)
            helpers.emplace_back(take);
        if (count > 0)
            job(0);
        take();
        for (std::thread& helper : helpers)
            helper.join();
        ++runs;
    }

    // The calls of Run so far.
    int runs = 0;

private:
    int m_width;
};
