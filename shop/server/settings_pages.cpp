// The settings pages: a user's language and currency, and the introduction
// and contact his public page shows.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

// Longest texts a user may store.
constexpr int kMaxIntroductionLength = 2000;
// Compared with QString::size(), so the limit counts UTF-16 units and not bytes: 200 Chinese
// characters still fit, though they take 600 bytes as UTF-8.
constexpr int kMaxContactLength = 200;

// Answers from the user record the call carries in call.me and runs no statement of its own.
ShopPageReply GetLanguageAndCurrency(const PageCall& call)
{
    return Accept(
        Items({{"currency", EscapeValue(call.me->currency)}, {"language", EscapeValue(call.me->language)}}));
}

ShopPageReply SetLanguage(const PageCall& call)
{
    const QString language = call.Field("language");
    // The comparison is exact, case included, so "en-US" is refused. A new language has to be
    // added here before it can be stored.
    if (language != QLatin1String("en-us") && language != QLatin1String("zh-cn"))
        return Refuse("unknown language!");
    call.database.Execute("UPDATE users SET language = ? WHERE name = ?", {language, call.user});
    return Accept();
}

ShopPageReply SetCurrency(const PageCall& call)
{
    const QString currency = call.Field("currency");
    if (!IsCurrencyCode(currency))
        return Refuse("unknown currency!");
    // Stored in upper case, the form of the column's default 'USD', whatever case the check above
    // lets through.
    call.database.Execute("UPDATE users SET currency = ? WHERE name = ?", {currency.toUpper(), call.user});
    return Accept();
}

ShopPageReply SetIntroductionContact(const PageCall& call)
{
    const QString introduction = call.Field("introduction");
    const QString contact = call.Field("contact");
    // Both lengths are checked before the one UPDATE, so a contact of 201 units also leaves the
    // introduction as it was.
    if (introduction.size() > kMaxIntroductionLength || contact.size() > kMaxContactLength)
        return Refuse("text too long!");
    call.database.Execute("UPDATE users SET introduction = ?, contact = ? WHERE name = ?",
                          {introduction, contact, call.user});
    return Accept();
}

const PageRow kSettingsPages[] = {
    {"get_language_and_currency", true, GetLanguageAndCurrency},
    {"set_language", true, SetLanguage},
    {"set_currency", true, SetCurrency},
    {"set_introduction_contact", true, SetIntroductionContact},
};

} // namespace

std::span<const PageRow> SettingsPages()
{
    return kSettingsPages;
}

} // namespace server_pages
