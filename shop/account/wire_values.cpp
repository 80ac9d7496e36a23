/*
 * Reads server replies by fixed offsets, clamps their numbers, and turns a 16-byte work id into
 * text or tests it for zero; the functions keep no state.
 */
#include "shop/account/wire_values.h"

#include <cstring>

#include "foundation/text/text_utilities.h"
#include "platform/format.h"

bool IsAccepted(const CString& reply)
{
    return StartsWith(reply, CString(u"OK"));
}

CString PayloadOf(const CString& reply)
{
    // The offset is fixed: "OK|7" gives "7", and three characters or fewer give an empty text.
    return reply.GetLength() > 3 ? reply.Mid(3) : CString();
}

int32_t FieldInt(const CString& text)
{
    int i = 0;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the digit run
        // is.
        if (value > INT32_MAX)
            return negative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

CString WorkIdText(const std::array<uint8_t, 16>& workId)
{
    GUID guid;
    static_assert(sizeof guid == 16);
    memcpy(&guid, workId.data(), sizeof guid);
    return GuidToString(guid);
}

bool IsZeroId(const std::array<uint8_t, 16>& workId)
{
    for (uint8_t byte : workId) {
        if (byte != 0)
            return false;
    }
    return true;
}
