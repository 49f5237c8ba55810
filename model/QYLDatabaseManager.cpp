/*
 * Stores archived PDF annotations, streams and named attributes as blobs in a SQLite file; an
 * annotation row also carries its page, its position there and a state that tells an untouched row
 * from an added, updated or deleted one. Opening first makes sure the path holds a database of the
 * current schema, moving an old or damaged file aside and rebuilding it if need be, and then opens
 * a serial queue on it. Later calls run as blocks on that queue while the caller waits; reads
 * collect raw blobs there and unarchive them after the block has returned. Edits that renumber
 * pages or positions touch several rows and so run in one transaction. Clearing closes the queue,
 * replaces the file and opens a new queue.
 */
#include "model/QYLDatabaseManager.h"
#include "platform/QYLFileNames.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace {

// The queries below split annotations by this bound: an object number under it belongs to an
// object the PDF file already has, one equal to or above it to an annotation made since.
constexpr qint64 kNotInFile = QYLNewObjectNumber;

// Every cache file runs in WAL mode (kept by the file) and each connection with
// synchronous=NORMAL: a commit appends its pages to the write-ahead log without waiting for
// the disk, so a change that answered YES is in the file system as soon as its commit
// returns and survives the process being killed at any moment after it (the next opening
// replays the log). A crash of the whole system may lose the last commits but never leaves a
// damaged database.
void useWriteAheadLog(QYLDatabase &db)
{
    db.executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"), {}, [](const QYLDatabaseRow &) { return false; });
    db.executeStatements(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// Opens an existing cache file; it makes none, so the schema must be in place before. The settings
// run as the first block, before the queue is handed out, so a caller's block finds them applied.
QYLDatabaseQueuePtr openCacheQueue(const QString &path, QYLError *error = nullptr)
{
    QYLDatabaseQueuePtr queue = QYLDatabaseQueue::open(path, error);
    if (queue) queue->inDatabase(useWriteAheadLog);
    return queue;
}

// The values are bound by position, so this column order must stay the one
// insertOrReplaceAnnotation lists them in. annotID is the primary key: writing an ID that is
// already there replaces its whole row, even if that row was on another page.
const QString kInsertAnnotation = QStringLiteral(
    "INSERT OR REPLACE INTO annotation(annotID, num, gen, data, pageIndex, indexInPage, state) VALUES (?,?,?,?,?,?,?)");

// What an existing file holds, as far as the cache is concerned: the current schema; that of
// another version; a damaged cache (no database header, or none of the version's marks);
// or a file that cannot be read now (busy, locked), which is left alone.
enum class FileKind { Current, OtherVersion, Damaged, Unusable };

// Goes from the weakest sign to the strongest: does the file open, can its schema be read, is
// there a db_info table, which version does it name. `error` is set for Unusable alone, since the
// other answers are findings and not failures. The connection is local and closed on return,
// before prepareFile renames the file.
FileKind classify(const QString &path, QYLError *error)
{
    QYLError openError;
    auto db = QYLDatabase::open(path, false, &openError);
    if (!db) {
        if ((openError.code() & 0xff) == SQLITE_NOTADB) return FileKind::Damaged;
        QYLError::set(error, openError);
        return FileKind::Unusable;
    }
    // Reading the schema reads the header: a file that is no database says so here; a
    // locked or unreadable one fails with its own code.
    bool hasInfo = false;
    QYLError failure;
    const bool ok = db->executeQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name = ?"),
                                     {QStringLiteral("table"), QStringLiteral("db_info")},
                                     [&](const QYLDatabaseRow &) { hasInfo = true; return false; }, &failure);
    if (!ok) {
        // The low byte of an extended result code is its primary code: 779 (a corrupt index) &
        // 0xff gives 11, SQLITE_CORRUPT. Comparing the whole code would miss such variants and
        // take a damaged file for a busy one.
        const int code = failure.code() & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return FileKind::Damaged;
        QYLError::set(error, failure);
        return FileKind::Unusable;
    }
    // A file of zero bytes also ends here: SQLite reads it as a valid database without tables, so
    // the query succeeds and finds nothing.
    if (!hasInfo) return FileKind::Damaged;
    const QString version = QYLDatabaseManager::dbInfoValueWithKey(QStringLiteral("version"), *db, &failure);
    // A null version has two meanings, a failed query or no stored value; `failure` tells them
    // apart. It is still null at this point because the query before succeeded.
    if (version.isNull() && !failure.isNull()) {
        if ((failure.code() & 0xff) == SQLITE_CORRUPT) return FileKind::Damaged;
        QYLError::set(error, failure);
        return FileKind::Unusable;
    }
    // The table is there but names no version. Calling this damage and not another version means
    // prepareFile still tries to copy the rows over.
    if (version.isNull()) return FileKind::Damaged;
    return version == QLatin1String(QYLDatabaseManager::kSchemaVersion) ? FileKind::Current : FileKind::OtherVersion;
}

// A file that is replaced is never deleted: it goes beside the cache folders, under a name
// of its own ("<folder>.kept-<time>.sqlite"), with its journal.
QString keepAside(const QString &path, QYLError *error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // For /c/doc/x.sqlite the folder is /c/doc, so the new name begins /c/doc.kept- and lies in
    // /c, outside the cache folder. The milliseconds keep the names of successive copies apart,
    // which matters because a rename can replace a file of the same name.
    const QString aside = QFileInfo(folder).absolutePath() + QLatin1Char('/') + QFileInfo(folder).fileName()
                        + QStringLiteral(".kept-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"))
                        + QStringLiteral(".sqlite");
    // The database file moves first: if that fails, nothing has been changed and the null result
    // makes prepareFile give up.
    if (::rename(QYLFileNames::encodeName(path).constData(), QYLFileNames::encodeName(aside).constData()) != 0) {
        QYLError::set(error, QYLError(QYLDatabase::errorDomain(), SQLITE_CANTOPEN,
                                      QStringLiteral("cannot keep %1 aside: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))));
        return {};
    }
    // SQLite finds a journal or log by adding the suffix to the database's name, so they have to
    // take the new name too, or the kept file would lose the commits that are still in its log.
    for (const char *suffix : {"-journal", "-wal"}) {
        const QString from = path + QLatin1String(suffix);
        if (QFileInfo::exists(from)) QFile::rename(from, aside + QLatin1String(suffix));
    }
    // This is just an index of the log, which SQLite rebuilds when needed; left here it would lie
    // beside the new database and describe another file's log.
    QFile::remove(path + QLatin1String("-shm"));
    return aside;
}

// A readable copy of a damaged cache file: a file whose first page was overwritten gets the
// first page of a new cache file of the same schema (the tables' root pages are where a new
// file has them, since the schema is always written whole in one transaction), with the
// copy's length in pages. Empty when nothing of it can be read.
QByteArray readableCopy(const QByteArray &damaged, const QString &scratch)
{
    // The literal is 16 bytes long, its last one the zero. When they are intact the first page is
    // not replaced; damage further on is met when copyReadableRows reads the tables.
    if (damaged.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return damaged;
    if (!QYLDatabaseManager::createNewDatabaseAtPath(scratch)) return {};
    QFile fresh(scratch);
    if (!fresh.open(QIODevice::ReadOnly)) return {};
    // 65536 is the largest page size SQLite has, so this read covers the whole first page whatever
    // the size. The connection that made the file is closed by now, and closing moved the schema
    // from the log into the file.
    const QByteArray first = fresh.read(65536);
    // The database header takes the first 100 bytes; the fields read below lie within it.
    if (first.size() < 100) return {};
    // The size is stored big-endian in two bytes, where 65536 does not fit and is written as 1:
    // bytes 10 00 (hex) give 4096, bytes 00 01 give 65536.
    const int pageSize = (uchar(first[16]) << 8 | uchar(first[17])) == 1 ? 65536 : (uchar(first[16]) << 8 | uchar(first[17]));
    // The borrowed page fits only a file of whole pages of the same size. With 4096-byte pages,
    // 40960 bytes pass as 10 pages and 41000 are refused; a file of a single page has nothing left
    // once that page is replaced.
    if (pageSize < 512 || damaged.size() < pageSize * 2 || damaged.size() % pageSize != 0) return {};
    QByteArray copy = damaged;
    copy.replace(0, pageSize, first.left(pageSize));
    const quint32 pages = quint32(copy.size() / pageSize);
    // The borrowed header holds the new file's page count; bytes 28 to 31 must give this copy's,
    // big-endian, or SQLite could take the later pages to be outside the database. For 300 pages
    // they become 00 00 01 2c.
    for (int i = 0; i < 4; ++i) copy[28 + i] = char((pages >> (24 - 8 * i)) & 0xff);
    return copy;
}

// Copies every row of the three tables that reads back from `from` into the new file at
// `to`; a table is read until its first failure. The number of rows copied.
int copyReadableRows(const QString &from, const QString &to)
{
    auto source = QYLDatabase::open(from, false);
    auto target = QYLDatabase::open(to, false);
    // Recovery is an extra: if either file does not open, the count is 0 and the new cache simply
    // stays empty.
    if (!source || !target) return 0;
    struct Table {
        const char *select;
        const char *insert;
        int columns;
        // Zero-based columns to read as bytes. Of the others, column 0 is the text key and the
        // rest are integers; the copying loop below relies on this for the three tables, and a new
        // column of another type would need a rule of its own.
        QList<int> blobs;
    };
    // A row's values are bound in the order they were selected, so `select` and `insert` must list
    // the same columns in the same order, and `columns` must be their number.
    const Table tables[] = {
        {"SELECT annotID, num, gen, data, pageIndex, indexInPage, state FROM annotation",
         "INSERT OR REPLACE INTO annotation(annotID, num, gen, data, pageIndex, indexInPage, state) VALUES (?,?,?,?,?,?,?)", 7, {3}},
        {"SELECT streamID, num, gen, data, state FROM stream",
         "INSERT OR REPLACE INTO stream(streamID, num, gen, data, state) VALUES (?,?,?,?,?)", 5, {3}},
        {"SELECT name, data, state FROM attribute", "INSERT OR REPLACE INTO attribute(name, data, state) VALUES (?,?,?)", 3, {1}},
    };
    int copied = 0;
    for (const Table &table : tables) {
        QList<QVariantList> rows;
        // The result is ignored on purpose: rows passed on before a failure are already in `rows`
        // and still get written.
        source->executeQuery(QString::fromLatin1(table.select), {}, [&](const QYLDatabaseRow &row) {
            QVariantList values;
            for (int c = 0; c < table.columns; ++c) {
                if (table.blobs.contains(c)) values << row.blob(c);
                else if (c == 0) values << row.text(c);
                else values << row.integer(c);
            }
            rows << values;
            return true;
        });
        // The block answers true even when an insert was refused, so one bad row costs just
        // itself: of 100 rows with 2 refused, 98 are committed. A transaction per table also keeps
        // the tables independent of one another.
        target->inTransaction([&](QYLDatabase &db) {
            for (const QVariantList &values : rows)
                if (db.executeUpdate(QString::fromLatin1(table.insert), values)) ++copied;
            return true;
        });
    }
    return copied;
}

// The empty suffix stands for the database file itself. Files that are missing are passed over
// without an error, so a caller that must know whether the file is gone has to look, as
// clearAllData does. No connection may be open on the path.
void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// For failures that SQLite did not report itself; they carry the same domain, so callers have one
// kind of error to deal with.
QYLError failed(const QString &message)
{
    return QYLError(QYLDatabase::errorDomain(), SQLITE_ERROR, message);
}

} // namespace

// The version inserted last must equal kSchemaVersion: if they differ, classify takes a file just
// made for one of another version, and the next opening moves it aside and starts empty. The order
// of the statements matters as well, because it decides the tables' root pages, and readableCopy
// lends a damaged file the first page of a file made from this list.
const QStringList &QYLDatabaseManager::schemaStatements()
{
    static const QStringList statements{
        QStringLiteral("CREATE TABLE annotation (annotID varchar(50) PRIMARY KEY NOT NULL,num integer(10) NOT NULL,"
                       "gen integer(10) NOT NULL DEFAULT(0),data blob,pageIndex integer(10) NOT NULL,"
                       "indexInPage integer(10) NOT NULL,state integer(2) NOT NULL DEFAULT(0))"),
        QStringLiteral("CREATE TABLE stream (streamID varchar(50) PRIMARY KEY NOT NULL,num integer(10) NOT NULL "
                       "DEFAULT(0),gen integer(10) NOT NULL DEFAULT(0),data blob,state integer(2) NOT NULL DEFAULT(0))"),
        QStringLiteral("CREATE TABLE attribute (name varchar(50) PRIMARY KEY NOT NULL,data blob,state integer(2) NOT "
                       "NULL DEFAULT(0))"),
        QStringLiteral("CREATE UNIQUE INDEX annot_id_index ON annotation (annotID ASC)"),
        QStringLiteral("CREATE UNIQUE INDEX stream_id_index ON stream (streamID ASC)"),
        QStringLiteral("CREATE UNIQUE INDEX attr_name_index ON attribute (name ASC)"),
        QStringLiteral("CREATE TABLE db_info (key TEXT PRIMARY KEY UNIQUE, value TEXT)"),
        QStringLiteral("INSERT INTO db_info VALUES('version', '1.2')"),
    };
    return statements;
}

// ---- opening ----------------------------------------------------------------------------

std::shared_ptr<QYLDatabaseManager> QYLDatabaseManager::create(const QString &path, QYLError *error)
{
    // Filled when prepareFile replaces a file, and kept in the manager so that its owner can learn
    // where the old file went and how many rows came back.
    KeptAside kept;
    // Must come before the queue is opened, which works on an existing file and does not look at
    // its schema.
    if (!prepareFile(path, &kept, error)) return nullptr;
    auto queue = openCacheQueue(path, error);
    if (!queue) return nullptr;
    std::shared_ptr<QYLDatabaseManager> m(new QYLDatabaseManager(path));
    m->m_queue = std::move(queue);
    m->m_keptAside = kept;
    return m;
}

QYLDatabaseManager::~QYLDatabaseManager()
{
    close();
}

// Does more than its name says: a file that exists but is damaged or of another version is moved
// aside and replaced here too, just without a record of it for the caller.
bool QYLDatabaseManager::createDBIfNotExistAtPath(const QString &path, QYLError *error)
{
    return prepareFile(path, nullptr, error);
}

// When this answers true, the path holds a database of the current schema: the one that was there,
// or a new one that may contain recovered rows. `kept` may be null, and is written only when a
// file was replaced.
bool QYLDatabaseManager::prepareFile(const QString &path, KeptAside *kept, QYLError *error)
{
    const QFileInfo info(path);
    if (info.exists()) {
        const FileKind kind = classify(path, error);
        switch (kind) {
        case FileKind::Current:
            return true;
        // A busy or locked file may be a good cache in use elsewhere, so opening fails and the
        // file stays where it is.
        case FileKind::Unusable:
            return false;
        case FileKind::OtherVersion:
        case FileKind::Damaged: {
            // Moved before anything new is written: if that fails, the old file is still in place
            // and the opening fails.
            const QString aside = keepAside(path, error);
            if (aside.isEmpty()) return false;
            // Clears side files that did not move along; an old log or journal left under this
            // name could be applied to the new database.
            removeDatabaseFiles(path);
            if (!createNewDatabaseAtPath(path, error)) return false;
            int recovered = 0;
            // The rows of a damaged cache are this version's: what reads back is kept. Those
            // of another version stay in the file kept aside.
            if (kind == FileKind::Damaged) {
                // Recovery works on a copy in a temporary folder, so the kept file itself is not
                // altered by SQLite opening it. The folder goes away at the end of this block. If
                // a step here fails, `recovered` stays 0 and the new cache is used empty.
                QTemporaryDir scratch;
                QFile damaged(aside);
                if (scratch.isValid() && damaged.open(QIODevice::ReadOnly)) {
                    const QByteArray copy = readableCopy(damaged.readAll(), scratch.filePath(QStringLiteral("schema.sqlite")));
                    const QString readable = scratch.filePath(QStringLiteral("readable.sqlite"));
                    QFile out(readable);
                    if (!copy.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(copy) == copy.size()) {
                        // Writes out what QFile still buffers; SQLite opens the file by its name
                        // next and must find it complete.
                        out.close();
                        // Commits not yet moved into the file are in its log, kept aside with it.
                        QFile::copy(aside + QLatin1String("-wal"), readable + QLatin1String("-wal"));
                        recovered = copyReadableRows(readable, path);
                    }
                }
            }
            if (kept) *kept = {aside, kind == FileKind::Damaged, recovered};
            return true;
        }
        }
    }
    // SQLite can make a missing file but not a missing folder.
    if (!QDir().mkpath(info.absolutePath())) {
        QYLError::set(error, QYLError(QYLDatabase::errorDomain(), SQLITE_CANTOPEN,
                                      QStringLiteral("cannot create folder %1").arg(info.absolutePath())));
        return false;
    }
    return createNewDatabaseAtPath(path, error);
}

bool QYLDatabaseManager::createNewDatabaseAtPath(const QString &path, QYLError *error)
{
    // Has to be asked before opening, since opening with `create` makes the file.
    const bool existed = QFileInfo::exists(path);
    bool ok = false;
    {
        // The connection lives in this inner block so that it is closed before the files may be
        // removed below.
        auto db = QYLDatabase::open(path, true, error);
        if (!db) return false;
        // Comes before the transaction because SQLite cannot change to or from a write-ahead log
        // inside one.
        useWriteAheadLog(*db);
        // The whole script in one call, inside one transaction: a file has all of the
        // schema or none of it.
        ok = db->inTransaction(
            [error](QYLDatabase &d) { return d.executeStatements(schemaStatements().join(QLatin1Char(';')), error); },
            error);
    }
    if (!ok) {
        // A half-made new file would be taken for a stranger next time; leave nothing behind.
        if (!existed) removeDatabaseFiles(path);
        // SQLite's own error says more, so the general one is used just when none was set.
        if (error && error->isNull()) *error = failed(QStringLiteral("cannot write the schema of %1").arg(path));
    }
    return ok;
}

QString QYLDatabaseManager::dbInfoValueWithKey(const QString &key, QYLDatabase &db, QYLError *error)
{
    // Stays null when there is no such key, when its value is NULL and when the query fails; a
    // caller that must tell these apart needs `error`, as classify does.
    QString value;
    db.executeQuery(QStringLiteral("SELECT value from db_info WHERE key = ?"), {key},
                    [&](const QYLDatabaseRow &row) {
                        value = row.isNull(0) ? QString() : row.text(0);
                        // Keeps a stored empty text distinct from a missing one, because callers
                        // test isNull().
                        if (value.isNull() && !row.isNull(0)) value = QLatin1String("");
                        return false;
                    },
                    error);
    return value;
}

// The order is fixed: close, remove, make anew, open again. After true the manager works on with
// an empty cache through a new queue. If making or reopening the file fails, the manager has no
// working connection, and later calls fail with an error.
bool QYLDatabaseManager::clearAllData(QYLError *error)
{
    // The files go right after: the log is not copied into the database on closing.
    if (m_queue) m_queue->inDatabase([](QYLDatabase &db) { sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); });
    close();
    removeDatabaseFiles(m_path);
    // removeDatabaseFiles reports nothing, so whether the file is still there is the test.
    if (QFileInfo::exists(m_path)) {
        QYLError::set(error, failed(QStringLiteral("cannot remove %1").arg(m_path)));
        // Gives the manager an open queue again. This call is not handed `error`, so the failed
        // removal remains the error the caller sees.
        m_queue = openCacheQueue(m_path);
        return false;
    }
    if (!createDBIfNotExistAtPath(m_path, error)) return false;
    m_queue = openCacheQueue(m_path, error);
    return m_queue != nullptr;
}

// m_queue stays set, just closed: later calls pass haveQueue and are then refused by the queue
// itself, which answers false without running the block.
void QYLDatabaseManager::close()
{
    if (m_queue) m_queue->close();
}

// ---- annotations ------------------------------------------------------------------------

bool QYLDatabaseManager::insertOrReplaceAnnotation(const QYLPDFAnnotation &annotation, qint64 page, int state,
                                                   qint64 indexInPage, QYLDatabase &db, QYLError *error)
{
    // The form filler's private press mark of a push button is no PDF key: it is never archived.
    QByteArray data;
    // This overload takes the connection, so cacheAnnotations and deleteAnnotation can use it
    // inside their own transaction. The annotation is the caller's, so the key is taken off a
    // copy, made just when the key is present; if copying fails, `data` stays empty and the write
    // is refused below.
    if (annotation.objectForKey(QStringLiteral("isHighlight")).isValid()) {
        if (const QYLPDFAnnotationPtr clean = annotation.copy()) {
            clean->removeObjectForKey(QStringLiteral("isHighlight"));
            data = clean->cloneAnnotData(error);
        }
    } else {
        data = annotation.cloneAnnotData(error);
    }
    // An empty archive counts as a failure and nothing is written, so a row already stored under
    // this ID keeps its former content.
    if (data.isEmpty()) {
        if (error && error->isNull()) *error = failed(QStringLiteral("the annotation cannot be archived"));
        return false;
    }
    return db.executeUpdate(kInsertAnnotation,
                            {annotation.objectID(), annotation.num(), annotation.gen(), data, page, indexInPage,
                             qint64(state)},
                            error);
}

namespace {
// The queue of a manager, or the error of a closed one.
bool haveQueue(const QYLDatabaseQueuePtr &q, QYLError *error)
{
    // Null here means that reopening failed after clearAllData; a queue that was merely closed is
    // not null and passes this test.
    if (q) return true;
    QYLError::set(error, QYLError(QYLDatabase::errorDomain(), SQLITE_MISUSE, QStringLiteral("the database is closed")));
    return false;
}
}

bool QYLDatabaseManager::insertOrReplaceAnnotation(const QYLPDFAnnotation &annotation, qint64 page, int state,
                                                   qint64 indexInPage, QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    bool ok = false;
    // Two answers are needed: inDatabase says whether the block ran, `ok` whether the write inside
    // it succeeded.
    if (!m_queue->inDatabase(
            [&](QYLDatabase &db) { ok = insertOrReplaceAnnotation(annotation, page, state, indexInPage, db, error); },
            error))
        return false;
    return ok;
}

// Stores a page's annotations as one unit: the first that cannot be written makes the block answer
// false, and the rows written before it are rolled back. Rows the page already has under other IDs
// are not removed.
bool QYLDatabaseManager::cacheAnnotations(const QList<QYLPDFAnnotationPtr> &annotations, qint64 page, QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    return m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            qint64 position = 0;
            for (const QYLPDFAnnotationPtr &a : annotations) {
                // A null entry uses up no position: the list A, null, B stores A at 0 and B at 1,
                // without a gap.
                if (!a) continue;
                if (!insertOrReplaceAnnotation(*a, page, QYLCacheState::Cached, position, db, e)) return false;
                ++position;
            }
            return true;
        },
        error);
}

