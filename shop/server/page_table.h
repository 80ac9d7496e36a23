// The rows of the account pages' table and what their handlers share. A row
// is a page name, whether the page acts for a logged-in user, and the handler
// that answers it; each area of pages has a table file of its own
// (shop/server/*_pages.cpp) that CShopPages looks pages up in. A new page is
// one row in its area's table and the function that answers it.
//
// Handlers get the query's fields, the user and his record and the clock
// (PageCall), and answer with the reply texts of shop_pages.h: "OK" and the
// payload, or an error text. They check everything before they write, and
// a page that writes more than one row does so in one transaction.
//
// Threads: the tables are constant; the handlers run on the thread that owns
// the database.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "shop/server/shop_pages.h"

class CShopDatabase;
class CShopStatement;

namespace server_pages {

// ---- The membership, by level (0 ordinary member, 1 VIP, 2 Super VIP) ----
// Prices in US dollars (hundredths), and how long a membership lasts.
constexpr int64_t kVipPriceCents = 1000;
constexpr int64_t kSuperVipPriceCents = 2500;
constexpr int64_t kVipSeconds = 365ll * 24 * 3600;
// The shop's share of a sale, before the seller's discount.
constexpr double kServiceCharge = 0.05;
constexpr std::array<int, kVipLevelCount> kSpaceSize{20, 100, 500};
constexpr std::array<double, kVipLevelCount> kServiceChargeDiscount{1.0, 0.8, 0.5};
constexpr std::array<int64_t, kVipLevelCount> kMaxReadStructurePrice{100, 1000, 10000};
constexpr std::array<int64_t, kVipLevelCount> kMaxEditPrice{1000, 10000, 100000};

// ---- Records ----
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

struct User {
    QString name;
    int level = 0; // clamped; 0 when the membership has expired
    std::optional<int64_t> vipExpire;
    QString language, currency, introduction, contact;
    int64_t registTime = 0;
};

// The columns every product query reads, in the order ReadProduct takes them.
inline constexpr char kProductColumns[] =
    "id, product_name, discription, productor, owner, sex, age_group, occupation, race, style, aspect_ratio, "
    "clicks, create_time, update_time, publish_time, last_trade_time, read_structure_cents, "
    "read_structure_currency, edit_cents, edit_currency";

Product ReadProduct(const CShopStatement& row);
std::optional<Product> FindProduct(const CShopDatabase& database, const QString& id);
// What the user may do with a product: 2 edit (the owner), 1 read its
// structure (a right bought), 0 look at its pictures.
int RightOf(const CShopDatabase& database, const Product& product, const QString& user);
// "read_image", "read_structure" or "edit".
const char* RightWord(int right);
std::optional<User> FindUser(const CShopDatabase& database, const QString& name, int64_t now);
// How many products the user owns, published or not.
int OwnedCount(const CShopDatabase& database, const QString& user);

// ---- A call of a page ----
struct PageCall {
    CShopPages& pages;
    CShopDatabase& database;
    const QMap<QString, QString>& fields;
    const QString& user;           // empty: a client that is not logged in
    const std::optional<User>& me; // the user's record; set whenever user is
    int64_t now;                   // seconds since 1970

    QString Field(const char* key) const { return fields.value(QLatin1String(key)); }
    // A product id field in its one form; empty when it is not a product id.
    QString ProductField(const char* key) const { return NormalizeProductId(Field(key)); }
};

using PageHandler = ShopPageReply (*)(const PageCall&);

struct PageRow {
    const char* page;
    bool needsUser; // refused ("not logged in!") without a logged-in user
    PageHandler handler;
};

// ---- The areas of pages, each in its own table file ----
std::span<const PageRow> LoginPages();    // the server check, registration and login
std::span<const PageRow> ProductPages();  // search, the product records, access, favourites
std::span<const PageRow> AccountPages();  // a user's own account page and the public one
std::span<const PageRow> SettingsPages(); // language, currency, introduction
std::span<const PageRow> TradePages();    // prices, purchases, the membership
std::span<const PageRow> PublishPages();  // new files, uploads, deleting products

// The publish POST and a product's file (CShopPages::PublishFile, Download).
QString AddToUpload(CShopDatabase& database, const QString& user, const QByteArray& body);
std::optional<QByteArray> PublishedFile(const CShopDatabase& database, const QString& product,
                                        const QString& source);

// ---- Replies ----
// "Error: " and the text.
ShopPageReply Refuse(const char* text);
ShopPageReply Accept(const QString& text = QStringLiteral("OK"));
// "OK;" and the items as "key=value;", values as given (already escaped).
QString Items(std::initializer_list<std::pair<const char*, QString>> items);
// Hundredths as a number with two decimals.
QString Cents(int64_t cents);
QString Num(int64_t value);
// An integer as SQLite binds it.
QVariant Big(int64_t value);

// ---- Fields of requests ----
// A page number of a request: 0 or more; false for anything else.
bool ParsePage(const QString& text, int& page);
// A code of the client's currency table, in either letter case (the pages
// store it in upper case).
bool IsCurrencyCode(const QString& code);

} // namespace server_pages
