/*
 * Runs operations on worker threads that are started on demand and kept until the queue is
 * destroyed. addOperation puts an operation in m_waiting and wakes or starts a worker; workerLoop
 * takes it out, runs it unlocked and then reports the free slot. The queue's mutex guards its
 * lists and counters, while each operation has its own mutex and condition for callers waiting on
 * it alone.
 */
#include "platform/OperationQueue.h"
#include <algorithm>

// Only start() sets m_finished, so this blocks for as long as nobody starts the operation, even if
// it was cancelled.
void Operation::waitUntilFinished()
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    m_doneCv.wait(lock, [this] { return m_finished.load(); });
}

void Operation::start()
{
    // An operation cancelled before it started finishes without running.
    if (!m_cancelled) {
        m_executing = true;
        main();
        m_executing = false;
    }
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> lock(m_doneMutex);
        m_finished = true;
    }
    m_doneCv.notify_all();
}

void BlockOperation::addExecutionBlock(std::function<void()> block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.push_back(std::move(block));
}

void BlockOperation::main()
{
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the blocks out lets them run unlocked, so a block can call addExecutionBlock
        // without deadlock.
        blocks.swap(m_blocks);
    }
    for (auto &b : blocks) b();
}

OperationQueue::OperationQueue() = default;

OperationQueue::~OperationQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cancelled operations stay queued: workers leave only once m_waiting is empty, so each is
        // still started and its waiters are released.
        for (auto &op : m_waiting) op->cancel();
        m_stopping = true;
    }
    m_cv.notify_all();
    for (auto &t : m_workers) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A count of 0 or less becomes 1; otherwise no worker could ever take an operation.
        m_max = std::max(1, count);
    }
    m_cv.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_max;
}

void OperationQueue::setName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
}

QString OperationQueue::name() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op)
{
    if (!op) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping) return;
    m_waiting.push_back(std::move(op));
    ++m_seq;
    // With a maximum of 2 and one of one workers occupied, busy is 1 and a second thread starts;
    // at 2 the operation waits for a worker to come round.
    const int busy = int(m_workers.size()) - m_idleWorkers;
    if (m_idleWorkers > 0) m_cv.notify_one();
    else if (busy < m_max) m_workers.emplace_back([this] { workerLoop(); });
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    auto op = std::make_shared<BlockOperation>();
    op->addExecutionBlock(std::move(block));
    addOperation(op);
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &op : m_waiting) op->cancel();
    // Running operations are told too; they are not interrupted.
    for (auto &op : m_runningOps) op->cancel();
}

// Must not be called from an operation of this queue: that operation counts in m_running, so the
// wait would never end.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idleCv.wait(lock, [this] { return m_waiting.empty() && m_running == 0; });
}

int OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size()) + m_running;
}

void OperationQueue::workerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        m_cv.wait(lock, [this] { return m_stopping || (!m_waiting.empty() && m_running < m_max); });
        --m_idleWorkers;
        if (m_waiting.empty() && m_stopping) break;
        if (m_waiting.empty() || m_running >= m_max) continue;
        // The waiting operation of the highest priority; the earliest among equals.
        auto best = m_waiting.begin();
        // The strict comparison keeps the earliest of equals: priorities 0, 4, 4 select the second
        // entry.
        for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
            if ((*it)->queuePriority() > (*best)->queuePriority()) best = it;
        std::shared_ptr<Operation> op = *best;
        m_waiting.erase(best);
        ++m_running;
        m_runningOps.push_back(op);
        lock.unlock();
        op->start();
        lock.lock();
        m_runningOps.erase(std::find(m_runningOps.begin(), m_runningOps.end(), op));
        --m_running;
        op.reset();
        m_idleCv.notify_all();
        if (!m_waiting.empty()) m_cv.notify_one();
    }
}
