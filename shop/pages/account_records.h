// The records of the shop's list replies, read into plain values before any
// widget is built: the four product lists of the my-account page, the
// account bill, and the product groups of another user's account.
//
// Server data is untrusted: a record shorter than its layout gives empty
// fields, a record without a product id is dropped, and texts the server
// escapes are unescaped once here (the widgets show them as plain text).
// Commands carry product ids only; a product's name is found again by its id
// (FindMyProductName), so that no name can cut a command.
//
// Threads: plain functions on the texts given; any thread.
#pragma once

#include <vector>

#include "platform/wide_string.h"

// One card of a my-account product list ("my_favorite", "i_producted",
// "i_own" or "my_structure"); the fields its type does not have are empty.
struct CMyProductRecord {
    CString id;
    CString name;
    CString access;        // "my_favorite"
    CString owner;         // "i_producted"
    CString productor;     // "i_own"
    CString createTime;    // "i_producted", "i_own"
    CString publishTime;   // "i_producted"
    CString lastTradeTime; // "i_own"
    CString seller;        // "my_structure"
    CString tradeTime;     // "my_structure"
    bool published = true;
    bool deletable = false;
};

// The records of a my-account list reply of that type, in their order; none
// for another type.
std::vector<CMyProductRecord> ReadMyProducts(const CString& listType, const CString& reply);
// The name of the product with that id in the list reply; empty when none.
CString FindMyProductName(const CString& listType, const CString& reply, const CString& id);

struct CBillBalance {
    CString currency;
    CString money;
};
struct CBillTrade {
    CString product;
    CString method;
    CString currency;
    CString price;
    CString counter;
    CString balance;
    CString moneyDirection;
    CString tradeTime;
    CString productName;
};
struct CBill {
    std::vector<CBillBalance> balances;
    std::vector<CBillTrade> trades;
};
// The bill reply: balances, "/", trades; each list of records separated by
// ";" of key=value fields. A reply without "/" holds balances only.
CBill ReadBill(const CString& reply);

// One cell of another user's account page: a product and what the user is
// to it.
struct CAccountProduct {
    CString id;
    CString name;
    bool productor = false;
    bool owner = false;
    bool readStructure = false;
};
// The cells of the display-account reply's five product groups, in the
// page's order: produced and owned, produced (read structure when the id is
// also in the produced-and-readable group), owned, readable.
std::vector<CAccountProduct> ReadAccountProducts(const CString& reply);