bool QYLDatabaseManager::addNewAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage,
                                          QYLError *error)
{
    // The position is stored as given; rows already at or behind it are not moved.
    return insertOrReplaceAnnotation(annotation, page, QYLCacheState::Added, indexInPage, error);
}

bool QYLDatabaseManager::updateAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage,
                                          QYLError *error)
{
    // Replaces the row whatever its state was. An annotation not yet in the PDF file becomes
    // Updated too, yet is still listed as added, because addedAnnotationsAtPage goes by its object
    // number.
    return insertOrReplaceAnnotation(annotation, page, QYLCacheState::Updated, indexInPage, error);
}

bool QYLDatabaseManager::deleteAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage,
                                          QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    // The row is kept as a mark of the deletion, at position -1, and the ones behind it move up.
    // Deleting position 1 of 0, 1, 2, 3 turns it into -1, 2 into 1 and 3 into 2. Without the
    // transaction, a failure between the two steps would leave a gap.
    return m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            return insertOrReplaceAnnotation(annotation, page, QYLCacheState::Deleted, -1, db, e)
                   && db.executeUpdate(QStringLiteral("UPDATE annotation SET indexInPage = indexInPage - 1 WHERE "
                                                      "pageIndex = ? AND indexInPage > ?"),
                                       {page, indexInPage}, e);
        },
        error);
}

