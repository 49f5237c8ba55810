/*
 * Runs operations one after another by keeping the running one at the head of the list until its
 * finish() is heard. finish() posts operationFinished() to the main thread, which removes the
 * operation, then starts the next head or emits drained(). Operations hold the queue through a
 * weak handle, so one may finish after the queue is gone.
 */
#include "platform/AsyncOperationQueue.h"
#include "platform/DispatchQueue.h"

void AsyncOperation::finish()
{
    if (m_finished.exchange(true)) return;
    m_executing.store(false);
    const std::weak_ptr<AsyncOperationQueue *> queue = m_queue;
    // Keeps the operation alive until the posted call has run.
    std::shared_ptr<AsyncOperation> self = shared_from_this();
    // The queue hears of it on the main thread, after the finishing call has returned.
    dispatchMainAsync([queue, self] {
        if (const auto handle = queue.lock(); handle && *handle) (*handle)->operationFinished(self.get());
    });
}

AsyncOperationQueue::AsyncOperationQueue(QObject *parent)
    : QObject(parent), m_handle(std::make_shared<AsyncOperationQueue *>(this))
{
}

AsyncOperationQueue::~AsyncOperationQueue()
{
    *m_handle = nullptr;
}

void AsyncOperationQueue::addOperation(const std::shared_ptr<AsyncOperation> &operation)
{
    // An operation that has already finished would never report again, and would block the queue
    // once it reached the head.
    if (!operation || operation->isFinished() || m_operations.contains(operation)) return;
    operation->m_queue = m_handle;
    m_operations << operation;
    startNext();
}

void AsyncOperationQueue::cancelAllOperations()
{
    for (const std::shared_ptr<AsyncOperation> &operation : std::as_const(m_operations)) operation->cancel();
}

void AsyncOperationQueue::operationFinished(AsyncOperation *operation)
{
    for (qsizetype i = 0; i < m_operations.size(); ++i) {
        if (m_operations.at(i).get() == operation) {
            m_operations.removeAt(i);
            break;
        }
    }
    if (m_operations.isEmpty()) {
        emit drained();
        return;
    }
    startNext();
}

void AsyncOperationQueue::startNext()
{
    if (m_starting || m_operations.isEmpty()) return;
    const std::shared_ptr<AsyncOperation> head = m_operations.constFirst();
    if (head->isExecuting() || head->isFinished()) return;
    m_starting = true;
    // Set before start(), because start() may call finish() at once, and that must leave the flag
    // false.
    head->m_executing.store(true);
    if (head->isCancelled())
        head->finish();
    else
        head->start();
    m_starting = false;
}
