/*
 * Turns the database rows of one cloud account into file entities, records library changes through
 * the account's sync manager and starts syncs. The service wrapper says whether someone is signed
 * in, while the sync manager gives access to the database, so lookups go through accountManager()
 * and database() and check for null. The sync manager is made once the wrapper reports an
 * authorized account, in the constructor or after sign-in, and stays after an unlink.
 * Saved-document notifications, network changes and most operations end in a sync, which needs
 * isSetup() to hold.
 */
#include "sync/QYLCloudFileManagerImpl.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "platform/DispatchQueue.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "store/QYLCloudFile.h"
#include "store/QYLFavoriteManager.h"
#include "store/QYLRecentManager.h"
#include "store/QYLThumbnailQueue.h"
#include "sync/QYLCManagerImpl.h"
#include <QDir>
#include <QFileInfo>

namespace {

// A local static is built on first use, and its initialization is thread-safe, so the lock is
// ready even for a call made during static start-up. It guards testFactory().
std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

QYLCloudFileManagerImpl::ServiceFactory &testFactory()
{
    static QYLCloudFileManagerImpl::ServiceFactory factory;
    return factory;
}

// The value an entity carries when it has no colour tag: a gray colour without components.
QYLColor noTag() { return QYLColor::fromComponents(QYLColor::Model::Gray, {}); }

// Decides whether a colour means "remove the tag". An invalid colour does; otherwise alpha must be
// 0, the components before the last must be 0 and the model must not be CMYK. A fully transparent
// red is therefore still stored as a tag.
bool isClearColor(const QYLColor &c)
{
    if (!c.isValid()) return true;
    if (c.alpha() != 0) return false;
    const QList<qreal> components = c.components();
    // The last component is left out, and an empty list runs the loop zero times because the index
    // type is signed.
    for (qsizetype i = 0; i + 1 < components.size(); ++i)
        if (components.at(i) != 0) return false;
    return c.model() != QYLColor::Model::CMYK;
}

} // namespace

// Affects wrappers made from now on; those already made stay. An empty function brings back each
// store's own factory.
void QYLCloudFileManagerImpl::setServiceFactoryForTesting(ServiceFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    testFactory() = std::move(factory);
}

QYLCloudFileManagerImpl::QYLCloudFileManagerImpl(QYLCloudFileManager *owner, int cloudType,
                                                 QYLDocumentType documentType, QString cloudName,
                                                 ServiceFactory serviceFactory,
                                                 std::function<void(std::shared_ptr<QYLCManager>)> installManager,
                                                 std::function<bool()> mayBeSignedIn)
    : m_owner(owner), m_cloudType(cloudType), m_documentType(documentType), m_cloudName(std::move(cloudName)),
      m_serviceFactory(std::move(serviceFactory)), m_installManager(std::move(installManager)),
      m_mayBeSignedIn(std::move(mayBeSignedIn))
{
    bool testing = false;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        testing = bool(testFactory());
    }
    // With a test factory set, the wrapper is made without asking m_mayBeSignedIn. If that
    // callback says no, m_service stays null until ensureService() or unlinkCloudService() makes
    // it.
    if (testing || !m_mayBeSignedIn || m_mayBeSignedIn()) m_service = makeService();
    // The stored flag means "first sync done", so it is inverted here: a missing key reads as
    // false and gives a first-time sync.
    m_firstTimeSync.store(!UserDefaults::standard().boolForKey(m_cloudName));
    if (isSetup()) makeAccountManager();
    // The callback captures this, so the token must be kept and removed in the destructor.
    m_savedToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("kQYLPDFDocumentDidSaved"), {},
        [this](const QYLNotification &n) { documentDidSaved(n.object.toString()); });
    // This connection has no context object, so Qt will not break it when the store goes away; the
    // destructor has to.
    m_reachability = QObject::connect(&Reachability::shared(), &Reachability::reachabilityChanged,
                                      [this](Reachability::Status) { performFullSync(); });
}

QYLCloudFileManagerImpl::~QYLCloudFileManagerImpl()
{
    // Both sources of callbacks into this object are cut before the members are destroyed, and the
    // wrapper loses its delegate pointer for the same reason.
    NotificationCenter::defaultCenter().removeObserver(m_savedToken);
    QObject::disconnect(m_reachability);
    if (m_service) m_service->setDelegate(nullptr);
}

