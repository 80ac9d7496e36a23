// Rings made ahead of a band filler: a filler takes its rings one after
// another on its render's thread, while helper threads make the next few
// (sample a cross line) into slots the filler has emptied.
// A ring is the same whichever thread makes it, and the filler takes them in
// their order, so the fill does not depend on the helpers.
//
// Threads: RingOf and Taken on the filler's thread, MakeNext on any helper,
// Close and Closed on any.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "blocks/render/fill_helpers.h"

class CRingsAhead {
public:
    // The rings that may be made ahead of the one being filled.
    static constexpr int kAhead = 16;

    // count rings; make(j, ring) makes ring j (its points at least).
    CRingsAhead(int count, std::function<void(int, CBandRing&)> make)
        : m_count(count), m_make(std::move(make))
    {
    }

    // For the filler, ring after ring: ring j, made now unless a helper has
    // taken it. Taken(j) once the filler is done with it.
    CBandRing& RingOf(int j)
    {
        CSlot& slot = m_slots[j % kAhead];
        int expected = j;
        if (m_claimed.compare_exchange_strong(expected, j + 1)) {
            Make(j);
        } else {
            // A helper is making it: rings take microseconds.
            while (slot.ready.load(std::memory_order_acquire) != j)
                std::this_thread::yield();
        }
        return slot.ring;
    }
    void Taken(int j) { m_taken.store(j + 1, std::memory_order_release); }

    // For a helper: makes the next ring that no thread has taken, when its
    // slot is free. False when there was none to take.
    bool MakeNext()
    {
        int j = m_claimed.load();
        if (j >= m_count || j >= m_taken.load(std::memory_order_acquire) + kAhead)
            return false;
        if (m_claimed.compare_exchange_strong(j, j + 1))
            Make(j);
        return true;
    }
    // What a helper does when it found nothing to make `idle` times in a row:
    // gives way to other threads, and once the filler is plainly the slower,
    // sleeps a little rather than spin on a core. Returns idle + 1.
    static int Wait(int idle)
    {
        if (idle < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return idle + 1;
    }

    // The filler is done (filled every ring or gave up).
    void Close() { m_closed.store(true); }
    bool Closed() const { return m_closed.load(); }

private:
    struct CSlot {
        CBandRing ring;
        std::atomic<int> ready{-1}; // the ring the slot holds
    };

    void Make(int j)
    {
        CSlot& slot = m_slots[j % kAhead];
        m_make(j, slot.ring);
        slot.ready.store(j, std::memory_order_release);
    }

    const int m_count;
    const std::function<void(int, CBandRing&)> m_make;
    std::atomic<int> m_claimed{0}; // rings taken to be made
    std::atomic<int> m_taken{0};   // rings the filler is done with
    std::atomic<bool> m_closed{false};
    CSlot m_slots[kAhead];
};
