// The shop's data, in one SQLite file. A new file gets the table of the schema
// version (one row, version kShopSchemaVersion); the account pages add their
// tables to it.
#pragma once

#include <QString>

struct sqlite3;

constexpr int kShopSchemaVersion = 1;

class CShopDatabase {
public:
    CShopDatabase() = default;
    ~CShopDatabase();
    CShopDatabase(const CShopDatabase&) = delete;
    CShopDatabase& operator=(const CShopDatabase&) = delete;

    // Opens the file, creating it and its schema table when missing. False with
    // a reason when it cannot, or when the file is of a newer schema.
    bool Open(const QString& path, QString& error);
    // The schema version of the open file; 0 when none is open.
    int SchemaVersion() const;

private:
    sqlite3* m_database = nullptr;
};
