#include "sync/QYLCDatabaseImpl.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLCManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

const QString kTable = QStringLiteral("cloudfiledb");

// The home folder written as "~", as every stored cache path is.
QString abbreviated(const QString &path)
{
    return path.isEmpty() ? path : VUQStringExtension::stringByRelativeHomePath(path);
}

// A database file with the files SQLite keeps beside it in WAL mode.
QStringList withCompanions(const QString &path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

void removeDatabaseFiles(const QString &path)
{
    for (const QString &file : withCompanions(path)) QFile::remove(file);
}

// Moves an unreadable file and its WAL files to "<name>.unreadable…", replacing an earlier
// one; what cannot be moved is removed, so that no stale WAL meets the new file.
void setAside(const QString &path)
{
    const QString target = path + QStringLiteral(".unreadable");
    const QStringList from = withCompanions(path);
    const QStringList to = withCompanions(target);
    for (qsizetype i = 0; i < from.size(); ++i) {
        QFile::remove(to[i]);
        if (QFileInfo::exists(from[i]) && !QFile::rename(from[i], to[i])) QFile::remove(from[i]);
    }
}

// Each connection: WAL (kept by the file) and synchronous=NORMAL (per connection).
void tuneConnection(QYLDatabase &db)
{
    db.executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"), QVariantList(), [](const QYLDatabaseRow &) { return false; });
    db.executeStatements(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

} // namespace

// ---- creation and upkeep ----------------------------------------------------------------

const QStringList &QYLCDatabaseImpl::creationStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE cloudfiledb (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "IsDirectory INTEGER(2) NOT NULL DEFAULT(0), IsDeleted INTEGER(2) NOT NULL DEFAULT(0), "
                       "Size REAL, Name TEXT, DownloadPath TEXT, CacheDataPath TEXT, ParentID TEXT, FileID TEXT, "
                       "SyncDate REAL, Revision TEXT, ModifiedDate REAL, SyncStatus INTEGER, "
                       "ColorTag INTEGER DEFAULT(-1), Metadata TEXT, LocalRev TEXT)"),
        QStringLiteral("CREATE TABLE db_info (key TEXT PRIMARY KEY UNIQUE, value TEXT)"),
        QStringLiteral("INSERT INTO db_info (key, value) VALUES ('version', '1.4')"),
        QStringLiteral("CREATE INDEX FileID_index ON cloudfiledb (FileID)"),
        QStringLiteral("CREATE INDEX ParentID_index ON cloudfiledb (ParentID)"),
        QStringLiteral("CREATE INDEX Name_index ON cloudfiledb (Name)"),
    };
    return statements;
}

const QStringList &QYLCDatabaseImpl::nocaseIndexStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE INDEX IF NOT EXISTS FileID_nocase_index ON cloudfiledb (FileID COLLATE NOCASE)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ParentID_nocase_index ON cloudfiledb (ParentID COLLATE NOCASE, Name COLLATE NOCASE)"),
    };
    return statements;
}

bool QYLCDatabaseImpl::createNewDatabaseAtPath(const QString &path)
{
    std::unique_ptr<QYLDatabase> db = QYLDatabase::open(path, true);
    if (!db) return false;
    tuneConnection(*db);
    return db->inTransaction([](QYLDatabase &d) {
        return d.executeStatements(creationStatements().join(QStringLiteral(";\n"))) &&
               d.executeStatements(nocaseIndexStatements().join(QStringLiteral(";\n")));
    });
}

