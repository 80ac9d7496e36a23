// The shop's replies read into values. See shop_records.h.
#include "shop/account/shop_records.h"

#include <algorithm>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/text_utilities.h"
#include "platform/format.h"
#include "shop/account/wire_values.h"

// Turns the server's reply texts into plain structs, reading three layouts: key=value fields,
// comma fields whose position is their meaning, and groups of "id:name" items. A my-account
// payload first goes through SplitMyAccountPayload, which takes the total out, and then its page
// through ReadMyAccountPage, which picks the reader by list type. For a search, ReadSearchIds has
// to make the cards before ReadProductRecords can fill them. BuildVipItemText writes the
// membership text that ReadMembershipChoice reads back, so both must use the same keys. No state
// is kept between calls.
CString ReadReplyValue(const CString& reply, const char16_t* key, const char16_t* extra)
{
    CString value;
    // The lookup's result is dropped, so callers cannot tell a missing key from a key with an
    // empty value.
    GetResponseValue(value, CString(key), reply, extra);
    return value;
}

int ReadVipLevel(const CString& reply)
{
    int level = 0;
    GetVipLevel(level, reply);
    // The clamp keeps the level a valid index into the per-level arrays of COwnAccount, whatever
    // number the server sent.
    return std::clamp(level, 0, kMaxVipLevel);
}

CString ReadListEntry(const CString& reply, const CString& key, int index)
{
    CString list;
    // The "," is passed as an extra value character because the value is itself a comma list and
    // has to be read past its first entry.
    if (index < 0 || !GetResponseValue(list, key, reply, u","))
        return CString();
    int start = 0;
    // Each pass steps over one comma. For "10,20,30" and index 1, start moves from 0 to 3, the
    // next comma is at 5, and Mid(3, 2) gives "20".
    for (int n = 0; n < index; ++n) {
        start = list.Find(u',', start);
        if (start < 0)
            return CString();
        ++start;
    }
    const int end = list.Find(u',', start);
    // The last entry has no comma after it, so it runs to the end of the list.
    return end < 0 ? list.Mid(start) : list.Mid(start, end - start);
}

namespace {

// A value of the choice's text: escaped, so that no "," or "=" of the
// server's splits the text that the choice reports.
CString Escaped(const CString& text)
{
    CString escaped = text;
    EscapeText(escaped);
    return escaped;
}

CString EscapedValue(const CString& reply, const char16_t* key)
{
    return Escaped(ReadReplyValue(reply, key));
}

} // namespace

void BuildVipItemText(CString& text, int32_t level, const CString& action, const CString& reply)
{
    // Clamped before anything uses it: the name, the price key, the list entries and the printed
    // level all follow from this value, so level 0 gives the VIP text and level 7 the Super VIP
    // one.
    level = std::clamp(level, 1, kMaxVipLevel);
    const bool super = level == 2;
    // The level itself is the list index, entry 0 being the ordinary member's. The service charge
    // and the two prices are single values with keys of their own and do not go through here.
    auto entry = [&](const char16_t* key) { return Escaped(ReadListEntry(reply, CString(key), level)); };
    text = FormatText(u"name=%s,space_size=%s,service_charge=%s,service_charge_discount=%s,"
                      u"max_read_structure_price=%s,max_edit_price=%s,price=%s,action=%s,level=%d",
                      Escaped(CString(super ? u"Super VIP" : u"VIP")), entry(u"space_size"),
                      EscapedValue(reply, u"service_charge"), entry(u"service_charge_discount"),
                      entry(u"max_read_structure_price"), entry(u"max_edit_price"),
                      EscapedValue(reply, super ? u"super_vip_price" : u"vip_price"), Escaped(action), level);
}

