// A shop database for client rounds against our real server: three users
// (alice_painter made and owns 25 published products, bob_buyer has money to
// spend, carol_viewer) written with the server's own page code, then the
// server program started on a loopback port over it.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <string>

#include "shop/server/shop_database.h"
#include "shop/server/shop_pages.h"
#include "shop/server/tests/server_process.h"

inline constexpr int kSeededProductCount = 25;

// The product id of seeded product i.
inline QString SeededProductId(int i)
{
    return QStringLiteral("0000ABCD-0000-0000-0000-%1").arg(i, 12, 10, QChar(u'0'));
}

// Writes the database; false when it cannot.
inline bool SeedShopDatabase(const QString& path)
{
    CShopDatabase database;
    QString error;
    if (!database.Open(path, error))
        return false;
    CShopPages pages(database);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    for (const char* name : {"alice_painter", "bob_buyer", "carol_viewer"}) {
        if (!pages.CreateUser(name, "Pass_word1", error))
            return false;
    }
    if (!pages.SetBalance("bob_buyer", "USD", 1000000))
        return false;
    for (int i = 0; i < kSeededProductCount; ++i) {
        ShopProductRecord record;
        record.id = SeededProductId(i);
        record.name = QStringLiteral("Picture %1").arg(i);
        record.discription = QStringLiteral("About %1").arg(i);
        record.productor = record.owner = QStringLiteral("alice_painter");
        record.sex = i % 2 == 0 ? "Male" : "Female";
        record.style = "Cubism";
        record.createTime = now - 100000 + i;
        record.publishTime = now - 1000 + i;
        record.readStructureCents = 250;
        record.editCents = 5000;
        if (!pages.StoreProduct(record))
            return false;
    }
    return true;
}

// The seeded database in a temporary folder and the server over it.
class CSeededShop {
public:
    CSeededShop()
    {
        const QString path = m_folder.filePath(QStringLiteral("shop.sqlite"));
        if (m_folder.isValid() && SeedShopDatabase(path))
            m_server =
                std::make_unique<ServerProcess>(std::vector<std::string>{"--database", path.toStdString()});
    }
    bool Started() const { return m_server && m_server->Started(); }
    int Port() const { return m_server->HttpPort(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ServerProcess> m_server;
};
