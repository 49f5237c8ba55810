#pragma once
// The behaviour of a mirrored cloud account's store, shared by the Dropbox and the Google
// Drive managers, each of which holds one and forwards to it: the account's rows as
// entities, the library's file operations recorded through the account's sync manager, the
// sign-in and sign-out through the service wrapper, and the full syncs the store starts (after
// a change of the library, a sign-in, a change of the network and a save under the mirror).
//
// Until the account has a sync manager of its own (no sign-in), lookups and listings answer
// nothing and the operations change nothing. Calls complete before they return.
#include "CloudServicesManager/VUQCloudServicesManager.h"
#include "store/QYLCDatabase.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "platform/NotificationCenter.h"
#include <QMetaObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QYLCManagerImpl;
class QYLColor;

inline constexpr const char *kQYLCloudFileManageDidUnlink = "kQYLCloudFileManageDidUnlink";

class QYLCloudFileManagerImpl : public VUQCloudServicesManagerDelegate {
public:
    using ServiceFactory = std::function<std::unique_ptr<VUQCloudServicesManager>()>;
    // The owner is the store that holds this object; `installManager` puts a sync manager into
    // it. A factory of none makes a store that is never set up.
    QYLCloudFileManagerImpl(QYLCloudFileManager *owner, int cloudType, QYLDocumentType documentType,
                            QString cloudName, ServiceFactory serviceFactory,
                            std::function<void(std::shared_ptr<QYLCManager>)> installManager,
                            std::function<bool()> mayBeSignedIn = {});
    ~QYLCloudFileManagerImpl() override;

    // Tests: wrappers are made by this factory in place of the service's own while set (a
    // store without a service keeps none).
    static void setServiceFactoryForTesting(ServiceFactory factory);

    const QString &cloudName() const { return m_cloudName; }
    int cloudType() const { return m_cloudType; }
    VUQCloudServicesManager *serviceManager() const { return m_service.get(); }
    // The account's sync manager, none before the first sign-in.
    std::shared_ptr<QYLCManagerImpl> accountManager() const;

    bool isSetup() const;
    QString ownerDisplayName() const;
    void setupFileManagerWithCompletionHandle(const QYLFileManager::SetupCompletion &completion);
    void unlinkCloudService();
    bool isFirstTimeSync() const { return m_firstTimeSync.load(); }
    // A first full sync of the account has ended (the flag is cleared and remembered).
    void firstSyncEnded();

    // ---- rows and entities
    QString getFileCachePath(const QString &fileID) const;
    QYLEntityFilePtr rootEntity() const;
    QYLEntityFilePtr fileWithPath(const QString &path) const;
    QYLEntityFilePtr getFileItemByCloudPath(const QString &path) const;
    QYLEntityFilePtr fileWithLocalPath(const QString &localPath) const;
    QYLEntityFilePtr fileWithCloudItem(const QYLCFileItem &row) const;
    QYLCFileItemPtr getFileItemByFileID(const QString &fileID) const;
    static qint64 syncStateForFileItem(const QYLCFileItem *row);
    qint64 syncStateForFileID(const QString &fileID) const;
    void updateSyncStateForFile(QYLEntityFile &file) const;
    QYLEntityFileList listFiles(const QString &folderID) const;
    bool fileHasSameName(const QString &name, const QString &folderID) const;
    bool needDownloadContentOfFile(const QYLEntityFile &file) const;
    // Rows waiting to be pushed (deletions, uploads) and copies changed since their sync.
    qint64 pendingChangeCount() const;

    // ---- operations
    bool deleteFileWithFileID(const QString &fileID);
    void deleteFile(const QYLEntityFilePtr &file, const QYLCloudFileManager::EntityCompletion &completion);
    void renameFile(const QYLEntityFilePtr &file, const QString &name, const QYLCloudFileManager::EntityCompletion &completion);
    QYLEntityFilePtr addNewFolder(const QString &name, const QString &parentID);
    void addNewFileFromPath(const QString &sourcePath, const QString &name, const QYLEntityFilePtr &folder,
                            const QYLCloudFileManager::EntityCompletion &completion);
    // The folder's entries, links and hidden ones left out, into a new folder of the account.
    QYLEntityFilePtr importFolderFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder);
    bool setColoredTag(const QYLColor &color, QYLEntityFile &file);
    QYLColor coloredTagForFileAtPath(QYLEntityFile &file) const;
    void performFullSync();
    void manualPerformFullSync();
    // A document was saved at the path: under the mirror a full sync starts, even while
    // change polling is locked (the lock is put back).
    void documentDidSaved(const QString &path);

    void cloudServicesManagerDidEndAuthorizing(VUQCloudServicesManager *service) override;
    void cloudServicesManagerDidErrorWhenAuthorizing(VUQCloudServicesManager *service, const QYLError &error) override;

private:
    std::shared_ptr<QYLCDatabase> database() const;
    std::unique_ptr<VUQCloudServicesManager> makeService();
    // The wrapper, made now if it was held back.
    void ensureService();
    void makeAccountManager();

    QYLCloudFileManager *m_owner;
    const int m_cloudType;
    const QYLDocumentType m_documentType;
    const QString m_cloudName;
    ServiceFactory m_serviceFactory;
    std::function<void(std::shared_ptr<QYLCManager>)> m_installManager;
    // Whether a sign-in may be stored: while it says no the wrapper is not made (making it
    // reads the secret store), and the store is not set up.
    std::function<bool()> m_mayBeSignedIn;
    std::unique_ptr<VUQCloudServicesManager> m_service;
    mutable std::mutex m_mutex;
    std::shared_ptr<QYLCManagerImpl> m_manager;
    std::atomic<bool> m_firstTimeSync{true};
    QYLFileManager::SetupCompletion m_setupCompleteBlock;
    NotificationCenter::Token m_savedToken{};
    QMetaObject::Connection m_reachability;
};
