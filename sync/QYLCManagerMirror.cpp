// The account manager's operations on the mirror: new, copied, moved, overwritten, renamed and
// deleted items become rows waiting for the next sync, with their local copies placed in or
// removed from the mirror folder.
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCServerFileOperation.h"
#include "store/QYLCloudFile.h"
#include "store/QYLDocumentType.h"
#include "store/QYLThumbnailQueue.h"
#include "sync/QYLCManagerImpl.h"
#include "sync/QYLCSyncImpl.h"
#include "sync/QYLPathAccessQueue.h"
#include "sync/QYLSyncPresenter.h"
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex &copierMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or written only while copierMutex() is held.
QYLCManagerImpl::FileCopier &copierSlot()
{
    static QYLCManagerImpl::FileCopier copier;
    return copier;
}

// A path with a name appended as one more component.
QString joinPath(const QString &path, const QString &name)
{
    if (path.endsWith(QLatin1Char('/'))) return path + name;
    return path + QLatin1Char('/') + name;
}

// stat follows links, so a link to a regular file counts as a file; a folder, a missing path and
// an empty one do not.
bool isFile(const QString &path)
{
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing file and an empty one both give 0, so callers test isFile first.
qint64 fileSize(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return qint64(st.st_size);
}

// Ends when the operations queued before it have ended: the queue is serial.
class QueueEndMarker : public AsyncOperation {
public:
    explicit QueueEndMarker(std::function<void()> reached) : m_reached(std::move(reached)) {}

protected:
    void start() override
    {
        // The callback runs while this marker is still on the queue and has yet to finish, so it
        // must not destroy the queue directly.
        m_reached();
        finish();
    }

private:
    std::function<void()> m_reached;
};

constexpr const char *kRenameNeedsUploadAutoSyncOff =
    "Renaming this file requires uploading it back to the server as this file has been downloaded. Since the "
    "Automatic Sync setting is disabled, this file will be renamed at the server side only when you perform a "
    "manual sync, or enable the Automatic Sync setting.";
constexpr const char *kRenameNeedsUploadOnCellular =
    "Renaming this file requires uploading it back to the server as this file has been downloaded. Since the "
    "Automatic Sync setting is not allow on cellular connection, this file will be renamed at the server side "
    "only when you connect to a WiFi connection.";

} // namespace

// ---- helpers --------------------------------------------------------------------------------

void QYLCManagerImpl::setFileCopierForTesting(FileCopier copier)
{
    std::lock_guard<std::mutex> lock(copierMutex());
    copierSlot() = std::move(copier);
}

bool QYLCManagerImpl::copyIntoMirror(const QString &from, const QString &to)
{
    // The copier is taken out under the lock and called without it, so a long copy holds up nobody
    // and a copier may itself set another one.
    FileCopier copier;
    {
        std::lock_guard<std::mutex> lock(copierMutex());
        copier = copierSlot();
    }
    if (copier) return copier(from, to);
    // QFile::copy refuses an existing target, which is why callers remove a leftover file or
    // choose a new path first.
    return QFile::copy(from, to);
}

QPair<QString, QString> QYLCManagerImpl::splitFileName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" splits into "a.tar" and "gz". "notes" (no dot, -1), ".profile" (dot at 0) and
    // "draft." (dot at the end) stay whole with an empty extension.
    if (dot <= 0 || dot == name.size() - 1) return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

qint64 QYLCManagerImpl::modificationSeconds(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return qint64(st.st_mtim.tv_sec);
}

qint64 QYLCManagerImpl::touchNow(const QString &path)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; the seconds beside it are then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(now);
    // No fraction, so the file's time and the seconds returned are the same number.
    times[1].tv_nsec = 0;
    if (!path.isEmpty()) ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    // The clock's value is returned even when the file's time could not be set; callers that need
    // the file's real time read modificationSeconds afterwards.
    return now;
}

QString QYLCManagerImpl::newCachePath(const QString &extension) const
{
    // A front object of another kind, such as one installed by a test, gives an empty path, which
    // callers take as no place for a copy.
    const auto sync = std::dynamic_pointer_cast<QYLCSyncImpl>(syncManager());
    return sync ? sync->generateFileCachePathWithExtension(extension) : QString();
}

// ---- names ----------------------------------------------------------------------------------

