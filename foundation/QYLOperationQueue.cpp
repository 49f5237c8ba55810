#include "foundation/QYLOperationQueue.h"

QYLOperationQueue::QYLOperationQueue()
{
    setMaxConcurrentOperationCount(1);
}

void QYLOperationQueue::queueBlock(Block block, int priority)
{
    auto op = std::make_shared<QYLBlockOperation>();
    // The closure holds the operation weakly, so the operation does not own itself.
    std::weak_ptr<QYLBlockOperation> weakOp = op;
    op->addExecutionBlock([block = std::move(block), weakOp]() {
        auto strong = weakOp.lock();
        if (!strong || strong->isCancelled()) return;
        block();
    });
    op->setQueuePriority(priority);
    addOperation(op);
}

QYLOperationQueue &QYLOperationQueue::shareQueue()
{
    // Lives until the process ends; never destroyed, so closures still running at exit
    // do not race a destructor.
    static QYLOperationQueue *shared = [] {
        auto *q = new QYLOperationQueue();
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    return *shared;
}
