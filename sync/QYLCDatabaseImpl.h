#pragma once
// The sync database of one mirrored account: the SQLite file "CloudDB.sqlite" (schema version
// "1.4") in the account's folder, behind one serial queue whose blocks the callers wait for.
//
// The file runs in WAL mode with synchronous=NORMAL: a killed process keeps every committed
// transaction; the sync's merge is idempotent, so one lost to a power cut is made again.
//
// Whole-value matches (a FileID, a parent and a name, a cache path) compare with
// "= ? COLLATE NOCASE": ASCII letters in either case, everything else, "%", "_" and "\"
// included, as itself; FileID and ParentID (with Name after it) have NOCASE indexes for them. A name that contains
// a text is a LIKE with the text's wildcards escaped.
//
// An existing file that SQLite cannot read, or that is not at version "1.4", is set aside as
// "CloudDB.sqlite.unreadable" (with its WAL files) before a new empty one is made.
#include "store/QYLCDatabase.h"
#include "model/QYLDatabase.h"
#include <mutex>

class QYLCDatabaseImpl : public QYLCDatabase {
public:
    static constexpr const char *kSchemaVersion = "1.4";

    // Brings the file into existence (createDBIfNotExistAtPath) and opens the queue on it.
    QYLCDatabaseImpl(const QString &path, int cloudType);
    ~QYLCDatabaseImpl() override;

    int cloudType() const override { return m_cloudType; }
    QString path() const override { return m_path; }
    // Whether the queue's connection is open (false when the file could not be made).
    bool isOpen() const;

    // ---- creation and upkeep
    // See the class comment; a missing file gets its folders and a new database.
    static void createDBIfNotExistAtPath(const QString &path);
    // Makes the tables, the version row and the indexes in a new file.
    static bool createNewDatabaseAtPath(const QString &path);
    // The creation batch, statement by statement, in order.
    static const QStringList &creationStatements();
    // The two NOCASE indexes on FileID and ParentID (IF NOT EXISTS).
    static const QStringList &nocaseIndexStatements();
    void clearAllData() override;
    void close() override;
    static QString dbInfoValueWithKey(const QString &key, QYLDatabase &db);
    QString dbInfoValueWithKey(const QString &key) const override;
    bool setDBInfoValue(const QString &value, const QString &key) override;
    QString getCursor() const override;
    void setCursor(const QString &cursor) override;

    // ---- lookups
    QYLCFileItemPtr getFileItemByID(const QString &fileID) const override;
    QYLCFileItemPtr getFileItemByParentIDAndFileName(const QString &parentID, const QString &name) const override;
    QYLCFileItemPtr getFileItemByCacheDataPath(const QString &path) const override;
    QYLCFileItemPtr getFileByCloudPath(const QString &cloudPath) const override;
    QString getCurrentFilePath(const QString &fileID) const override;

    // ---- lists
    QYLCFileItemList getAllFiles() const override;
    QYLCFileItemList getFilesByName(const QString &text) const override;
    QYLCFileItemList getFilesByParentID(const QString &parentID, bool includeDeleteFile) const override;
    QYLCFileItemList getListFilesByStatus(qint64 status, const QYLCManager &cloudManager) const override;

    // ---- changes
    bool addNewFileItem(const QYLCFileItem &item) override;
    bool updateFileItemData(const QYLCFileItem &item) override;
    bool deleteFile(const QYLCFileItem &item) override;
    bool deleteFileWithID(const QString &fileID) override;
    bool deleteFileWithChild(const QYLCFileItem &item) override;
    bool markDeleteFile(const QString &fileID) override;
    bool updateChildParentID(const QString &oldParentID, const QString &newParentID) override;
    void setColorTag(qint64 tag, const QString &fileID) override;
    qint64 colorTagForFileWithID(const QString &fileID) const override;

    bool performBatch(const std::function<bool()> &batch) override;

    // ---- statement builders (the names come from the record's own column map)
    using ColumnMap = QList<QPair<QString, QString>>;
    static QString insertQueryFromPropertyMap(const ColumnMap &map, const QString &table);
    static QString updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                      const QString &whereKey, qint64 keyValue);
    static QString updateQueryFromUpdatePropertiesMap(const ColumnMap &map, const QString &table,
                                                      const QString &whereKey);
    // The text as a LIKE pattern that matches it literally ("\" escapes; use ESCAPE '\').
    static QString escapedLikeText(const QString &text);

private:
    QYLDatabaseQueuePtr queue() const;
    void openQueue();
    // Runs the block on the queue; false when the queue is closed or missing.
    bool inDatabase(const std::function<void(QYLDatabase &)> &block) const;
    QYLCFileItemPtr firstRow(const QString &sql, const QVariantList &arguments) const;
    QYLCFileItemList rows(const QString &sql, const QVariantList &arguments) const;
    bool update(const QString &sql, const QVariantList &arguments);

    const int m_cloudType;
    const QString m_path;
    mutable std::mutex m_queueMutex;
    QYLDatabaseQueuePtr m_queue;
};
