/*
 * Turns each request on a Dropbox account's items into one operation object and reports its end
 * through a callback. Copy, move, delete and download go through run(), which starts the operation
 * on the main thread and keeps it alive until it has finished; a rename is a move within the same
 * folder. The make functions only build an operation and leave starting it to their caller.
 * Running downloads are also listed by FileID under a mutex, which is how cancelDownload finds the
 * one to stop.
 */
#include "sync/QYLCDropboxSyncImpl.h"
#include "platform/DispatchQueue.h"
#include "sync/QYLCDropboxDownloadOperations.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxOperations.h"
#include <QCoreApplication>
#include <QThread>

QString QYLCDropboxSyncImpl::joinPath(const QString &folder, const QString &name)
{
    // Both "" and "/" stand for the top, so either gives "/a.pdf" for the name "a.pdf"; "/Docs"
    // and "/Docs/" both give "/Docs/a.pdf".
    if (folder.isEmpty() || folder == QLatin1String("/")) return QLatin1Char('/') + name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QYLCBaseOperationPtr QYLCDropboxSyncImpl::makeFullSyncOperation()
{
    return std::make_shared<QYLCDropboxFullSyncOperation>(shared_from_this());
}

QYLCBaseOperationPtr QYLCDropboxSyncImpl::makeDownloadFileOperation(const QYLCFileItemPtr &row)
{
    return std::make_shared<QYLCDropboxDownloadFileOperationImpl>(*row, row->fileID, shared_from_this(), false);
}

QYLCBaseOperationPtr QYLCDropboxSyncImpl::makeDownloadFolderOperation(const QYLCFileItemPtr &folder)
{
    return std::make_shared<QYLCDropboxDownloadFolderOperation>(*folder, shared_from_this(), false);
}

void QYLCDropboxSyncImpl::downloadFile(const QYLCFileItem &row, const QString &serverPath,
                                       std::function<void(bool ok, bool cancelled)> done)
{
    // Folder mode without a delegate: the caller hears of the end through `done` alone.
    const auto operation = std::make_shared<QYLCDropboxDownloadFileOperationImpl>(row, serverPath, shared_from_this(), true);
    {
        std::lock_guard<std::mutex> lock(m_downloadsMutex);
        // The map holds a weak pointer, so run() alone decides how long the operation lives. A
        // second download of the same FileID replaces the entry, and cancelDownload then reaches
        // only the newer one.
        m_downloads[row.fileID] = operation;
    }
    // The callbacks take a bare pointer because run() ties them to the operation itself; it stays
    // valid, since run() lets go only after `done` has been called.
    QYLCDropboxDownloadFileOperationImpl *raw = operation.get();
    const std::weak_ptr<QYLCSyncImpl> weakFront = shared_from_this();
    const QString fileID = row.fileID;
    run(operation, [raw] { return raw->succeeded(); },
        [raw, done, weakFront, fileID](bool ok) {
            const bool cancelled = raw->isCancelled();
            if (const auto front = std::static_pointer_cast<QYLCDropboxSyncImpl>(weakFront.lock())) {
                std::lock_guard<std::mutex> lock(front->m_downloadsMutex);
                const auto it = front->m_downloads.find(fileID);
                // The entry goes only while it still belongs to this operation. Erasing a newer
                // download's entry would leave that one impossible to cancel.
                if (it != front->m_downloads.end() && it->second.lock().get() == raw) front->m_downloads.erase(it);
            }
            // Cancelling wins over success: a download that completed although it was cancelled
            // reports ok false and cancelled true.
            if (done) done(ok && !cancelled, cancelled);
        });
}

void QYLCDropboxSyncImpl::cancelDownload(const QString &fileID)
{
    std::shared_ptr<QYLCBaseOperation> operation;
    {
        std::lock_guard<std::mutex> lock(m_downloadsMutex);
        const auto it = m_downloads.find(fileID);
        if (it != m_downloads.end()) operation = it->second.lock();
    }
    // Called with the mutex released: if cancelling ends the operation at once, its end callback
    // locks the same mutex, which is not recursive.
    if (operation) operation->cancel();
}

// A QObject can be moved only from the thread it lives in, hence the comparison with the current
// thread before moveToThread.
void QYLCDropboxSyncImpl::run(const QYLCBaseOperationPtr &operation, std::function<bool()> worked,
                              std::function<void(bool)> done)
{
    // Made on the caller's thread: it lives on the main thread, where it runs.
    if (QCoreApplication *application = QCoreApplication::instance();
        application && operation->thread() != application->thread() && operation->thread() == QThread::currentThread())
        operation->moveToThread(application->thread());
    dispatchMainAsync([operation, worked, done] {
        // The operation keeps itself until its end has been reported; then it goes.
        auto keep = std::make_shared<QYLCBaseOperationPtr>(operation);
        // Connected before start(), so an operation that ends inside start() is still reported.
        // The connection holds `keep`, which makes the operation own itself until the reset below
        // breaks that circle.
        QObject::connect(operation.get(), &QYLCBaseOperation::isFinishedChanged, operation.get(),
                         [keep, worked, done](bool) {
                             if (done) done(worked());
                             // Put off to a later turn of the main thread, because releasing the
                             // last reference here would destroy the operation while it is still
                             // emitting this signal.
                             dispatchMainAsync([keep] { keep->reset(); });
                         });
        operation->start();
    });
}

void QYLCDropboxSyncImpl::copyFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                           std::function<void(bool ok)> done)
{
    const auto operation = std::make_shared<QYLCDropboxCopyPathOperation>(shared_from_this(), fileID, joinPath(parentID, name));
    QYLCDropboxCopyPathOperation *raw = operation.get();
    // isFail() is true from construction, so an operation that ends before an answer clears it
    // counts as failed.
    run(operation, [raw] { return !raw->isFail(); }, std::move(done));
}

void QYLCDropboxSyncImpl::moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                           std::function<void(bool ok)> done)
{
    const auto operation = std::make_shared<QYLCDropboxMovePathOperation>(shared_from_this(), fileID, joinPath(parentID, name));
    QYLCDropboxMovePathOperation *raw = operation.get();
    run(operation, [raw] { return !raw->isFail(); }, std::move(done));
}

void QYLCDropboxSyncImpl::deleteFileOnServer(const QYLCFileItem &row, std::function<void(bool ok)> done)
{
    const auto operation = std::make_shared<QYLCDropboxDeletePathOperation>(shared_from_this(), row);
    QYLCDropboxDeletePathOperation *raw = operation.get();
    run(operation, [raw] { return !raw->isFail(); }, std::move(done));
}

void QYLCDropboxSyncImpl::renameFileOnServer(const QString &parentID, const QString &name, const QString &newName,
                                             std::function<void(bool ok)> done)
{
    // No FileID is given, so the path names the item: "a.pdf" in "/Docs" renamed to "b.pdf" is a
    // move from "/Docs/a.pdf" to "/Docs/b.pdf".
    moveFileOnServer(joinPath(parentID, name), parentID, newName, std::move(done));
}
