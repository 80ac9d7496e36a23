// The shop's replies read into plain values, once, where they arrive (the
// account thread): the product cards of a search, a product's details, the
// own account ("me"), the four product lists of the my-account page, the
// account bill, and another user's account with its product groups. The
// account keeps the values of the current page (CShopPageContent) and the
// page builders read those, never the reply texts.
//
// Server data is untrusted: a record shorter than its layout gives empty
// fields, a record without a product id is dropped, and texts the server
// escapes are unescaped once here (the widgets show them as plain text).
// Commands carry product ids only; a product's name is found again by its id
// (FindMyProductName), so that no name can cut a command.
//
// Threads: plain functions on the texts given; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/wide_string.h"

// The value of a key of a reply of key=value fields (GetResponseValue, with
// the extra characters a value may hold); empty when the key is missing.
CString ReadReplyValue(const CString& reply, const char16_t* key, const char16_t* extra = nullptr);
// The membership levels: 0 ordinary member, 1 VIP, 2 Super VIP.
inline constexpr int kMaxVipLevel = 2;
// The reply's "vip_level" clamped to 0..kMaxVipLevel; 0 when missing.
int ReadVipLevel(const CString& reply);
// The value of a ","-separated list of the reply (key=value fields) at the
// index; empty when the key is missing, the index negative or the list
// shorter.
CString ReadListEntry(const CString& reply, const CString& key, int index);
// The value text of a membership choice of a level (1 VIP, 2 Super VIP) and
// an action word, from the "me" reply of the my-account page: the level is
// clamped to 1 or 2, the entries of that level are taken from the reply's
// lists (empty when a list is short) and every value is escaped, so that no
// "," or "=" of the server's splits the text the choice reports.
void BuildVipItemText(CString& text, int32_t level, const CString& action, const CString& reply);

// A membership choice's text read back (the page's confirmation); empty
// fields for a text without them.
struct CMembershipChoice {
    CString name;
    CString spaceSize;
    CString serviceCharge;
    CString serviceChargeDiscount;
    CString maxStructurePrice;
    CString maxEditPrice;
    CString price;
    CString action;
    CString level;
};
CMembershipChoice ReadMembershipChoice(const CString& text);

// One product of a search's page: its id (from the search's id list) and,
// once the records came ("product_simple_information"), its card's texts.
struct CProductCard {
    CString id;
    bool hasRecord = false;
    CString name;
    CString description;
    CString structurePrice;
    CString editPrice;
    CString clicks;
    CString owner;
};
// The ids of a search's page ("a,b,c"; empty parts dropped).
std::vector<CProductCard> ReadSearchIds(const CString& ids);
// Fills the cards of the ids the records name (";"-separated records of
// key=value fields); records of other ids are left out.
void ReadProductRecords(std::vector<CProductCard>& cards, const CString& records);

// A product's details ("product_detail_information").
struct CProductDetails {
    // The grid's attributes in the grid's order: the key and its value.
    struct CAttribute {
        const char16_t* key;
        CString value;
    };
    CString product;
    CString name;
    CString description;
    std::vector<CAttribute> attributes;
    CString structurePrice;
    CString structureCurrency;
    CString editPrice;
    CString editCurrency;
    CString access;
    bool mayModifyStructurePrice = false;
    bool mayBuyStructure = false;
    bool mayModifyEditPrice = false;
    bool mayBuyEdit = false;
    bool collectable = false;
};
CProductDetails ReadProductDetails(const CString& reply);

// The own account ("me").
struct COwnAccount {
    CString name;
    int32_t vipLevel = 0;
    CString vipExpire;
    CString serviceCharge;
    CString spaceUsed;
    CString language;
    CString currency;
    CString registTime;
    CString introduction;
    CString contact;
    // The per-level lists, by level (0 to 2).
    std::array<CString, kMaxVipLevel + 1> serviceChargeDiscount;
    std::array<CString, kMaxVipLevel + 1> spaceSize;
    std::array<CString, kMaxVipLevel + 1> maxStructurePrice;
    std::array<CString, kMaxVipLevel + 1> maxEditPrice;
    // The membership choices' texts (BuildVipItemText) by level (1, 2; 0
    // unused) for "Renew" and for "Buy".
    std::array<CString, kMaxVipLevel + 1> renewChoice;
    std::array<CString, kMaxVipLevel + 1> buyChoice;
};
COwnAccount ReadOwnAccount(const CString& reply);

// The my_account payload of a list type: "me" is the page itself;
// "account_bill" is "<total>;<page>"; the lists are "<head>/<total>;<rest>",
// the page being head and rest together. Any other shape has no total.
void SplitMyAccountPayload(const CString& listType, const CString& payload, int32_t& total, CString& page);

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
CString FindMyProductName(const std::vector<CMyProductRecord>& products, const CString& id);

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
// The bill reply "/": no balance and no trade.
bool IsEmptyBill(const CString& reply);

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

// Another user's account ("display_account").
struct CUserAccount {
    CString name;
    CString introduction;
    CString contact;
    CString registTime;
    // Its "total_count", which pages the products; 0 when missing.
    int32_t totalCount = 0;
    std::vector<CAccountProduct> products;
};
CUserAccount ReadUserAccount(const CString& reply);

// What the current page shows, read from its replies; the loaders empty it
// before each page.
struct CShopPageContent {
    // A search's page.
    std::vector<CProductCard> cards;
    CProductDetails details;
    CUserAccount user;
    COwnAccount own;
    // A my-account product list; listEmpty: its page text was empty.
    std::vector<CMyProductRecord> myProducts;
    bool listEmpty = true;
    CBill bill;
    bool billEmpty = false;
};

// Reads a my-account page text (SplitMyAccountPayload's page) of a list type
// into the content: the own account, the bill or a product list.
void ReadMyAccountPage(const CString& listType, const CString& page, CShopPageContent& content);
