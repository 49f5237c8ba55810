/*
 * Answers image requests from a cost-bounded QCache, or decodes the file on a global queue and
 * stores the result on the main thread. The mutex guards the cache dictionary and is released
 * before a completion runs. A load in flight holds a weak reference to m_alive, so it can outlast
 * the cache and still deliver its image.
 */
#include "widgets/QYLImageCache.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include <QImageReader>

namespace {
qint64 imageCost(const QImage &image) { return std::max<qint64>(1, image.sizeInBytes()); }
}

QYLImageCache &QYLImageCache::shareCache()
{
    static QYLImageCache cache;
    return cache;
}

qint64 QYLImageCache::defaultCostLimitBytes()
{
    // A machine with 1 GB gets 128 MB, one with 4 GB stays at 256 MB. A reported memory of 0 keeps
    // the full 256 MB.
    qint64 limit = 256ll * 1024 * 1024;
    const quint64 memory = DeviceProfile::current().physicalMemory;
    if (memory > 0) limit = std::min<qint64>(limit, qint64(memory / 8));
    return limit;
}

QYLImageCache::QYLImageCache()
{
    // QCache counts cost in ints: the bound is kept in kilobytes.
    m_cacheDict.setMaxCost(qsizetype(defaultCostLimitBytes() / 1024));
    // The callback captures a raw this, so the registration must not outlast the cache; the
    // destructor resets the token before the members go.
    m_observer = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [this](const QYLNotification &) { didReceiveMemoryWarning(); }));
}

QYLImageCache::~QYLImageCache() { m_observer.reset(); }

qint64 QYLImageCache::costLimitBytes() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return qint64(m_cacheDict.maxCost()) * 1024;
}

void QYLImageCache::setCostLimitBytes(qint64 bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Anything below 2048 bytes, negative values included, becomes a bound of 1 KB. Lowering the
    // bound evicts images at once.
    m_cacheDict.setMaxCost(qsizetype(std::max<qint64>(1, bytes / 1024)));
}

bool QYLImageCache::contains(const QString &cacheName) const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_cacheDict.contains(cacheName);
}

int QYLImageCache::count() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return int(m_cacheDict.count());
}

void QYLImageCache::didReceiveMemoryWarning()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_cacheDict.clear();
}

void QYLImageCache::imageWithPath(const QString &path, const QString &cacheName, std::function<void(const QImage &)> completion)
{
    {
        std::unique_lock<std::mutex> l(m_mutex);
        if (QImage *hit = m_cacheDict.object(cacheName)) {
            // Copied under the lock because QCache owns the hit and may delete it on a later
            // insert or clear. Unlocking first lets the completion call back into the cache, as
            // std::mutex is not recursive.
            const QImage image = *hit;
            l.unlock();
            if (completion) completion(image);
            return;
        }
    }
    // The name is not marked as loading, so two requests made before the first finishes both read
    // the file, and the later insert replaces the earlier one.
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([this, alive = std::weak_ptr<bool>(m_alive), path, cacheName, completion] {
        QImageReader reader(path);
        reader.setAutoTransform(true);   // keeps the file's orientation
        QImage image = reader.read();
        if (!image.isNull()) image.setDevicePixelRatio(DeviceProfile::current().screenScale);
        dispatchMainAsync([this, alive, image, cacheName, completion] {
            // A failed read is not cached, so the next request tries the file again; the
            // completion still gets the null image.
            if (!image.isNull() && !alive.expired()) {
                std::lock_guard<std::mutex> l(m_mutex);
                // An image of 4,000,000 bytes costs 3906, and one under 1 KB still costs 1. QCache
                // takes ownership of the new QImage and deletes it straight away if its cost
                // exceeds the whole bound.
                const qint64 kb = std::max<qint64>(1, imageCost(image) / 1024);
                m_cacheDict.insert(cacheName, new QImage(image), qsizetype(kb));
            }
            if (completion) completion(image);
        });
    });
}
