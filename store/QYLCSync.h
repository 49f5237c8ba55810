#pragma once
// The sync front object of a cloud account: the requests of the sync engine that the account's
// sync manager forwards (full sync, long poll, downloads, cancels) and the transfer steps that
// the account's operations run. This base transfers nothing: a download answers failure at
// once, full-sync requests are counted only, and nothing is ever in progress.
#include "store/QYLCFileItem.h"
#include <QString>
#include <atomic>
#include <functional>

class QYLCSync {
public:
    virtual ~QYLCSync() = default;
    // Cancels the folder syncs that have not started and queues a full sync of the account.
    virtual void performFullSyncRequestWithCloud() { m_fullSyncRequests.fetch_add(1); }
    // Cancels the queued or running upload of that row, if any.
    virtual void cancelUploadInProgressForFileID(const QString &fileID) { (void)fileID; }
    // A full sync or an upload is queued or running (downloads do not count).
    virtual bool isSyncInProgress() const { return false; }
    // Cancels every full sync, upload and download.
    virtual void cancelSyncInProgress() {}
    virtual void cancelDownloadInProgress() {}
    // Starts the watch for changes in the cloud.
    virtual void performLongPollRequest() {}
    // Queues the download of the row's file, or of every file below the folder row.
    virtual void performDownloadFileRequestWithCloud(const QYLCFileItemPtr &row) { (void)row; }
    virtual void performDownloadFolderRequestWithCloud(const QYLCFileItemPtr &folder) { (void)folder; }
    // Brings the row's file into a new cache path of the mirror and records it in the row;
    // `done` gets whether it worked and whether it was cancelled (any thread, once).
    virtual void downloadFile(const QYLCFileItem &row, const QString &serverPath,
                              std::function<void(bool ok, bool cancelled)> done)
    {
        (void)row;
        (void)serverPath;
        done(false, false);
    }
    // Cancels the running download of that row; its `done` answers cancelled.
    virtual void cancelDownload(const QString &fileID) { (void)fileID; }
    // The server's copy or move of an item into a folder ("/" the root) under a name; `done`
    // gets whether it worked (any thread, once). A move removes the item's row on success.
    virtual void copyFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                  std::function<void(bool ok)> done)
    {
        (void)fileID, (void)parentID, (void)name;
        done(false);
    }
    virtual void moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                                  std::function<void(bool ok)> done)
    {
        (void)fileID, (void)parentID, (void)name;
        done(false);
    }
    // Deletes the row's item on the service (Google Drive: to the trash), then its records.
    virtual void deleteFileOnServer(const QYLCFileItem &row, std::function<void(bool ok)> done)
    {
        (void)row;
        done(false);
    }
    // Renames the item named so in the folder, on the service.
    virtual void renameFileOnServer(const QString &parentID, const QString &name, const QString &newName,
                                    std::function<void(bool ok)> done)
    {
        (void)parentID, (void)name, (void)newName;
        done(false);
    }

    int fullSyncRequests() const { return m_fullSyncRequests.load(); }

private:
    std::atomic<int> m_fullSyncRequests{0};
};
