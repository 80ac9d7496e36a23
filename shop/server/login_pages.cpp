// The login pages: registration and login, which open a session (the server
// does, for the user a reply names), and the server check, which the server
// answers itself.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include "shop/server/user_credentials.h"

namespace server_pages {

namespace {

// check_server tells the server's versions and advertisement, which only the
// server knows: it answers the page before the table is asked. The row keeps
// the name among the pages.
ShopPageReply CheckServer(const PageCall&)
{
    return Refuse("Unknown page");
}

// A new user, logged in at once.
ShopPageReply Regist(const PageCall& call)
{
    const QString name = call.Field("name");
    QString error;
    if (!call.pages.CreateUser(name, call.Field("password"), error))
        return ShopPageReply{error, {}};
    return ShopPageReply{QStringLiteral("OK"), name};
}

// The server checks passwords away from its event loop (StoredPassword and
// LoginReply); this is the check in one step.
ShopPageReply Login(const PageCall& call)
{
    const QString name = call.Field("name");
    return CShopPages::LoginReply(name,
                                  VerifyPassword(call.Field("password"), call.pages.StoredPassword(name)));
}

const PageRow kLoginPages[] = {
    {"check_server", false, CheckServer},
    {"regist", false, Regist},
    {"login", false, Login},
};

} // namespace

std::span<const PageRow> LoginPages()
{
    return kLoginPages;
}

} // namespace server_pages
