// The trade pages: an owner's prices, the purchase of a product's rights
// (reading its structure, or its copyright to edit it) and of a membership.
// Every purchase moves the money and records both sides' trades in one
// transaction.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

constexpr char kZeroProductId[] = "00000000-0000-0000-0000-000000000000";
// The shop's own name in the bill, the counter party of a membership.
constexpr char kShopCounter[] = "shop";
// The highest price the shop takes at all.
constexpr int64_t kMaxPriceUnits = 2000000000;

// A price text of a request: "-1" (not for sale, -100) or 0 to kMaxPriceUnits
// with at most two decimals. False for anything else.
bool ParsePrice(const QString& text, int64_t& cents)
{
    if (text == QLatin1String("-1")) {
        cents = -100;
        return true;
    }
    QString digits = text.startsWith(u'+') ? text.mid(1) : text;
    const qsizetype point = digits.indexOf(u'.');
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || fraction.size() > 2 || whole.size() > 10)
        return false;
    for (QChar ch : whole + fraction) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    const int64_t units = whole.isEmpty() ? 0 : whole.toLongLong();
    if (units > kMaxPriceUnits)
        return false;
    cents = units * 100 + (fraction.isEmpty() ? 0 : fraction.leftJustified(2, u'0').toLongLong());
    return cents <= kMaxPriceUnits * 100;
}

int64_t BalanceOf(const CShopDatabase& database, const QString& user, const QString& currency)
{
    CShopStatement row(database, "SELECT cents FROM balances WHERE user = ? AND currency = ?",
                       {user, currency});
    return row.Next() ? row.Integer(0) : 0;
}

bool AddToBalance(CShopDatabase& database, const QString& user, const QString& currency, int64_t cents)
{
    return database.Execute("INSERT INTO balances(user, currency, cents) VALUES(?, ?, ?) "
                            "ON CONFLICT(user, currency) DO UPDATE SET cents = cents + excluded.cents",
                            {user, currency, Big(cents)});
}

bool AddTrade(CShopDatabase& database, const QString& user, const QString& product,
              const QString& productName, const QString& method, const QString& counter,
              const QString& currency, int64_t cents, const QString& direction, int64_t now)
{
    return database.Execute(
        "INSERT INTO trades(user, product, product_name, method, counter, currency, cents, "
        "balance_cents, direction, trade_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {user, product, productName, method, counter, currency, Big(cents),
         Big(BalanceOf(database, user, currency)), direction, Big(now)});
}

// The owner's price of reading the structure, or of the copyright (edit), in
// a currency of the client's table, within his membership's limit.
ShopPageReply ModifyPrice(const PageCall& call, bool edit)
{
    const std::optional<Product> p = FindProduct(call.database, call.ProductField("product_id"));
    if (!p)
        return Refuse("no product found!");
    if (p->owner != call.user)
        return Refuse("you are not the owner!");
    const QString currency = call.Field("currency");
    int64_t cents = 0;
    if (!IsCurrencyCode(currency) || !ParsePrice(call.Field("price"), cents))
        return Refuse("Invalid price!");
    const size_t level = static_cast<size_t>(call.me->level);
    const int64_t limit = edit ? kMaxEditPrice[level] : kMaxReadStructurePrice[level];
    if (cents > limit * 100)
        return Refuse("Too expensive!");
    call.database.Execute(edit ? "UPDATE products SET edit_cents = ?, edit_currency = ? WHERE id = ?"
                               : "UPDATE products SET read_structure_cents = ?, read_structure_currency = ? "
                                 "WHERE id = ?",
                          {Big(cents), currency.toUpper(), p->id});
    return Accept();
}

// The shop's charge on a sale of the product at the price: its share, less
// the discount of the seller's membership.
int64_t ServiceCharge(const PageCall& call, const Product& p, int64_t cents)
{
    const std::optional<User> seller = FindUser(call.database, p.owner, call.now);
    const int sellerLevel = seller ? seller->level : 0;
    return static_cast<int64_t>(static_cast<double>(cents) * kServiceCharge *
                                kServiceChargeDiscount[static_cast<size_t>(sellerLevel)]);
}

