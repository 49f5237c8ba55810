#pragma once
// The sync manager of one signed-in account: it makes the account's folders, opens its sync
// database and makes its sync front object, decides whether a sync may push local changes
// now, starts syncs unless they are locked, and wipes the account's data at sign-out.
//
// Made only through create(), which refuses a user ID that is not one safe folder name, so
// every path of a manager lies inside its own account folder.
#include "store/QYLCManager.h"
#include "platform/AsyncOperationQueue.h"
#include "platform/QYLError.h"
#include <QPair>
#include <QSet>
#include <atomic>
#include <functional>

class QYLCManagerImpl : public QYLCManager {
public:
    // The refusal of a user ID that names no single folder (a localisation key).
    static constexpr const char *kUnusableAccountMessage =
        "The account could not be set up: the service sent an unusable account id.";

    // A manager for the cloud type and the account's user ID, set up; none with the error
    // when the user ID is not usable.
    static std::shared_ptr<QYLCManagerImpl> create(int cloudType, const QString &userID, QYLError *error = nullptr);
    ~QYLCManagerImpl() override;

    // Not locked, no manual request, a new front object, the account's folders and database.
    void setup();

    // The account's store is set up: its service is authorised.
    bool isAuthen() const override;
    // While locked (a document is open in the viewer) no sync starts.
    void lockChangesPolling(bool lock) override { m_lockChangesPolling.store(lock); }
    bool isLockChangesPolling() const { return m_lockChangesPolling.load(); }

    std::shared_ptr<QYLCDatabase> getCloudDatabase() const override { return m_dropboxDatabase; }
    std::shared_ptr<QYLCSync> syncManager() const override { return m_syncManager; }

    // In order: a manual request (consumed) -> yes; no network -> no; QYLSyncOption 0 -> no;
    // 1 on a cellular connection -> no; otherwise yes.
    bool isSyncEnable() override;
    // A full sync through the front object when the account is authorised and not locked.
    void performSyncWithCloud() override;
    // Cancels the sync, empties the database (version "1.4", no cursor) and the mirror folder.
    void logout() override;
    // Removes every item directly inside the folder with its contents (a link, not what it
    // points to); the folder stays. Failures are skipped.
    static void deleteAllCacheData(const QString &folder);

    // ---- the mirror's file operations (see QYLCManager). They run on the caller's thread;
    // failed copies, moves and removals of files are ignored, the rows are still written.
    QYLCFileItemPtr addNewFile(const QString &sourcePath, const QString &fileName, const QString &parentID) override;
    // Asks for a sync afterwards.
    QYLCFileItemPtr exportNewFile(const QString &path, const QString &fileName, const QString &parentID) override;
    QYLCFileItemPtr addNewFolder(const QString &name, const QString &parentID) override;
    // Rows waiting for deletion block their names too; a name without an extension gets none.
    QString validateFileName(const QString &parentID, const QString &fileName, bool isDirectory) const override;
    // A file with a local copy: a new row of the copy under the free new name waiting for
    // upload, the old row marked for deletion, the cover moved, and the user told when the
    // setting holds the upload back. When the copy did not land nothing changes and the old
    // name is the answer. Otherwise the item is moved in the cloud under the free name, on a
    // queue of its own, and the caller waits (on the main thread its event loop runs
    // meanwhile; on the path-access queue it does not wait, and the name follows the move's
    // end); the row, when the move left it, takes the name.
    QString renameFile(const QString &fileID, const QString &newName) override;
    void copyFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override) override;
    // The source file stays for the caller to remove; its cover moves to the new copy.
    void moveFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override) override;
    // The folder's row of that name takes the file's content and counts as changed (its status
    // kept); a row without a copy gets one at a new path of the mirror. Nothing without a row.
    void copyOverride(const QString &fileName, const QString &filePath, const QString &parentID) override;
    void markFileWillBeDeleted(const QString &fileID) override;
    void deleteLocalCopy(const QString &fileID) override;
    // Frees space: copies of files (for a folder, of every file below it) go, rows stay, except
    // files waiting for their first upload, which are marked for deletion.
    void deleteLocalCopyProcess(const QYLCFileItem &row) override;
    // The cloud deleted the item: its row and every row below it go, with their copies.
    void deleteFileInLocal(const QYLCFileItem &row) override;
    // Removes the file at the path and its cover.
    void deleteFileCacheData(const QString &path) override;

    // A name's base and extension (after the last dot, none for a leading or trailing dot).
    static QPair<QString, QString> splitFileName(const QString &name);
    // Whole seconds of a file's modification time; 0 without a file.
    static qint64 modificationSeconds(const QString &path);

    // ---- for tests
    // Copies into the mirror go through this in place of the plain file copy while set.
    using FileCopier = std::function<bool(const QString &from, const QString &to)>;
    static void setFileCopierForTesting(FileCopier copier);
    // A front object of the test's own in place of the account's (its cloud steps scripted).
    void installSyncManagerForTesting(std::shared_ptr<QYLCSync> sync) { m_syncManager = std::move(sync); }

private:
    // A new path in the mirror for the extension, from the front object.
    QString newCachePath(const QString &extension) const;
    // Copies a file into the mirror (through the test's copier while one is set).
    static bool copyIntoMirror(const QString &from, const QString &to);
    // Sets the file's modification time to now (whole seconds); answers the seconds.
    static qint64 touchNow(const QString &path);
    // The cloud's move of the item under a name into its folder; none for a cloud without one.
    std::shared_ptr<AsyncOperation> makeCloudMove(const QString &fileID, const QString &parentID, const QString &name) const;
    // Runs the cloud move of a rename on a queue of its own (on the main thread) and waits for
    // its end; startCloudMove only starts it, and `ended` runs on the main thread after it.
    void runCloudMove(const QString &fileID, const QString &parentID, const QString &name);
    void startCloudMove(const QString &fileID, const QString &parentID, const QString &name, std::function<void()> ended);
    void deleteLocalCopyProcess(const QYLCFileItem &row, QSet<QString> &seen);

    explicit QYLCManagerImpl(int cloudType) : QYLCManager(cloudType) {}

    std::atomic<bool> m_lockChangesPolling{false};
    std::shared_ptr<QYLCSync> m_syncManager;
    std::shared_ptr<QYLCDatabase> m_dropboxDatabase;
};