QString QYLCManagerImpl::validateFileName(const QString &parentID, const QString &fileName, bool isDirectory) const
{
    // Names are compared in lower case and only against rows of the same kind, so a folder "Scan"
    // does not block a file "Scan". Without a database nothing is taken and the name comes back
    // unchanged.
    QSet<QString> taken;
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (database) {
        for (const QYLCFileItemPtr &row : database->getFilesByParentID(parentID, true))
            if (row && row->isDirectory == isDirectory) taken.insert(row->name.toLower());
    }
    if (!taken.contains(fileName.toLower())) return fileName;
    // A folder's name is never split: a second "v1.2" becomes "v1.2 1", not "v1 1.2".
    const auto [base, extension] = isDirectory ? QPair<QString, QString>(fileName, QString()) : splitFileName(fileName);
    // With "scan.pdf" and "Scan 1.pdf" taken, "Scan.pdf" tries "Scan 1.pdf" and then returns "Scan
    // 2.pdf". The loop ends because each number gives a new candidate and the taken names are
    // finite. A number already in the name is not counted on: a taken "Scan 1.pdf" gives "Scan 1
    // 1.pdf".
    for (int n = 1;; ++n) {
        QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
        if (!taken.contains(candidate.toLower())) return candidate;
    }
}

// ---- new rows -------------------------------------------------------------------------------

QYLCFileItemPtr QYLCManagerImpl::addNewFile(const QString &sourcePath, const QString &fileName, const QString &parentID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return nullptr;
    auto item = std::make_shared<QYLCFileItem>();
    // The free name is settled first, because the FileID and the extension of the mirror path are
    // both built from it.
    item->name = validateFileName(parentID, fileName, false);
    item->fileID = joinPath(getFilePathInCloud(parentID), item->name);
    item->parentID = parentID;
    item->isDirectory = false;
    // Status 2 marks an item waiting for its first upload; deleteLocalCopyProcess relies on it to
    // know that the cloud holds no copy.
    item->syncStatus = 2;
    item->cacheDataPath = newCachePath(splitFileName(item->name).second);
    if (!item->cacheDataPath.isEmpty()) {
        if (QFileInfo::exists(item->cacheDataPath)) QFile::remove(item->cacheDataPath);
        // The result is not looked at here. The row is written either way, and a caller that needs
        // the copy checks for the file, as renameFile does.
        if (!sourcePath.isEmpty()) copyIntoMirror(sourcePath, item->cacheDataPath);
    }
    if (isFile(item->cacheDataPath)) {
        // The time is set before it is read back, so syncDate equals the copy's own time. A
        // syncDate earlier than the file's time is how copyOverride marks a row as changed.
        touchNow(item->cacheDataPath);
        item->size = fileSize(item->cacheDataPath);
        item->syncDate = modificationSeconds(item->cacheDataPath);
    }
    database->addNewFileItem(*item);
    return item;
}

QYLCFileItemPtr QYLCManagerImpl::exportNewFile(const QString &path, const QString &fileName, const QString &parentID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return nullptr;
    // An empty parent means the top, so "a.pdf" gets the FileID "/a.pdf".
    const QString parent = parentID.isEmpty() ? QStringLiteral("/") : parentID;
    auto item = std::make_shared<QYLCFileItem>();
    item->name = validateFileName(parent, fileName, false);
    item->fileID = joinPath(parent, item->name);
    item->parentID = parent;
    // The file is not copied: the one at `path` becomes the row's local copy, and the methods here
    // that drop a row's copy will remove that very file.
    item->cacheDataPath = path;
    item->syncStatus = 2;
    if (isFile(path)) {
        touchNow(path);
        item->size = fileSize(path);
        item->syncDate = modificationSeconds(path);
    }
    database->addNewFileItem(*item);
    // Asked for after the row is written, so that the sync can find it. When the account is not
    // authorised or syncing is locked this does nothing, and the row waits for a later sync.
    performSyncWithCloud();
    return item;
}

QYLCFileItemPtr QYLCManagerImpl::addNewFolder(const QString &name, const QString &parentID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return nullptr;
    auto item = std::make_shared<QYLCFileItem>();
    item->name = validateFileName(parentID, name, true);
    item->fileID = joinPath(getFilePathInCloud(parentID), item->name);
    item->parentID = parentID;
    item->isDirectory = true;
    item->cacheDataPath = QStringLiteral("");
    item->syncStatus = 2;
    // A folder has no local file whose time could be read, so the clock gives its date.
    item->modifiedDate = QDateTime::currentSecsSinceEpoch();
    database->addNewFileItem(*item);
    return item;
}

// ---- rename ---------------------------------------------------------------------------------