namespace {

// The parts of a text between separators, empty parts kept (a field's
// position is its meaning).
std::vector<CString> SplitKeepingEmpty(const CString& text, char16_t separator)
{
    std::vector<CString> parts;
    int start = 0;
    for (;;) {
        const int end = text.Find(separator, start);
        if (end < 0) {
            // The rest after the last separator is always a part, so "a,,b" gives "a", "" and "b",
            // and an empty text gives one empty part, never none.
            parts.push_back(text.Mid(start));
            return parts;
        }
        parts.push_back(text.Mid(start, end - start));
        start = end + 1;
    }
}

// The non-empty records of a list.
std::vector<CString> Records(const CString& text)
{
    std::vector<CString> records = SplitKeepingEmpty(text, u';');
    // Drops the empty part that a closing ";" leaves: "a;b;" gives two records, not three.
    std::erase_if(records, [](const CString& record) { return record.IsEmpty(); });
    return records;
}

CString Field(const std::vector<CString>& fields, size_t index)
{
    // A record shorter than its layout reads as empty fields here, so the positional readers need
    // no length checks.
    return index < fields.size() ? fields[index] : CString();
}

// Unescaping comes after the split. Done before it, an escaped "," inside a name would turn into a
// separator and shift every later field.
CString UnescapedField(const std::vector<CString>& fields, size_t index)
{
    CString text = Field(fields, index);
    UnescapeText(text);
    return text;
}

// Field 0 is the id in each layout; the meaning of the others depends on the list type. The last
// branch serves "i_own", since ReadMyProducts lets no other type get this far.
CMyProductRecord ReadPositional(const CString& listType, const std::vector<CString>& f)
{
    CMyProductRecord r;
    r.id = Field(f, 0);
    if (listType == u"my_favorite") {
        r.name = UnescapedField(f, 1);
        r.access = Field(f, 2);
    } else if (listType == u"i_producted") {
        r.owner = UnescapedField(f, 1);
        r.createTime = UnescapedField(f, 2);
        r.name = UnescapedField(f, 3);
        r.publishTime = UnescapedField(f, 4);
        // Only the exact word means unpublished, and publishTime keeps that word as its text. A
        // record that ends before this field counts as published.
        r.published = r.publishTime != u"not_published";
        // The reverse default: without the exact word, the product is not deletable.
        r.deletable = Field(f, 5) == u"can_be_deleted";
    } else {
        r.productor = UnescapedField(f, 1);
        r.createTime = UnescapedField(f, 2);
        r.lastTradeTime = UnescapedField(f, 3);
        // The same test as for "i_producted", but this layout has the mark in field 4 and the
        // record keeps no publish time from it.
        r.published = Field(f, 4) != u"not_published";
        r.name = UnescapedField(f, 5);
        r.deletable = Field(f, 6) == u"can_be_deleted";
    }
    return r;
}

// These records are key=value fields, so their order does not matter, unlike in ReadPositional.
CMyProductRecord ReadStructureRecord(const CString& record)
{
    CMyProductRecord r;
    r.id = ReadReplyValue(record, u"product");
    r.seller = ReadReplyValue(record, u"seller");
    r.tradeTime = ReadReplyValue(record, u"trade_time");
    r.name = ReadReplyValue(record, u"product_name");
    return r;
}

// A group of the display-account reply: "id:name" items separated by ",",
// id and name each escaped.
std::vector<CAccountProduct> ReadGroup(const CString& reply, const char16_t* key)
{
    std::vector<CAccountProduct> items;
    CString value;
    // The extra characters include ":" and ",", which separate the items and their halves, so the
    // whole group comes back as one value. The word "null" counts as a group without items.
    if (!FindKeyValue(value, CString(key), reply, u"+-_%.:,") || value == u"null")
        return items;
    for (const CString& item : SplitKeepingEmpty(value, u',')) {
        // The first colon divides the item: "12:red" gives id "12" and name "red", while "12"
        // alone gives an id with an empty name. Both halves are unescaped only after this cut, so
        // an escaped colon cannot move it.
        const int colon = item.Find(u':');
        CAccountProduct product;
        product.id = colon < 0 ? item : item.Left(colon);
        product.name = colon < 0 ? CString() : item.Mid(colon + 1);
        UnescapeText(product.id);
        UnescapeText(product.name);
        // Also drops the single empty item that splitting an empty value yields.
        if (!product.id.IsEmpty())
            items.push_back(product);
    }
    return items;
}

} // namespace

