// The product pages: the search, the records of a page of the list and of
// the detail page, what a user may do with a product, and favourites.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

constexpr char16_t kListSeparator[] = u"/*seperater*/";
constexpr char16_t kUserDefinedPrefix[] = u"(user_defined_not_option)";
// Most ids one product_simple_information request may ask for: a page.
constexpr int kMaxIdsPerRequest = kProductsPerPage;
// How much of a name and a description a product record of the list carries:
// its cell shows a line or two, and a page of 20 records must stay within one
// scrambled reply (kMaxScrambledLength) even when every character of them is
// escaped twice (8 characters each).
constexpr int kMaxListedTextLength = 100;

// A price as the detail page reads it: "-1" when not for sale.
QString DetailPrice(int64_t cents)
{
    return cents < 0 ? QStringLiteral("-1") : Cents(cents);
}

QStringList SplitList(const QString& value)
{
    QStringList items;
    for (QString item : value.split(QString::fromUtf16(kListSeparator), Qt::SkipEmptyParts)) {
        if (item.startsWith(QString::fromUtf16(kUserDefinedPrefix)))
            item = item.mid(static_cast<qsizetype>(std::char_traits<char16_t>::length(kUserDefinedPrefix)));
        items.append(item);
    }
    return items;
}

// "low,high" read as two numbers; false when either is not one.
bool ParseRange(const QString& value, double& low, double& high)
{
    const QStringList parts = value.split(u',');
    if (parts.size() != 2)
        return false;
    bool lowOk = false;
    bool highOk = false;
    low = parts[0].trimmed().toDouble(&lowOk);
    high = parts[1].trimmed().toDouble(&highOk);
    return lowOk && highOk;
}

