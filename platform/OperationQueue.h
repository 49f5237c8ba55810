#pragma once
// Operation queues as the design's platform has them: operations with a queue
// priority that wait until a worker slot is free, the highest priority first (equal
// priorities in the order they were added), and can be cancelled while waiting.
// An operation cancelled before it starts finishes without running main() when its
// turn comes; a running one is told (isCancelled()) but not interrupted.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Operation : public std::enable_shared_from_this<Operation> {
public:
    // The platform's queue priorities.
    enum QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    virtual ~Operation() = default;
    virtual void main() = 0;

    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    int queuePriority() const { return m_priority; }
    void setQueuePriority(int p) { m_priority = p; }
    // Blocks until the operation has finished.
    void waitUntilFinished();

    // Run by the queue: calls main() unless cancelled, and marks the operation finished.
    void start();

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_priority{Normal};
    std::mutex m_doneMutex;
    std::condition_variable m_doneCv;
};

// An operation that runs its execution blocks one after another.
class BlockOperation : public Operation {
public:
    void addExecutionBlock(std::function<void()> block);
    void main() override;
private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_blocks;
};

class OperationQueue {
public:
    OperationQueue();
    virtual ~OperationQueue();   // waits for the running operations; waiting ones are cancelled and finished

    void setMaxConcurrentOperationCount(int count);   // at least 1
    int maxConcurrentOperationCount() const;
    void setName(const QString &name);
    QString name() const;

    void addOperation(std::shared_ptr<Operation> op);
    void addOperationWithBlock(std::function<void()> block);
    // Cancels every waiting and running operation (running ones are not interrupted).
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    int operationCount() const;    // waiting and running

private:
    void workerLoop();
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;      // work arrived or stopping
    std::condition_variable m_idleCv;  // an operation finished
    std::deque<std::shared_ptr<Operation>> m_waiting;
    std::vector<std::shared_ptr<Operation>> m_runningOps;
    std::vector<std::thread> m_workers;
    int m_idleWorkers = 0;
    int m_running = 0;
    int m_max = 1;
    quint64 m_seq = 0;
    bool m_stopping = false;
    QString m_name;
};
