/*
 * Forwards the lock to a recursive mutex and lets two scoped holders release it from their
 * destructors, each skipping a null section.
 */
#include "platform/critical_section.h"

void CCriticalSection::Enter()
{
    m_mutex.lock();
}

void CCriticalSection::Leave()
{
    m_mutex.unlock();
}

bool CCriticalSection::TryEnter()
{
    return m_mutex.try_lock();
}

CCriticalSectionLock::CCriticalSectionLock(CCriticalSection& section) : m_section(&section)
{
    m_section->Enter();
}

CCriticalSectionLock::CCriticalSectionLock(CCriticalSection* section) : m_section(section)
{
    if (m_section != nullptr)
        m_section->Enter();
}

CCriticalSectionLock::~CCriticalSectionLock()
{
    Leave();
}

void CCriticalSectionLock::Leave()
{
    if (m_section != nullptr) {
        m_section->Leave();
        // Clearing the pointer turns a second Leave(), or the destructor after an early one, into
        // no effect.
        m_section = nullptr;
    }
}

LeaveCriticalSectionHelper::~LeaveCriticalSectionHelper()
{
    if (m_section != nullptr)
        m_section->Leave();
}
