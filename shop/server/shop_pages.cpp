#include "shop/server/shop_pages.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "foundation/text/text_utilities.h"
#include "shop/protocol/currency_table.h"
#include "shop/server/shop_database.h"
#include "shop/server/user_credentials.h"

namespace {

constexpr char16_t kListSeparator[] = u"/*seperater*/";
constexpr char16_t kUserDefinedPrefix[] = u"(user_defined_not_option)";
constexpr char kZeroProductId[] = "00000000-0000-0000-0000-000000000000";
// The shop's own name in the bill, the counter party of a membership.
constexpr char kShopCounter[] = "shop";

// The membership: prices (in US dollars, hundredths), and the three-value lists
// of the "me" page, indexed by level.
constexpr int64_t kVipPriceCents = 1000;
constexpr int64_t kSuperVipPriceCents = 2500;
constexpr int64_t kVipSeconds = 365ll * 24 * 3600;
constexpr double kServiceCharge = 0.05;
constexpr std::array<int, kVipLevelCount> kSpaceSize{20, 100, 500};
constexpr std::array<double, kVipLevelCount> kServiceChargeDiscount{1.0, 0.8, 0.5};
constexpr std::array<int64_t, kVipLevelCount> kMaxReadStructurePrice{100, 1000, 10000};
constexpr std::array<int64_t, kVipLevelCount> kMaxEditPrice{1000, 10000, 100000};
// The highest price the shop takes at all.
constexpr int64_t kMaxPriceUnits = 2000000000;

// Longest texts a user may store.
constexpr int kMaxNameLength = 200;
constexpr int kMaxDescriptionLength = 2000;
constexpr int kMaxIntroductionLength = 2000;
constexpr int kMaxContactLength = 200;
constexpr int kMaxChoiceLength = 1000;
// Most ids one product_simple_information request may ask for: a page.
constexpr int kMaxIdsPerRequest = kProductsPerPage;
// How much of a name and a description a product record of the list carries:
// its cell shows a line or two, and a page of 20 records must stay within one
// scrambled reply (kMaxScrambledLength) even when every character of them is
// escaped twice (8 characters each).
constexpr int kMaxListedTextLength = 100;

const QString kOk = QStringLiteral("OK");

ShopPageReply Refuse(const char* text)
{
    return ShopPageReply{QStringLiteral("Error: ") + QLatin1String(text), {}};
}

ShopPageReply Accept(const QString& text = kOk)
{
    return ShopPageReply{text, {}};
}

// Levels outside the table read as the nearest one.
int ClampLevel(int64_t level)
{
    return static_cast<int>(std::clamp<int64_t>(level, 0, kVipLevelCount - 1));
}

QString Cents(int64_t cents)
{
    return QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
}

// A price as the detail page reads it: "-1" when not for sale.
QString DetailPrice(int64_t cents)
{
    return cents < 0 ? QStringLiteral("-1") : Cents(cents);
}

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

// A code of the client's currency table, in either letter case (the pages
// store it in upper case).
bool IsCurrencyCode(const QString& code)
{
    if (std::any_of(code.begin(), code.end(), [](QChar ch) { return ch.unicode() >= 128; }))
        return false;
    const QString upper = code.toUpper();
    return FindShopCurrency(std::u16string_view(reinterpret_cast<const char16_t*>(upper.utf16()),
                                                static_cast<size_t>(upper.size()))) >= 0;
}

// A page number of a request: 0 or more; false for anything else.
bool ParsePage(const QString& text, int& page)
{
    bool ok = false;
    page = text.isEmpty() ? 0 : text.toInt(&ok);
    return (text.isEmpty() || ok) && page >= 0 && page < 1000000;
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

// The columns every product query reads, in this order.
constexpr char kProductColumns[] =
    "id, product_name, discription, productor, owner, sex, age_group, occupation, race, style, aspect_ratio, "
    "clicks, create_time, update_time, publish_time, last_trade_time, read_structure_cents, "
    "read_structure_currency, edit_cents, edit_currency";

struct Product {
    QString id, name, discription, productor, owner, sex, ageGroup, occupation, race, style;
    double aspectRatio = 1.0;
    int64_t clicks = 0, createTime = 0, updateTime = 0;
    std::optional<int64_t> publishTime, lastTradeTime;
    int64_t readStructureCents = -100;
    QString readStructureCurrency;
    int64_t editCents = -100;
    QString editCurrency;
};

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

std::optional<Product> FindProduct(const CShopDatabase& database, const QString& id)
{
    CShopStatement row(database,
                       (QByteArray("SELECT ") + kProductColumns + " FROM products WHERE id = ?").constData(),
                       {id});
    if (!row.Next())
        return std::nullopt;
    return ReadProduct(row);
}

// What the user may do with a product: 2 edit (the owner), 1 read its
// structure (a right bought), 0 look at its pictures.
int RightOf(const CShopDatabase& database, const Product& product, const QString& user)
{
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

struct User {
    QString name;
    int level = 0; // clamped; 0 when the membership has expired
    std::optional<int64_t> vipExpire;
    QString language, currency, introduction, contact;
    int64_t registTime = 0;
};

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
    if (user.vipExpire && *user.vipExpire <= now)
        user.level = 0;
    user.language = row.Text(3);
    user.currency = row.Text(4);
    user.introduction = row.Text(5);
    user.contact = row.Text(6);
    user.registTime = row.Integer(7);
    return user;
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
                            {user, currency, QVariant::fromValue<qlonglong>(cents)});
}

bool AddTrade(CShopDatabase& database, const QString& user, const QString& product,
              const QString& productName, const QString& method, const QString& counter,
              const QString& currency, int64_t cents, const QString& direction, int64_t now)
{
    return database.Execute(
        "INSERT INTO trades(user, product, product_name, method, counter, currency, cents, "
        "balance_cents, direction, trade_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {user, product, productName, method, counter, currency, QVariant::fromValue<qlonglong>(cents),
         QVariant::fromValue<qlonglong>(BalanceOf(database, user, currency)), direction,
         QVariant::fromValue<qlonglong>(now)});
}

