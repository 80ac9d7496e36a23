// The account pages: a user's own account ("my_account", one list per type:
// his record, his favourites, the products he made or owns, the structures
// he bought, his bill) and the public page of any user ("display_account").
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include <QStringList>

#include <algorithm>
#include <vector>

#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

// A list of the account page: its page number (0 for the first).
using AccountList = ShopPageReply (*)(const PageCall&, int pageIndex);

// The page number is widened before the multiplication, so a large one does not overflow an int on
// its way to OFFSET.
qlonglong FirstProduct(int pageIndex)
{
    return static_cast<qlonglong>(pageIndex) * kProductsPerPage;
}

// "OK,/<total>;" and the records; the empty text when there are none.
ShopPageReply Paged(const QStringList& records, int64_t total, const char* empty)
{
    // The total counts the rows of all pages, so a page past the last one is accepted with the
    // total and no records.
    if (total == 0)
        return Refuse(empty);
    return Accept(QStringLiteral("OK,/") + Num(total) + u';' + records.join(u';'));
}

// A count of the user's rows.
int64_t CountOf(const PageCall& call, const char* sql)
{
    CShopStatement row(call.database, sql, {call.user});
    return row.Next() ? row.Integer(0) : 0;
}

// The user's products of a condition on one user column, newest first.
std::vector<Product> ProductsWhere(const PageCall& call, const char* where, int pageIndex)
{
    std::vector<Product> list;
    // The condition is pasted into the SQL, so it must be a text of the code with exactly one
    // placeholder: the values are bound in the order user, LIMIT, OFFSET. Ordering by id after
    // create_time keeps products of the same time from moving between pages.
    CShopStatement rows(call.database,
                        (QByteArray("SELECT ") + kProductColumns + " FROM products WHERE " + where +
                         " ORDER BY create_time DESC, id LIMIT ? OFFSET ?")
                            .constData(),
                        {call.user, kProductsPerPage, FirstProduct(pageIndex)});
    while (rows.Next())
        list.push_back(ReadProduct(rows));
    return list;
}

// Whether the user may delete the product: he made and owns it, and it was
// never traded.
QString DeleteWord(const PageCall& call, const Product& p)
{
    // The query on rights stands last in the && chain, so it runs just for products that pass the
    // three tests on the record.
    const bool deletable =
        p.owner == call.user && p.productor == call.user && !p.lastTradeTime &&
        !CShopStatement(call.database, "SELECT 1 FROM rights WHERE product = ?", {p.id}).Next();
    return deletable ? QStringLiteral("can_be_deleted") : QStringLiteral("can_not_be_deleted");
}

template <typename Values>
QString ListText(const Values& values)
{
    QStringList texts;
    for (const auto value : values)
        texts.append(QString::number(value));
    return texts.join(u',');
}

// The user's record and the membership table.
ShopPageReply AccountMe(const PageCall& call, int)
{
    const User& me = *call.me;
    // vip_expire is "null" for a user of level 0 even when a time is stored, and for a higher
    // level without a time.
    return Accept(Items({
        {"name", EscapeValue(me.name)},
        {"vip_level", Num(me.level)},
        {"vip_expire",
         me.level > 0 && me.vipExpire ? EscapeValue(FormatShopTime(*me.vipExpire)) : QStringLiteral("null")},
        {"service_charge", QString::number(kServiceCharge)},
        {"vip_price", Cents(kVipPriceCents)},
        {"super_vip_price", Cents(kSuperVipPriceCents)},
        {"space_used", Num(OwnedCount(call.database, call.user))},
        {"language", EscapeValue(me.language)},
        {"currency", EscapeValue(me.currency)},
        {"regist_time", EscapeValue(FormatShopTime(me.registTime))},
        {"introduction", EscapeValue(me.introduction)},
        {"contact", EscapeValue(me.contact)},
        {"space_size", ListText(kSpaceSize)},
        {"service_charge_discount", ListText(kServiceChargeDiscount)},
        {"max_read_structure_price", ListText(kMaxReadStructurePrice)},
        {"max_edit_price", ListText(kMaxEditPrice)},
    }));
}

// "<id>,<name>,<right word>" of each favourite.
ShopPageReply MyFavorite(const PageCall& call, int pageIndex)
{
    QStringList records;
    CShopStatement rows(call.database,
                        (QByteArray("SELECT ") + kProductColumns +
                         " FROM products WHERE id IN (SELECT product FROM favourites WHERE user = ?) "
                         "ORDER BY id LIMIT ? OFFSET ?")
                            .constData(),
                        {call.user, kProductsPerPage, FirstProduct(pageIndex)});
    while (rows.Next()) {
        const Product p = ReadProduct(rows);
        // One arg call fills all the places in a single pass, so a "%1" inside a product's name is
        // not taken for a place.
        records.append(QStringLiteral("%1,%2,%3")
                           .arg(p.id, EscapeValue(p.name),
                                QLatin1String(RightWord(RightOf(call.database, p, call.user)))));
    }
    // The join drops favourites whose product has no row, as the list above does, so the total
    // agrees with the records over all pages.
    return Paged(records,
                 CountOf(call, "SELECT count(*) FROM favourites f JOIN products p ON p.id = f.product "
                               "WHERE f.user = ?"),
                 "no favorite found!");
}