QString QYLCManagerImpl::renameFile(const QString &fileID, const QString &newName)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    const QYLCFileItemPtr row = database ? database->getFileItemByID(fileID) : nullptr;
    if (!row) return QString();

    if (!row->isDirectory && row->hasCacheData()) {
        // The file goes up again under its new name, and the old one is deleted in the cloud.
        const QYLCFileItemPtr renamed = addNewFile(row->cacheDataPath, newName, row->parentID);
        // addNewFile writes its row even when the copy failed, so the row alone proves nothing;
        // the file itself has to be there before the old one may go.
        if (!renamed || !isFile(renamed->cacheDataPath)) {
            // The copy did not land: the old row and its copy (with any local edits) stay.
            if (renamed) {
                // The new row goes too, or it would wait for an upload with no file behind it.
                database->deleteFileWithID(renamed->fileID);
                if (!renamed->cacheDataPath.isEmpty()) QFile::remove(renamed->cacheDataPath);
            }
            return row->name;
        }
        // The cover has to move before the old row is marked, since markFileWillBeDeleted removes
        // the old copy together with any cover still stored for it.
        QYLThumbnailQueue::shareQueue().moveCachedThumbnailFromPDFPath(row->cacheDataPath, renamed->cacheDataPath);
        markFileWillBeDeleted(row->fileID);

        // The setting is read directly because isSyncEnable() would use up a waiting manual
        // request. The cases match its refusals: 0 holds the upload back everywhere, 1 only on a
        // cellular connection.
        const qint64 option = UserDefaults::standard().integerForKey(QStringLiteral("QYLSyncOption"));
        const bool cellular = Reachability::shared().currentReachabilityStatus() == Reachability::Status::ReachableViaWWAN;
        if (option == 0)
            QYLSyncPresenter::presentAlert(QString(), QYLLocalized(kRenameNeedsUploadAutoSyncOff));
        else if (option == 1 && cellular)
            QYLSyncPresenter::presentAlert(QString(), QYLLocalized(kRenameNeedsUploadOnCellular));
        // May differ from the name asked for, as addNewFile numbers a name that is taken.
        return renamed->name;
    }

    // A folder, or a file only in the cloud: the cloud renames it now.
    const QString name = validateFileName(row->parentID, newName, row->isDirectory);
    QYLCloudFile entity;
    entity.setFileName(name);
    entity.setFileID(row->fileID);
    entity.setParentID(row->parentID);
    entity.setIsDirectory(row->isDirectory);
    // A successful move removed the row (the next sync brings the item back under its new
    // name); the name is written by the row's ID, so only a row still there changes.
    const auto writeName = [database, row, name]() {
        // Works on a copy of the row. The closure holds the database and the row by shared
        // pointer, because startCloudMove may run it after this method has returned.
        QYLCFileItem renamed = *row;
        renamed.name = name;
        database->updateFileItemData(renamed);
    };
    if (QYLPathAccessQueue()->isCurrent()) {
        // The full syncs wait on this queue from the main thread: it never waits for the main
        // thread, the name follows once the move has ended.
        startCloudMove(entity.fileID(), entity.parentID(), entity.fileName(), writeName);
        return name;
    }
    // Returns only once the move has ended, so the name is written after the cloud step and not
    // during it.
    runCloudMove(entity.fileID(), entity.parentID(), entity.fileName());
    writeName();
    return name;
}

std::shared_ptr<AsyncOperation> QYLCManagerImpl::makeCloudMove(const QString &fileID, const QString &parentID,
                                                               const QString &name) const
{
    const std::shared_ptr<QYLCSync> sync = syncManager();
    // No front object, like a cloud type not listed below, means no cloud step: both callers then
    // carry on at once and only the local row is written.
    if (!sync) return nullptr;
    if (cloudType() == QYLCloudTypeGoogleDrive)
        return std::make_shared<QYLCGoogleDriveMoveFileOperation>(sync, fileID, parentID, name);
    if (cloudType() == QYLCloudTypeDropbox) return std::make_shared<QYLCDropboxMoveFileOperation>(sync, fileID, parentID, name);
    return nullptr;
}

void QYLCManagerImpl::startCloudMove(const QString &fileID, const QString &parentID, const QString &name,
                                     std::function<void()> ended)
{
    const std::shared_ptr<AsyncOperation> move = makeCloudMove(fileID, parentID, name);
    if (!move) {
        // With nothing to move, `ended` runs right here on the caller's thread. It must not be
        // skipped, since runCloudMove may be blocked until it is called.
        ended();
        return;
    }
    // A shared holder for a queue that is created and destroyed on the main thread. The marker's
    // closure holds the holder, which holds the queue, which holds the marker; this circle keeps
    // the queue alive until the reset breaks it.
    auto queue = std::make_shared<std::unique_ptr<AsyncOperationQueue>>();
    dispatchMainAsync([queue, move, ended]() {
        *queue = std::make_unique<AsyncOperationQueue>();
        (*queue)->addOperation(move);
        (*queue)->addOperation(std::make_shared<QueueEndMarker>([queue, ended]() {
            // Reached whether or not the move worked: the marker knows only that the operation
            // queued before it has ended.
            ended();
            // The queue goes once the marker has returned.
            dispatchMainAsync([queue]() { queue->reset(); });
        }));
    });
}