std::vector<CMyProductRecord> ReadMyProducts(const CString& listType, const CString& reply)
{
    std::vector<CMyProductRecord> products;
    const bool positional = listType == u"my_favorite" || listType == u"i_producted" || listType == u"i_own";
    // An unknown type leaves before any parsing, which is what lets ReadPositional treat its last
    // branch as "i_own".
    if (!positional && listType != u"my_structure")
        return products;
    for (const CString& record : Records(reply)) {
        CMyProductRecord product = positional ? ReadPositional(listType, SplitKeepingEmpty(record, u','))
                                              : ReadStructureRecord(record);
        if (!product.id.IsEmpty())
            products.push_back(product);
    }
    return products;
}

CString FindMyProductName(const std::vector<CMyProductRecord>& products, const CString& id)
{
    // The first match wins. An empty result can mean an unknown id or a product whose name is
    // empty.
    for (const CMyProductRecord& product : products) {
        if (product.id == id)
            return product.name;
    }
    return CString();
}

CString FindMyProductName(const CString& listType, const CString& reply, const CString& id)
{
    // Parses the whole reply on each call; with the records already at hand, the other overload
    // saves that work.
    return FindMyProductName(ReadMyProducts(listType, reply), id);
}

CBill ReadBill(const CString& reply)
{
    CBill bill;
    // The first "/" divides the bill, so everything before it is read as balances and everything
    // after it as trades.
    const int slash = reply.Find(u'/');
    const CString balances = slash < 0 ? reply : reply.Left(slash);
    const CString trades = slash < 0 ? CString() : reply.Mid(slash + 1);
    for (const CString& record : Records(balances))
        bill.balances.push_back({ReadReplyValue(record, u"currency"), ReadReplyValue(record, u"money")});
    // Trades are kept even when keys are missing, with those fields empty; there is no id check as
    // in ReadMyProducts.
    for (const CString& record : Records(trades)) {
        CBillTrade trade;
        trade.product = ReadReplyValue(record, u"product");
        trade.method = ReadReplyValue(record, u"method");
        trade.currency = ReadReplyValue(record, u"currency");
        trade.price = ReadReplyValue(record, u"price");
        trade.counter = ReadReplyValue(record, u"counter");
        trade.balance = ReadReplyValue(record, u"balance");
        trade.moneyDirection = ReadReplyValue(record, u"money_direction");
        trade.tradeTime = ReadReplyValue(record, u"trade_time");
        trade.productName = ReadReplyValue(record, u"product_name");
        bill.trades.push_back(trade);
    }
    return bill;
}

bool IsEmptyBill(const CString& reply)
{
    // An exact comparison: an empty reply also gives a bill without records, but it does not count
    // as the empty bill.
    return reply == u"/";
}

std::vector<CAccountProduct> ReadAccountProducts(const CString& reply)
{
    std::vector<CAccountProduct> cells;
    // Items are taken by copy so that the flags can be set before they are stored. Groups are not
    // compared for duplicates, so an id in two of the groups that make cells gives two cells.
    for (CAccountProduct item : ReadGroup(reply, u"productor_and_owner")) {
        item.productor = item.owner = item.readStructure = true;
        cells.push_back(item);
    }
    // This group only answers the lookup below and makes no cells itself. With 7 in it, and 7 and
    // 8 in "productor", product 7 gets readStructure and 8 does not.
    const std::vector<CAccountProduct> readable =
        ReadGroup(reply, u"productor_and_read_structure_but_not_owner");
    for (CAccountProduct item : ReadGroup(reply, u"productor")) {
        item.productor = true;
        item.readStructure = std::any_of(readable.begin(), readable.end(),
                                         [&](const CAccountProduct& other) { return other.id == item.id; });
        cells.push_back(item);
    }
    for (CAccountProduct item : ReadGroup(reply, u"own")) {
        item.owner = item.readStructure = true;
        cells.push_back(item);
    }
    for (CAccountProduct item : ReadGroup(reply, u"read_structure")) {
        item.readStructure = true;
        cells.push_back(item);
    }
    return cells;
}