// Writes a sale of the right (edit: the copyright) of the product to the
// user: the money, both trades and the rights. False when a write fails.
bool WriteSale(const PageCall& call, const Product& p, bool edit, int64_t cents, int64_t charge,
               const QString& currency)
{
    const QString method = edit ? QStringLiteral("Edit") : QStringLiteral("ReadStructure");
    CShopDatabase& db = call.database;
    const QString& user = call.user;
    const int64_t now = call.now;
    const bool paid = AddToBalance(db, user, currency, -cents) &&
                      AddToBalance(db, p.owner, currency, cents - charge) &&
                      AddTrade(db, user, p.id, p.name, method, p.owner, currency, cents, "out", now) &&
                      AddTrade(db, p.owner, p.id, p.name, method, user, currency, cents - charge, "in", now);
    if (!paid)
        return false;
    if (!edit)
        return db.Execute("INSERT INTO rights(user, product, seller, trade_time) VALUES(?, ?, ?, ?)",
                          {user, p.id, p.owner, Big(now)});
    // The copyright changes hands; the seller may still read the structure
    // he made or bought.
    return db.Execute("UPDATE products SET owner = ?, last_trade_time = ? WHERE id = ?",
                      {user, Big(now), p.id}) &&
           db.Execute("DELETE FROM rights WHERE user = ? AND product = ?", {user, p.id}) &&
           db.Execute("INSERT OR IGNORE INTO rights(user, product, seller, trade_time) VALUES(?, ?, ?, ?)",
                      {p.owner, p.id, p.owner, Big(now)});
}

// Buys the right to read a published product's structure, or its copyright.
ShopPageReply Buy(const PageCall& call, bool edit)
{
    const std::optional<Product> p = FindProduct(call.database, call.ProductField("product"));
    if (!p || !p->publishTime)
        return Refuse("no product found!");
    const int right = RightOf(call.database, *p, call.user);
    if (right == 2 || (!edit && right == 1))
        return Refuse("you have the right already!");
    const int64_t cents = edit ? p->editCents : p->readStructureCents;
    const QString currency = edit ? p->editCurrency : p->readStructureCurrency;
    if (cents < 0)
        return Refuse("not for sale!");
    if (BalanceOf(call.database, call.user, currency) < cents)
        return Refuse("not enough money!");
    const int64_t charge = ServiceCharge(call, *p, cents);
    CShopTransaction transaction(call.database);
    if (!WriteSale(call, *p, edit, cents, charge, currency) || !transaction.Commit())
        return Refuse("can not buy now!");
    return Accept();
}

// A year of a membership level (1 VIP, 2 Super VIP), paid in US dollars.
ShopPageReply BuyVip(const PageCall& call)
{
    const QString levelText = call.Field("level");
    if (levelText != QLatin1String("1") && levelText != QLatin1String("2"))
        return Refuse("unknown membership!");
    const int level = levelText.toInt();
    const int64_t cents = level == 1 ? kVipPriceCents : kSuperVipPriceCents;
    const QString currency = QStringLiteral("USD");
    if (BalanceOf(call.database, call.user, currency) < cents)
        return Refuse("not enough money!");
    // A renewal adds a year to what remains; a change of level starts now.
    const User& me = *call.me;
    const int64_t start =
        me.level == level && me.vipExpire && *me.vipExpire > call.now ? *me.vipExpire : call.now;
    CShopTransaction transaction(call.database);
    const bool ok = AddToBalance(call.database, call.user, currency, -cents) &&
                    call.database.Execute("UPDATE users SET vip_level = ?, vip_expire = ? WHERE name = ?",
                                          {level, Big(start + kVipSeconds), call.user}) &&
                    AddTrade(call.database, call.user, QLatin1String(kZeroProductId), QString(),
                             level == 1 ? QStringLiteral("BuyVip") : QStringLiteral("BuySuperVip"),
                             QLatin1String(kShopCounter), currency, cents, "out", call.now);
    if (!ok || !transaction.Commit())
        return Refuse("can not buy now!");
    return Accept();
}

const PageRow kTradePages[] = {
    {"modify_read_structure_price", true, [](const PageCall& call) { return ModifyPrice(call, false); }},
    {"modify_edit_price", true, [](const PageCall& call) { return ModifyPrice(call, true); }},
    {"buy_read_structure", true, [](const PageCall& call) { return Buy(call, false); }},
    {"buy_edit", true, [](const PageCall& call) { return Buy(call, true); }},
    {"buy_vip", true, BuyVip},
};

} // namespace

std::span<const PageRow> TradePages()
{
    return kTradePages;
}

} // namespace server_pages
