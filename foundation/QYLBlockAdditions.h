#pragma once
// Closure additions (QYLBlock): hopping between the main thread and the default-priority
// global queue.
#include <functional>

namespace QYLBlock {

// On the main thread the closure runs at once, before the call returns; from any other
// thread it is queued on the main thread's event loop.
void performBlockOnMainThread(std::function<void()> block);
// Queued on the global concurrent queue of default priority.
void performBlockOnBackground(std::function<void()> block);
// wait true: blocks until the closure has run on the main thread (inline on the main
// thread); false: queued on the main thread.
void performBlockOnMainThread(std::function<void()> block, bool waitUntilDone);
bool isInMainThread();

} // namespace QYLBlock
