#pragma once
// The download of one row's file of a cloud account, as an operation of an asynchronous
// serial queue: it asks the account's sync object for the file and ends when the answer
// comes. Made for a copy or move (isDownloadFolder), it reports to its delegate, held
// weakly, with the row's FileID: begin when it starts, end after success, fail after a
// failure that was not a cancel. A cancelled operation reports nothing. Reports come on the
// thread the answer comes on; receivers take them to the main thread themselves.
#include "platform/AsyncOperationQueue.h"
#include "store/QYLCFileItem.h"
#include <memory>

class QYLCSync;

class QYLCDownloadFileOperationDelegate {
public:
    virtual ~QYLCDownloadFileOperationDelegate() = default;
    virtual void beginDownloadFileForServerPath(const QString &fileID) = 0;
    virtual void endDownloadFileForServerPath(const QString &fileID) = 0;
    virtual void failDownloadFileForServerPath(const QString &fileID) = 0;
};

// The receiver of a folder download made for a copy or move: its end, with the folder's
// FileID and whether any of its files failed.
class QYLCDropboxDownloadFolderOperationDelegate {
public:
    virtual ~QYLCDropboxDownloadFolderOperationDelegate() = default;
    virtual void downloadFolderDone(const QString &fileID, bool isFail) = 0;
};

class QYLCDownloadFileOperation : public AsyncOperation {
public:
    QYLCDownloadFileOperation(const QYLCFileItem &row, const QString &serverPath, std::shared_ptr<QYLCSync> sync,
                              bool isDownloadFolder);
    void setDelegate(const std::weak_ptr<QYLCDownloadFileOperationDelegate> &delegate) { m_delegate = delegate; }
    const QYLCFileItem &fileItem() const { return m_row; }
    const QString &serverPath() const { return m_serverPath; }
    // Marks the operation cancelled and stops its download.
    void cancelDownload();

protected:
    void start() override;

private:
    QYLCFileItem m_row;
    QString m_serverPath;
    std::shared_ptr<QYLCSync> m_sync;
    bool m_isDownloadFolder;
    std::weak_ptr<QYLCDownloadFileOperationDelegate> m_delegate;
};

// Dropbox's: the server path is the row's FileID.
class QYLCDropboxDownloadFileOperation : public QYLCDownloadFileOperation {
public:
    using QYLCDownloadFileOperation::QYLCDownloadFileOperation;
};

// Google Drive's: the server path is the row's download address.
class QYLCGoogleDriveDownloadFileOperation : public QYLCDownloadFileOperation {
public:
    using QYLCDownloadFileOperation::QYLCDownloadFileOperation;
};
