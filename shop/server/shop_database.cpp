/*
 * Holds one SQLite connection and wraps the statements and transactions run on it. Open makes the
 * version table, refuses a newer schema, then creates the tables and converts old uploads in one
 * transaction. A statement is prepared and bound in its constructor and stepped by Next; a failure
 * sets a flag in it instead of throwing, and Execute returns that as a bool. A transaction begins
 * in its constructor and rolls back in its destructor unless Commit was reached. Commit and
 * TruncateLog reset statements still reading, so column values must be taken before either.
 */
#include "shop/server/shop_database.h"

#include <sqlite3.h>

namespace {

// The tables of version 3. Names of users are their keys (they never change);
// money is kept in hundredths; times in seconds since 1970 (UTC).
constexpr char kSchemaTables[] = R"SQL(
CREATE TABLE IF NOT EXISTS users(
    name TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    iterations INTEGER NOT NULL,
    vip_level INTEGER NOT NULL DEFAULT 0,
    vip_expire INTEGER,
    language TEXT NOT NULL DEFAULT 'en-us',
    currency TEXT NOT NULL DEFAULT 'USD',
    introduction TEXT NOT NULL DEFAULT '',
    contact TEXT NOT NULL DEFAULT '',
    regist_time INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS balances(
    user TEXT NOT NULL,
    currency TEXT NOT NULL,
    cents INTEGER NOT NULL,
    PRIMARY KEY(user, currency));
CREATE TABLE IF NOT EXISTS products(
    id TEXT PRIMARY KEY,
    product_name TEXT NOT NULL DEFAULT '',
    discription TEXT NOT NULL DEFAULT '',
    productor TEXT NOT NULL,
    owner TEXT NOT NULL,
    sex TEXT NOT NULL DEFAULT '',
    age_group TEXT NOT NULL DEFAULT '',
    occupation TEXT NOT NULL DEFAULT '',
    race TEXT NOT NULL DEFAULT '',
    style TEXT NOT NULL DEFAULT '',
    aspect_ratio REAL NOT NULL DEFAULT 1,
    clicks INTEGER NOT NULL DEFAULT 0,
    create_time INTEGER NOT NULL,
    update_time INTEGER NOT NULL,
    publish_time INTEGER,
    last_trade_time INTEGER,
    read_structure_cents INTEGER NOT NULL DEFAULT -100,
    read_structure_currency TEXT NOT NULL DEFAULT 'USD',
    edit_cents INTEGER NOT NULL DEFAULT -100,
    edit_currency TEXT NOT NULL DEFAULT 'USD');
CREATE INDEX IF NOT EXISTS products_by_publish ON products(publish_time);
CREATE TABLE IF NOT EXISTS product_files(
    product TEXT NOT NULL,
    source TEXT NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(product, source));
CREATE TABLE IF NOT EXISTS rights(
    user TEXT NOT NULL,
    product TEXT NOT NULL,
    seller TEXT NOT NULL,
    trade_time INTEGER NOT NULL,
    PRIMARY KEY(user, product));
CREATE TABLE IF NOT EXISTS favourites(
    user TEXT NOT NULL,
    product TEXT NOT NULL,
    PRIMARY KEY(user, product));
CREATE TABLE IF NOT EXISTS trades(
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL,
    product TEXT NOT NULL,
    product_name TEXT NOT NULL,
    method TEXT NOT NULL,
    counter TEXT NOT NULL,
    currency TEXT NOT NULL,
    cents INTEGER NOT NULL,
    balance_cents INTEGER NOT NULL,
    direction TEXT NOT NULL,
    trade_time INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS trades_by_user ON trades(user, id);
CREATE TABLE IF NOT EXISTS upload_buffers(
    user TEXT PRIMARY KEY,
    product TEXT NOT NULL,
    data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS upload_chunks(
    user TEXT NOT NULL,
    first_byte INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(user, first_byte));
)SQL";

// Version 2 kept a user's whole upload in upload_buffers.data, rewritten by
// each chunk; version 3 keeps a row a chunk in upload_chunks (data is empty).
// An upload of an older file becomes its first chunk.
constexpr char kUploadsToChunks[] = R"SQL(
INSERT OR IGNORE INTO upload_chunks(user, first_byte, data)
    SELECT user, 0, data FROM upload_buffers WHERE length(data) > 0;
UPDATE upload_buffers SET data = x'' WHERE length(data) > 0;
)SQL";

// The log is cut back to this size when a checkpoint has emptied it, so that
// a large transaction does not leave a large file behind.
constexpr char kLogSizeLimit[] = "PRAGMA journal_size_limit=4194304;";

} // namespace

// Closing a null handle does nothing. Every CShopStatement must be destroyed earlier, because
// sqlite3_close refuses to close a connection that still has unfinalized statements.
CShopDatabase::~CShopDatabase()
{
    sqlite3_close(m_database);
}

bool CShopDatabase::Open(const QString& path, QString& error)
{
    // Lets Open be called again on an open object: the old connection goes first, and a failed
    // reopen leaves IsOpen() false.
    sqlite3_close(m_database);
    m_database = nullptr;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails. It carries the error text,
        // so the text is copied before the handle is closed.
        error = QStringLiteral("cannot open the database %1: %2")
                    .arg(path, QString::fromUtf8(sqlite3_errmsg(database)));
        sqlite3_close(database);
        return false;
    }
    // A lock held by another connection is waited for up to 2000 ms before a statement fails as
    // busy.
    sqlite3_busy_timeout(database, 2000);
    // One version table first, so that a newer file is refused before anything
    // of it is touched.
    const QByteArray versionTable = "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);"
                                    "INSERT INTO schema_version SELECT " +
                                    QByteArray::number(kShopSchemaVersion) +
                                    " WHERE NOT EXISTS (SELECT 1 FROM schema_version);";
    char* message = nullptr;
    if (sqlite3_exec(database, versionTable.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied into the error and then released with
        // sqlite3_free.
        error = QStringLiteral("cannot prepare the database %1: %2").arg(path, QString::fromUtf8(message));
        sqlite3_free(message);
        sqlite3_close(database);
        return false;
    }
    // SchemaVersion reads through m_database, so the handle is stored before the check. The
    // failure paths below must therefore also set the member back to null.
    m_database = database;
    // A new file has just been given version 3, so it reads 3 here and skips the upload
    // conversion; a file of version 2 goes through it.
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
    // The tables come before the conversion, which writes to upload_chunks, and the version is
    // raised last. All of it is one transaction, so a failure part way leaves the old version
    // number and the next Open repeats the whole step.
    const QByteArray tables =
        QByteArray("BEGIN;") + kSchemaTables + (version < 3 ? kUploadsToChunks : "") +
        "UPDATE schema_version SET version = " + QByteArray::number(kShopSchemaVersion) + ";COMMIT;";
    // WAL keeps readers and the one writer apart and makes small writes cheap.
    sqlite3_exec(database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // The limit belongs to the connection and is not kept in the file, so each Open sets it again.
    sqlite3_exec(database, kLogSizeLimit, nullptr, nullptr, nullptr);
    if (sqlite3_exec(database, tables.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = QStringLiteral("cannot create the tables of %1: %2").arg(path, QString::fromUtf8(message));
        sqlite3_free(message);
        // Closing also rolls back the transaction that the failed script may have left open.
        sqlite3_close(m_database);
        m_database = nullptr;
        return false;
    }
    return true;
}

int CShopDatabase::SchemaVersion() const
{
    sqlite3_stmt* statement = nullptr;
    if (m_database == nullptr || sqlite3_prepare_v2(m_database, "SELECT max(version) FROM schema_version", -1,
                                                    &statement, nullptr) != SQLITE_OK)
        return 0;
    // On an empty table max() still yields one row holding NULL, which reads as 0.
    const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return version;
}

// Needs an open connection: TruncateLog tests for one, and Commit comes here only after its BEGIN
// worked.
void CShopDatabase::ResetStatements()
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(m_database, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(m_database, statement)) {
        // Busy means stepped but not yet at its end or reset. A reset keeps the bound values, but
        // a later Next starts again at the first row.
        if (sqlite3_stmt_busy(statement) != 0)
            sqlite3_reset(statement);
    }
}

void CShopDatabase::TruncateLog()
{
    if (m_database == nullptr)
        return;
    ResetStatements();
    // Must run outside a transaction, as a checkpoint cannot run inside one; the publish steps
    // call it after their commit. The result is not reported: rows the checkpoint could not copy
    // stay in the log, still readable.
    sqlite3_wal_checkpoint_v2(m_database, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// Only the first statement of the text is prepared, so scripts of several statements go through
// sqlite3_exec, as in Open.
bool CShopDatabase::Execute(const char* sql, const QVariantList& values)
{
    CShopStatement statement(*this, sql, values);
    return statement.Run();
}

CShopStatement::CShopStatement(const CShopDatabase& database, const char* sql, const QVariantList& values)
{
    if (database.Handle() == nullptr ||
        sqlite3_prepare_v2(database.Handle(), sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        m_failed = true;
        return;
    }
    // SQLite numbers parameters from 1, so {user, id} fills the first and second "?". A value too
    // many is a range error and marks the statement failed; a "?" without a value stays NULL.
    int index = 1;
    for (const QVariant& value : values) {
        int result = SQLITE_OK;
        if (value.isNull()) {
            result = sqlite3_bind_null(m_statement, index);
        } else if (value.typeId() == QMetaType::QString) {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8
            // is gone at the end of this branch, before the first step.
            result = sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                                       SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob64(m_statement, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double) {
            result = sqlite3_bind_double(m_statement, index, value.toDouble());
        } else {
            // Every other type ends here as a 64-bit integer; one that Qt cannot convert is bound
            // as 0.
            result = sqlite3_bind_int64(m_statement, index, value.toLongLong());
        }
        if (result != SQLITE_OK)
            m_failed = true;
        ++index;
    }
}

CShopStatement::~CShopStatement()
{
    sqlite3_finalize(m_statement);
}

// False means the end or an error; Run tells them apart by m_failed. Do not call it again after
// the end: SQLite would start the statement over, repeating an INSERT.
bool CShopStatement::Next()
{
    if (m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        m_failed = true;
    return false;
}

bool CShopStatement::Run()
{
    // An INSERT, UPDATE or DELETE without returned rows finishes in the first step; rows of any
    // other statement are discarded.
    while (Next()) {
    }
    return !m_failed;
}

QString CShopStatement::Text(int column) const
{
    // The text is fetched before its length, because this call may convert the value to UTF-8 and
    // the byte count must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text == nullptr ? QString() : QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

QByteArray CShopStatement::Blob(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    // The bytes are copied, so the result outlives the next step. SQLite gives a null pointer for
    // an empty blob as well as for NULL; IsNull tells them apart.
    return data == nullptr
               ? QByteArray()
               : QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_statement, column));
}

// Columns count from 0, unlike parameters. NULL reads as 0, so a column that may be NULL needs
// IsNull.
int64_t CShopStatement::Integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double CShopStatement::Real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

// Ask this before reading the column by another method, since the type is undefined once SQLite
// has converted the value.
bool CShopStatement::IsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

CShopTransaction::CShopTransaction(CShopDatabase& database) : m_database(database)
{
    // IMMEDIATE takes the write lock now and not at the first write, so a value read inside, such
    // as the upload size in AddToUpload, cannot be changed by another connection before the
    // insert. Inside another transaction BEGIN fails and m_open stays false, so this object never
    // rolls back the outer one.
    m_open = m_database.Execute("BEGIN IMMEDIATE");
}

CShopTransaction::~CShopTransaction()
{
    // Covers the early returns, such as a refused registration in ClearBuffer.
    if (m_open)
        m_database.Execute("ROLLBACK");
}

bool CShopTransaction::Commit()
{
    // A BEGIN that failed shows up here, so callers that test only Commit still learn of it.
    if (!m_open)
        return false;
    m_open = false;
    m_database.ResetStatements();
    return m_database.Execute("COMMIT");
}
