#pragma once
// A small layer over the SQLite C API.
//
// QYLDatabase: one connection. Statements take their values as bound parameters only
// (QVariantList: integers, reals, text, bytes as blobs, an invalid QVariant as NULL; or a
// QVariantMap by name, ":name" in the statement: a name the map lacks is bound as NULL);
// nothing is ever spliced into SQL text. Every failure is returned with an error of domain
// QYLDatabase::errorDomain() whose code is SQLite's extended result code.
//
// A connection keeps its prepared statements by SQL text (up to kStatementCacheSize of them)
// and reuses them: each is reset and its bindings cleared after every use, whatever way the
// use ends, so a kept statement holds no lock, no read snapshot and no value of an earlier
// call. A statement used again from inside its own row callback is prepared afresh for the
// inner use. A schema change made since a statement was kept makes SQLite prepare it again
// on its next step. The kept statements are finalised when the connection closes.
//
// QYLDatabaseQueue: a connection used only from blocks of its own serial queue, one block
// at a time; the caller waits for its block. Blocks may be called from any thread.
#include "platform/DispatchQueue.h"
#include "platform/QYLError.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One row of a query while it is being read.
class QYLDatabaseRow {
public:
    explicit QYLDatabaseRow(sqlite3_stmt *statement) : m_statement(statement) {}
    bool isNull(int column) const;
    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    double real(int column) const;
    int columnCount() const;
    QString columnName(int column) const;
    // The column's name as SQLite holds it (UTF-8), valid while the row is.
    const char *columnNameUtf8(int column) const;
    // The column's value as dictionary() gives it.
    QVariant value(int column) const;
    // The row by column name: integers as qint64, reals as double, text as QString, blobs as
    // QByteArray; a NULL column has an invalid QVariant.
    QVariantMap dictionary() const;

private:
    sqlite3_stmt *m_statement;
};

class QYLDatabase {
public:
    static QString errorDomain() { return QStringLiteral("com.kestrelon.qylantha.sqlite"); }
    // How long a statement waits for another connection's lock before failing busy.
    static constexpr int kBusyTimeoutMs = 1000;
    // How many prepared statements a connection keeps; past it the kept ones are dropped.
    static constexpr int kStatementCacheSize = 64;

    // Opens the file; `create` makes it when missing. nullptr and the error on failure.
    static std::unique_ptr<QYLDatabase> open(const QString &path, bool create, QYLError *error = nullptr);
    ~QYLDatabase();
    QYLDatabase(const QYLDatabase &) = delete;
    QYLDatabase &operator=(const QYLDatabase &) = delete;

    // Several statements without parameters, run in one call.
    bool executeStatements(const QString &sql, QYLError *error = nullptr);
    bool executeUpdate(const QString &sql, const QVariantList &arguments, QYLError *error = nullptr);
    // Calls `row` for every result row until it answers false. Answers false on failure
    // (rows read before the failure have been passed on).
    bool executeQuery(const QString &sql, const QVariantList &arguments,
                      const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error = nullptr);
    // The same with the values bound by name (":name" takes arguments["name"]).
    bool executeUpdateWithParameterDictionary(const QString &sql, const QVariantMap &arguments, QYLError *error = nullptr);
    bool executeQueryWithParameterDictionary(const QString &sql, const QVariantMap &arguments,
                      const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error = nullptr);

    // Runs `block` between BEGIN and COMMIT; rolls back when it answers false or the commit
    // fails. Not nested.
    bool inTransaction(const std::function<bool(QYLDatabase &)> &block, QYLError *error = nullptr);

    sqlite3 *handle() const { return m_db; }
    // How many prepared statements the connection keeps now.
    int cachedStatementCount() const { return int(m_statements.size()); }
    // Finalises the kept statements.
    void clearCachedStatements();

private:
    explicit QYLDatabase(sqlite3 *db) : m_db(db) {}
    // A prepared statement for the text: the kept one when it is not in use, else a new one.
    // nullptr and the error on failure.
    sqlite3_stmt *acquireStatement(const QString &sql, QYLError *error);
    // Resets the statement, clears its bindings and keeps it for its text.
    void releaseStatement(const QString &sql, sqlite3_stmt *statement);
    bool run(const QString &sql, const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error,
             const std::function<bool(sqlite3_stmt *, QYLError *)> &bind);
    QYLError lastError(int rc, const QString &what) const;
    sqlite3 *m_db = nullptr;
    // Kept statements not in use; one in use is out of the map until it is released.
    QHash<QString, sqlite3_stmt *> m_statements;
};

class QYLDatabaseQueue {
public:
    // Opens an existing database file. nullptr and the error on failure.
    static std::shared_ptr<QYLDatabaseQueue> open(const QString &path, QYLError *error = nullptr);
    // Opens the file, making an empty one when it is missing (its folder must exist).
    static std::shared_ptr<QYLDatabaseQueue> openOrCreate(const QString &path, QYLError *error = nullptr);
    ~QYLDatabaseQueue();

    const QString &path() const { return m_path; }
    // Runs `block` on the queue with the connection and waits. Answers false without
    // running it once the queue is closed.
    bool inDatabase(const std::function<void(QYLDatabase &)> &block, QYLError *error = nullptr);
    // The same inside one transaction (QYLDatabase::inTransaction).
    bool inTransaction(const std::function<bool(QYLDatabase &, QYLError *)> &block, QYLError *error = nullptr);
    // Closes the connection after the blocks queued before.
    void close();
    bool isOpen() const;

private:
    QYLDatabaseQueue() = default;
    static std::shared_ptr<QYLDatabaseQueue> open(const QString &path, bool create, QYLError *error);
    QString m_path;
    DispatchQueuePtr m_queue;
    std::unique_ptr<QYLDatabase> m_db;   // touched only on m_queue
};
using QYLDatabaseQueuePtr = std::shared_ptr<QYLDatabaseQueue>;
