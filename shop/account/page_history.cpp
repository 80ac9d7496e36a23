/*
 * Keeps a position and a count that grow without wrapping and reduces them modulo kSize only to
 * reach a slot.
 */
#include "shop/account/page_history.h"

void CPageHistory::Clear()
{
    m_count = 0;
    m_position = -1;
}

void CPageHistory::Record(const CPageHistoryItem& item)
{
    ++m_position;
    m_count = m_position + 1;
    m_items[static_cast<size_t>(m_position % kSize)] = item;
}

bool CPageHistory::CanGoBack() const
{
    const int32_t back = m_position - 1;
    // After 101 records entry 100 has overwritten entry 0. With m_count 101, back must be at least
    // 1, so Back stops at entry 1.
    return back >= 0 && back >= m_count - kSize;
}

bool CPageHistory::CanGoForward() const
{
    return m_position + 1 < m_count;
}

bool CPageHistory::Back()
{
    if (!CanGoBack())
        return false;
    --m_position;
    return true;
}

bool CPageHistory::Forward()
{
    if (!CanGoForward())
        return false;
    ++m_position;
    return true;
}

const CPageHistoryItem* CPageHistory::Current() const
{
    if (m_position < 0)
        return nullptr;
    return &m_items[static_cast<size_t>(m_position % kSize)];
}
