#pragma once
// The sync manager of one cloud account, as every caller holds it: the account's folders (its
// mirror and its sync database, under Library/Caches/<service>/<user ID>), its sync database
// and sync front object, whether a sync may push local changes now, and the starts and cancels
// of syncs. The account's own manager (sync/) fills the sync operations in; this base is the
// manager of an account that is not set up: its database holds no row, its front object
// transfers nothing, and a sync is never enabled nor started.
//
// A user ID that is not one safe folder name (empty, ".", "..", holding "/" or NUL) has no
// folders: every path of the account is empty for it.
#include "store/QYLCDatabase.h"
#include "store/QYLCSync.h"
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QYLCManager {
public:
    explicit QYLCManager(int cloudType);
    virtual ~QYLCManager() = default;

    // 7 Dropbox, 8 Google Drive, 9 OneDrive, 10 Box.
    int cloudType() const { return m_cloudType; }
    int getType() const { return m_cloudType; }
    // The document type of the cloud's store: 7 -> 3, 8 -> 4, 9 -> 6, 10 -> 5, else -1.
    qint64 getDocumentType() const;
    // The signed-in account's user ID; empty while none is.
    QString userID() const;
    void setUserID(const QString &userID);
    // A user ID names one folder: not empty, ".", ".." and without "/" or NUL.
    static bool isUsableUserID(const QString &userID);

    // ---- paths (empty for another cloud type and without a usable user ID)
    // The account's folder: the home folder, "Library/Caches/Dropbox", "…/GoogleDrive",
    // "…/SkyDrive" or "…/Box" (types 7, 8, 9, 10), then the user ID.
    QString getAccountFolderPathWithCloudType(int cloudType) const;
    // The mirror folder of the account of that type with this user ID: account folder +
    // "Documents".
    QString getCacheDataRootPathWithCloudType(int cloudType) const;
    QString getCacheDataRootPath() const { return getCacheDataRootPathWithCloudType(m_cloudType); }
    // account folder + "CloudDB.sqlite".
    QString getCloudDatabasePath() const;
    // The path in the account of an item: Google Drive's from the names in the database,
    // the FileID itself for the other services; empty for another cloud type.
    QString getFilePathInCloud(const QString &fileID) const;
    // The mirror folder with the path in the account ("/…") appended.
    QString getFileCacheDataPath(const QString &cloudPath) const;
    // The cloud whose mirror of this user holds the path: 7, 8, 10, 9 in that order of
    // checks, else 0.
    int getCloudTypeByFileCachePath(const QString &path) const;
    // "/" for an empty parent; for Dropbox the ID with a "/" at its end; else the ID unchanged.
    QString formatParentID(const QString &parentID) const;

    // ---- the account's database and front object
    virtual std::shared_ptr<QYLCDatabase> getCloudDatabase() const;
    virtual std::shared_ptr<QYLCSync> syncManager() const;

    // ---- sync control
    // Whether a sync may push local changes now; consumes a manual request. Never here.
    virtual bool isSyncEnable() { return false; }
    // Asks the front object for a full sync when the account may sync. Nothing here.
    virtual void performSyncWithCloud() {}
    // A sync asked for by hand: the next isSyncEnable answers yes once, then a sync starts.
    virtual void manualPerformFullSync();
    // Forwarded to the front object.
    virtual bool isSyncInProgress() const;
    virtual void cancelSyncInProgress();
    virtual void cancelDownloadInProgress();
    virtual void cancelUploadInProgressForFileID(const QString &fileID);
    virtual void performLongPollRequest();
    virtual void performDownloadFileRequestWithCloud(const QYLCFileItemPtr &row);
    virtual void performDownloadFolderRequestWithCloud(const QYLCFileItemPtr &folder);

    // ---- account data
    // Cancels the sync, empties the database and the mirror folder. Nothing here.
    virtual void logout() {}

    // ---- the mirror's file operations (parentID: the folder row's FileID, "/" the top)
    // The account's manager records each as rows waiting for the next sync; this base, an
    // account that is not set up, records nothing: no row, names as asked, nothing removed.
    // A new row waiting for upload, under a name unique in the folder, with a copy of the
    // source (may be empty) at a new path in the mirror.
    virtual QYLCFileItemPtr addNewFile(const QString &sourcePath, const QString &fileName, const QString &parentID)
    {
        (void)sourcePath, (void)fileName, (void)parentID;
        return nullptr;
    }
    // The same for a file already in place (it becomes the row's copy); parent "/" when empty.
    virtual QYLCFileItemPtr exportNewFile(const QString &path, const QString &fileName, const QString &parentID)
    {
        (void)path, (void)fileName, (void)parentID;
        return nullptr;
    }
    // A folder row waiting for upload, under a name unique among the folder's folders.
    virtual QYLCFileItemPtr addNewFolder(const QString &name, const QString &parentID)
    {
        (void)name, (void)parentID;
        return nullptr;
    }
    // The name made unique among the folder's rows of that kind (letter case ignored).
    virtual QString validateFileName(const QString &parentID, const QString &fileName, bool isDirectory) const
    {
        (void)parentID, (void)isDirectory;
        return fileName;
    }
    // The name the item has afterwards; empty for an unknown row.
    virtual QString renameFile(const QString &fileID, const QString &newName)
    {
        (void)fileID, (void)newName;
        return QString();
    }
    virtual void copyFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override)
    {
        (void)fileName, (void)filePath, (void)parentID, (void)override;
    }
    virtual void moveFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override)
    {
        (void)fileName, (void)filePath, (void)parentID, (void)override;
    }
    virtual void copyOverride(const QString &fileName, const QString &filePath, const QString &parentID)
    {
        (void)fileName, (void)filePath, (void)parentID;
    }
    virtual void markFileWillBeDeleted(const QString &fileID) { (void)fileID; }
    virtual void deleteLocalCopy(const QString &fileID) { (void)fileID; }
    virtual void deleteLocalCopyProcess(const QYLCFileItem &row) { (void)row; }
    virtual void deleteFileInLocal(const QYLCFileItem &row) { (void)row; }
    virtual void deleteFileCacheData(const QString &path) { (void)path; }

    // ---- class operations
    // The mirrored clouds for the servers screen: {"Name", "Type" (a document type), "Icon"}
    // for Dropbox, then Google Drive.
    static QList<QVariantMap> listSupportCloud();
    // Asks the store of each supported cloud that is set up for a full sync.
    static void performFullSyncForAllCloud();

    // The account is linked (a user is signed in); the base counts its calls.
    virtual bool isAuthen() const;
    int isAuthenCalls() const { return m_isAuthenCalls.load(); }
    // Holds back the account's full syncs, also those its change polling would start, while
    // set; the base records its calls in order.
    virtual void lockChangesPolling(bool lock);
    std::vector<bool> lockChangesPollingCalls() const;

protected:
    // A manual request waits (set by manualPerformFullSync, consumed by isSyncEnable).
    std::atomic<bool> m_enableManualFullSync{false};


private:
    const int m_cloudType;
    mutable std::mutex m_mutex;
    QString m_userID;
    std::shared_ptr<QYLCDatabase> m_database = std::make_shared<QYLCDatabase>();
    std::shared_ptr<QYLCSync> m_sync = std::make_shared<QYLCSync>();
    mutable std::atomic<int> m_isAuthenCalls{0};
    std::vector<bool> m_lockCalls;
};