// ---- page edits ---------------------------------------------------------------------------

bool QYLDatabaseManager::removePageRows(qint64 page, QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    return m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            // Deleting has to come before shifting. When page 2 goes, the rows of page 3 become
            // those of page 2; shifted first, they would be deleted along with the old ones.
            return db.executeUpdate(QStringLiteral("DELETE FROM annotation WHERE pageIndex = ?"), {page}, e)
                   && db.executeUpdate(QStringLiteral("UPDATE annotation SET pageIndex = pageIndex - 1 WHERE pageIndex > ?"),
                                       {page}, e);
        },
        error);
}

bool QYLDatabaseManager::insertPageRows(qint64 at, qint64 count, QYLError *error)
{
    if (count <= 0) return true;
    if (!haveQueue(m_queue, error)) return false;
    return m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            // `at` is the index of the first new page, so the page that had it moves too: with 2
            // pages inserted at 3, page 3 becomes 5 and page 2 stays. The new pages have no rows
            // yet.
            return db.executeUpdate(QStringLiteral("UPDATE annotation SET pageIndex = pageIndex + ? WHERE pageIndex >= ?"),
                                    {count, at}, e);
        },
        error);
}

bool QYLDatabaseManager::movePageRows(qint64 from, qint64 to, QYLError *error)
{
    if (from == to) return true;
    if (!haveQueue(m_queue, error)) return false;
    // The moved page's rows step aside (to an index no page has) while the pages between
    // close up or open the gap.
    constexpr qint64 aside = -1000000;
    return m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            // `to` is the page's index after the move. From 1 to 3, pages 2 and 3 become 1 and 2;
            // from 3 to 1, pages 1 and 2 become 2 and 3. The lower bound is bound first in both
            // statements, which is why the arguments swap with the direction.
            const QString between = from < to
                ? QStringLiteral("UPDATE annotation SET pageIndex = pageIndex - 1 WHERE pageIndex > ? AND pageIndex <= ?")
                : QStringLiteral("UPDATE annotation SET pageIndex = pageIndex + 1 WHERE pageIndex >= ? AND pageIndex < ?");
            return db.executeUpdate(QStringLiteral("UPDATE annotation SET pageIndex = ? WHERE pageIndex = ?"), {aside, from}, e)
                   && db.executeUpdate(between, from < to ? QVariantList{from, to} : QVariantList{to, from}, e)
                   && db.executeUpdate(QStringLiteral("UPDATE annotation SET pageIndex = ? WHERE pageIndex = ?"), {to, aside}, e);
        },
        error);
}