int OwnedCount(const CShopDatabase& database, const QString& user)
{
    CShopStatement row(database, "SELECT count(*) FROM products WHERE owner = ?", {user});
    return row.Next() ? static_cast<int>(row.Integer(0)) : 0;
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

QString ProductField(const QMap<QString, QString>& fields, const char* key)
{
    return NormalizeProductId(fields.value(QLatin1String(key)));
}

QString Num(int64_t value)
{
    return QString::number(value);
}

QVariant Big(int64_t value)
{
    return QVariant::fromValue<qlonglong>(value);
}

// How many bytes the user's open upload holds; none without an open upload.
std::optional<int64_t> UploadedBytes(const CShopDatabase& database, const QString& user)
{
    if (!CShopStatement(database, "SELECT 1 FROM upload_buffers WHERE user = ?", {user}).Next())
        return std::nullopt;
    CShopStatement last(database,
                        "SELECT first_byte + length(data) FROM upload_chunks WHERE user = ? "
                        "ORDER BY first_byte DESC LIMIT 1",
                        {user});
    return last.Next() ? last.Integer(0) : 0;
}

// The user's upload: its chunks in order.
QByteArray UploadedData(const CShopDatabase& database, const QString& user)
{
    QByteArray data;
    if (const std::optional<int64_t> size = UploadedBytes(database, user))
        data.reserve(static_cast<qsizetype>(*size));
    CShopStatement chunks(database, "SELECT data FROM upload_chunks WHERE user = ? ORDER BY first_byte",
                          {user});
    while (chunks.Next())
        data += chunks.Blob(0);
    return data;
}

// "OK;" and the items as "key=value;", values as given (already escaped).
// Built by concatenation: an escaped value holds "%" sequences that a chain
// of QString::arg calls would take for its own markers.
QString Items(std::initializer_list<std::pair<const char*, QString>> items)
{
    QString text = QStringLiteral("OK;");
    for (const auto& [key, value] : items)
        text += QLatin1String(key) + u'=' + value + u';';
    return text;
}

} // namespace

