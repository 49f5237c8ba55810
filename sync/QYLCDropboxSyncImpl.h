#pragma once
// The sync front object of a Dropbox account: its full syncs, and the server's copy, move,
// delete and rename of items that the library and the mirror ask for, through the Dropbox
// operations (each started at once on the main thread, on no queue of this object).
#include "sync/QYLCSyncImpl.h"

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

    // "<folder>/<name>", the top being "/".
    static QString joinPath(const QString &folder, const QString &name);

protected:
    QYLCBaseOperationPtr makeFullSyncOperation() override;

private:
    // Starts the operation on the main thread and keeps it until it ends; `done` gets whether
    // it worked.
    static void run(const QYLCBaseOperationPtr &operation, std::function<bool()> worked, std::function<void(bool)> done);
};
