// CShopPages: the framing of the account pages (the user's check and the
// look-up of a page's row in the areas' tables), the writes of the seed tool
// and the tests, and the texts every page uses (product ids, escaped values,
// times).
//
// Threads: the thread that owns the database.
#include "shop/server/shop_pages.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

#include <span>

#include "foundation/text/text_utilities.h"
#include "shop/server/page_table.h"
#include "shop/server/shop_database.h"
#include "shop/server/user_credentials.h"

namespace {

// The areas of pages, in the order their rows are looked up.
using PageArea = std::span<const server_pages::PageRow> (*)();
// A page is served only if its area is listed here, because Answer, IsPage, NeedsUser and
// PageNames all work from this list. If two areas held the same page name, the row of the earlier
// area would answer.
constexpr PageArea kPageAreas[] = {server_pages::LoginPages,   server_pages::ProductPages,
                                   server_pages::AccountPages, server_pages::SettingsPages,
                                   server_pages::TradePages,   server_pages::PublishPages};

// The match is exact and case-sensitive. The pointer refers to the area's own table, so that table
// must outlive the call that returned its span.
const server_pages::PageRow* FindPageRow(const QString& page)
{
    for (PageArea area : kPageAreas) {
        for (const server_pages::PageRow& row : area()) {
            if (page == QLatin1String(row.page))
                return &row;
        }
    }
    return nullptr;
}

} // namespace

// Checks the whole text group by group and fixes its case, so that one id has one spelling as a
// database key. For example, "0a1b2c3d-4e5f-6A7B-8c9d-0e1f2a3b4c5d" becomes
// "0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D".
QString NormalizeProductId(const QString& text)
{
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    const QStringList parts = text.split(u'-');
    // split keeps empty parts, so a trailing dash makes a sixth part and the text is refused.
    if (parts.size() != 5)
        return QString();
    QStringList out;
    for (int i = 0; i < 5; ++i) {
        if (parts[i].size() != kGroups[i])
            return QString();
        for (QChar ch : parts[i]) {
            // Explicit ranges admit ASCII digits and letters only; digits of other scripts are
            // refused.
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
    // This runs before the loop below, so the percent signs the loop adds do not pass through
    // EscapeText themselves.
    EscapeText(text);
    QString out;
    // A lower bound: each character replaced below adds two more.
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

// The C locale keeps the day and month names English on every machine, and the time is built in
// UTC to agree with the quoted literal in the pattern. 0 gives "Thu Jan 1 00:00:00 UTC+0000 1970".
QString FormatShopTime(int64_t secondsSince1970)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(secondsSince1970, QTimeZone::utc());
    return QLocale::c().toString(time, QStringLiteral("ddd MMM d HH:mm:ss 'UTC+0000' yyyy"));
}

CShopPages::CShopPages(CShopDatabase& database) : m_database(database) {}

int64_t CShopPages::Now() const
{
    // 0 means that no time is set, so SetClock(0) goes back to the machine's clock.
    return m_fixedNow != 0 ? m_fixedNow : QDateTime::currentSecsSinceEpoch();
}

bool CShopPages::IsPage(const QString& page)
{
    return FindPageRow(page) != nullptr;
}

QStringList CShopPages::PageNames()
{
    QStringList names;
    for (PageArea area : kPageAreas) {
        for (const server_pages::PageRow& row : area())
            names.append(QLatin1String(row.page));
    }
    return names;
}

// Also false for an unknown page; IsPage tells the two cases apart.
bool CShopPages::NeedsUser(const QString& page)
{
    const server_pages::PageRow* row = FindPageRow(page);
    return row != nullptr && row->needsUser;
}

// Stops at the first failed check with its text in error; on success error is left untouched.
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
    // An empty hash means hashing failed; the test comes first so that no user is stored without a
    // usable hash.
    if (hash.hash.isEmpty() ||
        !m_database.Execute(
            "INSERT INTO users(name, salt, hash, iterations, regist_time) VALUES(?, ?, ?, ?, ?)",
            {name, hash.salt, hash.hash, hash.iterations, server_pages::Big(Now())})) {
        error = QStringLiteral("Error: can not regist now!");
        return false;
    }
    return true;
}

// Sets the balance rather than adding to it: 500 and then 200 leaves 200. The conflict clause
// relies on user and currency being unique together.
bool CShopPages::SetBalance(const QString& user, const QString& currency, int64_t cents)
{
    return m_database.Execute("INSERT INTO balances(user, currency, cents) VALUES(?, ?, ?) "
                              "ON CONFLICT(user, currency) DO UPDATE SET cents = excluded.cents",
                              {user, currency, server_pages::Big(cents)});
}

bool CShopPages::StoreProduct(const ShopProductRecord& r)
{
    const QString id = NormalizeProductId(r.id);
    if (id.isEmpty())
        return false;
    // The values are bound by position, so the columns, the placeholders and the list must change
    // together. Storing an id again replaces its whole row, clicks included. The update time
    // starts as the creation time, and a publish time of 0 is stored as NULL.
    return m_database.Execute(
        "INSERT OR REPLACE INTO products(id, product_name, discription, productor, owner, sex, age_group, "
        "occupation, race, style, aspect_ratio, clicks, create_time, update_time, publish_time, "
        "read_structure_cents, read_structure_currency, edit_cents, edit_currency) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, r.name, r.discription, r.productor, r.owner, r.sex, r.ageGroup, r.occupation, r.race, r.style,
         r.aspectRatio, server_pages::Big(r.clicks), server_pages::Big(r.createTime),
         server_pages::Big(r.createTime), r.publishTime != 0 ? server_pages::Big(r.publishTime) : QVariant(),
         server_pages::Big(r.readStructureCents), r.readStructureCurrency, server_pages::Big(r.editCents),
         r.editCurrency});
}