QString NormalizeProductId(const QString& text)
{
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    const QStringList parts = text.split(u'-');
    if (parts.size() != 5)
        return QString();
    QStringList out;
    for (int i = 0; i < 5; ++i) {
        if (parts[i].size() != kGroups[i])
            return QString();
        for (QChar ch : parts[i]) {
            if (!((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F')))
                return QString();
        }
        // The third group is written in lower case, the others in upper case.
        out.append(i == 2 ? parts[i].toLower() : parts[i].toUpper());
    }
    return out.join(u'-');
}

QString EscapeValue(const QString& value)
{
    CString text(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<int>(value.size()));
    EscapeText(text);
    QString out;
    out.reserve(text.GetLength());
    for (char16_t ch : text.View()) {
        if (ch == u'@')
            out += QLatin1String("%40");
        else if (ch == u'*')
            out += QLatin1String("%2a");
        else if (ch == u'/')
            out += QLatin1String("%2f");
        else
            out += QChar(ch);
    }
    return out;
}

QString FormatShopTime(int64_t secondsSince1970)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(secondsSince1970, QTimeZone::utc());
    return QLocale::c().toString(time, QStringLiteral("ddd MMM d HH:mm:ss 'UTC+0000' yyyy"));
}

CShopPages::CShopPages(CShopDatabase& database) : m_database(database) {}

int64_t CShopPages::Now() const
{
    return m_fixedNow != 0 ? m_fixedNow : QDateTime::currentSecsSinceEpoch();
}

namespace {

// Pages that answer a client that is not logged in.
const QStringList kOpenPages = {
    "check_server",   "regist", "login", "search", "product_simple_information", "product_detail_information",
    "display_account"};
const QStringList kUserPages = {"get_language_and_currency",
                                "my_account",
                                "set_language",
                                "set_currency",
                                "set_introduction_contact",
                                "modify_read_structure_price",
                                "modify_edit_price",
                                "buy_read_structure",
                                "buy_edit",
                                "set_collect",
                                "delete_product",
                                "buy_vip",
                                "access",
                                "file_new",
                                "remove_empty_file_by_id",
                                "publish"};

} // namespace

bool CShopPages::IsPage(const QString& page)
{
    return kOpenPages.contains(page) || kUserPages.contains(page);
}

QStringList CShopPages::PageNames()
{
    return kOpenPages + kUserPages;
}

bool CShopPages::NeedsUser(const QString& page)
{
    return kUserPages.contains(page);
}

bool CShopPages::CreateUser(const QString& name, const QString& password, QString& error)
{
    if (!IsValidUserName(name)) {
        error = QStringLiteral("Error: user name illegal!");
        return false;
    }
    if (!IsValidPassword(password)) {
        error = QStringLiteral("Error: password illegal!");
        return false;
    }
    if (CShopStatement(m_database, "SELECT 1 FROM users WHERE name = ?", {name}).Next()) {
        error = QStringLiteral("Error: user name exists!");
        return false;
    }
    const PasswordHash hash = HashPassword(password);
    if (hash.hash.isEmpty() ||
        !m_database.Execute(
            "INSERT INTO users(name, salt, hash, iterations, regist_time) VALUES(?, ?, ?, ?, ?)",
            {name, hash.salt, hash.hash, hash.iterations, Big(Now())})) {
        error = QStringLiteral("Error: can not regist now!");
        return false;
    }
    return true;
}

bool CShopPages::SetBalance(const QString& user, const QString& currency, int64_t cents)
{
    return m_database.Execute("INSERT INTO balances(user, currency, cents) VALUES(?, ?, ?) "
                              "ON CONFLICT(user, currency) DO UPDATE SET cents = excluded.cents",
                              {user, currency, Big(cents)});
}

bool CShopPages::StoreProduct(const ShopProductRecord& r)
{
    const QString id = NormalizeProductId(r.id);
    if (id.isEmpty())
        return false;
    return m_database.Execute(
        "INSERT OR REPLACE INTO products(id, product_name, discription, productor, owner, sex, age_group, "
        "occupation, race, style, aspect_ratio, clicks, create_time, update_time, publish_time, "
        "read_structure_cents, read_structure_currency, edit_cents, edit_currency) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, r.name, r.discription, r.productor, r.owner, r.sex, r.ageGroup, r.occupation, r.race, r.style,
         r.aspectRatio, Big(r.clicks), Big(r.createTime), Big(r.createTime),
         r.publishTime != 0 ? Big(r.publishTime) : QVariant(), Big(r.readStructureCents),
         r.readStructureCurrency, Big(r.editCents), r.editCurrency});
}

bool CShopPages::StoreProductFile(const QString& product, const QString& source, const QByteArray& data)
{
    return m_database.Execute("INSERT OR REPLACE INTO product_files(product, source, data) VALUES(?, ?, ?)",
                              {NormalizeProductId(product), source, data});
}

std::optional<QByteArray> CShopPages::Download(const QString& product, const QString& source)
{
    const QString id = NormalizeProductId(product);
    if (id.isEmpty() || std::none_of(std::begin(kProductFileSources), std::end(kProductFileSources),
                                     [&](const char* s) { return source == QLatin1String(s); }))
        return std::nullopt;
    // Only the files of a published product are given out.
    CShopStatement row(m_database,
                       "SELECT f.data FROM product_files f JOIN products p ON p.id = f.product "
                       "WHERE f.product = ? AND f.source = ? AND p.publish_time IS NOT NULL",
                       {id, source});
    if (!row.Next())
        return std::nullopt;
    return row.Blob(0);
}

QString CShopPages::PublishFile(const QString& user, const QByteArray& body)
{
    if (user.isEmpty() || !body.startsWith("buffer="))
        return QStringLiteral("Error: bad upload!");
    const QByteArray hex = body.mid(7);
    if (hex.size() % 2 != 0)
        return QStringLiteral("Error: bad upload!");
    for (char ch : hex) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')))
            return QStringLiteral("Error: bad upload!");
    }
    CShopTransaction transaction(m_database);
    const std::optional<int64_t> uploaded = UploadedBytes(m_database, user);
    if (!uploaded)
        return QStringLiteral("Error: no upload started!");
    if (*uploaded + hex.size() / 2 > kMaxUploadBytes)
        return QStringLiteral("Error: file too large!");
    // Each chunk is a row of its own: adding one costs the same however much
    // came before.
    if ((!hex.isEmpty() &&
         !m_database.Execute("INSERT INTO upload_chunks(user, first_byte, data) VALUES(?, ?, ?)",
                             {user, Big(*uploaded), QByteArray::fromHex(hex)})) ||
        !transaction.Commit())
        return QStringLiteral("Error: can not upload now!");
    return kOk;
}

PasswordHash CShopPages::StoredPassword(const QString& name) const
{
    if (!IsValidUserName(name))
        return PasswordHash{};
    CShopStatement row(m_database, "SELECT salt, hash, iterations FROM users WHERE name = ?", {name});
    if (!row.Next())
        return PasswordHash{};
    return PasswordHash{row.Blob(0), row.Blob(1), static_cast<int>(row.Integer(2))};
}

ShopPageReply CShopPages::LoginReply(const QString& name, bool passwordMatches)
{
    if (!passwordMatches)
        return Refuse("wrong user name or password!");
    return ShopPageReply{kOk, name};
}

