/*
 * Derives an account's places on disk from its cloud type and user ID, and passes sync requests on
 * to the account's front object. The disk paths start at getAccountFolderPathWithCloudType, which
 * answers empty for an unusable type or ID; the mirror and database paths pass that emptiness on.
 * Requests go through the virtual syncManager() and getCloudDatabase(), so a subclass returning
 * its own objects redirects them without overriding each forwarder. One mutex guards the user ID
 * and the recorded lock calls.
 */
#include "store/QYLCManager.h"
#include "platform/AppPaths.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLDocumentType.h"
#include "store/QYLFileManagerProvider.h"

QYLCManager::QYLCManager(int cloudType) : m_cloudType(cloudType) {}

qint64 QYLCManager::getDocumentType() const
{
    // The two numberings do not run in parallel (9 gives 6, but 10 gives 5), so a fixed offset
    // cannot replace the switch.
    switch (m_cloudType) {
    case QYLCloudTypeDropbox: return QYLDocumentTypeDropbox;
    case QYLCloudTypeGoogleDrive: return QYLDocumentTypeGoogleDrive;
    case QYLCloudTypeOneDrive: return QYLDocumentTypeOneDrive;
    case QYLCloudTypeBox: return QYLDocumentTypeBox;
    default: return QYLDocumentTypeUnassigned;
    }
}

QString QYLCManager::userID() const
{
    // Returns a copy made under the lock. The mutex is not recursive, so code already holding it
    // must not call this or anything that builds a path.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userID;
}

void QYLCManager::setUserID(const QString &userID)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userID = userID;
}

bool QYLCManager::isUsableUserID(const QString &user)
{
    // With ".." the account folder would resolve to the caches folder itself, and "a/b" would add
    // a level to the tree.
    return !user.isEmpty() && user != QLatin1String(".") && user != QLatin1String("..") &&
           !user.contains(QLatin1Char('/')) && !user.contains(QChar(0));
}

QString QYLCManager::getAccountFolderPathWithCloudType(int cloudType) const
{
    const char *folder = nullptr;
    switch (cloudType) {
    case QYLCloudTypeDropbox: folder = "Dropbox"; break;
    case QYLCloudTypeGoogleDrive: folder = "GoogleDrive"; break;
    // OneDrive's folder on disk is "SkyDrive"; another name here would no longer find mirrors and
    // databases already stored there.
    case QYLCloudTypeOneDrive: folder = "SkyDrive"; break;
    case QYLCloudTypeBox: folder = "Box"; break;
    default: return QString();
    }
    const QString user = userID();
    // A user ID names one folder; anything that would lead elsewhere is no account.
    if (!isUsableUserID(user)) return QString();
    return AppPaths::caches() + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + user;
}

QString QYLCManager::getCacheDataRootPathWithCloudType(int cloudType) const
{
    const QString account = getAccountFolderPathWithCloudType(cloudType);
    // Empty stays empty: appending regardless would give "/Documents", a path at the root of the
    // disk.
    return account.isEmpty() ? QString() : account + QStringLiteral("/Documents");
}

QString QYLCManager::getCloudDatabasePath() const
{
    const QString account = getAccountFolderPathWithCloudType(m_cloudType);
    return account.isEmpty() ? QString() : account + QStringLiteral("/CloudDB.sqlite");
}

QString QYLCManager::getFilePathInCloud(const QString &fileID) const
{
    switch (m_cloudType) {
    case QYLCloudTypeGoogleDrive: {
        // Drive IDs are not paths, so the path comes from the database; without one the answer is
        // the top, "/".
        const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
        return database ? database->getCurrentFilePath(fileID) : QStringLiteral("/");
    }
    case QYLCloudTypeDropbox:
    case QYLCloudTypeOneDrive:
    case QYLCloudTypeBox: return fileID;
    default: return QString();
    }
}

QString QYLCManager::getFileCacheDataPath(const QString &cloudPath) const
{
    const QString root = getCacheDataRootPath();
    // Joined without a separator, so cloudPath must begin with "/": "/a/b.pdf" ends up as
    // "…/Documents/a/b.pdf".
    return root.isEmpty() ? QString() : root + cloudPath;
}