// The statement must select the blob as its first column. A failed query and an empty page both
// give an empty list, so a caller that must tell them apart has to look at `error`.
QList<QYLPDFAnnotationPtr> QYLDatabaseManager::annotationQuery(const QString &sql, const QVariantList &arguments,
                                                               QYLError *error)
{
    QList<QYLPDFAnnotationPtr> out;
    if (!haveQueue(m_queue, error)) return out;
    QList<QByteArray> blobs;
    bool ok = false;
    // Takes the error of a queue that refused the block as well as that of the query; in both
    // cases `ok` is false.
    QYLError failure;
    m_queue->inDatabase(
        [&](QYLDatabase &db) {
            ok = db.executeQuery(sql, arguments,
                                 [&](const QYLDatabaseRow &row) {
                                     blobs.append(row.blob(0));
                                     return true;
                                 },
                                 &failure);
        },
        &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return {};
    }
    // Unarchived off the queue: only the reading needs the connection.
    for (const QByteArray &blob : blobs) {
        // Rows without data, or whose data cannot be unarchived, are left out without an error, so
        // the list can be shorter than the number of rows.
        if (blob.isEmpty()) continue;
        if (auto a = QYLPDFAnnotation::createWithData(blob)) out.append(a);
    }
    return out;
}

QList<QYLPDFAnnotationPtr> QYLDatabaseManager::annotationsAtPage(qint64 page, QYLError *error)
{
    // The page as it stands now: cached, added and updated rows together, without the marks left
    // by deletions.
    return annotationQuery(
        QStringLiteral("SELECT data FROM annotation WHERE pageIndex = ? AND state != ? ORDER BY indexInPage ASC"),
        {page, qint64(QYLCacheState::Deleted)}, error);
}

