#include "pages/color_select_page.h"

#include "platform/format.h"

namespace color_select_page {

CString PickedColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue)
{
    CString text = prefix;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == u';')
            text.SetAt(i, u',');
    }
    text += FormatText(u"%d,%d,%d", red, green, blue);
    return text;
}

} // namespace color_select_page
