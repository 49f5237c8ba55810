#pragma once
// A cloud account for the library's tests: a mirror folder on disk and an in-memory table of
// sync-database rows (id, cloud path, parent, name, folder flag, a cached copy in the mirror at
// the row's cloud path, recorded in the row as the sync records one), which its
// sync manager's database answers from. Downloads wait until the test finishes or fails
// them; full syncs are counted; a delete marks the row and removes its cached copy.
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLCSync.h"
#include <QHash>
#include <QTemporaryDir>
#include <mutex>

class FakeCloudFileManager;

// The account's sync object: downloads wait until the test answers them, in the order they
// were asked for; a full-sync request is counted.
class FakeCloudSync : public QYLCSync {
public:
    explicit FakeCloudSync(FakeCloudFileManager *owner) : m_owner(owner) {}
    void downloadFile(const QYLCFileItem &row, const QString &serverPath,
                      std::function<void(bool ok, bool cancelled)> done) override;
    void cancelDownload(const QString &fileID) override;
    // Noted in the account's `steps` ("cancel upload id").
    void cancelUploadInProgressForFileID(const QString &fileID) override;
    // Answers the oldest waiting download: the content arrives in the mirror and the row is
    // cached on success. False when none waits.
    bool answerDownload(bool ok);
    int waitingDownloads() const { return int(m_waiting.size()); }
    void copyFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                          std::function<void(bool ok)> done) override;
    void moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                          std::function<void(bool ok)> done) override;
    void deleteFileOnServer(const QYLCFileItem &row, std::function<void(bool ok)> done) override;
    void renameFileOnServer(const QString &parentID, const QString &name, const QString &newName,
                            std::function<void(bool ok)> done) override;
    QStringList requested;   // FileIDs asked for, in order
    QStringList serverPaths;
    // The server steps asked for, in order ("copy id to parent as name", "move …", "delete id",
    // "rename parent/name to new"); those whose first word is in `failing` fail. Each answers at
    // once, on the caller's thread.
    QStringList serverLog;
    QStringList failing;
    // With `holdServerSteps`, copies and moves wait until answerServerStep answers the oldest;
    // a move answered with success puts its row into the new folder under its new name.
    bool holdServerSteps = false;
    int heldServerSteps() const { return int(m_held.size()); }
    bool answerServerStep(bool ok);

private:
    struct Waiting {
        QString fileID;
        std::function<void(bool, bool)> done;
    };
    struct Held {
        bool move = false;
        QString fileID, parentID, name;
        std::function<void(bool)> done;
    };
    FakeCloudFileManager *m_owner;
    QList<Waiting> m_waiting;
    QList<Held> m_held;
};

class FakeCloudFileManager : public QYLCloudFileManager {
public:
    struct Row {
        QYLCFileItem item;
        QString cloudPath;
        qint64 syncState = 0;
        QByteArray content;   // the content in the cloud
        bool folderCached = false;   // a folder whose content counts as on the device
    };

    // A Dropbox account, or a Google Drive one.
    explicit FakeCloudFileManager(QYLDocumentType type = QYLDocumentTypeDropbox);