QList<QYLPDFAnnotationPtr> QYLDatabaseManager::deletedAnnotationsAtPage(qint64 page, QYLError *error)
{
    // The number test leaves out annotations that were added and deleted again before reaching the
    // PDF file; there is nothing in the file to remove for them.
    return annotationQuery(QStringLiteral("SELECT data FROM annotation WHERE pageIndex = ? AND state == ? AND num < ? "
                                          "ORDER BY indexInPage ASC"),
                           {page, qint64(QYLCacheState::Deleted), kNotInFile}, error);
}

QList<QYLPDFAnnotationPtr> QYLDatabaseManager::updatedAnnotationsAtPage(qint64 page, QYLError *error)
{
    return annotationQuery(QStringLiteral("SELECT data FROM annotation WHERE pageIndex = ? AND state == ? AND num < ? "
                                          "ORDER BY indexInPage ASC"),
                           {page, qint64(QYLCacheState::Updated), kNotInFile}, error);
}

QList<QYLPDFAnnotationPtr> QYLDatabaseManager::addedAnnotationsAtPage(qint64 page, QYLError *error)
{
    // Goes by the object number and not by the Added state, so a new annotation that was changed
    // afterwards, and is now Updated, is still listed here and not among the updated ones.
    return annotationQuery(QStringLiteral("SELECT data FROM annotation WHERE pageIndex = ? AND state != ? AND num >= ? "
                                          "ORDER BY indexInPage ASC"),
                           {page, qint64(QYLCacheState::Deleted), kNotInFile}, error);
}

