/*
 * Checks that a section admits its holder again, keeps other threads out, and is freed by its two
 * guards. FreeForOthers probes from a new thread, because TryEnter on the holding thread succeeds
 * and would prove nothing. The tests enter, leave or throw, then compare the probe's answer with
 * the entries still open.
 */
#include "platform/critical_section.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// TryEnter from a thread that does not hold the section.
bool FreeForOthers(CCriticalSection& section)
{
    bool entered = false;
    std::thread other([&] {
        entered = section.TryEnter();
        if (entered)
            section.Leave();
    });
    // Joining first makes it valid to read the plain bool that the other thread wrote.
    other.join();
    return entered;
}

TEST(CriticalSection, HolderMayEnterAgainAndMustLeaveAsOften)
{
    CCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter()); // would deadlock with a plain mutex
    section.Enter();
    EXPECT_FALSE(FreeForOthers(section));
    // Three entries are open here; two calls of Leave still keep others out, and the third frees
    // the section.
    section.Leave();
    section.Leave();
    EXPECT_FALSE(FreeForOthers(section));
    section.Leave();
    EXPECT_TRUE(FreeForOthers(section));
}

TEST(CriticalSection, GuardsReleaseWhenAnExceptionPasses)
{
    CCriticalSection section;
    try {
        CCriticalSectionLock lock(section);
        EXPECT_FALSE(FreeForOthers(section));
        throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOthers(section));

    try {
        section.Enter();
        // Unlike the lock, the helper does not enter: it takes over the entry made just above.
        LeaveCriticalSectionHelper helper(&section);
        throw std::runtime_error("passing");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(FreeForOthers(section));
}

TEST(CriticalSection, GuardsLeaveOnlyWhatTheyStillHold)
{
    CCriticalSection section;
    {
        CCriticalSectionLock lock(&section);
        lock.Leave();
        EXPECT_TRUE(FreeForOthers(section));
    }
    {
        section.Enter();
        LeaveCriticalSectionHelper helper(&section);
        helper.Release();
    }
    EXPECT_FALSE(FreeForOthers(section)); // released helper left it held
    section.Leave();
    EXPECT_TRUE(FreeForOthers(section));
    // Guards built on a null section must do nothing, on destruction too.
    CCriticalSectionLock none(static_cast<CCriticalSection*>(nullptr));
    LeaveCriticalSectionHelper noHelper(nullptr);
}

TEST(CriticalSection, ExcludesOtherThreads)
{
    CCriticalSection section;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 200000; ++i) {
            CCriticalSectionLock lock(section);
            // The counter is deliberately not atomic: overlapping updates would get lost and leave
            // the sum below 2 * 200000.
            counter = counter + 1;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 400000);
}

} // namespace
