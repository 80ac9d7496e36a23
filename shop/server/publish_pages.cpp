// The publish pages: a new file registered for its user, the upload of a
// product's files (a "clear_buffer" opens it, the publish POSTs add chunks, a
// "move_buffer" stores them as one file, "small_items" publishes the product
// with its texts), the removal of an empty file or of a product never traded,
// and the download of a published product's files.
//
// Threads: the thread that owns the database.
#include "shop/server/page_table.h"

#include <algorithm>
#include <iterator>

#include "shop/server/shop_database.h"

namespace server_pages {

namespace {

// Longest texts a user may store.
constexpr int kMaxNameLength = 200;
constexpr int kMaxDescriptionLength = 2000;
constexpr int kMaxChoiceLength = 1000;

bool IsProductFileSource(const QString& source)
{
    return std::any_of(std::begin(kProductFileSources), std::end(kProductFileSources),
                       [&](const char* s) { return source == QLatin1String(s); });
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

// Registers a product id for the user, unpublished, unless it is his already.
// The refusal when it cannot.
std::optional<ShopPageReply> RegisterProduct(const PageCall& call, const QString& id)
{
    if (id.isEmpty())
        return Refuse("no product found!");
    const std::optional<Product> p = FindProduct(call.database, id);
    if (p)
        return p->owner == call.user ? std::nullopt : std::optional(Refuse("you are not the owner!"));
    if (OwnedCount(call.database, call.user) >= kSpaceSize[static_cast<size_t>(call.me->level)])
        return Refuse("no space left!");
    if (!call.database.Execute("INSERT INTO products(id, productor, owner, create_time, update_time) "
                               "VALUES(?, ?, ?, ?, ?)",
                               {id, call.user, call.user, Big(call.now), Big(call.now)}))
        return Refuse("can not register the file now!");
    return std::nullopt;
}

ShopPageReply FileNew(const PageCall& call)
{
    if (std::optional<ShopPageReply> refused = RegisterProduct(call, call.ProductField("product")))
        return *refused;
    return Accept();
}

// Removes a file of the user's that was never published and holds no file.
ShopPageReply RemoveEmptyFile(const PageCall& call)
{
    const std::optional<Product> p = FindProduct(call.database, call.ProductField("product"));
    if (!p || p->owner != call.user || p->publishTime ||
        CShopStatement(call.database, "SELECT 1 FROM product_files WHERE product = ?", {p->id}).Next())
        return Refuse("no empty file found!");
    call.database.Execute("DELETE FROM products WHERE id = ?", {p->id});
    return Accept();
}

// Deletes a product the user made and owns, never traded, with its files.
ShopPageReply DeleteProduct(const PageCall& call)
{
    const std::optional<Product> p = FindProduct(call.database, call.ProductField("product"));
    if (!p)
        return Refuse("no product found!");
    if (p->owner != call.user || p->productor != call.user || p->lastTradeTime ||
        CShopStatement(call.database, "SELECT 1 FROM rights WHERE product = ?", {p->id}).Next())
        return Refuse("the product can not be deleted!");
    CShopTransaction transaction(call.database);
    const bool ok = call.database.Execute("DELETE FROM products WHERE id = ?", {p->id}) &&
                    call.database.Execute("DELETE FROM product_files WHERE product = ?", {p->id}) &&
                    call.database.Execute("DELETE FROM favourites WHERE product = ?", {p->id});
    if (!ok || !transaction.Commit())
        return Refuse("can not delete now!");
    return Accept();
}

// Opens the user's upload for the product, registering it when it is new; an
// upload open before is dropped.
ShopPageReply ClearBuffer(const PageCall& call, const QString& id)
{
    CShopTransaction transaction(call.database);
    if (std::optional<ShopPageReply> refused = RegisterProduct(call, id))
        return *refused;
    if (!call.database.Execute("INSERT OR REPLACE INTO upload_buffers(user, product, data) VALUES(?, ?, ?)",
                               {call.user, id, QByteArray("")}) ||
        !call.database.Execute("DELETE FROM upload_chunks WHERE user = ?", {call.user}) ||
        !transaction.Commit())
        return Refuse("can not upload now!");
    return Accept();
}

// Stores the user's upload as the product's file of the source "dest".
ShopPageReply MoveBuffer(const PageCall& call, const QString& id)
{
    const QString dest = call.Field("dest");
    if (!IsProductFileSource(dest))
        return Refuse("unknown file!");
    if (!CShopStatement(call.database, "SELECT 1 FROM upload_buffers WHERE user = ? AND product = ?",
                        {call.user, id})
             .Next())
        return Refuse("no upload started!");
    const QByteArray data = UploadedData(call.database, call.user);
    if (data.isEmpty())
        return Refuse("empty file!");
    // The chunks go first, so that the file reuses their pages.
    CShopTransaction transaction(call.database);
    if (!call.database.Execute("DELETE FROM upload_chunks WHERE user = ?", {call.user}) ||
        !call.pages.StoreProductFile(id, dest, data) || !transaction.Commit())
        return Refuse("can not upload now!");
    call.database.TruncateLog();
    return Accept();
}

// Publishes the user's product, whose document is stored, with its texts and
// choices; the upload ends.
ShopPageReply SmallItems(const PageCall& call, const QString& id)
{
    const std::optional<Product> p = FindProduct(call.database, id);
    if (!p || p->owner != call.user)
        return Refuse("no product found!");
    if (!CShopStatement(call.database,
                        "SELECT 1 FROM product_files WHERE product = ? AND source = 'lumivor_data'", {id})
             .Next())
        return Refuse("the document is missing!");
    bool ratioOk = false;
    const double ratio = call.Field("aspect_ratio").toDouble(&ratioOk);
    if (!ratioOk || !(ratio > 0.0 && ratio <= 100.0))
        return Refuse("bad aspect ratio!");
    const QString choices[] = {call.Field("sex"), call.Field("age_group"), call.Field("occupation"),
                               call.Field("race"), call.Field("style")};
    if (call.Field("product_name").size() > kMaxNameLength ||
        call.Field("discription").size() > kMaxDescriptionLength ||
        std::any_of(std::begin(choices), std::end(choices),
                    [](const QString& c) { return c.size() > kMaxChoiceLength; }))
        return Refuse("text too long!");
    if (!call.database.Execute(
            "UPDATE products SET product_name = ?, discription = ?, sex = ?, age_group = ?, "
            "occupation = ?, race = ?, style = ?, aspect_ratio = ?, update_time = ?, "
            "publish_time = coalesce(publish_time, ?) WHERE id = ?",
            {call.Field("product_name"), call.Field("discription"), choices[0], choices[1], choices[2],
             choices[3], choices[4], ratio, Big(call.now), Big(call.now), id}))
        return Refuse("can not publish now!");
    CShopTransaction transaction(call.database);
    call.database.Execute("DELETE FROM upload_buffers WHERE user = ?", {call.user});
    call.database.Execute("DELETE FROM upload_chunks WHERE user = ?", {call.user});
    transaction.Commit();
    call.database.TruncateLog();
    return Accept();
}

using PublishCommand = ShopPageReply (*)(const PageCall&, const QString& id);

const std::pair<const char*, PublishCommand> kPublishCommands[] = {
    {"clear_buffer", ClearBuffer},
    {"move_buffer", MoveBuffer},
    {"small_items", SmallItems},
};

// The step of a publish that "command" names, for the product "product_id".
ShopPageReply Publish(const PageCall& call)
{
    const QString command = call.Field("command");
    for (const auto& [name, step] : kPublishCommands) {
        if (command == QLatin1String(name))
            return step(call, call.ProductField("product_id"));
    }
    return Refuse("unknown publish command!");
}

const PageRow kPublishPages[] = {
    {"file_new", true, FileNew},
    {"remove_empty_file_by_id", true, RemoveEmptyFile},
    {"delete_product", true, DeleteProduct},
    {"publish", true, Publish},
};

} // namespace

std::span<const PageRow> PublishPages()
{
    return kPublishPages;
}

QString AddToUpload(CShopDatabase& database, const QString& user, const QByteArray& body)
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
    CShopTransaction transaction(database);
    const std::optional<int64_t> uploaded = UploadedBytes(database, user);
    if (!uploaded)
        return QStringLiteral("Error: no upload started!");
    if (*uploaded + hex.size() / 2 > kMaxUploadBytes)
        return QStringLiteral("Error: file too large!");
    // Each chunk is a row of its own: adding one costs the same however much
    // came before.
    if ((!hex.isEmpty() &&
         !database.Execute("INSERT INTO upload_chunks(user, first_byte, data) VALUES(?, ?, ?)",
                           {user, Big(*uploaded), QByteArray::fromHex(hex)})) ||
        !transaction.Commit())
        return QStringLiteral("Error: can not upload now!");
    return QStringLiteral("OK");
}

std::optional<QByteArray> PublishedFile(const CShopDatabase& database, const QString& product,
                                        const QString& source)
{
    const QString id = NormalizeProductId(product);
    if (id.isEmpty() || !IsProductFileSource(source))
        return std::nullopt;
    // Only the files of a published product are given out.
    CShopStatement row(database,
                       "SELECT f.data FROM product_files f JOIN products p ON p.id = f.product "
                       "WHERE f.product = ? AND f.source = ? AND p.publish_time IS NOT NULL",
                       {id, source});
    if (!row.Next())
        return std::nullopt;
    return row.Blob(0);
}

} // namespace server_pages
