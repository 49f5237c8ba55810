/*
 * Passes closures to the main thread or a background queue; an empty closure is dropped before
 * anything is queued or waited for.
 */
#include "foundation/QYLBlockAdditions.h"
#include "platform/DispatchQueue.h"

namespace QYLBlock {

void performBlockOnMainThread(std::function<void()> block)
{
    if (!block) return;
    if (isMainThread()) block();
    else dispatchMainAsync(std::move(block));
}

void performBlockOnBackground(std::function<void()> block)
{
    if (!block) return;
    DispatchQueue::global(DispatchQueue::Priority::Default)->async(std::move(block));
}

void performBlockOnMainThread(std::function<void()> block, bool waitUntilDone)
{
    if (!block) return;
    // The caller must not hold a lock that the closure needs, or both would wait forever.
    if (waitUntilDone) dispatchMainSync(block);
    else dispatchMainAsync(std::move(block));
}

bool isInMainThread()
{
    return isMainThread();
}

} // namespace QYLBlock