// The products the user made.
ShopPageReply IProducted(const PageCall& call, int pageIndex)
{
    // A record is id, owner, creation time, name, publishing time or "not_published", and the
    // delete word. The fields carry no keys, so their order is the format.
    QStringList records;
    for (const Product& p : ProductsWhere(call, "productor = ?", pageIndex))
        records.append(QStringLiteral("%1,%2,%3,%4,%5,%6")
                           .arg(p.id, EscapeValue(p.owner), EscapeValue(FormatShopTime(p.createTime)),
                                EscapeValue(p.name),
                                p.publishTime ? EscapeValue(FormatShopTime(*p.publishTime))
                                              : QStringLiteral("not_published"),
                                DeleteWord(call, p)));
    // The condition repeats the one given to ProductsWhere; the two must change together, or the
    // total no longer fits the pages.
    return Paged(records, CountOf(call, "SELECT count(*) FROM products WHERE productor = ?"),
                 "no product found!");
}

// The products the user owns.
ShopPageReply IOwn(const PageCall& call, int pageIndex)
{
    // Unlike the list of made products, this one names the maker, adds the last trade time or
    // "null", and gives publication as a word without its time.
    QStringList records;
    for (const Product& p : ProductsWhere(call, "owner = ?", pageIndex))
        records.append(
            QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                .arg(p.id, EscapeValue(p.productor), EscapeValue(FormatShopTime(p.createTime)),
                     p.lastTradeTime ? EscapeValue(FormatShopTime(*p.lastTradeTime)) : QStringLiteral("null"),
                     p.publishTime ? QStringLiteral("published") : QStringLiteral("not_published"),
                     EscapeValue(p.name), DeleteWord(call, p)));
    return Paged(records, CountOf(call, "SELECT count(*) FROM products WHERE owner = ?"),
                 "no product found!");
}

// The structures the user bought the right to read.
ShopPageReply MyStructure(const PageCall& call, int pageIndex)
{
    QStringList records;
    CShopStatement rows(call.database,
                        "SELECT r.product, r.seller, r.trade_time, p.product_name FROM rights r "
                        "JOIN products p ON p.id = r.product WHERE r.user = ? "
                        "ORDER BY r.trade_time DESC, r.product LIMIT ? OFFSET ?",
                        {call.user, kProductsPerPage, FirstProduct(pageIndex)});
    while (rows.Next())
        records.append(QStringLiteral("product=%1,seller=%2,trade_time=%3,product_name=%4")
                           .arg(rows.Text(0), EscapeValue(rows.Text(1)),
                                EscapeValue(FormatShopTime(rows.Integer(2))), EscapeValue(rows.Text(3))));
    // The count needs the same join as the list: a right whose product has no row appears in
    // neither.
    return Paged(
        records,
        CountOf(call, "SELECT count(*) FROM rights r JOIN products p ON p.id = r.product WHERE r.user = ?"),
        "no product found!");
}

// "OK,<trades>;<balances>/<a page of trades>", the newest trade first.
ShopPageReply AccountBill(const PageCall& call, int pageIndex)
{
    // The balances are not paged: every page of the bill carries all the user's currencies.
    QStringList balances;
    CShopStatement money(
        call.database, "SELECT currency, cents FROM balances WHERE user = ? ORDER BY currency", {call.user});
    while (money.Next())
        balances.append(
            QStringLiteral("currency=%1,money=%2").arg(EscapeValue(money.Text(0)), Cents(money.Integer(1))));
    QStringList trades;
    // The product's name is read from the trade's own row, without a join to products, so a trade
    // is listed whether or not its product still has a row.
    CShopStatement rows(
        call.database,
        "SELECT product, method, currency, cents, counter, balance_cents, direction, "
        "trade_time, product_name FROM trades WHERE user = ? ORDER BY id DESC "
        "LIMIT ? OFFSET ?",
        {call.user, kBillRecordsPerPage, static_cast<qlonglong>(pageIndex) * kBillRecordsPerPage});
    while (rows.Next())
        trades.append(QStringLiteral("product=%1,method=%2,currency=%3,price=%4,counter=%5,balance=%6,"
                                     "money_direction=%7,trade_time=%8,product_name=%9")
                          .arg(rows.Text(0), EscapeValue(rows.Text(1)), EscapeValue(rows.Text(2)),
                               Cents(rows.Integer(3)), EscapeValue(rows.Text(4)), Cents(rows.Integer(5)),
                               rows.Text(6), EscapeValue(FormatShopTime(rows.Integer(7))),
                               EscapeValue(rows.Text(8))));
    // A user without trades is accepted here, unlike in the product lists: with no balances
    // either, the reply is "OK,0;/". The count covers all pages, and the slash parts the balances
    // from the trades.
    return Accept(QStringLiteral("OK,") + Num(CountOf(call, "SELECT count(*) FROM trades WHERE user = ?")) +
                  u';' + balances.join(u';') + u'/' + trades.join(u';'));
}

