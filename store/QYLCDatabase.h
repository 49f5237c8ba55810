#pragma once
// The sync database of one mirrored cloud account: every file and folder of the account the
// system knows of as a row (QYLCFileItem), and a small key/value table of the schema version
// and the position in the cloud's change feed ("cursor").
//
// This is the interface every caller holds; the account's own database (sync/) implements it.
// This base is the database of an account that is not set up: it holds no row, every lookup
// answers none, every list is empty, every change fails.
//
// Whole-value lookups match ASCII letters in either case and everything else exactly; the
// subtree of a folder is a prefix match. Every statement runs on the database's serial queue
// and the caller waits.
#include "store/QYLCFileItem.h"
#include <QList>
#include <functional>

using QYLCFileItemList = QList<QYLCFileItemPtr>;

class QYLCManager;

class QYLCDatabase {
public:
    virtual ~QYLCDatabase() = default;

    // 7 Dropbox, 8 Google Drive; 0 for no account.
    virtual int cloudType() const { return 0; }
    // The database file's path; empty for no account.
    virtual QString path() const { return QString(); }

    // ---- upkeep
    // Every row and the cursor gone: the file is made anew.
    virtual void clearAllData() {}
    virtual void close() {}
    // The db_info value of the key, or none.
    virtual QString dbInfoValueWithKey(const QString &key) const { (void)key; return QString(); }
    virtual bool setDBInfoValue(const QString &value, const QString &key) { (void)value, (void)key; return false; }
    // The change feed's position; empty text after a reset, none while never stored.
    virtual QString getCursor() const { return QString(); }
    // None is stored as empty text.
    virtual void setCursor(const QString &cursor) { (void)cursor; }

    // ---- lookups
    // The row with that FileID, or none.
    virtual QYLCFileItemPtr getFileItemByID(const QString &fileID) const;
    // The row with that parent and name, or none.
    virtual QYLCFileItemPtr getFileItemByParentIDAndFileName(const QString &parentID, const QString &name) const;
    // The row whose local copy is at that path (the home folder written as "~" or not), or none.
    virtual QYLCFileItemPtr getFileItemByCacheDataPath(const QString &path) const { (void)path; return nullptr; }
    // The row of a path in the account ("/A/b.pdf"), found name by name from the top; none for
    // "/" and for a path with a missing step.
    virtual QYLCFileItemPtr getFileByCloudPath(const QString &cloudPath) const { (void)cloudPath; return nullptr; }
    // The path in the account built from the names of the row and its parents; "/" when a row
    // on the way is missing or met twice.
    virtual QString getCurrentFilePath(const QString &fileID) const { (void)fileID; return QStringLiteral("/"); }

    // ---- lists
    virtual QYLCFileItemList getAllFiles() const { return {}; }
    // The rows whose name contains the text.
    virtual QYLCFileItemList getFilesByName(const QString &text) const { (void)text; return {}; }
    // The rows whose parent is that FileID, in the database's order; without the flag, rows
    // pending deletion (syncStatus 1) are left out.
    virtual QYLCFileItemList getFilesByParentID(const QString &parentID, bool includeDeleteFile) const;
    // The rows of that status, folders before files; for status 2, folders by the length of
    // their path in the account (the manager's), so parents come first.
    virtual QYLCFileItemList getListFilesByStatus(qint64 status, const QYLCManager &cloudManager) const
    {
        (void)status, (void)cloudManager;
        return {};
    }

    // ---- changes (each answers whether its statement ran)
    // A new row from the record; the record's id_ stays as it is.
    virtual bool addNewFileItem(const QYLCFileItem &item) { (void)item; return false; }
    // Rewrites the row whose ID is the record's id_ (a record never read back, id_ 0, changes
    // nothing).
    virtual bool updateFileItemData(const QYLCFileItem &item) { (void)item; return false; }
    virtual bool deleteFile(const QYLCFileItem &item) { (void)item; return false; }
    virtual bool deleteFileWithID(const QString &fileID) { (void)fileID; return false; }
    // The item and its direct children; deeper rows stay.
    virtual bool deleteFileWithChild(const QYLCFileItem &item) { (void)item; return false; }
    // syncStatus 1 on the row.
    virtual bool markDeleteFile(const QString &fileID) { (void)fileID; return false; }
    virtual bool updateChildParentID(const QString &oldParentID, const QString &newParentID)
    {
        (void)oldParentID, (void)newParentID;
        return false;
    }
    // The colour tag of the row whose FileID is exactly that (letter case counts).
    virtual void setColorTag(qint64 tag, const QString &fileID) { (void)tag, (void)fileID; }
    // -1 when no row has exactly that FileID.
    virtual qint64 colorTagForFileWithID(const QString &fileID) const { (void)fileID; return -1; }

    // Runs `batch` in one block of the queue and one transaction: the operations called inside
    // it run inline on that connection. It commits when `batch` answers true, else rolls back;
    // answers whether it committed.
    virtual bool performBatch(const std::function<bool()> &batch) { (void)batch; return false; }
};