std::unique_ptr<VUQCloudServicesManager> QYLCloudFileManagerImpl::makeService()
{
    // The factory is copied under the lock and run after its release, so slow work, or a factory
    // that sets the test factory itself, does not run into the non-recursive mutex.
    ServiceFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = testFactory();
    }
    // A store without a service of its own stays without one.
    if (!factory || !m_serviceFactory) factory = m_serviceFactory;
    std::unique_ptr<VUQCloudServicesManager> service = factory ? factory() : nullptr;
    if (service) service->setDelegate(this);
    return service;
}

void QYLCloudFileManagerImpl::ensureService()
{
    if (!m_service) m_service = makeService();
}

// Requires m_service, which is dereferenced unchecked: call it only after isSetup() has returned
// true.
void QYLCloudFileManagerImpl::makeAccountManager()
{
    QYLError error;
    std::shared_ptr<QYLCManagerImpl> manager = QYLCManagerImpl::create(m_cloudType, m_service->userID(), &error);
    {
        // The lock covers just the pointer swap. m_installManager runs outside it, so the owner
        // may call accountManager() from there without a deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_manager = manager;
    }
    if (m_installManager) m_installManager(manager);
}

// Hands out a shared copy, so a caller's manager stays alive even if a new sign-in replaces
// m_manager meanwhile. Callers take it once and keep it for the whole operation.
std::shared_ptr<QYLCManagerImpl> QYLCloudFileManagerImpl::accountManager() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_manager;
}

std::shared_ptr<QYLCDatabase> QYLCloudFileManagerImpl::database() const
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    return manager ? manager->getCloudDatabase() : nullptr;
}

bool QYLCloudFileManagerImpl::isSetup() const { return m_service && m_service->isAuthorized(); }

QString QYLCloudFileManagerImpl::ownerDisplayName() const { return m_service ? m_service->ownerDisplayName() : QString(); }

// The completion is stored before authorization starts, because the delegate callbacks look for it
// in m_setupCompleteBlock. m_mayBeSignedIn is not asked here: a user signing in needs the wrapper
// whatever is stored.
void QYLCloudFileManagerImpl::setupFileManagerWithCompletionHandle(const QYLFileManager::SetupCompletion &completion)
{
    m_setupCompleteBlock = completion;
    ensureService();
    // The sign-in runs in the system browser, which needs no presenter.
    if (m_service) m_service->authorizeInViewController(nullptr);
}

void QYLCloudFileManagerImpl::cloudServicesManagerDidEndAuthorizing(VUQCloudServicesManager *)
{
    // The block is taken out before it is called, so it runs once and may itself start another
    // setup without its new block being wiped. It runs before the new account manager exists.
    if (const QYLFileManager::SetupCompletion done = std::exchange(m_setupCompleteBlock, {})) done(QUrl(), QYLError());
    if (!isSetup()) return;
    makeAccountManager();
    // Set before the sync starts, so that firstSyncEnded() finds the flag and records the end of
    // this account's first sync.
    m_firstTimeSync.store(true);
    performFullSync();
}

void QYLCloudFileManagerImpl::cloudServicesManagerDidErrorWhenAuthorizing(VUQCloudServicesManager *, const QYLError &error)
{
    // The block stays stored here, so a later end of authorizing still reports through it.
    if (m_setupCompleteBlock) m_setupCompleteBlock(QUrl(), error);
}

// Signs the account out and clears what the app remembers of it. The sync manager is logged out
// but remains in m_manager, which is why performFullSync() checks isSetup() as well.
void QYLCloudFileManagerImpl::unlinkCloudService()
{
    QYLThumbnailQueue::shareQueue().removeAllCachedThumbnail();
    // A wrapper held back at construction is made now, since the unlinking goes through it.
    ensureService();
    if (m_service) {
        m_service->unlinkAutorizedAccount();
        // The old wrapper is detached before its replacement, so it cannot call back while being
        // torn down.
        m_service->setDelegate(nullptr);
    }
    m_service = makeService();
    if (const std::shared_ptr<QYLCManagerImpl> manager = accountManager()) manager->logout();
    m_firstTimeSync.store(true);
    QYLRecentManager::shareInstance().clearRecentFileWithType(m_documentType);
    QYLFavoriteManager::shareInstance().clearFavoriteWithDocumentType(m_documentType);
    // Also clears the stored flag, so after a restart the constructor again treats the next sync
    // as the first.
    UserDefaults::standard().setBool(m_cloudName, false);
    // Posted last, so observers find the wrapper replaced and the recents and favourites already
    // cleared.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLCloudFileManageDidUnlink),
                                             NotificationCenter::objectFor(m_owner));
}