// Gives one entry for each page that has rows, in page order, even when its three lists are empty;
// a page without rows has no entry. Rows with a negative page or one from `pageCount` up are left
// out.
QList<QYLDatabaseManager::PageChanges> QYLDatabaseManager::changesOfCachedPages(qint64 pageCount, QYLError *error)
{
    QList<PageChanges> out;
    if (!haveQueue(m_queue, error)) return out;
    // The rows a list takes, by the same tests as the three per-page questions; the others'
    // blobs are not read. Ties of position keep the table's order.
    enum Kind { None, Deleted, Updated, Added };
    struct Row {
        qint64 page;
        Kind kind;
        QByteArray blob;
    };
    QList<Row> rows;
    QYLError failure;
    // Read holding the write lock: while another connection is writing (in a write-ahead log
    // its readers are not stopped) the save's read fails, as a read failed under a writer's
    // lock with the rollback journal, and nothing it may still commit is written over by the
    // cache the save makes afterwards.
    const bool ok = m_queue->inTransaction(
        [&](QYLDatabase &db, QYLError *e) {
            // Keeps the list right even if the block should run more than once.
            rows.clear();
            // Ordering by page first is what lets the loop below group rows by looking at the last
            // entry alone.
            return db.executeQuery(
                QStringLiteral("SELECT pageIndex, state, num, data FROM annotation WHERE pageIndex >= 0 AND pageIndex < ? "
                               "ORDER BY pageIndex ASC, indexInPage ASC, rowid ASC"),
                {pageCount},
                [&](const QYLDatabaseRow &row) {
                    const qint64 state = row.integer(1), num = row.integer(2);
                    Kind kind = None;
                    // At most one kind fits a row. An untouched annotation of the file gets None,
                    // and so does one that was deleted without having been in the file.
                    if (state == QYLCacheState::Deleted && num < kNotInFile) kind = Deleted;
                    else if (state == QYLCacheState::Updated && num < kNotInFile) kind = Updated;
                    else if (state != QYLCacheState::Deleted && num >= kNotInFile) kind = Added;
                    // A row of kind None is kept as well, without its blob, since it shows that
                    // its page is cached.
                    rows.append({ row.integer(0), kind, kind == None ? QByteArray() : row.blob(3) });
                    return true;
                },
                e);
        },
        &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return {};
    }
    // Unarchived off the queue: only the reading needs the connection.
    for (const Row &row : rows) {
        // Comes before the tests that skip a row, so a page appears even if none of its rows can
        // be used. Rows of pages 0, 0 and 2 give two entries, for 0 and 2.
        if (out.isEmpty() || out.last().page != row.page) out.append(PageChanges { row.page, {}, {}, {} });
        if (row.kind == None || row.blob.isEmpty()) continue;
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::createWithData(row.blob);
        if (!a) continue;
        PageChanges &changes = out.last();
        (row.kind == Deleted ? changes.deleted : row.kind == Updated ? changes.updated : changes.added).append(a);
    }
    return out;
}