void QYLCDatabaseImpl::createDBIfNotExistAtPath(const QString &path)
{
    if (QFileInfo::exists(path)) {
        QString version;
        if (std::unique_ptr<QYLDatabase> db = QYLDatabase::open(path, false)) version = dbInfoValueWithKey(QStringLiteral("version"), *db);
        if (version == QLatin1String(kSchemaVersion)) return;
        // Not SQLite, or another schema: kept aside, its pending rows with it, never deleted.
        setAside(path);
        createNewDatabaseAtPath(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // No WAL files of an earlier database may meet the new one.
    removeDatabaseFiles(path);
    createNewDatabaseAtPath(path);
}

QYLCDatabaseImpl::QYLCDatabaseImpl(const QString &path, int cloudType) : m_cloudType(cloudType), m_path(path)
{
    createDBIfNotExistAtPath(path);
    openQueue();
}

QYLCDatabaseImpl::~QYLCDatabaseImpl()
{
    close();
}

void QYLCDatabaseImpl::openQueue()
{
    QYLDatabaseQueuePtr queue = QYLDatabaseQueue::open(m_path);
    if (queue) {
        queue->inDatabase([](QYLDatabase &db) {
            tuneConnection(db);
            // A "1.4" file made before the NOCASE indexes gets them now.
            db.executeStatements(nocaseIndexStatements().join(QStringLiteral(";\n")));
        });
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue = std::move(queue);
}

QYLDatabaseQueuePtr QYLCDatabaseImpl::queue() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue;
}

bool QYLCDatabaseImpl::isOpen() const
{
    const QYLDatabaseQueuePtr q = queue();
    return q && q->isOpen();
}

void QYLCDatabaseImpl::close()
{
    if (const QYLDatabaseQueuePtr q = queue()) q->close();
}

void QYLCDatabaseImpl::clearAllData()
{
    QYLDatabaseQueuePtr old;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        old = std::move(m_queue);
    }
    if (old) old->close();
    removeDatabaseFiles(m_path);
    createDBIfNotExistAtPath(m_path);
    openQueue();
}

bool QYLCDatabaseImpl::inDatabase(const std::function<void(QYLDatabase &)> &block) const
{
    const QYLDatabaseQueuePtr q = queue();
    return q && q->inDatabase(block);
}

QString QYLCDatabaseImpl::dbInfoValueWithKey(const QString &key, QYLDatabase &db)
{
    QString value;
    db.executeQuery(QStringLiteral("SELECT value FROM db_info WHERE key = ?"), {key}, [&](const QYLDatabaseRow &row) {
        // Empty text is a value, not none.
        if (!row.isNull(0)) value = row.text(0).isNull() ? QStringLiteral("") : row.text(0);
        return false;
    });
    return value;
}

QString QYLCDatabaseImpl::dbInfoValueWithKey(const QString &key) const
{
    QString value;
    inDatabase([&](QYLDatabase &db) { value = dbInfoValueWithKey(key, db); });
    return value;
}

bool QYLCDatabaseImpl::setDBInfoValue(const QString &value, const QString &key)
{
    bool ok = false;
    inDatabase([&](QYLDatabase &db) {
        bool exists = false;
        if (!db.executeQuery(QStringLiteral("SELECT 1 FROM db_info WHERE key = ?"), {key}, [&](const QYLDatabaseRow &) {
                exists = true;
                return false;
            }))
            return;
        const QString text = value.isNull() ? QStringLiteral("") : value;
        ok = exists ? db.executeUpdate(QStringLiteral("UPDATE db_info SET value = ? WHERE key = ?"), {text, key})
                    : db.executeUpdate(QStringLiteral("INSERT INTO db_info (key, value) VALUES (?, ?)"), {key, text});
    });
    return ok;
}

QString QYLCDatabaseImpl::getCursor() const
{
    return dbInfoValueWithKey(QStringLiteral("cursor"));
}

void QYLCDatabaseImpl::setCursor(const QString &cursor)
{
    setDBInfoValue(cursor.isNull() ? QStringLiteral("") : cursor, QStringLiteral("cursor"));
}

// ---- reading rows -----------------------------------------------------------------------

QYLCFileItemPtr QYLCDatabaseImpl::firstRow(const QString &sql, const QVariantList &arguments) const
{
    QYLCFileItemPtr item;
    inDatabase([&](QYLDatabase &db) {
        db.executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
            item = std::make_shared<QYLCFileItem>(QYLCFileItem::fromDBRecordDictionary(row.dictionary()));
            return false;
        });
    });
    return item;
}

QYLCFileItemList QYLCDatabaseImpl::rows(const QString &sql, const QVariantList &arguments) const
{
    QYLCFileItemList list;
    inDatabase([&](QYLDatabase &db) {
        const bool ok = db.executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
            list << std::make_shared<QYLCFileItem>(QYLCFileItem::fromDBRecordDictionary(row.dictionary()));
            return true;
        });
        if (!ok) list.clear();
    });
    return list;
}

