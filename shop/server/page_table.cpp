// What the account pages' handlers share: the reads of products and users,
// the reply texts and the fields every area reads.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include <QChar>

#include <algorithm>
#include <string_view>

#include "shop/protocol/currency_table.h"
#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

// Levels outside the table read as the nearest one.
int ClampLevel(int64_t level)
{
    // Clamped while still 64 bits wide: casting 4294967296 to int first would wrap it to 0 instead
    // of giving the top level. A stored -1 gives 0.
    return static_cast<int>(std::clamp<int64_t>(level, 0, kVipLevelCount - 1));
}

} // namespace

// Columns are taken by position, so the numbers here and the order of kProductColumns must change
// together. Next() must have delivered the row first.
Product ReadProduct(const CShopStatement& row)
{
    Product p;
    p.id = row.Text(0);
    p.name = row.Text(1);
    p.discription = row.Text(2);
    p.productor = row.Text(3);
    p.owner = row.Text(4);
    p.sex = row.Text(5);
    p.ageGroup = row.Text(6);
    p.occupation = row.Text(7);
    p.race = row.Text(8);
    p.style = row.Text(9);
    p.aspectRatio = row.Real(10);
    p.clicks = row.Integer(11);
    p.createTime = row.Integer(12);
    p.updateTime = row.Integer(13);
    // A NULL time leaves the optional empty, which the product pages read as not published.
    if (!row.IsNull(14))
        p.publishTime = row.Integer(14);
    if (!row.IsNull(15))
        p.lastTradeTime = row.Integer(15);
    p.readStructureCents = row.Integer(16);
    p.readStructureCurrency = row.Text(17);
    p.editCents = row.Integer(18);
    p.editCurrency = row.Text(19);
    return p;
}

// Unpublished products are found too, so a caller that must hide them checks publishTime and the
// owner itself, as SetCollect does.
std::optional<Product> FindProduct(const CShopDatabase& database, const QString& id)
{
    CShopStatement row(database,
                       (QByteArray("SELECT ") + kProductColumns + " FROM products WHERE id = ?").constData(),
                       {id});
    if (!row.Next())
        return std::nullopt;
    return ReadProduct(row);
}

int RightOf(const CShopDatabase& database, const Product& product, const QString& user)
{
    // Tested before the owner, so that a guest's empty name cannot match an empty owner and gain
    // the right to edit.
    if (user.isEmpty())
        return 0;
    if (product.owner == user)
        return 2;
    CShopStatement right(database, "SELECT 1 FROM rights WHERE user = ? AND product = ?", {user, product.id});
    return right.Next() ? 1 : 0;
}

const char* RightWord(int right)
{
    static const char* const kWords[] = {"read_image", "read_structure", "edit"};
    return kWords[std::clamp(right, 0, 2)];
}

std::optional<User> FindUser(const CShopDatabase& database, const QString& name, int64_t now)
{
    CShopStatement row(
        database,
        "SELECT name, vip_level, vip_expire, language, currency, introduction, contact, regist_time "
        "FROM users WHERE name = ?",
        {name});
    if (!row.Next())
        return std::nullopt;
    User user;
    user.name = row.Text(0);
    user.level = ClampLevel(row.Integer(1));
    if (!row.IsNull(2))
        user.vipExpire = row.Integer(2);
    // With vipExpire 1000 the level still holds at now 999 and is 0 at now 1000. Only this copy
    // drops to 0; the stored row is not written. Without an expiry time the stored level stands.
    if (user.vipExpire && *user.vipExpire <= now)
        user.level = 0;
    user.language = row.Text(3);
    user.currency = row.Text(4);
    user.introduction = row.Text(5);
    user.contact = row.Text(6);
    user.registTime = row.Integer(7);
    return user;
}

int OwnedCount(const CShopDatabase& database, const QString& user)
{
    CShopStatement row(database, "SELECT count(*) FROM products WHERE owner = ?", {user});
    return row.Next() ? static_cast<int>(row.Integer(0)) : 0;
}

ShopPageReply Refuse(const char* text)
{
    return ShopPageReply{QStringLiteral("Error: ") + QLatin1String(text), {}};
}

ShopPageReply Accept(const QString& text)
{
    return ShopPageReply{text, {}};
}

// Built by concatenation: an escaped value holds "%" sequences that a chain
// of QString::arg calls would take for its own markers.
QString Items(std::initializer_list<std::pair<const char*, QString>> items)
{
    // The items {a, 1} and {b, 2} give "OK;a=1;b=2;". A raw ";" inside a value would end its item
    // early, hence the escaping by the caller.
    QString text = QStringLiteral("OK;");
    for (const auto& [key, value] : items)
        text += QLatin1String(key) + u'=' + value + u';';
    return text;
}

QString Cents(int64_t cents)
{
    // 1050 gives "10.50". The not-for-sale price -100 gives "-1.00", so DetailPrice writes its
    // "-1" without coming here.
    return QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
}

QString Num(int64_t value)
{
    return QString::number(value);
}

QVariant Big(int64_t value)
{
    return QVariant::fromValue<qlonglong>(value);
}

bool ParsePage(const QString& text, int& page)
{
    bool ok = false;
    // An empty field means page 0 and leaves ok false, so the return tests for it again. Text that
    // is no number also yields 0, and only ok tells it from a real "0". "-1" parses but fails the
    // range.
    page = text.isEmpty() ? 0 : text.toInt(&ok);
    return (text.isEmpty() || ok) && page >= 0 && page < 1000000;
}

bool IsCurrencyCode(const QString& code)
{
    // This must come before toUpper, which turns some letters outside ASCII into ASCII ones: the
    // long s (U+017F) becomes "S", so a misspelt code could otherwise match the table.
    if (std::any_of(code.begin(), code.end(), [](QChar ch) { return ch.unicode() >= 128; }))
        return false;
    const QString upper = code.toUpper();
    return FindShopCurrency(std::u16string_view(reinterpret_cast<const char16_t*>(upper.utf16()),
                                                static_cast<size_t>(upper.size()))) >= 0;
}

} // namespace server_pages