void QYLCloudFileManagerImpl::firstSyncEnded()
{
    // The atomic exchange lets one caller through per first sync; later or concurrent calls return
    // without writing the setting.
    if (!m_firstTimeSync.exchange(false)) return;
    UserDefaults::standard().setBool(m_cloudName, true);
}

// ---- rows and entities ----------------------------------------------------------------------

QString QYLCloudFileManagerImpl::getFileCachePath(const QString &fileID) const
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    const std::shared_ptr<QYLCDatabase> db = database();
    if (!manager || !db) return QString();
    // The two parts are joined as they are, with no separator added.
    return manager->getCacheDataRootPath() + db->getCurrentFilePath(fileID);
}

QYLEntityFilePtr QYLCloudFileManagerImpl::rootEntity() const
{
    auto root = std::make_shared<QYLCloudFile>(QStringLiteral("/"), true);
    root->setFileID(QStringLiteral("/"));
    root->setFileName(QStringLiteral("/"));
    root->setSyncState(0);
    root->setDocumentType(m_documentType);
    return root;
}

QYLEntityFilePtr QYLCloudFileManagerImpl::fileWithPath(const QString &path) const
{
    // A null path means the root, while an empty but non-null one matches nothing.
    // getFileItemByCloudPath() differs: it gives the root for both.
    if (path.isNull() || path == QLatin1String("/")) return rootEntity();
    if (path.isEmpty()) return nullptr;
    const std::shared_ptr<QYLCDatabase> db = database();
    const QYLCFileItemPtr row = db ? db->getFileByCloudPath(path) : nullptr;
    return row ? fileWithCloudItem(*row) : nullptr;
}

QYLEntityFilePtr QYLCloudFileManagerImpl::getFileItemByCloudPath(const QString &path) const
{
    if (path.isEmpty()) return rootEntity();
    return fileWithPath(path);
}

QYLEntityFilePtr QYLCloudFileManagerImpl::fileWithLocalPath(const QString &localPath) const
{
    // A path with no file on disk is answered without asking the database.
    if (localPath.isEmpty() || !QFileInfo::exists(localPath)) return nullptr;
    const std::shared_ptr<QYLCDatabase> db = database();
    const QYLCFileItemPtr row = db ? db->getFileItemByCacheDataPath(localPath) : nullptr;
    return row ? fileWithCloudItem(*row) : nullptr;
}

QYLEntityFilePtr QYLCloudFileManagerImpl::fileWithCloudItem(const QYLCFileItem &row) const
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    // Without a manager, or when it gives an empty path, the file ID serves as the entity's path.
    const QString path = manager ? manager->getFilePathInCloud(row.fileID) : row.fileID;
    auto entity = std::make_shared<QYLCloudFile>(path.isEmpty() ? row.fileID : path, row.isDirectory);
    entity->setFileName(row.name);
    entity->setFileID(row.fileID);
    entity->setLastModified(row.getRealModifiedDate());
    entity->setLocalFilePath(row.cacheDataPath);
    entity->setDocumentType(m_documentType);
    entity->setSyncState(syncStateForFileItem(&row));
    entity->setTotalBytes(row.size);
    entity->setParentID(row.parentID);
    entity->setRev(row.revision);
    // The tag is packed as 0xRRGGBB, and values below 1 mean none. For example 0xFF8000 gives red
    // 255/255 = 1.0, green 128/255 ≈ 0.502 and blue 0, with alpha fixed at 1.
    entity->setColoredTag(row.colorTag < 1 ? noTag()
                                           : QYLColor::rgb(((row.colorTag >> 16) & 255) / 255.0,
                                                           ((row.colorTag >> 8) & 255) / 255.0,
                                                           (row.colorTag & 255) / 255.0, 1.0));
    return entity;
}

QYLCFileItemPtr QYLCloudFileManagerImpl::getFileItemByFileID(const QString &fileID) const
{
    const std::shared_ptr<QYLCDatabase> db = database();
    return db ? db->getFileItemByID(fileID) : nullptr;
}

// Gives 3 for a file with local changes or syncStatus 2, 2 for one in the cloud with cached data,
// 1 for one in the cloud without it, and 0 for the rest, including folders and a null row. Changes
// are tested first, so an edited cached file gives 3, not 2.
qint64 QYLCloudFileManagerImpl::syncStateForFileItem(const QYLCFileItem *row)
{
    if (!row || row->isDirectory) return 0;
    if (row->hasChanged() || row->syncStatus == 2) return 3;
    if (row->alreadyInTheCloud()) return row->hasCacheData() ? 2 : 1;
    return 0;
}

