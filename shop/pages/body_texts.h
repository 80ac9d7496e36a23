// The texts the shop's page bodies compute from the server's replies: prices
// shown with two decimals, the check of a price the user types, the
// membership level and the per-level lists of the own-account reply, the
// value texts of the membership choices and the operation words of the
// account bill.
//
// Server data is untrusted: a level outside 0 to 2 is clamped, a list
// shorter than three values gives empty texts for the missing levels, and
// nothing is ever indexed by a server number without a bound.
//
// Threads: plain functions on the texts given; any thread.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

// The value of a key of a reply of key=value fields (GetResponseValue, with
// the extra characters a value may hold); empty when the key is missing.
CString ReadReplyValue(const CString& reply, const char16_t* key, const char16_t* extra = nullptr);

// FormatPrice and BuildVipItemText are declared with the page
// (shop_page.h). FormatPrice reads the leading number of the text (0 when
// there is none). BuildVipItemText clamps the level to 1 or 2, takes the
// entries of that level from the reply's lists (empty when a list is short)
// and escapes every value, so that no "," or "=" of the server's splits the
// text the choice reports.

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

// The membership levels: 0 ordinary member, 1 VIP, 2 Super VIP.
inline constexpr int kMaxVipLevel = 2;
// The reply's "vip_level" clamped to 0..kMaxVipLevel; 0 when missing.
int ReadVipLevel(const CString& reply);
// The value of a ","-separated list of the reply (key=value fields) at the
// index; empty when the key is missing, the index negative or the list
// shorter.
CString ReadListEntry(const CString& reply, const CString& key, int index);

// The English words of a bill's operation: "BuyVip" and "BuySuperVip" are
// "Buy VIP" and "Buy Super VIP"; other methods get a space before each
// further capital letter, which is lowered; "Edit" and "ReadStructure" also
// lower their first letter and get "Sell " (money in) or "Buy " in front.
CString BillOperationText(const CString& method, bool moneyIn);
