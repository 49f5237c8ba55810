#pragma once
// The Dropbox operations that change one item on the server: the upload of a row's copy (or
// the creation of a folder row's folder), the delete of a row's item, and the copy and move of
// an item. Each sends one request through its own client from main on the main thread and
// ends on the answer; a missing item (404) counts as gone.
#include "sync/QYLCDropboxBaseOperation.h"
#include <atomic>
#include <functional>

// A row from a Dropbox metadata answer, as the full sync and the upload record it.
QYLCFileItem QYLCDropboxRowFromMetadata(const QYLDropboxMetadata &metadata,
                                        QYLCFileItem::EntryKind kind = QYLCFileItem::EntryKind::FromTag);

class QYLCDropboxUploadFileOperation : public QYLCDropboxBaseOperation {
    Q_OBJECT
public:
    // The temporary copy of the row's cached copy is made here, so the file goes as it is now.
    QYLCDropboxUploadFileOperation(std::shared_ptr<QYLCSync> syncManager, const QYLCFileItem &row);
    ~QYLCDropboxUploadFileOperation() override;

    QYLCFileItemPtr getFileItem() const override { return m_fileItem; }
    const QString &tempUploadFile() const { return m_tempUploadFile; }
    qint64 fileModifiedDate() const { return m_fileModifiedDate; }

    // Writes the server's answer into the row: synced, its copy, tag and FileID kept.
    void updateFileData();
    void cancel() override;
    using QYLCBaseOperation::finish;
    void finish(const std::optional<QYLError> &error) override;

    // Called when the server's answer has arrived, before the row is written (tests).
    static void setAnsweredHookForTesting(std::function<void()> hook);

    void restClientUploadedFile(const QString &destPath, const QString &srcPath, const QYLDropboxMetadata &metadata) override;
    void restClientUploadFileFailed(const QYLError &error) override;
    void restClientUploadProgress(float progress, const QString &destPath, const QString &srcPath) override;
    void restClientCreatedFolder(const QYLDropboxMetadata &metadata) override;
    void restClientCreateFolderFailed(const QYLError &error) override;
    void restClientLoadedMetadata(const QYLDropboxMetadata &metadata) override;
    void restClientLoadMetadataFailed(const QYLError &error) override;

protected:
    void main() override;

private:
    void recordAnswer(const QYLDropboxMetadata &metadata);

    QYLCFileItemPtr m_fileItem;
    QString m_tempUploadFile;
    qint64 m_fileModifiedDate = 0;
    bool m_sent = false;
    // A folder that was there already: the refusal, kept while its metadata is asked for.
    std::optional<QYLError> m_folderConflict;
};

// The delete of a row's item; a file goes only in the revision the row has.
class QYLCDropboxDeletePathOperation : public QYLCDropboxBaseOperation {
    Q_OBJECT
public:
    QYLCDropboxDeletePathOperation(std::shared_ptr<QYLCSync> syncManager, const QYLCFileItem &row);

    QYLCFileItemPtr getFileItem() const override { return m_fileItem; }
    bool isDone() const { return m_isDone.load(); }
    bool isFail() const { return m_isFail.load(); }
    // The item is gone: its row, the rows below it and its copy go.
    void updateFileData();

    void restClientDeletedPath(const QString &path) override;
    void restClientDeletePathFailed(const QYLError &error) override;

protected:
    void main() override;

private:
    QYLCFileItemPtr m_fileItem;
    std::atomic<bool> m_isDone{false};
    std::atomic<bool> m_isFail{true};
};

// The copy of an item to a destination path (the folder and the name it gets there).
class QYLCDropboxCopyPathOperation : public QYLCDropboxBaseOperation {
    Q_OBJECT
public:
    QYLCDropboxCopyPathOperation(std::shared_ptr<QYLCSync> syncManager, const QString &fileID, const QString &toPath);
    bool isDone() const { return m_isDone.load(); }
    bool isFail() const { return m_isFail.load(); }

    void restClientCopiedPath(const QString &from, const QYLDropboxMetadata &to) override;
    void restClientCopyPathFailed(const QYLError &error) override;

protected:
    void main() override;

private:
    QString m_fileID, m_toPath;
    std::atomic<bool> m_isDone{false};
    std::atomic<bool> m_isFail{true};
};

// The move (or rename) of an item to a destination path. The item's row goes (the next delta
// brings it back at its new path); the rows below a moved folder follow it to the new path.
class QYLCDropboxMovePathOperation : public QYLCDropboxBaseOperation {
    Q_OBJECT
public:
    QYLCDropboxMovePathOperation(std::shared_ptr<QYLCSync> syncManager, const QString &fileID, const QString &toPath);
    bool isDone() const { return m_isDone.load(); }
    bool isFail() const { return m_isFail.load(); }

    void restClientMovedPath(const QString &from, const QYLDropboxMetadata &to) override;
    void restClientMovePathFailed(const QYLError &error) override;

protected:
    void main() override;

private:
    void dropRow(bool moved);

    QString m_fileID, m_toPath;
    std::atomic<bool> m_isDone{false};
    std::atomic<bool> m_isFail{true};
};
