#pragma once
// The sync front object of one account: three queues that each run one operation at a time
// on the main thread (full syncs, uploads and deletes, downloads), the requests that put
// operations on them, their cancels, and the temporary and cache paths of transfers.
//
// The operations of each request come from the protected makers; a maker answers none while
// the account's cloud has no such operation, and the request then does nothing.
// Requests, queries and cancels are for the main thread.
#include "platform/AsyncOperationQueue.h"
#include "store/QYLCSync.h"
#include "sync/QYLCBaseOperation.h"
#include "sync/QYLCSyncDelegate.h"
#include <atomic>
#include <memory>

class QYLCManager;

class QYLCSyncImpl : public QYLCSync, public std::enable_shared_from_this<QYLCSyncImpl> {
public:
    // `cloudManager` is the account that owns the front object and outlives it.
    explicit QYLCSyncImpl(QYLCManager *cloudManager);
    ~QYLCSyncImpl() override;

    // None once the account is gone (an operation may still hold the front object then).
    QYLCManager *getCloudManager() const { return m_cloudManager.load(); }
    // The account goes: everything is cancelled and the account is no longer reached.
    void cloudManagerGone();

    AsyncOperationQueue *putOperationQueue() const { return m_putOperationQueue.get(); }
    AsyncOperationQueue *downloadOperationQueue() const { return m_downloadOperationQueue.get(); }
    AsyncOperationQueue *folderSyncPathOperationOperationQueue() const { return m_folderSyncQueue.get(); }

    // Drops the full sync that waits (the running one goes on) and queues a new one.
    void performFullSyncRequestWithCloud() override;
    // The first upload in queue order whose row has that FileID is cancelled.
    void cancelUploadInProgressForFileID(const QString &fileID) override;
    // A full sync not finished, or anything in the upload queue.
    bool isSyncInProgress() const override;
    // Full syncs, then uploads, then downloads.
    void cancelSyncInProgress() override;
    void cancelDownloadInProgress() override;
    // The poll is started at once, on no queue.
    void performLongPollRequest() override;
    void performDownloadFileRequestWithCloud(const QYLCFileItemPtr &row) override;
    void performDownloadFolderRequestWithCloud(const QYLCFileItemPtr &folder) override;

    // A new path in the temporary folder (made when missing); nothing is made at the path.
    QString tempDirectoryUnusedPath() const;
    // A new temporary path holding a copy of the file, when that file exists; the path in
    // every case.
    QString createTempUploadFile(const QString &path) const;
    void deleteTempFile(const QString &path) const;
    // A new path of one name inside the account's mirror root (made when missing). The
    // extension is kept only when it is 1 to 16 ASCII letters and digits. Empty when the
    // account has no mirror root.
    QString generateFileCachePathWithExtension(const QString &extension) const;

    std::shared_ptr<QYLCSyncDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<QYLCSyncDelegate> &delegate) { m_delegate = delegate; }

protected:
    virtual QYLCBaseOperationPtr makeFullSyncOperation() { return nullptr; }
    virtual QYLCBaseOperationPtr makeDownloadFileOperation(const QYLCFileItemPtr &row)
    {
        (void)row;
        return nullptr;
    }
    virtual QYLCBaseOperationPtr makeDownloadFolderOperation(const QYLCFileItemPtr &folder)
    {
        (void)folder;
        return nullptr;
    }
    virtual QYLCBaseOperationPtr makeLongPollOperation() { return nullptr; }

private:
    static void cancelQueue(AsyncOperationQueue *queue);

    std::atomic<QYLCManager *> m_cloudManager;
    std::unique_ptr<AsyncOperationQueue> m_putOperationQueue;
    std::unique_ptr<AsyncOperationQueue> m_downloadOperationQueue;
    std::unique_ptr<AsyncOperationQueue> m_folderSyncQueue;
    std::weak_ptr<QYLCSyncDelegate> m_delegate;
};