bool QYLCDatabaseImpl::update(const QString &sql, const QVariantList &arguments)
{
    bool ok = false;
    inDatabase([&](QYLDatabase &db) { ok = db.executeUpdate(sql, arguments); });
    return ok;
}

QYLCFileItemPtr QYLCDatabaseImpl::getFileItemByID(const QString &fileID) const
{
    return firstRow(QStringLiteral("SELECT * FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE LIMIT 1"), {fileID});
}

QYLCFileItemPtr QYLCDatabaseImpl::getFileItemByParentIDAndFileName(const QString &parentID, const QString &name) const
{
    return firstRow(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE AND "
                                   "Name = ? COLLATE NOCASE LIMIT 1"),
                    {parentID, name});
}

QYLCFileItemPtr QYLCDatabaseImpl::getFileItemByCacheDataPath(const QString &path) const
{
    return firstRow(QStringLiteral("SELECT * FROM cloudfiledb WHERE CacheDataPath = ? COLLATE NOCASE LIMIT 1"),
                    {abbreviated(path)});
}

QYLCFileItemPtr QYLCDatabaseImpl::getFileByCloudPath(const QString &cloudPath) const
{
    QStringList components = cloudPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (cloudPath.startsWith(QLatin1Char('/'))) components.prepend(QStringLiteral("/"));
    if (components.size() < 2) return nullptr;
    QString parent = components.first();
    QYLCFileItemPtr item;
    for (qsizetype i = 1; i < components.size(); ++i) {
        item = parent.isNull() ? nullptr : getFileItemByParentIDAndFileName(parent, components.at(i));
        parent = item ? item->fileID : QString();
    }
    return item;
}

QString QYLCDatabaseImpl::getCurrentFilePath(const QString &fileID) const
{
    QString suffix;
    QYLCFileItemPtr row = getFileItemByID(fileID);
    // A Drive feed can leave a cycle of parents (a folder moved under its former child): a
    // row met twice ends the walk as a missing one does.
    QSet<qint64> seen;
    while (row && !seen.contains(row->id_)) {
        seen.insert(row->id_);
        const QString path = QStringLiteral("/%1%2").arg(row->name, suffix);
        if (row->parentID == QLatin1String("/")) return path;
        suffix = path;
        row = getFileItemByID(row->parentID);
    }
    return QStringLiteral("/");
}

QYLCFileItemList QYLCDatabaseImpl::getAllFiles() const
{
    return rows(QStringLiteral("SELECT * FROM cloudfiledb"), {});
}

QYLCFileItemList QYLCDatabaseImpl::getFilesByName(const QString &text) const
{
    return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE Name LIKE ? ESCAPE '\\'"),
                {QLatin1Char('%') + escapedLikeText(text) + QLatin1Char('%')});
}

QYLCFileItemList QYLCDatabaseImpl::getFilesByParentID(const QString &parentID, bool includeDeleteFile) const
{
    if (includeDeleteFile) return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE"), {parentID});
    return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE AND SyncStatus <> 1"), {parentID});
}

QYLCFileItemList QYLCDatabaseImpl::getListFilesByStatus(qint64 status, const QYLCManager &cloudManager) const
{
    QYLCFileItemList list = rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE SyncStatus = ?"), {status});
    // Outside the query's block: a Drive path is read from the database row by row.
    QHash<qint64, qsizetype> lengths;
    const auto pathLength = [&](const QYLCFileItem &item) {
        const auto it = lengths.constFind(item.id_);
        if (it != lengths.constEnd()) return it.value();
        return lengths.insert(item.id_, cloudManager.getFilePathInCloud(item.fileID).size()).value();
    };
    std::stable_sort(list.begin(), list.end(), [&](const QYLCFileItemPtr &a, const QYLCFileItemPtr &b) {
        if (a->isDirectory && b->isDirectory) return status == 2 && pathLength(*a) < pathLength(*b);
        return a->isDirectory && !b->isDirectory;
    });
    return list;
}

// ---- changes ----------------------------------------------------------------------------

bool QYLCDatabaseImpl::addNewFileItem(const QYLCFileItem &item)
{
    // Built once per process from the record's column map.
    static const QString insert = insertQueryFromPropertyMap(QYLCFileItem::columnToPropertyMap(), kTable);
    QVariantMap values = item.getPropertyDictionary();
    if (!item.cacheDataPath.isNull()) values.insert(QStringLiteral("cacheDataPath"), abbreviated(item.cacheDataPath));
    bool ok = false;
    inDatabase([&](QYLDatabase &db) { ok = db.executeUpdateWithParameterDictionary(insert, values); });
    return ok;
}

