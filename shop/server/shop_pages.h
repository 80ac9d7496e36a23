// CShopPages: the account pages of our shop server over its database, the
// reply texts exactly as the shop's client reads them.
//
// A reply the client accepts begins with "OK"; any other reply is an error
// text beginning with "Error", shown to the user. Values that the client reads
// as "key=value" items are escaped (EscapeValue) so that a name or a
// description can never end an item or start a new one; items are separated
// by ";", the fields of a list record by ",".
//
// Pages that act for a user get the user of the logged-in session whose
// cookie the request carried (the server checks both); an empty user is a
// client that is not logged in. A refused request changes nothing: each page
// checks everything first and writes in one transaction.
//
// Each page is a row of its area's table (page_table.h): Answer checks the
// user and hands the request to the row's handler.
//
// Threads: the thread that owns the database.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class CShopDatabase;
struct PasswordHash;

// The files of a product: the document and the three previews.
inline constexpr const char* kProductFileSources[] = {"lumivor_data", "preview_with_background",
                                                      "preview_without_background", "big_preview"};

// The membership table, by level (0 ordinary member, 1 VIP, 2 Super VIP).
inline constexpr int kVipLevelCount = 3;
// The largest upload buffer of a user (the publish POSTs add to it).
constexpr qsizetype kMaxUploadBytes = 64ll * 1024 * 1024;
// Items per page of the product lists and of the bill.
constexpr int kProductsPerPage = 20;
constexpr int kBillRecordsPerPage = 25;

struct ShopPageReply {
    QString text;
    // Set by login and regist when they succeed: the user whose session the
    // server opens (it then answers "OK,<session 1>,<session 2>").
    QString loggedInUser;
};

// What the seed tool and the tests store as a published product.
struct ShopProductRecord {
    QString id; // a product id text (NormalizeProductId)
    QString name;
    QString discription;
    QString productor;
    QString owner;
    QString sex, ageGroup, occupation, race, style;
    double aspectRatio = 1.0;
    int64_t clicks = 0;
    int64_t createTime = 0;
    int64_t publishTime = 0;           // 0: not published
    int64_t readStructureCents = -100; // -100: not for sale
    QString readStructureCurrency = QStringLiteral("USD");
    int64_t editCents = -100;
    QString editCurrency = QStringLiteral("USD");
};

class CShopPages {
public:
    explicit CShopPages(CShopDatabase& database);

    // Whether the page is one of the scrambled account pages, and whether it
    // acts for a logged-in user (refused without one).
    static bool IsPage(const QString& page);
    // Every such page.
    static QStringList PageNames();
    static bool NeedsUser(const QString& page);

    // The reply of a page to the query's fields (unescaped) for the user.
    ShopPageReply Answer(const QString& page, const QMap<QString, QString>& fields, const QString& user);

    // A login in two steps, so that the server can check the password away
    // from its event loop: the stored hash of the name (empty for a name that
    // is no user's), then the reply once the password is checked against it.
    PasswordHash StoredPassword(const QString& name) const;
    static ShopPageReply LoginReply(const QString& name, bool passwordMatches);

    // The publish POST: the body "buffer=" and hexadecimal bytes, added to the
    // user's upload buffer that a "clear_buffer" opened.
    QString PublishFile(const QString& user, const QByteArray& body);
    // A product's file ("download.asp"): the document or a preview; nothing
    // for an unknown or unpublished product or an unknown source.
    std::optional<QByteArray> Download(const QString& product, const QString& source);

    // For the seed tool and the tests.
    bool CreateUser(const QString& name, const QString& password, QString& error);
    bool SetBalance(const QString& user, const QString& currency, int64_t cents);
    bool StoreProduct(const ShopProductRecord& record);
    bool StoreProductFile(const QString& product, const QString& source, const QByteArray& data);

    // Seconds since 1970 that the pages take as now; the machine's clock
    // unless a test sets it.
    void SetClock(int64_t now) { m_fixedNow = now; }

private:
    int64_t Now() const;

    CShopDatabase& m_database;
    int64_t m_fixedNow = 0;
};

// A product id in the one form the shop uses ("%08X-%04X-%04x-%02X%02X-%02X...",
// the form of GuidToString); empty when the text is not a product id.
QString NormalizeProductId(const QString& text);

// A value of a "key=value" item: EscapeText, then also "@", "*" and "/",
// which the client's value reader would take as the end of the value.
QString EscapeValue(const QString& value);

// A time as the shop's texts carry it: "Thu Oct 21 07:28:00 UTC+0000 2015".
QString FormatShopTime(int64_t secondsSince1970);
