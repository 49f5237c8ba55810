/*
 * Builds the sync side of one account, decides when it may run, and clears it at sign-out.
 * create() checks the user ID before setup() asks for any path, and setup() then makes the front
 * object, the mirror folder and the database. The front object is shared and gets a bare pointer
 * to its manager, so the destructor has to tell it that the manager is gone.
 */
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include "sync/QYLCDropboxSyncImpl.h"
#include "store/QYLDocumentType.h"
#include "platform/QYLLocalized.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "sync/QYLCDatabaseImpl.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

std::shared_ptr<QYLCManagerImpl> QYLCManagerImpl::create(int cloudType, const QString &userID, QYLError *error)
{
    // The user ID becomes a folder name: one that leads anywhere else is no account.
    if (!isUsableUserID(userID)) {
        QYLError::set(error, QYLError(QStringLiteral("com.qylantha.cloud_error"), -1,
                                      QYLLocalized(QString::fromLatin1(kUnusableAccountMessage))));
        return nullptr;
    }
    std::shared_ptr<QYLCManagerImpl> manager(new QYLCManagerImpl(cloudType));
    // The ID has to be set before setup(), which asks for the account's folder and database paths.
    manager->setUserID(userID);
    manager->setup();
    return manager;
}

QYLCManagerImpl::~QYLCManagerImpl()
{
    if (const auto sync = std::dynamic_pointer_cast<QYLCSyncImpl>(m_syncManager)) sync->cloudManagerGone();
    if (m_dropboxDatabase) m_dropboxDatabase->close();
}

void QYLCManagerImpl::setup()
{
    m_lockChangesPolling.store(false);
    if (cloudType() == QYLCloudTypeDropbox) m_syncManager = std::make_shared<QYLCDropboxSyncImpl>(this);
    else m_syncManager = std::make_shared<QYLCSyncImpl>(this);
    m_enableManualFullSync.store(false);
    const QString mirror = getCacheDataRootPath();
    if (!mirror.isEmpty()) QDir().mkpath(mirror);
    const QString path = getCloudDatabasePath();
    // Without a path a plain QYLCDatabase stands in, so callers still get an object after setup().
    m_dropboxDatabase = path.isEmpty() ? std::make_shared<QYLCDatabase>()
                                       : std::static_pointer_cast<QYLCDatabase>(std::make_shared<QYLCDatabaseImpl>(path, cloudType()));
}

bool QYLCManagerImpl::isAuthen() const
{
    const std::shared_ptr<QYLFileManager> store = QYLFileManagerProvider::fileManagerWithType(getDocumentType());
    return store && store->isSetup();
}

bool QYLCManagerImpl::isSyncEnable()
{
    // The exchange uses the request up: the first call answers yes even without a network, the
    // next goes through the checks below. Ask once per sync.
    if (m_enableManualFullSync.exchange(false)) return true;
    const Reachability::Status network = Reachability::shared().currentReachabilityStatus();
    if (network == Reachability::Status::NotReachable) return false;
    const qint64 option = UserDefaults::standard().integerForKey(QStringLiteral("QYLSyncOption"));
    if (option == 0) return false;
    if (option == 1 && network == Reachability::Status::ReachableViaWWAN) return false;
    return true;
}

void QYLCManagerImpl::performSyncWithCloud()
{
    if (!isAuthen() || isLockChangesPolling()) return;
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->performFullSyncRequestWithCloud();
}

void QYLCManagerImpl::logout()
{
    // The sync is told to stop before the rows and files it works on are removed.
    cancelSyncInProgress();
    if (m_dropboxDatabase) m_dropboxDatabase->clearAllData();
    deleteAllCacheData(getCacheDataRootPath());
}

void QYLCManagerImpl::deleteAllCacheData(const QString &folder)
{
    // QDir takes an empty path as the current directory, whose contents would otherwise be
    // removed.
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    if (!dir.exists()) return;
    // System also lists broken links, and NoDotAndDotDot keeps the walk from reaching the parent
    // folder.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link goes, never what it points to.
        if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
        else QFile::remove(entry.filePath());
    }
}