int QYLCManager::getCloudTypeByFileCachePath(const QString &path) const
{
    for (int type : {QYLCloudTypeDropbox, QYLCloudTypeGoogleDrive, QYLCloudTypeBox, QYLCloudTypeOneDrive}) {
        const QString root = getCacheDataRootPathWithCloudType(type);
        // Every string starts with an empty one, so without the isEmpty test an unusable user ID
        // would match the first type for any path.
        if (!root.isEmpty() && path.startsWith(root)) return type;
    }
    return 0;
}

QString QYLCManager::formatParentID(const QString &parentID) const
{
    if (parentID.isEmpty()) return QStringLiteral("/");
    // Formatting twice changes nothing: "/Docs" becomes "/Docs/", and "/Docs/" stays as it is.
    if (m_cloudType == QYLCloudTypeDropbox && !parentID.endsWith(QLatin1Char('/'))) return parentID + QLatin1Char('/');
    return parentID;
}

std::shared_ptr<QYLCDatabase> QYLCManager::getCloudDatabase() const { return m_database; }

std::shared_ptr<QYLCSync> QYLCManager::syncManager() const { return m_sync; }

void QYLCManager::manualPerformFullSync()
{
    // Set before the sync is asked for, so that an isSyncEnable consulted during that call already
    // finds the request.
    m_enableManualFullSync.store(true);
    performSyncWithCloud();
}

bool QYLCManager::isSyncInProgress() const
{
    // The local shared_ptr keeps the front object alive through the call, even if a subclass swaps
    // it meanwhile.
    const std::shared_ptr<QYLCSync> sync = syncManager();
    return sync && sync->isSyncInProgress();
}

void QYLCManager::cancelSyncInProgress()
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->cancelSyncInProgress();
}

void QYLCManager::cancelDownloadInProgress()
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->cancelDownloadInProgress();
}

void QYLCManager::cancelUploadInProgressForFileID(const QString &fileID)
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->cancelUploadInProgressForFileID(fileID);
}

void QYLCManager::performLongPollRequest()
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->performLongPollRequest();
}

void QYLCManager::performDownloadFileRequestWithCloud(const QYLCFileItemPtr &row)
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->performDownloadFileRequestWithCloud(row);
}

void QYLCManager::performDownloadFolderRequestWithCloud(const QYLCFileItemPtr &folder)
{
    if (const std::shared_ptr<QYLCSync> sync = syncManager()) sync->performDownloadFolderRequestWithCloud(folder);
}

QList<QVariantMap> QYLCManager::listSupportCloud()
{
    return {
        {{QStringLiteral("Name"), QStringLiteral("Dropbox")},
         {QStringLiteral("Type"), QYLDocumentTypeDropbox},
         {QStringLiteral("Icon"), QStringLiteral("dropbox_icon")}},
        {{QStringLiteral("Name"), QStringLiteral("Google Drive")},
         {QStringLiteral("Type"), QYLDocumentTypeGoogleDrive},
         {QStringLiteral("Icon"), QStringLiteral("google_drive_icon")}},
    };
}

void QYLCManager::performFullSyncForAllCloud()
{
    for (const QVariantMap &cloud : listSupportCloud()) {
        // "Type" holds a document type, not a cloud type, and that is the number passed to the
        // provider here.
        const std::shared_ptr<QYLFileManager> manager =
            QYLFileManagerProvider::fileManagerWithType(cloud.value(QStringLiteral("Type")).toLongLong());
        if (!manager || !manager->isSetup()) continue;
        // A store that is not a QYLCloudFileManager gives a null cast and is passed over.
        if (auto *store = dynamic_cast<QYLCloudFileManager *>(manager.get())) store->performFullSync();
    }
}

bool QYLCManager::isAuthen() const
{
    // Counted before the check, so calls made while nobody is signed in count too.
    ++m_isAuthenCalls;
    return !userID().isEmpty();
}

void QYLCManager::lockChangesPolling(bool lock)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lockCalls.push_back(lock);
}

std::vector<bool> QYLCManager::lockChangesPollingCalls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lockCalls;
}