void QYLCManagerImpl::runCloudMove(const QString &fileID, const QString &parentID, const QString &name)
{
    const std::shared_ptr<AsyncOperation> move = makeCloudMove(fileID, parentID, name);
    if (!move) return;

    // The main thread must not simply block, since a move needs it to run; an event loop waits
    // instead.
    if (isMainThread()) {
        // A queue of its own; the screens stay alive while the cloud answers.
        AsyncOperationQueue queue;
        QEventLoop loop;
        bool ended = false;
        queue.addOperation(move);
        queue.addOperation(std::make_shared<QueueEndMarker>([&]() {
            ended = true;
            loop.quit();
        }));
        // Both operations may have ended inside addOperation. quit() has no effect on a loop that
        // is not yet running, so exec() would then never return; the flag catches that case.
        if (!ended) loop.exec();
        return;
    }
    // Off the main thread the queue lives there, and this thread waits without an event loop.
    auto reached = std::make_shared<std::promise<void>>();
    // The promise is shared because the callback that fulfils it runs on another thread and holds
    // its own reference to it.
    std::future<void> ended = reached->get_future();
    // startCloudMove makes an operation of its own; the one made above only showed that there is
    // something to run.
    startCloudMove(fileID, parentID, name, [reached]() { reached->set_value(); });
    // This blocks until the main thread has run the move, so the main thread must not be waiting
    // for the calling thread. That is why renameFile does not come here from the path-access
    // queue.
    ended.wait();
}

// ---- copy, move and overwrite into the account ----------------------------------------------

void QYLCManagerImpl::copyOverride(const QString &fileName, const QString &filePath, const QString &parentID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    const QYLCFileItemPtr row = database ? database->getFileItemByParentIDAndFileName(parentID, fileName) : nullptr;
    // Overwriting needs an existing row of that name; without one nothing is copied and no row is
    // made.
    if (!row) return;
    if (row->hasCacheData()) {
        // The new content arrives beside the copy and then takes its place, so a failed copy
        // leaves the old copy as it was.
        const QString target = row->cacheDataPath;
        const QString arriving = newCachePath(splitFileName(row->name).second);
        if (!arriving.isEmpty() && copyIntoMirror(filePath, arriving)) {
            // rename() replaces the target in one step, so a reader sees either the old or the new
            // content, never half of it. When it fails the old copy is untouched and only the
            // arriving file is removed.
            if (::rename(QFile::encodeName(arriving).constData(), QFile::encodeName(target).constData()) != 0)
                QFile::remove(arriving);
        } else if (!arriving.isEmpty()) {
            // A failed copy can leave part of a file behind.
            QFile::remove(arriving);
        }
    } else {
        // A new path of the mirror: the cloud path is made of names (a Drive title may hold
        // ".." or "/") and is no safe place.
        const QString target = newCachePath(splitFileName(row->name).second);
        if (!target.isEmpty()) {
            // The plain file copy does not overwrite, so a leftover at this path has to go first.
            if (QFileInfo::exists(target)) QFile::remove(target);
            copyIntoMirror(filePath, target);
            row->cacheDataPath = target;
        }
    }
    // One second before the copy's time: the row counts as changed and goes up at the next
    // sync; its status stays.
    const qint64 now = isFile(row->cacheDataPath) ? touchNow(row->cacheDataPath) : QDateTime::currentSecsSinceEpoch();
    // With the copy touched at second 1000, syncDate becomes 999, earlier than the file's own
    // time. Without a file the clock stands in for that time.
    row->syncDate = (isFile(row->cacheDataPath) ? modificationSeconds(row->cacheDataPath) : now) - 1;
    database->updateFileItemData(*row);
    // The cover is made again, since the one stored for this path shows the old content.
    if (!row->cacheDataPath.isEmpty()) QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(row->cacheDataPath);
}

void QYLCManagerImpl::copyFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override)
{
    if (override) {
        copyOverride(fileName, filePath, parentID);
        return;
    }
    // The source stays a file of its own with its own cover, so the copy gets a newly made one;
    // moveFile hands the source's cover over instead.
    const QYLCFileItemPtr row = addNewFile(filePath, fileName, parentID);
    if (row && !row->cacheDataPath.isEmpty())
        QYLThumbnailQueue::shareQueue().enqueueThumbnailGenerationForFileAtPath(row->cacheDataPath);
}

