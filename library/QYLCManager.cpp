/*
 * Counts full sync requests in one process-wide atomic, so concurrent calls lose no increment.
 */
#include "library/QYLCManager.h"
#include <atomic>

namespace {
std::atomic<int> g_requests{0};
}

void QYLCManager::performFullSyncForAllCloud() { ++g_requests; }
int QYLCManager::fullSyncRequestCount() { return g_requests; }
void QYLCManager::resetFullSyncRequestCount() { g_requests = 0; }
