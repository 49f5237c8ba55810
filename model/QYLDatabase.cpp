/*
 * Runs SQL on one SQLite connection and lets callers share that connection through a serial queue.
 * Statements with arguments go through run, which takes a prepared statement from the cache or
 * compiles one, binds it, steps it and hands each row to a callback, then puts the statement back.
 * Transaction commands go through executeStatements, which does not use the cache. A row object
 * only looks at the statement's current row, so its values must be read inside the callback.
 * Failures come back as false or null, with the details in the QYLError.
 */
#include "model/QYLDatabase.h"
#include "platform/QYLFileNames.h"
#include <QFile>
#include <sqlite3.h>
#include <utility>

namespace {

QYLError closedError()
{
    return QYLError(QYLDatabase::errorDomain(), SQLITE_MISUSE, QStringLiteral("the database is closed"));
}

} // namespace

// ---- rows -------------------------------------------------------------------------------

bool QYLDatabaseRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 QYLDatabaseRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString QYLDatabaseRow::text(int column) const
{
    // The text is fetched before its length, because this call may convert the value to UTF-8 and
    // so change the byte count. A null pointer means SQL NULL and gives a null string. Passing the
    // length keeps zero bytes inside the text.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!t) return QString();
    return QString::fromUtf8(t, sqlite3_column_bytes(m_statement, column));
}

QByteArray QYLDatabaseRow::blob(int column) const
{
    const void *b = sqlite3_column_blob(m_statement, column);
    const int n = sqlite3_column_bytes(m_statement, column);
    // SQLite returns a null pointer for an empty blob as well as for NULL, so both give an empty
    // array here; isNull tells them apart.
    if (!b || n <= 0) return QByteArray();
    return QByteArray(static_cast<const char *>(b), n);
}

double QYLDatabaseRow::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

int QYLDatabaseRow::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString QYLDatabaseRow::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

// The pointer belongs to SQLite; do not free it or keep it beyond the row callback.
const char *QYLDatabaseRow::columnNameUtf8(int column) const
{
    return sqlite3_column_name(m_statement, column);
}

QVariant QYLDatabaseRow::value(int column) const
{
    // Goes by how this row's value is stored, not by the column's declared type, so one column may
    // give different types in different rows. NULL gives an invalid QVariant.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: return QVariant::fromValue(integer(column));
    case SQLITE_FLOAT: return real(column);
    case SQLITE_TEXT: return text(column);
    case SQLITE_BLOB: return blob(column);
    default: return QVariant();
    }
}

QVariantMap QYLDatabaseRow::dictionary() const
{
    QVariantMap map;
    const int n = columnCount();
    // Columns that share a name share a key and the later one wins: a join that selects two "id"
    // columns keeps the second.
    for (int i = 0; i < n; ++i) map.insert(columnName(i), value(i));
    return map;
}

// ---- connection -------------------------------------------------------------------------

std::unique_ptr<QYLDatabase> QYLDatabase::open(const QString &path, bool create, QYLError *error)
{
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error. The full mutex makes SQLite serialize
    // calls on this connection from different threads.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(QYLFileNames::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the error text and has to be
        // closed. The message and code are therefore read before the close; the handle is null
        // only when SQLite could not allocate it.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        if (db) sqlite3_close(db);
        QYLError::set(error, errorDomain(), code, QStringLiteral("cannot open %1: %2").arg(path, message));
        return nullptr;
    }
    // From here on, calls return detailed codes such as SQLITE_CONSTRAINT_UNIQUE (2067), whose low
    // byte is the basic code, here SQLITE_CONSTRAINT (19).
    sqlite3_extended_result_codes(db, 1);
    // A lock held by another connection is waited for up to this time before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return std::unique_ptr<QYLDatabase>(new QYLDatabase(db));
}

QYLDatabase::~QYLDatabase()
{
    // Statements go first: sqlite3_close_v2 keeps a connection alive until its last statement is
    // finalized.
    clearCachedStatements();
    if (m_db) sqlite3_close_v2(m_db);
}

// Reaches only idle statements. One that is running has been taken out of the map, so a clear
// during a row callback does not touch it.
void QYLDatabase::clearCachedStatements()
{
    for (sqlite3_stmt *statement : std::as_const(m_statements)) sqlite3_finalize(statement);
    m_statements.clear();
}

sqlite3_stmt *QYLDatabase::acquireStatement(const QString &sql, QYLError *error)
{
    // The statement leaves the cache while in use. A nested call with the same SQL finds nothing
    // here and compiles its own, instead of resetting the one that is being stepped.
    if (sqlite3_stmt *kept = m_statements.take(sql)) return kept;
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr);
    // SQL that is empty or only a comment compiles without an error but gives no statement, which
    // counts as a failure here.
    if (rc != SQLITE_OK || !statement) {
        if (statement) sqlite3_finalize(statement);
        QYLError::set(error, lastError(rc, QStringLiteral("cannot prepare statement")));
        return nullptr;
    }
    return statement;
}