CUserAccount ReadUserAccount(const CString& reply)
{
    CUserAccount user;
    user.name = ReadReplyValue(reply, u"name");
    user.introduction = ReadReplyValue(reply, u"introduction");
    user.contact = ReadReplyValue(reply, u"contact");
    user.registTime = ReadReplyValue(reply, u"regist_time");
    // Taken from the reply as it stands, not checked against the number of products read below.
    user.totalCount = FieldInt(ReadReplyValue(reply, u"total_count", u":"));
    user.products = ReadAccountProducts(reply);
    return user;
}

CMembershipChoice ReadMembershipChoice(const CString& text)
{
    CMembershipChoice choice;
    choice.name = ReadReplyValue(text, u"name");
    choice.spaceSize = ReadReplyValue(text, u"space_size");
    choice.serviceCharge = ReadReplyValue(text, u"service_charge");
    choice.serviceChargeDiscount = ReadReplyValue(text, u"service_charge_discount");
    choice.maxStructurePrice = ReadReplyValue(text, u"max_read_structure_price");
    choice.maxEditPrice = ReadReplyValue(text, u"max_edit_price");
    choice.price = ReadReplyValue(text, u"price");
    choice.action = ReadReplyValue(text, u"action");
    // Stays text like the other fields; nothing here converts it or checks its range.
    choice.level = ReadReplyValue(text, u"level");
    return choice;
}

std::vector<CProductCard> ReadSearchIds(const CString& ids)
{
    std::vector<CProductCard> cards;
    for (const CString& id : SplitKeepingEmpty(ids, u',')) {
        if (id.IsEmpty())
            continue;
        CProductCard card;
        // Only the id is known at this point; hasRecord stays false until ReadProductRecords finds
        // a record for it. The cards keep the order of the id list.
        card.id = id;
        cards.push_back(card);
    }
    return cards;
}

void ReadProductRecords(std::vector<CProductCard>& cards, const CString& records)
{
    for (const CString& record : Records(records)) {
        const CString id = ReadReplyValue(record, u"product_id");
        // The loop does not stop at a match, so a repeated id has all its cards filled. If two
        // records name the same id, the later one overwrites the earlier.
        for (CProductCard& card : cards) {
            if (id.IsEmpty() || card.id != id)
                continue;
            card.hasRecord = true;
            card.name = ReadReplyValue(record, u"product_name");
            card.description = ReadReplyValue(record, u"discription");
            card.structurePrice = ReadReplyValue(record, u"read_structure_price");
            card.editPrice = ReadReplyValue(record, u"edit_price");
            card.clicks = ReadReplyValue(record, u"clicks");
            card.owner = ReadReplyValue(record, u"owner");
        }
    }
}

CProductDetails ReadProductDetails(const CString& reply)
{
    CProductDetails details;
    details.product = ReadReplyValue(reply, u"product");
    details.name = ReadReplyValue(reply, u"product_name");
    details.description = ReadReplyValue(reply, u"discription");
    // A missing key still adds its attribute with an empty value, so the grid always gets the same
    // eleven rows in this order. The stored key pointers refer to string literals and stay valid
    // after the return.
    for (const char16_t* key : {u"sex", u"age_group", u"occupation", u"race", u"style", u"aspect_ratio",
                                u"clicks", u"create_time", u"update_time", u"productor", u"owner"})
        details.attributes.push_back({key, ReadReplyValue(reply, key)});
    details.structurePrice = ReadReplyValue(reply, u"read_structure_price");
    details.structureCurrency = ReadReplyValue(reply, u"read_structure_price_currency");
    details.editPrice = ReadReplyValue(reply, u"edit_price");
    details.editCurrency = ReadReplyValue(reply, u"edit_price_currency");
    details.access = ReadReplyValue(reply, u"access");
    // Only the exact text "true" grants an action; a missing key or any other value leaves it off.
    const auto flag = [&](const char16_t* key) { return ReadReplyValue(reply, key) == u"true"; };
    details.mayModifyStructurePrice = flag(u"modify_read_structure_price");
    details.mayBuyStructure = flag(u"buy_read_structure");
    details.mayModifyEditPrice = flag(u"modify_edit_price");
    details.mayBuyEdit = flag(u"buy_edit");
    details.collectable = flag(u"collect");
    return details;
}

