/*
 * Keeps the records of cloud files in one SQLite file, together with a small key and value table
 * that holds the schema version and the sync cursor. Opening first makes sure that a file of the
 * right schema exists, then tunes a queue and publishes it under a mutex. Reads and changes take a
 * copy of that queue pointer and run a block on it; without a queue they give an empty or false
 * result. Reads turn rows into records through a reader made for each query, while inserts and
 * updates bind values in the order of the record's column map.
 */
#include "sync/QYLCDatabaseImpl.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLCManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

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
    // The order matters to setAside, which pairs two of these lists by index.
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")};
}

void removeDatabaseFiles(const QString &path)
{
    // Companions that don't exist are no error, so the results are ignored.
    for (const QString &file : withCompanions(path)) QFile::remove(file);
}

// Moves an unreadable file and its WAL files to "<name>.unreadable…", replacing an earlier
// one; what cannot be moved is removed, so that no stale WAL meets the new file.
void setAside(const QString &path)
{
    // The suffix goes before "-wal" and "-shm": "a.db-wal" becomes "a.db.unreadable-wal", the name
    // SQLite looks for beside "a.db.unreadable", so the moved set still belongs together.
    const QString target = path + QStringLiteral(".unreadable");
    const QStringList from = withCompanions(path);
    const QStringList to = withCompanions(target);
    for (qsizetype i = 0; i < from.size(); ++i) {
        // QFile::rename does not overwrite, so an earlier target has to go first.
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

// The record of one "cloudfiledb" row read column by column, as
// QYLCFileItem::fromDBRecordDictionary reads the row's dictionary (the same conversions,
// a missing or NULL column left at the record's default), without a map per row. The
// columns' fields are found by name on the first row of a query and kept for the others.
class RowReader {
public:
    QYLCFileItem read(const QYLDatabaseRow &row)
    {
        // The layout is taken from the first row only, so a reader must not be shared between
        // queries with different columns.
        if (m_fields.empty()) resolve(row);
        QYLCFileItem item;
        for (int column = 0; column < int(m_fields.size()); ++column) {
            const Field field = m_fields[size_t(column)];
            if (field == Field::None) continue;
            const QVariant value = row.value(column);
            if (!value.isValid()) continue;
            switch (field) {
            case Field::ID: item.id_ = integerOf(value); break;
            case Field::FileID: item.fileID = value.toString(); break;
            case Field::ParentID: item.parentID = value.toString(); break;
            case Field::Name: item.name = value.toString(); break;
            case Field::DownloadPath: item.downloadPath = value.toString(); break;
            case Field::Revision: item.revision = value.toString(); break;
            case Field::IsDirectory: item.isDirectory = integerOf(value) != 0; break;
            case Field::IsDeleted: item.isDeleted = integerOf(value) != 0; break;
            case Field::Size: item.size = integerOf(value); break;
            case Field::SyncDate: item.syncDate = integerOf(value); break;
            case Field::ModifiedDate: item.modifiedDate = integerOf(value); break;
            case Field::SyncStatus: item.syncStatus = integerOf(value); break;
            case Field::ColorTag: item.colorTag = integerOf(value); break;
            case Field::CacheDataPath: {
                const QString cache = value.toString();
                // Only the home forms are expanded: "~/x" becomes a full path, while "~x/y" stays
                // as it is stored.
                item.cacheDataPath = cache == QLatin1String("~") || cache.startsWith(QLatin1String("~/"))
                                         ? VUQStringExtension::standardizedPath(cache)
                                         : cache;
                break;
            }
            case Field::None: break;
            }
        }
        return item;
    }

private:
    enum class Field { None, ID, FileID, ParentID, Name, DownloadPath, Revision, IsDirectory, IsDeleted, Size,
                       SyncDate, ModifiedDate, SyncStatus, ColorTag, CacheDataPath };

    // A REAL column (Size, SyncDate, ModifiedDate) reads back as a double: the fraction goes.
    static qint64 integerOf(const QVariant &value)
    {
        // The cast cuts towards zero: 12.9 gives 12 and -1.5 gives -1.
        if (value.typeId() == QMetaType::Double) return qint64(value.toDouble());
        return value.toLongLong();
    }

    void resolve(const QYLDatabaseRow &row)
    {
        // Names match by exact case. Columns without an entry, such as Metadata and LocalRev, stay
        // at Field::None and are skipped for each row.
        static const QHash<QByteArray, Field> byName = {
            {"ID", Field::ID}, {"FileID", Field::FileID}, {"ParentID", Field::ParentID}, {"Name", Field::Name},
            {"DownloadPath", Field::DownloadPath}, {"Revision", Field::Revision},
            {"IsDirectory", Field::IsDirectory}, {"IsDeleted", Field::IsDeleted}, {"Size", Field::Size},
            {"SyncDate", Field::SyncDate}, {"ModifiedDate", Field::ModifiedDate}, {"SyncStatus", Field::SyncStatus},
            {"ColorTag", Field::ColorTag}, {"CacheDataPath", Field::CacheDataPath},
        };
        const int count = row.columnCount();
        m_fields.assign(size_t(count), Field::None);
        // As in a dictionary, a name met twice takes the later column's value.
        QHash<Field, int> last;
        for (int column = 0; column < count; ++column) {
            const char *name = row.columnNameUtf8(column);
            const Field field = name ? byName.value(QByteArray(name), Field::None) : Field::None;
            if (field == Field::None) continue;
            // With ID in columns 0 and 3, column 0 is set back to None and only column 3 is read,
            // even when its value is NULL.
            if (const auto it = last.constFind(field); it != last.constEnd()) m_fields[size_t(it.value())] = Field::None;
            last.insert(field, column);
            m_fields[size_t(column)] = field;
        }
    }

    std::vector<Field> m_fields;
};

// The record's stored fields in the column map's order, as getPropertyDictionary gives them
// (an absent string bound as NULL), with the copy's path written from "~".
QVariantList boundValues(const QYLCFileItem &item)
{
    using Getter = QVariant (*)(const QYLCFileItem &);
    // Keyed by the property names of the column map. A property newly added to that map needs an
    // entry here, or its column is written as NULL.
    static const QHash<QString, Getter> getters = {
        {QStringLiteral("fileID"), [](const QYLCFileItem &i) { return i.fileID.isNull() ? QVariant() : QVariant(i.fileID); }},
        {QStringLiteral("parentID"), [](const QYLCFileItem &i) { return i.parentID.isNull() ? QVariant() : QVariant(i.parentID); }},
        {QStringLiteral("name"), [](const QYLCFileItem &i) { return i.name.isNull() ? QVariant() : QVariant(i.name); }},
        {QStringLiteral("isDirectory"), [](const QYLCFileItem &i) { return QVariant(i.isDirectory); }},
        {QStringLiteral("size"), [](const QYLCFileItem &i) { return QVariant(i.size); }},
        {QStringLiteral("downloadPath"), [](const QYLCFileItem &i) { return i.downloadPath.isNull() ? QVariant() : QVariant(i.downloadPath); }},
        {QStringLiteral("cacheDataPath"), [](const QYLCFileItem &i) { return i.cacheDataPath.isNull() ? QVariant() : QVariant(abbreviated(i.cacheDataPath)); }},
        {QStringLiteral("revision"), [](const QYLCFileItem &i) { return i.revision.isNull() ? QVariant() : QVariant(i.revision); }},
        {QStringLiteral("syncDate"), [](const QYLCFileItem &i) { return QVariant(i.syncDate); }},
        {QStringLiteral("modifiedDate"), [](const QYLCFileItem &i) { return QVariant(i.modifiedDate); }},
        {QStringLiteral("syncStatus"), [](const QYLCFileItem &i) { return QVariant(i.syncStatus); }},
        {QStringLiteral("isDeleted"), [](const QYLCFileItem &i) { return QVariant(i.isDeleted); }},
        {QStringLiteral("colorTag"), [](const QYLCFileItem &i) { return QVariant(i.colorTag); }},
    };
    // Resolved once per process, so a row costs no name lookups. An unknown property still yields
    // a value, which keeps the number of values equal to the number of placeholders in the
    // statements from columnList.
    static const std::vector<Getter> ordered = [] {
        std::vector<Getter> list;
        for (const auto &[column, property] : QYLCFileItem::columnToPropertyMap())
            list.push_back(getters.value(property, [](const QYLCFileItem &) { return QVariant(); }));
        return list;
    }();
    QVariantList values;
    // The extra place is for the row number that updateFileItemData appends.
    values.reserve(qsizetype(ordered.size()) + 1);
    for (const Getter getter : ordered) values.append(getter(item));
    return values;
}

// The mapped columns as "Column = ?, ..." or "Column, ..." in the column map's order.
QString columnList(const QString &suffix)
{
    // Walks the same map as boundValues; the two must keep one order, because the "?" placeholders
    // are matched by position alone. For columns A and B the suffix " = ?" gives "A = ?, B = ?",
    // and an empty suffix gives "A, B".
    QStringList parts;
    for (const auto &[column, property] : QYLCFileItem::columnToPropertyMap()) parts << column + suffix;
    return parts.join(QStringLiteral(", "));
}

} // namespace

// ---- creation and upkeep ----------------------------------------------------------------

const QStringList &QYLCDatabaseImpl::creationStatements()
{
    // For an empty database only: without IF NOT EXISTS the statements fail on tables that are
    // already there. The version written here must equal kSchemaVersion, or
    // createDBIfNotExistAtPath would set the new file aside the next time it is opened.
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
    // SQLite uses an index for a comparison only when their collations agree, so the lookups with
    // COLLATE NOCASE need these besides the plain indexes. The second one serves both a search by
    // ParentID alone and one by ParentID and Name. IF NOT EXISTS lets openQueue run them at each
    // opening.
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
    // Has to come before the transaction, since SQLite cannot switch to WAL inside one.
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
        // The version stays null, and so differs, when the file can't be opened or has no readable
        // version row. The connection lives only as long as this statement, so it is closed before
        // setAside moves the files.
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
    // The file and its tables must exist before the queue opens them. A failure is not reported
    // here; it shows as isOpen() answering false or as operations that fail.
    createDBIfNotExistAtPath(path);
    openQueue();
}

QYLCDatabaseImpl::~QYLCDatabaseImpl()
{
    close();
}

void QYLCDatabaseImpl::openQueue()
{
    // The queue is tuned and indexed while still local, so other threads can't get it before it is
    // ready. When opening fails, a null queue is stored.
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
    // The lock covers only the copy of the pointer. The caller's copy keeps the queue object alive
    // even if clearAllData replaces it meanwhile.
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
    // The steps depend on their order. The queue is taken out first, so calls made meanwhile find
    // none and fail instead of reaching files about to vanish. It is closed before the files are
    // removed, and only then are a new file and a new queue made.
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
    // False without running the block when there is no queue. Callers therefore set their result
    // to empty or false before the call and let the block overwrite it.
    const QYLDatabaseQueuePtr q = queue();
    return q && q->inDatabase(block);
}

QString QYLCDatabaseImpl::dbInfoValueWithKey(const QString &key, QYLDatabase &db)
{
    // Stays null for a missing key, a NULL value or a failed query, so the caller can tell these
    // from a stored empty text.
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
        // The lookup and the write share one block, so both use the same connection. If the lookup
        // itself fails, nothing is written and the answer is false, since it isn't known whether
        // to insert or update.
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
    // A null cursor is stored as empty text. getCursor then answers empty, not null, which tells a
    // cleared cursor from one that was never set.
    setDBInfoValue(cursor.isNull() ? QStringLiteral("") : cursor, QStringLiteral("cursor"));
}

// ---- reading rows -----------------------------------------------------------------------

QYLCFileItemPtr QYLCDatabaseImpl::firstRow(const QString &sql, const QVariantList &arguments) const
{
    // Stays null when no row matches, when the statement fails and when there is no open queue;
    // the caller can't tell these apart.
    QYLCFileItemPtr item;
    inDatabase([&](QYLDatabase &db) {
        RowReader reader;
        db.executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
            item = std::make_shared<QYLCFileItem>(reader.read(row));
            return false;
        });
    });
    return item;
}

