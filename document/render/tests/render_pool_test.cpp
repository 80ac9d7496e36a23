#include "document/render/render_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "document/render/tests/paint_source_double.h"

namespace {

// Every job of a batch runs once, on the pool's threads, and End returns only
// when none runs; a pool of no threads runs nothing.
TEST(RenderPool, EachJobRunsOnceOnThePoolsThreads)
{
    for (int threads : {0, 1, 3}) {
        CRenderPool pool;
        pool.SetThreadCount(threads);
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<std::atomic<int>> runs(50);
            std::atomic<int> finished{0};
            std::atomic<bool> onCaller{false};
            const auto caller = std::this_thread::get_id();
            pool.Begin(static_cast<int>(runs.size()), [&](int i) {
                onCaller = onCaller || std::this_thread::get_id() == caller;
                ++runs[i];
                ++finished;
            });
            if (threads > 0) {
                ASSERT_TRUE(WaitUntil([&] { return finished.load() == 50; })) << threads;
            }
            pool.End();
            for (size_t i = 0; i < runs.size(); ++i)
                EXPECT_EQ(runs[i].load(), threads > 0 ? 1 : 0) << threads << " threads, job " << i;
            EXPECT_FALSE(onCaller.load());
        }
    }
}

// A batch of n jobs runs on the pool's first n threads only: batch after batch,
// a lone block renders on one thread, whose kept memory is the size it needs.
TEST(RenderPool, SmallBatchesStayOnTheFirstThreads)
{
    for (int jobs : {1, 2}) {
        CRenderPool pool;
        pool.SetThreadCount(4);
        std::mutex lock;
        std::set<std::thread::id> used;
        for (int batch = 0; batch < 20; ++batch) {
            std::atomic<int> finished{0};
            pool.Begin(jobs, [&](int) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    used.insert(std::this_thread::get_id());
                }
                ++finished;
            });
            ASSERT_TRUE(WaitUntil([&] { return finished.load() == jobs; })) << jobs;
            pool.End();
        }
        EXPECT_LE(used.size(), static_cast<size_t>(jobs)) << jobs << " jobs a batch";
    }
}

// The owner runs the jobs no thread has taken on its own thread and returns
// once all are taken, without waiting for a job a pool thread still runs.
TEST(RenderPool, TheOwnerRunsWhatNoThreadHasTaken)
{
    CRenderPool pool;
    pool.SetThreadCount(1);
    std::atomic<bool> release{false};
    std::atomic<int> onCaller{0};
    std::atomic<int> firstTaken{0};
    const auto caller = std::this_thread::get_id();
    pool.Begin(5, [&](int) {
        if (std::this_thread::get_id() == caller) {
            ++onCaller;
            return;
        }
        ++firstTaken;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(WaitUntil([&] { return firstTaken.load() == 1; }));
    pool.RunUntaken();
    EXPECT_EQ(onCaller.load(), 4);
    release = true;
    pool.End();
    EXPECT_EQ(firstTaken.load(), 1);
}

// End drops the jobs no thread has taken and waits for those running.
TEST(RenderPool, EndDropsWhatWasNotTakenAndWaitsForWhatRuns)
{
    CRenderPool pool;
    pool.SetThreadCount(2);
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    pool.Begin(100, [&](int) {
        ++started;
        ++running;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
    });
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));
    std::thread opener([&] {
        // Long enough for End to close the batch before a job can end.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release = true;
    });
    pool.End();
    EXPECT_EQ(running.load(), 0) << "End returned while a job ran";
    EXPECT_EQ(started.load(), 2) << "jobs not taken before End are dropped";
    opener.join();
}

} // namespace

namespace {

// The pieces of a render handed to the pool: each runs once before Run
// returns, on the caller and the pool's threads, as many at once as there
// are, the first on the caller; a pool of no threads runs them all on the
// caller. The renders of the
// pool's threads find the pool as their runner.
TEST(RenderPool, RunRunsEveryPieceOnceOnTheCallerAndThePool)
{
    for (int threads : {0, 1, 3}) {
        CRenderPool pool;
        pool.SetThreadCount(threads);
        EXPECT_EQ(pool.Width(), threads + 1);
        for (int round = 0; round < 3; ++round) {
            std::vector<std::atomic<int>> runs(40);
            std::mutex lock;
            std::set<std::thread::id> used;
            std::atomic<int> runnerIsPool{0};
            std::atomic<bool> firstOnCaller{false};
            const auto caller = std::this_thread::get_id();
            pool.Run(static_cast<int>(runs.size()), [&](int i) {
                if (i == 0)
                    firstOnCaller = std::this_thread::get_id() == caller;
                // Long enough that every thread finds pieces left.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++runs[i];
                std::lock_guard<std::mutex> guard(lock);
                used.insert(std::this_thread::get_id());
                if (std::this_thread::get_id() != caller && GetRenderJobs() == &pool)
                    ++runnerIsPool;
            });
            for (size_t i = 0; i < runs.size(); ++i)
                EXPECT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
            EXPECT_TRUE(firstOnCaller.load()) << threads;
            EXPECT_LE(used.size(), static_cast<size_t>(threads + 1)) << threads;
            if (threads > 0) {
                EXPECT_GT(used.size(), 1u) << threads << " threads: the pool did not help";
                EXPECT_GT(runnerIsPool.load(), 0) << threads;
            }
        }
    }
}

// A job of a batch that hands pieces to the pool while the other threads
// render jobs of the same batch: the pieces all run and the batch ends.
TEST(RenderPool, JobsOfABatchRunPiecesOnThePool)
{
    CRenderPool pool;
    pool.SetThreadCount(3);
    std::atomic<int> pieces{0};
    std::atomic<int> finished{0};
    pool.Begin(6, [&](int) {
        pool.Run(8, [&](int) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            ++pieces;
        });
        ++finished;
    });
    pool.RunUntaken();
    ASSERT_TRUE(WaitUntil([&] { return finished.load() == 6; }));
    pool.End();
    EXPECT_EQ(pieces.load(), 48);
}

} // namespace
