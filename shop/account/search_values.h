// The shop's view of the product information fields: the search value each
// kind of field sends with a product search, the display label of a field
// key, and the fourteen fields of the search page built from the account's
// search criteria.
//
// Search values: a field whose "any" flag is set sends the empty text (it
// does not restrict the search). List values are joined with
// CProductInformation::kSeparator; a value of the user's own (not an option)
// is prefixed with "(user_defined_not_option)". Dates go out in UTC as
// "%Y-%m-%d %H:%M:%S", the end of the range moved to the last second of its
// day.
//
// Threads: plain functions on the values given; any thread.
#pragma once

#include <cstdint>

#include "document/file/product_information.h"
#include "platform/wide_string.h"
#include "shop/account/request_param.h"

inline constexpr char16_t kUserDefinedPrefix[] = u"(user_defined_not_option)";

CString GetSearchValue(const CProductInformation::CText& field);
CString GetSearchValue(const CProductInformation::CEnum& field);
CString GetSearchValue(const CProductInformation::CRedefine& field);
CString GetSearchValue(const CProductInformation::CDate& field);
CString GetSearchValue(const CProductInformation::CFloat& field);
CString GetSearchValue(const CProductInformation::CPrice& field);

// The fields' labels are the widget engine's (explorer/search_controls.h).

// The fields of the "search" page, in their order: discription,
// key_only_in_product_name ("0"), productor, sex, age_group, occupation, race,
// style, create_time, last_modify_time, aspect_ratio, read_structure_price,
// edit_price and page.
CRequestParams BuildSearchFields(const CProductInformation& criteria, int32_t page);
