#include "foundation/threads/thread_registry.h"

#include <atomic>
#include <stdexcept>

#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/threads/fatal_error.h"
#include "platform/clock.h"
#include "foundation/testing/wait_until.h"

namespace {

struct CGate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    int32_t result = 0;
};

int32_t WaitAtGate(void* data)
{
    auto* gate = static_cast<CGate*>(data);
    gate->entered.store(true);
    while (!gate->open.load())
        Sleep(1);
    return gate->result;
}

// Counts are read in a child process of their own: there the threads of other tests,
// still winding down after their owners stopped them, cannot change the count meanwhile.
// The exit code reports the outcome.
void CheckRecordLifetimes()
{
    int code = 0;
    const int32_t before = RegisteredThreadCount();
    CGate gate;
    StartRegisteredThread(WaitAtGate, &gate);
    if (!WaitUntil([&] { return gate.entered.load(); }))
        _exit(1);
    if (RegisteredThreadCount() != before + 1)
        code |= 2;
    gate.open.store(true);
    if (!WaitUntil([&] { return RegisteredThreadCount() == before; }))
        code |= 4;
    // The test runner's main thread lives as long as the process, like the UI thread.
    RegisterCurrentThread();
    const int32_t once = RegisteredThreadCount();
    RegisterCurrentThread();
    if (once != before + 1 || RegisteredThreadCount() != once)
        code |= 8;
    _exit(code);
}

TEST(ThreadRegistryDeathTest, RecordLivesExactlyAsLongAsItsThreadAndIsNeverDoubled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckRecordLifetimes(), testing::ExitedWithCode(0), "");
}

// Parking is final, so it is exercised in a child process.
struct CParkScene {
    std::atomic<uint32_t> uiTicks{0};
    std::atomic<uint32_t> workerTicks{0};
    std::atomic<bool> hookRan{false};
    std::atomic<bool> lateThreadRan{false};
};

CParkScene* g_scene = nullptr;

int32_t TickForever(void* counter)
{
    for (;;) {
        static_cast<std::atomic<uint32_t>*>(counter)->fetch_add(1);
        Sleep(1);
    }
}

int32_t MarkLateThread(void*)
{
    g_scene->lateThreadRan.store(true);
    return 0;
}

// Runs on a registered worker: parks the UI thread and the other worker, then checks
// that they make no progress while the caller goes on, and that a thread started
// afterwards parks before running its function. The exit code reports the outcome.
int32_t SuspendFromWorker(void*)
{
    CParkScene& scene = *g_scene;
    while (scene.uiTicks.load() < 3 || scene.workerTicks.load() < 3)
        Sleep(1);
    SetSuspendHideWindowsHook([] { g_scene->hookRan.store(true); });
    SuspendOtherThreads();
    const uint32_t ui = scene.uiTicks.load();
    const uint32_t worker = scene.workerTicks.load();
    StartRegisteredThread(MarkLateThread, nullptr);
    Sleep(60);
    int code = 0;
    if (!scene.hookRan.load())
        code |= 1;
    if (scene.uiTicks.load() != ui)
        code |= 2;
    if (scene.workerTicks.load() != worker)
        code |= 4;
    if (scene.lateThreadRan.load())
        code |= 8;
    _exit(code);
}

void RunParkScene()
{
    static CParkScene scene;
    g_scene = &scene;
    RegisterCurrentThread();
    StartRegisteredThread(TickForever, &scene.workerTicks);
    StartRegisteredThread(SuspendFromWorker, nullptr);
    TickForever(&scene.uiTicks);
}

pthread_t g_uiThread;

// Parks the other worker but spares the UI thread, as the crash thread spares
// the thread that failed and waits for its progress.
int32_t SuspendSparingTheUi(void*)
{
    CParkScene& scene = *g_scene;
    while (scene.uiTicks.load() < 3 || scene.workerTicks.load() < 3)
        Sleep(1);
    SuspendOtherThreads(&g_uiThread);
    const uint32_t ui = scene.uiTicks.load();
    const uint32_t worker = scene.workerTicks.load();
    Sleep(60);
    int code = 0;
    if (scene.uiTicks.load() == ui)
        code |= 1;
    if (scene.workerTicks.load() != worker)
        code |= 2;
    _exit(code);
}

void RunSparingScene()
{
    static CParkScene scene;
    g_scene = &scene;
    g_uiThread = pthread_self();
    RegisterCurrentThread();
    StartRegisteredThread(TickForever, &scene.workerTicks);
    StartRegisteredThread(SuspendSparingTheUi, nullptr);
    TickForever(&scene.uiTicks);
}

int32_t ThrowOut(void*)
{
    throw std::runtime_error("escaped");
}

TEST(ThreadRegistryDeathTest, SuspendOtherThreadsParksEveryRegisteredThreadButTheCaller)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunParkScene(), testing::ExitedWithCode(0), "");
}

TEST(ThreadRegistryDeathTest, SuspendOtherThreadsSparesTheThreadItIsGiven)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunSparingScene(), testing::ExitedWithCode(0), "");
}

TEST(ThreadRegistryDeathTest, ExceptionEscapingARegisteredThreadEndsInTheFatalPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartRegisteredThread(ThrowOut, nullptr);
            for (;;)
                Sleep(10);
        },
        testing::ExitedWithCode(kFatalErrorExitCode), "unhandled exception");
}

} // namespace
