/*
 * Turns lists of key and value fields into the query and cookie texts of a shop request, and joins
 * a query to a page name to give the page's URL. Values are escaped on a copy just before they are
 * appended, so the caller's fields stay unchanged; keys go out as they stand.
 */
#include "shop/account/request_param.h"

#include "foundation/text/text_utilities.h"
#include "platform/format.h"

namespace {

CString Escaped(const CString& text)
{
    CString escaped = text;
    EscapeText(escaped);
    return escaped;
}

} // namespace

CRequestParam CRequestParam::MakeLevel(int32_t level)
{
    return CRequestParam(u"level", FormatText(u"%d", level));
}

CRequestParams MakeRequestParams(const CRequestParam& first)
{
    return {first};
}

CRequestParams MakeRequestParams(const CRequestParam& first, const CRequestParam& second)
{
    return {first, second};
}

CRequestParams MakeRequestParams(const CRequestParam& first, const CRequestParam& second,
                                 const CRequestParam& third)
{
    return {first, second, third};
}

CString BuildRequestQuery(const CRequestParams* fields)
{
    CString query;
    if (fields == nullptr || fields->empty())
        return query;
    for (const CRequestParam& field : *fields) {
        // The first field finds the query still empty and puts the question mark, later ones the
        // ampersand: level 3 and page 2 give "?level=3&page=2".
        query += query.IsEmpty() ? u"?" : u"&";
        query += field.name;
        query += u"=";
        query += Escaped(field.value);
    }
    return query;
}

CString BuildCookieText(const CRequestParams* cookies)
{
    CString text;
    if (cookies == nullptr)
        return text;
    for (const CRequestParam& cookie : *cookies) {
        text += cookie.name;
        text += u"=";
        text += Escaped(cookie.value);
        text += u";";
    }
    return text;
}

CString BuildPageUrl(const CString& serverBase, const CString& page, const CString& query)
{
    return FormatText(u"%skernel_data/%s.asp%s", serverBase, page, query);
}
