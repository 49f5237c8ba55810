#pragma once
// The sync front object of a Dropbox account: its full syncs, and the server's copy, move,
// delete and rename of items that the library and the mirror ask for, through the Dropbox
// operations (each started at once on the main thread, on no queue of this object).
#include "sync/QYLCSyncImpl.h"
#include <map>
#include <mutex>

class QYLCDropboxSyncImpl : public QYLCSyncImpl {
public:
    using QYLCSyncImpl::QYLCSyncImpl;

    // Into the folder `parentID` ("/" the top) under `name`.
    void copyFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                          std::function<void(bool ok)> done) override;
    void moveFileOnServer(const QString &fileID, const QString &parentID, const QString &name,
                          std::function<void(bool ok)> done) override;
    // A file goes only in the row's revision; one changed elsewhere stays, and so does its row.
    void deleteFileOnServer(const QYLCFileItem &row, std::function<void(bool ok)> done) override;
    void renameFileOnServer(const QString &parentID, const QString &name, const QString &newName,
                            std::function<void(bool ok)> done) override;

    // The row's file into a new path of the mirror, recorded in the row; `done` on the main
    // thread. The download runs on no queue of this object (the caller's queue holds it).
    void downloadFile(const QYLCFileItem &row, const QString &serverPath,
                      std::function<void(bool ok, bool cancelled)> done) override;
    void cancelDownload(const QString &fileID) override;

    // "<folder>/<name>", the top being "/".
    static QString joinPath(const QString &folder, const QString &name);

protected:
    QYLCBaseOperationPtr makeFullSyncOperation() override;
    QYLCBaseOperationPtr makeDownloadFileOperation(const QYLCFileItemPtr &row) override;
    QYLCBaseOperationPtr makeDownloadFolderOperation(const QYLCFileItemPtr &folder) override;

private:
    // Starts the operation on the main thread and keeps it until it ends; `done` gets whether
    // it worked.
    std::mutex m_downloadsMutex;
    // The downloads that downloadFile runs, by FileID.
    std::map<QString, std::weak_ptr<QYLCBaseOperation>> m_downloads;
    static void run(const QYLCBaseOperationPtr &operation, std::function<bool()> worked, std::function<void(bool)> done);
};
