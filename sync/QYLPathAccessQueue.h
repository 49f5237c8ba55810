#pragma once
// The process's path-access queue: one serial queue, made on first use. The full syncs run
// their merge and scheduling on it and guard their shared state with it. Its sync() runs a
// block directly when the caller is already on it, so its users never wait on it from inside.
#include "platform/DispatchQueue.h"

DispatchQueuePtr QYLPathAccessQueue();
