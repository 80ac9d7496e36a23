// The canvas cursors (placeholder until the cursor files exist).
#include "app/cursors.h"

CCursor::CCursor() = default;
QCursor CCursor::Get(int32_t) const
{
    return QCursor(Qt::ArrowCursor);
}
bool CCursor::SetCursor(int32_t index)
{
    if (index == m_current)
        return false;
    m_current = index;
    return true;
}
