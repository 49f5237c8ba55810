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
#include <functional>
#include <vector>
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

    // ---- the merge of a full sync's remote changes, on the caller's queue
    // Merges the rows made from the remote changes, in their order, in transactions of
    // kMergeChunkRows rows: a merge cut short leaves a merged prefix, and merging the same rows
    // again changes nothing. Where a remote change meets a local one the local version
    // survives under a conflict name and waits for upload; a local copy whose content is the
    // remote one's is no conflict. With a cursor, the cursor is stored with the last rows.
    void saveSyncData(const std::vector<QYLCFileItemPtr> &rows);
    void saveSyncData(const std::vector<QYLCFileItemPtr> &rows, const QString &cursor);
    // The cloud deleted the row's item: local work (a changed file, one waiting for upload,
    // the folders above them) stays and waits for upload, the rest goes with its copies.
    void deleteFileItem(const QYLCFileItem &row);
    // "<base> (<device>'s conflicted copy <yyyy-MM-dd>).<ext>", unique in the row's folder.
    QString getConflictName(const QYLCFileItem &row) const;
    // The setting "QYLDeviceName", else the machine's pretty host name, else its host name.
    static QString deviceName();

    static constexpr int kMergeChunkRows = 256;
    // Asked at the end of each chunk (from 0) inside its transaction: false rolls that chunk
    // back and ends the merge, as a killed process would.
    using MergeChunkHook = std::function<bool(int chunk)>;
    static void setMergeChunkHookForTesting(MergeChunkHook hook);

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
    void mergeRows(const std::vector<QYLCFileItemPtr> &rows, const QString *cursor);
    void mergeRow(QYLCManager &manager, QYLCDatabase &database, const QYLCFileItem &remote);
    void mergeConflict(QYLCManager &manager, QYLCDatabase &database, QYLCFileItem local, const QYLCFileItem &remote);
    void replaceRow(QYLCManager &manager, QYLCDatabase &database, const QYLCFileItem &local, const QYLCFileItem &remote);
    static void cancelQueue(AsyncOperationQueue *queue);

    std::atomic<QYLCManager *> m_cloudManager;
    std::unique_ptr<AsyncOperationQueue> m_putOperationQueue;
    std::unique_ptr<AsyncOperationQueue> m_downloadOperationQueue;
    std::unique_ptr<AsyncOperationQueue> m_folderSyncQueue;
    std::weak_ptr<QYLCSyncDelegate> m_delegate;
};