// Runs a yes-or-no question and answers true when it cannot be asked, so a failure is taken for
// "cached" or "modified" and not for "nothing there". A caller that needs certainty must look at
// `error`.
bool QYLDatabaseManager::existenceQuery(const std::function<bool(QYLDatabase &, bool *, QYLError *)> &query,
                                        QYLError *error)
{
    if (!haveQueue(m_queue, error)) return true;
    bool found = false, ok = false;
    QYLError failure;
    m_queue->inDatabase([&](QYLDatabase &db) { ok = query(db, &found, &failure); }, &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return true;
    }
    return found;
}

bool QYLDatabaseManager::isPageCached(qint64 page, QYLError *error)
{
    return existenceQuery(
        [&](QYLDatabase &db, bool *found, QYLError *e) {
            // Rows marked deleted count too, so a page whose annotations were all deleted is still
            // cached. A page stored with an empty list leaves no row and is not.
            return db.executeQuery(QStringLiteral("SELECT annotID FROM annotation WHERE pageIndex = ? LIMIT 1"), {page},
                                   [&](const QYLDatabaseRow &) { *found = true; return false; }, e);
        },
        error);
}

bool QYLDatabaseManager::hasModifiedAnnotation(QYLError *error)
{
    return existenceQuery(
        [&](QYLDatabase &db, bool *found, QYLError *e) {
            // A state other than Cached is a change, deletions included.
            if (!db.executeQuery(QStringLiteral("SELECT annotID FROM annotation WHERE state != ? LIMIT 1"),
                                 {qint64(QYLCacheState::Cached)},
                                 [&](const QYLDatabaseRow &) { *found = true; return false; }, e))
                return false;
            if (*found) return true;
            // Attributes have no untouched state to compare with, so the presence of a row is a
            // change. Streams are not asked about.
            return db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM attribute"), {},
                                   [&](const QYLDatabaseRow &row) { *found = row.integer(0) > 0; return false; }, e);
        },
        error);
}

