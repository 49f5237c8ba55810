/*
 * Runs one file's download through the sync object. start() passes on the row and server path with
 * a callback, which reports to the delegate and then calls finish(). Without a sync object,
 * start() does both at once.
 */
#include "store/QYLCDownloadFileOperation.h"
#include "store/QYLCSync.h"

QYLCDownloadFileOperation::QYLCDownloadFileOperation(const QYLCFileItem &row, const QString &serverPath,
                                                     std::shared_ptr<QYLCSync> sync, bool isDownloadFolder)
    : m_row(row), m_serverPath(serverPath), m_sync(std::move(sync)), m_isDownloadFolder(isDownloadFolder)
{
}

void QYLCDownloadFileOperation::cancelDownload()
{
    // Cancelling comes first, so an answer arriving during the sync object's call is not reported
    // as a failure.
    cancel();
    if (isExecuting() && m_sync) m_sync->cancelDownload(m_row.fileID);
}

void QYLCDownloadFileOperation::start()
{
    if (m_isDownloadFolder)
        if (const auto delegate = m_delegate.lock()) delegate->beginDownloadFileForServerPath(m_row.fileID);
    if (!m_sync) {
        if (m_isDownloadFolder && !isCancelled())
            if (const auto delegate = m_delegate.lock()) delegate->failDownloadFileForServerPath(m_row.fileID);
        finish();
        return;
    }
    // Held weakly: an answer that comes after the operation is destroyed does nothing.
    const std::weak_ptr<AsyncOperation> weak = shared_from_this();
    m_sync->downloadFile(m_row, m_serverPath, [weak](bool ok, bool cancelled) {
        const auto self = std::static_pointer_cast<QYLCDownloadFileOperation>(weak.lock());
        if (!self) return;
        if (self->m_isDownloadFolder && !cancelled && !self->isCancelled()) {
            if (const auto delegate = self->m_delegate.lock()) {
                if (ok)
                    delegate->endDownloadFileForServerPath(self->m_row.fileID);
                else
                    delegate->failDownloadFileForServerPath(self->m_row.fileID);
            }
        }
        // Reached after a cancel too, when no report was made.
        self->finish();
    });
}
