#pragma once
// The base of the cloud-backed managers (one per mirrored account): a local manager rooted at
// the account's mirror, with the account's sync manager. Until the cloud services arrive its
// listing answers nothing, and the managers are not set up.
#include "store/QYLCFileItem.h"
#include "store/QYLLocalFileManager.h"
#include <functional>

class QYLCManager;

class QYLCloudFileManager : public QYLLocalFileManager {
public:
    explicit QYLCloudFileManager(int cloudType = 0);
    // With the account's sync manager given (an account's own, with its database).
    QYLCloudFileManager(int cloudType, std::shared_ptr<QYLCManager> cloudManager);

    bool isCloudType() const override { return true; }
    // 7 Dropbox, 8 Google Drive; 0 for the common base.
    int cloudType() const { return m_cloudType; }
    // The account's sync manager.
    std::shared_ptr<QYLCManager> getCloudManager() const { return m_cloudManager; }
    // The account's mirror root; none without an account.
    QUrl documentDirectoryURL() const override;
    // The folder's children from the account's sync database (folder identifier, "/" the
    // root): none yet.
    QYLEntityFileList listFiles(const QString &folder, int type, int sortOrder) const override;
    using QYLFileManager::listFiles;
    // The same listing answered later on the main thread (an account lists over the network);
    // none for a folder it cannot list.
    virtual void listFilesWithCompletion(const QString &folder, int sortOrder,
                                         const std::function<void(const QYLEntityFileList &)> &completion) const;
    // The sync database's row of an identifier; none while no account is set up.
    virtual QYLCFileItemPtr getFileItemByFileID(const QString &fileID) const;
    // The entity of a cloud path ("/" the root); none while no account is set up.
    virtual QYLEntityFilePtr getFileItemByCloudPath(const QString &cloudPath) const;
    // Marks the row of the FileID for deletion and removes its cached copy; false while no
    // account is set up (there is no row).
    bool deleteFileWithFileID(const QString &fileID, QYLError *error = nullptr) override;
    // Drops the cached copies of the entity's row (for a folder, of every row below it) and
    // their covers; the rows stay, except one still waiting for its first upload, which is
    // marked for deletion. The completion gets the entity and the outcome, at once on the
    // caller's thread; while no account is set up there is no row and the error says so.
    using LocalCopyCompletion = std::function<void(const QYLEntityFilePtr &, const QYLError &)>;
    virtual void deleteLocalCopy(const QYLEntityFilePtr &file, const LocalCopyCompletion &completion);
    // The mirror's steps of a copy or move into the account (folder: a FileID, "/" the root),
    // through the account's sync manager. None of them works while no account is set up.
    // A new row of the folder under a free name with a copy of the file's readable content,
    // waiting for upload, and its cover queued; a folder, a name the store refuses and a copy
    // that did not land (no row is left then) are refused.
    virtual bool copyFile(const QYLEntityFile &file, const QString &folderID);
    using QYLFileManager::copyFile;
    // The folder's row of the file's name takes the file's content once the copy is whole, and
    // counts as changed; a folder is refused, and so is a name without a row.
    virtual bool copyFileOverride(const QYLEntityFile &file, const QString &folderID);
    virtual bool moveFileOverride(const QYLEntityFile &file, const QString &folderID) { return copyFileOverride(file, folderID); }
    bool moveFile(QYLEntityFile &file, const QString &folder, QYLError *error = nullptr) override;
    QYLEntityFilePtr addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error = nullptr) override;
    // The name made unique among the folder's rows for a file or a folder (a taken name gets
    // a blank and a number); the name itself while no account is set up.
    virtual QString suggestFileName(const QString &name, const QString &folderID) const;
    virtual QString suggestFolderName(const QString &name, const QString &folderID) const;
    // Asks the account's sync manager for a full sync; nothing while sync is not set up.
    virtual void performFullSync() {}

    // The screens' roads that answer through a completion (entity, error), called once before
    // the call returns. Without an account each answers no entity and an error.
    using EntityCompletion = std::function<void(const QYLEntityFilePtr &entity, const QYLError &error)>;
    // Records the rename of the item in the account; the completion gets the renamed entity.
    virtual void renameFile(const QYLEntityFilePtr &file, const QString &name, const EntityCompletion &completion);
    using QYLFileManager::renameFile;
    // Records a new folder of that name in the folder (a FileID, "/" the root).
    virtual void addNewFolderWithName(const QString &name, const QString &parentID, const EntityCompletion &completion);
    // Records a new file with the content at `sourcePath` under `name` in the folder; with
    // `moving` the source goes, otherwise it stays.
    virtual void addNewFileFromPath(const QString &sourcePath, const QString &name, const QYLEntityFilePtr &folder,
                                    bool moving, const EntityCompletion &completion);

private:
    // A new row of the file's content in the folder, or none (nothing is left behind then).
    QYLCFileItemPtr addMirrorCopy(const QYLEntityFile &file, const QString &folderID);

    const int m_cloudType;
    std::shared_ptr<QYLCManager> m_cloudManager;
};
