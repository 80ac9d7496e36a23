// The program's lock and its scoped holders: CCriticalSection, a lock its holder
// may take again (as a Windows critical section), CCriticalSectionLock, which
// enters and leaves it with a scope, and LeaveCriticalSectionHelper, which only
// leaves a section already entered. Both holders leave however the scope ends,
// an exception included. Any thread may enter a section; only the thread that
// holds it leaves it.
#pragma once

#include <mutex>

// A lock that the thread holding it may take again (a held lock is entered
// once more and must be left as many times). Not copyable, not movable.
class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Waits until the lock is free or already held by this thread.
    void Enter();
    // Leaves one level of holding; only the holding thread may call it.
    void Leave();
    // Enters when that is possible without waiting; true when entered.
    bool TryEnter();

private:
    std::recursive_mutex m_mutex;
};

// Scoped holding: enters the section on construction and leaves it on
// destruction (also when an exception passes). Leave() may end the holding
// early; the destructor then does nothing.
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CCriticalSection& section);
    explicit CCriticalSectionLock(CCriticalSection* section); // null: holds nothing
    ~CCriticalSectionLock();
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

    void Leave();

private:
    CCriticalSection* m_section;
};

// Guard for a section the caller has ALREADY entered: it only leaves the
// section when it goes out of scope, so that an exception passing through
// the holder does not leave the lock held. Release() disarms it when the
// holder leaves the section itself. A null section is allowed (no effect).
class LeaveCriticalSectionHelper {
public:
    explicit LeaveCriticalSectionHelper(CCriticalSection* section) : m_section(section) {}
    ~LeaveCriticalSectionHelper();
    LeaveCriticalSectionHelper(const LeaveCriticalSectionHelper&) = delete;
    LeaveCriticalSectionHelper& operator=(const LeaveCriticalSectionHelper&) = delete;

    void Release() { m_section = nullptr; }

private:
    CCriticalSection* m_section;
};