qint64 QYLCloudFileManagerImpl::syncStateForFileID(const QString &fileID) const
{
    if (fileID.isEmpty()) return 0;
    const QYLCFileItemPtr row = getFileItemByFileID(fileID);
    return syncStateForFileItem(row.get());
}

void QYLCloudFileManagerImpl::updateSyncStateForFile(QYLEntityFile &file) const
{
    file.setSyncState(syncStateForFileID(file.fileID()));
}

QYLEntityFileList QYLCloudFileManagerImpl::listFiles(const QString &folderID) const
{
    QYLEntityFileList out;
    const std::shared_ptr<QYLCDatabase> db = database();
    if (!db || folderID.isEmpty()) return out;
    for (const QYLCFileItemPtr &row : db->getFilesByParentID(folderID, false))
        if (row) out.push_back(fileWithCloudItem(*row));
    return out;
}

bool QYLCloudFileManagerImpl::fileHasSameName(const QString &name, const QString &folderID) const
{
    const std::shared_ptr<QYLCDatabase> db = database();
    return db && db->getFileItemByParentIDAndFileName(folderID, name);
}

bool QYLCloudFileManagerImpl::needDownloadContentOfFile(const QYLEntityFile &file) const
{
    const QYLCFileItemPtr row = getFileItemByFileID(file.fileID());
    // A file without a row counts as needing a download.
    return !row || !row->hasCacheData();
}

qint64 QYLCloudFileManagerImpl::pendingChangeCount() const
{
    const std::shared_ptr<QYLCDatabase> db = database();
    if (!db) return 0;
    qint64 count = 0;
    // Status 1 or 2 counts for folders too, but hasChanged() is asked of files only. A file with
    // status 2 that has also changed adds one, not two.
    for (const QYLCFileItemPtr &row : db->getAllFiles())
        if (row && (row->syncStatus == 1 || row->syncStatus == 2 || (!row->isDirectory && row->hasChanged()))) ++count;
    return count;
}

// ---- operations -----------------------------------------------------------------------------

bool QYLCloudFileManagerImpl::deleteFileWithFileID(const QString &fileID)
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    const QYLCFileItemPtr row = getFileItemByFileID(fileID);
    if (!manager || !row) return true;
    // Built before the row is marked, so the notification carries the path as it was before the
    // deletion.
    const QYLEntityFilePtr entity = fileWithCloudItem(*row);
    manager->markFileWillBeDeleted(fileID);
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFileManagerDirectoryContentChangedNotification"),
                                             NotificationCenter::objectFor(m_owner),
                                             {{QStringLiteral("Path"), entity->path()}});
    return true;
}

void QYLCloudFileManagerImpl::deleteFile(const QYLEntityFilePtr &file, const QYLCloudFileManager::EntityCompletion &completion)
{
    if (const std::shared_ptr<QYLCManagerImpl> manager = accountManager(); manager && file)
        manager->markFileWillBeDeleted(file->fileID());
    // Called with an empty error even if nothing was marked, and before the thumbnail is dropped
    // and the sync starts.
    if (completion) completion(file, QYLError());
    if (file) QYLThumbnailQueue::shareQueue().removeCachedThumbnailAtPath(file->readingPath());
    performFullSync();
}

void QYLCloudFileManagerImpl::renameFile(const QYLEntityFilePtr &file, const QString &name,
                                         const QYLCloudFileManager::EntityCompletion &completion)
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    if (manager && file) {
        // The manager returns the name it settled on, which is what the entity takes. An empty
        // result leaves the entity's name alone, and the completion still runs.
        QString newName = manager->renameFile(file->fileID(), name);
        if (!newName.isEmpty()) {
            if (file->isDirectory()) {
                // For a folder, a name that splits into two parts leaves the entity with the first
                // part only.
                const auto parts = QYLCManagerImpl::splitFileName(newName);
                if (!parts.second.isEmpty()) newName = parts.first;
            }
            file->setFileName(newName);
        }
    }
    if (completion) completion(file, QYLError());
    performFullSync();
}

QYLEntityFilePtr QYLCloudFileManagerImpl::addNewFolder(const QString &name, const QString &parentID)
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    const QYLCFileItemPtr row = manager ? manager->addNewFolder(name, parentID) : nullptr;
    return row ? fileWithCloudItem(*row) : nullptr;
}

