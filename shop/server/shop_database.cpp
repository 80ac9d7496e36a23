#include "shop/server/shop_database.h"

#include <sqlite3.h>

CShopDatabase::~CShopDatabase()
{
    sqlite3_close(m_database);
}

bool CShopDatabase::Open(const QString& path, QString& error)
{
    sqlite3_close(m_database);
    m_database = nullptr;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = QStringLiteral("cannot open the database %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(database)));
        sqlite3_close(database);
        return false;
    }
    const QByteArray schema = "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);"
                              "INSERT INTO schema_version SELECT " +
                              QByteArray::number(kShopSchemaVersion) +
                              " WHERE NOT EXISTS (SELECT 1 FROM schema_version);";
    char* message = nullptr;
    if (sqlite3_exec(database, schema.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = QStringLiteral("cannot prepare the database %1: %2").arg(path, QString::fromUtf8(message));
        sqlite3_free(message);
        sqlite3_close(database);
        return false;
    }
    m_database = database;
    const int version = SchemaVersion();
    if (version > kShopSchemaVersion) {
        error = QStringLiteral("the database %1 has schema version %2, newer than this server's %3")
                    .arg(path)
                    .arg(version)
                    .arg(kShopSchemaVersion);
        sqlite3_close(m_database);
        m_database = nullptr;
        return false;
    }
    return true;
}

int CShopDatabase::SchemaVersion() const
{
    sqlite3_stmt* statement = nullptr;
    if (m_database == nullptr ||
        sqlite3_prepare_v2(m_database, "SELECT max(version) FROM schema_version", -1, &statement, nullptr) != SQLITE_OK)
        return 0;
    const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return version;
}
