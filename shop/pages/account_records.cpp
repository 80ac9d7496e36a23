// The records of the shop's list replies. See account_records.h.
#include "shop/pages/account_records.h"

#include <algorithm>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/text_utilities.h"
#include "shop/pages/body_texts.h"

namespace {

// The parts of a text between separators, empty parts kept (a field's
// position is its meaning).
std::vector<CString> SplitKeepingEmpty(const CString& text, char16_t separator)
{
    // The result has one part more than there are separators: "a,,b" gives "a", "" and "b", "a,"
    // gives "a" and "", and an empty text gives one empty part.
    std::vector<CString> parts;
    int start = 0;
    for (;;) {
        const int end = text.Find(separator, start);
        if (end < 0) {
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
    // A closing ";" or a doubled one leaves empty parts, so "x;;y;" gives x and y, and an empty
    // reply gives no records.
    std::vector<CString> records = SplitKeepingEmpty(text, u';');
    std::erase_if(records, [](const CString& record) { return record.IsEmpty(); });
    return records;
}

// The bounds check sits here so that the readers below can ask for any position without counting
// the fields first.
CString Field(const std::vector<CString>& fields, size_t index)
{
    return index < fields.size() ? fields[index] : CString();
}

// Unescaping comes after the split, so a separator that the server escaped inside a name can't
// shift the fields behind it.
CString UnescapedField(const std::vector<CString>& fields, size_t index)
{
    CString text = Field(fields, index);
    UnescapeText(text);
    return text;
}

// The list type decides what each position means. As "i_producted", the record
// "17,Ann,May,Box,not_published,can_be_deleted" gives id 17, owner Ann, name Box, published false
// and deletable true. The last branch serves "i_own", the one other type ReadMyProducts passes on.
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
        // Only the exact word marks a product as unpublished, so a record too short to have this
        // field counts as published; deletable works the other way and stays false without its
        // word.
        r.published = r.publishTime != u"not_published";
        r.deletable = Field(f, 5) == u"can_be_deleted";
    } else {
        r.productor = UnescapedField(f, 1);
        r.createTime = UnescapedField(f, 2);
        r.lastTradeTime = UnescapedField(f, 3);
        r.published = Field(f, 4) != u"not_published";
        r.name = UnescapedField(f, 5);
        r.deletable = Field(f, 6) == u"can_be_deleted";
    }
    return r;
}

// Fields are found by key, so their order doesn't matter; published and deletable keep their
// defaults.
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
    // A missing key and the literal value "null" both mean an empty group.
    if (!FindKeyValue(value, CString(key), reply, u"+-_%.:,") || value == u"null")
        return items;
    for (const CString& item : SplitKeepingEmpty(value, u',')) {
        // The first colon parts id from name, and both are unescaped only afterwards, so an
        // escaped ":" or "," stays within its text. "12:Box" gives id 12 and name Box; "12" alone
        // gives an id with an empty name.
        const int colon = item.Find(u':');
        CAccountProduct product;
        product.id = colon < 0 ? item : item.Left(colon);
        product.name = colon < 0 ? CString() : item.Mid(colon + 1);
        UnescapeText(product.id);
        UnescapeText(product.name);
        // Drops the empty parts the splitter keeps, as well as items such as ":Box".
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
    // An unknown type ends here, since ReadPositional would otherwise read it with the "i_own"
    // layout.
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

CString FindMyProductName(const CString& listType, const CString& reply, const CString& id)
{
    // Parses the whole reply on each call and takes the first match if an id occurs twice. An
    // empty result can also mean that the product is listed without a name.
    for (const CMyProductRecord& product : ReadMyProducts(listType, reply)) {
        if (product.id == id)
            return product.name;
    }
    return CString();
}

CBill ReadBill(const CString& reply)
{
    CBill bill;
    // The first "/" divides the reply, so any later one belongs to the trades. Every non-empty
    // record gives an entry; unlike the product lists, none is dropped for a missing value.
    const int slash = reply.Find(u'/');
    const CString balances = slash < 0 ? reply : reply.Left(slash);
    const CString trades = slash < 0 ? CString() : reply.Mid(slash + 1);
    for (const CString& record : Records(balances))
        bill.balances.push_back({ReadReplyValue(record, u"currency"), ReadReplyValue(record, u"money")});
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

std::vector<CAccountProduct> ReadAccountProducts(const CString& reply)
{
    std::vector<CAccountProduct> cells;
    for (CAccountProduct item : ReadGroup(reply, u"productor_and_owner")) {
        item.productor = item.owner = item.readStructure = true;
        cells.push_back(item);
    }
    // This group makes no cells itself; it only answers whether a produced item's structure is
    // readable. With 7 and 8 under "productor" and 8 here, cell 7 gets readStructure false and
    // cell 8 true. An id found only here is not shown.
    const std::vector<CAccountProduct> readable =
        ReadGroup(reply, u"productor_and_read_structure_but_not_owner");
    for (CAccountProduct item : ReadGroup(reply, u"productor")) {
        item.productor = true;
        item.readStructure = std::any_of(readable.begin(), readable.end(),
                                         [&](const CAccountProduct& other) { return other.id == item.id; });
        cells.push_back(item);
    }
    // Ids are not compared with the cells already made, so a product listed in two of the shown
    // groups gets two cells.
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
