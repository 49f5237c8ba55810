/*
 * Builds the queue behind a once guard, so racing first callers share it.
 */
#include "sync/QYLPathAccessQueue.h"

DispatchQueuePtr QYLPathAccessQueue()
{
    static DispatchOnce once;
    static DispatchQueuePtr queue;
    once([] { queue = DispatchQueue::createSerial(QStringLiteral("PathAccessQueue")); });
    return queue;
}
