#pragma once
// The server-side operations of a cloud account, as operations of an asynchronous serial
// queue: copy or move of an item into a folder under a name, delete of a row's item, and the
// replace of an existing item (the item arrives under a free name first; the existing one is
// deleted only once that worked, then the new one takes the name). Each ends on success and
// on failure, with isDone and isFail.
#include "platform/AsyncOperationQueue.h"
#include "store/QYLCFileItem.h"
#include <QString>
#include <memory>

class QYLCSync;

class QYLCServerFileOperation : public AsyncOperation {
public:
    bool isDone() const { return m_done.load(); }
    bool isFail() const { return m_fail.load(); }

protected:
    explicit QYLCServerFileOperation(std::shared_ptr<QYLCSync> sync) : m_sync(std::move(sync)) {}
    void end(bool ok);
    std::shared_ptr<QYLCSync> m_sync;

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_fail{false};
};

// Copy (or move) of an item into a folder under `name`.
class QYLCCopyMoveFileOperation : public QYLCServerFileOperation {
public:
    QYLCCopyMoveFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID,
                              const QString &name, bool move);
    const QString &fileID() const { return m_fileID; }
    const QString &parentID() const { return m_parentID; }
    const QString &name() const { return m_name; }
    bool isMove() const { return m_move; }

protected:
    void start() override;

private:
    QString m_fileID, m_parentID, m_name;
    bool m_move;
};

class QYLCDropboxCopyFileOperation : public QYLCCopyMoveFileOperation {
public:
    QYLCDropboxCopyFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID, const QString &name)
        : QYLCCopyMoveFileOperation(std::move(sync), fileID, parentID, name, false) {}
};
class QYLCDropboxMoveFileOperation : public QYLCCopyMoveFileOperation {
public:
    QYLCDropboxMoveFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID, const QString &name)
        : QYLCCopyMoveFileOperation(std::move(sync), fileID, parentID, name, true) {}
};
class QYLCGoogleDriveCopyFileOperation : public QYLCCopyMoveFileOperation {
public:
    QYLCGoogleDriveCopyFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID, const QString &name)
        : QYLCCopyMoveFileOperation(std::move(sync), fileID, parentID, name, false) {}
};
class QYLCGoogleDriveMoveFileOperation : public QYLCCopyMoveFileOperation {
public:
    QYLCGoogleDriveMoveFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID, const QString &name)
        : QYLCCopyMoveFileOperation(std::move(sync), fileID, parentID, name, true) {}
};

// Delete of a row's item on the service, then of its records.
class QYLCDeleteFileOperation : public QYLCServerFileOperation {
public:
    QYLCDeleteFileOperation(std::shared_ptr<QYLCSync> sync, const QYLCFileItem &row)
        : QYLCServerFileOperation(std::move(sync)), m_row(row) {}

protected:
    void start() override;

private:
    QYLCFileItem m_row;
};
class QYLCDropboxDeleteFileOperation : public QYLCDeleteFileOperation {
public:
    using QYLCDeleteFileOperation::QYLCDeleteFileOperation;
};
class QYLCGoogleDriveDeleteFileOperation : public QYLCDeleteFileOperation {
public:
    using QYLCDeleteFileOperation::QYLCDeleteFileOperation;
};

// The item copied or moved in under `freeName`; once that worked, the existing row's item
// deleted; once that worked, the new one renamed to the existing one's name. A failed step
// ends it with isFail and leaves the existing item.
class QYLCReplaceFileOperation : public QYLCServerFileOperation {
public:
    QYLCReplaceFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID, const QString &parentID,
                             const QString &freeName, const QYLCFileItem &existing, bool move);

protected:
    void start() override;

private:
    QString m_fileID, m_parentID, m_freeName;
    QYLCFileItem m_existing;
    bool m_move;
};
