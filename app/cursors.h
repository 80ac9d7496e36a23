// The canvas cursors: our own .cur files under www/cursor/, read with their
// hot spots, indexed by the numbers the document uses. GUI thread only.
#pragma once

#include <cstdint>

#include <QCursor>

class CCursor {
public:
    // Reads every cursor file of the program folder's www/cursor/.
    CCursor();
    // The cursor of an index (the arrow for an unknown index).
    QCursor Get(int32_t index) const;
    // Makes the index current; false when it already was.
    bool SetCursor(int32_t index);
    int32_t Current() const { return m_current; }

private:
    int32_t m_current = 0;
};
