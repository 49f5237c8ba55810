#include "sync/QYLCDropboxSyncImpl.h"
#include "platform/DispatchQueue.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxOperations.h"
#include <QCoreApplication>
#include <QThread>

QString QYLCDropboxSyncImpl::joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder == QLatin1String("/")) return QLatin1Char('/') + name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QYLCBaseOperationPtr QYLCDropboxSyncImpl::makeFullSyncOperation()
{
    return std::make_shared<QYLCDropboxFullSyncOperation>(shared_from_this());
}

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
        QObject::connect(operation.get(), &QYLCBaseOperation::isFinishedChanged, operation.get(),
                         [keep, worked, done](bool) {
                             if (done) done(worked());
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
    moveFileOnServer(joinPath(parentID, name), parentID, newName, std::move(done));
}