// "from,to" of two UTC times "%Y-%m-%d %H:%M:%S".
bool ParseTimeRange(const QString& value, int64_t& from, int64_t& to)
{
    const QStringList parts = value.split(u',');
    if (parts.size() != 2)
        return false;
    const QDateTime a = QDateTime::fromString(parts[0], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime b = QDateTime::fromString(parts[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!a.isValid() || !b.isValid())
        return false;
    from = QDateTime(a.date(), a.time(), QTimeZone::utc()).toSecsSinceEpoch();
    to = QDateTime(b.date(), b.time(), QTimeZone::utc()).toSecsSinceEpoch();
    return true;
}

// The values of a product's choice field (stored as the client's GetValue:
// joined with ",").
bool ChoiceMatches(const QString& stored, const QStringList& wanted)
{
    const QStringList values = stored.split(u',', Qt::SkipEmptyParts);
    for (const QString& value : values) {
        if (wanted.contains(value))
            return true;
    }
    return false;
}

using ProductTest = std::function<bool(const Product&)>;

// The search's criteria of texts and choices that are set: the words, the
// productor and the five choice lists.
void AddTextTests(const PageCall& call, std::vector<ProductTest>& tests)
{
    const QString words = call.Field("discription");
    if (!words.isEmpty()) {
        const bool nameOnly = call.Field("key_only_in_product_name") == QLatin1String("1");
        tests.push_back([words, nameOnly](const Product& p) {
            return p.name.contains(words, Qt::CaseInsensitive) ||
                   (!nameOnly && p.discription.contains(words, Qt::CaseInsensitive));
        });
    }
    if (const QString productor = call.Field("productor"); !productor.isEmpty())
        tests.push_back([productor](const Product& p) { return p.productor == productor; });
    const std::pair<const char*, QString Product::*> choices[] = {{"sex", &Product::sex},
                                                                  {"age_group", &Product::ageGroup},
                                                                  {"occupation", &Product::occupation},
                                                                  {"race", &Product::race},
                                                                  {"style", &Product::style}};
    for (const auto& [key, member] : choices) {
        const QStringList wanted = SplitList(call.Field(key));
        if (!wanted.isEmpty())
            tests.push_back([wanted, m = member](const Product& p) { return ChoiceMatches(p.*m, wanted); });
    }
}

// The search's criteria of ranges that are set: the times, the aspect ratio
// and the prices. False when a value that is set does not parse.
bool AddRangeTests(const PageCall& call, std::vector<ProductTest>& tests)
{
    const std::pair<const char*, int64_t Product::*> times[] = {{"create_time", &Product::createTime},
                                                                {"last_modify_time", &Product::updateTime}};
    for (const auto& [key, member] : times) {
        if (call.Field(key).isEmpty())
            continue;
        int64_t from = 0;
        int64_t to = 0;
        if (!ParseTimeRange(call.Field(key), from, to))
            return false;
        tests.push_back([from, to, m = member](const Product& p) { return p.*m >= from && p.*m <= to; });
    }
    if (!call.Field("aspect_ratio").isEmpty()) {
        double low = 0;
        double high = 0;
        if (!ParseRange(call.Field("aspect_ratio"), low, high))
            return false;
        tests.push_back(
            [low, high](const Product& p) { return p.aspectRatio >= low && p.aspectRatio <= high; });
    }
    const std::pair<const char*, int64_t Product::*> prices[] = {
        {"read_structure_price", &Product::readStructureCents}, {"edit_price", &Product::editCents}};
    for (const auto& [key, member] : prices) {
        if (call.Field(key).isEmpty())
            continue;
        double low = 0;
        double high = 0;
        if (!ParseRange(call.Field(key), low, high))
            return false;
        tests.push_back([low, high, m = member](const Product& p) {
            const double price = static_cast<double>(p.*m) / 100.0;
            return p.*m >= 0 && price >= low && (high == -3 || price <= high);
        });
    }
    return true;
}

// "OK,<total>,<ids of the page>": the published products that meet every
// criterion that is set, newest first.
ShopPageReply Search(const PageCall& call)
{
    int pageIndex = 0;
    if (!ParsePage(call.Field("page"), pageIndex))
        return Refuse("bad page!");
    std::vector<ProductTest> tests;
    AddTextTests(call, tests);
    if (!AddRangeTests(call, tests))
        return Refuse("bad search value!");
    CShopStatement rows(call.database,
                        (QByteArray("SELECT ") + kProductColumns +
                         " FROM products WHERE publish_time IS NOT NULL ORDER BY publish_time DESC, id")
                            .constData());
    QStringList ids;
    int64_t total = 0;
    while (rows.Next()) {
        const Product product = ReadProduct(rows);
        if (!std::all_of(tests.begin(), tests.end(), [&](const auto& test) { return test(product); }))
            continue;
        if (total >= static_cast<int64_t>(pageIndex) * kProductsPerPage && ids.size() < kProductsPerPage)
            ids.append(product.id);
        ++total;
    }
    return Accept(QStringLiteral("OK,") + Num(total) + u',' + ids.join(u','));
}

// The records of the list's cells for the ids asked (published products only).
ShopPageReply ProductSimpleInformation(const PageCall& call)
{
    const QStringList asked = call.Field("product_id").split(u',', Qt::SkipEmptyParts);
    if (asked.size() > kMaxIdsPerRequest)
        return Refuse("too many products!");
    QStringList records;
    for (const QString& text : asked) {
        const std::optional<Product> p = FindProduct(call.database, NormalizeProductId(text));
        if (!p || !p->publishTime)
            continue;
        records.append(QStringLiteral("product_id=%1,product_name=%2,discription=%3,clicks=%4,owner=%5,"
                                      "read_structure_price=%6,edit_price=%7")
                           .arg(p->id, EscapeValue(p->name.left(kMaxListedTextLength)),
                                EscapeValue(p->discription.left(kMaxListedTextLength)), Num(p->clicks),
                                EscapeValue(p->owner), Cents(p->readStructureCents), Cents(p->editCents)));
    }
    if (records.isEmpty())
        return Refuse("no product found!");
    return Accept(QStringLiteral("OK,") + records.join(u';'));
}

// The detail page of a product (published, or the user's own): its fields and
// what the user may do with it. Each look counts a click.
ShopPageReply ProductDetailInformation(const PageCall& call)
{
    const QString id = call.ProductField("product_id");
    std::optional<Product> p = FindProduct(call.database, id);
    if (!p || (!p->publishTime && p->owner != call.user))
        return Refuse("no product found!");
    call.database.Execute("UPDATE products SET clicks = clicks + 1 WHERE id = ?", {id});
    ++p->clicks;
    const int right = RightOf(call.database, *p, call.user);
    const bool owner = right == 2;
    const bool canBuy = call.me.has_value() && p->publishTime.has_value() && !owner;
    const bool collected =
        call.me && CShopStatement(call.database, "SELECT 1 FROM favourites WHERE user = ? AND product = ?",
                                  {call.user, id})
                       .Next();
    auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return Accept(Items({
        {"product", p->id},
        {"product_name", EscapeValue(p->name)},
        {"discription", EscapeValue(p->discription)},
        {"sex", EscapeValue(p->sex)},
        {"age_group", EscapeValue(p->ageGroup)},
        {"occupation", EscapeValue(p->occupation)},
        {"race", EscapeValue(p->race)},
        {"style", EscapeValue(p->style)},
        {"aspect_ratio", QString::number(p->aspectRatio, 'f', 3)},
        {"clicks", Num(p->clicks)},
        {"create_time", EscapeValue(FormatShopTime(p->createTime))},
        {"update_time", EscapeValue(FormatShopTime(p->updateTime))},
        {"productor", EscapeValue(p->productor)},
        {"owner", EscapeValue(p->owner)},
        {"read_structure_price", DetailPrice(p->readStructureCents)},
        {"read_structure_price_currency", EscapeValue(p->readStructureCurrency)},
        {"edit_price", DetailPrice(p->editCents)},
        {"edit_price_currency", EscapeValue(p->editCurrency)},
        {"access", QLatin1String(RightWord(right))},
        {"collect", flag(call.me.has_value() && !collected)},
        {"modify_read_structure_price", flag(owner)},
        {"buy_read_structure", flag(canBuy && right == 0 && p->readStructureCents >= 0)},
        {"modify_edit_price", flag(owner)},
        {"buy_edit", flag(canBuy && p->editCents >= 0)},
    }));
}

// "OK,<right word>": what the user may do with a product.
ShopPageReply Access(const PageCall& call)
{
    const QString id = call.ProductField("product");
    if (id.isEmpty())
        return Refuse("no product found!");
    const std::optional<Product> p = FindProduct(call.database, id);
    // A work id the shop has never seen belongs to a drawing of the user's own.
    return Accept(QStringLiteral("OK,") +
                  QLatin1String(p ? RightWord(RightOf(call.database, *p, call.user)) : "edit"));
}

// Adds a product (published, or the user's own) to the user's favourites.
ShopPageReply SetCollect(const PageCall& call)
{
    const std::optional<Product> p = FindProduct(call.database, call.ProductField("product"));
    if (!p || (!p->publishTime && p->owner != call.user))
        return Refuse("no product found!");
    call.database.Execute("INSERT OR IGNORE INTO favourites(user, product) VALUES(?, ?)", {call.user, p->id});
    return Accept();
}

const PageRow kProductPages[] = {
    {"search", false, Search},
    {"product_simple_information", false, ProductSimpleInformation},
    {"product_detail_information", false, ProductDetailInformation},
    {"access", true, Access},
    {"set_collect", true, SetCollect},
};

} // namespace

std::span<const PageRow> ProductPages()
{
    return kProductPages;
}

} // namespace server_pages