bool QYLCDatabaseImpl::updateFileItemData(const QYLCFileItem &item)
{
    QVariantMap values = item.getPropertyDictionary();
    if (!item.cacheDataPath.isNull()) values.insert(QStringLiteral("cacheDataPath"), abbreviated(item.cacheDataPath));
    const QString sql = updateQueryFromUpdatePropertiesMap(QYLCFileItem::columnToPropertyMap(), kTable,
                                                           QStringLiteral("ID"), item.id_);
    bool ok = false;
    inDatabase([&](QYLDatabase &db) { ok = db.executeUpdateWithParameterDictionary(sql, values); });
    return ok;
}

bool QYLCDatabaseImpl::deleteFile(const QYLCFileItem &item)
{
    return deleteFileWithID(item.fileID);
}

bool QYLCDatabaseImpl::deleteFileWithID(const QString &fileID)
{
    return update(QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE"), {fileID});
}

bool QYLCDatabaseImpl::deleteFileWithChild(const QYLCFileItem &item)
{
    return update(QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE OR ParentID = ? COLLATE NOCASE"),
                  {item.fileID, item.fileID});
}

bool QYLCDatabaseImpl::markDeleteFile(const QString &fileID)
{
    return update(QStringLiteral("UPDATE cloudfiledb SET SyncStatus = 1 WHERE FileID = ? COLLATE NOCASE"), {fileID});
}

bool QYLCDatabaseImpl::updateChildParentID(const QString &oldParentID, const QString &newParentID)
{
    return update(QStringLiteral("UPDATE cloudfiledb SET ParentID = ? WHERE ParentID = ? COLLATE NOCASE"),
                  {newParentID, oldParentID});
}

void QYLCDatabaseImpl::setColorTag(qint64 tag, const QString &fileID)
{
    update(QStringLiteral("UPDATE cloudfiledb SET ColorTag = ? WHERE FileID = ?"), {tag, fileID});
}

qint64 QYLCDatabaseImpl::colorTagForFileWithID(const QString &fileID) const
{
    qint64 tag = -1;
    inDatabase([&](QYLDatabase &db) {
        db.executeQuery(QStringLiteral("SELECT ColorTag FROM cloudfiledb WHERE FileID = ? LIMIT 1"), {fileID},
                        [&](const QYLDatabaseRow &row) {
                            if (!row.isNull(0)) tag = row.integer(0);
                            return false;
                        });
    });
    return tag;
}

bool QYLCDatabaseImpl::performBatch(const std::function<bool()> &batch)
{
    const QYLDatabaseQueuePtr q = queue();
    if (!q || !batch) return false;
    // The queue's blocks are re-entrant on their own thread: every operation `batch` calls runs
    // inline, inside this transaction, on this connection.
    return q->inTransaction([&](QYLDatabase &, QYLError *) { return batch(); });
}

// ---- statement builders -----------------------------------------------------------------

QString QYLCDatabaseImpl::insertQueryFromPropertyMap(const ColumnMap &map, const QString &table)
{
    QStringList columns;
    QStringList values;
    for (const auto &[column, property] : map) {
        columns << column;
        values << QLatin1Char(':') + property;
    }
    return QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

namespace {
QString setClause(const QYLCDatabaseImpl::ColumnMap &map, const QString &table)
{
    QString sql = QStringLiteral("UPDATE %1 SET ").arg(table);
    for (const auto &[column, property] : map) sql += QStringLiteral("%1 = :%2, ").arg(column, property);
    if (!map.isEmpty()) sql.chop(2);
    return sql;
}
}

QString QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                             const QString &whereKey, qint64 keyValue)
{
    return setClause(map, table) + QStringLiteral(" WHERE %1 = %2").arg(whereKey).arg(keyValue);
}

QString QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                             const QString &whereKey)
{
    QString property = whereKey;
    for (const auto &[column, name] : map)
        if (column == whereKey) property = name;
    return setClause(map, table) + QStringLiteral(" WHERE %1 = :%2").arg(whereKey, property);
}

QString QYLCDatabaseImpl::escapedLikeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
