#pragma once
// QYLDatabaseManager: the annotation cache of one open document, the SQLite file
// "cache.sqlite" (schema version "1.2") in the document's cache folder. It keeps every
// annotation change, every new stream and the document-level attributes ("Outline",
// "Bookmark", "AcroForm") until a save replays them; the file outlives the process.
//
// Annotation rows carry a state: 0 cached (as loaded), 1 added, 3 updated, 2 deleted; the
// last write of an annotation replaces its row. Saving reads three sets per page:
// deleted = state 2 of objects in the file, updated = state 3 of objects in the file,
// added = any state but 2 of objects not yet in the file (num 2147483647).
//
// Blobs are keyed archives of PDF values (QYLPDFValue::archive): an annotation row holds its
// QYLPDFAnnotation::cloneAnnotData, a stream row its QYLStreamObject, an attribute row the
// bytes the document gave.
//
// Every statement runs on the database queue (one connection); callers on any thread wait.
// Failures are returned: writers answer NO with the error; list readers answer an empty
// list with the error; the two existence questions (isPageCached, hasModifiedAnnotation)
// answer YES with the error, so a failed question never makes anyone drop or overwrite
// rows they could not see. A file is replaced by a new one only when its version is
// another one (or it has none) or it is not a database, and then it is moved aside, never
// deleted, and the rows of a damaged one that read back are copied into the new file; a
// busy, locked or unreadable file is reported and left alone.
#include "model/QYLDatabase.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace QYLCacheState {
enum : int { Cached = 0, Added = 1, Deleted = 2, Updated = 3 };
}

class QYLDatabaseManager {
public:
    static constexpr const char *kSchemaVersion = "1.2";
    static const QStringList &schemaStatements();

    // initWithPath: prepares the file (createDBIfNotExistAtPath) and opens the queue.
    // nullptr and the error when the file cannot be used.
    static std::shared_ptr<QYLDatabaseManager> create(const QString &path, QYLError *error = nullptr);
    ~QYLDatabaseManager();

    const QString &path() const { return m_path; }
    QYLDatabaseQueuePtr databaseQueue() const { return m_queue; }

    // Keeps a "1.2" file with its rows; replaces a file of another version or a damaged one
    // (no database, or without its version) by a new one, after moving it aside; creates a
    // missing file and its folders.
    static bool createDBIfNotExistAtPath(const QString &path, QYLError *error = nullptr);
    // What the opening found and replaced: the file moved aside (beside the cache folder,
    // "<folder>.kept-<time>.sqlite"), whether it was damaged (then every row that could be
    // read back from it is in the new file) and how many rows were.
    struct KeptAside {
        QString path;   // empty when nothing was replaced
        bool damaged = false;
        int recoveredRows = 0;
    };
    const KeptAside &keptAside() const { return m_keptAside; }
    // Writes the schema into a new file.
    static bool createNewDatabaseAtPath(const QString &path, QYLError *error = nullptr);
    // The value of `key` in db_info; a null string when there is none (or on failure, with
    // the error).
    static QString dbInfoValueWithKey(const QString &key, QYLDatabase &db, QYLError *error = nullptr);

    // Replaces the file by an empty one and reopens the queue.
    bool clearAllData(QYLError *error = nullptr);
    void close();

    // Annotations.
    bool insertOrReplaceAnnotation(const QYLPDFAnnotation &annotation, qint64 page, int state, qint64 indexInPage,
                                   QYLError *error = nullptr);
    bool insertOrReplaceAnnotation(const QYLPDFAnnotation &annotation, qint64 page, int state, qint64 indexInPage,
                                   QYLDatabase &db, QYLError *error = nullptr);
    // All in one transaction, state 0, positions 0, 1, 2, ... in list order.
    bool cacheAnnotations(const QList<QYLPDFAnnotationPtr> &annotations, qint64 page, QYLError *error = nullptr);
    bool addNewAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage, QYLError *error = nullptr);
    bool updateAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage, QYLError *error = nullptr);
    // State 2 at position -1, and the page's later positions move down by one; one
    // transaction.
    bool deleteAnnotation(const QYLPDFAnnotation &annotation, qint64 page, qint64 indexInPage, QYLError *error = nullptr);

    // Page edits: the rows stay with their page. A removed page's rows go and the later
    // pages' move down; `count` pages inserted at `at` move the rows from there up; a page
    // moved from `from` to `to` takes its rows, the pages between shift by one. One
    // transaction each.
    bool removePageRows(qint64 page, QYLError *error = nullptr);
    bool insertPageRows(qint64 at, qint64 count, QYLError *error = nullptr);
    bool movePageRows(qint64 from, qint64 to, QYLError *error = nullptr);

    // The page's annotations that are not deleted, by position. Rows whose blob is empty or
    // does not read back are left out.
    QList<QYLPDFAnnotationPtr> annotationsAtPage(qint64 page, QYLError *error = nullptr);
    bool isPageCached(qint64 page, QYLError *error = nullptr);
    bool hasModifiedAnnotation(QYLError *error = nullptr);
    QList<QYLPDFAnnotationPtr> deletedAnnotationsAtPage(qint64 page, QYLError *error = nullptr);
    QList<QYLPDFAnnotationPtr> updatedAnnotationsAtPage(qint64 page, QYLError *error = nullptr);
    QList<QYLPDFAnnotationPtr> addedAnnotationsAtPage(qint64 page, QYLError *error = nullptr);
    // What a save replays, read in one pass over the table: every page in [0, pageCount) that
    // has rows (isPageCached), in order, with its deleted, updated and added annotations as
    // the three questions above answer them. Empty with the error when the table cannot be
    // read, or while another connection holds the write lock (the read takes it).
    struct PageChanges {
        qint64 page = 0;
        QList<QYLPDFAnnotationPtr> deleted, updated, added;
    };
    QList<PageChanges> changesOfCachedPages(qint64 pageCount, QYLError *error = nullptr);

    // Streams.
    QYLStreamObjectPtr streamWithID(const QString &streamID, QYLError *error = nullptr);
    QList<QYLStreamObjectPtr> allStreams(QYLError *error = nullptr);
    bool addStreamWithID(const QString &streamID, const QYLStreamObjectPtr &stream, QYLError *error = nullptr);
    // Stream rows stay until clearAllData (an undo may bring their annotation back): NO.
    bool deleteStreamWithID(const QString &streamID);

    // Attributes.
    // The stored bytes as they are; a null QByteArray when there is none.
    QByteArray attributeWithName(const QString &name, QYLError *error = nullptr);
    bool addAttributeWithName(const QString &name, const QByteArray &data, QYLError *error = nullptr);

private:
    explicit QYLDatabaseManager(const QString &path) : m_path(path) {}
    static bool prepareFile(const QString &path, KeptAside *kept, QYLError *error);
    QList<QYLPDFAnnotationPtr> annotationQuery(const QString &sql, const QVariantList &arguments, QYLError *error);
    bool existenceQuery(const std::function<bool(QYLDatabase &, bool *, QYLError *)> &query, QYLError *error);

    QString m_path;
    QYLDatabaseQueuePtr m_queue;
    KeptAside m_keptAside;
};
using QYLDatabaseManagerPtr = std::shared_ptr<QYLDatabaseManager>;
