/*
 * Keeps images in a list ordered by last use and finds them through a hash that maps each key to
 * its list node. Lookups move a node to the front, inserts add one there, and evictLocked drops
 * nodes from the back until both limits hold. List, hash and running cost must change together, so
 * the methods that touch them hold the one mutex throughout.
 */
#include "pdfkit/rendering/QYLPDFOSImageMemoryCache.h"

#include "platform/DeviceProfile.h"

#include <algorithm>

QYLPDFOSImageMemoryCache::QYLPDFOSImageMemoryCache(const QString &name, quint64 countLimit, qint64 totalCostLimit)
    : m_name(name), m_countLimit(countLimit), m_costLimit(totalCostLimit)
{
}

qint64 QYLPDFOSImageMemoryCache::defaultTotalCostLimit()
{
    // With 1 GB of memory the limit is 128 MB; with 4 GB an eighth would be 512 MB, so 256 MB
    // stands. A reported size of 0 also leaves 256 MB.
    qint64 limit = 256ll * 1024 * 1024;
    const quint64 memory = DeviceProfile::current().physicalMemory;
    if (memory > 0) limit = std::min<qint64>(limit, qint64(memory / 8));
    return limit;
}

quint64 QYLPDFOSImageMemoryCache::countLimit() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_countLimit;
}

void QYLPDFOSImageMemoryCache::setCountLimit(quint64 limit)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_countLimit = limit;
    evictLocked();
}

qint64 QYLPDFOSImageMemoryCache::totalCostLimit() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_costLimit;
}

void QYLPDFOSImageMemoryCache::setTotalCostLimit(qint64 bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_costLimit = bytes;
    evictLocked();
}

QImage QYLPDFOSImageMemoryCache::objectForKey(const QYLPDFOSCacheKey &key)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd()) return QImage();
    // splice relinks the node without copying it or invalidating iterators, so the hash entry
    // stays right.
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return m_entries.front().image;
}

// Unlike objectForKey, this leaves the order of use alone.
bool QYLPDFOSImageMemoryCache::contains(const QYLPDFOSCacheKey &key) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_index.contains(key);
}

void QYLPDFOSImageMemoryCache::setObject(const QImage &image, const QYLPDFOSCacheKey &key)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The old entry goes first, so a replaced image's cost is not counted twice.
    if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
        m_totalCost -= it.value()->cost;
        m_entries.erase(it.value());
        m_index.remove(key);
    }
    if (image.isNull()) return;
    const qint64 cost = qint64(image.sizeInBytes());
    m_entries.push_front(Entry{key, image, cost});
    m_index.insert(key, m_entries.begin());
    m_totalCost += cost;
    // An image that alone exceeds the byte limit is evicted here as well, after all the others.
    evictLocked();
}

void QYLPDFOSImageMemoryCache::removeObjectForKey(const QYLPDFOSCacheKey &key) { setObject(QImage(), key); }

void QYLPDFOSImageMemoryCache::removeAllObjects()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_entries.clear();
    m_index.clear();
    m_totalCost = 0;
}

quint64 QYLPDFOSImageMemoryCache::count() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return quint64(m_entries.size());
}

qint64 QYLPDFOSImageMemoryCache::totalCost() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_totalCost;
}

void QYLPDFOSImageMemoryCache::evictLocked()
{
    while (!m_entries.empty() && ((m_countLimit > 0 && quint64(m_entries.size()) > m_countLimit) ||
                                  (m_costLimit > 0 && m_totalCost > m_costLimit))) {
        // The reference dies with pop_back, so cost and key are used before it.
        const Entry &last = m_entries.back();
        m_totalCost -= last.cost;
        m_index.remove(last.key);
        m_entries.pop_back();
    }
}