void QYLCloudFileManagerImpl::addNewFileFromPath(const QString &sourcePath, const QString &name,
                                                 const QYLEntityFilePtr &folder,
                                                 const QYLCloudFileManager::EntityCompletion &completion)
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    // No folder means the account's root, whose ID is "/".
    const QString parentID = folder ? folder->fileID() : QStringLiteral("/");
    const QYLCFileItemPtr row = manager ? manager->addNewFile(sourcePath, name, parentID) : nullptr;
    if (completion) completion(row ? fileWithCloudItem(*row) : nullptr, QYLError());
    performFullSync();
}

QYLEntityFilePtr QYLCloudFileManagerImpl::importFolderFromPath(const QString &sourcePath, const QYLEntityFilePtr &folder)
{
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    if (!manager) return nullptr;
    // The new folder comes first because its ID is the parent of everything below. sourcePath must
    // not end in a slash, as QFileInfo::fileName() would then be empty.
    const QYLEntityFilePtr made =
        addNewFolder(QFileInfo(sourcePath).fileName(), folder ? folder->fileID() : QStringLiteral("/"));
    if (!made) return nullptr;
    const QFileInfoList entries =
        QDir(sourcePath).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Links are not followed: one to a folder above would import without end.
        if (entry.fileName().startsWith(QLatin1Char('.')) || entry.isSymLink()) continue;
        // isDir() and isFile() look through links, so the link test has to come before them.
        // Entries that are neither, such as pipes, are skipped. A subfolder that cannot be made
        // does not stop the others.
        if (entry.isDir())
            importFolderFromPath(entry.filePath(), made);
        else if (entry.isFile())
            manager->addNewFile(entry.filePath(), entry.fileName(), made->fileID());
    }
    return made;
}

bool QYLCloudFileManagerImpl::setColoredTag(const QYLColor &color, QYLEntityFile &file)
{
    const std::shared_ptr<QYLCDatabase> db = database();
    if (isClearColor(color)) {
        // -1 is below 1, so both readers of the tag take it as none.
        if (db) db->setColorTag(-1, file.fileID());
        file.setColoredTag(noTag());
        return true;
    }
    if (db) db->setColorTag(qint64(QYLPDFOSKitAdditions::qylpdf_hexValue(color)), file.fileID());
    file.setColoredTag(color);
    return true;
}

QYLColor QYLCloudFileManagerImpl::coloredTagForFileAtPath(QYLEntityFile &file) const
{
    const std::shared_ptr<QYLCDatabase> db = database();
    // The lookup goes by file ID, not path. The result is also written to the entity, which is
    // thereby refreshed.
    const qint64 v = db ? db->colorTagForFileWithID(file.fileID()) : -1;
    const QYLColor tag = v < 1 ? noTag()
                               : QYLColor::rgb(((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, 1.0);
    file.setColoredTag(tag);
    return tag;
}

void QYLCloudFileManagerImpl::performFullSync()
{
    // A signed-out store keeps its sync manager, which must not sync for whoever is signed in.
    if (!isSetup()) return;
    if (const std::shared_ptr<QYLCManagerImpl> manager = accountManager()) manager->performSyncWithCloud();
}

void QYLCloudFileManagerImpl::manualPerformFullSync()
{
    if (const std::shared_ptr<QYLCManagerImpl> manager = accountManager()) manager->manualPerformFullSync();
}

void QYLCloudFileManagerImpl::documentDidSaved(const QString &path)
{
    using VUQStringExtension::standardizedPath;
    const std::shared_ptr<QYLCManagerImpl> manager = accountManager();
    if (!manager || path.isEmpty() || !isSetup()) return;
    const QString root = manager->getCacheDataRootPath();
    if (root.isEmpty()) return;
    const QString saved = standardizedPath(path);
    const QString mirror = standardizedPath(root);
    // The slash keeps sibling folders out: with a mirror at /data/m, /data/m/a.pdf passes and
    // /data/m2/a.pdf does not.
    if (saved != mirror && !saved.startsWith(mirror + QLatin1Char('/'))) return;
    // The queued block holds the manager weakly and does not capture this, so either may be gone
    // by the time it runs.
    const std::weak_ptr<QYLCManagerImpl> weak = manager;
    dispatchMainAsync([weak] {
        const std::shared_ptr<QYLCManagerImpl> account = weak.lock();
        if (!account) return;
        // The earlier state is restored rather than simply locking again, so polling that was
        // unlocked before stays unlocked.
        const bool locked = account->isLockChangesPolling();
        account->lockChangesPolling(false);
        account->performSyncWithCloud();
        account->lockChangesPolling(locked);
    });
}