ShopPageReply CShopPages::Answer(const QString& page, const QMap<QString, QString>& fields,
                                 const QString& user)
{
    const int64_t now = Now();
    auto field = [&](const char* key) { return fields.value(QLatin1String(key)); };
    std::optional<User> me;
    if (!user.isEmpty()) {
        me = FindUser(m_database, user, now);
        if (!me)
            return Refuse("not logged in!");
    }
    if (NeedsUser(page) && !me)
        return Refuse("not logged in!");

    if (page == QLatin1String("login") || page == QLatin1String("regist")) {
        const QString name = field("name");
        const QString password = field("password");
        if (page == QLatin1String("regist")) {
            QString error;
            if (!CreateUser(name, password, error))
                return ShopPageReply{error, {}};
            return ShopPageReply{kOk, name};
        }
        return LoginReply(name, VerifyPassword(password, StoredPassword(name)));
    }

    if (page == QLatin1String("get_language_and_currency"))
        return Accept(
            Items({{"currency", EscapeValue(me->currency)}, {"language", EscapeValue(me->language)}}));

    if (page == QLatin1String("search")) {
        int pageIndex = 0;
        if (!ParsePage(field("page"), pageIndex))
            return Refuse("bad page!");
        // Each criterion that is set narrows the published products.
        std::vector<std::function<bool(const Product&)>> tests;
        const QString words = field("discription");
        if (!words.isEmpty()) {
            const bool nameOnly = field("key_only_in_product_name") == QLatin1String("1");
            tests.push_back([words, nameOnly](const Product& p) {
                return p.name.contains(words, Qt::CaseInsensitive) ||
                       (!nameOnly && p.discription.contains(words, Qt::CaseInsensitive));
            });
        }
        if (const QString productor = field("productor"); !productor.isEmpty())
            tests.push_back([productor](const Product& p) { return p.productor == productor; });
        const std::pair<const char*, QString Product::*> choices[] = {{"sex", &Product::sex},
                                                                      {"age_group", &Product::ageGroup},
                                                                      {"occupation", &Product::occupation},
                                                                      {"race", &Product::race},
                                                                      {"style", &Product::style}};
        for (const auto& [key, member] : choices) {
            const QStringList wanted = SplitList(field(key));
            if (!wanted.isEmpty())
                tests.push_back(
                    [wanted, m = member](const Product& p) { return ChoiceMatches(p.*m, wanted); });
        }
        const std::pair<const char*, int64_t Product::*> times[] = {
            {"create_time", &Product::createTime}, {"last_modify_time", &Product::updateTime}};
        for (const auto& [key, member] : times) {
            if (field(key).isEmpty())
                continue;
            int64_t from = 0;
            int64_t to = 0;
            if (!ParseTimeRange(field(key), from, to))
                return Refuse("bad search value!");
            tests.push_back([from, to, m = member](const Product& p) { return p.*m >= from && p.*m <= to; });
        }
        if (!field("aspect_ratio").isEmpty()) {
            double low = 0;
            double high = 0;
            if (!ParseRange(field("aspect_ratio"), low, high))
                return Refuse("bad search value!");
            tests.push_back(
                [low, high](const Product& p) { return p.aspectRatio >= low && p.aspectRatio <= high; });
        }
        const std::pair<const char*, int64_t Product::*> prices[] = {
            {"read_structure_price", &Product::readStructureCents}, {"edit_price", &Product::editCents}};
        for (const auto& [key, member] : prices) {
            if (field(key).isEmpty())
                continue;
            double low = 0;
            double high = 0;
            if (!ParseRange(field(key), low, high))
                return Refuse("bad search value!");
            tests.push_back([low, high, m = member](const Product& p) {
                const double price = static_cast<double>(p.*m) / 100.0;
                return p.*m >= 0 && price >= low && (high == -3 || price <= high);
            });
        }
        CShopStatement rows(m_database,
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

    if (page == QLatin1String("product_simple_information")) {
        const QStringList asked = field("product_id").split(u',', Qt::SkipEmptyParts);
        if (asked.size() > kMaxIdsPerRequest)
            return Refuse("too many products!");
        QStringList records;
        for (const QString& text : asked) {
            const std::optional<Product> p = FindProduct(m_database, NormalizeProductId(text));
            if (!p || !p->publishTime)
                continue;
            records.append(QStringLiteral("product_id=%1,product_name=%2,discription=%3,clicks=%4,owner=%5,"
                                          "read_structure_price=%6,edit_price=%7")
                               .arg(p->id, EscapeValue(p->name.left(kMaxListedTextLength)),
                                    EscapeValue(p->discription.left(kMaxListedTextLength)), Num(p->clicks),
                                    EscapeValue(p->owner), Cents(p->readStructureCents),
                                    Cents(p->editCents)));
        }
        if (records.isEmpty())
            return Refuse("no product found!");
        return Accept(QStringLiteral("OK,") + records.join(u';'));
    }

    if (page == QLatin1String("product_detail_information")) {
        const QString id = ProductField(fields, "product_id");
        std::optional<Product> p = FindProduct(m_database, id);
        if (!p || (!p->publishTime && p->owner != user))
            return Refuse("no product found!");
        m_database.Execute("UPDATE products SET clicks = clicks + 1 WHERE id = ?", {id});
        ++p->clicks;
        const int right = RightOf(m_database, *p, user);
        const bool owner = right == 2;
        const bool canBuy = me.has_value() && p->publishTime.has_value() && !owner;
        const bool collected =
            me &&
            CShopStatement(m_database, "SELECT 1 FROM favourites WHERE user = ? AND product = ?", {user, id})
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
            {"collect", flag(me.has_value() && !collected)},
            {"modify_read_structure_price", flag(owner)},
            {"buy_read_structure", flag(canBuy && right == 0 && p->readStructureCents >= 0)},
            {"modify_edit_price", flag(owner)},
            {"buy_edit", flag(canBuy && p->editCents >= 0)},
        }));
    }

    if (page == QLatin1String("display_account")) {
        int pageIndex = 0;
        if (!ParsePage(field("page"), pageIndex))
            return Refuse("bad page!");
        const std::optional<User> shown = FindUser(m_database, field("name"), now);
        if (!shown)
            return Refuse("no user found!");
        // The published products of the user, in the order of the page's
        // groups: produced and owned, produced, owned, structure bought.
        struct Item {
            int group;
            QString id, name;
        };
        std::vector<Item> items;
        QStringList readable;
        CShopStatement rows(m_database,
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
            const int group = productor && owner ? 0 : productor ? 1 : owner ? 2 : 3;
            items.push_back(Item{group, rows.Text(0), rows.Text(1)});
            if (productor && !owner && right)
                readable.append(rows.Text(0));
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.group < b.group; });
        QStringList groups[4];
        QStringList readableOnPage;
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

    if (page == QLatin1String("my_account")) {
        const QString type = field("type");
        int pageIndex = 0;
        if (!ParsePage(field("page"), pageIndex))
            return Refuse("bad page!");
        const int level = me->level;
        if (type == QLatin1String("me")) {
            auto list = [](const auto& values) {
                QStringList texts;
                for (const auto value : values)
                    texts.append(QString::number(value));
                return texts.join(u',');
            };
            return Accept(Items({
                {"name", EscapeValue(me->name)},
                {"vip_level", Num(level)},
                {"vip_expire", level > 0 && me->vipExpire ? EscapeValue(FormatShopTime(*me->vipExpire))
                                                          : QStringLiteral("null")},
                {"service_charge", QString::number(kServiceCharge)},
                {"vip_price", Cents(kVipPriceCents)},
                {"super_vip_price", Cents(kSuperVipPriceCents)},
                {"space_used", Num(OwnedCount(m_database, user))},
                {"language", EscapeValue(me->language)},
                {"currency", EscapeValue(me->currency)},
                {"regist_time", EscapeValue(FormatShopTime(me->registTime))},
                {"introduction", EscapeValue(me->introduction)},
                {"contact", EscapeValue(me->contact)},
                {"space_size", list(kSpaceSize)},
                {"service_charge_discount", list(kServiceChargeDiscount)},
                {"max_read_structure_price", list(kMaxReadStructurePrice)},
                {"max_edit_price", list(kMaxEditPrice)},
            }));
        }
        const qlonglong offset = static_cast<qlonglong>(pageIndex) * kProductsPerPage;
        auto paged = [&](const QStringList& records, int64_t total, const char* empty) {
            if (total == 0)
                return Refuse(empty);
            return Accept(QStringLiteral("OK,/") + Num(total) + u';' + records.join(u';'));
        };
        auto count = [&](const char* sql) {
            CShopStatement row(m_database, sql, {user});
            return row.Next() ? row.Integer(0) : 0;
        };
        auto deletable = [&](const Product& p) {
            return p.owner == user && p.productor == user && !p.lastTradeTime &&
                   !CShopStatement(m_database, "SELECT 1 FROM rights WHERE product = ?", {p.id}).Next();
        };
        auto products = [&](const char* where) {
            std::vector<Product> list;
            CShopStatement rows(m_database,
                                (QByteArray("SELECT ") + kProductColumns + " FROM products WHERE " + where +
                                 " ORDER BY create_time DESC, id LIMIT ? OFFSET ?")
                                    .constData(),
                                {user, kProductsPerPage, offset});
            while (rows.Next())
                list.push_back(ReadProduct(rows));
            return list;
        };
        auto published = [](const Product& p) {
            return p.publishTime ? EscapeValue(FormatShopTime(*p.publishTime))
                                 : QStringLiteral("not_published");
        };
        auto deleteWord = [&](const Product& p) {
            return deletable(p) ? QStringLiteral("can_be_deleted") : QStringLiteral("can_not_be_deleted");
        };
        if (type == QLatin1String("my_favorite")) {
            QStringList records;
            CShopStatement rows(m_database,
                                (QByteArray("SELECT ") + kProductColumns +
                                 " FROM products WHERE id IN (SELECT product FROM favourites WHERE user = ?) "
                                 "ORDER BY id LIMIT ? OFFSET ?")
                                    .constData(),
                                {user, kProductsPerPage, offset});
            while (rows.Next()) {
                const Product p = ReadProduct(rows);
                records.append(QStringLiteral("%1,%2,%3")
                                   .arg(p.id, EscapeValue(p.name),
                                        QLatin1String(RightWord(RightOf(m_database, p, user)))));
            }
            return paged(records,
                         count("SELECT count(*) FROM favourites f JOIN products p ON p.id = f.product "
                               "WHERE f.user = ?"),
                         "no favorite found!");
        }
        if (type == QLatin1String("i_producted")) {
            QStringList records;
            for (const Product& p : products("productor = ?"))
                records.append(QStringLiteral("%1,%2,%3,%4,%5,%6")
                                   .arg(p.id, EscapeValue(p.owner), EscapeValue(FormatShopTime(p.createTime)),
                                        EscapeValue(p.name), published(p), deleteWord(p)));
            return paged(records, count("SELECT count(*) FROM products WHERE productor = ?"),
                         "no product found!");
        }
        if (type == QLatin1String("i_own")) {
            QStringList records;
            for (const Product& p : products("owner = ?"))
                records.append(
                    QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                        .arg(p.id, EscapeValue(p.productor), EscapeValue(FormatShopTime(p.createTime)),
                             p.lastTradeTime ? EscapeValue(FormatShopTime(*p.lastTradeTime))
                                             : QStringLiteral("null"),
                             p.publishTime ? QStringLiteral("published") : QStringLiteral("not_published"),
                             EscapeValue(p.name), deleteWord(p)));
            return paged(records, count("SELECT count(*) FROM products WHERE owner = ?"),
                         "no product found!");
        }
        if (type == QLatin1String("my_structure")) {
            QStringList records;
            CShopStatement rows(m_database,
                                "SELECT r.product, r.seller, r.trade_time, p.product_name FROM rights r "
                                "JOIN products p ON p.id = r.product WHERE r.user = ? "
                                "ORDER BY r.trade_time DESC, r.product LIMIT ? OFFSET ?",
                                {user, kProductsPerPage, offset});
            while (rows.Next())
                records.append(QStringLiteral("product=%1,seller=%2,trade_time=%3,product_name=%4")
                                   .arg(rows.Text(0), EscapeValue(rows.Text(1)),
                                        EscapeValue(FormatShopTime(rows.Integer(2))),
                                        EscapeValue(rows.Text(3))));
            return paged(
                records,
                count("SELECT count(*) FROM rights r JOIN products p ON p.id = r.product WHERE r.user = ?"),
                "no product found!");
        }
        if (type == QLatin1String("account_bill")) {
            QStringList balances;
            CShopStatement money(
                m_database, "SELECT currency, cents FROM balances WHERE user = ? ORDER BY currency", {user});
            while (money.Next())
                balances.append(QStringLiteral("currency=%1,money=%2")
                                    .arg(EscapeValue(money.Text(0)), Cents(money.Integer(1))));
            QStringList trades;
            CShopStatement rows(
                m_database,
                "SELECT product, method, currency, cents, counter, balance_cents, direction, "
                "trade_time, product_name FROM trades WHERE user = ? ORDER BY id DESC "
                "LIMIT ? OFFSET ?",
                {user, kBillRecordsPerPage, static_cast<qlonglong>(pageIndex) * kBillRecordsPerPage});
            while (rows.Next())
                trades.append(
                    QStringLiteral("product=%1,method=%2,currency=%3,price=%4,counter=%5,balance=%6,"
                                   "money_direction=%7,trade_time=%8,product_name=%9")
                        .arg(rows.Text(0), EscapeValue(rows.Text(1)), EscapeValue(rows.Text(2)),
                             Cents(rows.Integer(3)), EscapeValue(rows.Text(4)), Cents(rows.Integer(5)),
                             rows.Text(6), EscapeValue(FormatShopTime(rows.Integer(7))),
                             EscapeValue(rows.Text(8))));
            return Accept(QStringLiteral("OK,") + Num(count("SELECT count(*) FROM trades WHERE user = ?")) +
                          u';' + balances.join(u';') + u'/' + trades.join(u';'));
        }
        return Refuse("unknown account page!");
    }

    if (page == QLatin1String("set_language")) {
        const QString language = field("language");
        if (language != QLatin1String("en-us") && language != QLatin1String("zh-cn"))
            return Refuse("unknown language!");
        m_database.Execute("UPDATE users SET language = ? WHERE name = ?", {language, user});
        return Accept();
    }
    if (page == QLatin1String("set_currency")) {
        const QString currency = field("currency");
        if (!IsCurrencyCode(currency))
            return Refuse("unknown currency!");
        m_database.Execute("UPDATE users SET currency = ? WHERE name = ?", {currency.toUpper(), user});
        return Accept();
    }
    if (page == QLatin1String("set_introduction_contact")) {
        const QString introduction = field("introduction");
        const QString contact = field("contact");
        if (introduction.size() > kMaxIntroductionLength || contact.size() > kMaxContactLength)
            return Refuse("text too long!");
        m_database.Execute("UPDATE users SET introduction = ?, contact = ? WHERE name = ?",
                           {introduction, contact, user});
        return Accept();
    }

    if (page == QLatin1String("modify_read_structure_price") || page == QLatin1String("modify_edit_price")) {
        const bool edit = page == QLatin1String("modify_edit_price");
        const std::optional<Product> p = FindProduct(m_database, ProductField(fields, "product_id"));
        if (!p)
            return Refuse("no product found!");
        if (p->owner != user)
            return Refuse("you are not the owner!");
        const QString currency = field("currency");
        int64_t cents = 0;
        if (!IsCurrencyCode(currency) || !ParsePrice(field("price"), cents))
            return Refuse("Invalid price!");
        const int64_t limit = edit ? kMaxEditPrice[static_cast<size_t>(me->level)]
                                   : kMaxReadStructurePrice[static_cast<size_t>(me->level)];
        if (cents > limit * 100)
            return Refuse("Too expensive!");
        m_database.Execute(edit ? "UPDATE products SET edit_cents = ?, edit_currency = ? WHERE id = ?"
                                : "UPDATE products SET read_structure_cents = ?, read_structure_currency = ? "
                                  "WHERE id = ?",
                           {Big(cents), currency.toUpper(), p->id});
        return Accept();
    }

    if (page == QLatin1String("buy_read_structure") || page == QLatin1String("buy_edit")) {
        const bool edit = page == QLatin1String("buy_edit");
        const std::optional<Product> p = FindProduct(m_database, ProductField(fields, "product"));
        if (!p || !p->publishTime)
            return Refuse("no product found!");
        const int right = RightOf(m_database, *p, user);
        if (right == 2 || (!edit && right == 1))
            return Refuse("you have the right already!");
        const int64_t cents = edit ? p->editCents : p->readStructureCents;
        const QString currency = edit ? p->editCurrency : p->readStructureCurrency;
        if (cents < 0)
            return Refuse("not for sale!");
        if (BalanceOf(m_database, user, currency) < cents)
            return Refuse("not enough money!");
        const std::optional<User> seller = FindUser(m_database, p->owner, now);
        const int sellerLevel = seller ? seller->level : 0;
        const int64_t charge = static_cast<int64_t>(static_cast<double>(cents) * kServiceCharge *
                                                    kServiceChargeDiscount[static_cast<size_t>(sellerLevel)]);
        const QString method = edit ? QStringLiteral("Edit") : QStringLiteral("ReadStructure");
        CShopTransaction transaction(m_database);
        bool ok =
            AddToBalance(m_database, user, currency, -cents) &&
            AddToBalance(m_database, p->owner, currency, cents - charge) &&
            AddTrade(m_database, user, p->id, p->name, method, p->owner, currency, cents, "out", now) &&
            AddTrade(m_database, p->owner, p->id, p->name, method, user, currency, cents - charge, "in", now);
        if (edit) {
            // The copyright changes hands; the seller may still read the
            // structure he made or bought.
            ok = ok &&
                 m_database.Execute("UPDATE products SET owner = ?, last_trade_time = ? WHERE id = ?",
                                    {user, Big(now), p->id}) &&
                 m_database.Execute("DELETE FROM rights WHERE user = ? AND product = ?", {user, p->id}) &&
                 m_database.Execute("INSERT OR IGNORE INTO rights(user, product, seller, trade_time) "
                                    "VALUES(?, ?, ?, ?)",
                                    {p->owner, p->id, p->owner, Big(now)});
        } else {
            ok = ok && m_database.Execute(
                           "INSERT INTO rights(user, product, seller, trade_time) VALUES(?, ?, ?, ?)",
                           {user, p->id, p->owner, Big(now)});
        }
        if (!ok || !transaction.Commit())
            return Refuse("can not buy now!");
        return Accept();
    }

    if (page == QLatin1String("set_collect")) {
        const std::optional<Product> p = FindProduct(m_database, ProductField(fields, "product"));
        if (!p || (!p->publishTime && p->owner != user))
            return Refuse("no product found!");
        m_database.Execute("INSERT OR IGNORE INTO favourites(user, product) VALUES(?, ?)", {user, p->id});
        return Accept();
    }

    if (page == QLatin1String("delete_product")) {
        const std::optional<Product> p = FindProduct(m_database, ProductField(fields, "product"));
        if (!p)
            return Refuse("no product found!");
        if (p->owner != user || p->productor != user || p->lastTradeTime ||
            CShopStatement(m_database, "SELECT 1 FROM rights WHERE product = ?", {p->id}).Next())
            return Refuse("the product can not be deleted!");
        CShopTransaction transaction(m_database);
        const bool ok = m_database.Execute("DELETE FROM products WHERE id = ?", {p->id}) &&
                        m_database.Execute("DELETE FROM product_files WHERE product = ?", {p->id}) &&
                        m_database.Execute("DELETE FROM favourites WHERE product = ?", {p->id});
        if (!ok || !transaction.Commit())
            return Refuse("can not delete now!");
        return Accept();
    }

    if (page == QLatin1String("buy_vip")) {
        const QString levelText = field("level");
        if (levelText != QLatin1String("1") && levelText != QLatin1String("2"))
            return Refuse("unknown membership!");
        const int level = levelText.toInt();
        const int64_t cents = level == 1 ? kVipPriceCents : kSuperVipPriceCents;
        const QString currency = QStringLiteral("USD");
        if (BalanceOf(m_database, user, currency) < cents)
            return Refuse("not enough money!");
        // A renewal adds a year to what remains; a change of level starts now.
        const int64_t start =
            me->level == level && me->vipExpire && *me->vipExpire > now ? *me->vipExpire : now;
        CShopTransaction transaction(m_database);
        const bool ok = AddToBalance(m_database, user, currency, -cents) &&
                        m_database.Execute("UPDATE users SET vip_level = ?, vip_expire = ? WHERE name = ?",
                                           {level, Big(start + kVipSeconds), user}) &&
                        AddTrade(m_database, user, QLatin1String(kZeroProductId), QString(),
                                 level == 1 ? QStringLiteral("BuyVip") : QStringLiteral("BuySuperVip"),
                                 QLatin1String(kShopCounter), currency, cents, "out", now);
        if (!ok || !transaction.Commit())
            return Refuse("can not buy now!");
        return Accept();
    }

    if (page == QLatin1String("access")) {
        const QString id = ProductField(fields, "product");
        if (id.isEmpty())
            return Refuse("no product found!");
        const std::optional<Product> p = FindProduct(m_database, id);
        // A work id the shop has never seen belongs to a drawing of the user's own.
        return Accept(QStringLiteral("OK,") +
                      QLatin1String(p ? RightWord(RightOf(m_database, *p, user)) : "edit"));
    }

    // Registers a product id for the user, unpublished, unless it is his already.
    auto registerProduct = [&](const QString& id) -> std::optional<ShopPageReply> {
        if (id.isEmpty())
            return Refuse("no product found!");
        const std::optional<Product> p = FindProduct(m_database, id);
        if (p)
            return p->owner == user ? std::nullopt : std::optional(Refuse("you are not the owner!"));
        if (OwnedCount(m_database, user) >= kSpaceSize[static_cast<size_t>(me->level)])
            return Refuse("no space left!");
        if (!m_database.Execute("INSERT INTO products(id, productor, owner, create_time, update_time) "
                                "VALUES(?, ?, ?, ?, ?)",
                                {id, user, user, Big(now), Big(now)}))
            return Refuse("can not register the file now!");
        return std::nullopt;
    };

    if (page == QLatin1String("file_new")) {
        if (std::optional<ShopPageReply> refused = registerProduct(ProductField(fields, "product")))
            return *refused;
        return Accept();
    }

    if (page == QLatin1String("remove_empty_file_by_id")) {
        const std::optional<Product> p = FindProduct(m_database, ProductField(fields, "product"));
        if (!p || p->owner != user || p->publishTime ||
            CShopStatement(m_database, "SELECT 1 FROM product_files WHERE product = ?", {p->id}).Next())
            return Refuse("no empty file found!");
        m_database.Execute("DELETE FROM products WHERE id = ?", {p->id});
        return Accept();
    }

    if (page == QLatin1String("publish")) {
        const QString command = field("command");
        const QString id = ProductField(fields, "product_id");
        if (command == QLatin1String("clear_buffer")) {
            CShopTransaction transaction(m_database);
            if (std::optional<ShopPageReply> refused = registerProduct(id))
                return *refused;
            if (!m_database.Execute(
                    "INSERT OR REPLACE INTO upload_buffers(user, product, data) VALUES(?, ?, ?)",
                    {user, id, QByteArray("")}) ||
                !m_database.Execute("DELETE FROM upload_chunks WHERE user = ?", {user}) ||
                !transaction.Commit())
                return Refuse("can not upload now!");
            return Accept();
        }
        if (command == QLatin1String("move_buffer")) {
            const QString dest = field("dest");
            if (std::none_of(std::begin(kProductFileSources), std::end(kProductFileSources),
                             [&](const char* s) { return dest == QLatin1String(s); }))
                return Refuse("unknown file!");
            if (!CShopStatement(m_database, "SELECT 1 FROM upload_buffers WHERE user = ? AND product = ?",
                                {user, id})
                     .Next())
                return Refuse("no upload started!");
            const QByteArray data = UploadedData(m_database, user);
            if (data.isEmpty())
                return Refuse("empty file!");
            // The chunks go first, so that the file reuses their pages.
            CShopTransaction transaction(m_database);
            if (!m_database.Execute("DELETE FROM upload_chunks WHERE user = ?", {user}) ||
                !StoreProductFile(id, dest, data) || !transaction.Commit())
                return Refuse("can not upload now!");
            m_database.TruncateLog();
            return Accept();
        }
        if (command == QLatin1String("small_items")) {
            const std::optional<Product> p = FindProduct(m_database, id);
            if (!p || p->owner != user)
                return Refuse("no product found!");
            if (!CShopStatement(m_database,
                                "SELECT 1 FROM product_files WHERE product = ? AND source = 'lumivor_data'",
                                {id})
                     .Next())
                return Refuse("the document is missing!");
            bool ratioOk = false;
            const double ratio = field("aspect_ratio").toDouble(&ratioOk);
            if (!ratioOk || !(ratio > 0.0 && ratio <= 100.0))
                return Refuse("bad aspect ratio!");
            const QString choices[] = {field("sex"), field("age_group"), field("occupation"), field("race"),
                                       field("style")};
            if (field("product_name").size() > kMaxNameLength ||
                field("discription").size() > kMaxDescriptionLength ||
                std::any_of(std::begin(choices), std::end(choices),
                            [](const QString& c) { return c.size() > kMaxChoiceLength; }))
                return Refuse("text too long!");
            if (!m_database.Execute(
                    "UPDATE products SET product_name = ?, discription = ?, sex = ?, age_group = ?, "
                    "occupation = ?, race = ?, style = ?, aspect_ratio = ?, update_time = ?, "
                    "publish_time = coalesce(publish_time, ?) WHERE id = ?",
                    {field("product_name"), field("discription"), choices[0], choices[1], choices[2],
                     choices[3], choices[4], ratio, Big(now), Big(now), id}))
                return Refuse("can not publish now!");
            CShopTransaction transaction(m_database);
            m_database.Execute("DELETE FROM upload_buffers WHERE user = ?", {user});
            m_database.Execute("DELETE FROM upload_chunks WHERE user = ?", {user});
            transaction.Commit();
            m_database.TruncateLog();
            return Accept();
        }
        return Refuse("unknown publish command!");
    }
    return Refuse("Unknown page");
}