QYLCFileItemList QYLCDatabaseImpl::rows(const QString &sql, const QVariantList &arguments) const
{
    QYLCFileItemList list;
    inDatabase([&](QYLDatabase &db) {
        RowReader reader;
        const bool ok = db.executeQuery(sql, arguments, [&](const QYLDatabaseRow &row) {
            list << std::make_shared<QYLCFileItem>(reader.read(row));
            return true;
        });
        // A query that fails midway has already added rows. They are dropped, so that a partial
        // list isn't taken for the whole result.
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
    // NOCASE folds only the ASCII letters: "AB" finds "ab", but "Ä" does not find "ä". The same
    // holds for the other lookups with this collation.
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
    // Rows hold the path written from "~", so the argument is shortened the same way or it would
    // not match. Neither list of index statements covers CacheDataPath, so this lookup reads
    // through the table.
    return firstRow(QStringLiteral("SELECT * FROM cloudfiledb WHERE CacheDataPath = ? COLLATE NOCASE LIMIT 1"),
                    {abbreviated(path)});
}

QYLCFileItemPtr QYLCDatabaseImpl::getFileByCloudPath(const QString &cloudPath) const
{
    // The first component is the ID of the starting parent, and the others are names looked up one
    // level at a time. "/Docs/a.pdf" splits into "/", "Docs" and "a.pdf": Docs is sought under the
    // parent "/", then a.pdf under the FileID of Docs. Without a leading slash, "X/Docs" starts at
    // the parent with ID "X". A path of fewer than two components, such as "/", has no row.
    QStringList components = cloudPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (cloudPath.startsWith(QLatin1Char('/'))) components.prepend(QStringLiteral("/"));
    if (components.size() < 2) return nullptr;
    QString parent = components.first();
    QYLCFileItemPtr item;
    for (qsizetype i = 1; i < components.size(); ++i) {
        // Once a name is missing the parent is null, and the remaining steps pass without a query
        // and end in null.
        item = parent.isNull() ? nullptr : getFileItemByParentIDAndFileName(parent, components.at(i));
        parent = item ? item->fileID : QString();
    }
    return item;
}

QString QYLCDatabaseImpl::getCurrentFilePath(const QString &fileID) const
{
    // Builds the path from the file upwards, one query per level. For a.pdf in Docs under "/", the
    // first pass leaves the suffix "/a.pdf" and the second returns "/Docs/a.pdf".
    QString suffix;
    QYLCFileItemPtr row = getFileItemByID(fileID);
    // A Drive feed can leave a cycle of parents (a folder moved under its former child): a
    // row met twice ends the walk as a missing one does.
    QSet<qint64> seen;
    while (row && !seen.contains(row->id_)) {
        seen.insert(row->id_);
        // Both parts go into one arg call, so a name that contains "%2" is not itself filled in.
        const QString path = QStringLiteral("/%1%2").arg(row->name, suffix);
        if (row->parentID == QLatin1String("/")) return path;
        suffix = path;
        row = getFileItemByID(row->parentID);
    }
    // The answer when the chain does not reach "/": an unknown ID, a missing parent or a cycle.
    return QStringLiteral("/");
}

QYLCFileItemList QYLCDatabaseImpl::getAllFiles() const
{
    return rows(QStringLiteral("SELECT * FROM cloudfiledb"), {});
}

QYLCFileItemList QYLCDatabaseImpl::getFilesByName(const QString &text) const
{
    // The search text is matched literally anywhere in the name: "50%" becomes the pattern
    // "%50\%%". An empty text gives "%%", which matches each row whose name isn't NULL. LIKE
    // ignores the case of ASCII letters by default.
    return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE Name LIKE ? ESCAPE '\\'"),
                {QLatin1Char('%') + escapedLikeText(text) + QLatin1Char('%')});
}

QYLCFileItemList QYLCDatabaseImpl::getFilesByParentID(const QString &parentID, bool includeDeleteFile) const
{
    if (includeDeleteFile) return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE"), {parentID});
    // Leaves out the rows marked by markDeleteFile. Rows with a NULL SyncStatus drop out as well,
    // because comparing NULL is never true in SQL.
    return rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID = ? COLLATE NOCASE AND SyncStatus <> 1"), {parentID});
}

QYLCFileItemList QYLCDatabaseImpl::getListFilesByStatus(qint64 status, const QYLCManager &cloudManager) const
{
    QYLCFileItemList list = rows(QStringLiteral("SELECT * FROM cloudfiledb WHERE SyncStatus = ?"), {status});
    // Outside the query's block: a Drive path is read from the database row by row.
    QHash<qint64, qsizetype> lengths;
    // The sort asks for the same folder many times, and each path may cost several queries, so its
    // length is kept by row number.
    const auto pathLength = [&](const QYLCFileItem &item) {
        const auto it = lengths.constFind(item.id_);
        if (it != lengths.constEnd()) return it.value();
        return lengths.insert(item.id_, cloudManager.getFilePathInCloud(item.fileID).size()).value();
    };
    // Folders come before files. For status 2, folders are also ordered by path length, which puts
    // a parent before its children: "/A" has length 2 and "/A/B" has 4. Items that compare equal
    // keep the order of the query, since the sort is stable.
    std::stable_sort(list.begin(), list.end(), [&](const QYLCFileItemPtr &a, const QYLCFileItemPtr &b) {
        if (a->isDirectory && b->isDirectory) return status == 2 && pathLength(*a) < pathLength(*b);
        return a->isDirectory && !b->isDirectory;
    });
    return list;
}

// ---- changes ----------------------------------------------------------------------------

bool QYLCDatabaseImpl::addNewFileItem(const QYLCFileItem &item)
{
    // Built once per process from the record's column map; one text, so one prepared
    // statement that the connection keeps.
    static const QString insert = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                                      .arg(kTable, columnList(QString()),
                                           QStringList(QYLCFileItem::columnToPropertyMap().size(), QStringLiteral("?"))
                                               .join(QStringLiteral(", ")));
    // Converted before the block, so the queue isn't held for it. The number SQLite gives the new
    // row is not written back to `item`; a caller that needs it has to read the row again.
    const QVariantList values = boundValues(item);
    bool ok = false;
    inDatabase([&](QYLDatabase &db) { ok = db.executeUpdate(insert, values); });
    return ok;
}

bool QYLCDatabaseImpl::updateFileItemData(const QYLCFileItem &item)
{
    // The row number is bound, not written into the text: one statement for every row.
    static const QString update =
        QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?").arg(kTable, columnList(QStringLiteral(" = ?")));
    // Finds the row by number, so the FileID itself can be changed. Each mapped column is
    // overwritten, and absent strings become NULL, so `item` should be a complete record read from
    // this database, not one with only the changed fields.
    QVariantList values = boundValues(item);
    values.append(item.id_);
    bool ok = false;
    inDatabase([&](QYLDatabase &db) { ok = db.executeUpdate(update, values); });
    return ok;
}

bool QYLCDatabaseImpl::deleteFile(const QYLCFileItem &item)
{
    return deleteFileWithID(item.fileID);
}

bool QYLCDatabaseImpl::deleteFileWithID(const QString &fileID)
{
    // Removes each row with this ID, whatever its letter case, and leaves the rows of children
    // alone.
    return update(QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE"), {fileID});
}

bool QYLCDatabaseImpl::deleteFileWithChild(const QYLCFileItem &item)
{
    // Goes one level down: the item and the rows that name it as parent. Rows below a child folder
    // stay.
    return update(QStringLiteral("DELETE FROM cloudfiledb WHERE FileID = ? COLLATE NOCASE OR ParentID = ? COLLATE NOCASE"),
                  {item.fileID, item.fileID});
}

bool QYLCDatabaseImpl::markDeleteFile(const QString &fileID)
{
    // The row stays in the table. getFilesByParentID hides it unless asked for deleted files,
    // while lookups by ID or name still find it.
    return update(QStringLiteral("UPDATE cloudfiledb SET SyncStatus = 1 WHERE FileID = ? COLLATE NOCASE"), {fileID});
}

bool QYLCDatabaseImpl::updateChildParentID(const QString &oldParentID, const QString &newParentID)
{
    // Needed when a folder gets a new ID. Only its direct children change; deeper rows refer to
    // the IDs of their own parents, which stay the same.
    return update(QStringLiteral("UPDATE cloudfiledb SET ParentID = ? WHERE ParentID = ? COLLATE NOCASE"),
                  {newParentID, oldParentID});
}

void QYLCDatabaseImpl::setColorTag(qint64 tag, const QString &fileID)
{
    // The ID is matched by exact case, as in colorTagForFileWithID, so the two agree on the row.
    // The result of the update is not passed on.
    update(QStringLiteral("UPDATE cloudfiledb SET ColorTag = ? WHERE FileID = ?"), {tag, fileID});
}

qint64 QYLCDatabaseImpl::colorTagForFileWithID(const QString &fileID) const
{
    // -1 stands for no tag, as the column's default does; it is also the answer for a missing row,
    // a NULL or a failed query.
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
    // `batch` has to call the operations on the thread it is run on, or they would not be part of
    // the transaction. Its answer is handed to the queue as the outcome of the transaction.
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
    // Uses named placeholders, unlike addNewFileItem: the pairs (Name, name) and (Size, size) with
    // table t give "INSERT INTO t(Name, Size) VALUES(:name, :size)".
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
    // Cuts the last ", ". With an empty map there is none, and the cut would take the end of "SET
    // " instead.
    if (!map.isEmpty()) sql.chop(2);
    return sql;
}
}

QString QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                             const QString &whereKey, qint64 keyValue)
{
    // The key value is an integer and can stand in the text without quoting, as in " WHERE ID =
    // 7". `whereKey` goes in as it is, so it must be a plain column name.
    return setClause(map, table) + QStringLiteral(" WHERE %1 = %2").arg(whereKey).arg(keyValue);
}

QString QYLCDatabaseImpl::updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                             const QString &whereKey)
{
    // The placeholder takes the property that the map gives for this column, so it is bound by the
    // same name as in the SET part. A column not in the map keeps its own name, as in "ID = :ID".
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
        // The backslash is escaped too, or one in the search text would change the meaning of the
        // character after it. "a_b\" becomes "a\_b\\". The result fits only a LIKE with ESCAPE
        // '\', as getFilesByName has.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