COwnAccount ReadOwnAccount(const CString& reply)
{
    COwnAccount own;
    own.name = ReadReplyValue(reply, u"name");
    own.vipLevel = ReadVipLevel(reply);
    own.vipExpire = ReadReplyValue(reply, u"vip_expire");
    own.serviceCharge = ReadReplyValue(reply, u"service_charge");
    own.spaceUsed = ReadReplyValue(reply, u"space_used");
    own.language = ReadReplyValue(reply, u"language");
    own.currency = ReadReplyValue(reply, u"currency");
    own.registTime = ReadReplyValue(reply, u"regist_time");
    own.introduction = ReadReplyValue(reply, u"introduction");
    own.contact = ReadReplyValue(reply, u"contact");
    // Runs up to and including kMaxVipLevel, matching arrays of kMaxVipLevel + 1 entries. A list
    // shorter than that leaves its higher levels empty.
    for (int level = 0; level <= kMaxVipLevel; ++level) {
        own.serviceChargeDiscount[level] = ReadListEntry(reply, CString(u"service_charge_discount"), level);
        own.spaceSize[level] = ReadListEntry(reply, CString(u"space_size"), level);
        own.maxStructurePrice[level] = ReadListEntry(reply, CString(u"max_read_structure_price"), level);
        own.maxEditPrice[level] = ReadListEntry(reply, CString(u"max_edit_price"), level);
        // Level 0 has no choice to offer, and BuildVipItemText would clamp it to 1 and put the VIP
        // text into slot 0.
        if (level == 0)
            continue;
        BuildVipItemText(own.renewChoice[level], level, CString(u"Renew"), reply);
        BuildVipItemText(own.buyChoice[level], level, CString(u"Buy"), reply);
    }
    return own;
}

void SplitMyAccountPayload(const CString& listType, const CString& payload, int32_t& total, CString& page)
{
    // Set first, so that each early return below leaves a total of 0 and the whole payload as the
    // page.
    total = 0;
    page = payload;
    if (listType == u"me")
        return;
    // The bill needs its own branch because its page contains a "/" of its own, where the list
    // code below would cut. "3;a/b" gives total 3 and page "a/b".
    if (listType == u"account_bill") {
        const int k = payload.Find(u';');
        if (k >= 0) {
            total = FieldInt(payload.Left(k));
            page = payload.Mid(k + 1);
        }
        return;
    }
    const int j = payload.Find(u'/');
    if (j < 0)
        return;
    const CString rest = payload.Mid(j + 1);
    const int k = rest.Find(u';');
    if (k < 0)
        return;
    total = FieldInt(rest.Left(k));
    // For "a;/25;b" the head is "a;", the total 25 and the page "a;b". Nothing is put between the
    // two parts, so the ";" between their records has to come from the payload.
    page = payload.Left(j) + rest.Mid(k + 1);
}

// Writes only the members of the given list type and leaves the others as they were, so content
// from an earlier page must be emptied beforehand.
void ReadMyAccountPage(const CString& listType, const CString& page, CShopPageContent& content)
{
    if (listType == u"me") {
        content.own = ReadOwnAccount(page);
    } else if (listType == u"account_bill") {
        content.bill = ReadBill(page);
        // Tested on the page after the total is gone: the payload "0;/" arrives here as "/" and
        // counts as empty.
        content.billEmpty = IsEmptyBill(page);
    } else {
        content.myProducts = ReadMyProducts(listType, page);
        // Tells whether the text was empty, not whether products were found: a page of only ";"
        // gives no products, yet listEmpty is false.
        content.listEmpty = page.IsEmpty();
    }
}
