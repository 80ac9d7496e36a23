/*
 * Decides when a message needs a big row and restores commas in relayed fields.
 */
#include "pages/page_rows.h"

bool NeedsBigRow(const CString& message)
{
    return message.GetLength() + kRowOverhead > kSmallRowCharacters;
}

CString SemicolonsToCommas(const CString& fields)
{
    CString result = fields;
    result.Replace(u';', u',');
    return result;
}
