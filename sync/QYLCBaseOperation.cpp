/*
 * Runs the state changes of an operation on the main thread, from waiting through executing to
 * finished. Each of start, cancel and finish posts itself there when called elsewhere, so the
 * flags need no lock; only the sync manager pointer, read from other threads, has one.
 */
#include "sync/QYLCBaseOperation.h"
#include "platform/DispatchQueue.h"
#include "store/QYLCSync.h"
#include <QTimer>

QYLCBaseOperation::QYLCBaseOperation(std::shared_ptr<QYLCSync> syncManager)
    : m_syncManager(std::move(syncManager))
{
    m_listFileItem.reserve(2048);
}

// The timers are children of the operation: they stop and go with it.
QYLCBaseOperation::~QYLCBaseOperation() = default;

std::weak_ptr<QYLCBaseOperation> QYLCBaseOperation::weakSelf()
{
    // shared_from_this needs a shared_ptr that already owns the operation. The weak result keeps a
    // posted call from prolonging its life.
    return std::static_pointer_cast<QYLCBaseOperation>(shared_from_this());
}

void QYLCBaseOperation::start()
{
    if (!isMainThread()) {
        dispatchMainAsync([self = weakSelf()] {
            if (const QYLCBaseOperationPtr operation = self.lock()) operation->start();
        });
        return;
    }
    if (m_isFinished || m_isExecuting) return;
    if (m_isCancelled) {
        finish();
        return;
    }
    m_isExecuting = true;
    emit isExecutingChanged(true);
    main();
}

void QYLCBaseOperation::cancel()
{
    if (!isMainThread()) {
        dispatchMainAsync([self = weakSelf()] {
            if (const QYLCBaseOperationPtr operation = self.lock()) operation->cancel();
        });
        return;
    }
    if (!m_cancelable || m_isCancelled || m_isFinished) return;
    m_isCancelled = true;
    if (m_isExecuting) finish();
}

void QYLCBaseOperation::finish(const std::optional<QYLError> &error)
{
    if (!isMainThread()) {
        dispatchMainAsync([self = weakSelf(), error] {
            if (const QYLCBaseOperationPtr operation = self.lock()) operation->finish(error);
        });
        return;
    }
    // Only the first finish counts, so the delegate and the queue hear of one end.
    if (m_isFinished) return;
    const bool wasExecuting = m_isExecuting;
    m_isExecuting = false;
    m_isFinished = true;
    if (const std::shared_ptr<QYLCSyncOperationDelegate> owner = m_folderSyncPathOperation.lock())
        owner->pathOperationFinished(this);
    if (wasExecuting) emit isExecutingChanged(false);
    emit isFinishedChanged(true);
    // The queue hears of the end and starts the next one.
    AsyncOperation::finish();
    releaseSyncManager();
}

void QYLCBaseOperation::releaseSyncManager()
{
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the manager's destructor runs without the mutex held.
    std::shared_ptr<QYLCSync> released;
    std::lock_guard<std::mutex> lock(m_syncManagerMutex);
    released.swap(m_syncManager);
}

void QYLCBaseOperation::sendAfterDelay(int ms, std::function<void()> message)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, message = std::move(message)] {
        // The timer is still emitting its signal here, so it is deleted later, from the event
        // loop.
        timer->deleteLater();
        message();
    });
    timer->start(ms);
}
