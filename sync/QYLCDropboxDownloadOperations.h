#pragma once
// The Dropbox downloads into an account's mirror. The file download loads the item into a
// temporary file, checks it against the row (the answer's revision must be the row's, the
// bytes must have the answer's content hash), renames it to a new unique path in the mirror
// and points the row at it, synced as of the file's modification time. Anything else ends
// through the failure road: the row stays as it was and nothing is left in the mirror.
// A row that is gone by the end is written to by no one.
//
// The folder download fetches, one file at a time on a queue of its own, every file below a
// folder row that has no copy yet (rows waiting for deletion skipped), listed when it is made.
#include "platform/AsyncOperationQueue.h"
#include "store/QYLCDownloadFileOperation.h"
#include "sync/QYLCDropboxBaseOperation.h"
#include <QStringList>
#include <atomic>
#include <memory>

class QYLCDropboxDownloadFileOperationImpl : public QYLCDropboxBaseOperation {
    Q_OBJECT
public:
    // In folder mode the reports go to the operation's delegate, else to the front object's.
    QYLCDropboxDownloadFileOperationImpl(const QYLCFileItem &row, const QString &serverPath,
                                         std::shared_ptr<QYLCSync> syncManager, bool isDownloadFolder);
    ~QYLCDropboxDownloadFileOperationImpl() override;

    QYLCFileItemPtr getFileItem() const override { return m_fileItem; }
    const QString &localPath() const { return m_localPath; }
    const QString &serverPath() const { return m_serverPath; }
    const QString &tempDownloadPath() const { return m_tempDownloadPath; }
    bool isDownloadFolder() const { return m_isDownloadFolder; }
    // The file arrived, was checked and recorded (or its row was gone).
    bool succeeded() const { return m_succeeded.load(); }

    void setDelegate(const std::weak_ptr<QYLCDownloadFileOperationDelegate> &delegate) { m_delegate = delegate; }
    void removeTempDownloadPath();

    using QYLCBaseOperation::finish;
    void finish(const std::optional<QYLError> &error) override;

    void restClientLoadedFile(const QString &localPath, const QYLDropboxMetadata &metadata) override;
    void restClientLoadProgress(float progress, const QString &localPath) override;
    void restClientLoadFileFailed(const QYLError &error) override;

protected:
    void main() override;

private:
    // Why the arrived file is not the row's current one; empty when it is.
    QString mismatch(const QYLDropboxMetadata &metadata) const;

    QYLCFileItemPtr m_fileItem;
    QString m_serverPath;
    QString m_localPath;
    QString m_tempDownloadPath;
    bool m_isDownloadFolder;
    bool m_placed = false;
    std::atomic<bool> m_succeeded{false};
    std::weak_ptr<QYLCDownloadFileOperationDelegate> m_delegate;
};

class QYLCDropboxDownloadFolderOperation : public QYLCDropboxBaseOperation, public QYLCDownloadFileOperationDelegate {
    Q_OBJECT
public:
    QYLCDropboxDownloadFolderOperation(const QYLCFileItem &folder, std::shared_ptr<QYLCSync> syncManager,
                                       bool isCopyOrMove);
    ~QYLCDropboxDownloadFolderOperation() override;

    QYLCFileItemPtr getFileItem() const override { return m_file; }
    const QString &localPath() const { return m_localPath; }
    const QString &serverPath() const { return m_serverPath; }
    const QList<QYLCFileItemPtr> &listFiles() const { return m_listFiles; }
    const QStringList &listCompleteFiles() const { return m_listCompleteFiles; }
    const QStringList &listFailFiles() const { return m_listFailFiles; }
    bool isFail() const { return m_isFail; }

    void setDelegate(const std::weak_ptr<QYLCDropboxDownloadFolderOperationDelegate> &delegate) { m_delegate = delegate; }
    void listFileInFolder(const QYLCFileItem &folder);

    void cancel() override;
    using QYLCBaseOperation::finish;
    void finish(const std::optional<QYLError> &error) override;

    void beginDownloadFileForServerPath(const QString &fileID) override;
    void endDownloadFileForServerPath(const QString &fileID) override;
    void failDownloadFileForServerPath(const QString &fileID) override;

protected:
    void main() override;

private:
    void finishWhenAllReported();

    QYLCFileItemPtr m_file;
    QString m_localPath;
    QString m_serverPath;
    QList<QYLCFileItemPtr> m_listFiles;
    QStringList m_listCompleteFiles, m_listFailFiles;
    std::unique_ptr<AsyncOperationQueue> m_downloadOperationQueue;
    bool m_isFail = false;
    bool m_isCopyOrMove;
    std::weak_ptr<QYLCDropboxDownloadFolderOperationDelegate> m_delegate;
};
