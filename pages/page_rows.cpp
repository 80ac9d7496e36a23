#include "pages/page_rows.h"

bool NeedsBigRow(const CString& message)
{
    return message.GetLength() + kRowOverhead > kSmallRowCharacters;
}
