/*
 * Turns each kind of product criterion into the text a product search sends, and gathers these
 * texts with the page number into the ordered field list of one request. A criterion that does not
 * restrict the search yields an empty text, yet its field stays in the list. The texts are not
 * escaped here; that happens when BuildRequestQuery makes the query from the list.
 */
#include "shop/account/search_values.h"

#include <cstdio>
#include <ctime>

#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

constexpr int64_t kLastSecondOfDay = 86399;

template <class Values, class Text>
CString Join(const Values& values, Text&& textOf)
{
    CString joined;
    // A flag marks the first value instead of a test for empty text, because a first value that is
    // itself empty must still be followed by a separator.
    bool first = true;
    for (const auto& value : values) {
        if (!first)
            joined += CProductInformation::kSeparator;
        joined += textOf(value);
        first = false;
    }
    return joined;
}

CString UtcText(int64_t seconds)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&time, &parts) == nullptr)
        return CString();
    char text[64];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return FromUtf8(text, static_cast<int>(length));
}

} // namespace

CString GetSearchValue(const CProductInformation::CText& field)
{
    return field.any ? CString() : field.text;
}

CString GetSearchValue(const CProductInformation::CEnum& field)
{
    if (field.any)
        return CString();
    return Join(field.selection, [](const char16_t* option) { return CString(option); });
}

CString GetSearchValue(const CProductInformation::CRedefine& field)
{
    if (field.any)
        return CString();
    return Join(field.values, [&field](const CString& value) {
        return field.IsOption(value) ? value : CString(kUserDefinedPrefix) + value;
    });
}

CString GetSearchValue(const CProductInformation::CDate& field)
{
    if (field.any || field.from == 0)
        return CString();
    // The last second of the day is reached by adding 86399 to the start of the day: a field.to of
    // 86400 is sent as "1970-01-02 23:59:59".
    return UtcText(field.from) + u"," + UtcText(field.to + kLastSecondOfDay);
}

CString GetSearchValue(const CProductInformation::CFloat& field)
{
    // A low bound of exactly -1.0 means no range was set, whatever the high bound holds.
    if (field.any || field.low == -1.0)
        return CString();
    char text[128];
    // Each number has six decimals and is padded with blanks to at least twelve characters, so 1.5
    // becomes four blanks and "1.500000".
    const int length = snprintf(text, sizeof text, "%12f,%12f", field.low, field.high);
    return FromUtf8(text, length);
}

CString GetSearchValue(const CProductInformation::CPrice& field)
{
    // The mark for an unset price is -2, not -1 as for CFloat, so a low price of -1 is sent: -1
    // and 50 give "-1,50".
    if (field.any || field.low == -2)
        return CString();
    return FormatText(u"%d,%d", field.low, field.high);
}

CRequestParams BuildSearchFields(const CProductInformation& criteria, int32_t page)
{
    return {
        CRequestParam(u"discription", GetSearchValue(criteria.description)),
        CRequestParam(u"key_only_in_product_name", CString(u"0")),
        CRequestParam(u"productor", GetSearchValue(criteria.productor)),
        CRequestParam(u"sex", GetSearchValue(criteria.sex)),
        CRequestParam(u"age_group", GetSearchValue(criteria.ageGroup)),
        CRequestParam(u"occupation", GetSearchValue(criteria.occupation)),
        CRequestParam(u"race", GetSearchValue(criteria.race)),
        CRequestParam(u"style", GetSearchValue(criteria.style)),
        CRequestParam(u"create_time", GetSearchValue(criteria.createTime)),
        CRequestParam(u"last_modify_time", GetSearchValue(criteria.lastModifyTime)),
        CRequestParam(u"aspect_ratio", GetSearchValue(criteria.aspectRatio)),
        CRequestParam(u"read_structure_price", GetSearchValue(criteria.structurePrice)),
        CRequestParam(u"edit_price", GetSearchValue(criteria.editPrice)),
        CRequestParam(u"page", FormatText(u"%d", page)),
    };
}
