/*
 * Turns calls on a library store into calls on a cloud implementation that is built on first use.
 * A subclass constructor hands makeImpl() its service factory; the first call to reach impl() runs
 * that recipe, and later calls get the same object. Adding a folder or file and renaming ask
 * accountManager() first and fall back to the library store when it is null, while the imports
 * have no such fallback. The implementation is given a pointer back to the store that owns it.
 */
#pragma once
// The mirrored accounts' own stores: QYLDropboxFileManagerImpl and
// QYLGoogleDriveFileManagerImpl, the store classes every caller holds, filled with the
// behaviour of QYLCloudFileManagerImpl, which each holds and forwards to. The launch installs
// their one instances into the provider (installCloudFileManagers). A store without a service
// wrapper (Google Drive, for now) is never set up.
//
// A cloud store runs no directory watcher: its root is the account, not a folder.
#include "platform/Reachability.h"
#include "store/QYLDropboxFileManager.h"
#include "store/QYLGoogleDriveFileManager.h"
#include "sync/QYLCloudFileManagerImpl.h"
#include "sync/QYLCManagerImpl.h"
#include <functional>
#include <mutex>

// Overrides the virtual methods of Store, so a caller that holds only a Store pointer still
// reaches the cloud behaviour. The once_flag member makes a forwarder impossible to copy, which
// m_make needs, because it captures this.
template <class Store> class QYLCloudFileManagerForwarder : public Store {
public:
    // Made on first use: the service wrapper reads the stored sign-in, which a launch must not
    // do before a screen asks for the store.
    QYLCloudFileManagerImpl &impl() const
    {
        // One thread builds while others wait, and if m_make throws, the next call tries again.
        // Nothing that runs during the making may call impl() on the same store, or it would wait
        // for itself.
        std::call_once(m_once, [this] { m_impl = m_make(); });
        return *m_impl;
    }

    bool isSetup() const override { return impl().isSetup(); }
    QString ownerDisplayName() const override { return impl().ownerDisplayName(); }
    void setupFileManagerWithCompletionHandle(const QYLFileManager::SetupCompletion &completion) override
    {
        impl().setupFileManagerWithCompletionHandle(completion);
    }
    void unlinkCloudService() { impl().unlinkCloudService(); }
    QString cloudName() const { return impl().cloudName(); }
    QString localRootPath() const { return Store::documentDirectoryURL().toLocalFile(); }
    QString getFileCachePath(const QString &fileID) const override { return impl().getFileCachePath(fileID); }
    bool needDownloadContentOfFile(const QYLEntityFile &file) const override { return impl().needDownloadContentOfFile(file); }
    QYLEntityFilePtr fileWithPath(const QString &path) const override { return impl().fileWithPath(path); }
    QYLEntityFilePtr fileWithLocalPath(const QString &path) const { return impl().fileWithLocalPath(path); }
    // The two integers are not passed on. Overriding one listFiles hides the base overloads, so
    // the using line brings them back.
    QYLEntityFileList listFiles(const QString &folder, int, int) const override { return impl().listFiles(folder); }
    using QYLFileManager::listFiles;
    bool fileHasSameName(const QString &name, const QString &folder) const override
    {
        return impl().fileHasSameName(name, folder);
    }
    QYLCFileItemPtr getFileItemByFileID(const QString &fileID) const override { return impl().getFileItemByFileID(fileID); }
    QYLEntityFilePtr getFileItemByCloudPath(const QString &path) const override { return impl().getFileItemByCloudPath(path); }
    qint64 syncStateForFileID(const QString &fileID) const { return impl().syncStateForFileID(fileID); }
    qint64 pendingChangeCount() const { return impl().pendingChangeCount(); }
    // An ID without a row changes nothing, posts nothing and still answers yes.
    bool deleteFileWithFileID(const QString &fileID, QYLError * = nullptr) override
    {
        return impl().deleteFileWithFileID(fileID);
    }
    void deleteFile(const QYLEntityFilePtr &file, const QYLCloudFileManager::EntityCompletion &completion)
    {
        impl().deleteFile(file, completion);
    }
    QYLEntityFilePtr addNewFolderWithName(const QString &name, const QString &parentID, QYLError *error = nullptr) override
    {
        // Only the fallback gets error. With an account manager it is left untouched, so the
        // returned pointer is all there is to judge by.
        if (!impl().accountManager()) return Store::addNewFolderWithName(name, parentID, error);
        return impl().addNewFolder(name, parentID);
    }
    void addNewFolderWithName(const QString &name, const QString &parentID,
                              const QYLCloudFileManager::EntityCompletion &completion) override
    {
        if (!impl().accountManager()) return Store::addNewFolderWithName(name, parentID, completion);
        const QYLEntityFilePtr folder = impl().addNewFolder(name, parentID);
        // The completion runs before the sync starts, so the caller has the folder first. It gets
        // a null error whatever addNewFolder() returned.
        if (completion) completion(folder, QYLError());
        impl().performFullSync();
    }
    void renameFile(const QYLEntityFilePtr &file, const QString &name,
                    const QYLCloudFileManager::EntityCompletion &completion) override
    {
        if (!impl().accountManager()) return Store::renameFile(file, name, completion);
        impl().renameFile(file, name, completion);
    }
    using QYLFileManager::renameFile;
    // The source stays in place whatever `moving` says.
    void addNewFileFromPath(const QString &sourcePath, const QString &name, const QYLEntityFilePtr &folder, bool,
                            const QYLCloudFileManager::EntityCompletion &completion) override
    {
        // The fallback is given false for moving, so it too is told to leave the source in place.
        if (!impl().accountManager()) return Store::addNewFileFromPath(sourcePath, name, folder, false, completion);
        impl().addNewFileFromPath(sourcePath, name, folder, completion);
    }
    void importFileFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder, const QString &fileName,
                            const QYLFileManager::ImportCompletion &completion, bool) override
    {
        // Captured by reference and read straight afterwards, so the inner completion has to run
        // before addNewFileFromPath() returns. Without an account manager nothing is imported and
        // the caller gets a null entity.
        QYLEntityFilePtr made;
        if (impl().accountManager())
            impl().addNewFileFromPath(sourcePath, fileName, folder,
                                       [&made](const QYLEntityFilePtr &entity, const QYLError &) { made = entity; });
        if (completion) completion(made);
    }
    using QYLFileManager::importFileFromPath;
    void importFolderFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder,
                              const QYLFileManager::ImportCompletion &completion) override
    {
        const QYLEntityFilePtr made = impl().importFolderFromPath(sourcePath, folder);
        if (completion) completion(made);
    }
    bool setColoredTag(const QYLColor &color, QYLEntityFile &file, QYLError * = nullptr) override
    {
        return impl().setColoredTag(color, file);
    }
    QYLColor coloredTagForFileAtPath(QYLEntityFile &file) const override { return impl().coloredTagForFileAtPath(file); }
    void performFullSync() override { impl().performFullSync(); }
    // Whether the internet is reachable now.
    bool hasInternet() const { return Reachability::shared().currentReachabilityStatus() != Reachability::Status::NotReachable; }
    bool isPushingChange() const
    {
        const auto manager = impl().accountManager();
        return manager && manager->isSyncInProgress();
    }
    void cancelPushingChange()
    {
        if (const auto manager = impl().accountManager()) manager->cancelSyncInProgress();
    }
    void manualPerformFullSync() { impl().manualPerformFullSync(); }
    void documentDidSaved(const QString &path) { impl().documentDidSaved(path); }