void QYLDatabase::releaseStatement(const QString &sql, sqlite3_stmt *statement)
{
    // The reset answers the last step's failure again; that has been reported already.
    sqlite3_reset(statement);
    // A reset keeps the bound values. Clearing them frees their copies, which could be large
    // blobs, while the statement waits in the cache.
    sqlite3_clear_bindings(statement);
    // Another use of the same text ran inside this one and is kept already.
    if (m_statements.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    // A full cache is emptied as a whole, with no record of which statement was used last; the
    // statement being returned then becomes its first entry.
    if (m_statements.size() >= kStatementCacheSize) clearCachedStatements();
    m_statements.insert(sql, statement);
}

// Reads the connection's most recent error, so call it right after the failing call, before
// another call on the connection replaces that error.
QYLError QYLDatabase::lastError(int rc, const QString &what) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return QYLError(errorDomain(), code ? code : rc, what + QStringLiteral(": ") + message);
}

// Runs the statements in order and stops at the first failure. Those before it keep their effect
// unless the caller has opened a transaction.
bool QYLDatabase::executeStatements(const QString &sql, QYLError *error)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // The text is not needed, since lastError reads the message from the connection, but
    // sqlite3_exec leaves it to the caller to free.
    if (message) sqlite3_free(message);
    if (rc != SQLITE_OK) {
        QYLError::set(error, lastError(rc, QStringLiteral("statements failed")));
        return false;
    }
    return true;
}