// ---- streams and attributes -------------------------------------------------------------

namespace {
QYLStreamObjectPtr streamFromBlob(const QByteArray &blob)
{
    // Gives null for an empty blob, for one that cannot be unarchived and for a value that is not
    // a stream.
    if (blob.isEmpty()) return nullptr;
    bool ok = false;
    const QVariant v = QYLPDFValue::unarchive(blob, &ok);
    return ok ? QYLPDFValue::streamObject(v) : nullptr;
}
}

QYLStreamObjectPtr QYLDatabaseManager::streamWithID(const QString &streamID, QYLError *error)
{
    // Null stands for an unknown ID, unreadable data and a failed query alike; `error` is set just
    // for the last and for a missing queue.
    if (!haveQueue(m_queue, error)) return nullptr;
    QByteArray blob;
    bool ok = false;
    QYLError failure;
    m_queue->inDatabase(
        [&](QYLDatabase &db) {
            ok = db.executeQuery(QStringLiteral("SELECT data FROM stream WHERE streamID = ?"), {streamID},
                                 [&](const QYLDatabaseRow &row) { blob = row.blob(0); return false; }, &failure);
        },
        &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return nullptr;
    }
    return streamFromBlob(blob);
}

QList<QYLStreamObjectPtr> QYLDatabaseManager::allStreams(QYLError *error)
{
    QList<QYLStreamObjectPtr> out;
    if (!haveQueue(m_queue, error)) return out;
    QList<QByteArray> blobs;
    bool ok = false;
    QYLError failure;
    m_queue->inDatabase(
        [&](QYLDatabase &db) {
            ok = db.executeQuery(QStringLiteral("SELECT data FROM stream"), {},
                                 [&](const QYLDatabaseRow &row) { blobs.append(row.blob(0)); return true; }, &failure);
        },
        &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return out;
    }
    // Unreadable entries are skipped, and as the query names no order, callers should not count on
    // one.
    for (const QByteArray &blob : blobs)
        if (auto s = streamFromBlob(blob)) out.append(s);
    return out;
}

bool QYLDatabaseManager::addStreamWithID(const QString &streamID, const QYLStreamObjectPtr &stream, QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    // Archived before the queue is entered, so the connection is not held up meanwhile. A null
    // stream gives empty data and is refused below.
    const QByteArray data = stream ? QYLPDFValue::archive(QYLPDFValue::fromObject(stream), QStringLiteral("root"), error)
                                   : QByteArray();
    if (data.isEmpty()) {
        if (error && error->isNull()) *error = failed(QStringLiteral("the stream cannot be archived"));
        return false;
    }
    bool ok = false;
    if (!m_queue->inDatabase(
            [&](QYLDatabase &db) {
                // num, gen and state are not named and take the schema's default of 0, also when
                // an existing row is replaced.
                ok = db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO stream(streamID, data) VALUES(?, ?)"),
                                      {streamID, data}, error);
            },
            error))
        return false;
    return ok;
}

bool QYLDatabaseManager::deleteStreamWithID(const QString &streamID)
{
    (void)streamID;
    return false;
}

QByteArray QYLDatabaseManager::attributeWithName(const QString &name, QYLError *error)
{
    // A null result means no such attribute, a stored NULL or a failure, which `error` tells
    // apart; an attribute stored with no bytes comes back empty but not null.
    if (!haveQueue(m_queue, error)) return QByteArray();
    QByteArray data;
    bool ok = false;
    QYLError failure;
    m_queue->inDatabase(
        [&](QYLDatabase &db) {
            ok = db.executeQuery(QStringLiteral("SELECT data FROM attribute WHERE name = ?"), {name},
                                 [&](const QYLDatabaseRow &row) {
                                     data = row.blob(0);
                                     // A stored empty value is not "none".
                                     if (data.isNull() && !row.isNull(0)) data = QByteArray("");
                                     return false;
                                 },
                                 &failure);
        },
        &failure);
    if (!ok) {
        QYLError::set(error, failure);
        return QByteArray();
    }
    return data;
}

// Replaces an attribute of the same name. From then on hasModifiedAnnotation answers true, because
// it counts the rows of this table.
bool QYLDatabaseManager::addAttributeWithName(const QString &name, const QByteArray &data, QYLError *error)
{
    if (!haveQueue(m_queue, error)) return false;
    bool ok = false;
    if (!m_queue->inDatabase(
            [&](QYLDatabase &db) {
                ok = db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO attribute(name, data) VALUES(?, ?)"),
                                      {name, data}, error);
            },
            error))
        return false;
    return ok;
}
