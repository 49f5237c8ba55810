#pragma once
// The base of every sync operation: an operation of a platform queue that keeps its own
// state. Its state changes on the main thread only: start, cancel and finish called on
// another thread are sent there and return at once. A cancelled operation that waits in its
// queue finishes when the queue starts it, without running; a cancelled running one finishes
// inside cancel. An operation that clears `cancelable` ignores cancel from then on.
//
// The messages an operation sends itself later (sendAfterDelay) are timers it owns: they go
// with it and never reach a released operation.
#include "platform/AsyncOperationQueue.h"
#include "platform/QYLError.h"
#include "store/QYLCFileItem.h"
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QYLCSync;
class QYLCDatabase;
class QYLCBaseOperation;

// The full sync that scheduled an operation hears of the operation's end through this.
class QYLCSyncOperationDelegate {
public:
    virtual ~QYLCSyncOperationDelegate() = default;
    virtual void pathOperationFinished(QYLCBaseOperation *operation) = 0;
};

class QYLCBaseOperation : public QObject, public AsyncOperation {
    Q_OBJECT
public:
    explicit QYLCBaseOperation(std::shared_ptr<QYLCSync> syncManager);
    ~QYLCBaseOperation() override;

    bool isExecuting() const { return m_isExecuting; }
    bool isFinished() const { return m_isFinished; }
    bool isCancelled() const { return m_isCancelled; }

    bool cancelable() const { return m_cancelable; }
    void setCancelable(bool cancelable) { m_cancelable = cancelable; }

    const QString &cursor() const { return m_cursor; }
    void setCursor(const QString &cursor) { m_cursor = cursor; }

    // Rows collected by a full sync.
    std::vector<QYLCFileItemPtr> &listFileItem() { return m_listFileItem; }

    // The front object that made the operation; dropped when the operation finishes, so an
    // answer that arrives after that finds none and stops. Any thread.
    std::shared_ptr<QYLCSync> syncManager() const
    {
        std::lock_guard<std::mutex> lock(m_syncManagerMutex);
        return m_syncManager;
    }

    std::shared_ptr<QYLCSyncOperationDelegate> folderSyncPathOperation() const { return m_folderSyncPathOperation.lock(); }
    void setFolderSyncPathOperation(const std::shared_ptr<QYLCSyncOperationDelegate> &operation)
    {
        m_folderSyncPathOperation = operation;
    }

    const QVariantMap &userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &userInfo) { m_userInfo = userInfo; }

    // The row the operation transfers; the base has none.
    virtual QYLCFileItemPtr getFileItem() const { return nullptr; }
    // The account's sync database; the base has none.
    virtual std::shared_ptr<QYLCDatabase> getDatabase() const { return nullptr; }

    // Any thread (sent to the main thread).
    void start() override;
    virtual void cancel();
    void finish() { finish(std::nullopt); }
    virtual void finish(const std::optional<QYLError> &error);

signals:
    void isExecutingChanged(bool executing);
    void isFinishedChanged(bool finished);

protected:
    // The work, on the main thread; it ends with finish.
    virtual void main() {}
    // Runs `message` on the main thread after `ms` milliseconds unless the operation is gone
    // by then. Main thread.
    void sendAfterDelay(int ms, std::function<void()> message);
    // Lets go of the front object before the end (a cancelled operation). Any thread.
    void releaseSyncManager();

private:
    std::weak_ptr<QYLCBaseOperation> weakSelf();

    bool m_isExecuting = false;
    bool m_isFinished = false;
    bool m_isCancelled = false;
    bool m_cancelable = true;
    QString m_cursor;
    std::vector<QYLCFileItemPtr> m_listFileItem;
    mutable std::mutex m_syncManagerMutex;
    std::shared_ptr<QYLCSync> m_syncManager;
    std::weak_ptr<QYLCSyncOperationDelegate> m_folderSyncPathOperation;
    QVariantMap m_userInfo;
};

using QYLCBaseOperationPtr = std::shared_ptr<QYLCBaseOperation>;