bool CShopPages::StoreProductFile(const QString& product, const QString& source, const QByteArray& data)
{
    // The id is normalized as in StoreProduct, so both tables hold the same spelling.
    return m_database.Execute("INSERT OR REPLACE INTO product_files(product, source, data) VALUES(?, ?, ?)",
                              {NormalizeProductId(product), source, data});
}

std::optional<QByteArray> CShopPages::Download(const QString& product, const QString& source)
{
    return server_pages::PublishedFile(m_database, product, source);
}

// Does not check the session itself: the server first matches the cookie's user to an open session
// and its address.
QString CShopPages::PublishFile(const QString& user, const QByteArray& body)
{
    return server_pages::AddToUpload(m_database, user, body);
}

// An illegal name, an unknown name and a failed look-up all give the same empty hash, so the
// caller needs no separate case for them.
PasswordHash CShopPages::StoredPassword(const QString& name) const
{
    if (!IsValidUserName(name))
        return PasswordHash{};
    CShopStatement row(m_database, "SELECT salt, hash, iterations FROM users WHERE name = ?", {name});
    if (!row.Next())
        return PasswordHash{};
    return PasswordHash{row.Blob(0), row.Blob(1), static_cast<int>(row.Integer(2))};
}

// Needs no database. The name in the reply is what makes the server open a session and replace
// "OK" with the session's two values.
ShopPageReply CShopPages::LoginReply(const QString& name, bool passwordMatches)
{
    if (!passwordMatches)
        return server_pages::Refuse("wrong user name or password!");
    return ShopPageReply{QStringLiteral("OK"), name};
}

// The user of a request must be one the database knows; a page that acts for
// a user refuses a client that is not logged in.
ShopPageReply CShopPages::Answer(const QString& page, const QMap<QString, QString>& fields,
                                 const QString& user)
{
    // Read once, so that the user's look-up and the handler work with the same moment.
    const int64_t now = Now();
    std::optional<server_pages::User> me;
    if (!user.isEmpty()) {
        // A name that is given but not found is refused even for pages that need no user.
        me = server_pages::FindUser(m_database, user, now);
        if (!me)
            return server_pages::Refuse("not logged in!");
    }
    const server_pages::PageRow* row = FindPageRow(page);
    if (row == nullptr)
        return server_pages::Refuse("Unknown page");
    // Here me is empty only for a client that gave no user, since unknown names have already
    // returned.
    if (row->needsUser && !me)
        return server_pages::Refuse("not logged in!");
    return row->handler(server_pages::PageCall{*this, m_database, fields, user, me, now});
}
