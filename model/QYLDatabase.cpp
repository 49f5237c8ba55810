#include "model/QYLDatabase.h"
#include "platform/QYLFileNames.h"
#include <QFile>
#include <sqlite3.h>

namespace {

QYLError closedError()
{
    return QYLError(QYLDatabase::errorDomain(), SQLITE_MISUSE, QStringLiteral("the database is closed"));
}

// Finalises a statement whatever way the scope is left.
struct Statement {
    sqlite3_stmt *s = nullptr;
    ~Statement() { if (s) sqlite3_finalize(s); }
};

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
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!t) return QString();
    return QString::fromUtf8(t, sqlite3_column_bytes(m_statement, column));
}

QByteArray QYLDatabaseRow::blob(int column) const
{
    const void *b = sqlite3_column_blob(m_statement, column);
    const int n = sqlite3_column_bytes(m_statement, column);
    if (!b || n <= 0) return QByteArray();
    return QByteArray(static_cast<const char *>(b), n);
}

// ---- connection -------------------------------------------------------------------------

std::unique_ptr<QYLDatabase> QYLDatabase::open(const QString &path, bool create, QYLError *error)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(QYLFileNames::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        if (db) sqlite3_close(db);
        QYLError::set(error, errorDomain(), code, QStringLiteral("cannot open %1: %2").arg(path, message));
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return std::unique_ptr<QYLDatabase>(new QYLDatabase(db));
}

QYLDatabase::~QYLDatabase()
{
    if (m_db) sqlite3_close_v2(m_db);
}

QYLError QYLDatabase::lastError(int rc, const QString &what) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return QYLError(errorDomain(), code ? code : rc, what + QStringLiteral(": ") + message);
}

bool QYLDatabase::executeStatements(const QString &sql, QYLError *error)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (message) sqlite3_free(message);
    if (rc != SQLITE_OK) {
        QYLError::set(error, lastError(rc, QStringLiteral("statements failed")));
        return false;
    }
    return true;
}

namespace {

int bindArguments(sqlite3_stmt *s, const QVariantList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QVariant &v = arguments[i];
        const int index = i + 1;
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
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

} // namespace

bool QYLDatabase::executeUpdate(const QString &sql, const QVariantList &arguments, QYLError *error)
{
    return executeQuery(sql, arguments, [](const QYLDatabaseRow &) { return true; }, error);
}

bool QYLDatabase::executeQuery(const QString &sql, const QVariantList &arguments,
                               const std::function<bool(const QYLDatabaseRow &)> &row, QYLError *error)
{
    Statement st;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st.s, nullptr);
    if (rc != SQLITE_OK || !st.s) {
        QYLError::set(error, lastError(rc, QStringLiteral("cannot prepare statement")));
        return false;
    }
    if (sqlite3_bind_parameter_count(st.s) != arguments.size()) {
        QYLError::set(error, QYLError(errorDomain(), SQLITE_RANGE, QStringLiteral("wrong number of arguments")));
        return false;
    }
    rc = bindArguments(st.s, arguments);
    if (rc != SQLITE_OK) {
        QYLError::set(error, lastError(rc, QStringLiteral("cannot bind arguments")));
        return false;
    }
    for (;;) {
        rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            QYLError::set(error, lastError(rc, QStringLiteral("statement failed")));
            return false;
        }
        if (!row(QYLDatabaseRow(st.s))) return true;
    }
}

bool QYLDatabase::inTransaction(const std::function<bool(QYLDatabase &)> &block, QYLError *error)
{
    if (!executeStatements(QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
    if (!block(*this)) {
        executeStatements(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!executeStatements(QStringLiteral("COMMIT"), error)) {
        executeStatements(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// ---- queue ------------------------------------------------------------------------------

std::shared_ptr<QYLDatabaseQueue> QYLDatabaseQueue::open(const QString &path, QYLError *error)
{
    auto db = QYLDatabase::open(path, false, error);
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

bool QYLDatabaseQueue::inDatabase(const std::function<void(QYLDatabase &)> &block, QYLError *error)
{
    bool ran = false;
    m_queue->sync([&] {
        if (!m_db) return;
        block(*m_db);
        ran = true;
    });
    if (!ran) QYLError::set(error, closedError());
    return ran;
}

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
        if (failure.isNull()) failure = QYLError(QYLDatabase::errorDomain(), SQLITE_ERROR, QStringLiteral("transaction failed"));
        QYLError::set(error, failure);
        return false;
    }
    return true;
}

void QYLDatabaseQueue::close()
{
    if (!m_queue) return;
    m_queue->sync([&] { m_db.reset(); });
}

bool QYLDatabaseQueue::isOpen() const
{
    bool open = false;
    m_queue->sync([&] { open = m_db != nullptr; });
    return open;
}