    QYLDocumentType documentType() const override { return m_type; }
    bool isSetup() const override { return true; }
    QString fileManagerName() const override
    {
        return m_type == QYLDocumentTypeGoogleDrive ? QStringLiteral("Google Drive") : QStringLiteral("Dropbox");
    }
    QUrl documentDirectoryURL() const override { return QUrl::fromLocalFile(m_mirror.path()); }
    QYLEntityFileList listFiles(const QString &folder, int type, int sortOrder) const override;
    using QYLFileManager::listFiles;
    QYLCFileItemPtr getFileItemByFileID(const QString &fileID) const override;
    QYLEntityFilePtr getFileItemByCloudPath(const QString &cloudPath) const override;
    // With `resolvesCloudPaths`, a lookup by path answers the row of that cloud path (as the
    // recents' records of the account are looked up); otherwise the base lookup on disk.
    QYLEntityFilePtr fileWithPath(const QString &path) const override
    {
        if (resolvesCloudPaths)
            if (QYLEntityFilePtr row = getFileItemByCloudPath(path)) return row;
        return QYLCloudFileManager::fileWithPath(path);
    }
    bool resolvesCloudPaths = false;
    QString getFileCachePath(const QString &fileID) const override;
    void performFullSync() override { ++fullSyncs; }
    bool needDownloadContentOfFile(const QYLEntityFile &file) const override;
    void downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                       const DownloadProgress &progress) override;
    void cancelActiveDownloading() override;
    bool deleteFileWithFileID(const QString &fileID, QYLError *error = nullptr) override;
    // Removes the cached copies of the row and of every row below it (noted in `steps` as
    // "local copy id on main|worker"); rows waiting for upload are marked for deletion, the
    // others stay, only in the cloud. Answers at once; an unknown row answers an error.
    void deleteLocalCopy(const QYLEntityFilePtr &file, const LocalCopyCompletion &completion) override;
    std::function<void()> onLocalCopy;   // runs as each deleteLocalCopy begins
    // Runs as each deleteFileWithFileID begins, on its thread, before the rows are locked.
    std::function<void(const QString &fileID)> beforeDelete;
    bool fileHasSameName(const QString &name, const QString &folder) const override;
    // The mirror: new rows ("new:1", "new:2", …) waiting for upload, content copied from the
    // file's readable copy; names the store refuses fail; `failMirror` fails every copy.
    QYLEntityFilePtr addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error = nullptr) override;
    bool copyFile(const QYLEntityFile &file, const QString &folderID) override;
    using QYLCloudFileManager::copyFile;
    bool copyFileOverride(const QYLEntityFile &file, const QString &folderID) override;
    bool moveFile(QYLEntityFile &file, const QString &folder, QYLError *error = nullptr) override;
    // The completion roads, answered at once: a rename changes the row's name (the server's
    // rename is logged, and fails when "rename" is in the sync's `failing`); a folder or file
    // keeps the name given (a clash is the account's own business). `renames` counts them.
    void renameFile(const QYLEntityFilePtr &file, const QString &name, const EntityCompletion &completion) override;
    using QYLCloudFileManager::renameFile;
    using QYLCloudFileManager::addNewFolderWithName;
    void addNewFolderWithName(const QString &name, const QString &parentID, const EntityCompletion &completion) override;
    void addNewFileFromPath(const QString &sourcePath, const QString &name, const QYLEntityFilePtr &folder, bool moving,
                            const EntityCompletion &completion) override;
    int renames = 0;
    // The row of that parent and name, or none.
    const Row *rowNamed(const QString &parentID, const QString &name) const;
    bool failMirror = false;
    // Held by every look at the rows: the browser's loops reach the account from other threads.
    std::recursive_mutex &lock() const { return m_lock; }
    int newRows = 0;
    QString suggestFileName(const QString &name, const QString &folderID) const override;
    QString suggestFolderName(const QString &name, const QString &folderID) const override { return suggestFileName(name, folderID); }

    // Rows: a folder or a file (cached: its content is in the mirror too).
    void addFolder(const QString &id, const QString &parentID, const QString &cloudPath);
    void addFile(const QString &id, const QString &parentID, const QString &cloudPath, const QByteArray &content,
                 bool cached, qint64 syncState);
    void removeRow(const QString &id) { m_rows.remove(id); }
    // The row itself, for a test to change its state (none for an unknown id).
    QYLCFileItem *row(const QString &id) { return m_rows.contains(id) ? &m_rows[id].item : nullptr; }
    const QHash<QString, Row> &rows() const { return m_rows; }
    QStringList deletedIDs;
    // Upload cancels and deletes in the order they came, under the lock: "cancel upload id",
    // "delete id on main" or "delete id on worker".
    QStringList steps;
    FakeCloudSync &sync() const;
    // The row's content into the mirror, and the row cached.
    void cache(const QString &id);
    // The cached copy counts as edited since its last sync, or as in step again (the row's
    // sync date against the copy's time); nothing for a row without a copy.
    void setEdited(const QString &id, bool edited);
    // The folder counts as on the device: the mirror holds it and nothing needs to come down.
    void setFolderCached(const QString &id);
    // The pending download: brings the content into the mirror and calls back with the
    // entity (none when `passBackNone`), or fails it with an error of that code.
    bool finishDownload(bool passBackNone = false);
    bool failDownload(int code);
    bool downloadPending() const { return bool(m_completion); }
    QYLEntityFilePtr entityOf(const Row &row) const;
    QString mirror() const { return m_mirror.path(); }
    // Puts the row into another folder under a name (the server's move, as the next sync lists it).
    void placeRow(const QString &id, const QString &parentID, const QString &name);

    int fullSyncs = 0;
    int idLookups = 0;
    int cancels = 0;

private:
    const QYLDocumentType m_type;
    // The row's copy in the mirror (its cloud path there) as the sync records one.
    void recordCopy(Row &row, bool edited);
    mutable std::recursive_mutex m_lock;
    QTemporaryDir m_mirror;
    QHash<QString, Row> m_rows;
    QYLEntityFilePtr m_downloading;
    DownloadCompletion m_completion;
    DownloadProgress m_progress;
};
