#pragma once
// A serial queue of operations that finish asynchronously: one runs at a time, on the main
// thread, and the queue starts the next one only when the running one has called finish()
// (from any thread). The others wait in the order they were added. A cancel marks every
// operation still in the queue; a marked operation that has not started finishes without
// running, and a running one is told (isCancelled()) and finishes when it says so. The queue
// counts its operations (waiting and running) and emits drained() on the main thread each
// time the count comes back to zero, also when the last operation finished at once.
// Adding, counting and cancelling are for the main thread.
#include <QObject>
#include <QList>
#include <atomic>
#include <memory>

class AsyncOperationQueue;

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }
    // Ends the operation (once; later calls do nothing). Any thread.
    void finish();

protected:
    // Begins the work, on the main thread; the work calls finish() when it has ended.
    virtual void start() = 0;

private:
    friend class AsyncOperationQueue;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::weak_ptr<AsyncOperationQueue *> m_queue;
};

class AsyncOperationQueue : public QObject {
    Q_OBJECT
public:
    explicit AsyncOperationQueue(QObject *parent = nullptr);
    ~AsyncOperationQueue() override;

    void addOperation(const std::shared_ptr<AsyncOperation> &operation);
    // Operations waiting or running.
    int operationCount() const { return int(m_operations.size()); }
    QList<std::shared_ptr<AsyncOperation>> operations() const { return m_operations; }
    void cancelAllOperations();

signals:
    void drained();

private:
    friend class AsyncOperation;
    void operationFinished(AsyncOperation *operation);
    void startNext();
    QList<std::shared_ptr<AsyncOperation>> m_operations;
    bool m_starting = false;
    // What the operations hold of the queue: cleared when the queue goes.
    std::shared_ptr<AsyncOperationQueue *> m_handle;
};
