/*
 * Runs the requests of a sync by asking a maker for an operation and putting it on the queue for
 * its kind, or starting it directly in the case of the long poll. Cancels and queries work by
 * walking those queues, so an operation is tracked here only while it is on one. When the account
 * goes, its pointer is cleared and the queues are cancelled. The remaining methods build the paths
 * and copies that transfers use.
 */
#include "sync/QYLCSyncImpl.h"
#include "platform/AppPaths.h"
#include "store/QYLCManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace {

// Yields a random UUID as 36 characters of hex digits and hyphens, which is usable as a file name.
QString uniqueName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Answers null when the queued operation is of another type, so callers must test the result.
QYLCBaseOperationPtr asBaseOperation(const std::shared_ptr<AsyncOperation> &operation)
{
    return std::dynamic_pointer_cast<QYLCBaseOperation>(operation);
}

} // namespace

// The queues are made here and never replaced, which is why the other methods use them without a
// null test.
QYLCSyncImpl::QYLCSyncImpl(QYLCManager *cloudManager)
    : m_cloudManager(cloudManager),
      m_putOperationQueue(std::make_unique<AsyncOperationQueue>()),
      m_downloadOperationQueue(std::make_unique<AsyncOperationQueue>()),
      m_folderSyncQueue(std::make_unique<AsyncOperationQueue>())
{
}

QYLCSyncImpl::~QYLCSyncImpl()
{
    // Operations may be shared with other holders, so they are told to stop before the queues are
    // destroyed.
    cancelQueue(m_folderSyncQueue.get());
    cancelQueue(m_downloadOperationQueue.get());
    cancelQueue(m_putOperationQueue.get());
}

void QYLCSyncImpl::cloudManagerGone()
{
    // Cleared before the cancels, so an operation that asks for the account while it is being
    // cancelled already gets null.
    m_cloudManager.store(nullptr);
    cancelQueue(m_folderSyncQueue.get());
    cancelQueue(m_downloadOperationQueue.get());
    cancelQueue(m_putOperationQueue.get());
}

void QYLCSyncImpl::cancelQueue(AsyncOperationQueue *queue)
{
    for (const std::shared_ptr<AsyncOperation> &operation : queue->operations()) {
        if (const QYLCBaseOperationPtr base = asBaseOperation(operation))
            base->cancel();
        else
            operation->cancel();
    }
}

void QYLCSyncImpl::performFullSyncRequestWithCloud()
{
    QYLCSync::performFullSyncRequestWithCloud();
    for (const std::shared_ptr<AsyncOperation> &operation : m_folderSyncQueue->operations()) {
        const QYLCBaseOperationPtr base = asBaseOperation(operation);
        // Only a waiting operation is cancelled. With one sync running and one waiting, a further
        // request cancels the waiting one and queues its replacement behind the running one.
        if (base && !base->isExecuting() && !base->isFinished()) base->cancel();
    }
    // The waiting syncs are cancelled by now, so if the maker answers none, no replacement waits.
    if (const QYLCBaseOperationPtr fullSync = makeFullSyncOperation()) m_folderSyncQueue->addOperation(fullSync);
}

void QYLCSyncImpl::cancelUploadInProgressForFileID(const QString &fileID)
{
    for (const std::shared_ptr<AsyncOperation> &operation : m_putOperationQueue->operations()) {
        const QYLCBaseOperationPtr base = asBaseOperation(operation);
        // Operations of another type, or without a row, cannot be matched to a FileID and are
        // passed over.
        if (!base) continue;
        const QYLCFileItemPtr row = base->getFileItem();
        if (row && row->fileID == fileID) {
            base->cancel();
            return;
        }
    }
}

bool QYLCSyncImpl::isSyncInProgress() const
{
    // Any operation still on this queue counts, whatever its state, while full syncs below are
    // asked whether they finished. Downloads are not counted.
    if (m_putOperationQueue->operationCount() > 0) return true;
    for (const std::shared_ptr<AsyncOperation> &operation : m_folderSyncQueue->operations()) {
        const QYLCBaseOperationPtr base = asBaseOperation(operation);
        if (base ? !base->isFinished() : !operation->isFinished()) return true;
    }
    return false;
}

void QYLCSyncImpl::cancelSyncInProgress()
{
    cancelQueue(m_folderSyncQueue.get());
    cancelQueue(m_putOperationQueue.get());
    cancelQueue(m_downloadOperationQueue.get());
}

void QYLCSyncImpl::cancelDownloadInProgress()
{
    cancelQueue(m_downloadOperationQueue.get());
}

void QYLCSyncImpl::performLongPollRequest()
{
    // Being on no queue, the poll is not reached by the cancels here and does not count as a sync
    // in progress.
    if (const QYLCBaseOperationPtr poll = makeLongPollOperation()) poll->start();
}

void QYLCSyncImpl::performDownloadFileRequestWithCloud(const QYLCFileItemPtr &row)
{
    if (!row) return;
    if (const QYLCBaseOperationPtr download = makeDownloadFileOperation(row))
        m_downloadOperationQueue->addOperation(download);
}

void QYLCSyncImpl::performDownloadFolderRequestWithCloud(const QYLCFileItemPtr &folder)
{
    if (!folder) return;
    if (const QYLCBaseOperationPtr download = makeDownloadFolderOperation(folder))
        m_downloadOperationQueue->addOperation(download);
}

QString QYLCSyncImpl::tempDirectoryUnusedPath() const
{
    const QString folder = AppPaths::tmp();
    QDir().mkpath(folder);
    // Uniqueness rests on the random name; the folder is not searched for it.
    return QDir(folder).filePath(uniqueName());
}

QString QYLCSyncImpl::createTempUploadFile(const QString &path) const
{
    const QString copy = tempDirectoryUnusedPath();
    // A missing file, a folder or a failed copy leaves nothing at the returned path, so callers
    // learn the outcome by looking there.
    if (!path.isEmpty() && QFileInfo(path).isFile()) QFile::copy(path, copy);
    return copy;
}

void QYLCSyncImpl::deleteTempFile(const QString &path) const
{
    if (!path.isEmpty() && QFileInfo::exists(path)) QFile::remove(path);
}

QString QYLCSyncImpl::generateFileCachePathWithExtension(const QString &extension) const
{
    const QYLCManager *manager = getCloudManager();
    const QString root = manager ? manager->getCacheDataRootPath() : QString();
    // Tested before mkpath, so that without an account or root no folder is made and no relative
    // path is built.
    if (root.isEmpty()) return QString();
    QDir().mkpath(root);
    // The extension comes from a name the service gave: only a plain one is kept, so the
    // path stays one name inside the root.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    QString name = uniqueName();
    // For example "pdf" gives "<uuid>.pdf", while "tar.gz" or "a/b" fails the pattern and gives
    // the bare UUID.
    if (plain.match(extension).hasMatch()) name += QLatin1Char('.') + extension;
    return QDir(root).filePath(name);
}
