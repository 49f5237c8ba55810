#pragma once
// A serial work queue of closures that carry a priority and are skipped once
// cancelled. Each instance runs at most one closure at a time, on a worker thread of
// its own; different instances run in parallel. The next closure to start is a waiting
// one of the highest priority (the earliest queued among equals). Closures that touch
// widgets send that work to the main thread themselves.
#include "platform/OperationQueue.h"
#include <functional>
#include <memory>

// Every closure queued through QYLOperationQueue is wrapped in one of these.
class QYLBlockOperation : public BlockOperation {
};

class QYLOperationQueue : public OperationQueue {
public:
    using Block = std::function<void()>;
    enum Priority { High = 4, Normal = 0, Low = -4 };

    QYLOperationQueue();

    // Wraps `block` in a QYLBlockOperation of queue priority `priority` and adds it.
    void queueBlock(Block block, int priority);
    void queueHighPriorityBlock(Block block) { queueBlock(std::move(block), High); }
    void queueNormalPriorityBlock(Block block) { queueBlock(std::move(block), Normal); }
    void queueLowPriorityBlock(Block block) { queueBlock(std::move(block), Low); }

    // The process-wide instance, made on first use.
    static QYLOperationQueue &shareQueue();
    static void queueBlockOnShared(Block block, int priority) { shareQueue().queueBlock(std::move(block), priority); }
    static void queueHighPriorityBlockOnShared(Block block) { shareQueue().queueHighPriorityBlock(std::move(block)); }
    static void queueNormalPriorityBlockOnShared(Block block) { shareQueue().queueNormalPriorityBlock(std::move(block)); }
    static void queueLowPriorityBlockOnShared(Block block) { shareQueue().queueLowPriorityBlock(std::move(block)); }
};