void QYLCManagerImpl::moveFile(const QString &fileName, const QString &filePath, const QString &parentID, bool override)
{
    if (override) {
        copyOverride(fileName, filePath, parentID);
        return;
    }
    const QYLCFileItemPtr row = addNewFile(filePath, fileName, parentID);
    // The source path is still needed as the key of the cover, so the caller may remove the file
    // but the cover is looked up by its old path here.
    if (row && !row->cacheDataPath.isEmpty())
        QYLThumbnailQueue::shareQueue().moveCachedThumbnailFromPDFPath(filePath, row->cacheDataPath);
}

// ---- deleting -------------------------------------------------------------------------------

void QYLCManagerImpl::deleteFileCacheData(const QString &path)
{
    // An empty path, as in a folder's row, a missing file and a directory all end here, and no
    // cover is removed for them.
    if (!isFile(path)) return;
    QFile::remove(path);
    QYLThumbnailQueue::shareQueue().removeCachedThumbnailAtPath(path);
}

void QYLCManagerImpl::markFileWillBeDeleted(const QString &fileID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return;
    // The row is marked and not removed, because the next sync needs it to know what to delete in
    // the cloud; only the local copy goes now.
    database->markDeleteFile(fileID);
    if (const QYLCFileItemPtr row = database->getFileItemByID(fileID)) deleteFileCacheData(row->cacheDataPath);
}

void QYLCManagerImpl::deleteLocalCopy(const QString &fileID)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (const QYLCFileItemPtr row = database ? database->getFileItemByID(fileID) : nullptr) deleteLocalCopyProcess(*row);
}

void QYLCManagerImpl::deleteLocalCopyProcess(const QYLCFileItem &row)
{
    // One set serves the whole walk, so a folder reached a second time by another way is
    // recognised.
    QSet<QString> seen;
    deleteLocalCopyProcess(row, seen);
}

void QYLCManagerImpl::deleteLocalCopyProcess(const QYLCFileItem &row, QSet<QString> &seen)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return;
    if (row.isDirectory) {
        // A cycle of parents in the rows ends the walk.
        if (seen.contains(row.fileID.toLower())) return;
        seen.insert(row.fileID.toLower());
        // Rows waiting for deletion are left out here, unlike in deleteFileInLocal, which passes
        // true to take them as well.
        for (const QYLCFileItemPtr &child : database->getFilesByParentID(row.fileID, false))
            if (child) deleteLocalCopyProcess(*child, seen);
        return;
    }
    // A file only in the cloud has nothing to free, so its row is not rewritten.
    if (!row.hasCacheData()) return;
    // The caller's row is const and keeps its old path; only this copy of it changes and is
    // written back.
    QYLCFileItem changed = row;
    QFile::remove(changed.cacheDataPath);
    QYLThumbnailQueue::shareQueue().removeCachedThumbnailAtPath(changed.cacheDataPath);
    changed.cacheDataPath = QStringLiteral("");
    if (changed.syncStatus == 2) {
        // No cloud copy to keep: the row has nothing left to upload.
        database->updateFileItemData(changed);
        database->markDeleteFile(changed.fileID);
    } else {
        // The status is kept, so the file remains listed as an item of the cloud without a local
        // copy.
        database->updateFileItemData(changed);
    }
}

void QYLCManagerImpl::deleteFileInLocal(const QYLCFileItem &row)
{
    const std::shared_ptr<QYLCDatabase> database = getCloudDatabase();
    if (!database) return;
    if (row.isDirectory) {
        // Every row below goes with its copy: the cloud holds none of it any more, and a row
        // left deeper down would be pushed back up.
        QList<QString> folders{row.fileID};
        // The set starts with the folder itself, so a row below that names it as a child is
        // skipped and the walk ends even when parents form a circle.
        QSet<QString> seen{row.fileID.toLower()};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeFirst();
            for (const QYLCFileItemPtr &child : database->getFilesByParentID(folder, true)) {
                if (!child || seen.contains(child->fileID.toLower())) continue;
                seen.insert(child->fileID.toLower());
                if (child->isDirectory) folders.append(child->fileID);
                database->deleteFileWithID(child->fileID);
                // The row is already deleted, but `child` still holds the path of its copy.
                deleteFileCacheData(child->cacheDataPath);
            }
        }
    }
    // Reached for files and folders alike: the loop above removes only what lies below, and the
    // item's own row goes last.
    database->deleteFileWithChild(row);
    deleteFileCacheData(row.cacheDataPath);
}
