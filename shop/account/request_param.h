// The fields of a shop request: CRequestParam is one query or cookie field
// (a key that is never copied and a value before escaping), and the helpers
// that turn a list of them into the query and cookie texts of a page request
// and into its URL, "<base>kernel_data/<page>.asp<query>".
//
// Values are escaped with EscapeText, which leaves only letters, digits and
// "*+-./@_" and "%" forms, so a value can never break the query or the
// cookie apart.
//
// Threads: plain functions on values; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide_string.h"

class CRequestParam {
public:
    // The key must outlive the field (a literal, as every caller passes).
    CRequestParam(const char16_t* key, const CString& text) : name(key), value(text) {}
    // ("level", the level in decimal).
    static CRequestParam MakeLevel(int32_t level);

    const char16_t* name;
    CString value;
};

using CRequestParams = std::vector<CRequestParam>;

CRequestParams MakeRequestParams(const CRequestParam& first);
CRequestParams MakeRequestParams(const CRequestParam& first, const CRequestParam& second);
CRequestParams MakeRequestParams(const CRequestParam& first, const CRequestParam& second,
                                 const CRequestParam& third);

// "" without fields (or with an empty list); else "?" and "key=value" of each
// field, the value escaped, joined with "&".
CString BuildRequestQuery(const CRequestParams* fields);
// "key=value;" of each field, the value escaped; "" without cookies.
CString BuildCookieText(const CRequestParams* cookies);
// The page's URL under the server base (which ends with "/").
CString BuildPageUrl(const CString& serverBase, const CString& page, const CString& query);