namespace {

// The QVariant's type decides how the value is stored: whole numbers and booleans as INTEGER,
// floating point as REAL, byte arrays as BLOB. Types not listed are stored as the text that
// toString gives.
int bindValue(sqlite3_stmt *s, int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(s, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        rc = sqlite3_bind_int64(s, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        rc = sqlite3_bind_double(s, index, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // A null pointer would bind NULL, so an empty array passes "" and stays an empty blob.
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as b is gone before the statement is
        // stepped.
        rc = sqlite3_bind_blob64(s, index, b.constData() ? b.constData() : "", sqlite3_uint64(b.size()),
                                 SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text64(s, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    return rc;
}

int bindArguments(sqlite3_stmt *s, const QVariantList &arguments)
{
    // SQLite numbers parameters from 1, the list from 0.
    for (int i = 0; i < arguments.size(); ++i)
        if (const int rc = bindValue(s, i + 1, arguments[i]); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
}

// Binds ":name" (also "@name" and "$name") parameters from the map; a name the map lacks is
// bound as NULL. A numbered parameter ("?") has no name and fails the binding.
int bindArguments(sqlite3_stmt *s, const QVariantMap &arguments)
{
    const int count = sqlite3_bind_parameter_count(s);
    for (int index = 1; index <= count; ++index) {
        const char *name = sqlite3_bind_parameter_name(s, index);
        if (!name || !*name || *name == '?') return SQLITE_RANGE;
        // The prefix character is skipped, so the key "id" serves ":id", "@id" and "$id".
        const auto it = arguments.constFind(QString::fromUtf8(name + 1));
        const int rc = it == arguments.constEnd() ? sqlite3_bind_null(s, index) : bindValue(s, index, it.value());
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

} // namespace

// An update is a query whose callback accepts each row, so the statement is stepped to its end
// even if it returns rows.
bool QYLDatabase::executeUpdate(const QString &sql, const QVariantList &arguments, QYLError *error)
{
    return executeQuery(sql, arguments, [](const QYLDatabaseRow &) { return true; }, error);
}

bool QYLDatabase::executeUpdateWithParameterDictionary(const QString &sql, const QVariantMap &arguments, QYLError *error)
{
    return executeQueryWithParameterDictionary(sql, arguments, [](const QYLDatabaseRow &) { return true; }, error);
}

bool QYLDatabase::executeQuery(const QString &sql, const QVariantList &arguments,
                               const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error)
{
    return run(sql, row, error, [&](sqlite3_stmt *s, QYLError *bindError) {
        // SQLite treats an unbound parameter as NULL, so a list that is too short would otherwise
        // run without an error.
        if (sqlite3_bind_parameter_count(s) != arguments.size()) {
            QYLError::set(bindError, QYLError(errorDomain(), SQLITE_RANGE, QStringLiteral("wrong number of arguments")));
            return false;
        }
        const int rc = bindArguments(s, arguments);
        if (rc != SQLITE_OK) QYLError::set(bindError, lastError(rc, QStringLiteral("cannot bind arguments")));
        return rc == SQLITE_OK;
    });
}

// Keys in the map that the SQL does not name are ignored.
bool QYLDatabase::executeQueryWithParameterDictionary(const QString &sql, const QVariantMap &arguments,
                               const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error)
{
    return run(sql, row, error, [&](sqlite3_stmt *s, QYLError *bindError) {
        const int rc = bindArguments(s, arguments);
        if (rc != SQLITE_OK) QYLError::set(bindError, lastError(rc, QStringLiteral("cannot bind arguments")));
        return rc == SQLITE_OK;
    });
}

// The row callback returns true to go on and false to stop. It may run other SQL on this database,
// even the same text, because the statement in use is out of the cache.
bool QYLDatabase::run(const QString &sql, const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error,
                      const std::function<bool(sqlite3_stmt *, QYLError *)> &bind)
{
    sqlite3_stmt *statement = acquireStatement(sql, error);
    if (!statement) return false;
    // Back to the cache, reset, whatever way this call ends (a row callback may throw).
    struct Release {
        QYLDatabase &db;
        const QString &sql;
        sqlite3_stmt *statement;
        ~Release() { db.releaseStatement(sql, statement); }
    } release{*this, sql, statement};
    // The bind function has filled in the error itself.
    if (!bind(statement, error)) return false;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            QYLError::set(error, lastError(rc, QStringLiteral("statement failed")));
            return false;
        }
        // Stopping early is a success, not a failure; the release resets the half-read statement.
        if (!row(QYLDatabaseRow(statement))) return true;
    }
}

// Commits when the block returns true and rolls back when it returns false. In the latter case
// nothing is written to error here, so the block has to report its own reason. Calls do not nest,
// as SQLite refuses a BEGIN inside a transaction.
bool QYLDatabase::inTransaction(const std::function<bool(QYLDatabase &)> &block, QYLError *error)
{
    // IMMEDIATE takes the write lock at once, so a conflict with another writer shows here and not
    // halfway through the block.
    if (!executeStatements(QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
    if (!block(*this)) {
        executeStatements(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!executeStatements(QStringLiteral("COMMIT"), error)) {
        // A COMMIT that fails, for example with SQLITE_BUSY, can leave the transaction open, and
        // the next BEGIN would then fail. The error already holds the reason for the COMMIT, so
        // the rollback's own result is not reported.
        executeStatements(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// ---- queue ------------------------------------------------------------------------------

std::shared_ptr<QYLDatabaseQueue> QYLDatabaseQueue::open(const QString &path, QYLError *error)
{
    return open(path, false, error);
}

std::shared_ptr<QYLDatabaseQueue> QYLDatabaseQueue::openOrCreate(const QString &path, QYLError *error)
{
    return open(path, true, error);
}

std::shared_ptr<QYLDatabaseQueue> QYLDatabaseQueue::open(const QString &path, bool create, QYLError *error)
{
    auto db = QYLDatabase::open(path, create, error);
    // The connection is opened first, so a queue object is made only when there is a database for
    // it to serve.
    if (!db) return nullptr;
    std::shared_ptr<QYLDatabaseQueue> q(new QYLDatabaseQueue());
    q->m_path = path;
    q->m_queue = DispatchQueue::createSerial(QStringLiteral("QYLDatabaseQueue.") + path);
    q->m_db = std::move(db);
    return q;
}

QYLDatabaseQueue::~QYLDatabaseQueue()
{
    close();
}

// Runs the block on the serial queue and waits for it, so blocks from different threads do not
// overlap. True means only that the block ran; what happened inside it is the block's own matter.
bool QYLDatabaseQueue::inDatabase(const std::function<void(QYLDatabase &)> &block, QYLError *error)
{
    bool ran = false;
    m_queue->sync([&] {
        // Checked on the queue, where close() also resets the connection, so it cannot disappear
        // between this test and the block.
        if (!m_db) return;
        block(*m_db);
        ran = true;
    });
    if (!ran) QYLError::set(error, closedError());
    return ran;
}

// A closed database, a failed BEGIN or COMMIT and the block itself all report into the same local
// error, which is passed on once at the end.
bool QYLDatabaseQueue::inTransaction(const std::function<bool(QYLDatabase &, QYLError *)> &block, QYLError *error)
{
    bool ok = false;
    QYLError failure;
    const bool ran = inDatabase(
        [&](QYLDatabase &db) {
            ok = db.inTransaction([&](QYLDatabase &d) { return block(d, &failure); }, &failure);
        },
        &failure);
    if (!ran || !ok) {
        // A block may return false without giving a reason; a general error is filled in so that a
        // failure does not come with an empty one.
        if (failure.isNull()) failure = QYLError(QYLDatabase::errorDomain(), SQLITE_ERROR, QStringLiteral("transaction failed"));
        QYLError::set(error, failure);
        return false;
    }
    return true;
}

// Waits its turn on the queue, so blocks queued earlier finish with the connection still open.
// Later calls to inDatabase fail with the closed error, and closing again does nothing.
void QYLDatabaseQueue::close()
{
    if (!m_queue) return;
    // The connection's kept statements go with it.
    m_queue->sync([&] { m_db.reset(); });
}

// The answer holds for the moment it was taken; another thread may close the database right after.
bool QYLDatabaseQueue::isOpen() const
{
    bool open = false;
    m_queue->sync([&] { open = m_db != nullptr; });
    return open;
}
