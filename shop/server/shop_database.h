// The shop's data, in one SQLite file: the schema version, the users (salted
// password hashes, membership, settings), their balances, the products with
// their document and preview files, the rights bought, the favourites, the
// trades and the publish buffers. Every statement is prepared and its values
// bound, so no text of a request is ever read as SQL.
//
// Threads: one connection, used by the thread that opened it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

// Version 1 held only the version table; version 2 adds the shop's tables;
// version 3 keeps an upload as its chunks (an older upload becomes one chunk).
constexpr int kShopSchemaVersion = 3;

class CShopDatabase {
public:
    CShopDatabase() = default;
    ~CShopDatabase();
    CShopDatabase(const CShopDatabase&) = delete;
    CShopDatabase& operator=(const CShopDatabase&) = delete;

    // Opens the file, creating it and its tables when missing (an older
    // schema is brought up to date). False with a reason when it cannot, or
    // when the file is of a newer schema.
    bool Open(const QString& path, QString& error);
    bool IsOpen() const { return m_database != nullptr; }
    // The schema version of the open file; 0 when none is open.
    int SchemaVersion() const;

    sqlite3* Handle() const { return m_database; }

    // Runs a statement that returns no rows; false on an error.
    bool Execute(const char* sql, const QVariantList& values = {});

    // Resets every statement of the connection that is still reading. A
    // statement left open keeps its read snapshot, and while it lasts no
    // checkpoint can empty the log; a transaction's commit calls this.
    void ResetStatements();
    // Copies the log into the database and empties the log file (after a
    // large write, such as a finished publish).
    void TruncateLog();

private:
    sqlite3* m_database = nullptr;
};

// One prepared statement with its values bound in order (QString as text,
// QByteArray as a blob, integers, doubles; a null QVariant as NULL).
class CShopStatement {
public:
    CShopStatement(const CShopDatabase& database, const char* sql, const QVariantList& values = {});
    ~CShopStatement();
    CShopStatement(const CShopStatement&) = delete;
    CShopStatement& operator=(const CShopStatement&) = delete;

    // The next row; false at the end or on an error.
    bool Next();
    // Runs the statement to its end; false on an error (or a broken constraint).
    bool Run();

    QString Text(int column) const;
    QByteArray Blob(int column) const;
    int64_t Integer(int column) const;
    double Real(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
    bool m_failed = false;
};

// A transaction that rolls back unless committed. Its commit resets the
// statements still open (ResetStatements): read a statement's values before.
class CShopTransaction {
public:
    explicit CShopTransaction(CShopDatabase& database);
    ~CShopTransaction();
    CShopTransaction(const CShopTransaction&) = delete;
    CShopTransaction& operator=(const CShopTransaction&) = delete;
    bool Commit();

private:
    CShopDatabase& m_database;
    bool m_open = false;
};
