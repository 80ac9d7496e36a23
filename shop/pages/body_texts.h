// The texts the shop's page bodies compute from the values of the server's
// replies: prices shown with two decimals, the check of a price the user
// types and the operation words of the account bill.
//
// Threads: plain functions on the texts given; any thread.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

// FormatPrice is declared with the page (shop_page.h); it reads the leading
// number of the text (0 when there is none).

// The result of checking a price the user typed.
enum class EPriceCheck : int32_t {
    kValid,
    // Not an optional sign, digits and at most one point, with at least one
    // digit: "+", "-" and "." alone are no prices.
    kInvalid,
    // Above kMaxPrice (kMaxPrice itself passes).
    kTooExpensive,
    kNegative,
};
inline constexpr double kMaxPrice = 2000000000.0;
EPriceCheck CheckPrice(const CString& text);
// The English message of a failed check ("Invalid price!", "Too expensive!",
// "Price can not be negative!"); null for kValid.
const char16_t* PriceCheckMessage(EPriceCheck check);

// The English words of a bill's operation: "BuyVip" and "BuySuperVip" are
// "Buy VIP" and "Buy Super VIP"; other methods get a space before each
// further capital letter, which is lowered; "Edit" and "ReadStructure" also
// lower their first letter and get "Sell " (money in) or "Buy " in front.
CString BillOperationText(const CString& method, bool moneyIn);
