/*
 * Hands out the installed key-value store, or a single local one that keeps nothing, with both
 * access and replacement under one mutex.
 */
#include "platform/QYLKeyValueStore.h"
#include <mutex>

namespace {
std::mutex &storeMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<QYLKeyValueStore> &installed()
{
    static std::shared_ptr<QYLKeyValueStore> store;
    return store;
}
}

std::shared_ptr<QYLKeyValueStore> QYLKeyValueStore::defaultStore()
{
    std::lock_guard<std::mutex> lock(storeMutex());
    static const std::shared_ptr<QYLKeyValueStore> product = std::make_shared<QYLLocalOnlyKeyValueStore>();
    return installed() ? installed() : product;
}

void QYLKeyValueStore::install(std::shared_ptr<QYLKeyValueStore> store)
{
    std::lock_guard<std::mutex> lock(storeMutex());
    // Callers still holding the previous store keep it alive through their shared pointer.
    installed() = std::move(store);
}