// The entries share one signature so that MyAccount can call them alike; AccountMe therefore takes
// a page number and ignores it. A new list needs a function and a row here.
const std::pair<const char*, AccountList> kAccountLists[] = {
    {"me", AccountMe}, {"my_favorite", MyFavorite},   {"i_producted", IProducted},
    {"i_own", IOwn},   {"my_structure", MyStructure}, {"account_bill", AccountBill},
};

// The user's own account page of the type asked.
ShopPageReply MyAccount(const PageCall& call)
{
    // The page is checked before the type, so a page number that does not parse is refused even
    // for "me", which has no pages.
    const QString type = call.Field("type");
    int pageIndex = 0;
    if (!ParsePage(call.Field("page"), pageIndex))
        return Refuse("bad page!");
    // The comparison is exact and case-sensitive: "Me" matches no row and ends in the refusal
    // below.
    for (const auto& [name, list] : kAccountLists) {
        if (type == QLatin1String(name))
            return list(call, pageIndex);
    }
    return Refuse("unknown account page!");
}

// The public page of a user: his record and a page of his published products,
// in the order of the page's groups: produced and owned, produced, owned,
// structure bought.
ShopPageReply DisplayAccount(const PageCall& call)
{
    int pageIndex = 0;
    if (!ParsePage(call.Field("page"), pageIndex))
        return Refuse("bad page!");
    const std::optional<User> shown = FindUser(call.database, call.Field("name"), call.now);
    if (!shown)
        return Refuse("no user found!");
    // A product with its group, 0 to 3, which indexes the groups array below.
    struct Item {
        int group;
        QString id, name;
    };
    std::vector<Item> items;
    QStringList readable;
    // The numbered placeholder ?1 lets one bound value, the name in the record found, serve every
    // comparison. Each comparison and EXISTS yields 0 or 1, read below as flags. There is no
    // LIMIT, since the page is cut after the grouping.
    CShopStatement rows(call.database,
                        "SELECT p.id, p.product_name, p.productor = ?1, p.owner = ?1, "
                        "EXISTS(SELECT 1 FROM rights r WHERE r.user = ?1 AND r.product = p.id) "
                        "FROM products p WHERE p.publish_time IS NOT NULL "
                        "AND (p.productor = ?1 OR p.owner = ?1 OR "
                        "EXISTS(SELECT 1 FROM rights r WHERE r.user = ?1 AND r.product = p.id)) "
                        "ORDER BY p.publish_time DESC, p.id",
                        {shown->name});
    while (rows.Next()) {
        const bool productor = rows.Integer(2) != 0;
        const bool owner = rows.Integer(3) != 0;
        const bool right = rows.Integer(4) != 0;
        // Group 3 needs no test of the right: the WHERE clause lets a product through on one of
        // three grounds, and the first two are ruled out by then. An owner who did not make the
        // product gets group 2, even if he also bought its structure.
        const int group = productor && owner ? 0 : productor ? 1 : owner ? 2 : 3;
        items.push_back(Item{group, rows.Text(0), rows.Text(1)});
        // These products are already in group 1; they are remembered to be listed a second time
        // under a key of their own.
        if (productor && !owner && right)
            readable.append(rows.Text(0));
    }
    // The stable sort keeps the newest published first within each group, as the query ordered
    // them. It must come before the page is cut, since pages run through the groups in turn.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.group < b.group; });
    QStringList groups[4];
    QStringList readableOnPage;
    // A page past the end skips the loop and leaves the groups empty, while total_count still
    // tells the number of products.
    const size_t first = static_cast<size_t>(pageIndex) * kProductsPerPage;
    for (size_t i = first; i < items.size() && i < first + kProductsPerPage; ++i) {
        groups[items[i].group].append(EscapeValue(items[i].id) + u':' + EscapeValue(items[i].name));
        if (readable.contains(items[i].id))
            readableOnPage.append(groups[items[i].group].last());
    }
    return Accept(Items({
        {"name", EscapeValue(shown->name)},
        {"introduction", EscapeValue(shown->introduction)},
        {"contact", EscapeValue(shown->contact)},
        {"regist_time", EscapeValue(FormatShopTime(shown->registTime))},
        {"total_count", Num(static_cast<int64_t>(items.size()))},
        {"productor_and_owner", groups[0].join(u',')},
        {"productor", groups[1].join(u',')},
        {"own", groups[2].join(u',')},
        {"read_structure", groups[3].join(u',')},
        {"productor_and_read_structure_but_not_owner", readableOnPage.join(u',')},
    }));
}

const PageRow kAccountPages[] = {
    {"display_account", false, DisplayAccount},
    {"my_account", true, MyAccount},
};

} // namespace

// The span points into a static array, so it stays valid for the whole program.
std::span<const PageRow> AccountPages()
{
    return kAccountPages;
}

} // namespace server_pages
