/*
 * Each function builds one text from its arguments alone, and no state is kept between calls.
 */
#include "pages/color_select_page.h"

#include "pages/page_rows.h"
#include "platform/format.h"

namespace color_select_page {

CString PickedColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue)
{
    // No separator is added before red: prefix "a," with 255, 0, 10 gives "a,255,0,10".
    return SemicolonsToCommas(prefix) + FormatText(u"%d,%d,%d", red, green, blue);
}

CString ColorSelectText(const CString& arguments)
{
    // The arguments go in unchanged, not through SemicolonsToCommas.
    return u"dialog_color_select," + arguments;
}

CString SelectVisibleText(bool visible)
{
    return visible ? CString(u"dialog_color_select_visible,1") : CString(u"dialog_color_select_visible,0");
}

CString TransparentBackText(const CString& arguments)
{
    return u"#dialog_color_select_color_transparent_back," + SemicolonsToCommas(arguments);
}

} // namespace color_select_page