protected:
    // To be called in the subclass constructor: before it m_make is empty, and impl() would throw
    // bad_function_call. cloudType is not the document type: Dropbox passes 7 here but is
    // installed in the provider under 3, Google Drive passes 8 and is installed under 4.
    template <class Factory>
    void makeImpl(int cloudType, const QString &cloudName, Factory serviceFactory, std::function<bool()> mayBeSignedIn = {})
    {
        // Only stores the recipe; documentType() is asked when the recipe runs, not now.
        m_make = [this, cloudType, cloudName, serviceFactory, mayBeSignedIn]() {
            auto *self = const_cast<QYLCloudFileManagerForwarder *>(this);
            return std::make_unique<QYLCloudFileManagerImpl>(
                self, cloudType, self->documentType(), cloudName, serviceFactory,
                [self](std::shared_ptr<QYLCManager> manager) { self->setCloudManager(std::move(manager)); },
                mayBeSignedIn);
        };
    }
    // The library store's set-up without its watcher.
    void init() override { QYLFileManager::init(); }

private:
    std::function<std::unique_ptr<QYLCloudFileManagerImpl>()> m_make;
    mutable std::once_flag m_once;
    // Declared last and so destroyed first, while the Store part it was given a pointer to still
    // stands.
    mutable std::unique_ptr<QYLCloudFileManagerImpl> m_impl;
};

class QYLDropboxFileManagerImpl : public QYLCloudFileManagerForwarder<QYLDropboxFileManager> {
public:
    QYLDropboxFileManagerImpl();
    // The first call makes the instance. The pointer to it lives on the heap and is never deleted,
    // so the store's destructor does not run at exit.
    static std::shared_ptr<QYLDropboxFileManagerImpl> defaultManager();
};

class QYLGoogleDriveFileManagerImpl : public QYLCloudFileManagerForwarder<QYLGoogleDriveFileManager> {
public:
    QYLGoogleDriveFileManagerImpl();
    static std::shared_ptr<QYLGoogleDriveFileManagerImpl> defaultManager();
};

// Puts the accounts' own stores into the provider for document types 3 and 4.
void installCloudFileManagers();
