// The currencies the shop knows: the table of the client's currency list
// (display name, three-letter code, symbol, in the order of the list), shared
// with our server, which takes a price or a user's currency only in one of
// these codes.
//
// Threads: any (constant data).
#pragma once

#include <iterator>
#include <string_view>

struct ShopCurrencyRow {
    const char16_t* displayName; // an English dictionary key
    const char16_t* code;
    const char16_t* symbol;
};

inline constexpr ShopCurrencyRow kShopCurrencies[] = {
    {u"U.S. Dollar", u"USD", u"$"},       {u"Renminbi Yuan", u"CNY", u"\u00A5"},
    {u"Japan Yen", u"JPY", u"\uFFE5"},    {u"Euro", u"EUR", u"\u20AC"},
    {u"G.B. Pound", u"GBP", u"\uFFE1"},   {u"Thai Baht", u"THB", u"\u0E3F"},
    {u"Vietnam Dong", u"VND", u"\u20AB"},
};
inline constexpr int kShopCurrencyCount = static_cast<int>(std::size(kShopCurrencies));

// The row of a code in the table (exact, upper case); -1 when it has none.
constexpr int FindShopCurrency(std::u16string_view code)
{
    for (int row = 0; row < kShopCurrencyCount; ++row) {
        if (code == kShopCurrencies[row].code)
            return row;
    }
    return -1;
}
